/*
 * Runs the model manager through whole app launches against a local model server, a fake audio
 * package and a recording keychain. Each start() builds new settings and a new manager over the
 * same defaults, keychain and files, so a second start() in a test stands for the next launch.
 * Scans and downloads finish later through the event loop, so the tests wait for a condition
 * before they look at the result. Covered are the choice of the current model, cloud keys, moves
 * of old data, downloads, deletions and storage.
 */
#include "services/models/ModelManagerService.h"

#include "platform/AppPaths.h"
#include "platform/HubClient.h"
#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "platform/sherpa/SherpaAudioMLPackage.h"
#include "services/models/EngineAudioModelPackage.h"
#include "services/models/WhisperModelStorage.h"
#include "services/recognition/PackageParakeetEngine.h"
#include "services/settings/AppSettings.h"
#include "support/CallbackResult.h"
#include "support/FakeModelRepository.h"
#include "support/LocalHttpServer.h"
#include "support/MissingService.h"
#include "support/QtWarnings.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeAudioModelPackage.h"
#include "support/fakes/RecordingKeychainStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

const QString kParakeet = QStringLiteral("parakeet-tdt-0.6b-v3");
const QString kSmallEnglish = QStringLiteral("openai_whisper-small.en");
const QString kAppleSpeech = QStringLiteral("apple-speech");
const QString kGroq = QStringLiteral("groq-whisper-large-v3-turbo");
// Large enough for the basic check of a model folder.
constexpr int kModelBytes = 60'000;

// Makes the parent folders too, so a test can write a model file without preparing its folder.
void writeModelBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be read comes back as empty bytes, which differs from every content the tests
// compare with.
QByteArray managerReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A keychain that can answer a save of a model key with success while keeping nothing, as a
// secret service that drops writes does.
class ForgetfulKeychain : public RecordingKeychainStore
{
public:
    bool dropModelKeySaves = false;

    Expected<void, KeychainError> save(const QString& account, const QString& value) override
    {
        // Only accounts of model keys are affected; other saves still reach the recording store.
        if (dropModelKeySaves && account.startsWith(QStringLiteral("apiKey:")))
            return {};
        return RecordingKeychainStore::save(account, value);
    }
};

// The order of the members matters. The environment comes first, the repository needs the server
// and the hub client the repository's address, and the settings and the manager come after
// everything they are given references to.
class ModelManagerServiceTest : public testing::Test
{
protected:
    ModelManagerServiceTest()
    {
        defaults().setBool(QStringLiteral("hasLaunchedBefore"), true);
        // Notes how many models are installed at the moment the notice arrives. It would record -1
        // if the notice came while the manager was still being constructed, because the pointer is
        // not set until then.
        NotificationCenter::shared().addObserver(
            QStringLiteral("ModelManagerReady"), &observing, [this](const Notification&) {
                ++readyPosts;
                installedWhenReady = manager ? manager->installedModels().size() : -1;
            });
    }
    ~ModelManagerServiceTest() override
    {
        // The manager goes first, as it holds a reference to the settings.
        manager.reset();
        settings.reset();
    }

    UserDefaults& defaults() { return UserDefaults::standard(); }

    // Stands for one launch of the app. A running manager is destroyed before its settings are
    // replaced, since it refers to them. Free space is read through a callback, so a test can
    // change freeSpace after the start and the manager sees the new value. The returned reference
    // is good until the next start or reset.
    ModelManagerService& start()
    {
        manager.reset();
        settings = std::make_unique<AppSettings>(defaults(), keychain, env.clock());
        manager = std::make_unique<ModelManagerService>(ModelManagerService::Dependencies { defaults(), *settings,
            keychain, NotificationCenter::shared(), env.clock(), *audioPackage, hub, worker,
            env.path(QStringLiteral("Documents")), [this] { return freeSpace; } });
        // Returns only once the manager reports that it is ready, so tests can rely on the first
        // scan.
        EXPECT_TRUE(waitUntil([this] { return manager->isReady(); }));
        return *manager;
    }

    // Returns a copy. A test that wants to see isInstalled change has to fetch the model again. An
    // unknown id fails the test but lets it run on with an empty model.
    AIModel catalogModel(const QString& id) const
    {
        for (const AIModel& model : manager->availableModels()) {
            if (model.id == id)
                return model;
        }
        ADD_FAILURE() << "no catalog model " << id.toStdString();
        return {};
    }

