/*
 * Checks how a take begins, for live Whisper, the system recognizer and batch models, and how it
 * is refused, replaced by a fallback, or undone when a step fails. A test prepares permissions,
 * model and settings, then calls toggleDictation or startDictation and compares the log of the
 * fakes with the session state. What happens inside the call can be checked straight away, while
 * overlays, power-mode detection and alerts need runQueuedWork first. Engine completions stay in
 * the fakes until the test runs them, so loads and failures arrive at a chosen moment. Expected
 * warnings are declared before the call that logs them.
 */
#include "app/dictation/DictationFixture.h"
#include "support/QtWarnings.h"

class DictationStartTest : public DictationFixture
{ };

TEST_F(DictationStartTest, WhisperTakeStartsTheLiveStreamAndFeedsItTheConvertedBuffers)
{
    chooseLoadedWhisper();
    // The fixture switches muting off, so it is switched on here to have something that the
    // failure further down must undo.
    settings().setMuteBackgroundAudio(true);

    coordinator->toggleDictation();
    // Compared before any queued work has run, so the whole sequence happens inside the press.
    // Samples are not accumulated because the live stream receives the audio as it is recorded; a
    // batch model needs the opposite.
    EXPECT_EQ(log,
        QStringList({ "PerformanceMonitor.markRecordingStarted", "SoundManager.playStartSound",
            "SystemAudioManager.muteOutputDevices", "AudioManager.setAccumulateWhisperSamples(false)",
            "AudioManager.startRecording", "AudioManager.setOnMaxDurationReached(set)",
            "WhisperEngine.startStreamingTranscription", "AudioManager.setOnAudioBuffer(cleared)",
            "AudioManager.setOnWhisperAudioBuffer(set)", "updateIcon(recording)" }));
    EXPECT_EQ(state(), RecordingState::recording());
    EXPECT_EQ(detail(), "Recording locally with Whisper Small...");
    EXPECT_TRUE(coordinator->take()->holds(DictationTake::Resource::mutedOutput));
    ASSERT_TRUE(coordinator->activeRecordingSession());
    EXPECT_EQ(coordinator->activeRecordingSession()->kind, RecordingEngineKind::whisper());
    EXPECT_EQ(coordinator->activeRecordingSession()->modelName, "Whisper Small");
    EXPECT_EQ(coordinator->take()->recordingStartedAt(), clock().now());
    EXPECT_EQ(coordinator->currentProcessingMetadata().transcriptionProvider, "Local Whisper");

    // The overlay and the power-mode detection follow on the next turn; the take did not wait for them.
    log.clear();
    runQueuedWork();
    EXPECT_EQ(log.count("showMiniRecorder"), 1);
    EXPECT_EQ(log.count("PowerModeManager.detectAndApplyPowerMode"), 1);

    ASSERT_TRUE(audio.onWhisperAudioBuffer);
    // 160 frames at 16000 Hz are 10 ms of mono audio. The hook hands them straight to the engine,
    // with no turn of the event loop between.
    audio.onWhisperAudioBuffer(AudioBuffer { { 16000, 1 }, { std::vector<float>(160, 0.25f) } });
    ASSERT_EQ(whisper.appendedBuffers.size(), 1);
    EXPECT_EQ(whisper.appendedBuffers.first().frameLength(), 160u);

    // The engine reports a stream that cannot start through the result pipeline's failure path, which
    // also ends the capture and undoes what the start changed.
    ASSERT_TRUE(whisper.streamingStartCompletion);
    ExpectQtWarning failure(QStringLiteral("isn't loaded yet"));
    log.clear();
    // Plays an engine that accepted the stream and reports its failure later, when the audio hooks
    // are already set and the overlay is up.
    whisper.streamingStartCompletion(
        unexpected(WhisperEngine::WhisperError(WhisperEngine::WhisperError::Case::modelNotLoaded)));
    runQueuedWork();
    EXPECT_EQ(notices().last(), "Transcription Failed | The transcription model isn't loaded yet.");
    // The error is counted once by the log and once by the failure report.
    EXPECT_EQ(log,
        QStringList({ "AnalyticsManager.recordError(Transcription)", "AudioManager.stopRecordingAsync(whisper)",
            "AudioManager.setOnAudioBuffer(cleared)", "AudioManager.setOnWhisperAudioBuffer(cleared)",
            "AudioManager.setOnMaxDurationReached(cleared)", "SystemAudioManager.restoreOutputDevices",
            "AnalyticsManager.recordError(Transcription)", "updateIcon(idle)", "hideRecordingOverlays" }));
    // The failed take has ended; its muting was undone above.
    EXPECT_FALSE(coordinator->take());
    // A failed stream leaves the session in the error state with its message, unlike a refused
    // start or a failed load, which end in idle. The next toggle clears it.
    EXPECT_EQ(state(), RecordingState::error("The transcription model isn't loaded yet."));
    EXPECT_FALSE(coordinator->activeRecordingSession());
}

