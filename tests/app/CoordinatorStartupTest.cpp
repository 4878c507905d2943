/*
 * Pins down when the coordinator starts up, when it preloads a speech model and which engine it
 * reports for a take. Tests make a coordinator through the fixture, push events at it (notices on
 * the shared NotificationCenter, a simulated wake, an advanced test clock) and compare what the
 * fakes wrote down. makeCoordinator(true) and the plain makeCoordinator() start up while
 * constructing; makeCoordinator(false) leaves start-up waiting for the OnboardingCompleted notice.
 * A fake that start-up should see in a given state is therefore set before the coordinator is
 * made.
 */
#include "app/CoordinatorFixture.h"
#include "support/QtWarnings.h"

namespace {
// The log line of a fake Whisper load, compared as exact text. The id in it has to stay equal to
// the id in whisperSmall(), or the counts of zero below would pass for the wrong reason.
const QString kWhisperLoad = QStringLiteral("WhisperEngine.loadModel(whisper-small)");
}

class CoordinatorStartupTest : public CoordinatorFixture
{
protected:
    CoordinatorStartupTest() { models.setCurrentModel(whisperSmall()); }

    // Two strings matter here: the id appears in kWhisperLoad, while the display name is what the
    // engine's loadedName is compared with in the preload table.
    static AIModel whisperSmall()
    {
        return model(QStringLiteral("whisper-small"), AIModelBackend::whisper, ModelCategory::local,
            QStringLiteral("Whisper Small"));
    }
};

TEST_F(CoordinatorStartupTest, StartUpWaitsForOnboardingAndThenRunsOnce)
{
    models.setReadyQuietly(true);
    auto coordinator = makeCoordinator(false);
    EXPECT_TRUE(log.isEmpty());

    NotificationCenter::shared().post(QStringLiteral("OnboardingCompleted"));
    // The list is compared in order: the sweep timer comes before the model load, and a doubled
    // call of either would fail too.
    EXPECT_EQ(log, QStringList({ "AudioCleanupManager.startSweepTimer", kWhisperLoad }));
}

TEST_F(CoordinatorStartupTest, ExtraHotkeysAreMadeByTheStartUpAfterOnboarding)
{
    auto coordinator = makeCoordinator(false);
    EXPECT_EQ(multiHotkeyManagerReads, 0);
    NotificationCenter::shared().post(QStringLiteral("OnboardingCompleted"));
    NotificationCenter::shared().post(QStringLiteral("OnboardingCompleted"));
    EXPECT_EQ(multiHotkeyManagerReads, 1);
}

TEST_F(CoordinatorStartupTest, OnboardingCompletedAgainDoesNotStartUpAgain)
{
    auto coordinator = makeCoordinator(false);
    NotificationCenter::shared().post(QStringLiteral("OnboardingCompleted"));
    NotificationCenter::shared().post(QStringLiteral("OnboardingCompleted"));
    // One set of observers: one preload per ready notice, one sweep timer.
    models.markReady();
    EXPECT_EQ(log, QStringList({ "AudioCleanupManager.startSweepTimer", kWhisperLoad }));
}

TEST_F(CoordinatorStartupTest, CompletedOnboardingStartsUpDuringConstruction)
{
    models.setReadyQuietly(true);
    auto coordinator = makeCoordinator(true);
    EXPECT_EQ(log, QStringList({ "AudioCleanupManager.startSweepTimer", kWhisperLoad }));

    // Start-up does not wait for a later onboarding notice.
    NotificationCenter::shared().post(QStringLiteral("OnboardingCompleted"));
    // The count runs from construction, so 1 is the load made there and the notice added none.
    EXPECT_EQ(whisper.count(kWhisperLoad), 1);
}

TEST_F(CoordinatorStartupTest, PreloadWaitsForTheFirstModelScanAndRepeatsOnEachReadyNotice)
{
    auto coordinator = makeCoordinator();
    EXPECT_EQ(whisper.count(kWhisperLoad), 0);

    models.markReady();
    EXPECT_EQ(whisper.count(kWhisperLoad), 1);
    // Posted by hand to show that the notice itself triggers the load. The engine does not count
    // as warm after the first load, or the preload would skip it as the table test below shows.
    NotificationCenter::shared().post(QStringLiteral("ModelManagerReady"));
    EXPECT_EQ(whisper.count(kWhisperLoad), 2);
}

