#pragma once

#include "platform/HubClient.h"
#include "services/models/ModelDownloads.h"
#include "services/models/ModelManager.h"

#include <QPointer>
#include <QStringList>
#include <functional>

class AppSettings;
class AudioModelPackage;
class Clock;
class KeychainStore;
class NotificationCenter;
class SerialQueue;
class UserDefaults;

// The model manager of this program: the catalog with each entry's install state, the scan for
// installed models (at start and after every "APIKeyChanged"), the current and default model kept
// in step with the setting, deletion, the downloads (ModelDownloads) and the storage figures. File
// work runs on a worker queue; every published field changes on the main thread.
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
        // Where the file work runs (the scan, the move of older models, the storage figures).
        SerialQueue& worker;
        // The user's Documents folder, where older installations kept Whisper models.
        QString documentsFolder;
        // Free bytes for downloads; the volume of the data folder when not given.
        std::function<std::optional<qint64>()> availableDiskSpace = {};
    };

    explicit ModelManagerService(Dependencies deps, QObject* parent = nullptr);
    ~ModelManagerService() override;

    std::optional<AIModel> currentModel() const override { return m_currentModel; }
    QList<AIModel> availableModels() const override { return m_availableModels; }
    QList<AIModel> installedModels() const override { return m_installedModels; }
    bool isReady() const override { return m_isReady; }
    bool isModelAvailable(const AIModel& model) const override;
    bool hasAPIKey(const AIModel& model) const override;
    std::optional<AIModel> installedModel(const QString& id) const override;
    std::optional<QString> modelFolderURL(const AIModel& model) const override;
    std::optional<UnusableChoice> unusableChoice() const override;

    bool setDefaultModel(const AIModel& model) override;
    bool deleteModel(const AIModel& model) override;
    void downloadModel(const AIModel& model, ProgressHandler progress, DownloadCompletion completion) override;

    bool isDownloading() const override { return m_downloads.isDownloading(); }
    double downloadProgress() const override { return m_downloads.progress(); }
    std::optional<AIModel> currentDownloadModel() const override { return m_downloads.currentModel(); }
    qint64 downloadBytesCompleted() const override { return m_downloads.bytesCompleted(); }
    qint64 downloadBytesTotal() const override { return m_downloads.bytesTotal(); }
    double downloadSpeedBytesPerSecond() const override { return m_downloads.speedBytesPerSecond(); }
    qint64 availableStorage() const override { return m_availableStorage; }
    qint64 usedStorage() const override { return m_usedStorage; }

    // Rescans the installed models; the result reaches the published state later.
    void scanInstalledModels();
    // Recomputes the storage figures away from the main thread.
    void updateStorageInfo();
    // Finds an installed Whisper variant in the model storage.
    static std::optional<QString> locateWhisperModelFolder(const QString& variant);

private:
    struct ScanResult;

    void migrateModelAPIKeys();
    QCoro::Task<> startUp();
    QCoro::Task<> rescan();
    QCoro::Task<ScanResult> scanOnWorker();
    void restoreDefaultModel(const ScanResult& result);
    void applyDefaultModelSetting(const QString& id);
    void markReady();
    void forgetPendingPreferred();
    void setCurrentModel(const std::optional<AIModel>& model);

    // A downloaded model joins the installed ones.
    void markDownloadedModel(const AIModel& installed);
    void markPackageModel(const AIModel& installed);

    Dependencies m_deps;
    ModelDownloads m_downloads;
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

    qint64 m_availableStorage = 0;
    qint64 m_usedStorage = 0;
};