// Here the stream fails inside the start call itself, not through a later completion. The press
// must notice that its take is gone and leave the audio hooks unset, or buffers would go on
// flowing to a stream that does not exist.
TEST_F(DictationStartTest, StreamThatFailsAtOnceEndsTheTakeBeforeItsHooksAreSet)
{
    chooseLoadedWhisper();
    settings().setMuteBackgroundAudio(true);
    // Makes the fake report the failure from within startStreamingTranscription.
    whisper.streamingStartFailure = WhisperEngine::WhisperError(WhisperEngine::WhisperError::Case::modelNotLoaded);
    ExpectQtWarning failure(QStringLiteral("isn't loaded yet"));

    coordinator->toggleDictation();
    runQueuedWork();
    // No "(set)" entry follows the failed start. The overlay was already queued by the press, so
    // showMiniRecorder still comes, and hideRecordingOverlays has to come after it or the recorder
    // would stay on screen.
    EXPECT_EQ(log.mid(log.indexOf("WhisperEngine.startStreamingTranscription")),
        QStringList({ "WhisperEngine.startStreamingTranscription", "AnalyticsManager.recordError(Transcription)",
            "AudioManager.stopRecordingAsync(whisper)", "AudioManager.setOnAudioBuffer(cleared)",
            "AudioManager.setOnWhisperAudioBuffer(cleared)", "AudioManager.setOnMaxDurationReached(cleared)",
            "SystemAudioManager.restoreOutputDevices", "AnalyticsManager.recordError(Transcription)",
            "updateIcon(idle)", "PowerModeManager.detectAndApplyPowerMode", "showMiniRecorder",
            "hideRecordingOverlays" }));
    EXPECT_FALSE(audio.onWhisperAudioBuffer);
    EXPECT_EQ(state(), RecordingState::error("The transcription model isn't loaded yet."));
    EXPECT_EQ(notices().last(), "Transcription Failed | The transcription model isn't loaded yet.");
}

TEST_F(DictationStartTest, SystemRecognizerTakeStartsLiveRecognitionOnlyWithAnInputFormat)
{
    models.setCurrentModel(appleSpeechModel());
    coordinator->toggleDictation();
    // The order differs from Whisper's: the duration hook is set before live recognition starts,
    // and the raw buffer hook is used while the converted one is cleared.
    EXPECT_EQ(log.mid(log.indexOf("AudioManager.startRecording")),
        QStringList({ "AudioManager.startRecording", "AudioManager.setOnMaxDurationReached(set)",
            "TranscriptionEngine.startLiveTranscription(48000 Hz, 1 ch)",
            "AudioManager.setOnWhisperAudioBuffer(cleared)", "AudioManager.setOnAudioBuffer(set)",
            "updateIcon(recording)" }));
    EXPECT_EQ(detail(), "Recording with System Speech...");
    ASSERT_TRUE(audio.onAudioBuffer);
    // 480 frames at 48000 Hz are 10 ms in the capture's own format, which this engine takes
    // without conversion to 16000 Hz.
    audio.onAudioBuffer(AudioBuffer { { 48000, 1 }, { std::vector<float>(480, 0.1f) } });
    EXPECT_EQ(transcription.appendedBuffers.size(), 1);

    // Without an input format the take records on without live text.
    coordinator->toggleDictation();
    coordinator->toggleDictation(); // processing: forced back to idle
    // The next take finds no input format. It must still record, but neither starts live
    // recognition nor touches the raw buffer hook.
    audio.format.reset();
    log.clear();
    coordinator->toggleDictation();
    EXPECT_EQ(state(), RecordingState::recording());
    EXPECT_EQ(log.filter("TranscriptionEngine.startLiveTranscription").size(), 0);
    EXPECT_EQ(log.filter("AudioManager.setOnAudioBuffer").size(), 0);
}

