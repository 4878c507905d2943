#include "services/models/ModelManagerService.h"

#include "core/Clock.h"
#include "platform/AppPaths.h"
#include "platform/DiskSpace.h"
#include "platform/KeychainStore.h"
#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"
#include "services/models/AudioModelPackage.h"
#include "services/models/ModelFiles.h"
#include "services/models/SpeechModelCatalog.h"
#include "services/models/WhisperModelFolderValidator.h"
#include "services/models/WhisperModelStorage.h"
#include "services/settings/AppSettings.h"
#include "services/settings/KeychainHelper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <variant>

namespace {

const QString kDefaultModelKey = QStringLiteral("defaultTranscriptionModel");
const QString kWhisperMigratedKey = QStringLiteral("hasCompletedWhisperModelMigration");
const QString kKeysMigratedKey = QStringLiteral("hasCompletedModelApiKeysMigration");
// The default the user chose, kept while a fallback stands in for it.
const QString kPendingPreferredKey = QStringLiteral("pendingPreferredTranscriptionModel");
const QString kApiKeyPrefix = QStringLiteral("apiKey:");
const QString kModelManagerReady = QStringLiteral("ModelManagerReady");
const QString kAPIKeyChanged = QStringLiteral("APIKeyChanged");
const QString kAppleSpeechId = QStringLiteral("apple-speech");
const QString kGroqModelId = QStringLiteral("groq-whisper-large-v3-turbo");
const QString kDeepgramModelId = QStringLiteral("deepgram-nova");

void managerNote(const QString& text)
{
    Q_UNUSED(text);
    debugPrint("%s", qUtf8Printable(text));
}

bool isAudioPackageBackend(AIModelBackend backend)
{
    return backend == AIModelBackend::parakeet || backend == AIModelBackend::senseVoice
        || backend == AIModelBackend::paraformer;
}

qsizetype indexOfModel(const QList<AIModel>& models, const QString& id)
{
    for (qsizetype i = 0; i < models.size(); ++i) {
        if (models[i].id == id)
            return i;
    }
    return -1;
}

QString legacyRepositoryFolder(const QString& base)
{
    const WhisperModelStorage::Repository repository = WhisperModelStorage::whisperModelRepository();
    return QDir(base).filePath(QStringLiteral("models/%1/%2").arg(repository.owner, repository.name));
}

// Compact JSON with sorted keys and "\/" for every slash, as the staging record has always been written.
QByteArray stagingRecordBytes(const QJsonObject& record)
{
    return QJsonDocument(record).toJson(QJsonDocument::Compact).replace("/", "\\/");
}

} // namespace

struct ModelManagerService::ScanResult
{
    QList<AIModel> installed;
    // Model id → whether installed, with its folder when the scan found one.
    struct Update
    {
        QString id;
        bool installed = false;
        std::optional<QString> folder;
    };
    QList<Update> updates;
};

// Why the download of a variant gave no usable files: the hub's error, or files that arrived but
// are not a usable model.
struct ModelManagerService::VariantFailure
{
    std::optional<HubError> transfer;
    QString message;
};

ModelManagerService::ModelManagerService(Dependencies deps, QObject* parent)
    : ModelManager(parent)
    , m_deps(std::move(deps))
    , m_worker(std::make_unique<SerialQueue>(QStringLiteral("com.sayloren.models.utility")))
    , m_modelsDirectory(QDir(AppPaths::dataDir()).filePath(QStringLiteral("Models")))
{
    // A folder that cannot be made only means there is nothing to find in it.
    AppPaths::ensureDirectory(m_modelsDirectory);
    m_availableModels = SpeechModelCatalog::builtInModels();
    m_pendingPreferredId = m_deps.defaults.string(kPendingPreferredKey).value_or(QString());
    migrateModelAPIKeys();

    startUp();

    m_deps.notifications.addObserver(kAPIKeyChanged, this, [self = QPointer(this)](const Notification&) {
        // The key may change on any thread; the rescan starts from the main thread.
        if (self)
            QMetaObject::invokeMethod(
                self, [self] { self ? self->scanInstalledModels() : void(); }, Qt::QueuedConnection);
    });
    connect(&m_deps.settings, &AppSettings::defaultTranscriptionModelChanged, this, [this] {
        const QString id = m_deps.settings.defaultTranscriptionModel();
        if (m_lastSettingValue == id)
            return;
        m_lastSettingValue = id;
        applyDefaultModelSetting(id);
    });
    m_lastSettingValue = m_deps.settings.defaultTranscriptionModel();
    applyDefaultModelSetting(*m_lastSettingValue);
}

