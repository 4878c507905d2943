/*
 * Tests what the coordinator does from the moment a recording is stopped until its take is
 * delivered, dropped, failed or timed out. A test starts a take, calls toggleDictation or
 * stopDictation, then answers the fake engines by hand and compares the shared call log, the
 * notices, the history and the state. Capture stops first, the converted audio is handed on next,
 * and then either the voice activity gate drops the take or an engine produces its text. Work
 * posted to the event loop needs runQueuedWork or runAllQueuedWork, and timers move when the fake
 * clock is advanced. Several tests hold an answer back to show that it cannot touch a later take.
 */
#include "app/dictation/DictationFixture.h"
#include "support/QtWarnings.h"

#include <QRegularExpression>

class DictationStopTest : public DictationFixture
{
protected:
    // Builds a frame marked as speech. The tests put such frames in the recorded history, where
    // their number shows up as the first argument of analyzeSpeech; the verdict itself comes from
    // the fake analysis.
    static VADManager::SpeechProbability speechFrame()
    {
        VADManager::SpeechProbability frame;
        frame.isSpeech = true;
        frame.frameLength = 480;
        return frame;
    }

    // A take of the installed Parakeet model, recording.
    void startParakeetTake()
    {
        // The model load has to be answered before recording begins, so the pending completion is
        // called with an empty error and the queue is run. The log is cleared last, which lets a
        // test match calls made from the stop onwards. A failed ASSERT here returns from this
        // helper alone; the calling test would carry on.
        models.setCurrentModel(parakeetModel());
        coordinator->startDictation();
        parakeet.loadCompletions.last()({});
        runQueuedWork();
        ASSERT_EQ(state(), RecordingState::recording());
        log.clear();
    }
};

TEST_F(DictationStopTest, WhisperTakeEndsTheStreamAndHandsTheFinalResultOn)
{
    chooseLoadedWhisper();
    settings().setMuteBackgroundAudio(true);
    startTake();
    // The clock moves 4 s, yet the log below expects 3 in markRecordingEnded, so the take's length
    // is not read from this clock.
    clock().advance(4000);

    coordinator->toggleDictation();
    // The whole log is compared, so order counts: the capture callbacks are cleared and the muted
    // output is restored before the engine is told to end its stream. The icon changes last.
    EXPECT_EQ(log,
        QStringList({ "SoundManager.playStopSound", "AudioManager.stopRecordingAsync(whisper)",
            "AudioManager.setOnAudioBuffer(cleared)", "AudioManager.setOnWhisperAudioBuffer(cleared)",
            "AudioManager.setOnMaxDurationReached(cleared)", "SystemAudioManager.restoreOutputDevices",
            "PerformanceMonitor.markRecordingEnded(0, 3)", "WhisperEngine.endStreamingTranscription",
            "updateIcon(processing)" }));
    EXPECT_EQ(state(), RecordingState::processing());
    EXPECT_EQ(detail(), "Finalising local Whisper transcript...");
    EXPECT_EQ(coordinator->take()->transcriptionPhaseStartedAt(), clock().now());
    // Provider and model stay as the take's start set them.
    EXPECT_EQ(coordinator->currentProcessingMetadata().transcriptionProvider, "Local Whisper");
    EXPECT_EQ(coordinator->currentProcessingMetadata().transcriptionModel, "Whisper Small");
    EXPECT_EQ(coordinator->take()->audio, audio.stopResult);
    EXPECT_FALSE(coordinator->take()->holds(DictationTake::Resource::mutedOutput));
    // Hiding the overlays is posted to the event loop, so it appears in the log only after the
    // queue has run, when the state is already processing.
    runQueuedWork();
    EXPECT_EQ(log.last(), "hideRecordingOverlays");

    WhisperTranscriptionResult result;
    result.outputText = result.originalText = QStringLiteral("hello world from whisper");
    result.detectedLanguage = QStringLiteral("de");
    // The fake engine kept the completion it was given when the stream was ended; calling it plays
    // the part of the engine's final answer.
    whisper.streamingEndCompletion(result);
    runQueuedWork();
    ASSERT_EQ(history.transcriptions().size(), 1);
    EXPECT_EQ(history.transcriptions().first().originalText, "hello world from whisper");
    EXPECT_EQ(history.transcriptions().first().detectedLanguage, "de");
    EXPECT_EQ(state(), RecordingState::idle());
}