// A recognizer that gives up in the middle of a take must stop the capture as well, or the
// microphone would stay open with nobody using its audio.
TEST_F(DictationStartTest, LiveRecognitionFailingDuringTheTakeEndsTheCapture)
{
    models.setCurrentModel(appleSpeechModel());
    startTake();
    // The failed take wants no audio: it ends without waiting for the conversion.
    audio.conversion.closed = true;
    ExpectQtWarning failure(QStringLiteral("recognizer gave up"));
    // The live completion serves for errors as well as for text; with an error the take ends in
    // the error state.
    transcription.liveCompletion(unexpected(
        TranscriptionEngine::TranscriptionError::recognitionError(Error(QStringLiteral("recognizer gave up")))));
    runQueuedWork();
    // Muting is off in this test, so no SystemAudioManager entry appears, whose name contains the
    // filtered word too.
    EXPECT_EQ(log.filter("AudioManager"),
        QStringList({ "AudioManager.stopRecordingAsync(appleSpeech)", "AudioManager.setOnAudioBuffer(cleared)",
            "AudioManager.setOnWhisperAudioBuffer(cleared)", "AudioManager.setOnMaxDurationReached(cleared)" }));
    EXPECT_EQ(log.count("hideRecordingOverlays"), 1);
    EXPECT_TRUE(state().is(RecordingState::Case::error));
}

TEST_F(DictationStartTest, StartChecksStopTheTakeWithTheirReports)
{
    // Microphone not granted: the request is made, nothing starts.
    systemPermissions.microphone = MicrophoneAuthorization::notDetermined;
    // The manager has to read the changed permission again, since the fixture had it check a
    // granted microphone.
    permissions->checkMicrophonePermission();
    models.setCurrentModel(appleSpeechModel());
    {
        // The scope ends the expectation before the permission is granted, so that it covers this
        // one refused start.
        ExpectQtWarning refused(QStringLiteral("canStartDictation returned false"));
        coordinator->startDictation();
        EXPECT_EQ(refused.matched(), 1);
    }
    // An undecided permission leads to one request to the system, and the start is given up
    // without waiting for the answer.
    EXPECT_EQ(systemPermissions.microphoneRequestCount, 1);
    EXPECT_EQ(state(), RecordingState::idle());
    EXPECT_EQ(log.filter("AudioManager").size(), 0);

    systemPermissions.microphone = MicrophoneAuthorization::authorized;
    permissions->checkMicrophonePermission();

    // One row for each check that refuses a start with an alert; the alert text is compared both
    // in the presenter's call and in the error log.
    struct Case
    {
        std::optional<AIModel> model;
        QString alert;
    };
    const Case cases[] = {
        { std::nullopt, "Please select a transcription model in AI Models settings" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alert.toStdString());
        log.clear();
        models.setCurrentModel(c.model);
        // The expression covers two wordings, the coordinator's own warning and the alert text as
        // it is logged.
        ExpectQtWarning logged(QStringLiteral("No model selected|Please select"));
        coordinator->startDictation();
        // The alert is shown in a later turn, so the log is read after the queued work.
        runQueuedWork();
        EXPECT_EQ(state(), RecordingState::idle());
        EXPECT_FALSE(coordinator->activeRecordingSession());
        EXPECT_EQ(log.filter("AudioManager").size(), 0);
        EXPECT_EQ(log.filter("showRecordingErrorAlert"), QStringList({ "showRecordingErrorAlert(" + c.alert + ")" }));
        EXPECT_EQ(ErrorLogger::shared().logs().last().message, c.alert);
        EXPECT_EQ(ErrorLogger::shared().logs().last().category, "Recording");
    }
}

// The sound server lists nothing to record from: the press says so, as the capture would, without
// starting a take; a microphone connected since is found by the next press itself.
TEST_F(DictationStartTest, PressWithoutAMicrophoneSaysSoAndTheNextOneFindsTheNewMicrophone)
{
    chooseLoadedWhisper();
    systemPermissions.microphone = MicrophoneAuthorization::denied;
    permissions->checkMicrophonePermission();
    QStringList failures;
    // The signal carries the technical reason, while the notice carries the title and message
    // meant for the user; both are checked for each press.
    QObject::connect(coordinator.get(), &AppCoordinator::recordingStartFailed,
        [&failures](const QString& message) { failures << message; });

    for (int press = 1; press <= 2; ++press) {
        // One press logs two warnings, the refused check and the missing device, hence the
        // alternation and the count of 2.
        ExpectQtWarning refused(QStringLiteral("canStartDictation returned false|offers no input device"));
        coordinator->toggleDictation();
        runQueuedWork();
        EXPECT_EQ(refused.matched(), 2);
    }
    const QString notice = AudioManager::noMicrophoneTitle + " | " + AudioManager::noMicrophoneMessage;
    // The notice is repeated at the second press, unlike the one for a model that stands aside,
    // because each press fails anew.
    EXPECT_EQ(notices(), QStringList({ notice, notice }));
    EXPECT_EQ(failures, QStringList({ AudioManager::noInputDeviceReason, AudioManager::noInputDeviceReason }));
    EXPECT_EQ(ErrorLogger::shared().logs().last().category, "Recording");
    EXPECT_EQ(log.filter("AudioManager").size(), 0);
    EXPECT_EQ(state(), RecordingState::idle());

    // checkMicrophonePermission is deliberately not called here: the press itself has to notice
    // the change, which the last check of this test confirms.
    systemPermissions.microphone = MicrophoneAuthorization::authorized;
    coordinator->toggleDictation();
    EXPECT_EQ(state(), RecordingState::recording());
    EXPECT_TRUE(permissions->hasMicrophonePermission());
}

