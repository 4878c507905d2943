/*
 * Takes one coordinator through recording, transcription and enhancement on a clock moved by hand,
 * and checks the labels, status lines and latencies each phase leaves. A phase start stores the
 * clock's time, and the phase end turns the time since then into seconds in the take's processing
 * metadata. The history and insertion tests derive their totals from the same recording start. The
 * failure tests follow the error state, which a timer takes back to idle after 2000 ms unless the
 * state has moved on. Alerts for a failed start reach the presenter only through queued work.
 */
#include "app/CoordinatorFixture.h"
#include "support/QtWarnings.h"

class SessionBookkeepingTest : public CoordinatorFixture
{
protected:
    SessionBookkeepingTest() { coordinator = makeCoordinator(false); }

    std::optional<QString> detail() const { return appState.recordingStatusDetail(); }
    // Reads the record through the coordinator, while the tests write to it through
    // take().metadata(). Both must reach the same record: the 9.0 written on the take in the
    // history test is read back here.
    const TranscriptionProcessingMetadata& metadata() const { return coordinator->currentProcessingMetadata(); }
    // The running take, begun when none runs.
    DictationTake& take() { return coordinator->take() ? *coordinator->take() : coordinator->beginTake(); }

    // Belongs to the derived class, so it is destroyed before the recording services and the app
    // state that the base fixture holds.
    std::unique_ptr<AppCoordinator> coordinator;
};

TEST_F(SessionBookkeepingTest, ProviderLabelsAndStatusLinesFollowTheModel)
{
    struct Case
    {
        AIModel model;
        QString provider;
        QString transcriptionModel;
        QString statusLine;
    };
    // The category decides first: a whisper model that is comingSoon is still labelled System
    // Speech. Among cloud models the id decides and not the backend, so GROQ-whisper with the groq
    // backend is only Cloud. The recorded model is mostly the display name, but
    // groq-whisper-large-v3-turbo is recorded as whisper-large-v3-turbo, while groq-distil keeps
    // Groq Distil.
    const Case cases[] = {
        { model("apple-speech", AIModelBackend::appleSpeech, ModelCategory::local, "Apple Speech", true, true),
            "System Speech", "Apple Speech", "Recording with System Speech..." },
        { model("whisper-small", AIModelBackend::whisper, ModelCategory::local, "Whisper Small"), "Local Whisper",
            "Whisper Small", "Recording locally with Whisper Small..." },
        { model("apple-speech", AIModelBackend::appleSpeech, ModelCategory::recommended, "System"), "System Speech",
            "System", "Recording with System Speech..." },
        { model("future", AIModelBackend::whisper, ModelCategory::comingSoon, "Future"), "System Speech", "Future",
            "Recording with System Speech..." },
        { model("groq-whisper-large-v3-turbo", AIModelBackend::groq, ModelCategory::cloud, "Groq Turbo"), "Groq",
            "whisper-large-v3-turbo", "Recording for Groq Whisper..." },
        { model("groq-distil", AIModelBackend::groq, ModelCategory::cloud, "Groq Distil"), "Groq", "Groq Distil",
            "Recording for Groq Whisper..." },
        { model("deepgram-nova-3", AIModelBackend::deepgram, ModelCategory::cloud, "Deepgram Nova"), "Deepgram",
            "nova-2", "Recording for Deepgram..." },
        // Both tests on the id are case-sensitive.
        { model("GROQ-whisper", AIModelBackend::groq, ModelCategory::cloud, "Shouting"), "Cloud", "Shouting",
            "Recording with System Speech..." },
        { model("openai-whisper", AIModelBackend::openAI, ModelCategory::cloud, "Custom"), "Cloud", "Custom",
            "Recording with System Speech..." },
    };
    for (const Case& c : cases) {
        // The category is part of the trace because two rows share the id apple-speech and differ
        // in category.
        SCOPED_TRACE(c.model.id.toStdString() + " / " + ModelCategories::rawValue(c.model.category).toStdString());
        EXPECT_EQ(c.model.speechProviderLabel(), c.provider);
        EXPECT_EQ(DictationTake::recordingStatusText(c.model), c.statusLine);
        // The same take serves every row, so the reset has to replace the labels of the row before
        // it.
        take().resetProcessingMetadata(c.model);
        EXPECT_EQ(metadata().transcriptionProvider, c.provider);
        EXPECT_EQ(metadata().transcriptionModel, c.transcriptionModel);
    }
}