    // Starts a download and waits for its end, which makes it a plain call for the tests. If no
    // answer comes in time the test fails, and a default error is returned so that the caller
    // still has a result to read.
    ModelManager::DownloadResult download(const QString& id, QList<double>* fractions = nullptr)
    {
        CallbackResult<ModelManager::DownloadResult> result;
        manager->downloadModel(
            catalogModel(id),
            [fractions](double f) {
                if (fractions)
                    fractions->append(f);
            },
            result.callback());
        EXPECT_TRUE(result.wait());
        return result.value().value_or(ModelManager::DownloadResult(unexpected(ModelManager::ModelError {})));
    }

    // A Whisper model in the model storage, as a finished download leaves it.
    QString installWhisperModel(const QString& id, const QByteArray& bytes = QByteArray(kModelBytes, 'w'))
    {
        // The folder and the file name come from the same storage helpers that the service uses
        // for its models.
        const QString folder = WhisperModelStorage::installedVariantFolder(id);
        writeModelBytes(QDir(folder).filePath(WhisperModelStorage::whisperModelFileName(id)), bytes);
        return folder;
    }

    void serveWhisperModel(const QString& id, const QByteArray& bytes,
        FakeModelRepository::Serving serving = FakeModelRepository::Serving::intact)
    {
        repository.addFile(WhisperModelStorage::whisperModelFileName(id), bytes, serving);
    }

    // Keeps the manager's order, so a comparison with a list also checks that nothing else is
    // installed.
    QStringList installedIds() const
    {
        QStringList ids;
        for (const AIModel& model : manager->installedModels())
            ids.append(model.id);
        return ids;
    }

    TestEnvironment env;
    ForgetfulKeychain keychain;
    FakeAudioModelPackage package;
    // What the manager is given: the fake above unless a test hands it the real one.
    AudioModelPackage* audioPackage = &package;
    LocalHttpServer server;
    FakeModelRepository repository { server, WhisperModelStorage::whisperModelRepository().id() };
    // Points at the local repository, so no test here reaches the real model hub.
    HubClient hub { HubClient::Options { repository.endpoint(), QStringLiteral("main"), 5000 } };
    // Unset unless a test fills it in; only the test of refused downloads does.
    std::optional<qint64> freeSpace;
    SerialQueue worker { QStringLiteral("model-files") };
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<ModelManagerService> manager;
    int readyPosts = 0;
    qsizetype installedWhenReady = -1;
    // The shared center outlives the test; the observer goes with this object, before what it fills.
    QObject observing;
};

} // namespace

// The chosen default is not on disk. The manager falls back to system speech, writes that into the
// settings, and starts the download by itself. The original choice is remembered apart from the
// setting, which is how it can return when the download ends.
TEST_F(ModelManagerServiceTest, FirstLaunchUsesSystemSpeechUntilTheDefaultModelIsDownloaded)
{
    defaults().setString(QStringLiteral("defaultTranscriptionModel"), kParakeet);
    package.gate.closed = true;
    start();

    EXPECT_EQ(readyPosts, 1);
    EXPECT_EQ(installedWhenReady, 1); // the scan result was in place before the notice
    // With the closed gate the download cannot finish, so system speech is the only installed
    // model and the state below stays still while it is checked.
    EXPECT_EQ(installedIds(), QStringList { kAppleSpeech });
    EXPECT_EQ(manager->currentModel()->id, kAppleSpeech);
    EXPECT_EQ(settings->defaultTranscriptionModel(), kAppleSpeech);
    // The single call shows that the download began without a request from the test, and only
    // once.
    EXPECT_EQ(package.calls, QStringList { "prepare " + kParakeet });
    EXPECT_TRUE(manager->isDownloading());
    // A dictation meanwhile is told why the choice stands aside.
    ASSERT_TRUE(manager->unusableChoice());
    EXPECT_EQ(manager->unusableChoice()->model.id, kParakeet);
    EXPECT_EQ(manager->unusableChoice()->reason, "It is not downloaded. It is being downloaded now.");

    package.gate.open();
    // Opening the gate lets the preparation finish; the manager then switches to the model without
    // any further call.
    ASSERT_TRUE(waitUntil([this] { return manager->currentModel()->id == kParakeet; }));
    EXPECT_FALSE(manager->unusableChoice());
    EXPECT_EQ(settings->defaultTranscriptionModel(), kParakeet);
    EXPECT_FALSE(manager->isDownloading());
    EXPECT_EQ(manager->downloadProgress(), 1.0);
    EXPECT_TRUE(catalogModel(kParakeet).isInstalled);
}