TEST_F(DictationStopTest, StopEndsTheCaptureAtOnceAndHandsTheTakeOnOnceItsAudioIsConverted)
{
    chooseLoadedWhisper();
    settings().setMuteBackgroundAudio(true);
    startTake();
    // A closed conversion holds back the stopped recording's answer until open() is called. Left
    // open, as in the previous test, the answer arrives within toggleDictation itself.
    audio.conversion.closed = true;

    coordinator->toggleDictation();
    // The log breaks off after the output is restored: marking the end of the recording, ending
    // the stream and changing the icon all wait for the converted audio. The state is processing
    // from the start, so a further toggle counts as a cancel.
    EXPECT_EQ(log,
        QStringList({ "SoundManager.playStopSound", "AudioManager.stopRecordingAsync(whisper)",
            "AudioManager.setOnAudioBuffer(cleared)", "AudioManager.setOnWhisperAudioBuffer(cleared)",
            "AudioManager.setOnMaxDurationReached(cleared)", "SystemAudioManager.restoreOutputDevices" }));
    EXPECT_EQ(state(), RecordingState::processing());
    // The event loop turns while the conversion runs.
    log.clear();
    runQueuedWork();
    EXPECT_EQ(log, QStringList({ "hideRecordingOverlays" }));
    EXPECT_FALSE(coordinator->take()->audio);

    log.clear();
    // Opening the conversion releases the held answer, and the rest of the sequence follows once
    // the queue has run. Together with the calls checked above, this gives the same order as an
    // immediate conversion.
    audio.conversion.open();
    runQueuedWork();
    EXPECT_EQ(log,
        QStringList({ "PerformanceMonitor.markRecordingEnded(0, 3)", "WhisperEngine.endStreamingTranscription",
            "updateIcon(processing)" }));
    EXPECT_EQ(coordinator->take()->audio, audio.stopResult);
    EXPECT_EQ(detail(), "Finalising local Whisper transcript...");
}

// The conversion's answer belongs to its take: once that take has ended it starts nothing.
TEST_F(DictationStopTest, TakeThatEndsWhileItsAudioIsConvertedGetsNothingLater)
{
    chooseLoadedWhisper();
    vad.scriptedConfig.enabled = true; // a no-speech notice would show a late answer too
    startTake();
    audio.conversion.closed = true;
    coordinator->toggleDictation();
    // The id is saved because the coordinator's session is replaced by the next take; comparing
    // both ids proves that the late answer meets a different session.
    const QUuid first = coordinator->activeRecordingSession()->id;

    coordinator->stopDictation(); // a second Stop during the conversion
    EXPECT_EQ(log.count("AudioManager.stopRecordingAsync(whisper)"), 1);

    coordinator->toggleDictation(); // cancelled while converting
    ASSERT_EQ(state(), RecordingState::idle());
    startTake(); // and a new take records meanwhile
    const QUuid second = coordinator->activeRecordingSession()->id;
    ASSERT_NE(second, first);

    audio.conversion.open();
    runAllQueuedWork();
    // Two minutes exceeds the longest processing timeout of 60 s, so a timer left over from the
    // cancelled take would have fired by now.
    clock().advance(120000);
    // startTake leaves an empty log, so matches here could come only from the first take's late
    // answer. The pattern covers what that answer would set off: the end mark, the gate, the
    // engine and the icon.
    EXPECT_EQ(log.filter(QRegularExpression("markRecordingEnded|WhisperEngine|VADManager|updateIcon")), QStringList());
    EXPECT_EQ(notices(), QStringList());
    EXPECT_EQ(state(), RecordingState::recording());
    EXPECT_EQ(coordinator->activeRecordingSession()->id, second);
}