// Engines still to come are absent from the program: choosing one of their models says so at the
// press, before any loading, recording or waiting.
TEST_F(DictationStartTest, ModelWhoseEngineThisBuildLacksIsReportedAtTheStart)
{
    // Replaces the fixture's coordinator with one that was given no engine for four backends. A
    // null engine means that the build lacks it, so the start has to test for null before using
    // one.
    coordinator = makeDictationCoordinator([](Swapped& engines) {
        engines.whisper = nullptr;
        engines.parakeet = nullptr;
        engines.senseVoice = nullptr;
        engines.paraformer = nullptr;
    });
    // Marked as usable so that Whisper reaches the check for its engine; an unusable Whisper model
    // would be replaced by System Speech instead.
    models.usableModelIds.insert(whisperModel().id);
    const AIModel chosen[] = { whisperModel(), parakeetModel(),
        model("sense-voice-small", AIModelBackend::senseVoice, ModelCategory::local, "SenseVoice Small"),
        model("paraformer-zh", AIModelBackend::paraformer, ModelCategory::local, "Paraformer ZH") };
    for (const AIModel& m : chosen) {
        SCOPED_TRACE(m.id.toStdString());
        log.clear();
        states.clear();
        models.setCurrentModel(m);
        const QString alert
            = m.name + " is not available in this build yet. Choose System Speech in AI Models settings.";
        ExpectQtWarning logged(QStringLiteral("is not available in this build yet"));
        coordinator->toggleDictation();
        runQueuedWork();
        EXPECT_EQ(state(), RecordingState::idle());
        // An empty list means that the state did not even pass through loading or recording, which
        // a final idle alone would not show.
        EXPECT_TRUE(states.isEmpty()) << states.join(", ").toStdString();
        EXPECT_FALSE(coordinator->activeRecordingSession());
        EXPECT_EQ(log.filter("AudioManager").size(), 0);
        EXPECT_EQ(log.filter("showRecordingErrorAlert"), QStringList({ "showRecordingErrorAlert(" + alert + ")" }));
        EXPECT_EQ(ErrorLogger::shared().logs().last().message, alert);
    }
    // The setup notice belongs to loading, so its absence shows that no load was announced for any
    // of the four models.
    EXPECT_TRUE(notices().filter("Setting Up Model").isEmpty());
}

// An unusable Whisper model does not refuse the press: the take records with the system
// recognizer. The fallback is logged as a warning at each take, but the user is told once.
TEST_F(DictationStartTest, WhisperModelWithoutItsFilesRecordsWithTheSystemRecognizerAndSaysSoOnce)
{
    models.setCurrentModel(whisperModel()); // not usable
    for (int take = 0; take < 2; ++take) {
        ExpectQtWarning fallingBack(QStringLiteral("Falling back to System Speech"));
        coordinator->toggleDictation();
        ASSERT_EQ(state(), RecordingState::recording());
        EXPECT_EQ(coordinator->activeRecordingSession()->kind, RecordingEngineKind::appleSpeech());
        // The first of these two toggles stops the take and leaves it in processing; the second
        // forces it back to idle, so the next round starts a new take.
        coordinator->toggleDictation();
        coordinator->toggleDictation(); // processing: forced back to idle
    }
    EXPECT_EQ(notices().filter("Using System Speech"),
        QStringList { "Using System Speech | Whisper Small is not available, so System Speech is used instead. It is "
                      "not downloaded." });
    // The fallback is chosen without trying to load the model first.
    EXPECT_EQ(whisper.count("WhisperEngine.loadModel(whisper-small)"), 0);
}