// The failed download leaves system speech in the settings. The second launch must still know that
// Parakeet was chosen, although the setting no longer says so.
TEST_F(ModelManagerServiceTest, AFailedAutomaticDownloadDoesNotReplaceTheChosenDefaultForGood)
{
    defaults().setString(QStringLiteral("defaultTranscriptionModel"), kParakeet);
    package.failures.insert(kParakeet, QStringLiteral("offline"));
    start();
    // The reason changes once the attempt is over, so the test waits for its end before reading
    // it.
    ASSERT_TRUE(waitUntil([this] { return !manager->isDownloading(); }));
    EXPECT_EQ(manager->currentModel()->id, kAppleSpeech);
    ASSERT_TRUE(manager->unusableChoice());
    EXPECT_EQ(manager->unusableChoice()->reason, "It is not downloaded. Its download failed: offline");

    // Next launch, still offline: the model's files have arrived after all, and the remembered choice
    // comes back without another download.
    package.setFilesPresent({ kParakeet });
    start();
    // Right after the start there may be no current model, so the pointer is checked before it is
    // used.
    ASSERT_TRUE(waitUntil([this] { return manager->currentModel() && manager->currentModel()->id == kParakeet; }));
    EXPECT_EQ(settings->defaultTranscriptionModel(), kParakeet);
}

// The chosen on-device model stands aside for System Speech, and the manager knows why: the on-device
// library is of another version, or the model's folder lacks one of its files.
TEST_F(ModelManagerServiceTest, AChosenOnDeviceModelThatCannotRunSaysWhy)
{
    defaults().setString(QStringLiteral("defaultTranscriptionModel"), kParakeet);
    // Waits for the automatic download attempt to end, because until then the reason would speak
    // of a running download and not of the cause.
    const auto standingAside = [this]() -> QString {
        EXPECT_TRUE(waitUntil([this] { return !manager->isDownloading(); }));
        EXPECT_EQ(manager->currentModel()->id, kAppleSpeech);
        const std::optional<ModelManager::UnusableChoice> unusable = manager->unusableChoice();
        EXPECT_TRUE(unusable && unusable->model.id == kParakeet);
        return unusable ? unusable->reason : QString();
    };
    {
        // Asking for a library of another version must fail. The message of that failure is handed
        // to the unavailable package and has to reach the user as the reason.
        const auto library = SherpaAudioMLPackage::create({ QStringLiteral(SAYLOREN_OTHER_SHERPA_VERSION), {} }, &hub);
        ASSERT_FALSE(library);
        UnavailableAudioMLPackage unavailable(library.error().message);
        PackageParakeetEngine parakeet(unavailable);
        EngineAudioModelPackage engines(unavailable);
        engines.setEngines({ &parakeet, nullptr, nullptr });
        audioPackage = &engines;
        start();
        const QString reason = standingAside();
        EXPECT_TRUE(reason.startsWith(UnavailableAudioMLPackage::unavailableMessage())) << reason.toStdString();
        EXPECT_TRUE(reason.contains("is version 1.12.0; this build needs version 1.13.8")) << reason.toStdString();
        // The manager uses the engines and the package of this block by reference, so it must be
        // gone before they are.
        manager.reset();
    }

    // From here on the real library is needed. Where it is not installed the test ends, after the
    // first half has run.
    auto library = SherpaAudioMLPackage::create(SherpaAudioMLPackage::defaultLocations(), &hub);
    if (!library) {
        END_TEST_FOR_MISSING_SERVICE(
            "sherpa-onnx's library is not installed: " + library.error().message.toStdString());
    }
    const QString folder = AudioMLPackage::parakeetRepositoryFolder(AudioMLPackage::ParakeetVersion::v3);
    // Three of the four files are written and the decoder is left out, so the model's folder
    // exists but is incomplete.
    for (const char* file : { "tokens.txt", "encoder.int8.onnx", "joiner.int8.onnx" })
        writeModelBytes(QDir(folder).filePath(file), "stand-in");
    PackageParakeetEngine parakeet(**library);
    EngineAudioModelPackage engines(**library);
    engines.setEngines({ &parakeet, nullptr, nullptr });
    audioPackage = &engines;
    // The missing decoder is looked for on the model hub, which does not have it.
    start();
    const QString reason = standingAside();
    // The reason has to name the folder and then the failed attempt to fetch the rest, in this
    // order.
    EXPECT_TRUE(reason.startsWith("Its files are not complete in " + folder + ". Its download failed: "))
        << reason.toStdString();
    // The engines are local to the test and are destroyed before the fixture, so the manager
    // cannot be left to the fixture's destructor.
    manager.reset();
}

