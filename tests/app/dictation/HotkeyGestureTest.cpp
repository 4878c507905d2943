#include "app/dictation/DictationFixture.h"
#include "support/QtWarnings.h"

// Presses and releases of the dictation shortcut, fed straight to the gesture handlers with a loaded
// Whisper model, so a take starts on the press. The voice-activity gate is on with an empty history:
// any stop that is not treated as a discarded blip shows "No Speech Detected".
class HotkeyGestureTest : public DictationFixture
{
protected:
    HotkeyGestureTest()
    {
        chooseLoadedWhisper();
        vad.scriptedConfig.enabled = true;
        settings().setRecordingMode(RecordingMode::pushToTalk);
        QObject::connect(coordinator.get(), &AppCoordinator::mainWindowRequested, coordinator.get(),
            [this] { log << QStringLiteral("bringMainWindowForward"); });
    }

    void press()
    {
        coordinator->handleShortcutPressed();
        runQueuedWork();
    }
    void release()
    {
        coordinator->handleShortcutReleased();
        runQueuedWork();
    }
    void tap(Clock::Milliseconds held)
    {
        press();
        clock().advance(held);
        release();
    }
    // The default Option shortcut may still be cancelled by another key; Command+Space cannot.
    void useOrdinaryShortcut()
    {
        shortcut->setShortcutKeyCode(VirtualKey::space);
        shortcut->setShortcutModifiers(quint32(EventFlags::command));
    }

    int takesStarted() const { return int(log.count(QStringLiteral("AudioManager.startRecording"))); }
    int takesStopped() const { return int(log.count(QStringLiteral("AudioManager.stopRecordingAsync(whisper)"))); }
    bool stopSoundPlayed() const { return log.contains(QStringLiteral("SoundManager.playStopSound")); }
    bool noSpeechNoticeShown() const
    {
        return notices().contains(
            QStringLiteral("No Speech Detected | The recording didn't contain any clear speech. Please try again."));
    }
};

class HoldTest : public HotkeyGestureTest, public testing::WithParamInterface<Clock::Milliseconds>
{ };

TEST_P(HoldTest, PushToTalkHoldStartsOnPressAndStopsOnRelease)
{
    press();
    EXPECT_EQ(state(), RecordingState::recording());
    EXPECT_EQ(coordinator->gestures().lastPressAt(), clock().now());

    clock().advance(GetParam());
    release();
    // A real stop: the stop sound and the voice-activity gate, which finds no speech here.
    EXPECT_EQ(takesStarted(), 1);
    EXPECT_EQ(takesStopped(), 1);
    EXPECT_TRUE(stopSoundPlayed());
    EXPECT_TRUE(noSpeechNoticeShown());
    EXPECT_EQ(state(), RecordingState::idle());
    EXPECT_FALSE(coordinator->gestures().isQuickTapPending());
}

// The threshold itself already counts as a hold.
INSTANTIATE_TEST_SUITE_P(HoldTimes, HoldTest, testing::Values(300, 1000));

TEST_F(HotkeyGestureTest, QuickTapWithoutSecondPressStopsItsTakeQuietlyAfterTheResolutionDelay)
{
    tap(100);
    EXPECT_EQ(state(), RecordingState::recording());
    EXPECT_TRUE(coordinator->gestures().isQuickTapPending());

    clock().advance(249);
    EXPECT_EQ(state(), RecordingState::recording());
    clock().advance(1);
    runQueuedWork();

    EXPECT_EQ(states, QStringList({ "recording", "processing", "idle" }));
    EXPECT_EQ(takesStopped(), 1);
    EXPECT_TRUE(log.contains("WhisperEngine.resetStreamingSession"));
    EXPECT_FALSE(stopSoundPlayed());
    EXPECT_FALSE(noSpeechNoticeShown());
    EXPECT_FALSE(coordinator->suppressNextNoSpeechNotice);
    EXPECT_FALSE(coordinator->gestures().lastPressAt());
    EXPECT_FALSE(coordinator->gestures().isQuickTapPending());
    EXPECT_FALSE(log.contains("bringMainWindowForward"));
}

TEST_F(HotkeyGestureTest, DoublePressEndsTheFirstTakeQuietlyAndBringsTheMainWindowForward)
{
    useOrdinaryShortcut();
    tap(100);
    clock().advance(200);
    press();
    EXPECT_EQ(state(), RecordingState::idle());
    EXPECT_EQ(log.count("bringMainWindowForward"), 1);
    EXPECT_TRUE(coordinator->gestures().consumesNextRelease());
    // The take was stopped before the window came forward.
    EXPECT_LT(log.indexOf("AudioManager.stopRecordingAsync(whisper)"), log.indexOf("bringMainWindowForward"));

    clock().advance(500);
    release();
    clock().advance(1000);
    runQueuedWork();
    // The second release starts and stops nothing, and the cancelled discard never runs.
    EXPECT_EQ(takesStarted(), 1);
    EXPECT_EQ(takesStopped(), 1);
    EXPECT_EQ(states, QStringList({ "recording", "processing", "idle" }));
    EXPECT_FALSE(stopSoundPlayed());
    EXPECT_FALSE(noSpeechNoticeShown());
    EXPECT_FALSE(coordinator->gestures().consumesNextRelease());
    EXPECT_FALSE(coordinator->gestures().lastPressAt());

    // Back at rest: the next press is an ordinary one.
    press();
    EXPECT_EQ(state(), RecordingState::recording());
    EXPECT_EQ(log.count("bringMainWindowForward"), 1);
}