// The model the user chose stands aside (its engine's library is missing, a file of it is gone): the
// first take says so, with why and what transcribes instead; later ones do not, until that changes.
TEST_F(DictationStartTest, AChosenModelThatCannotRunIsAnnouncedOnceForEachReason)
{
    models.setCurrentModel(appleSpeechModel());
    // Runs one short take and returns the "Using" notices of the whole test so far. Nothing clears
    // them between steps, so the expected lists grow.
    const auto takeOne = [this] {
        coordinator->toggleDictation();
        EXPECT_EQ(state(), RecordingState::recording());
        EXPECT_EQ(coordinator->activeRecordingSession()->kind, RecordingEngineKind::appleSpeech());
        coordinator->toggleDictation();
        coordinator->toggleDictation(); // processing: forced back to idle
        return notices().filter("Using ");
    };
    const QString libraryMissing = QStringLiteral("The on-device audio models are not available on this computer.");
    const QString fileMissing = QStringLiteral("Its files are not complete in /models/parakeet.");
    const auto notice = [](const QString& chosen, const QString& reason) {
        return "Using Apple Speech | " + chosen + " is not available, so Apple Speech is used instead. " + reason;
    };
    const AIModel senseVoice
        = model("sense-voice-small", AIModelBackend::senseVoice, ModelCategory::local, "SenseVoice Small");

    // A step sets what the model manager reports before a take and lists the notices expected
    // after it, counted from the start of the test.
    struct Step
    {
        const char* name;
        std::optional<ModelManager::UnusableChoice> unusable;
        QStringList shownSoFar;
    };
    // The expected totals are 1, 1, 2, 3, 3 and 4. A repeat of the same model and reason adds
    // nothing, and a change of either adds one. The step without an unusable choice adds none but
    // makes the coordinator forget the last announcement, so the same SenseVoice notice appears a
    // second time in the last step.
    const Step steps[] = {
        { "first take", ModelManager::UnusableChoice { parakeetModel(), libraryMissing },
            { notice("Parakeet V3", libraryMissing) } },
        { "same reason again", ModelManager::UnusableChoice { parakeetModel(), libraryMissing },
            { notice("Parakeet V3", libraryMissing) } },
        { "the reason changes", ModelManager::UnusableChoice { parakeetModel(), fileMissing },
            { notice("Parakeet V3", libraryMissing), notice("Parakeet V3", fileMissing) } },
        { "another model is chosen", ModelManager::UnusableChoice { senseVoice, fileMissing },
            { notice("Parakeet V3", libraryMissing), notice("Parakeet V3", fileMissing),
                notice("SenseVoice Small", fileMissing) } },
        { "the choice runs again", std::nullopt,
            { notice("Parakeet V3", libraryMissing), notice("Parakeet V3", fileMissing),
                notice("SenseVoice Small", fileMissing) } },
        { "and stands aside once more", ModelManager::UnusableChoice { senseVoice, fileMissing },
            { notice("Parakeet V3", libraryMissing), notice("Parakeet V3", fileMissing),
                notice("SenseVoice Small", fileMissing), notice("SenseVoice Small", fileMissing) } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        models.unusable = step.unusable;
        EXPECT_EQ(takeOne(), step.shownSoFar);
    }
}

// A start that arrives while anything runs leaves it alone (the Start intent calls in directly).
TEST_F(DictationStartTest, StartOutsideIdleLeavesTheRunningTakeAlone)
{
    chooseLoadedWhisper();
    startTake();
    // The id tells the running session from a new one of the same kind, which the state and the
    // status text could not.
    const QUuid running = coordinator->activeRecordingSession()->id;

    coordinator->startDictation();
    runQueuedWork();
    // The log was cleared by startTake, so an empty list means that the ignored start called no
    // service at all.
    EXPECT_EQ(log, QStringList());
    EXPECT_EQ(state(), RecordingState::recording());
    EXPECT_EQ(coordinator->activeRecordingSession()->id, running);
    EXPECT_EQ(detail(), "Recording locally with Whisper Small...");

    // States are forced in directly, without a take behind them. Even error is left alone by
    // startDictation, whereas a toggle would turn it into idle.
    for (const RecordingState& other :
        { RecordingState::processing(), RecordingState::loadingModel("Whisper Small"), RecordingState::error("x") }) {
        appState.setRecordingState(other);
        coordinator->startDictation();
        runQueuedWork();
        EXPECT_EQ(log, QStringList());
        EXPECT_EQ(state(), other);
    }
}

// A load can outlast the user's wish to dictate. In toggle mode the time decides whether the take
// still starts, in push-to-talk mode whether the key is down when the load ends.
TEST_F(DictationStartTest, WhisperLoadStartsTheTakeOnlyWhileTheUserStillAsksForIt)
{
    struct Case
    {
        const char* name;
        RecordingMode mode;
        Clock::Milliseconds loadTime;
        bool keyHeld;
        bool starts;
    };
    // In toggle mode the limit lies above 9900 ms and at or below 10000 ms. Push-to-talk ignores
    // the time: a load of 30000 ms starts the take while the key is held, and one of 100 ms does
    // not once it is released.
    const Case cases[] = {
        { "toggle, quick load", RecordingMode::toggle, 9900, false, true },
        { "toggle, slow load", RecordingMode::toggle, 10000, false, false },
        { "push-to-talk, key held", RecordingMode::pushToTalk, 30000, true, true },
        { "push-to-talk, key released", RecordingMode::pushToTalk, 100, false, false },
    };
    const AIModel m = whisperModel();
    // Usable but not loaded in the engine, unlike after chooseLoadedWhisper, so each start has to
    // go through a load.
    models.usableModelIds.insert(m.id);
    models.setCurrentModel(m);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings().setRecordingMode(c.mode);
        log.clear();
        notificationCenter.requests.clear();
        // Emptied for each case, so that the size of 1 checked below also proves that the press
        // during the load did not begin a second one.
        whisper.loadCompletions.clear();

        coordinator->startDictation();
        EXPECT_EQ(state(), RecordingState::loadingModel("Whisper Small"));
        EXPECT_EQ(log.mid(0, 2),
            QStringList({ "updateIcon(loadingModel(Whisper Small))", "WhisperEngine.loadModel(whisper-small)" }));
        EXPECT_EQ(notices(),
            QStringList(
                { "Setting Up Model (One-Time) | Compiling Whisper Small for this computer — this takes 1-3 minutes "
                  "the first time only. Future use will be instant." }));
        // A press during the load neither cancels it nor queues another; it only tells the user to
        // wait.
        coordinator->toggleDictation();
        EXPECT_EQ(notices().last(), "Please Wait | Whisper Small is still loading...");

        // A change of flags with the option flag set is how the shortcut manager learns that the
        // key went down. It happens after the load began, so what counts is the key at the end of
        // the load.
        if (c.keyHeld)
            shortcut->handleEventTap({ EventTapEventType::flagsChanged, VirtualKey::option, EventFlags::option });
        clock().advance(c.loadTime);
        ASSERT_EQ(whisper.loadCompletions.size(), 1);
        whisper.loadCompletions.first()({});
        // When the take no longer starts, the user learns that the model is ready and has to press
        // again. When it does, two toggles end it: stop, then out of processing.
        if (c.starts) {
            EXPECT_EQ(state(), RecordingState::recording());
            EXPECT_EQ(log.count("AudioManager.startRecording"), 1);
            coordinator->toggleDictation();
            coordinator->toggleDictation();
        } else {
            EXPECT_EQ(state(), RecordingState::idle());
            EXPECT_EQ(log.count("AudioManager.startRecording"), 0);
            EXPECT_EQ(log.last(), "updateIcon(idle)");
            EXPECT_EQ(notices().last(), "Model Ready | Whisper Small is ready — press your shortcut to dictate.");
        }
        // Flags of 0 release the key; left held, it would let the following released case start a
        // take.
        if (c.keyHeld)
            shortcut->handleEventTap({ EventTapEventType::flagsChanged, VirtualKey::option, 0 });
        // Runs the overlay and detection work still queued, so that it does not land in the next
        // case's log.
        runQueuedWork();
    }

    // A failed load ends in idle with the recording alert.
    coordinator->startDictation();
    ExpectQtWarning logged(QStringLiteral("Failed to load model"));
    // The last case's completion is still in the list, so this load's is the last one, not the
    // first.
    whisper.loadCompletions.last()(unexpected(
        WhisperEngine::WhisperError(WhisperEngine::WhisperError::Case::modelLoadFailed, Error("disk full"))));
    runQueuedWork();
    EXPECT_EQ(state(), RecordingState::idle());
    ASSERT_EQ(log.filter("showRecordingErrorAlert").size(), 1);
    EXPECT_EQ(log.filter("showRecordingErrorAlert").last(), "showRecordingErrorAlert(Failed to load model: disk full)");
}