TEST_F(CoordinatorStartupTest, ModelsReadyAtStartUpPreloadAtOnceWithoutObservingReadiness)
{
    models.setReadyQuietly(true);
    auto coordinator = makeCoordinator();
    EXPECT_EQ(whisper.count(kWhisperLoad), 1);

    NotificationCenter::shared().post(QStringLiteral("ModelManagerReady"));
    EXPECT_EQ(whisper.count(kWhisperLoad), 1);
}

TEST_F(CoordinatorStartupTest, WakePreloadsAfterThreeSecondsNotAtOnce)
{
    auto coordinator = makeCoordinator();
    // The models were never marked ready here, so no other path can load, and the wake preload
    // evidently does not wait for readiness.
    coordinator->handleSystemWake();
    // One millisecond short of the delay, then the last one: 2999 + 1 = 3000.
    clock().advance(2999);
    EXPECT_EQ(whisper.count(kWhisperLoad), 0);
    clock().advance(1);
    EXPECT_EQ(whisper.count(kWhisperLoad), 1);
}

// Calls preloadDefaultModel directly, one row per reason to load or to skip. A Whisper load needs
// an installed model and is skipped when the engine is available and holds the same display name.
// Paraformer, SenseVoice and Parakeet need the id among their cached ones, and the first two are
// also shown comparing loadedModelID with it.
TEST_F(CoordinatorStartupTest, PreloadLoadsOnlyWhatIsInstalledPresentAndNotWarm)
{
    struct Case
    {
        const char* name;
        std::optional<AIModel> current;
        // Applied after the engines are reset. It gets the test object as an argument, so the
        // lambdas capture nothing and can stand in the table.
        std::function<void(CoordinatorStartupTest&)> arrange;
        QStringList expected;
    };
    const auto noSetup = [](CoordinatorStartupTest&) {};
    const AIModel appleSpeech = model(QStringLiteral("apple-speech"), AIModelBackend::appleSpeech, ModelCategory::local,
        QStringLiteral("Apple Speech"), true, true);
    const AIModel recommended = model(QStringLiteral("apple-speech"), AIModelBackend::appleSpeech,
        ModelCategory::recommended, QStringLiteral("Apple Speech"), true, true);
    const AIModel groq
        = model(QStringLiteral("groq-whisper-large-v3-turbo"), AIModelBackend::groq, ModelCategory::cloud);
    // A copy of the usual model with one field changed, so the missing installation alone explains
    // the skipped load.
    AIModel notInstalled = whisperSmall();
    notInstalled.isInstalled = false;
    const AIModel paraformerModel
        = model(QStringLiteral("paraformer-large-zh"), AIModelBackend::paraformer, ModelCategory::local);
    const AIModel senseVoiceModel
        = model(QStringLiteral("sensevoice-small"), AIModelBackend::senseVoice, ModelCategory::local);
    const AIModel parakeetModel
        = model(QStringLiteral("parakeet-tdt-0.6b-v3"), AIModelBackend::parakeet, ModelCategory::local);

    const Case cases[] = {
        { "no current model", std::nullopt, noSetup, {} },
        { "system recognizer", appleSpeech, noSetup, {} },
        { "recommended built-in", recommended, noSetup, {} },
        { "cloud model", groq, noSetup, {} },
        { "whisper not installed", notInstalled, noSetup, {} },
        { "whisper loaded under the same name", whisperSmall(),
            [](CoordinatorStartupTest& t) {
                // Both fields are needed for a warm engine: the next two rows spoil one of them
                // each and expect a load.
                t.whisper.available = true;
                t.whisper.loadedName = QStringLiteral("Whisper Small");
            },
            {} },
        { "whisper loaded under another name", whisperSmall(),
            [](CoordinatorStartupTest& t) {
                t.whisper.available = true;
                t.whisper.loadedName = QStringLiteral("Whisper Base");
            },
            { kWhisperLoad } },
        { "whisper name matches but engine unavailable", whisperSmall(),
            [](CoordinatorStartupTest& t) { t.whisper.loadedName = QStringLiteral("Whisper Small"); },
            { kWhisperLoad } },
        { "paraformer folder missing", paraformerModel, noSetup, {} },
        { "paraformer present", paraformerModel,
            [](CoordinatorStartupTest& t) { t.paraformer.cachedModelIds = { "paraformer-large-zh" }; },
            { "ParaformerEngine.loadModel(paraformer-large-zh)" } },
        { "paraformer already warm", paraformerModel,
            [](CoordinatorStartupTest& t) {
                t.paraformer.cachedModelIds = { "paraformer-large-zh" };
                t.paraformer.available = true;
                t.paraformer.loadedModelID = QStringLiteral("paraformer-large-zh");
            },
            {} },
        { "sensevoice files missing", senseVoiceModel, noSetup, {} },
        { "sensevoice present, engine holds another model", senseVoiceModel,
            [](CoordinatorStartupTest& t) {
                t.senseVoice.cachedModelIds = { "sensevoice-small" };
                t.senseVoice.available = true;
                // An available engine that holds a different model is not warm, so the load goes
                // ahead.
                t.senseVoice.loadedModelID = QStringLiteral("other");
            },
            { "SenseVoiceEngine.loadModel(sensevoice-small)" } },
        { "parakeet not cached", parakeetModel, noSetup, {} },
        { "parakeet cached", parakeetModel,
            [](CoordinatorStartupTest& t) { t.parakeet.cachedModelIds = { "parakeet-tdt-0.6b-v3" }; },
            { "ParakeetEngine.loadModel(parakeet-tdt-0.6b-v3)" } },
    };

    // Start-up never runs in this test, so no timer entry or automatic preload mixes with the
    // direct calls. The one coordinator serves all rows.
    auto coordinator = makeCoordinator(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fakes live as long as the test, so what one row arranged would leak into the next
        // without this reset.
        whisper.available = false;
        whisper.loadedName.reset();
        // Generic so that it fits each of the three engines; Whisper is reset apart because it is
        // matched by loadedName instead of loadedModelID.
        const auto resetEngine = [](auto& engine) {
            engine.available = false;
            engine.loadedModelID.reset();
            engine.cachedModelIds.clear();
        };
        resetEngine(parakeet);
        resetEngine(senseVoice);
        resetEngine(paraformer);
        models.setCurrentModel(c.current);
        c.arrange(*this);
        // Last before the call, so entries caused by the arranging do not count.
        log.clear();
        coordinator->preloadDefaultModel();
        EXPECT_EQ(log, c.expected);
    }
}