// A cloud model has no files; its stored key alone makes it installed. The key is set and cleared
// through the settings while the manager runs, and the manager follows a little later, hence the
// waits. Installed list, catalog and availability must agree each time.
TEST_F(ModelManagerServiceTest, ACloudModelIsInstalledExactlyWhileItsKeyIsStored)
{
    defaults().setString(QStringLiteral("defaultTranscriptionModel"), kAppleSpeech);
    start();
    EXPECT_FALSE(installedIds().contains(kGroq));

    settings->setGroqAPIKey(QStringLiteral("gsk_test"));
    ASSERT_TRUE(waitUntil([this] { return installedIds().contains(kGroq); }));
    EXPECT_TRUE(catalogModel(kGroq).isInstalled);
    EXPECT_TRUE(manager->isModelAvailable(catalogModel(kGroq)));

    // An empty key counts as none.
    settings->setGroqAPIKey(QString());
    ASSERT_TRUE(waitUntil([this] { return !installedIds().contains(kGroq); }));
    EXPECT_FALSE(catalogModel(kGroq).isInstalled);
    EXPECT_FALSE(manager->isModelAvailable(catalogModel(kGroq)));
}

// Older data may hold model keys in plain text in the defaults. They may be removed there only
// when the keychain really has them, or a failed save would lose the key. The two rounds cover a
// save that reports an error and one that reports success but stores nothing, which can be found
// out only by looking into the keychain afterwards.
TEST_F(ModelManagerServiceTest, PlainModelKeysLeaveTheDefaultsOnlyOnceTheKeychainHoldsThem)
{
    const QString account = QStringLiteral("apiKey:") + kGroq;
    for (const bool saveReportsSuccess : { false, true }) {
        SCOPED_TRACE(saveReportsSuccess ? "the save claims success but keeps nothing" : "the save fails");
        // Sets everything back to the state before the move, since the round before ended with the
        // move done.
        defaults().remove(QStringLiteral("hasCompletedModelApiKeysMigration"));
        defaults().setString(account, QStringLiteral("gsk_plain"));
        keychain.remove(account);
        keychain.dropModelKeySaves = saveReportsSuccess;
        {
            // Lives only in this block, so the warning is expected during the first launch and not
            // during the second. The round with the false success gets no warning to expect.
            std::optional<ExpectQtWarning> failedSave;
            if (!saveReportsSuccess) {
                keychain.failNextWrites(1);
                failedSave.emplace(QStringLiteral("Keychain save of .*apiKey:"));
            }
            start();
        }
        // In both rounds the plain key is still there and the move is not marked as done, so the
        // next launch will try again.
        EXPECT_EQ(defaults().string(account), QStringLiteral("gsk_plain"));
        EXPECT_FALSE(defaults().boolValue(QStringLiteral("hasCompletedModelApiKeysMigration")));

        // The next launch tries again and finishes the move.
        keychain.dropModelKeySaves = false;
        start();
        // Only now are all three true: the plain copy is gone, the keychain has the key, and the
        // move is marked as done.
        EXPECT_FALSE(defaults().contains(account));
        EXPECT_EQ(keychain.storedValue(account), QStringLiteral("gsk_plain"));
        EXPECT_TRUE(defaults().boolValue(QStringLiteral("hasCompletedModelApiKeysMigration")));
    }
}

// The old id is set while the manager is running, so it must react to the change of the setting
// and not only check the id at launch. The setting itself is rewritten, and the replacement
// becomes the current model.
TEST_F(ModelManagerServiceTest, ARetiredDefaultIdIsRewrittenToItsReplacement)
{
    package.setFilesPresent({ kParakeet });
    defaults().setString(QStringLiteral("defaultTranscriptionModel"), kAppleSpeech);
    start();
    settings->setDefaultTranscriptionModel(QStringLiteral("whisper-base"));
    ASSERT_TRUE(waitUntil([this] { return settings->defaultTranscriptionModel() == kParakeet; }));
    EXPECT_EQ(manager->currentModel()->id, kParakeet);
}

