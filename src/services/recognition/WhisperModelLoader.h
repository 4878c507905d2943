#pragma once

#include "core/Clock.h"
#include "platform/WhisperPackage.h"
#include "services/recognition/WhisperEngine.h"

#include <QMap>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ModelManager;
class UserDefaults;

// Which Whisper model the engine decodes with, and its loading: the model folder made ready (and
// downloaded when missing), the pipeline loaded through the package, with progress and stage text
// while it runs. Loads asked for while one runs wait for it. Main thread only.
class WhisperModelLoader : public QObject
{
    Q_OBJECT
public:
    using Pipeline = WhisperPackage::Pipeline;
    using LoadCompletion = WhisperEngine::LoadCompletion;

    struct Dependencies
    {
        WhisperPackage& package;
        Clock& clock;
        std::function<ModelManager*()> modelManager;
        // Where downloaded Whisper models live.
        QString modelsRoot;
    };

    static constexpr Clock::Milliseconds kLoadTickerInterval = 250;

    explicit WhisperModelLoader(Dependencies dependencies, QObject* parent = nullptr);
    ~WhisperModelLoader() override;

    bool isAvailable() const { return m_isAvailable; }
    std::optional<QString> loadedModelName() const { return m_loadedModelName; }
    bool isLoading() const { return m_isLoading; }
    double loadingProgress() const { return m_loadingProgress; }
    QString loadingStage() const { return m_loadingStage; }
    std::optional<QString> currentModelID() const { return m_currentModelID; }
    // The pipeline of the loaded model; none before the first load succeeded.
    std::shared_ptr<Pipeline> pipeline() const { return m_pipeline; }

    void loadModel(const AIModel& model, LoadCompletion completion);

    // Makes sure the models root exists, and says whether the model's folder existed before.
    bool prepareModelFolder(const QString& folder);

signals:
    void isAvailableChanged(bool available);
    void loadedModelNameChanged();
    void isLoadingChanged();
    void loadingProgressChanged();
    void loadingStageChanged();

private:
    QCoro::Task<> runLoad(AIModel model, QString folder, LoadCompletion completion);
    QCoro::Task<Expected<AIModel>> downloadModel(AIModel model);
    void updateDownloadProgress(double fraction);
    void advanceLoadProgress(double elapsed);
    void handleLoadSuccess(const AIModel& model, std::shared_ptr<Pipeline> pipeline, const LoadCompletion& completion);
    void handleLoadFailure(const AIModel& model, const Error& error, const LoadCompletion& completion);
    WhisperPackage::PipelineOptions pipelineOptions(const QString& modelId, const QString& folder) const;

    void setAvailable(bool available);
    void setLoading(bool loading);
    void setLoadingProgress(double progress);
    void setLoadingStage(const QString& stage);
    void setLoadedModelName(const std::optional<QString>& name);

    Dependencies m_deps;
    std::shared_ptr<Pipeline> m_pipeline;
    bool m_isAvailable = false;
    bool m_isLoading = false;
    std::optional<QString> m_loadedModelName;
    double m_loadingProgress = 0.0;
    QString m_loadingStage;
    std::optional<QString> m_currentModelID;
    QMap<QString, QList<LoadCompletion>> m_pendingLoadCompletions;
    QStringList m_pendingLoadOrder;
    TimerHandle m_loadTicker;
    double m_loadElapsed = 0.0;
};