TEST_F(DictationStopTest, QuittingWhileTheAudioIsConvertedLeavesTheAnswerNowhereToGo)
{
    startParakeetTake();
    audio.conversion.closed = true;
    coordinator->toggleDictation();
    // Destroying the coordinator while the conversion is still pending means the answer's receiver
    // is gone when it arrives. Opening the conversion afterwards must therefore call nothing,
    // which the empty log shows.
    coordinator.reset();

    log.clear();
    audio.conversion.open();
    runAllQueuedWork();
    EXPECT_EQ(log, QStringList());
}

TEST_F(DictationStopTest, SystemRecognizerTakeStopsLiveRecognitionAndItsCompletionDelivers)
{
    models.setCurrentModel(appleSpeechModel());
    startTake();
    coordinator->stopDictation();
    // This backend receives its audio live, so stopping asks for the recognition to end instead of
    // passing a recording to an engine. The text then comes through the live completion called
    // further down.
    EXPECT_EQ(log,
        QStringList({ "SoundManager.playStopSound", "AudioManager.stopRecordingAsync(appleSpeech)",
            "AudioManager.setOnAudioBuffer(cleared)", "AudioManager.setOnWhisperAudioBuffer(cleared)",
            "AudioManager.setOnMaxDurationReached(cleared)", "PerformanceMonitor.markRecordingEnded(0, 3)",
            "PerformanceMonitor.markTranscriptionStarted(System Speech, Built-in)",
            "TranscriptionEngine.stopLiveTranscription", "updateIcon(processing)" }));
    EXPECT_EQ(detail(), "Transcribing with System Speech...");
    EXPECT_EQ(coordinator->currentProcessingMetadata().transcriptionProvider, "System Speech");
    EXPECT_EQ(coordinator->currentProcessingMetadata().transcriptionModel, "Built-in");

    transcription.liveCompletion(QStringLiteral("testing one two three"));
    runQueuedWork();
    ASSERT_EQ(history.transcriptions().size(), 1);
    EXPECT_EQ(history.transcriptions().first().originalText, "testing one two three");
    EXPECT_EQ(state(), RecordingState::idle());
}

TEST_F(DictationStopTest, DiscardedTakeEndsSilentlyAndLeavesNothingBehind)
{
    chooseLoadedWhisper();
    vad.scriptedConfig.enabled = true; // the gate is not reached
    startTake();
    // Gives the take some streamed text, so that the reset to an empty prologue in the expected
    // log has something to undo.
    insertion.setStreamedPrologue("typed ahead");
    log.clear();
    // The flag turns the next stop into a discard. It is used up by that stop, as the check after
    // the log shows; if it stayed set, the following take would be thrown away too.
    coordinator->suppressNextNoSpeechNotice = true;
    coordinator->toggleDictation();
    // No stop sound, end mark or stream end appears: the live session is reset instead of
    // finished, and the icon goes straight to idle without passing through processing.
    EXPECT_EQ(log,
        QStringList({ "AudioManager.stopRecordingAsync(whisper)", "AudioManager.setOnAudioBuffer(cleared)",
            "AudioManager.setOnWhisperAudioBuffer(cleared)", "AudioManager.setOnMaxDurationReached(cleared)",
            "WhisperEngine.resetStreamingSession", "TranscriptionEngine.cancelTranscription",
            "TextInsertionManager.setStreamedPrologue()", "updateIcon(idle)" }));
    EXPECT_FALSE(coordinator->suppressNextNoSpeechNotice);
    EXPECT_EQ(state(), RecordingState::idle());
    EXPECT_EQ(detail(), std::nullopt);
    // The take has ended with its audio and its record.
    EXPECT_FALSE(coordinator->take());
    EXPECT_FALSE(coordinator->activeRecordingSession());

    clock().advance(120000); // no safety timer either
    EXPECT_EQ(notices(), QStringList());
}