// A variant's folder may carry an underscore and more text after its name. The lookup must accept
// that, but not a name that merely goes on with another letter, although both begin with the same
// text.
TEST_F(ModelManagerServiceTest, FindsAVariantStoredUnderASuffixedFolder)
{
    const QString variant = WhisperModelStorage::whisperVariantName(kSmallEnglish);
    const QString suffixed = QDir(WhisperModelStorage::installedModelsFolder()).filePath(variant + "_244MB");
    writeModelBytes(QDir(suffixed).filePath(QStringLiteral("ggml-small.en.bin")), QByteArray(kModelBytes, 's'));
    // A folder that only begins like the variant is not it.
    writeModelBytes(QDir(WhisperModelStorage::installedModelsFolder()).filePath(variant + "x/ggml-small.en.bin"),
        QByteArray(kModelBytes, 's'));

    EXPECT_EQ(ModelManagerService::locateWhisperModelFolder(variant), suffixed);
    defaults().setString(QStringLiteral("defaultTranscriptionModel"), kSmallEnglish);
    start();
    EXPECT_EQ(manager->currentModel()->id, kSmallEnglish);
    // The model's path has to be the folder that was found, not the usual one without the suffix.
    EXPECT_EQ(manager->currentModel()->localPath, QUrl::fromLocalFile(suffixed));
    EXPECT_TRUE(manager->isModelAvailable(*manager->currentModel()));
}

// Three models are installed, and each is refused for a different reason. A refusal returns false
// and leaves both the files and the list as they were.
TEST_F(ModelManagerServiceTest, DeletesOnlyDownloadedModelsThatAreNotInUse)
{
    const QString folder = installWhisperModel(kSmallEnglish);
    package.setFilesPresent({ kParakeet });
    defaults().setString(QStringLiteral("defaultTranscriptionModel"), kSmallEnglish);
    start();
    // Copies taken before any deletion, so they can be passed on after the lists have changed.
    const AIModel whisper = *manager->installedModel(kSmallEnglish);
    const AIModel parakeet = *manager->installedModel(kParakeet);
    const AIModel appleSpeech = *manager->installedModel(kAppleSpeech);

    EXPECT_FALSE(manager->deleteModel(whisper)); // current
    EXPECT_FALSE(manager->deleteModel(appleSpeech)); // built in
    EXPECT_FALSE(manager->deleteModel(parakeet)); // no folder of its own
    EXPECT_TRUE(QFileInfo::exists(folder));
    EXPECT_EQ(installedIds().size(), 3);

    // Choosing another default is what frees the Whisper model for deletion.
    ASSERT_TRUE(manager->setDefaultModel(parakeet));
    EXPECT_TRUE(manager->deleteModel(whisper));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(installedIds().contains(kSmallEnglish));
    EXPECT_FALSE(catalogModel(kSmallEnglish).isInstalled);
    EXPECT_EQ(manager->currentModel()->id, kParakeet);
}

// A scan looks at the disk on the worker and gives its answer on the main thread. If the model is
// deleted in between, the answer still lists it and must not be applied as it is.
TEST_F(ModelManagerServiceTest, AScanThatRanBeforeADeletionDoesNotBringTheModelBack)
{
    installWhisperModel(kSmallEnglish);
    defaults().setString(QStringLiteral("defaultTranscriptionModel"), kAppleSpeech);
    start();
    // The scan finishes on the worker while its answer still waits for the main thread.
    manager->scanInstalledModels();
    // Waits without running the event loop, so the scan is done but its answer stays in the queue
    // while the model is deleted.
    worker.waitUntilIdle();
    ASSERT_TRUE(manager->deleteModel(*manager->installedModel(kSmallEnglish)));

    // The first round delivers the outdated answer. That may start another scan, so the worker is
    // waited for once more and its answer delivered before the check.
    QCoreApplication::processEvents();
    worker.waitUntilIdle();
    QCoreApplication::processEvents();
    EXPECT_FALSE(installedIds().contains(kSmallEnglish));
    EXPECT_FALSE(catalogModel(kSmallEnglish).isInstalled);
}