TEST_F(SessionBookkeepingTest, PhaseMarksMeasureEachPhaseAndTheTotalFromTheRecordingStart)
{
    const AIModel whisperSmall = model("whisper-small", AIModelBackend::whisper, ModelCategory::local, "Whisper Small");
    // Set beforehand to show that beginning a recording wipes what an earlier use of the take left
    // in the record.
    take().metadata().usedFallback = true;
    take().beginRecordingPhase(whisperSmall);
    EXPECT_FALSE(metadata().usedFallback);
    EXPECT_EQ(take().recordingStartedAt(), clock().now());
    EXPECT_EQ(detail(), "Recording locally with Whisper Small...");

    clock().advance(4000);
    // Without a provider and a model, the phase keeps the labels that beginRecordingPhase took
    // from the model. Only the status line changes.
    take().beginTranscriptionPhase(std::nullopt, std::nullopt, "Finalising local Whisper transcript...");
    EXPECT_EQ(metadata().transcriptionProvider, "Local Whisper");
    EXPECT_EQ(metadata().transcriptionModel, "Whisper Small");
    EXPECT_EQ(detail(), "Finalising local Whisper transcript...");

    clock().advance(1500);
    take().endTranscriptionPhase();
    // The phase lasted 1500 ms, which gives 1.5. The total runs from the recording start: 4000 +
    // 1500 ms gives 5.5. These values are exact in binary, so plain equality works.
    EXPECT_EQ(metadata().transcriptionLatency, 1.5);
    EXPECT_EQ(metadata().totalLatency, 5.5);

    // Comes out again as the last argument of the enhancement completion mark checked below.
    take().metadata().fallbackReason = QStringLiteral("timeout");
    take().beginEnhancementPhase(EnhancementModel::gemini25FlashLite);
    EXPECT_EQ(metadata().enhancementProvider, "Gemini");
    EXPECT_EQ(metadata().enhancementModel, "Gemini 2.5 Lite");
    EXPECT_EQ(detail(), "Enhancing with Gemini...");
    clock().advance(500);
    take().endEnhancementPhase();
    EXPECT_EQ(metadata().enhancementLatency, 0.5);
    // The total is measured again from the recording start, 4000 + 1500 + 500 ms, and replaces the
    // 5.5 stored when transcription ended.
    EXPECT_EQ(metadata().totalLatency, 6.0);
    // The whole list is compared, so the recording and transcription phases must add no entries of
    // their own.
    EXPECT_EQ(performance.calls,
        QStringList({ "PerformanceMonitor.markEnhancementStarted(Gemini, Gemini 2.5 Lite)",
            "PerformanceMonitor.markEnhancementCompleted(false, timeout)" }));

    // Without a model the reset leaves no labels either, and it also drops the three start marks
    // and the status line. A mark left behind would let a later phase end measure from the wrong
    // take.
    take().resetProcessingMetadata();
    EXPECT_EQ(metadata(), TranscriptionProcessingMetadata {});
    EXPECT_FALSE(take().recordingStartedAt());
    EXPECT_FALSE(take().transcriptionPhaseStartedAt());
    EXPECT_FALSE(take().enhancementPhaseStartedAt());
    EXPECT_FALSE(detail());
}

TEST_F(SessionBookkeepingTest, PhaseEndsWithoutTheirStartMarksLeaveTheirLatencyUnset)
{
    // No recording was begun, so there is no start for a total and it stays unset. The
    // transcription phase has its own mark and ends in the same instant, which gives a measured
    // 0.0 and not an unset value.
    take().beginTranscriptionPhase(QStringLiteral("Parakeet"), QStringLiteral("Parakeet v3"), "Transcribing");
    take().endTranscriptionPhase();
    EXPECT_EQ(metadata().transcriptionLatency, 0.0);
    EXPECT_FALSE(metadata().totalLatency);

    // Beginning a recording clears the transcription mark left from above. The two phase ends that
    // follow have nothing to measure from, yet they still update the total from the recording
    // start: 2000 ms gives 2.0.
    take().beginRecordingPhase(model("whisper-small", AIModelBackend::whisper, ModelCategory::local));
    clock().advance(2000);
    take().endTranscriptionPhase();
    take().endEnhancementPhase();
    EXPECT_FALSE(metadata().transcriptionLatency);
    EXPECT_FALSE(metadata().enhancementLatency);
    EXPECT_EQ(metadata().totalLatency, 2.0);
}

TEST_F(SessionBookkeepingTest, EnhancementLabelsCoverEveryModel)
{
    // The rows are in the order of EnhancementModels::allCases(), because the loop pairs them by
    // index.
    const QList<std::pair<QString, QString>> expected = { { "Sayloren Hosted", "Sayloren Hosted" },
        { "Groq", "Groq Llama 70B" }, { "Gemini", "Gemini 2.5" }, { "Gemini", "Gemini 2.5 Lite" },
        { "Ollama (local)", "Ollama Local" }, { "On-Device", "System Language Model" } };
    const QList<EnhancementModel> all = EnhancementModels::allCases();
    // Stops the test before the loop could index past the shorter list, and fails when a model is
    // added without a row here.
    ASSERT_EQ(all.size(), expected.size());
    for (qsizetype i = 0; i < all.size(); ++i) {
        EXPECT_EQ(EnhancementModels::providerLabel(all[i]), expected[i].first);
        EXPECT_EQ(EnhancementModels::modelLabel(all[i]), expected[i].second);
    }
}