// A batch model goes through its preparation at each start, even when an earlier one succeeded,
// and its take starts whether or not the key is held.
TEST_F(DictationStartTest, BatchModelIsPreparedOnEveryStartAndThenRecordsKeepingItsSamples)
{
    const AIModel m = parakeetModel();
    models.setCurrentModel(m);
    settings().setRecordingMode(RecordingMode::pushToTalk); // the key is not held: the take starts anyway

    coordinator->startDictation();
    EXPECT_EQ(state(), RecordingState::loadingModel("Parakeet V3"));
    // The loading icon is not shown for a batch model, although the state is loadingModel as it is
    // for Whisper.
    EXPECT_EQ(log.filter("updateIcon"), QStringList());
    EXPECT_EQ(
        notices(), QStringList({ "Setting Up Model | Preparing Parakeet V3 — the first download may take a moment." }));
    ASSERT_EQ(parakeet.loadCompletions.size(), 1);
    parakeet.loadCompletions.first()({});
    // The completion continues on a later turn of the event loop.
    EXPECT_EQ(state(), RecordingState::loadingModel("Parakeet V3"));
    runQueuedWork();
    EXPECT_EQ(state(), RecordingState::recording());
    EXPECT_EQ(coordinator->activeRecordingSession()->kind, RecordingEngineKind::fluidBatch("parakeet"));
    // The batch engine transcribes after the stop, so the samples must be kept during the capture;
    // no live hook is set or cleared.
    EXPECT_TRUE(audio.accumulateWhisperSamples);
    EXPECT_EQ(log.filter("setOnAudioBuffer").size() + log.filter("setOnWhisperAudioBuffer").size(), 0);

    // The batch engine answers on a later turn: the take is delivered and the session idle again.
    coordinator->toggleDictation();
    // The answer and the delivery take several turns, each queued by the one before, so the queue
    // is run until the session is idle.
    runAllQueuedWork();
    ASSERT_EQ(state(), RecordingState::idle());

    // A failed preparation ends in idle with the recording alert.
    coordinator->startDictation();
    // The count covers the whole test: one notice for the first start and one for this second
    // preparation.
    EXPECT_EQ(notices().filter("Setting Up Model").size(), 2);
    ExpectQtWarning logged(QStringLiteral("could not be loaded"));
    // The completion of the first start is still stored in front of this one.
    parakeet.loadCompletions.last()(unexpected(Error("no network")));
    runQueuedWork(); // the completion continues
    runQueuedWork(); // the alert
    EXPECT_EQ(state(), RecordingState::idle());
    ASSERT_EQ(log.filter("showRecordingErrorAlert").size(), 1);
    EXPECT_EQ(log.filter("showRecordingErrorAlert").last(),
        "showRecordingErrorAlert(Parakeet V3 could not be loaded: no network)");
}