TEST_F(DictationStopTest, VoiceActivityGateDropsTakesWithoutSpeechOnlyWhenSwitchedOn)
{
    chooseLoadedWhisper();

    // On, and no history at all: dropped without asking the analysis.
    vad.scriptedConfig.enabled = true;
    startTake();
    // The count is taken after the start, so the check below measures the resets caused by the
    // stop alone.
    const int resetsBefore = log.count("WhisperEngine.resetStreamingSession");
    coordinator->toggleDictation();
    EXPECT_EQ(notices(),
        QStringList({ "No Speech Detected | The recording didn't contain any clear speech. Please try again." }));
    // The live stream of the dropped take is abandoned, not left ticking.
    EXPECT_EQ(log.count("WhisperEngine.resetStreamingSession"), resetsBefore + 1);
    EXPECT_EQ(analytics.calls, QStringList({ "AnalyticsManager.recordError(VAD)" }));
    EXPECT_EQ(log.filter("VADManager").size(), 0);
    EXPECT_EQ(log.filter("WhisperEngine.endStreamingTranscription").size(), 0);
    EXPECT_EQ(state(), RecordingState::idle());
    EXPECT_FALSE(coordinator->activeRecordingSession());
    EXPECT_FALSE(coordinator->take()); // its audio went with it

    // On, with a history the analysis finds speech in: transcribed, the analysis logged.
    audio.vadHistory = { speechFrame(), speechFrame() };
    // The fake's verdict opens the gate. The figures for the log entry come from a separate
    // recorded analysis, set next, so the two can be varied independently.
    vad.analysis.hasSignificantSpeech = true;
    VADManager::AnalysisResult recorded;
    recorded.speechPercentage = 42.5f;
    recorded.speechDuration = 2.25;
    recorded.speechSegments = { VADManager::SpeechSegment {}, VADManager::SpeechSegment {} };
    audio.recordedAnalysis = recorded;
    startTake();
    coordinator->toggleDictation();
    EXPECT_EQ(log.filter("VADManager"), QStringList({ "VADManager.analyzeSpeech(2, 48000)" }));
    EXPECT_EQ(log.count("WhisperEngine.endStreamingTranscription"), 1);
    // A toggle during processing abandons the take and returns to idle, which the next startTake
    // needs.
    coordinator->toggleDictation(); // reset
    // The speech is measured at the rate the take was captured at.
    audio.format = AudioFormat { 16000, 1 };
    log.clear();
    startTake();
    coordinator->toggleDictation();
    EXPECT_EQ(log.filter("VADManager"), QStringList({ "VADManager.analyzeSpeech(2, 16000)" }));
    audio.format.reset();
    // The entry must be the newest one in the shared logger. Its texts follow from the recorded
    // analysis: 42.5 becomes "42.5%", 2.25 becomes "2.25s" and the two segments become "2".
    const LogEntry entry = ErrorLogger::shared().logs().last();
    EXPECT_EQ(entry.message, "VAD Analysis completed");
    EXPECT_EQ(entry.category, "VAD");
    EXPECT_EQ(entry.context,
        (QMap<QString, QString> {
            { "speechPercentage", "42.5%" }, { "speechDuration", "2.25s" }, { "segments", "2" } }));
    coordinator->toggleDictation(); // reset

    // Off: a silent take is transcribed without asking.
    vad.scriptedConfig.enabled = false;
    // The verdict is now negative, so consulting the gate would drop the take. Reaching the engine
    // proves that the switch is tested before the analysis.
    vad.analysis.hasSignificantSpeech = false;
    startTake();
    coordinator->toggleDictation();
    EXPECT_EQ(log.filter("VADManager").size(), 0);
    EXPECT_EQ(log.count("WhisperEngine.endStreamingTranscription"), 1);
    // Notices pile up across the takes of a test, so the one counted here is still that of the
    // first, dropped take.
    EXPECT_EQ(notices().size(), 1);
}

