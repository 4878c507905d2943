/*
 * Drives the onboarding flow model through its calls and checks what it stores, signals and
 * starts. FlowTest runs it on a state store without a model manager, MoveTest adds a program
 * folder that can be copied, and DownloadTest adds a real model manager that fetches from a local
 * HTTP server. Moves and downloads finish asynchronously, so those tests poll with waitUntil
 * before they look at results. The store and the assertions share the standard UserDefaults
 * object, so a step written by a test is what the next model resumes from.
 */
#include "ui/onboarding/OnboardingFlowModel.h"

#include "platform/HubClient.h"
#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "services/models/ModelManagerService.h"
#include "services/models/WhisperModelStorage.h"
#include "services/settings/AppSettings.h"
#include "services/settings/OnboardingStateStore.h"
#include "support/FakeModelRepository.h"
#include "support/LocalHttpServer.h"
#include "support/SignalCounter.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeAudioModelPackage.h"
#include "support/fakes/RecordingKeychainStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Step = OnboardingFlowModel::Step;

// The ids cover the kinds the download rule tells apart: two on-device Whisper models, the
// built-in system speech and a cloud model.
const QString kSmallEnglish = QStringLiteral("openai_whisper-small.en");
const QString kLargeTurbo = QStringLiteral("openai_whisper-large-v3-v20240930_turbo");
const QString kSystemSpeech = QStringLiteral("apple-speech");
const QString kGroq = QStringLiteral("groq-whisper-large-v3-turbo");
// At kSlowTransfer bytes a second this takes about one second, 60,000 / 60,000, which is the time
// a test has to act in mid-download.
constexpr int kModelBytes = 60'000;
// Slow enough to act while the download runs.
constexpr int kSlowTransfer = 60'000;

UserDefaults& defaults()
{
    return UserDefaults::standard();
}

// Locations of a program that is installed where it belongs: no banner, no move.
AppInstallLocation::Locations installedLocations(const TestEnvironment& env)
{
    AppInstallLocation::Locations locations;
    locations.bundlePath = env.path(QStringLiteral("opt/Sayloren"));
    locations.volumePrefixes = { QStringLiteral("/media/") };
    locations.destination = env.path(QStringLiteral("home/Applications/Sayloren"));
    locations.executableName = QStringLiteral("sayloren");
    return locations;
}

// The flow on a real store resumed from what is stored, with no model manager.
class FlowTest : public testing::Test
{
protected:
    // Without a storedStep the key keeps the value it has; a test that needs a fresh start after
    // an earlier open() has to remove the key first.
    void open(std::optional<qint64> storedStep = std::nullopt, AppInstallLocation::Locations locations = {})
    {
        // Written before the model is built, because the model picks its step from the stored
        // value.
        if (storedStep)
            defaults().setInteger(OnboardingStateStore::currentOnboardingStepKey, *storedStep);
        // An empty bundle path stands for "no locations given", so a test that passes its own has
        // to fill that field.
        if (locations.bundlePath.isEmpty())
            locations = installedLocations(env);
        store = std::make_unique<OnboardingStateStore>(defaults(), QStringList(), OnboardingStateStore::Environment());
        model = std::make_unique<OnboardingFlowModel>(OnboardingFlowModel::Dependencies { *store, AppSettings::shared(),
                                                          nullptr, NotificationCenter::shared(), locations },
            [this] {
                // The store has recorded the end before the completion runs.
                completedAfterStore.append(store->hasCompletedOnboarding()
                    && !defaults().contains(OnboardingStateStore::currentOnboardingStepKey));
            });
    }

    // Fields are destroyed in reverse order, so the model goes before the store it was given, and
    // both go before the environment.
    TestEnvironment env;
    std::unique_ptr<OnboardingStateStore> store;
    std::unique_ptr<OnboardingFlowModel> model;
    // One entry for each run of the completion: the length counts the runs, and the value tells
    // whether the store was up to date by then.
    QList<bool> completedAfterStore;
};