ModelManagerService::~ModelManagerService()
{
    m_worker->waitUntilIdle();
}

void ModelManagerService::waitForWorkerForTesting()
{
    m_worker->waitUntilIdle();
}

// MARK: keys

void ModelManagerService::migrateModelAPIKeys()
{
    if (m_deps.defaults.boolValue(kKeysMigratedKey))
        return;
    bool everyKeyMoved = true;
    for (const AIModel& model : std::as_const(m_availableModels)) {
        const QString key = kApiKeyPrefix + model.id;
        const std::optional<QString> plain = m_deps.defaults.string(key);
        if (!plain || plain->isEmpty())
            continue;
        // The plain copy goes only once the keychain is known to hold the key; otherwise the next
        // launch tries again.
        const bool saved = KeychainHelper::save(m_deps.keychain, *plain, key);
        const auto readBack = saved ? KeychainHelper::read(m_deps.keychain, key)
                                    : Expected<std::optional<QString>, KeychainError>(std::nullopt);
        if (saved && readBack && readBack->has_value() && **readBack == *plain) {
            m_deps.defaults.remove(key);
        } else {
            everyKeyMoved = false;
            managerNote(QStringLiteral("⚠️ The API key of %1 stays where it was until the keychain takes it")
                            .arg(model.id));
        }
    }
    if (everyKeyMoved)
        m_deps.defaults.setBool(kKeysMigratedKey, true);
}

bool ModelManagerService::hasAPIKey(const AIModel& model) const
{
    if (model.category != ModelCategory::cloud)
        return false;
    if (!KeychainHelper::load(m_deps.keychain, kApiKeyPrefix + model.id).isEmpty())
        return true;
    if (model.id == kGroqModelId)
        return !m_deps.settings.groqAPIKey().isEmpty();
    if (model.id == kDeepgramModelId)
        return !m_deps.settings.deepgramAPIKey().isEmpty();
    return false;
}

// MARK: scan

QCoro::Task<> ModelManagerService::startUp()
{
    QPointer<ModelManagerService> self(this);
    const QString legacy
        = legacyRepositoryFolder(QDir(m_deps.documentsFolder).filePath(WhisperModelStorage::legacyHubFolderName()));
    const QString destination = WhisperModelStorage::installedModelsFolder();
    // The flag is written on the main thread; the move itself runs on the worker.
    if (!m_deps.defaults.boolValue(kWhisperMigratedKey)) {
        QCoro::Task<> moving
            = m_worker->run([legacy, destination] { ModelFiles::migrateLegacyWhisperModels(legacy, destination); });
        co_await std::move(moving);
        if (!self)
            co_return;
        m_deps.defaults.setBool(kWhisperMigratedKey, true);
    }
    QCoro::Task<> scanning = rescan();
    co_await std::move(scanning);
    if (!self)
        co_return;
    updateStorageInfo();
    markReady();
}

void ModelManagerService::scanInstalledModels()
{
    rescan();
}

std::optional<QString> ModelManagerService::locateWhisperModelFolder(const QString& variant)
{
    const QString storage = WhisperModelStorage::storageFolder();
    const QStringList parents { WhisperModelStorage::installedModelsFolder(),
        legacyRepositoryFolder(QDir(storage).filePath(WhisperModelStorage::legacyHubFolderName())) };
    for (const QString& parent : parents) {
        if (const auto found = WhisperModelFolderValidator::findValidModelFolder(QDir(parent).filePath(variant)))
            return found;
    }
    for (const QString& parent : parents) {
        const QDir dir(parent);
        if (!dir.exists())
            continue;
        for (const QString& name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::NoSort)) {
            if (name != variant && !name.startsWith(variant + u'_'))
                continue;
            if (const auto found = WhisperModelFolderValidator::findValidModelFolder(dir.filePath(name)))
                return found;
        }
    }
    return std::nullopt;
}