TEST_F(CoordinatorStartupTest, EngineKindFollowsTheRunningTakeThenTheCurrentModel)
{
    auto coordinator = makeCoordinator(false);
    models.setCurrentModel(std::nullopt);
    EXPECT_EQ(coordinator->currentEngineKind(), RecordingEngineKind::appleSpeech());
    EXPECT_FALSE(coordinator->useWhisper());

    models.setCurrentModel(whisperSmall());
    // Choosing a Whisper model is not enough: its id is not yet in usableModelIds, so appleSpeech
    // steps in.
    EXPECT_FALSE(coordinator->useWhisper());
    EXPECT_EQ(coordinator->currentEngineKind(), RecordingEngineKind::appleSpeech());
    models.usableModelIds = { "whisper-small" };
    EXPECT_TRUE(coordinator->useWhisper());
    EXPECT_EQ(coordinator->currentEngineKind(), RecordingEngineKind::whisper());

    models.setCurrentModel(
        model(QStringLiteral("parakeet-tdt-0.6b-v3"), AIModelBackend::parakeet, ModelCategory::local));
    EXPECT_FALSE(coordinator->useWhisper());
    EXPECT_EQ(coordinator->currentEngineKind(), RecordingEngineKind::fluidBatch(QStringLiteral("parakeet")));

    // A running take keeps its own engine whatever model is chosen meanwhile.
    coordinator->setActiveRecordingSession(
        RecordingSession::make(model(QStringLiteral("deepgram-nova"), AIModelBackend::deepgram, ModelCategory::cloud),
            RecordingEngineKind::cloud()));
    // The current model is still the Parakeet one, which alone would give fluidBatch; the
    // session's kind wins.
    EXPECT_EQ(coordinator->currentEngineKind(), RecordingEngineKind::cloud());
}