TEST_F(HotkeyGestureTest, SecondPressAfterTheResolutionDelayStartsANewTake)
{
    tap(100);
    clock().advance(300);
    ASSERT_EQ(state(), RecordingState::idle());
    press();
    EXPECT_EQ(state(), RecordingState::recording());
    EXPECT_EQ(takesStarted(), 2);
    EXPECT_FALSE(log.contains("bringMainWindowForward"));
    EXPECT_FALSE(coordinator->gestures().consumesNextRelease());
}

TEST_F(HotkeyGestureTest, PushToTalkPressOutsideIdleStartsNothingAndItsReleaseFindsNoTake)
{
    // Loading: the Whisper model is not in the engine yet.
    whisper.available = false;
    press();
    ASSERT_EQ(state(), RecordingState::loadingModel("Whisper Small"));
    const QStringList noticesWhileLoading = notices();
    clock().advance(500);
    release();
    tap(500);
    EXPECT_EQ(state(), RecordingState::loadingModel("Whisper Small"));
    // Unlike a toggle, no "Please Wait" notice and no second load.
    EXPECT_EQ(notices(), noticesWhileLoading);
    EXPECT_EQ(whisper.loadCompletions.size(), 1);
    EXPECT_FALSE(coordinator->gestures().isQuickTapPending());

    // Processing: a take held and released, whose transcript is on its way.
    whisper.available = true;
    ASSERT_EQ(whisper.loadCompletions.size(), 1);
    whisper.loadCompletions.first()({});
    runQueuedWork();
    ASSERT_EQ(state(), RecordingState::idle());
    vad.scriptedConfig.enabled = false;
    tap(1000);
    ASSERT_EQ(state(), RecordingState::processing());
    tap(100);
    clock().advance(1000);
    runQueuedWork();
    // A toggle would have forced the stuck take back to idle; the gesture leaves it alone.
    EXPECT_EQ(state(), RecordingState::processing());
    EXPECT_EQ(takesStarted(), 1);
}

TEST_F(HotkeyGestureTest, PressDuringAMenuStartedTakeOnlyEndsItOnRelease)
{
    struct Case
    {
        Clock::Milliseconds held;
        bool quiet;
    };
    for (const Case c : { Case { 500, false }, Case { 100, true } }) {
        SCOPED_TRACE(c.held);
        log.clear();
        notificationCenter.requests.clear();
        coordinator->toggleDictation();
        runQueuedWork();
        ASSERT_EQ(state(), RecordingState::recording());

        tap(c.held);
        EXPECT_EQ(takesStarted(), 1);
        EXPECT_EQ(state(), c.quiet ? RecordingState::recording() : RecordingState::idle());
        clock().advance(250);
        runQueuedWork();
        EXPECT_EQ(state(), RecordingState::idle());
        EXPECT_EQ(stopSoundPlayed(), !c.quiet);
        EXPECT_EQ(noSpeechNoticeShown(), !c.quiet);
    }
}

TEST_F(HotkeyGestureTest, ToggleModeTogglesOnEveryPressAndIgnoresReleasesAndHoldTimes)
{
    settings().setRecordingMode(RecordingMode::toggle);
    tap(100);
    clock().advance(1000);
    runQueuedWork();
    EXPECT_EQ(state(), RecordingState::recording());

    tap(2000);
    EXPECT_EQ(states, QStringList({ "recording", "processing", "idle" }));
    EXPECT_TRUE(stopSoundPlayed());
    EXPECT_FALSE(coordinator->gestures().isQuickTapPending());
    EXPECT_FALSE(coordinator->gestures().lastPressAt());

    // Quick presses are no double press here, and a press while loading asks to wait.
    whisper.available = false;
    tap(50);
    clock().advance(50);
    tap(50);
    EXPECT_EQ(state(), RecordingState::loadingModel("Whisper Small"));
    EXPECT_EQ(notices().last(), "Please Wait | Whisper Small is still loading...");
    EXPECT_FALSE(log.contains("bringMainWindowForward"));
}

class AccessibilityGestureTest : public HotkeyGestureTest, public testing::WithParamInterface<RecordingMode>
{ };