QCoro::Task<> ModelManagerService::rescan()
{
    QPointer<ModelManagerService> self(this);
    // A download or deletion that lands while the files are looked at makes the answer stale: look again.
    quint64 generation = 0;
    std::optional<ScanResult> result;
    do {
        generation = m_modelsGeneration;
        QCoro::Task<ScanResult> scanning = scanOnWorker();
        result = co_await std::move(scanning);
        if (!self)
            co_return;
    } while (generation != m_modelsGeneration);
    restoreDefaultModel(*result);
}

QCoro::Task<ModelManagerService::ScanResult> ModelManagerService::scanOnWorker()
{
    const QList<AIModel> catalog = m_availableModels;
    // Keychain answers come from the main thread; the file checks run on the worker.
    QSet<QString> keyed;
    for (const AIModel& model : catalog) {
        if (model.category == ModelCategory::cloud && hasAPIKey(model))
            keyed.insert(model.id);
    }
    AudioModelPackage* package = &m_deps.audioPackage;
    QCoro::Task<ScanResult> scanning = m_worker->run([catalog, keyed, package] {
        ScanResult scan;
        for (const AIModel& model : catalog) {
            bool installed = false;
            std::optional<QString> folder;
            if (model.id == kAppleSpeechId) {
                installed = true;
            } else if (model.category == ModelCategory::cloud) {
                installed = keyed.contains(model.id);
                // A removed key takes the mark away too, so the list never offers a model it cannot run.
                if (!installed)
                    scan.updates.append({ model.id, false, std::nullopt });
            } else if (isAudioPackageBackend(model.backend)) {
                installed = package->hasModelFiles(model);
            } else if (WhisperModelStorage::isSupportedWhisperDownloadID(model.id)) {
                folder = locateWhisperModelFolder(WhisperModelStorage::whisperVariantName(model.id));
                installed = folder.has_value();
            }
            if (!installed)
                continue;
            AIModel copy = model;
            copy.isInstalled = true;
            if (folder)
                copy.localPath = QUrl::fromLocalFile(*folder);
            scan.installed.append(copy);
            scan.updates.append({ model.id, true, folder });
        }
        return scan;
    });
    co_return co_await std::move(scanning);
}

void ModelManagerService::restoreDefaultModel(const ScanResult& result)
{
    m_installedModels = result.installed;
    for (const ScanResult::Update& update : result.updates) {
        const qsizetype index = indexOfModel(m_availableModels, update.id);
        if (index < 0)
            continue;
        m_availableModels[index].isInstalled = update.installed;
        if (update.folder)
            m_availableModels[index].localPath = QUrl::fromLocalFile(*update.folder);
    }
    emit installedModelsChanged();
    emit availableModelsChanged();

    // A default that stood aside for a fallback comes back as soon as it is installed.
    if (!m_pendingPreferredId.isEmpty()) {
        const qsizetype pending = indexOfModel(m_installedModels, m_pendingPreferredId);
        if (pending >= 0) {
            const AIModel preferred = m_installedModels[pending];
            managerNote(QStringLiteral("✅ Restored preferred model: %1 (id: %2)").arg(preferred.name, preferred.id));
            setDefaultModel(preferred);
            return;
        }
    }

    const QString preferred = m_deps.settings.defaultTranscriptionModel();
    const std::optional<QString> saved = m_deps.defaults.string(kDefaultModelKey);
    std::optional<AIModel> choice;
    if (const qsizetype index = indexOfModel(m_installedModels, preferred); index >= 0)
        choice = m_installedModels[index];
    else if (saved && indexOfModel(m_installedModels, *saved) >= 0)
        choice = m_installedModels[indexOfModel(m_installedModels, *saved)];
    else if (!m_installedModels.isEmpty())
        choice = m_installedModels.first();

    if (choice && (!m_currentModel || m_currentModel->id != choice->id)) {
        setCurrentModel(choice);
        m_deps.defaults.setString(kDefaultModelKey, choice->id);
    }

    const QString preferredNow = m_deps.settings.defaultTranscriptionModel();
    if (!choice)
        return;
    if (indexOfModel(m_installedModels, preferredNow) < 0) {
        managerNote(QStringLiteral("⚠️ Preferred model '%1' not installed, using '%2' temporarily")
                        .arg(preferredNow, choice->id));
        // Remember what the user chose: a key that is missing for a moment, or a download that fails,
        // must not replace the choice for good.
        if (m_pendingPreferredId.isEmpty()) {
            m_pendingPreferredId = preferredNow;
            m_deps.defaults.setString(kPendingPreferredKey, preferredNow);
        }
        m_settingFallback = true;
        m_deps.settings.setDefaultTranscriptionModel(choice->id);
        m_settingFallback = false;
    }
    if (m_pendingPreferredId.isEmpty() || m_autoDownloadedId == m_pendingPreferredId)
        return;
    const qsizetype entry = indexOfModel(m_availableModels, m_pendingPreferredId);
    if (entry < 0 || m_availableModels[entry].category != ModelCategory::local)
        return;
    // Once per run: a download that fails is tried again at the next start, not at every rescan.
    const AIModel toDownload = m_availableModels[entry];
    m_autoDownloadedId = toDownload.id;
    managerNote(QStringLiteral("📥 Auto-downloading preferred default model: ") + toDownload.id);
    downloadModel(toDownload, {}, [self = QPointer(this)](DownloadResult result) {
        if (!self || !result)
            return;
        managerNote(QStringLiteral("✅ Preferred model downloaded, setting as active: ") + result->id);
        self->setDefaultModel(*result);
    });
}