// The sum is 60,000 + 1000 + 7000 + 300 = 68,300 bytes, including files in subfolders. Whisper
// models are counted in their own folder, the package's models in the cache folders that the
// package names.
TEST_F(ModelManagerServiceTest, UsedStorageCountsTheFilesOfInstalledModels)
{
    const QString whisper = installWhisperModel(kSmallEnglish, QByteArray(kModelBytes, 'a'));
    writeModelBytes(QDir(whisper).filePath(QStringLiteral("extra/notes.bin")), QByteArray(1000, 'b'));
    const QString cache = env.path(QStringLiteral("package-cache/parakeet"));
    writeModelBytes(QDir(cache).filePath(QStringLiteral("encoder.onnx")), QByteArray(7000, 'c'));
    writeModelBytes(QDir(cache).filePath(QStringLiteral("deep/tokens.txt")), QByteArray(300, 'd'));
    package.setFilesPresent({ kParakeet });
    package.setCacheFolders(kParakeet, { cache });
    // A model that is not installed counts nothing, even with files on disk.
    package.setCacheFolders(QStringLiteral("parakeet-ja-0.6b"), { cache });

    start();
    // The figure is worked out after the start, and 0 means that it is not there yet.
    ASSERT_TRUE(waitUntil([this] { return manager->usedStorage() > 0; }));
    EXPECT_EQ(manager->usedStorage(), kModelBytes + 1000 + 7000 + 300);
    EXPECT_GT(manager->availableStorage(), 0);
}

// Models from the old place under Documents are moved at launch. One of the two legacy models
// exists only there, the other also in the new place with different bytes, so the content tells
// which copy was kept.
TEST_F(ModelManagerServiceTest, MovesLegacyModelsOnceAndLeavesOnesAlreadyInPlace)
{
    const WhisperModelStorage::Repository repo = WhisperModelStorage::whisperModelRepository();
    const QString legacy = env.path(QStringLiteral("Documents/%1/models/%2/%3")
                                        .arg(WhisperModelStorage::legacyHubFolderName(), repo.owner, repo.name));
    writeModelBytes(legacy + "/openai_whisper-small.en/ggml-small.en.bin", QByteArray(kModelBytes, 'o'));
    writeModelBytes(legacy + "/openai_whisper-tiny/ggml-tiny.bin", QByteArray(kModelBytes, 'l'));
    installWhisperModel(QStringLiteral("tiny"), QByteArray(kModelBytes, 'n'));
    defaults().setString(QStringLiteral("defaultTranscriptionModel"), kAppleSpeech);

    start();
    // The mark is set although one model was left behind: a copy that is already in place does not
    // count as a failure.
    EXPECT_TRUE(defaults().boolValue(QStringLiteral("hasCompletedWhisperModelMigration")));
    EXPECT_TRUE(installedIds().contains(kSmallEnglish));
    EXPECT_FALSE(QFileInfo::exists(legacy + "/openai_whisper-small.en"));
    // The copy already in place wins; the legacy one stays where it was.
    EXPECT_EQ(managerReadFile(WhisperModelStorage::installedVariantFolder("tiny") + "/ggml-tiny.bin"),
        QByteArray(kModelBytes, 'n'));
    EXPECT_TRUE(QFileInfo::exists(legacy + "/openai_whisper-tiny/ggml-tiny.bin"));

    // Once done, never again.
    writeModelBytes(legacy + "/openai_whisper-base/ggml-base.bin", QByteArray(kModelBytes, 'b'));
    // The second launch finds the mark and does not look at the old folder again, so the new file
    // there stays.
    start();
    EXPECT_TRUE(QFileInfo::exists(legacy + "/openai_whisper-base/ggml-base.bin"));
}

