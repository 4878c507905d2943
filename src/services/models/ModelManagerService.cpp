/*
 * Scans the model catalog against the disk and the stored keys, and keeps the installed list, the
 * current model and the default setting in step. A scan snapshots the catalog on the calling
 * thread, checks files on the worker, then applies its result, which also picks the model to use.
 * When the chosen default is not installed, another stands in and the choice is remembered as
 * pending until it can return or the user picks again. Downloads and deletions raise a generation
 * counter that makes a scan in progress repeat. The constructor must fill the catalog before it
 * migrates keys or starts the first scan.
 */
#include "services/models/ModelManagerService.h"

#include "core/Clock.h"
#include "platform/AppPaths.h"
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

namespace {

// A second record of the default model's id, beside the one in the settings. It is consulted when
// the model named by the setting is not installed.
const QString kDefaultModelKey = QStringLiteral("defaultTranscriptionModel");
const QString kWhisperMigratedKey = QStringLiteral("hasCompletedWhisperModelMigration");
// Set once no API key is left in the preferences; until then each launch goes through the catalog
// again.
const QString kKeysMigratedKey = QStringLiteral("hasCompletedModelApiKeysMigration");
// The default the user chose, kept while a fallback stands in for it.
const QString kPendingPreferredKey = QStringLiteral("pendingPreferredTranscriptionModel");
// Joined with a model id, this names both the old preferences entry and the keychain entry, so a
// key keeps its name when it moves.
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

// Linear search that gives the first match, or -1 when the id is absent; callers must test for a
// negative index before using it.
qsizetype indexOfModel(const QList<AIModel>& models, const QString& id)
{
    for (qsizetype i = 0; i < models.size(); ++i) {
        if (models[i].id == id)
            return i;
    }
    return -1;
}

} // namespace

// What one pass over the catalog found, built on the worker and handed over as plain values so
// that no member is touched off the main thread.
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
    // Cloud models get an entry either way, because a key can disappear; other models get one when
    // they were found.
    QList<Update> updates;
};

ModelManagerService::ModelManagerService(Dependencies deps, QObject* parent)
    : ModelManager(parent)
    , m_deps(std::move(deps))
    , m_downloads({ m_deps.clock, m_deps.audioPackage, m_deps.hub, m_deps.availableDiskSpace })
    , m_modelsDirectory(QDir(AppPaths::dataDir()).filePath(QStringLiteral("Models")))
{
    // A folder that cannot be made only means there is nothing to find in it.
    AppPaths::ensureDirectory(m_modelsDirectory);
    // Must come before the key migration and the first scan, since both walk this list.
    m_availableModels = SpeechModelCatalog::builtInModels();
    m_pendingPreferredId = m_deps.defaults.string(kPendingPreferredKey).value_or(QString());
    migrateModelAPIKeys();
    // The download signals are connected before startUp, so the lists hear of an installation from
    // the beginning.
    connect(&m_downloads, &ModelDownloads::stateChanged, this, &ModelManager::downloadStateChanged);
    connect(&m_downloads, &ModelDownloads::packageModelInstalled, this, &ModelManagerService::markPackageModel);
    connect(&m_downloads, &ModelDownloads::whisperModelInstalled, this, &ModelManagerService::markDownloadedModel);

    // The coroutine starts at once and runs to its first wait; the rest follows after control has
    // gone back to its caller.
    startUp();

    m_deps.notifications.addObserver(kAPIKeyChanged, this, [self = QPointer(this)](const Notification&) {
        // The key may change on any thread; the rescan starts from the main thread.
        if (self)
            QMetaObject::invokeMethod(
                self, [self] { self ? self->scanInstalledModels() : void(); }, Qt::QueuedConnection);
    });
    // setDefaultModel stores the id in m_lastSettingValue before it writes the setting, so the
    // signal caused by that write is dropped here instead of being applied a second time.
    connect(&m_deps.settings, &AppSettings::defaultTranscriptionModelChanged, this, [this] {
        const QString id = m_deps.settings.defaultTranscriptionModel();
        if (m_lastSettingValue == id)
            return;
        m_lastSettingValue = id;
        applyDefaultModelSetting(id);
    });
    // The signal reports later changes, so the value already stored is applied by hand. Until the
    // first scan lands the installed list is empty, and just a cloud model with a key can become
    // current here.
    m_lastSettingValue = m_deps.settings.defaultTranscriptionModel();
    applyDefaultModelSetting(*m_lastSettingValue);
}