void ModelManagerService::forgetPendingPreferred()
{
    if (m_pendingPreferredId.isEmpty())
        return;
    m_pendingPreferredId.clear();
    m_deps.defaults.remove(kPendingPreferredKey);
}

void ModelManagerService::markReady()
{
    if (m_isReady)
        return;
    m_isReady = true;
    emit isReadyChanged(true);
    m_deps.notifications.post(kModelManagerReady);
}

void ModelManagerService::setCurrentModel(const std::optional<AIModel>& model)
{
    m_currentModel = model;
    emit currentModelChanged();
}

// MARK: default model

void ModelManagerService::applyDefaultModelSetting(const QString& id)
{
    const QString mapped = AppSettings::migrateLegacyModelID(id);
    if (mapped != id) {
        QMetaObject::invokeMethod(
            this, [this, mapped] { m_deps.settings.setDefaultTranscriptionModel(mapped); }, Qt::QueuedConnection);
        return;
    }
    if (m_currentModel && m_currentModel->id == id)
        return;
    std::optional<AIModel> model = installedModel(id);
    if (!model) {
        const qsizetype entry = indexOfModel(m_availableModels, id);
        if (entry >= 0 && m_availableModels[entry].category == ModelCategory::cloud
            && hasAPIKey(m_availableModels[entry]))
            model = m_availableModels[entry];
    }
    if (!model)
        return;
    // A model the user picks ends the wait for an earlier choice.
    if (!m_settingFallback)
        forgetPendingPreferred();
    setCurrentModel(model);
    m_deps.defaults.setString(kDefaultModelKey, id);
}

bool ModelManagerService::setDefaultModel(const AIModel& model)
{
    if (!model.isInstalled)
        return false;
    forgetPendingPreferred();
    m_deps.defaults.setString(kDefaultModelKey, model.id);
    setCurrentModel(model);
    m_lastSettingValue = model.id;
    m_deps.settings.setDefaultTranscriptionModel(model.id);
    if (model.fixedLanguage)
        m_deps.settings.applyModelLanguageDefault(*model.fixedLanguage, model.id);
    managerNote(QStringLiteral("💾 Saved default model: %1 (synced to AppSettings)").arg(model.name));
    return true;
}

std::optional<AIModel> ModelManagerService::installedModel(const QString& id) const
{
    const qsizetype index = indexOfModel(m_installedModels, id);
    return index >= 0 ? std::optional<AIModel>(m_installedModels[index]) : std::nullopt;
}

bool ModelManagerService::isModelAvailable(const AIModel& model) const
{
    const std::optional<AIModel> installed = installedModel(model.id);
    if (!installed)
        return false;
    if (installed->isBuiltIn)
        return true;
    if (installed->category == ModelCategory::cloud)
        return hasAPIKey(*installed);
    if (installed->category != ModelCategory::local)
        return false;
    if (installed->backend == AIModelBackend::parakeet)
        return m_deps.audioPackage.hasModelFiles(*installed);
    const std::optional<QString> folder = modelFolderURL(*installed);
    return folder && WhisperModelFolderValidator::findValidModelFolder(*folder).has_value();
}