// Follows one model through its whole life: download, installation, choice as default, and
// deletion. It checks after each step that files, catalog and settings agree.
TEST_F(ModelManagerServiceTest, DownloadsInstallsSelectsAndDeletesAWhisperModel)
{
    const QByteArray model(300'000, 'm');
    serveWhisperModel(kSmallEnglish, model);
    defaults().setString(QStringLiteral("defaultTranscriptionModel"), kAppleSpeech);
    start();

    QList<double> fractions;
    const ModelManager::DownloadResult result = download(kSmallEnglish, &fractions);
    ASSERT_TRUE(result.hasValue()) << result.error().description().toStdString();
    const QString installed = WhisperModelStorage::installedVariantFolder(kSmallEnglish);
    EXPECT_EQ(result->localPath, QUrl::fromLocalFile(installed));
    EXPECT_EQ(managerReadFile(installed + "/ggml-small.en.bin"), model);
    ASSERT_FALSE(fractions.isEmpty());
    // Progress may stand still but not fall, and the last report has to be exactly 1.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_FALSE(manager->isDownloading());
    // The byte counts are cleared at the end, so no figures of a finished download stay on show.
    EXPECT_EQ(manager->downloadBytesTotal(), 0);
    // The staging folder and its record are gone once the model is in place.
    EXPECT_TRUE(QDir(WhisperModelStorage::storageFolder() + "/Downloads")
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .isEmpty());
    EXPECT_TRUE(catalogModel(kSmallEnglish).isInstalled);
    EXPECT_TRUE(manager->isModelAvailable(*result));
    EXPECT_EQ(manager->currentModel()->id, kAppleSpeech); // a current model stays current

    ASSERT_TRUE(manager->setDefaultModel(*result));
    EXPECT_EQ(settings->defaultTranscriptionModel(), kSmallEnglish);
    // A model in use cannot be deleted, so the default goes back to system speech first.
    ASSERT_TRUE(manager->setDefaultModel(*manager->installedModel(kAppleSpeech)));
    EXPECT_TRUE(manager->deleteModel(*manager->installedModel(kSmallEnglish)));
    EXPECT_FALSE(QFileInfo::exists(installed));
}

// The kind of error depends on how far the download came. A lost connection is a failed download;
// a file that arrives but is damaged or too small fails as an installation. In every case the
// model that was there before must survive.
TEST_F(ModelManagerServiceTest, TransferFailuresAreDownloadFailuresAndBadFilesInstallationFailures)
{
    struct Case
    {
        const char* name;
        FakeModelRepository::Serving serving;
        int bytes;
        ModelManager::ModelError::Case expected;
    };
    const Case cases[] = {
        { "dropped connection", FakeModelRepository::Serving::dropped, 300'000,
            ModelManager::ModelError::Case::downloadFailed },
        { "damaged file", FakeModelRepository::Serving::broken, 300'000,
            ModelManager::ModelError::Case::installationFailed },
        // Arrives whole but is too small to be a model.
        { "stub file", FakeModelRepository::Serving::intact, 1000, ModelManager::ModelError::Case::installationFailed },
    };
    defaults().setString(QStringLiteral("defaultTranscriptionModel"), kAppleSpeech);
    const QByteArray original(kModelBytes, 'o');
    // Put in place before the start, so each download here would replace a model that is already
    // installed.
    const QString installed = installWhisperModel(kSmallEnglish, original);
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serveWhisperModel(kSmallEnglish, QByteArray(c.bytes, 'n'), c.serving);
        const ModelManager::DownloadResult result = download(kSmallEnglish);
        ASSERT_FALSE(result.hasValue());
        EXPECT_EQ(result.error().kind, c.expected);
        EXPECT_FALSE(manager->isDownloading());
        // The installed copy is never lost to a failed download.
        EXPECT_EQ(managerReadFile(installed + "/ggml-small.en.bin"), original);
        // A copy set aside for the replacement must not stay behind after the failure.
        EXPECT_TRUE(QDir(QFileInfo(installed).absolutePath())
                        .entryList({ QStringLiteral("*.replaced-*") }, QDir::AllEntries)
                        .isEmpty());
    }
    // Three failures later the manager still offers the old copy as usable.
    EXPECT_TRUE(manager->isModelAvailable(*manager->installedModel(kSmallEnglish)));
}