TEST_F(SessionBookkeepingTest, HistoryMetadataKeepsStoredValuesAndAlwaysTakesTheDuration)
{
    // A stored byte count wins over the one passed in, so 1000 stays and 2000 is ignored. The
    // duration goes the other way: the 3.5 passed in replaces the stored 9.0.
    take().metadata().audioByteCount = 1000;
    take().metadata().recordingDuration = 9.0;
    TranscriptionProcessingMetadata built = take().buildHistoryMetadata(2000, 3.5);
    EXPECT_EQ(built.audioByteCount, 1000);
    EXPECT_EQ(built.recordingDuration, 3.5);
    EXPECT_FALSE(built.totalLatency);
    // The running record is left as it was.
    EXPECT_EQ(metadata().recordingDuration, 9.0);

    take().beginRecordingPhase(model("whisper-small", AIModelBackend::whisper, ModelCategory::local));
    clock().advance(7250);
    // The new recording wiped the stored 1000 and no count is passed, so none is reported. No
    // phase end has stored a total, so it is measured from the recording start: 7250 ms gives
    // 7.25, independent of the 7.0 duration.
    built = take().buildHistoryMetadata(std::nullopt, 7.0);
    EXPECT_FALSE(built.audioByteCount);
    EXPECT_EQ(built.totalLatency, 7.25);

    // A stored total is kept as it is, although the clock would give 7.25. The byte count is still
    // unset, so the 512 passed in fills it.
    take().metadata().totalLatency = 3.0;
    EXPECT_EQ(take().buildHistoryMetadata(512, 7.0).totalLatency, 3.0);
    EXPECT_EQ(take().buildHistoryMetadata(512, 7.0).audioByteCount, 512);
}

TEST_F(SessionBookkeepingTest, InsertionLatencyAddsUpWithoutAStartAndIsMeasuredFromItOtherwise)
{
    TranscriptionProcessingMetadata stored;
    stored.totalLatency = 2.0;
    // The take has no recording start yet, so the latency is added to the stored total: 2.0 + 0.5
    // = 2.5. In the empty record below, a missing total counts as zero.
    DictationDelivery::recordInsertionLatency(stored, 0.5, take().recordingStartedAt(), clock().now());
    EXPECT_EQ(stored.textInsertionLatency, 0.5);
    EXPECT_EQ(stored.totalLatency, 2.5);

    TranscriptionProcessingMetadata empty;
    DictationDelivery::recordInsertionLatency(empty, 0.25, take().recordingStartedAt(), clock().now());
    EXPECT_EQ(empty.totalLatency, 0.25);

    take().beginRecordingPhase(model("whisper-small", AIModelBackend::whisper, ModelCategory::local));
    const QDateTime firstTakeStart = clock().now();
    clock().advance(6000);
    TranscriptionProcessingMetadata current;
    current.totalLatency = 2.0;
    // With a start, the total is the time from it to now, 6000 ms or 6.0. The stored 2.0 is
    // replaced, and the 0.5 is not added on top because the elapsed time already covers it.
    DictationDelivery::recordInsertionLatency(current, 0.5, take().recordingStartedAt(), clock().now());
    EXPECT_EQ(current.totalLatency, 6.0);

    // A start captured earlier is used even after a later take has begun.
    take().beginRecordingPhase(model("whisper-base", AIModelBackend::whisper, ModelCategory::local));
    clock().advance(1000);
    TranscriptionProcessingMetadata earlier;
    // 6000 + 1000 ms since the first start gives 7.0. Measured from the later take it would be
    // 1.0.
    DictationDelivery::recordInsertionLatency(earlier, 0.5, firstTakeStart, clock().now());
    EXPECT_EQ(earlier.totalLatency, 7.0);
}

