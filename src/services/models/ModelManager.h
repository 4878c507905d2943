#pragma once

#include "core/AIModel.h"
#include "core/Expected.h"
#include "core/SharedInstance.h"

#include <QList>
#include <QObject>
#include <functional>
#include <optional>

// The speech-model catalog, the installed models and the model dictations use. Posts
// "ModelManagerReady" once its first scan of the installed models has been applied.
class ModelManager : public QObject, public SharedInstance<ModelManager>
{
    Q_OBJECT
public:
    // Why a model download failed, with the text the user sees.
    struct ModelError
    {
        enum class Case
        {
            insufficientStorage,
            // The files could not be fetched (network, server): retrying later may help.
            downloadFailed,
            // The files arrived but are incomplete or damaged, or could not be installed.
            installationFailed,
            modelNotFound,
            invalidModel
        };
        Case kind = Case::downloadFailed;
        // Byte counts of insufficientStorage.
        qint64 required = 0;
        qint64 available = 0;

        static ModelError insufficientStorage(qint64 required, qint64 available)
        {
            return { Case::insufficientStorage, required, available };
        }
        QString description() const;
        bool operator==(const ModelError&) const = default;
    };
    using DownloadResult = Expected<AIModel, ModelError>;
    // Runs once, on the main thread.
    using DownloadCompletion = std::function<void(DownloadResult)>;
    // The completed fraction (0 to 1), on the main thread.
    using ProgressHandler = std::function<void(double)>;

    using QObject::QObject;

    virtual std::optional<AIModel> currentModel() const = 0;
    virtual QList<AIModel> availableModels() const = 0;
    // Installed models in list order.
    virtual QList<AIModel> installedModels() const = 0;
    // False until the first scan of the installed models has finished; never cleared.
    virtual bool isReady() const = 0;

    // Whether the model can be used now, judged on the installed copy with the same id.
    virtual bool isModelAvailable(const AIModel& model) const = 0;
    // A cloud model whose provider key is stored; false for every other model. Reads the keys
    // again on each call.
    virtual bool hasAPIKey(const AIModel& model) const = 0;
    // The first installed model with this id.
    virtual std::optional<AIModel> installedModel(const QString& id) const = 0;
    // The folder of a local Whisper model's files.
    virtual std::optional<QString> modelFolderURL(const AIModel& model) const = 0;

    // The model the user chose, while another stands in for it because it cannot run now.
    struct UnusableChoice
    {
        AIModel model;
        // Why, in a sentence or two for the user.
        QString reason;
    };
    virtual std::optional<UnusableChoice> unusableChoice() const = 0;

    // Makes an installed model current and the default; false when the value is not marked installed.
    virtual bool setDefaultModel(const AIModel& model) = 0;
    // Deletes a downloaded model's files; false when nothing was removed.
    virtual bool deleteModel(const AIModel& model) = 0;
    // Fetches, checks and installs an on-device model. Returns at once; the completion runs once.
    virtual void downloadModel(const AIModel& model, ProgressHandler progress, DownloadCompletion completion) = 0;

    // A download is running (any of them).
    virtual bool isDownloading() const = 0;
    virtual double downloadProgress() const = 0;
    virtual std::optional<AIModel> currentDownloadModel() const = 0;
    // Estimated bytes done, never above the total.
    virtual qint64 downloadBytesCompleted() const = 0;
    virtual qint64 downloadBytesTotal() const = 0;
    // Smoothed; 0 when not measured.
    virtual double downloadSpeedBytesPerSecond() const = 0;
    // Free bytes of the volume that holds the models, and bytes taken by the installed models.
    virtual qint64 availableStorage() const = 0;
    virtual qint64 usedStorage() const = 0;

    // "4.2 MB/s", or empty while no speed is known.
    QString downloadSpeedText() const;
    static QString downloadSpeedText(double bytesPerSecond);
    // "120 MB of 632 MB · 4.2 MB/s".
    QString downloadStatusText() const;
    static QString downloadStatusText(qint64 bytesCompleted, qint64 bytesTotal, double bytesPerSecond);

signals:
    void currentModelChanged();
    void availableModelsChanged();
    void installedModelsChanged();
    void isReadyChanged(bool ready);
    // Any of the download fields changed.
    void downloadStateChanged();
    void storageChanged();
};

inline QString description(const ModelManager::ModelError& error)
{
    return error.description();
}