TEST_P(AccessibilityGestureTest, WithoutAccessibilityAPressPromptsAndStartsNothing)
{
    settings().setRecordingMode(GetParam());
    accessibility.trust = AccessibilityTrust::noDisplay;
    ExpectQtWarning unavailable(QStringLiteral("accessibility unavailable"));
    permissions->checkAccessibilityPermission();
    ASSERT_FALSE(permissions->hasAccessibilityPermission());

    tap(1000);
    EXPECT_EQ(accessibility.requestCount, 1);
    EXPECT_EQ(takesStarted(), 0);
    EXPECT_EQ(state(), RecordingState::idle());

    // Trust granted meanwhile: the press refreshes the stale flag, still without starting a take.
    accessibility.trust = AccessibilityTrust::trusted;
    tap(1000);
    EXPECT_TRUE(permissions->hasAccessibilityPermission());
    EXPECT_EQ(accessibility.requestCount, 1);
    EXPECT_EQ(takesStarted(), 0);

    press();
    // A lone Option counts in toggle mode once it is let go.
    if (GetParam() == RecordingMode::toggle)
        release();
    EXPECT_EQ(state(), RecordingState::recording());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, AccessibilityGestureTest, testing::Values(RecordingMode::pushToTalk, RecordingMode::toggle));

TEST_F(HotkeyGestureTest, StartUpConnectsTheShortcutsPressAndReleaseToTheGestures)
{
    // Onboarding completes: the coordinator's start-up runs and the shortcut registers its tap.
    onboarding->setHasCompletedOnboarding(true);
    NotificationCenter::shared().post(QStringLiteral("OnboardingCompleted"));
    ASSERT_EQ(eventTap.liveTapCount(), 1);

    eventTap.deliver(EventTapEventType::flagsChanged, VirtualKey::option, EventFlags::option);
    runQueuedWork();
    EXPECT_EQ(state(), RecordingState::recording());

    clock().advance(100);
    eventTap.deliver(EventTapEventType::flagsChanged, VirtualKey::option, 0);
    runQueuedWork();
    clock().advance(100);
    eventTap.deliver(EventTapEventType::flagsChanged, VirtualKey::option, EventFlags::option);
    runQueuedWork();
    // A lone Option's second press makes the double press once it is let go alone.
    EXPECT_FALSE(log.contains("bringMainWindowForward"));
    eventTap.deliver(EventTapEventType::flagsChanged, VirtualKey::option, 0);
    runQueuedWork();
    EXPECT_EQ(state(), RecordingState::idle());
    EXPECT_EQ(log.count("bringMainWindowForward"), 1);
    EXPECT_EQ(takesStarted(), 1);
    EXPECT_FALSE(coordinator->gestures().consumesNextRelease());

    // A coordinator that is gone leaves the shortcut's callbacks harmless.
    coordinator.reset();
    eventTap.deliver(EventTapEventType::flagsChanged, VirtualKey::option, EventFlags::option);
    runQueuedWork();
    EXPECT_EQ(takesStarted(), 1);
}

TEST_F(HotkeyGestureTest, APressJoinedByAnotherKeyCountsForNothing)
{
    // Push-to-talk: the take the press began is dropped without a trace.
    press();
    ASSERT_EQ(state(), RecordingState::recording());
    coordinator->handleShortcutCancelled();
    runQueuedWork();
    EXPECT_EQ(states, QStringList({ "recording", "processing", "idle" }));
    EXPECT_FALSE(stopSoundPlayed());
    EXPECT_TRUE(notices().isEmpty()) << notices().join(", ").toStdString();
    EXPECT_TRUE(history.transcriptions().isEmpty());
    EXPECT_FALSE(coordinator->gestures().lastPressAt());

    // A quick tap's take waits to be discarded; a second press joined by another key is no double
    // press: the window stays where it is and the first take is discarded all the same.
    tap(100);
    clock().advance(100);
    press();
    EXPECT_EQ(state(), RecordingState::recording());
    coordinator->handleShortcutCancelled();
    runQueuedWork();
    EXPECT_EQ(state(), RecordingState::idle());
    EXPECT_FALSE(log.contains("bringMainWindowForward"));
    EXPECT_FALSE(stopSoundPlayed());

    // A press during a menu-started take, joined by another key, leaves that take alone.
    coordinator->toggleDictation();
    runQueuedWork();
    press();
    coordinator->handleShortcutCancelled();
    clock().advance(1000);
    runQueuedWork();
    EXPECT_EQ(state(), RecordingState::recording());

    // Toggle mode: the press waits for its release, and a cancelled one changes nothing.
    settings().setRecordingMode(RecordingMode::toggle);
    press();
    coordinator->handleShortcutCancelled();
    release();
    EXPECT_EQ(state(), RecordingState::recording());
    EXPECT_FALSE(stopSoundPlayed());
    tap(100);
    EXPECT_TRUE(stopSoundPlayed());
}