// The rows show the order of the rules: an unusable Whisper model gives appleSpeech, then a cloud
// category gives cloud, and after that the backend decides. Parakeet with the cloud category is
// therefore cloud, while the same backend as local is fluidBatch. Groq, Deepgram and OpenAI give
// cloud even under a local or recommended category.
TEST_F(CoordinatorStartupTest, EngineKindOfEachModel)
{
    struct Case
    {
        AIModel model;
        // Puts the id into usableModelIds. It matters for the Whisper backend; the local Parakeet
        // row has it false and gets its own engine all the same.
        bool whisperUsable;
        RecordingEngineKind expected;
    };
    const Case cases[] = {
        { model("w", AIModelBackend::whisper, ModelCategory::local), false, RecordingEngineKind::appleSpeech() },
        { model("w", AIModelBackend::whisper, ModelCategory::local), true, RecordingEngineKind::whisper() },
        // The unusable-Whisper rule comes before the cloud category.
        { model("w", AIModelBackend::whisper, ModelCategory::cloud), false, RecordingEngineKind::appleSpeech() },
        { model("p", AIModelBackend::parakeet, ModelCategory::cloud), true, RecordingEngineKind::cloud() },
        { model("p", AIModelBackend::parakeet, ModelCategory::local), false,
            RecordingEngineKind::fluidBatch("parakeet") },
        { model("s", AIModelBackend::senseVoice, ModelCategory::local), true,
            RecordingEngineKind::fluidBatch("senseVoice") },
        { model("z", AIModelBackend::paraformer, ModelCategory::local), true,
            RecordingEngineKind::fluidBatch("paraformer") },
        { model("a", AIModelBackend::appleSpeech, ModelCategory::local), true, RecordingEngineKind::appleSpeech() },
        { model("g", AIModelBackend::groq, ModelCategory::local), true, RecordingEngineKind::cloud() },
        { model("d", AIModelBackend::deepgram, ModelCategory::local), true, RecordingEngineKind::cloud() },
        { model("o", AIModelBackend::openAI, ModelCategory::recommended), true, RecordingEngineKind::cloud() },
    };
    auto coordinator = makeCoordinator(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model.id.toStdString() + " usable=" + (c.whisperUsable ? "yes" : "no"));
        // Replaced as a whole for each row: three rows share the id w, and a leftover entry would
        // make the third one usable.
        models.usableModelIds = c.whisperUsable ? QSet<QString> { c.model.id } : QSet<QString> {};
        models.setCurrentModel(c.model);
        EXPECT_EQ(coordinator->currentEngineKind(), c.expected);
    }
}

TEST_F(CoordinatorStartupTest, HidingTheOverlayHappensOnTheNextTurnOfTheEventLoop)
{
    auto coordinator = makeCoordinator(false);
    coordinator->hideRecordingWindow();
    EXPECT_TRUE(presenter.calls.isEmpty());
    runQueuedWork();
    EXPECT_EQ(presenter.calls, QStringList({ "hideRecordingOverlays" }));
}

TEST_F(CoordinatorStartupTest, StartUpMirrorsPermissionsAndAsksForAMicrophoneNeverAskedFor)
{
    systemPermissions.microphone = MicrophoneAuthorization::notDetermined;
    // Declared before the coordinator exists, so it is already listening when the permission check
    // warns about noDisplay.
    ExpectQtWarning unavailable(QStringLiteral("accessibility unavailable"));
    accessibility.trust = AccessibilityTrust::noDisplay;
    auto coordinator = makeCoordinator(false);
    EXPECT_EQ(systemPermissions.microphoneRequestCount, 0);

    NotificationCenter::shared().post(QStringLiteral("OnboardingCompleted"));
    EXPECT_EQ(systemPermissions.microphoneRequestCount, 1);
    // The request was made but the status is still notDetermined, and the flag mirrors the status
    // rather than the asking.
    EXPECT_FALSE(appState.hasMicrophonePermission);
    EXPECT_FALSE(appState.hasAccessibilityPermission);
}

TEST_F(CoordinatorStartupTest, StartUpDoesNotAskForAMicrophoneAlreadyDecided)
{
    systemPermissions.microphone = MicrophoneAuthorization::authorized;
    auto coordinator = makeCoordinator();
    EXPECT_EQ(systemPermissions.microphoneRequestCount, 0);
    EXPECT_TRUE(appState.hasMicrophonePermission);
    EXPECT_TRUE(appState.hasAccessibilityPermission);
}

