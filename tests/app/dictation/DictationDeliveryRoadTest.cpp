/*
 * Drives two whole takes through the coordinator, from the first press to the text landing in a
 * window, and checks what the services were asked to do and in which order. A test first chooses
 * the model, the settings and the application in front, then toggles, and drains the queued work
 * between steps because the coordinator carries on in later turns of the event loop. The fakes
 * hold back their answers until the test releases them, so stray requests or a change of window
 * can be slipped in while the take waits.
 */
#include "app/dictation/DictationFixture.h"
#include "support/InOrder.h"

namespace {

class DictationDeliveryRoadTest : public DictationFixture
{
protected:
    // A Slack profile that rewrites with the hosted model, presses Return and runs a hook.
    void useSlackProfile()
    {
        PowerMode mode;
        mode.id = QUuid::createUuid();
        mode.name = QStringLiteral("Slack");
        mode.appBundleIdentifiers = { QStringLiteral("com.tinyspeck.slackmacgap") };
        mode.aiEnhancementEnabled = true;
        mode.enhancementModel = QStringLiteral("sayloren-hosted");
        // The test sets no global auto-send, so the scheduleSend(plain, 0.2) it expects in the log
        // comes from this profile.
        mode.autoSendEnabled = true;
        mode.postTranscriptionCommand = QStringLiteral("logger -t dictation");
        powerModes.setPowerModes({ mode });
        // A mode rewrites only with a service the user has set up: the hosted one once they switched
        // AI enhancement on themselves.
        settings().setAiEnhancementEnabled(true);
        // Off again, so that the rewriting seen in the test comes from the profile and not from
        // the global setting.
        settings().setAiEnhancementEnabled(false);
        powerModes.applyPowerMode(mode);
    }
};

TEST_F(DictationDeliveryRoadTest, SystemRecognizerDictationRewrittenAndSentInSlack)
{
    models.setCurrentModel(appleSpeechModel());
    settings().setRecorderStyle(RecorderStyle::slim);
    settings().setVocabularyBiasingEnabled(false);
    settings().setFillerRemovalEnabled(false);
    // The space joins the recognised text before the rewriting: the model and rawTranscriptionText
    // get "hello team ", while the hook gets "hello team" and the inserted rewrite ends without a
    // space.
    settings().setInsertSpaceAfterText(true);
    workspace.setFrontmostApplication(
        RunningApplication { QStringLiteral("com.tinyspeck.slackmacgap"), QStringLiteral("Slack"), 7 });
    useSlackProfile();
    // Without this permission the rewriting request goes out with context=none, and the log holds
    // no ScreenContextManager entry.
    systemPermissions.screenCapture = false;
    permissions->checkScreenRecordingPermission();
    enhancement.scriptedResult = QStringLiteral("Hello, team.");
    // Keeps the scripted answer back until answer.open(), which leaves the take in processing
    // while the stray calls are made.
    enhancement.answer.closed = true;
    // The paste's completion waits in pendingCompletions until the test runs it, so the end of the
    // take is under the test's control too.
    insertion.holdCompletions = true;
    log.clear();

    coordinator->toggleDictation(); // the shortcut's press in toggle mode
    runQueuedWork();
    ASSERT_EQ(state(), RecordingState::recording());
    coordinator->startDictation(); // a Start request while the take runs changes nothing
    // These 2500 ms become the 2.5 in recordTranscription(2, 3, 2.5). The 3 matches the fixture's
    // audio.duration, which the notice reports as well, and the 2 is the word count.
    clock().advance(2500);
    coordinator->toggleDictation(); // the second press stops
    runQueuedWork();
    ASSERT_EQ(state(), RecordingState::processing());

    transcription.liveCompletion(QStringLiteral("hello team"));
    runQueuedWork();
    // Confirms that the take is waiting at the closed answer; otherwise the stray result and Start
    // would hit another moment of it.
    ASSERT_EQ(detail(), QStringLiteral("Enhancing with Sayloren Hosted..."));
    // While the model answers: another result of the take and another Start are both ignored.
    transcription.liveCompletion(QStringLiteral("hello team hello"));
    coordinator->startDictation();
    runQueuedWork();
    EXPECT_EQ(state(), RecordingState::processing());

    enhancement.answer.open();
    runQueuedWork();
    ASSERT_EQ(insertion.pendingCompletions.size(), 1);
    insertion.pendingCompletions.takeFirst()(InsertionResult {}); // the paste has finished

    EXPECT_TRUE(inOrder(log,
        { "AudioManager.startRecording", "TranscriptionEngine.startLiveTranscription(48000 Hz, 1 ch)",
            "updateIcon(recording)", "showRecordingIndicator", "AudioManager.stopRecordingAsync(appleSpeech)",
            "TranscriptionEngine.stopLiveTranscription", "updateIcon(processing)",
            "PerformanceMonitor.markTranscriptionCompleted(2)", "hook(logger -t dictation, hello team)",
            "AIEnhancementEngine.detectTriggerWord(hello team )",
            "PerformanceMonitor.markEnhancementStarted(Sayloren Hosted, Sayloren Hosted)",
            "AIEnhancementEngine.enhance(hello team , sayloren-hosted, key=none, prompt=none, vocabulary=none, "
            "context=none)",
            "PerformanceMonitor.markEnhancementCompleted(false, none)", "PerformanceMonitor.markTextInsertionStarted",
            "TextInsertionManager.insertText(Hello, team.)", "updateIcon(idle)",
            "PerformanceMonitor.markTextInsertionCompleted", "CorrectionLearner.scheduleEditCheck(Hello, team., 4)",
            "AutoSendService.scheduleSend(plain, 0.2)", "PerformanceMonitor.finishSession",
            // What is kept of the take comes once its text is in.
            "TranscriptionHistoryManager.saveHistory", "SaylorenMemoryManager.saveEntries",
            "CommitmentMemoryManager.ingest(hello team)", "AnalyticsManager.recordTranscription(2, 3, 2.5)" }));
    // A second result and two further Starts were sent during the take; had one been accepted, one
    // of these counts would be 2.
    EXPECT_EQ(log.filter("TranscriptionHistoryManager.saveHistory").size(), 1);
    EXPECT_EQ(log.filter("hook(").size(), 1);
    EXPECT_EQ(log.filter("AudioManager.startRecording").size(), 1);
    EXPECT_EQ(log.filter("TextInsertionManager.insert").size(), 1);
    EXPECT_TRUE(log.filter("ScreenContextManager").isEmpty());
    EXPECT_TRUE(log.filter("TranscriptionStats").isEmpty());

    EXPECT_EQ(states, QStringList({ "recording", "processing", "idle" }));
    EXPECT_TRUE(inOrder(details,
        { "Recording with System Speech...", "Transcribing with System Speech...", "Cleaning transcript...",
            "Enhancing with Sayloren Hosted...", "Finalising text..." }));
    EXPECT_EQ(detail(), std::nullopt);
    EXPECT_EQ(notices(),
        QStringList {
            "Transcription Complete | " + NotificationManager::transcriptionCompleteBody("Hello, team.", 2, 3.0) });

    ASSERT_EQ(history.transcriptions().size(), 1);
    const TranscriptionHistoryItem item = history.transcriptions().first();
    // The item keeps three stages of the text: the inserted rewrite, the spaced text that went to
    // the model, and the recognizer's own words.
    EXPECT_EQ(item.text, "Hello, team.");
    EXPECT_EQ(item.rawTranscriptionText, "hello team ");
    EXPECT_EQ(item.originalText, "hello team");
    EXPECT_EQ(item.processingMetadata->transcriptionProvider, "System Speech");
    EXPECT_EQ(item.processingMetadata->enhancementProvider, "Sayloren Hosted");
    EXPECT_FALSE(item.processingMetadata->usedFallback);
    EXPECT_EQ(memory.entries().first().frontmostApp, "Slack");
    EXPECT_FALSE(coordinator->activeRecordingSession());
    EXPECT_EQ(state(), RecordingState::idle());
}

// The window in front at the stop stays the target for the correction of the typed-ahead text, the
// insertion, the later edit check and the automatic send, even when another window has come to the
// front by then.
TEST_F(DictationDeliveryRoadTest, KeysOfTheTakeGoToTheWindowInFrontWhenItStopped)
{
    chooseLoadedWhisper();
    settings().setRecorderStyle(RecorderStyle::mini);
    settings().setAiEnhancementEnabled(false);
    settings().setVocabularyBiasingEnabled(false);
    settings().setFillerRemovalEnabled(false);
    settings().setInsertSpaceAfterText(false);
    settings().setAutoSendEnabled(true);
    workspace.setFrontmostApplication(
        RunningApplication { QStringLiteral("com.tinyspeck.slackmacgap"), QStringLiteral("Slack"), 7 });
    const TargetWindow chat { 0x3a00007 };
    insertion.front = chat;
    startTake();
    // Set after startTake, because starting a take clears any prologue left from before.
    insertion.setStreamedPrologue(QStringLiteral("Hello wrld")); // typed ahead, partly wrong

    coordinator->toggleDictation();
    runQueuedWork();
    // The user moves on to another window while the text is transcribed.
    insertion.front = TargetWindow { 0x4c00002 };
    WhisperTranscriptionResult result;
    result.outputText = result.originalText = QStringLiteral("Hello world again");
    whisper.streamingEndCompletion(result);
    runQueuedWork();

    // "Hello wrld" and "Hello world again" share the seven characters "Hello w", so the three left
    // over, "rld", are deleted before the rest is typed.
    EXPECT_EQ(
        log.filter("TextInsertionManager.pressBackspace"), QStringList { "TextInsertionManager.pressBackspace(3)" });
    EXPECT_EQ(insertion.targets, QList<TargetWindow>({ chat, chat }));
    EXPECT_EQ(correctionLearner.targets, QList<TargetWindow> { chat });
    EXPECT_EQ(autoSend.targets, QList<TargetWindow> { chat });
}

} // namespace