// The capture has told the user; the session logs why, ends the take at once and is idle, so each
// later press tries the microphone again.
TEST_F(DictationStartTest, CaptureThatDoesNotStartUndoesTheTake)
{
    chooseLoadedWhisper();
    settings().setMuteBackgroundAudio(true);
    // Four ways in which the capture refuses to start. The repeated failure shows that nothing
    // left by the first one blocks or changes the next press.
    for (const AudioManager::StartOutcome& outcome : { AudioManager::StartOutcome::alreadyRecording(),
             AudioManager::StartOutcome::noInputDevice(QStringLiteral("no input device here")),
             AudioManager::StartOutcome::failed("busy"), AudioManager::StartOutcome::failed("busy") }) {
        log.clear();
        audio.startOutcome = outcome;
        // The expectation exists only for an outcome that carries a message; for one without,
        // neither a warning nor a counted error is expected.
        std::optional<ExpectQtWarning> logged;
        if (!outcome.message().isEmpty())
            logged.emplace(outcome.message());
        coordinator->toggleDictation();
        runQueuedWork();
        // Muting is undone and the icon reset within the press. Detection and the overlay were
        // queued before the failure was handled, so they still run, and the overlay is hidden
        // last.
        QStringList expected { "AudioManager.startRecording", "SystemAudioManager.restoreOutputDevices",
            "updateIcon(idle)", "PowerModeManager.detectAndApplyPowerMode", "showMiniRecorder",
            "hideRecordingOverlays" };
        if (logged) {
            EXPECT_EQ(logged->matched(), 1) << outcome.message().toStdString();
            // Index 3 puts the counted error after updateIcon(idle) and before
            // PowerModeManager.detectAndApplyPowerMode, which belongs to the queued work.
            expected.insert(3, "AnalyticsManager.recordError(Recording)");
        }
        EXPECT_EQ(log.mid(log.indexOf("AudioManager.startRecording")), expected);
        // A capture that did not start leaves idle and not error, so the next press starts a take
        // at once instead of spending itself on clearing the error.
        EXPECT_EQ(state(), RecordingState::idle());
        EXPECT_EQ(detail(), std::nullopt);
        EXPECT_FALSE(coordinator->activeRecordingSession());
        EXPECT_FALSE(coordinator->take());
    }
}