std::optional<ModelManager::UnusableChoice> ModelManagerService::unusableChoice() const
{
    if (m_pendingPreferredId.isEmpty() || (m_currentModel && m_currentModel->id == m_pendingPreferredId))
        return std::nullopt;
    const qsizetype entry = indexOfModel(m_availableModels, m_pendingPreferredId);
    if (entry < 0)
        return std::nullopt;
    const AIModel& model = m_availableModels[entry];
    const auto choice = [&model](const QString& reason) { return UnusableChoice { model, reason }; };

    if (isAudioPackageBackend(model.backend)) {
        // A package that cannot run at all says why before anything about this model's files.
        if (const std::optional<QString> reason = m_deps.audioPackage.unavailableReason())
            return choice(*reason);
    }
    if (model.category == ModelCategory::cloud)
        return choice(QStringLiteral("Its API key is not set."));
    QString reason = QStringLiteral("It is not downloaded.");
    if (isAudioPackageBackend(model.backend)) {
        for (const QString& folder : m_deps.audioPackage.cacheFolders(model)) {
            if (QFileInfo(folder).isDir()) {
                reason = QStringLiteral("Its files are not complete in %1.").arg(folder);
                break;
            }
        }
    }
    if ((m_whisperDownload && m_whisperDownload->id == model.id) || m_packageDownloads.contains(model.id))
        reason += QStringLiteral(" It is being downloaded now.");
    else if (const auto failure = m_downloadFailures.constFind(model.id); failure != m_downloadFailures.constEnd())
        reason += QStringLiteral(" Its download failed: ") + *failure;
    return choice(reason);
}

std::optional<QString> ModelManagerService::modelFolderURL(const AIModel& model) const
{
    if (model.backend == AIModelBackend::parakeet || !WhisperModelStorage::isSupportedWhisperDownloadID(model.id))
        return std::nullopt;
    if (model.localPath) {
        if (const auto found = WhisperModelFolderValidator::findValidModelFolder(model.localPath->toLocalFile()))
            return found;
    }
    return locateWhisperModelFolder(WhisperModelStorage::whisperVariantName(model.id));
}

bool ModelManagerService::deleteModel(const AIModel& model)
{
    if (model.isBuiltIn) {
        managerNote(QStringLiteral("❌ Cannot delete built-in model: ") + model.name);
        return false;
    }
    if (m_currentModel && m_currentModel->id == model.id) {
        managerNote(QStringLiteral("❌ Cannot delete current model: %1. Please select a different model first.")
                        .arg(model.name));
        return false;
    }
    if (!model.isInstalled || !model.localPath) {
        managerNote(QStringLiteral("❌ Model not installed or no local path: ") + model.name);
        return false;
    }
    const QString path = model.localPath->toLocalFile();
    const QFileInfo info(path);
    const bool removed = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
    if (!removed) {
        managerNote(QStringLiteral("❌ Failed to delete model: ") + path);
        return false;
    }
    managerNote(QStringLiteral("✅ Deleted model file: ") + path);
    ++m_modelsGeneration;
    m_installedModels.removeIf([&model](const AIModel& installed) { return installed.id == model.id; });
    if (const qsizetype index = indexOfModel(m_availableModels, model.id); index >= 0)
        m_availableModels[index].isInstalled = false;
    if (m_currentModel && m_currentModel->id == model.id)
        setCurrentModel(m_installedModels.isEmpty() ? std::nullopt : std::optional(m_installedModels.first()));
    emit installedModelsChanged();
    emit availableModelsChanged();
    updateStorageInfo();
    return true;
}

// MARK: storage

void ModelManagerService::updateStorageInfo()
{
    QStringList folders;
    for (const AIModel& model : std::as_const(m_installedModels)) {
        if (model.localPath)
            folders.append(model.localPath->toLocalFile());
        if (isAudioPackageBackend(model.backend))
            folders.append(m_deps.audioPackage.cacheFolders(model));
    }
    QPointer<ModelManagerService> self(this);
    const QString modelsDirectory = m_modelsDirectory;
    m_worker->dispatch([self, modelsDirectory, folders] {
        const std::optional<ModelFiles::StorageFigures> figures = ModelFiles::storageFigures(modelsDirectory, folders);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, figures] {
                if (!self)
                    return;
                if (!figures) {
                    managerNote(QStringLiteral("Failed to get storage info"));
                    return;
                }
                self->m_availableStorage = figures->available;
                self->m_usedStorage = figures->used;
                emit self->storageChanged();
            },
            Qt::QueuedConnection);
    });
}