TEST_F(SessionBookkeepingTest, TranscriptionFailureShowsTheErrorThenReturnsToIdleAfterTwoSeconds)
{
    const AIModel whisperSmall = model("whisper-small", AIModelBackend::whisper, ModelCategory::local);
    take().beginRecordingPhase(whisperSmall);
    coordinator->setActiveRecordingSession(RecordingSession::make(whisperSmall, RecordingEngineKind::whisper()));
    appState.setRecordingState(RecordingState::processing());

    // One call ends the session, empties the metadata and the status line, and sets the icon to
    // idle at once, while the app state keeps showing the error until the timer fires.
    coordinator->handleTranscriptionFailure(QStringLiteral("Failed to capture audio data"));
    EXPECT_EQ(appState.recordingState(), RecordingState::error("Failed to capture audio data"));
    EXPECT_FALSE(detail());
    EXPECT_FALSE(coordinator->activeRecordingSession());
    EXPECT_EQ(metadata(), TranscriptionProcessingMetadata {});
    EXPECT_EQ(analytics.calls, QStringList({ "AnalyticsManager.recordError(Transcription)" }));
    EXPECT_EQ(presenter.calls, QStringList({ "updateIcon(idle)" }));
    ASSERT_FALSE(notificationCenter.requests.isEmpty());
    EXPECT_EQ(notificationCenter.requests.last().content.title, "Transcription Failed");
    EXPECT_EQ(notificationCenter.requests.last().content.body, "Failed to capture audio data");

    clock().advance(1999);
    EXPECT_EQ(appState.recordingState().kind(), RecordingState::Case::error);
    clock().advance(1);
    EXPECT_EQ(appState.recordingState(), RecordingState::idle());
}

TEST_F(SessionBookkeepingTest, ReturnToIdleLeavesAStateThatMovedOnAlone)
{
    // The last entry is itself an error, so the timer must compare the message and not just the
    // kind of state before it returns to idle.
    const RecordingState later[] = { RecordingState::recording(), RecordingState::processing(),
        RecordingState::loadingModel("Whisper Small"), RecordingState::error("Another failure") };
    for (const RecordingState& next : later) {
        SCOPED_TRACE(FakeSessionPresenter::describe(next).toStdString());
        coordinator->handleTranscriptionFailure(QStringLiteral("Network down"));
        clock().advance(500);
        appState.setRecordingState(next);
        // Brings the clock to 2500 ms after the failure, past the moment the return to idle was
        // due.
        clock().advance(2000);
        EXPECT_EQ(appState.recordingState(), next);
    }
}

TEST_F(SessionBookkeepingTest, ARepeatedFailureShowsItsErrorForTheFullTwoSeconds)
{
    coordinator->handleTranscriptionFailure(QStringLiteral("Network down"));
    clock().advance(1000);
    appState.setRecordingState(RecordingState::recording());
    // The first failure's return is due at 2000 ms, only 1000 ms after this second one. The states
    // are equal, so comparing them cannot tell the two apart: the earlier timer must no longer
    // count. The error is still shown at 2999 ms and gone at 3000 ms.
    coordinator->handleTranscriptionFailure(QStringLiteral("Network down"));
    clock().advance(1999);
    EXPECT_EQ(appState.recordingState(), RecordingState::error("Network down"));
    clock().advance(1);
    EXPECT_EQ(appState.recordingState(), RecordingState::idle());
}

TEST_F(SessionBookkeepingTest, StartFailureIsLoggedAndAlertedOnTheNextTurnOfTheEventLoop)
{
    // The log entry is also written as a Qt warning, so the expectation has to be in place before
    // the failure is reported.
    ExpectQtWarning mirroredToSystemLog(QStringLiteral("Please select a transcription model"));
    coordinator->reportRecordingStartFailure(
        QStringLiteral("Please select a transcription model in AI Models settings"));
    const QList<LogEntry> logs = ErrorLogger::shared().logs();
    ASSERT_FALSE(logs.isEmpty());
    EXPECT_EQ(logs.last().level, LogEntry::LogLevel::error);
    EXPECT_EQ(logs.last().category, "Recording");
    EXPECT_EQ(logs.last().message, "Please select a transcription model in AI Models settings");
    // The caller passes no context; the log adds the error's description itself.
    EXPECT_EQ(logs.last().context,
        ErrorLogger::Context({ { "errorDescription", "Please select a transcription model in AI Models settings" } }));
    // The call has returned and nothing is drawn yet. The alert waits in the queue, so it cannot
    // open inside the caller.
    EXPECT_TRUE(presenter.calls.isEmpty());
    runQueuedWork();
    EXPECT_EQ(presenter.calls,
        QStringList({ "showRecordingErrorAlert(Please select a transcription model in AI Models settings)" }));
}

TEST_F(SessionBookkeepingTest, WithoutAPresenterNothingIsDrawnAndTheStateStillMoves)
{
    // The calls below cover the icon update, the hiding of the window and the queued work. The
    // return to idle must not depend on a presenter being there.
    coordinator->setPresenter(nullptr);
    coordinator->handleTranscriptionFailure(QStringLiteral("Failed"));
    coordinator->hideRecordingWindow();
    runQueuedWork();
    clock().advance(2000);
    EXPECT_TRUE(presenter.calls.isEmpty());
    EXPECT_EQ(appState.recordingState(), RecordingState::idle());
}
