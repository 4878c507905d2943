#pragma once

#include "core/AIModel.h"
#include "core/Expected.h"
#include "core/WhisperTranscriptionResult.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// What the Parakeet, SenseVoice and Paraformer engines of the on-device audio package share: a
// model prepared once (downloaded when needed) and whole-recording transcription.
class LocalBatchEngine : public QObject
{
    Q_OBJECT
public:
    using LoadCompletion = std::function<void(Expected<void>)>;

    using QObject::QObject;

    // The engine's model is loaded and ready.
    virtual bool isAvailable() const = 0;
    // Catalog id of the model last prepared successfully.
    virtual std::optional<QString> currentModelID() const = 0;

    // Prepares the model; the completion runs once, at once for an unknown id or a model already
    // ready, otherwise on the main thread when the preparation ends.
    virtual void loadModel(const AIModel& model, LoadCompletion completion) = 0;
    // The same preparation, awaited: its outcome is the completion's.
    QCoro::Task<Expected<void>> prepareModel(AIModel model);
    // Whether the model's files are present in the package's cache folder (no download needed).
    virtual bool isModelCached(const QString& modelId) const = 0;

    // Transcribes the bytes of a recorded audio file.
    virtual QCoro::Task<Expected<WhisperTranscriptionResult>> transcribe(QByteArray audio) = 0;

    // The state of the running or last preparation, for the interface.
    bool isLoading() const { return m_isLoading; }
    double loadingProgress() const { return m_loadingProgress; }
    QString loadingStage() const { return m_loadingStage; }
    // Display name (`AIModel::name`) of the model last prepared successfully.
    std::optional<QString> loadedModelName() const { return m_loadedModelName; }

signals:
    void isAvailableChanged(bool available);
    void currentModelIDChanged();
    void isLoadingChanged(bool loading);
    void loadingProgressChanged(double progress);
    void loadingStageChanged(const QString& stage);
    void loadedModelNameChanged();

protected:
    void setLoading(bool loading)
    {
        m_isLoading = loading;
        emit isLoadingChanged(loading);
    }
    void setLoadingProgress(double progress)
    {
        m_loadingProgress = progress;
        emit loadingProgressChanged(progress);
    }
    void setLoadingStage(const QString& stage)
    {
        m_loadingStage = stage;
        emit loadingStageChanged(stage);
    }
    void setLoadedModelName(const std::optional<QString>& name)
    {
        m_loadedModelName = name;
        emit loadedModelNameChanged();
    }

private:
    bool m_isLoading = false;
    double m_loadingProgress = 0.0;
    QString m_loadingStage;
    std::optional<QString> m_loadedModelName;
};