TEST_F(DictationStopTest, BatchTakeRunsItsEngineOverTheTakeAndNamesItsModel)
{
    // One row per route to an engine. Parakeet takes float samples when there are some and falls
    // back to the recorded bytes when the list is empty. SenseVoice gets the bytes even though its
    // row supplies a sample.
    struct Case
    {
        AIModel model;
        QList<float> samples;
        QString engineCall;
        QString provider;
    };
    const Case cases[] = {
        { parakeetModel(), { 0.1f, 0.2f }, "ParakeetEngine.transcribeSamples(2 samples)", "Parakeet" },
        { parakeetModel(), {}, "ParakeetEngine.transcribe(3200 bytes)", "Parakeet" },
        { model("sense-voice-small", AIModelBackend::senseVoice, ModelCategory::local, "SenseVoice Small"), { 0.1f },
            "SenseVoiceEngine.transcribe(3200 bytes)", "SenseVoice" },
        { model("paraformer-zh", AIModelBackend::paraformer, ModelCategory::local, "Paraformer ZH"), {},
            "ParaformerEngine.transcribe(3200 bytes)", "Paraformer" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engineCall.toStdString());
        models.setCurrentModel(c.model);
        coordinator->startDictation();
        // The load request sits with the engine of the current row, so the lists without a pending
        // completion are skipped. Taking the completion out keeps it from being answered again in
        // a later row.
        for (auto* completions :
            { &parakeet.loadCompletions, &senseVoice.loadCompletions, &paraformer.loadCompletions }) {
            if (!completions->isEmpty())
                completions->takeLast()({});
        }
        runQueuedWork();
        ASSERT_EQ(state(), RecordingState::recording());
        // The take keeps its model even when the choice changes meanwhile.
        models.setCurrentModel(whisperModel());
        audio.whisperSamples = c.samples;
        log.clear();
        // History grows from row to row, so the delivery is checked against the size before the
        // stop.
        const auto delivered = history.transcriptions().size();

        coordinator->toggleDictation();
        EXPECT_EQ(state(), RecordingState::processing());
        runAllQueuedWork();
        EXPECT_EQ(log.filter("markTranscriptionStarted"),
            QStringList({ "PerformanceMonitor.markTranscriptionStarted(" + c.provider + ", " + c.model.name + ")" }));
        EXPECT_EQ(log.filter("Engine.transcribe"), QStringList({ c.engineCall }));
        // By now the take is delivered and its status text has moved on, so the message is looked
        // up among the recorded details instead of the current one.
        EXPECT_TRUE(details.contains("Transcribing locally with " + c.provider + "…"));
        // The engine answered and the pipeline delivered the take with its labels.
        ASSERT_EQ(history.transcriptions().size(), delivered + 1);
        // The newest transcription comes first, so this is the row just run.
        const auto metadata = history.transcriptions().first().processingMetadata;
        ASSERT_TRUE(metadata);
        EXPECT_EQ(metadata->transcriptionProvider, c.provider);
        EXPECT_EQ(metadata->transcriptionModel, c.model.name);
        EXPECT_EQ(state(), RecordingState::idle());
    }
}

TEST_F(DictationStopTest, BatchTakeWithoutAudioFailsAsUncaptured)
{
    startParakeetTake();
    // The stop now yields no audio, which a batch engine cannot work without: the take fails
    // before the engine is called and the icon never shows processing.
    audio.stopResult.reset();
    coordinator->toggleDictation();
    EXPECT_EQ(state(), RecordingState::error("Failed to capture audio data"));
    EXPECT_EQ(notices().last(), "Transcription Failed | Failed to capture audio data");
    EXPECT_EQ(log.filter("ParakeetEngine.transcribe").size(), 0);
    EXPECT_EQ(log.filter("updateIcon"), QStringList({ "updateIcon(idle)" }));
    // The error stays visible for a while and has given way to idle after 2 s. The further 60 s
    // cover the longest safety timeout, so a timer that outlived the failure would show its
    // notice.
    clock().advance(2000);
    EXPECT_EQ(state(), RecordingState::idle());
    clock().advance(60000);
    EXPECT_EQ(notices().filter("Transcription Timeout").size(), 0);
}