// A toggle is also the way out of a session that hangs or has failed. In both states it leads to
// idle and starts no new take; that needs another press.
TEST_F(DictationStartTest, ToggleActsByTheRunState)
{
    chooseLoadedWhisper();
    // Gives the forced reset something to clear, or its setStreamedPrologue() entry would prove
    // little.
    insertion.setStreamedPrologue("typed ahead");

    // processing (stuck): forced back to idle at once.
    appState.setRecordingState(RecordingState::processing());
    appState.setRecordingStatusDetail(QStringLiteral("Finalising local Whisper transcript..."));
    // State, status text and session are put in place by hand, so the reset has to work without a
    // take behind them.
    coordinator->setActiveRecordingSession(RecordingSession::make(whisperModel(), RecordingEngineKind::whisper()));
    log.clear();
    coordinator->toggleDictation();
    runQueuedWork();
    // The forced reset cancels both live engines whichever one was in use, and clears the audio
    // hooks so that no late buffer reaches them. Nothing is inserted or saved.
    EXPECT_EQ(log,
        QStringList({ "AudioManager.setOnAudioBuffer(cleared)", "AudioManager.setOnWhisperAudioBuffer(cleared)",
            "TextInsertionManager.setStreamedPrologue()", "TranscriptionEngine.cancelTranscription",
            "WhisperEngine.resetStreamingSession", "updateIcon(idle)", "hideRecordingOverlays" }));
    EXPECT_EQ(state(), RecordingState::idle());
    EXPECT_EQ(detail(), std::nullopt);
    EXPECT_FALSE(coordinator->activeRecordingSession());

    // error: back to idle.
    appState.setRecordingState(RecordingState::error("boom"));
    log.clear();
    coordinator->toggleDictation();
    // Leaving the error state takes only the icon and the state, since the failure has already
    // released the rest.
    EXPECT_EQ(log, QStringList({ "updateIcon(idle)" }));
    EXPECT_EQ(state(), RecordingState::idle());
}

TEST_F(DictationStartTest, MaximumDurationStopsTheTakeLikeAToggle)
{
    chooseLoadedWhisper();
    startTake();
    ASSERT_TRUE(audio.onMaxDurationReached);
    // Stands for the capture reaching its limit. The take goes to processing and its stream is
    // ended, so the words spoken until then are still transcribed.
    audio.onMaxDurationReached();
    EXPECT_EQ(notices().last(), "Recording stopped | Reached the 30-minute maximum.");
    EXPECT_EQ(state(), RecordingState::processing());
    EXPECT_EQ(log.count("WhisperEngine.endStreamingTranscription"), 1);
}

// A prologue is text already typed into the user's window, and the delivery deletes what does not
// match it. One left from another take would make the next delivery delete characters that it
// never typed, so both the start and the failure of a take clear it.
TEST_F(DictationStartTest, TypedAheadPrologueNeverOutlivesItsTake)
{
    chooseLoadedWhisper();
    // Left by a take that never reached its delivery: the next take starts without it.
    insertion.setStreamedPrologue("stale words");
    coordinator->toggleDictation();
    EXPECT_EQ(insertion.streamedPrologue(), QString());

    // Typed ahead for this take, which then fails: nothing is left for the next one to cut off.
    insertion.setStreamedPrologue("typed ahead");
    // The stream's start is still pending, so the failure arrives while the take is recording and
    // its prologue is set.
    ASSERT_TRUE(whisper.streamingStartCompletion);
    ExpectQtWarning failure(QStringLiteral("isn't loaded yet"));
    whisper.streamingStartCompletion(
        unexpected(WhisperEngine::WhisperError(WhisperEngine::WhisperError::Case::modelNotLoaded)));
    runQueuedWork();
    EXPECT_FALSE(coordinator->take());
    EXPECT_EQ(insertion.streamedPrologue(), QString());
}