TEST_F(ModelManagerServiceTest, RefusesDownloadsItCannotStart)
{
    serveWhisperModel(kSmallEnglish, QByteArray(300'000, 'm'));
    defaults().setString(QStringLiteral("defaultTranscriptionModel"), kAppleSpeech);
    start();
    const AIModel small = catalogModel(kSmallEnglish);

    // System speech is already there, so the request succeeds at once with the model itself. A
    // cloud model has nothing to download and is refused as invalid.
    EXPECT_EQ(download(kAppleSpeech)->id, kAppleSpeech);
    EXPECT_EQ(download(QStringLiteral("deepgram-nova")).error().kind, ModelManager::ModelError::Case::invalidModel);

    // One byte less than the model and the margin need together, the largest value that must still
    // be refused. The error carries both figures, so the needed amount is exactly one byte more
    // than the free one.
    freeSpace = small.size + ModelDownloads::kFreeSpaceMargin - 1;
    const auto tooFull = download(kSmallEnglish);
    ASSERT_FALSE(tooFull.hasValue());
    EXPECT_EQ(tooFull.error(), ModelManager::ModelError::insufficientStorage(*freeSpace + 1, *freeSpace));
    // Although one byte is missing, the message shows 756 MB against 755 MB, two figures that
    // differ.
    EXPECT_EQ(tooFull.error().description(),
        QStringLiteral("Not enough disk space to download this model (needs 756 MB, 755 MB available). Free up space "
                       "and try again."));
    EXPECT_FALSE(manager->isDownloading());

    // Exactly the needed amount is enough. The manager asks for the free space at each download,
    // so the new value counts at once.
    freeSpace = small.size + ModelDownloads::kFreeSpaceMargin;
    std::optional<ModelManager::DownloadResult> first;
    // Does not wait, so the first download is still running when the second is asked for.
    manager->downloadModel(small, {}, [&first](ModelManager::DownloadResult r) { first.emplace(std::move(r)); });
    EXPECT_TRUE(manager->isDownloading());
    // The second request for the same model is refused as a failed download, and the first goes on
    // to its normal end.
    const auto second = download(kSmallEnglish);
    EXPECT_EQ(second.error().kind, ModelManager::ModelError::Case::downloadFailed);
    ASSERT_TRUE(waitUntil([&first] { return first.has_value(); }));
    EXPECT_TRUE(first->hasValue());
}

// Package models and Whisper models are downloaded in different ways and may run at the same time.
// The end of one must not clear the mark of the other.
TEST_F(ModelManagerServiceTest, EachDownloadRoadKeepsItsOwnRunningMark)
{
    serveWhisperModel(kSmallEnglish, QByteArray(300'000, 'm'));
    defaults().setString(QStringLiteral("defaultTranscriptionModel"), kAppleSpeech);
    start();
    package.gate.closed = true;
    std::optional<ModelManager::DownloadResult> packageResult;
    manager->downloadModel(catalogModel(kParakeet), {},
        [&packageResult](ModelManager::DownloadResult r) { packageResult.emplace(std::move(r)); });

    ASSERT_TRUE(download(kSmallEnglish).hasValue());
    EXPECT_TRUE(manager->isDownloading()); // the package download still runs
    // The model shown as downloading is the one still running, not the one started last.
    EXPECT_EQ(manager->currentDownloadModel()->id, kParakeet);

    package.gate.open();
    // With the last download done, neither a running mark nor a model may be left.
    ASSERT_TRUE(waitUntil([&packageResult] { return packageResult.has_value(); }));
    EXPECT_FALSE(manager->isDownloading());
    EXPECT_FALSE(manager->currentDownloadModel().has_value());
}

// A transfer may outlive the manager that asked for it. What arrives later must neither touch the
// destroyed manager nor call the completion.
TEST_F(ModelManagerServiceTest, AManagerDestroyedDuringADownloadIsLeftAlone)
{
    const QString file = WhisperModelStorage::whisperModelFileName(kSmallEnglish);
    serveWhisperModel(kSmallEnglish, QByteArray(kModelBytes, 'm'));
    // The file comes slowly, so the manager goes while it is on the way.
    LocalHttpServer::Response slow { 200, QByteArray(40, 'm'), "application/octet-stream", {} };
    slow.bytesPerSecond = 100;
    // Replaces the answer for the file after it was registered with 60,000 bytes, so the
    // repository still announces the full size while only 40 bytes come.
    server.setResponse(repository.filePath(file), slow);
    defaults().setString(QStringLiteral("defaultTranscriptionModel"), kAppleSpeech);
    start();
    bool progressed = false;
    bool completed = false;
    manager->downloadModel(
        catalogModel(kSmallEnglish), [&progressed](double) { progressed = true; },
        [&completed](ModelManager::DownloadResult) { completed = true; });
    // Waits for the first progress report, so the manager is destroyed in the middle of the
    // transfer and not before it began.
    ASSERT_TRUE(waitUntil([&progressed] { return progressed; }));
    manager.reset();

    // The 40 bytes take 0.4 s; the transfer then ends (its size is wrong) with nobody left to tell.
    waitUntil([] { return false; }, 600);
    EXPECT_FALSE(completed);
}