TEST_F(DictationStopTest, FailedBatchEngineFallsBackToTheFirstUsableWhisperModel)
{
    // The unusable model is listed first and a second usable one last. Picking whisper-base thus
    // shows both that unusable models are skipped and that list order decides among the rest.
    const AIModel unusable = model("whisper-tiny", AIModelBackend::whisper, ModelCategory::local, "Whisper Tiny");
    const AIModel first = model("whisper-base", AIModelBackend::whisper, ModelCategory::local, "Whisper Base");
    const AIModel second = model("whisper-large", AIModelBackend::whisper, ModelCategory::local, "Whisper Large");
    models.setInstalledModels({ parakeetModel(), unusable, first, second });
    models.usableModelIds = { first.id, second.id };
    parakeet.transcribeResult = unexpected(Error("Parakeet ran out of memory"));

    startParakeetTake();
    coordinator->toggleDictation();
    runAllQueuedWork();
    EXPECT_EQ(log.filter("transcribeWithWhisper"),
        QStringList({ "TranscriptionEngine.transcribeWithWhisper(3200 bytes, whisper-base)" }));
    // The metadata still names the engine the take started with, and the fallback flag stays unset
    // while Whisper is working on the audio.
    EXPECT_EQ(coordinator->currentProcessingMetadata().transcriptionProvider, "Parakeet");
    EXPECT_FALSE(coordinator->currentProcessingMetadata().usedFallback);

    ASSERT_EQ(transcription.transcribeCompletions.size(), 1);
    // Taking the completion out empties the list, so the size check in the next part counts the
    // second fallback alone.
    transcription.transcribeCompletions.takeFirst()(QStringLiteral("rescued by whisper base"));
    runQueuedWork();
    ASSERT_EQ(history.transcriptions().size(), 1);
    EXPECT_EQ(history.transcriptions().first().originalText, "rescued by whisper base");
    EXPECT_EQ(history.transcriptions().first().detectedLanguage, "en");
    EXPECT_FALSE(history.transcriptions().first().translatedText);
    EXPECT_EQ(state(), RecordingState::idle());

    // The fallback's own failure ends the take with its text.
    startParakeetTake();
    coordinator->toggleDictation();
    runAllQueuedWork();
    ASSERT_EQ(transcription.transcribeCompletions.size(), 1);
    {
        ExpectQtWarning failure(QStringLiteral("Whisper model failed to load"));
        transcription.transcribeCompletions.takeFirst()(unexpected(
            TranscriptionEngine::TranscriptionError::recognitionError(Error("Whisper model failed to load"))));
    }
    EXPECT_EQ(state(), RecordingState::error("Whisper model failed to load"));
    // Lets the error state run out, so that the next take can start from idle.
    clock().advance(2000);

    // Without a usable Whisper model the batch engine's error ends the take.
    models.usableModelIds.clear();
    startParakeetTake();
    {
        // The failure surfaces while the queue runs, so both the stop and the queued work lie
        // within the life of the expected warning.
        ExpectQtWarning failure(QStringLiteral("Parakeet ran out of memory"));
        coordinator->toggleDictation();
        runAllQueuedWork();
    }
    EXPECT_EQ(log.filter("transcribeWithWhisper").size(), 0);
    EXPECT_EQ(state(), RecordingState::error("Parakeet ran out of memory"));
    EXPECT_EQ(notices().last(), "Transcription Failed | Parakeet ran out of memory");
}