std::optional<qint64> ModelManagerService::availableDiskSpace() const
{
    if (m_deps.availableDiskSpace)
        return m_deps.availableDiskSpace();
    return ::availableDiskSpace(AppPaths::dataDir());
}

// MARK: downloads

std::optional<AIModel> ModelManagerService::currentDownloadModel() const
{
    if (m_whisperDownload)
        return m_whisperDownload;
    if (!m_packageDownloads.isEmpty())
        return m_packageDownloads.constBegin()->model;
    return std::nullopt;
}

void ModelManagerService::downloadModel(const AIModel& model, ProgressHandler progress, DownloadCompletion completion)
{
    if (model.isBuiltIn) {
        completion(model);
        return;
    }
    if (isAudioPackageBackend(model.backend)) {
        runPackageDownload(model, std::move(progress), std::move(completion));
        return;
    }
    if (!WhisperModelStorage::isSupportedWhisperDownloadID(model.id)) {
        managerNote(QStringLiteral("❌ Download not supported for model: ") + model.id);
        completion(unexpected(ModelError { ModelError::Case::invalidModel }));
        return;
    }
    if (m_whisperDownload) {
        completion(unexpected(ModelError { ModelError::Case::downloadFailed }));
        return;
    }
    const qint64 required = model.size + kFreeSpaceMargin;
    if (const std::optional<qint64> available = availableDiskSpace(); available && *available < required) {
        managerNote(QStringLiteral("❌ Insufficient disk for %1: need %2 MB, have %3 MB")
                        .arg(model.name)
                        .arg(required / (1024 * 1024))
                        .arg(*available / (1024 * 1024)));
        completion(unexpected(ModelError::insufficientStorage(required, *available)));
        return;
    }
    m_whisperDownload = model;
    m_downloadProgress = 0;
    m_downloadBytesCompleted = 0;
    m_downloadBytesTotal = model.size;
    m_downloadSpeed = 0;
    m_downloadSampleBytes = 0;
    m_downloadSampleDate = m_deps.clock.now();
    emit downloadStateChanged();
    managerNote(QStringLiteral("📥 Starting download for %1 (%2)").arg(model.name, model.id));
    runWhisperDownload(model, std::move(progress), std::move(completion));
}

QCoro::Task<> ModelManagerService::runPackageDownload(
    AIModel model, ProgressHandler progress, DownloadCompletion completion)
{
    QPointer<ModelManagerService> self(this);
    // Each road keeps its own running mark, so the end of one never hides the other.
    PackageDownload& running = m_packageDownloads[model.id];
    running.model = model;
    ++running.count;
    if (!m_whisperDownload)
        m_downloadProgress = 0;
    emit downloadStateChanged();

    QCoro::Task<Expected<void>> preparing = m_deps.audioPackage.prepareModel(model);
    const Expected<void> prepared = co_await std::move(preparing);
    if (!self)
        co_return;
    if (auto it = m_packageDownloads.find(model.id); it != m_packageDownloads.end() && --it->count <= 0)
        m_packageDownloads.erase(it);
    if (!prepared) {
        managerNote(QStringLiteral("❌ Download failed: ") + prepared.error().message);
        m_downloadFailures.insert(model.id, prepared.error().message);
        emit downloadStateChanged();
        completion(unexpected(ModelError { ModelError::Case::downloadFailed }));
        co_return;
    }
    m_downloadFailures.remove(model.id);
    if (progress)
        progress(1.0);
    if (!m_whisperDownload)
        m_downloadProgress = 1.0;
    ++m_modelsGeneration;
    AIModel installed = model;
    installed.isInstalled = true;
    m_installedModels.removeIf([&model](const AIModel& entry) { return entry.id == model.id; });
    m_installedModels.append(installed);
    if (const qsizetype index = indexOfModel(m_availableModels, model.id); index >= 0)
        m_availableModels[index] = installed;
    emit downloadStateChanged();
    emit installedModelsChanged();
    emit availableModelsChanged();
    completion(installed);
}

void ModelManagerService::handleDownloadProgress(double fraction, const ProgressHandler& progress)
{
    m_downloadProgress = fraction;
    const double scaled = static_cast<double>(std::max<qint64>(m_downloadBytesTotal, 1)) * fraction;
    m_downloadBytesCompleted = std::min(m_downloadBytesTotal, static_cast<qint64>(scaled));
    updateDownloadSpeed(m_downloadBytesCompleted);
    emit downloadStateChanged();
    if (progress)
        progress(fraction);
    managerNote(QStringLiteral("⏬ Download progress: %1% · %2")
                    .arg(static_cast<int>(fraction * 100))
                    .arg(downloadStatusText()));
}

