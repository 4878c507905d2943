#pragma once

#include "platform/HubClient.h"
#include "services/models/ModelManager.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class AppSettings;
class AudioModelPackage;
class Clock;
class KeychainStore;
class NotificationCenter;
class SerialQueue;
class UserDefaults;

// The model manager of this program: the catalog with each entry's install state, the scan for
// installed models (at start and after every "APIKeyChanged"), the current and default model kept
// in step with the setting, deletion, the downloads (Whisper models from the model hub through a
// staging folder; on-device audio package models through the package) and the storage figures.
// File work runs on a worker queue; every published field changes on the main thread.
class ModelManagerService : public ModelManager
{
    Q_OBJECT
public:
    struct Dependencies
    {
        UserDefaults& defaults;
        AppSettings& settings;
        KeychainStore& keychain;
        NotificationCenter& notifications;
        Clock& clock;
        AudioModelPackage& audioPackage;
        HubClient& hub;
        // The user's Documents folder, where older installations kept Whisper models.
        QString documentsFolder;
        // Free bytes for downloads; the volume of the data folder when not given.
        std::function<std::optional<qint64>()> availableDiskSpace = {};
    };

    // Added to a model's size before a download starts.
    static constexpr qint64 kFreeSpaceMargin = 536'870'912;
    static constexpr int kDownloadAttempts = 2;
    static constexpr qint64 kSpeedIntervalMs = 250;

    explicit ModelManagerService(Dependencies deps, QObject* parent = nullptr);
    ~ModelManagerService() override;

    std::optional<AIModel> currentModel() const override { return m_currentModel; }
    QList<AIModel> availableModels() const override { return m_availableModels; }
    QList<AIModel> installedModels() const override { return m_installedModels; }
    bool isReady() const override { return m_isReady; }
    bool isModelAvailable(const AIModel& model) const override;
    std::optional<AIModel> installedModel(const QString& id) const override;
    std::optional<QString> modelFolderURL(const AIModel& model) const override;
    std::optional<UnusableChoice> unusableChoice() const override;

    bool setDefaultModel(const AIModel& model) override;
    bool deleteModel(const AIModel& model) override;
    void downloadModel(const AIModel& model, ProgressHandler progress, DownloadCompletion completion) override;

    bool isDownloading() const override { return m_whisperDownload.has_value() || !m_packageDownloads.isEmpty(); }
    double downloadProgress() const override { return m_downloadProgress; }
    std::optional<AIModel> currentDownloadModel() const override;
    qint64 downloadBytesCompleted() const override { return m_downloadBytesCompleted; }
    qint64 downloadBytesTotal() const override { return m_downloadBytesTotal; }
    double downloadSpeedBytesPerSecond() const override { return m_downloadSpeed; }
    qint64 availableStorage() const override { return m_availableStorage; }
    qint64 usedStorage() const override { return m_usedStorage; }

    // Rescans the installed models; the result reaches the published state later.
    void scanInstalledModels();
    // Recomputes the storage figures away from the main thread.
    void updateStorageInfo();
    // Finds an installed Whisper variant in the model storage.
    static std::optional<QString> locateWhisperModelFolder(const QString& variant);
    // Folds a progress sample into the smoothed speed.
    void updateDownloadSpeed(qint64 bytesCompleted);

    // Blocks until the worker queue has run what was given to it (tests).
    void waitForWorkerForTesting();

private:
    struct ScanResult;
    struct PackageDownload
    {
        AIModel model;
        int count = 0;
    };

    void migrateModelAPIKeys();
    bool hasAPIKey(const AIModel& model) const;
    QCoro::Task<> startUp();
    QCoro::Task<> rescan();
    QCoro::Task<ScanResult> scanOnWorker();
    void restoreDefaultModel(const ScanResult& result);
    void applyDefaultModelSetting(const QString& id);
    void markReady();
    void forgetPendingPreferred();
    void setCurrentModel(const std::optional<AIModel>& model);

    QCoro::Task<> runPackageDownload(AIModel model, ProgressHandler progress, DownloadCompletion completion);
    QCoro::Task<> runWhisperDownload(AIModel model, ProgressHandler progress, DownloadCompletion completion);
    // The variant's files in the staging folder after up to two attempts; a transfer or validation
    // failure otherwise.
    struct VariantFailure;
    QCoro::Task<Expected<QString, VariantFailure>> downloadWhisperVariant(
        QString modelId, QString variantFolder, QString staging, ProgressHandler progress);
    void handleDownloadProgress(double fraction, const ProgressHandler& progress);
    void finishWhisperDownload();
    void markDownloadedModel(const AIModel& installed);
    std::optional<qint64> availableDiskSpace() const;

    Dependencies m_deps;
    std::unique_ptr<SerialQueue> m_worker;
    QString m_modelsDirectory;

    QList<AIModel> m_availableModels;
    QList<AIModel> m_installedModels;
    // Counts the downloads and deletions that change the installed models, so a scan can tell
    // whether one landed while it ran.
    quint64 m_modelsGeneration = 0;
    std::optional<AIModel> m_currentModel;
    bool m_isReady = false;
    std::optional<QString> m_lastSettingValue;
    // The default the user chose while it was not installed: the fallback stands in for it until it is.
    QString m_pendingPreferredId;
    // The pending default already downloaded automatically in this run.
    QString m_autoDownloadedId;
    // Raised while the manager itself writes a fallback into the setting.
    bool m_settingFallback = false;

    // Why the last download of a model failed, by id, until one succeeds.
    QHash<QString, QString> m_downloadFailures;
    std::optional<AIModel> m_whisperDownload;
    QHash<QString, PackageDownload> m_packageDownloads;
    double m_downloadProgress = 0;
    qint64 m_downloadBytesCompleted = 0;
    qint64 m_downloadBytesTotal = 0;
    double m_downloadSpeed = 0;
    qint64 m_downloadSampleBytes = 0;
    QDateTime m_downloadSampleDate;

    qint64 m_availableStorage = 0;
    qint64 m_usedStorage = 0;
};