TEST_F(DictationStopTest, SafetyTimerGivesTwiceTheTakeWithinFifteenToSixtySeconds)
{
    // Twice the length, held between the two limits: 3 s gives 6 and is raised to 15, 20 s gives
    // 40 and stays, 45 s gives 90 and is cut to 60.
    EXPECT_EQ(AppCoordinator::processingTimeout(3), 15);
    EXPECT_EQ(AppCoordinator::processingTimeout(20), 40);
    EXPECT_EQ(AppCoordinator::processingTimeout(45), 60);

    chooseLoadedWhisper();
    audio.duration = 20;
    startTake();
    coordinator->toggleDictation();
    // For a 20 s take the timer is due at 40,000 ms. One millisecond earlier the take is still
    // processing; the next step reaches the limit exactly. A timeout then cancels the engine and
    // goes to idle with a notice, not to the error state.
    clock().advance(39999);
    EXPECT_EQ(state(), RecordingState::processing());
    log.clear();
    clock().advance(1);
    EXPECT_EQ(log, QStringList({ "TranscriptionEngine.cancelTranscription", "updateIcon(idle)" }));
    EXPECT_EQ(state(), RecordingState::idle());
    EXPECT_EQ(detail(), std::nullopt);
    EXPECT_FALSE(coordinator->activeRecordingSession());
    EXPECT_EQ(notices(),
        QStringList({ "Transcription Timeout | Transcription took too long. Please try a shorter recording or check "
                      "your settings." }));
}

// The timer belongs to its take: it never ends a later one and is gone once its own take is over.
TEST_F(DictationStopTest, SafetyTimerOfAnEarlierTakeLeavesALaterTakeAlone)
{
    chooseLoadedWhisper();
    startTake();
    coordinator->toggleDictation(); // timer of 15 s for the first take
    clock().advance(5000);
    coordinator->toggleDictation(); // the user abandons it while processing

    startTake();
    clock().advance(5000);
    coordinator->toggleDictation(); // second take processing, its own timer due 15 s later
    const QUuid second = coordinator->activeRecordingSession()->id;
    // Counted from the first stop, the first take is abandoned at 5 s and the second is stopped at
    // 10 s. This step reaches 15 s, when the first timer was due; the second is due at 25 s, which
    // the later step of 10 s reaches.
    clock().advance(5000); // the first take's timer would fire here
    EXPECT_EQ(state(), RecordingState::processing());
    EXPECT_EQ(coordinator->activeRecordingSession()->id, second);
    EXPECT_EQ(notices(), QStringList());
    clock().advance(10000);
    EXPECT_EQ(state(), RecordingState::idle());
    EXPECT_EQ(notices().size(), 1);

    // A take that finished (here: failed) takes its timer with it.
    startTake();
    coordinator->toggleDictation(); // timer of 15 s
    clock().advance(1000);
    coordinator->handleTranscriptionFailure("Whisper failed");
    clock().advance(2000);
    ASSERT_EQ(state(), RecordingState::idle());
    // A longer take gets a 40 s timer, which leaves room to pass the failed take's deadline. That
    // take was stopped 3 s before this one, so its timer was due 12 s from here, and the 30 s step
    // lies between the two deadlines.
    audio.duration = 20;
    startTake();
    coordinator->toggleDictation(); // processing, its own timer of 40 s
    clock().advance(30000); // the failed take's timer would have fired
    EXPECT_EQ(state(), RecordingState::processing());
    // The single timeout notice is the one from the second take above. The filter leaves out
    // notices of other kinds, such as those for failures.
    EXPECT_EQ(notices().filter("Transcription Timeout").size(), 1);
}

// The timer guards a take whose result never comes; once a result is taken, a slow enhancement of it
// is allowed to finish.
TEST_F(DictationStopTest, SafetyTimerEndsWithTheAcceptedResult)
{
    chooseLoadedWhisper();
    settings().setAiEnhancementEnabled(true);
    settings().setSelectedEnhancementModel(QStringLiteral("sayloren-hosted"));
    // Holds back the enhancement's answer, so that the take stays in processing after its
    // transcript has been accepted.
    enhancement.answer.closed = true;
    startTake();
    coordinator->toggleDictation(); // timer of 15 s
    clock().advance(2000);
    WhisperTranscriptionResult result;
    result.outputText = result.originalText = QStringLiteral("please rewrite this slowly");
    // The result arrives 2 s after the stop, and the status switches to enhancing at once. With
    // the 20 s below the take has been processing for 22 s, well beyond its 15 s timer.
    whisper.streamingEndCompletion(result);
    ASSERT_EQ(detail(), "Enhancing with Sayloren Hosted...");

    clock().advance(20000); // the model is still answering well past the timer, within its own deadline
    EXPECT_EQ(state(), RecordingState::processing());
    EXPECT_EQ(notices(), QStringList());

    enhancement.answer.open();
    runAllQueuedWork();
    EXPECT_EQ(history.transcriptions().size(), 1);
    EXPECT_EQ(log.filter("TextInsertionManager.insertText").size(), 1);
    EXPECT_EQ(state(), RecordingState::idle());
}