ModelManagerService::~ModelManagerService()
{
    // Queued file work may still read the audio package: it ends before the manager does.
    m_deps.worker.waitUntilIdle();
}

// MARK: keys

void ModelManagerService::migrateModelAPIKeys()
{
    // Moves each plain-text model key from the preferences into the keychain, reading it back
    // before the plain copy is removed.
    if (m_deps.defaults.boolValue(kKeysMigratedKey))
        return;
    bool everyKeyMoved = true;
    for (const AIModel& model : std::as_const(m_availableModels)) {
        const QString key = kApiKeyPrefix + model.id;
        const std::optional<QString> plain = m_deps.defaults.string(key);
        // A model without a plain key counts as moved; this is also how keys moved in an earlier,
        // partly failed run are passed over.
        if (!plain || plain->isEmpty())
            continue;
        // The plain copy goes only once the keychain is known to hold the key; otherwise the next
        // launch tries again.
        const bool saved = KeychainHelper::save(m_deps.keychain, *plain, key);
        const auto readBack = saved ? KeychainHelper::read(m_deps.keychain, key)
                                    : Expected<std::optional<QString>, KeychainError>(std::nullopt);
        // The read must succeed, hold a value and match the original; a save that reports success
        // is not enough to drop the plain copy.
        if (saved && readBack && readBack->has_value() && **readBack == *plain) {
            m_deps.defaults.remove(key);
        } else {
            // One failure leaves the flag unset for the whole migration, but the loop goes on so
            // the remaining keys still get their chance.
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
    // The entry under the model's own id is looked up first; two models below also accept the
    // provider key held in the settings.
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
    // The manager can be destroyed while the coroutine waits, so this pointer is tested after each
    // wait before any member is used.
    QPointer<ModelManagerService> self(this);
    const QString legacy = WhisperModelStorage::modelsRepositoryFolder(
        QDir(m_deps.documentsFolder).filePath(WhisperModelStorage::legacyHubFolderName()));
    const QString destination = WhisperModelStorage::installedModelsFolder();
    // The flag is written on the main thread; the move itself runs on the worker.
    if (!m_deps.defaults.boolValue(kWhisperMigratedKey)) {
        QCoro::Task<> moving
            = m_deps.worker.run([legacy, destination] { ModelFiles::migrateLegacyWhisperModels(legacy, destination); });
        co_await std::move(moving);
        if (!self)
            co_return;
        // Written after the move has ended: if the program quits halfway, the flag is still unset
        // and the next launch runs the move again.
        m_deps.defaults.setBool(kWhisperMigratedKey, true);
    }
    QCoro::Task<> scanning = rescan();
    co_await std::move(scanning);
    if (!self)
        co_return;
    // Comes after the scan because the figures are computed from the folders of the installed
    // models.
    updateStorageInfo();
    // Last, so whoever waits for readiness finds the installed list filled and the default already
    // restored.
    markReady();
}

void ModelManagerService::scanInstalledModels()
{
    // The returned task is dropped on purpose of the caller's freedom to go on; the coroutine
    // finishes by itself and the outcome shows through the change signals.
    rescan();
}

std::optional<QString> ModelManagerService::locateWhisperModelFolder(const QString& variant)
{
    // Searches the current folder and the older hub folder in two passes: the exact name in both
    // first, then names with a suffix. It is static and uses no members, so the worker and the
    // main thread can both call it.
    const QString storage = WhisperModelStorage::storageFolder();
    const QStringList parents { WhisperModelStorage::installedModelsFolder(),
        WhisperModelStorage::modelsRepositoryFolder(
            QDir(storage).filePath(WhisperModelStorage::legacyHubFolderName())) };
    for (const QString& parent : parents) {
        if (const auto found = WhisperModelFolderValidator::findValidModelFolder(QDir(parent).filePath(variant)))
            return found;
    }
    for (const QString& parent : parents) {
        const QDir dir(parent);
        if (!dir.exists())
            continue;
        for (const QString& name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::NoSort)) {
            // The underscore keeps sibling variants apart: for "base", a folder "base_x" is
            // considered while "base.en" is not.
            if (name != variant && !name.startsWith(variant + u'_'))
                continue;
            // The entries are unsorted, so with several suffixed folders the first valid one in
            // directory order wins. A plain file or a damaged folder is left to the validator to
            // turn down.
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
        // Taken anew on each round. If it reads 4 here and a download makes it 5 during the scan,
        // the loop test fails to match and the files are scanned again.
        generation = m_modelsGeneration;
        QCoro::Task<ScanResult> scanning = scanOnWorker();
        result = co_await std::move(scanning);
        if (!self)
            co_return;
    } while (generation != m_modelsGeneration);
    // No wait lies between the last generation test and this call, so the result applied is the
    // one just confirmed.
    restoreDefaultModel(*result);
}

QCoro::Task<ModelManagerService::ScanResult> ModelManagerService::scanOnWorker()
{
    // The worker gets copies of the catalog and of the key answers, so the main thread may change
    // the members while the scan runs.
    const QList<AIModel> catalog = m_availableModels;
    // Keychain answers come from the main thread; the file checks run on the worker.
    QSet<QString> keyed;
    for (const AIModel& model : catalog) {
        if (model.category == ModelCategory::cloud && hasAPIKey(model))
            keyed.insert(model.id);
    }
    // Passed as a bare pointer; the destructor waits for the worker, so queued work does not
    // outlast the manager that holds the reference.
    AudioModelPackage* package = &m_deps.audioPackage;
    QCoro::Task<ScanResult> scanning = m_deps.worker.run([catalog, keyed, package] {
        ScanResult scan;
        for (const AIModel& model : catalog) {
            bool installed = false;
            std::optional<QString> folder;
            if (model.id == kAppleSpeechId) {
                // Counts as installed without any check of files or keys.
                installed = true;
            } else if (model.category == ModelCategory::cloud) {
                installed = keyed.contains(model.id);
                // A removed key takes the mark away too, so the list never offers a model it cannot run.
                if (!installed)
                    scan.updates.append({ model.id, false, std::nullopt });
            } else if (AudioModelPackage::runs(model.backend)) {
                // No folder is recorded for these models, so their update leaves the catalog's
                // path as it is.
                installed = package->hasModelFiles(model);
            } else if (WhisperModelStorage::isSupportedWhisperDownloadID(model.id)) {
                folder = locateWhisperModelFolder(WhisperModelStorage::whisperVariantName(model.id));
                installed = folder.has_value();
            }
            if (!installed)
                continue;
            // The catalog snapshot stays unchanged; the marked copy goes into the installed list,
            // which therefore follows catalog order after a scan.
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
    // Both lists are brought up to date before the signals go out, so a listener that reads either
    // one sees the same scan.
    m_installedModels = result.installed;
    for (const ScanResult::Update& update : result.updates) {
        const qsizetype index = indexOfModel(m_availableModels, update.id);
        if (index < 0)
            continue;
        m_availableModels[index].isInstalled = update.installed;
        // An update without a folder keeps the path the entry already has.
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
            // This also clears the pending id and writes the setting, so the search for a fallback
            // below must not run.
            setDefaultModel(preferred);
            return;
        }
    }

    // The order of choice is the setting, then the saved id, then the first installed model. With
    // the setting on A, which is missing, and B saved and installed, B is chosen even if C comes
    // first in the list.
    const QString preferred = m_deps.settings.defaultTranscriptionModel();
    const std::optional<QString> saved = m_deps.defaults.string(kDefaultModelKey);
    std::optional<AIModel> choice;
    if (const qsizetype index = indexOfModel(m_installedModels, preferred); index >= 0)
        choice = m_installedModels[index];
    else if (saved && indexOfModel(m_installedModels, *saved) >= 0)
        choice = m_installedModels[indexOfModel(m_installedModels, *saved)];
    else if (!m_installedModels.isEmpty())
        choice = m_installedModels.first();

    // When the same model stays current nothing is stored and no change is signalled, so routine
    // rescans do not disturb listeners.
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
            // An earlier pending choice is kept: if A was wanted, B stood in and B then goes
            // missing too, C takes over the setting while A remains the one to restore.
            m_pendingPreferredId = preferredNow;
            m_deps.defaults.setString(kPendingPreferredKey, preferredNow);
        }
        // Writing the setting can signal back into applyDefaultModelSetting. While this is raised,
        // that call does not take the fallback for a user's pick and forget the pending choice.
        m_settingFallback = true;
        m_deps.settings.setDefaultTranscriptionModel(choice->id);
        m_settingFallback = false;
    }
    if (m_pendingPreferredId.isEmpty() || m_autoDownloadedId == m_pendingPreferredId)
        return;
    const qsizetype entry = indexOfModel(m_availableModels, m_pendingPreferredId);
    // A pending cloud model has nothing to download; it returns through a rescan once its key is
    // stored.
    if (entry < 0 || m_availableModels[entry].category != ModelCategory::local)
        return;
    // Once per run: a download that fails is tried again at the next start, not at every rescan.
    const AIModel toDownload = m_availableModels[entry];
    // Recorded before the download starts, so a rescan that comes while it is running does not ask
    // for it again.
    m_autoDownloadedId = toDownload.id;
    managerNote(QStringLiteral("📥 Auto-downloading preferred default model: ") + toDownload.id);
    downloadModel(toDownload, {}, [self = QPointer(this)](DownloadResult result) {
        // On failure the pending id stays stored, which lets the next launch try again.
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
    // The field and its stored copy go together; otherwise the next launch would load the old
    // choice and put it back over the newer one.
    m_pendingPreferredId.clear();
    m_deps.defaults.remove(kPendingPreferredKey);
}

void ModelManagerService::markReady()
{
    if (m_isReady)
        return;
    // Raised before the signal and the notification, so a receiver that asks isReady already gets
    // true. The test above makes both go out once.
    m_isReady = true;
    emit isReadyChanged(true);
    m_deps.notifications.post(kModelManagerReady);
}

void ModelManagerService::setCurrentModel(const std::optional<AIModel>& model)
{
    m_currentModel = model;
    // Sent on every call, even for an equal model; callers that want silence compare ids first.
    emit currentModelChanged();
}

// MARK: default model

void ModelManagerService::applyDefaultModelSetting(const QString& id)
{
    const QString mapped = AppSettings::migrateLegacyModelID(id);
    if (mapped != id) {
        // The corrected id is written from the event loop, not from inside the setting's own
        // change signal. That write signals again and brings the new id back here. The call is
        // dropped if the manager is destroyed first.
        QMetaObject::invokeMethod(
            this, [this, mapped] { m_deps.settings.setDefaultTranscriptionModel(mapped); }, Qt::QueuedConnection);
        return;
    }
    if (m_currentModel && m_currentModel->id == id)
        return;
    std::optional<AIModel> model = installedModel(id);
    if (!model) {
        // A cloud model needs just its key, so it can be taken from the catalog before a scan has
        // put it in the installed list.
        const qsizetype entry = indexOfModel(m_availableModels, id);
        if (entry >= 0 && m_availableModels[entry].category == ModelCategory::cloud
            && hasAPIKey(m_availableModels[entry]))
            model = m_availableModels[entry];
    }
    // An id that cannot be used leaves the current model alone; the next rescan remembers it as
    // pending and puts a fallback in the setting.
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
    // Judged on the value passed in, not on the installed list, so callers should pass an entry
    // taken from the manager.
    if (!model.isInstalled)
        return false;
    forgetPendingPreferred();
    m_deps.defaults.setString(kDefaultModelKey, model.id);
    setCurrentModel(model);
    // Must precede the write below, whose change signal would otherwise run
    // applyDefaultModelSetting for a model that is already current.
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
    // Built-in models need no files or key, so being in the installed list is enough.
    if (installed->isBuiltIn)
        return true;
    // The key is read again because it may have been removed since the last scan; the file checks
    // below look at the disk for the same reason.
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
    // There is nothing to explain when no choice is pending or when the pending model is itself
    // the current one.
    if (m_pendingPreferredId.isEmpty() || (m_currentModel && m_currentModel->id == m_pendingPreferredId))
        return std::nullopt;
    const qsizetype entry = indexOfModel(m_availableModels, m_pendingPreferredId);
    if (entry < 0)
        return std::nullopt;
    const AIModel& model = m_availableModels[entry];
    const auto choice = [&model](const QString& reason) { return UnusableChoice { model, reason }; };

    if (AudioModelPackage::runs(model.backend)) {
        // A package that cannot run at all says why before anything about this model's files.
        if (const std::optional<QString> reason = m_deps.audioPackage.unavailableReason())
            return choice(*reason);
    }
    if (model.category == ModelCategory::cloud)
        return choice(QStringLiteral("Its API key is not set."));
    QString reason = QStringLiteral("It is not downloaded.");
    if (AudioModelPackage::runs(model.backend)) {
        // The first cache folder that exists is named in the text, which tells the user that files
        // are there but do not make a usable model.
        for (const QString& folder : m_deps.audioPackage.cacheFolders(model)) {
            if (QFileInfo(folder).isDir()) {
                reason = QStringLiteral("Its files are not complete in %1.").arg(folder);
                break;
            }
        }
    }
    // A running download takes precedence, so the failure of an earlier attempt is not shown while
    // a new one is under way.
    if (m_downloads.isDownloading(model.id))
        reason += QStringLiteral(" It is being downloaded now.");
    else if (const std::optional<QString> failure = m_downloads.failure(model.id))
        reason += QStringLiteral(" Its download failed: ") + *failure;
    return choice(reason);
}

std::optional<QString> ModelManagerService::modelFolderURL(const AIModel& model) const
{
    if (model.backend == AIModelBackend::parakeet || !WhisperModelStorage::isSupportedWhisperDownloadID(model.id))
        return std::nullopt;
    // The recorded path is checked again before it is returned; if it no longer holds a valid
    // model, the storage folders are searched instead.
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
    // The current model is refused, so dictation does not lose its files; the user has to switch
    // to another model first.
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
    // A symbolic link is removed as a link and the folder it points to stays untouched; a real
    // folder goes with everything in it.
    const bool removed = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
    if (!removed) {
        managerNote(QStringLiteral("❌ Failed to delete model: ") + path);
        return false;
    }
    managerNote(QStringLiteral("✅ Deleted model file: ") + path);
    // Raised after the files are gone, so a scan that saw them still in place is repeated instead
    // of bringing the model back.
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
    // The folders are gathered here, before the work is queued, so the worker does not read the
    // installed list.
    QStringList folders;
    for (const AIModel& model : std::as_const(m_installedModels)) {
        if (model.localPath)
            folders.append(model.localPath->toLocalFile());
        if (AudioModelPackage::runs(model.backend))
            folders.append(m_deps.audioPackage.cacheFolders(model));
    }
    QPointer<ModelManagerService> self(this);
    const QString modelsDirectory = m_modelsDirectory;
    m_deps.worker.dispatch([self, modelsDirectory, folders] {
        const std::optional<ModelFiles::StorageFigures> figures = ModelFiles::storageFigures(modelsDirectory, folders);
        // The worker carries the guarded pointer without looking at it; it is tested and used on
        // the application's thread, where the fields may be changed.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, figures] {
                if (!self)
                    return;
                // When the figures cannot be read, the previous ones stay and no change is
                // signalled.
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

// MARK: downloads

void ModelManagerService::markDownloadedModel(const AIModel& updated)
{
    // Makes a scan in progress start over, since it may have looked at the folder before the files
    // were in place.
    ++m_modelsGeneration;
    if (const qsizetype index = indexOfModel(m_availableModels, updated.id); index >= 0) {
        m_availableModels[index].isInstalled = true;
        m_availableModels[index].localPath = updated.localPath;
    }
    // An entry with this id is replaced where it stands, so a repeated download adds no duplicate;
    // a new model goes to the end until the next scan restores catalog order.
    if (const qsizetype index = indexOfModel(m_installedModels, updated.id); index >= 0)
        m_installedModels[index] = updated;
    else
        m_installedModels.append(updated);
    emit availableModelsChanged();
    emit installedModelsChanged();
    // The first model to arrive becomes current when there was none; the setting and the saved
    // default are not written here.
    if (!m_currentModel)
        setCurrentModel(updated);
    updateStorageInfo();
}

void ModelManagerService::markPackageModel(const AIModel& installed)
{
    ++m_modelsGeneration;
    // Any older entry with this id is dropped first, so the model appears once, at the end of the
    // list.
    m_installedModels.removeIf([&installed](const AIModel& entry) { return entry.id == installed.id; });
    m_installedModels.append(installed);
    // The whole catalog entry is replaced by the installed value, not just its mark and path.
    if (const qsizetype index = indexOfModel(m_availableModels, installed.id); index >= 0)
        m_availableModels[index] = installed;
    emit installedModelsChanged();
    emit availableModelsChanged();
}

void ModelManagerService::downloadModel(const AIModel& model, ProgressHandler progress, DownloadCompletion completion)
{
    // The lists are not touched here. A finished installation comes back through the signals
    // connected in the constructor, which lead to markPackageModel or markDownloadedModel.
    m_downloads.download(model, std::move(progress), std::move(completion));
}