void ModelManagerService::updateDownloadSpeed(qint64 bytesCompleted)
{
    const QDateTime now = m_deps.clock.now();
    const QDateTime previous = m_downloadSampleDate;
    const qint64 delta = bytesCompleted - m_downloadSampleBytes;
    m_downloadSampleBytes = bytesCompleted;
    m_downloadSampleDate = now;
    // Without an earlier sample there is nothing to measure against.
    if (!previous.isValid())
        return;
    const qint64 elapsedMs = previous.msecsTo(now);
    if (elapsedMs < kSpeedIntervalMs)
        return;
    const double instant = static_cast<double>(delta) / (static_cast<double>(elapsedMs) / 1000.0);
    m_downloadSpeed = m_downloadSpeed > 0 ? 0.3 * instant + 0.7 * m_downloadSpeed : instant;
}

QCoro::Task<Expected<QString, ModelManagerService::VariantFailure>> ModelManagerService::downloadWhisperVariant(
    QString modelId, QString variantFolder, QString staging, ProgressHandler progress)
{
    QPointer<ModelManagerService> self(this);
    const WhisperModelStorage::Repository repository = WhisperModelStorage::whisperModelRepository();
    const QString candidate = QDir(legacyRepositoryFolder(staging)).filePath(variantFolder);
    const QString fileName = WhisperModelStorage::whisperModelFileName(modelId);

    VariantFailure outcome;
    for (int attempt = 1; attempt <= kDownloadAttempts; ++attempt) {
        QCoro::Task<Expected<QList<HubFile>, HubError>> listingTask = m_deps.hub.listFiles(repository.id());
        Expected<QList<HubFile>, HubError> listing = co_await std::move(listingTask);
        if (!self)
            co_return unexpected(VariantFailure { HubError {}, QStringLiteral("cancelled") });
        Expected<void, HubError> fetched;
        if (!listing) {
            fetched = unexpected(listing.error());
        } else {
            QList<HubFile> wanted;
            for (const HubFile& file : *listing) {
                if (file.path == fileName)
                    wanted.append(file);
            }
            if (wanted.isEmpty()) {
                fetched = unexpected(HubError {
                    HubError::Kind::transfer, QStringLiteral("The model repository has no %1.").arg(fileName) });
            } else {
                QCoro::Task<Expected<void, HubError>> fetching
                    = m_deps.hub.downloadFiles(repository.id(), wanted, candidate, [self, progress](double fraction) {
                          if (self)
                              self->handleDownloadProgress(fraction, progress);
                      });
                fetched = co_await std::move(fetching);
                if (!self)
                    co_return unexpected(VariantFailure { HubError {}, QStringLiteral("cancelled") });
            }
        }
        if (fetched) {
            if (WhisperModelFolderValidator::isCompleteModelFolder(candidate)
                || WhisperModelFolderValidator::hasCoreArtifacts(candidate))
                co_return candidate;
            managerNote(QStringLiteral("⚠️ Download attempt %1 produced incomplete model files for %2")
                            .arg(attempt)
                            .arg(variantFolder));
            outcome = VariantFailure { std::nullopt, QStringLiteral("Downloaded model files were incomplete.") };
        } else {
            if (WhisperModelFolderValidator::hasCoreArtifacts(candidate)) {
                managerNote(QStringLiteral("✅ Recovering usable staged model after download error for %1: %2")
                                .arg(variantFolder, candidate));
                co_return candidate;
            }
            managerNote(QStringLiteral("⚠️ Download attempt %1 failed for %2: %3")
                            .arg(attempt)
                            .arg(variantFolder, fetched.error().message));
            outcome = VariantFailure { fetched.error(), fetched.error().message };
        }
    }
    if (WhisperModelFolderValidator::hasCoreArtifacts(candidate)) {
        managerNote(
            QStringLiteral("✅ Recovering usable staged model after retries for %1: %2").arg(variantFolder, candidate));
        co_return candidate;
    }
    co_return unexpected(outcome);
}