TEST_F(CoordinatorStartupTest, AccessibilityGrantRegistersTheShortcutAndRefreshesTheRunState)
{
    ExpectQtWarning unavailable(QStringLiteral("accessibility unavailable"));
    accessibility.trust = AccessibilityTrust::noDisplay;
    auto coordinator = makeCoordinator();
    EXPECT_FALSE(appState.hasAccessibilityPermission);
    EXPECT_EQ(eventTap.liveTapCount(), 0);

    // The permissions manager's watch sees the grant and announces it.
    accessibility.trust = AccessibilityTrust::trusted;
    // One full interval of the watch is enough for the change to be noticed; the test posts no
    // notice itself.
    clock().advance(PermissionsManager::watchInterval);
    EXPECT_TRUE(appState.hasAccessibilityPermission);
    EXPECT_EQ(eventTap.liveTapCount(), 1);
}

TEST_F(CoordinatorStartupTest, AccessibilityGrantBeforeOnboardingOnlyReregistersTheShortcut)
{
    ExpectQtWarning unavailable(QStringLiteral("accessibility unavailable"));
    accessibility.trust = AccessibilityTrust::noDisplay;
    auto coordinator = makeCoordinator(false);
    accessibility.trust = AccessibilityTrust::trusted;
    clock().advance(PermissionsManager::watchInterval);
    // Start-up has not run, so the run state is not touched yet; the shortcut is registered anew.
    EXPECT_FALSE(appState.hasAccessibilityPermission);
    // The old registration is taken down before the new one is made, and the pair occurs once.
    EXPECT_EQ(shortcut->calls,
        QStringList({ "ShortcutManager.unregisterGlobalShortcut", "ShortcutManager.registerGlobalShortcut" }));
}

TEST_F(CoordinatorStartupTest, ErrorsOfTheLogCountInTheUsageStatistics)
{
    auto coordinator = makeCoordinator(false);
    ExpectQtWarning logged(QStringLiteral("disk full|lost"));
    ErrorLogger::shared().logError(Error(QStringLiteral("disk full")), QStringLiteral("Recording"));
    ErrorLogger::shared().logCritical(QStringLiteral("lost"), QStringLiteral("Crash"));
    // The statistics get the category and not the message; a critical entry is told apart by the
    // prefix on its category.
    EXPECT_EQ(analytics.calls,
        QStringList({ "AnalyticsManager.recordError(Recording)", "AnalyticsManager.recordError(Critical: Crash)" }));
}

TEST_F(CoordinatorStartupTest, ConstructionRegistersTheNoticeCategories)
{
    const auto before = notificationCenter.categorySets.size();
    auto coordinator = makeCoordinator(false);
    // Stops the test here on failure, because last() below needs a non-empty list.
    ASSERT_EQ(notificationCenter.categorySets.size(), before + 1);
    QStringList identifiers;
    for (const NotificationCategory& category : notificationCenter.categorySets.last())
        identifiers << category.identifier;
    EXPECT_EQ(identifiers, QStringList({ "TRANSCRIPTION_SUCCESS", "UPDATE_AVAILABLE" }));
}

TEST_F(CoordinatorStartupTest, WakeFromSleepPreloadsOnlyOnceStartUpHasRun)
{
    auto coordinator = makeCoordinator(false);
    // This wake comes through the observer, unlike the direct handleSystemWake call above. Before
    // start-up it has to have no effect, even after the full delay.
    wakeObserver.simulateWake();
    clock().advance(3000);
    EXPECT_EQ(whisper.count(kWhisperLoad), 0);

    NotificationCenter::shared().post(QStringLiteral("OnboardingCompleted"));
    models.markReady();
    // Fixes the baseline: this load belongs to the ready notice, so the second one can be put down
    // to the wake.
    ASSERT_EQ(whisper.count(kWhisperLoad), 1);
    wakeObserver.simulateWake();
    clock().advance(2999);
    EXPECT_EQ(whisper.count(kWhisperLoad), 1);
    clock().advance(1);
    EXPECT_EQ(whisper.count(kWhisperLoad), 2);
}

TEST_F(CoordinatorStartupTest, TheOverlayShownFollowsTheRecorderStyle)
{
    auto coordinator = makeCoordinator(false);
    AppSettings::shared().setRecorderStyle(RecorderStyle::mini);
    coordinator->showRecordingWindow();
    EXPECT_TRUE(presenter.calls.isEmpty());
    // Drained before the style changes, so the first request is carried out under mini and the
    // second under slim.
    runQueuedWork();
    AppSettings::shared().setRecorderStyle(RecorderStyle::slim);
    coordinator->showRecordingWindow();
    runQueuedWork();
    EXPECT_EQ(presenter.calls, QStringList({ "showMiniRecorder", "showRecordingIndicator" }));
}