TEST_F(FlowTest, MovesForwardAndBackStoringEachStep)
{
    struct Case
    {
        const char* name;
        // Empty means that no step is stored when the model opens.
        std::optional<qint64> stored;
        QString actions;
        Step expectedStep;
        // -1 means that the key must be absent: opening the flow does not write a step by itself.
        qint64 expectedStored;
        // Moving forward asks for a pop, going back does not: "bn" from step 2 visits 1 and 2 and
        // gives one pop.
        int expectedPops;
        bool expectedBack;
    };
    // n: the step's own button, b: Back.
    const Case cases[] = {
        { "fresh start", std::nullopt, "", Step::welcome, -1, 0, false },
        { "forward", std::nullopt, "n", Step::permissions, 1, 1, true },
        { "back to the start", 1, "b", Step::welcome, 0, 0, false },
        { "never below the start", 0, "bb", Step::welcome, 0, 0, false },
        { "to the last step", std::nullopt, "nnn", Step::hotkey, 3, 3, true },
        { "resume on the live demo", 2, "", Step::liveDemo, 2, 0, true },
        { "back then on", 2, "bn", Step::liveDemo, 2, 1, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // open() with no stored step would otherwise resume from what the previous case left
        // behind.
        defaults().remove(OnboardingStateStore::currentOnboardingStepKey);
        open(c.stored);
        SignalCounter pops(model.get(), &OnboardingFlowModel::popSoundRequested);
        for (const QChar action : c.actions)
            action == QLatin1Char('n') ? model->advance() : model->goToPreviousStep();
        EXPECT_EQ(model->step(), c.expectedStep);
        EXPECT_EQ(defaults().contains(OnboardingStateStore::currentOnboardingStepKey), c.expectedStored >= 0);
        if (c.expectedStored >= 0)
            EXPECT_EQ(defaults().integerValue(OnboardingStateStore::currentOnboardingStepKey), c.expectedStored);
        EXPECT_EQ(pops.count(), c.expectedPops);
        EXPECT_EQ(model->showsBackButton(), c.expectedBack);
        // No case runs past the hotkey step; "nnn" stops on it, and one more advance would end the
        // flow.
        EXPECT_TRUE(completedAfterStore.isEmpty());
    }
}

TEST_F(FlowTest, AnIndexOutsideTheFlowShowsTheWelcome)
{
    // Indexes out of range are not clamped to the nearest step: 4 gives the welcome, not the
    // hotkey step.
    const std::pair<qint64, Step> cases[] = { { -1, Step::welcome }, { 0, Step::welcome }, { 1, Step::permissions },
        { 2, Step::liveDemo }, { 3, Step::hotkey }, { 4, Step::welcome }, { 8, Step::welcome } };
    for (const auto& [index, step] : cases)
        EXPECT_EQ(OnboardingFlowModel::stepForIndex(index), step) << index;
}

TEST_F(FlowTest, TheHotkeyStepFinishesOnceAfterTheStoreRecordedIt)
{
    open(3);
    SignalCounter pops(model.get(), &OnboardingFlowModel::popSoundRequested);
    model->advance();
    // A second click before the scene has replaced the view.
    model->advance();
    // And a Back click in the same moment.
    model->goToPreviousStep();
    // A single entry shows that the second click did not complete the flow again.
    EXPECT_EQ(completedAfterStore, QList<bool> { true });
    EXPECT_TRUE(defaults().boolValue(OnboardingStateStore::hasCompletedOnboardingKey));
    // Had the Back click been acted on, it would have stored a step again and a finished flow
    // would have one to resume.
    EXPECT_FALSE(defaults().contains(OnboardingStateStore::currentOnboardingStepKey));
    // Finishing makes no pop, unlike the moves between steps.
    EXPECT_EQ(pops.count(), 0);
}

TEST_F(FlowTest, TheIntroSoundPlaysOnTheFirstAppearanceOnly)
{
    open();
    SignalCounter intro(model.get(), &OnboardingFlowModel::introSoundRequested);
    model->handleAppear();
    model->handleAppear();
    EXPECT_EQ(intro.count(), 1);
    EXPECT_TRUE(model->hasPlayedIntroSound());
}

TEST_F(FlowTest, TheBannerShowsOnlyForAProgramOnAReadOnlyVolume)
{
    // The folder has to exist and be writable, so that the second case matches a prefix and still
    // fails the read-only test.
    QDir().mkpath(env.path(QStringLiteral("media/stick/Sayloren")));
    struct Case
    {
        QString bundle;
        QStringList prefixes;
        bool expected;
    };
    // The kernel's settings folder is read-only even for root, as a mounted image is.
    const Case cases[] = {
        { QStringLiteral("/proc/sys/Sayloren"), { QStringLiteral("/proc/") }, true },
        { env.path(QStringLiteral("media/stick/Sayloren")), { env.path(QStringLiteral("media/")) }, false },
        { QStringLiteral("/proc/sys/Sayloren"), { QStringLiteral("/media/") }, false },
    };
    // Both conditions are needed: the first case meets both, the second has the prefix but is
    // writable, and the third is read-only but lies under no listed prefix.
    for (const Case& c : cases) {
        AppInstallLocation::Locations locations = installedLocations(env);
        locations.bundlePath = c.bundle;
        locations.volumePrefixes = c.prefixes;
        open(std::nullopt, locations);
        EXPECT_EQ(model->showsInstallBanner(), c.expected) << c.bundle.toStdString();
    }
}

// The move runs on a worker thread; its answer and the quit come back to the main thread.
class MoveTest : public FlowTest
{
protected:
    // Builds a program folder with one file in it, enough for a copy to succeed, and replaces
    // launching and quitting with recorders.
    AppInstallLocation::Locations movable()
    {
        AppInstallLocation::Locations locations = installedLocations(env);
        locations.bundlePath = env.path(QStringLiteral("media/image/Sayloren"));
        QDir().mkpath(locations.bundlePath);
        QFile program(locations.bundlePath + QStringLiteral("/sayloren"));
        EXPECT_TRUE(program.open(QIODevice::WriteOnly));
        program.write("program");
        program.close();
        locations.processId = 4242;
        locations.startDetached = [this](const QString& program, const QStringList& arguments) {
            // This runs on the worker thread while the test reads the list on the main thread, so
            // both sides take the mutex.
            QMutexLocker lock(&mutex);
            started.append(program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
            startedOnMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            // Reports a successful launch without starting a process, which lets the move go on to
            // the quit.
            return true;
        };
        // Records the thread instead of quitting, which would end the test run.
        locations.terminate = [this] {
            terminatedOnMainThread.append(QThread::currentThread() == QCoreApplication::instance()->thread());
        };
        return locations;
    }

    QMutex mutex;
    QStringList started;
    // Starts as true so that a check for false passes only after a launch was recorded off the
    // main thread.
    bool startedOnMainThread = true;
    QList<bool> terminatedOnMainThread;
};

TEST_F(MoveTest, AFailedMoveSaysSoAndARetryClearsItFirst)
{
    AppInstallLocation::Locations locations = movable();
    // This folder is never created, so there is nothing to copy and the move fails.
    locations.bundlePath = env.path(QStringLiteral("media/missing/Sayloren"));
    open(std::nullopt, locations);
    EXPECT_EQ(model->bannerDetail(), OnboardingFlowModel::bannerDetailText);

    model->moveToApplications();
    // The call returns with the move already marked as running; the outcome arrives later.
    EXPECT_TRUE(model->isMoving());
    ASSERT_TRUE(waitUntil([&] { return !model->isMoving(); }));
    EXPECT_EQ(model->moveError(), OnboardingFlowModel::moveFailedText);
    EXPECT_EQ(model->bannerDetail(), OnboardingFlowModel::moveFailedText);

    // Connected after the first failure, so the list holds the retry's changes alone.
    QList<std::optional<QString>> errorsSeen;
    QObject::connect(model.get(), &OnboardingFlowModel::moveStateChanged, model.get(),
        [&] { errorsSeen.append(model->moveError()); });
    model->moveToApplications();
    ASSERT_TRUE(waitUntil([&] { return !model->isMoving(); }));
    // The first change comes as the retry starts, with the old error cleared; the second reports
    // the new failure. Without the clearing, the first entry would be the failure text.
    EXPECT_EQ(errorsSeen, (QList<std::optional<QString>> { std::nullopt, OnboardingFlowModel::moveFailedText }));
    // A failed move must leave the running program alone.
    EXPECT_TRUE(terminatedOnMainThread.isEmpty());
}

TEST_F(MoveTest, AMoveStartsTheInstalledCopyOffTheMainThreadAndQuitsOnIt)
{
    const AppInstallLocation::Locations locations = movable();
    open(std::nullopt, locations);
    model->moveToApplications();
    // A second click while the copy runs starts nothing more.
    model->moveToApplications();
    // Quitting is the last step of a move, so once it is recorded the copy and the launch are
    // done.
    ASSERT_TRUE(waitUntil([&] { return !terminatedOnMainThread.isEmpty(); }));
    EXPECT_EQ(terminatedOnMainThread, QList<bool> { true });
    QMutexLocker lock(&mutex);
    // One entry for two clicks. The process id 4242 set in movable() is handed to the new copy as
    // an argument.
    EXPECT_EQ(started, QStringList { locations.destination + QStringLiteral("/sayloren --relaunch-wait-pid 4242") });
    EXPECT_FALSE(startedOnMainThread);
    EXPECT_TRUE(QFile::exists(locations.destination + QStringLiteral("/sayloren")));
    // The process is quitting: the banner keeps showing the move in progress.
    EXPECT_TRUE(model->isMoving());
    EXPECT_FALSE(model->moveError());
}

// The background download on a real model manager, fetching from a local repository into a
// temporary folder.
class DownloadTest : public testing::Test
{
protected:
    // Stored before startManager() builds the settings on these defaults. With system speech as
    // the default, no download is due until a test picks another model.
    DownloadTest()
    {
        defaults().setBool(QStringLiteral("hasLaunchedBefore"), true);
        defaults().setString(QStringLiteral("defaultTranscriptionModel"), kSystemSpeech);
    }
    // Users go before what they use: the flow model holds the manager, and the manager was given
    // the settings. The server, hub and worker are still alive here, since fields are destroyed
    // after this body.
    ~DownloadTest() override
    {
        model.reset();
        manager.reset();
        settings.reset();
    }

    // Models that should count as installed must be on disk before this call. Passing false
    // returns while the manager is still loading, for tests of the waiting itself.
    void startManager(bool waitForReady = true)
    {
        settings = std::make_unique<AppSettings>(defaults(), keychain, env.clock());
        manager = std::make_unique<ModelManagerService>(
            ModelManagerService::Dependencies { defaults(), *settings, keychain, NotificationCenter::shared(),
                env.clock(), package, hub, worker, env.path(QStringLiteral("Documents")) });
        if (waitForReady)
            ASSERT_TRUE(waitUntil([this] { return manager->isReady(); }));
        store = std::make_unique<OnboardingStateStore>(defaults(), QStringList(), OnboardingStateStore::Environment());
        model = std::make_unique<OnboardingFlowModel>(
            OnboardingFlowModel::Dependencies {
                *store, *settings, manager.get(), NotificationCenter::shared(), installedLocations(env) },
            [] {});
    }

    void serveModel(const QString& id, int bytesPerSecond = 0)
    {
        const QString file = WhisperModelStorage::whisperModelFileName(id);
        const QByteArray bytes(kModelBytes, 'm');
        repository.addFile(file, bytes);
        // A rate of 0 keeps the answer addFile() set up; a positive rate replaces it with the same
        // bytes sent slowly, so this has to come after addFile().
        if (bytesPerSecond > 0) {
            LocalHttpServer::Response slow { 200, bytes, "application/octet-stream", {} };
            slow.bytesPerSecond = bytesPerSecond;
            server.setResponse(repository.filePath(file), slow);
        }
    }

    // Puts a file where the storage class looks for this variant, so the manager finds the model
    // without any download.
    void installWhisperModel(const QString& id)
    {
        const QString folder = WhisperModelStorage::installedVariantFolder(id);
        QDir().mkpath(folder);
        QFile file(QDir(folder).filePath(WhisperModelStorage::whisperModelFileName(id)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(kModelBytes, 'w'));
    }

    // Gives an empty string when no model is current.
    QString currentId() const { return manager->currentModel() ? manager->currentModel()->id : QString(); }
    bool isInstalled(const QString& id) const { return manager->installedModel(id).has_value(); }

    TestEnvironment env;
    RecordingKeychainStore keychain;
    FakeAudioModelPackage package;
    LocalHttpServer server;
    // Declared after the server and before the hub: it needs the one and supplies the endpoint for
    // the other, and fields are initialised in the order of declaration.
    FakeModelRepository repository { server, WhisperModelStorage::whisperModelRepository().id() };
    HubClient hub { HubClient::Options { repository.endpoint(), QStringLiteral("main"), 5000 } };
    SerialQueue worker { QStringLiteral("model-files") };
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<ModelManagerService> manager;
    std::unique_ptr<OnboardingStateStore> store;
    std::unique_ptr<OnboardingFlowModel> model;
};

TEST_F(DownloadTest, OnlyAMissingDownloadableOnDeviceModelIsFetched)
{
    installWhisperModel(kLargeTurbo);
    // Slow, so that the download begun further down is still running when the second request is
    // made.
    serveModel(kSmallEnglish, kSlowTransfer);
    startManager();
    ASSERT_TRUE(isInstalled(kLargeTurbo));
    struct Case
    {
        const char* name;
        QString id;
        bool expected;
    };
    const Case cases[] = {
        { "missing on-device model", kSmallEnglish, true },
        { "installed already", kLargeTurbo, false },
        { "current and built in", kSystemSpeech, false },
        { "cloud model", kGroq, false },
        { "not in the catalog", QStringLiteral("no-such-model"), false },
    };
    // An empty result means there is nothing to fetch; four of the five cases end that way, each
    // for a different reason.
    for (const Case& c : cases) {
        const std::optional<AIModel> chosen = OnboardingFlowModel::defaultModelToDownload(c.id, *manager);
        EXPECT_EQ(chosen.has_value(), c.expected) << c.name;
        if (chosen)
            EXPECT_EQ(chosen->id, c.id) << c.name;
    }

    // While any download runs, nothing else is started.
    manager->downloadModel(
        *OnboardingFlowModel::defaultModelToDownload(kSmallEnglish, *manager), {}, [](ModelManager::DownloadResult) {});
    // The same id was accepted a moment ago; the running download is what turns it down now.
    EXPECT_FALSE(OnboardingFlowModel::defaultModelToDownload(kSmallEnglish, *manager));
    model->downloadDefaultModelIfNeeded(kSmallEnglish);
    ASSERT_TRUE(waitUntil([this] { return !manager->isDownloading(); }));
    // A single request for the file shows that the flow model's own call started no second
    // transfer.
    EXPECT_EQ(repository.downloadsOf(WhisperModelStorage::whisperModelFileName(kSmallEnglish)), 1);
}

TEST_F(DownloadTest, TheDownloadedModelBecomesTheDefaultAfterTheFlowHasEnded)
{
    serveModel(kSmallEnglish);
    startManager();
    settings->setDefaultTranscriptionModel(kSmallEnglish);
    // The manager is ready, so the download starts within this call and the next line can check it
    // without waiting.
    model->handleAppear();
    EXPECT_TRUE(manager->isDownloading());
    // Ends the flow in mid-download: making the model the default must not depend on the flow
    // model still being there.
    model.reset();
    ASSERT_TRUE(waitUntil([this] { return !manager->isDownloading(); }));
    EXPECT_TRUE(isInstalled(kSmallEnglish));
    EXPECT_EQ(currentId(), kSmallEnglish);
    EXPECT_EQ(settings->defaultTranscriptionModel(), kSmallEnglish);
}

TEST_F(DownloadTest, AChoiceMadeDuringTheDownloadStands)
{
    serveModel(kSmallEnglish, kSlowTransfer);
    startManager();
    settings->setDefaultTranscriptionModel(kSmallEnglish);
    model->startDefaultModelDownloadWhenReady();
    ASSERT_TRUE(manager->isDownloading());
    // Changes the default while the transfer runs; when it ends, the model is installed but must
    // not replace this choice.
    settings->setDefaultTranscriptionModel(kSystemSpeech);
    ASSERT_TRUE(waitUntil([this] { return !manager->isDownloading(); }));
    EXPECT_TRUE(isInstalled(kSmallEnglish));
    EXPECT_EQ(currentId(), kSystemSpeech);
    EXPECT_EQ(settings->defaultTranscriptionModel(), kSystemSpeech);
}

TEST_F(DownloadTest, AManagerNotReadyYetIsWaitedForOnce)
{
    serveModel(kSmallEnglish);
    startManager(false);
    // If the manager were ready by now, the test would not cover the waiting at all, so it stops
    // here.
    ASSERT_FALSE(manager->isReady());
    settings->setDefaultTranscriptionModel(kSmallEnglish);
    model->handleAppear();
    // A second appearance while waiting must not queue a second download.
    model->handleAppear();
    EXPECT_TRUE(model->isWaitingForModelManager());
    ASSERT_TRUE(waitUntil([this] { return manager->isReady(); }));
    EXPECT_FALSE(model->isWaitingForModelManager());
    // Both conditions are needed: isDownloading() is also false before the transfer has begun.
    ASSERT_TRUE(waitUntil([this] { return isInstalled(kSmallEnglish) && !manager->isDownloading(); }));
    EXPECT_EQ(repository.downloadsOf(WhisperModelStorage::whisperModelFileName(kSmallEnglish)), 1);
    EXPECT_EQ(currentId(), kSmallEnglish);
}

} // namespace