QCoro::Task<> ModelManagerService::runWhisperDownload(
    AIModel model, ProgressHandler progress, DownloadCompletion completion)
{
    QPointer<ModelManagerService> self(this);
    const QString variantFolder = WhisperModelStorage::whisperVariantName(model.id);
    const QString variant = WhisperModelStorage::whisperDownloadVariant(model.id);
    const QDir downloads(QDir(WhisperModelStorage::storageFolder()).filePath(QStringLiteral("Downloads")));
    const QString staging = downloads.filePath(variantFolder + QStringLiteral(".staging"));
    const QString record = downloads.filePath(model.id + QStringLiteral(".resumeData"));

    // Transfer failures say so; only files that arrived unusable, or could not be put in place,
    // count as an installation failure.
    const auto fail = [&](ModelError::Case kind, const QString& why) {
        managerNote(QStringLiteral("❌ Download failed: ") + why);
        m_downloadFailures.insert(model.id, ModelError { kind }.description());
        finishWhisperDownload();
        completion(unexpected(ModelError { kind }));
    };

    if (!QDir().mkpath(downloads.path())) {
        fail(ModelError::Case::installationFailed, downloads.path() + QStringLiteral(" could not be created"));
        co_return;
    }
    QSaveFile recordFile(record);
    const QJsonObject recordObject { { QStringLiteral("modelID"), model.id },
        { QStringLiteral("stagingBase"), staging },
        { QStringLiteral("updatedAt"), m_deps.clock.now().toUTC().toString(Qt::ISODate) },
        { QStringLiteral("variant"), variant } };
    if (!recordFile.open(QIODevice::WriteOnly) || recordFile.write(stagingRecordBytes(recordObject)) < 0
        || !recordFile.commit()) {
        fail(ModelError::Case::installationFailed, record + QStringLiteral(" could not be written"));
        co_return;
    }
    if (QFileInfo::exists(staging))
        managerNote(QStringLiteral("↻ Resuming model download from staged files: ") + staging);

    QCoro::Task<Expected<QString, VariantFailure>> downloading
        = downloadWhisperVariant(model.id, variantFolder, staging, progress);
    const Expected<QString, VariantFailure> staged = co_await std::move(downloading);
    if (!self)
        co_return;
    if (!staged) {
        const VariantFailure& failure = staged.error();
        const bool transfer = failure.transfer
            && (failure.transfer->isTransferFailure() || failure.transfer->kind == HubError::Kind::invalidListing
                || failure.transfer->kind == HubError::Kind::unsafeListing);
        if (!transfer)
            managerNote(QStringLiteral("⚠️ Model installation rejected: incomplete or corrupted model files"));
        fail(transfer ? ModelError::Case::downloadFailed : ModelError::Case::installationFailed, failure.message);
        co_return;
    }

    const QString destination = WhisperModelStorage::installedVariantFolder(model.id);
    const Expected<QString, ModelFiles::InstallError> installed
        = ModelFiles::installStagedModel(*staged, destination, m_deps.clock.now().toSecsSinceEpoch());
    if (!installed) {
        fail(ModelError::Case::installationFailed, installed.error().message);
        co_return;
    }
    QFile::remove(record);
    QDir(staging).removeRecursively();

    managerNote(QStringLiteral("✅ Model downloaded successfully: ") + model.name);
    AIModel updated = model;
    updated.isInstalled = true;
    updated.localPath = QUrl::fromLocalFile(*installed);
    markDownloadedModel(updated);
    updateStorageInfo();
    finishWhisperDownload();
    completion(updated);
}

void ModelManagerService::markDownloadedModel(const AIModel& updated)
{
    m_downloadFailures.remove(updated.id);
    ++m_modelsGeneration;
    if (const qsizetype index = indexOfModel(m_availableModels, updated.id); index >= 0) {
        m_availableModels[index].isInstalled = true;
        m_availableModels[index].localPath = updated.localPath;
    }
    if (const qsizetype index = indexOfModel(m_installedModels, updated.id); index >= 0)
        m_installedModels[index] = updated;
    else
        m_installedModels.append(updated);
    emit availableModelsChanged();
    emit installedModelsChanged();
    if (!m_currentModel)
        setCurrentModel(updated);
}

void ModelManagerService::finishWhisperDownload()
{
    m_whisperDownload.reset();
    m_downloadBytesCompleted = 0;
    m_downloadBytesTotal = 0;
    m_downloadSpeed = 0;
    emit downloadStateChanged();
}