TEST_F(DictationStopTest, StopOutsideARecordingDoesNothing)
{
    chooseLoadedWhisper();
    // From idle, a Stop is ignored, unlike a toggle, which would start a take. The same holds
    // below during processing, where a toggle would abandon the take but stopDictation leaves the
    // session in place.
    coordinator->stopDictation();
    EXPECT_EQ(log, QStringList());
    EXPECT_EQ(state(), RecordingState::idle());

    startTake();
    coordinator->stopDictation();
    ASSERT_EQ(state(), RecordingState::processing());
    log.clear();
    coordinator->stopDictation(); // a second Stop while the transcript is on its way
    EXPECT_EQ(log, QStringList());
    EXPECT_EQ(state(), RecordingState::processing());
    EXPECT_EQ(notices(), QStringList());
    EXPECT_TRUE(coordinator->activeRecordingSession());
}

TEST_F(DictationStopTest, TheLengthCapActsOnlyWhileItsTakeRecords)
{
    chooseLoadedWhisper();
    startTake();
    // A copy is kept because stopping clears the callback in the audio manager. Calling the copy
    // later imitates a cap that was already on its way when the take was stopped.
    const std::function<void()> cap = audio.onMaxDurationReached;
    ASSERT_TRUE(cap);
    const QUuid takeId = coordinator->activeRecordingSession()->id;

    coordinator->toggleDictation();
    EXPECT_FALSE(audio.onMaxDurationReached);
    // A cap that fires late finds its take transcribing and leaves it alone.
    cap();
    EXPECT_EQ(state(), RecordingState::processing());
    ASSERT_TRUE(coordinator->activeRecordingSession());
    EXPECT_EQ(coordinator->activeRecordingSession()->id, takeId);

    // ... and once the session is idle it starts nothing.
    coordinator->toggleDictation();
    ASSERT_EQ(state(), RecordingState::idle());
    log.clear();
    cap();
    runQueuedWork();
    EXPECT_EQ(log.filter("AudioManager.startRecording").size(), 0);
    EXPECT_EQ(state(), RecordingState::idle());
    EXPECT_EQ(notices().filter("Recording stopped").size(), 0);
}

TEST_F(DictationStopTest, BatchFailureOfAnEndedTakeStartsNoFallback)
{
    const AIModel whisperBase = model("whisper-base", AIModelBackend::whisper, ModelCategory::local, "Whisper Base");
    models.setInstalledModels({ parakeetModel(), whisperBase });
    // A usable fallback model is provided on purpose: without one, the absence of a Whisper call
    // would prove nothing about the ended take.
    models.usableModelIds = { whisperBase.id };
    parakeet.transcribeResult = unexpected(Error("Parakeet ran out of memory"));
    // Makes the engine keep its failure until answer.open(), so that the take can be given up
    // before the failure arrives.
    parakeet.holdAnswer = true;

    startParakeetTake();
    coordinator->toggleDictation();
    ASSERT_EQ(state(), RecordingState::processing());
    // The user gives the take up while the engine still works.
    coordinator->toggleDictation();
    ASSERT_EQ(state(), RecordingState::idle());

    // The failure arrives now, with the coordinator idle. It must neither start Whisper nor show a
    // notice, since the take it belongs to is over.
    parakeet.answer.open();
    runAllQueuedWork();
    EXPECT_EQ(log.filter("transcribeWithWhisper").size(), 0);
    EXPECT_TRUE(transcription.transcribeCompletions.isEmpty());
    EXPECT_EQ(state(), RecordingState::idle());
    EXPECT_EQ(notices().filter("Transcription Failed").size(), 0);
}
