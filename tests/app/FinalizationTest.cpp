/*
 * Checks what happens once the final text of a take is known: it goes to the front application,
 * the session turns idle, and when the insertion has ended the take is handed to the records
 * (history, memory, commitments, statistics). SetUp leaves a take in processing and finalize
 * passes its text on; the insertion then ends in runQueuedWork or, with holdCompletions set, when
 * runPendingCompletion is called by hand. With the mini recorder a plain dictation is typed in
 * word groups, with the slim one it is inserted whole. Tests that finalize repeatedly begin a new
 * take each time.
 */
#include "app/ResultsFixture.h"
#include "support/QtWarnings.h"

#include <stdexcept>

namespace {

class FinalizationTest : public ResultsFixture
{
protected:
    void SetUp() override
    {
        coordinator = makeCoordinator();
        settings().setAiEnhancementEnabled(false);
        settings().setRecorderStyle(RecorderStyle::mini);
        settings().setKeepAudioHistory(false);
        settings().setAutoSendEnabled(false);
        NotificationCenter::shared().addObserver(QStringLiteral("TranscriptionComplete"), &observing,
            [this](const Notification& n) { completions << n.userInfo; });
        QObject::connect(coordinator.get(), &AppCoordinator::takeDelivered, &observing,
            [this](const DeliveredTake& take) { delivered << take; });
        beginProcessingTake(*coordinator, whisperModel());
        // Drops what construction and the start of the take logged, so a test's log begins with
        // finalize.
        log.clear();
        presenter.calls.clear();
    }

    AppSettings& settings() { return AppSettings::shared(); }

    // Finalizes the running take with `output`; its insertion ends on the next turn of the event
    // loop unless completions are held.
    void finalize(const QString& output, const std::optional<QString>& original = std::nullopt)
    {
        // The original becomes the item's originalText and is what the commitment store ingests;
        // left out, the output serves for both. The output also goes in as the raw transcription,
        // en as the detected language and 4.0 as the recording's seconds.
        coordinator->finalizeTranscription(*coordinator->take(), output, output,
            FinalizedTranscription {
                output, original.value_or(output), std::nullopt, QStringLiteral("en"), std::nullopt },
            4.0);
    }
    // The calls of the stores that keep what a take leaves behind.
    QStringList recordCalls() const
    {
        // The names work as prefixes of the logged calls, and the matches come back in the order
        // of the log, not of this list.
        return callsOf({ QStringLiteral("TranscriptionHistoryManager"), QStringLiteral("SaylorenMemoryManager"),
            QStringLiteral("CommitmentMemoryManager"), QStringLiteral("TranscriptionStats"),
            QStringLiteral("AnalyticsManager") });
    }
    QStringList deliveries() const
    {
        return callsOf(
            { QStringLiteral("TextInsertionManager.pressBackspace"), QStringLiteral("TextInsertionManager.insertText"),
                QStringLiteral("TextInsertionManager.insertInWordGroups") });
    }
    void runPendingCompletion()
    {
        ASSERT_EQ(insertion.pendingCompletions.size(), 1);
        // Taken out of the list before it runs, so one completion cannot be run twice.
        const auto completion = insertion.pendingCompletions.takeFirst();
        completion(insertion.insertionResult);
    }

    std::unique_ptr<AppCoordinator> coordinator;
    QList<QVariantMap> completions;
    // Every take handed to the records, as they get it.
    QList<DeliveredTake> delivered;
    // The shared center outlives the test; the observer goes with this object, before what it fills.
    QObject observing;
};

// Follows one take through its two halves, with the completion held back between them. After
// finalize the text is under way, icon and state are idle, the audio is released and the
// completion notice is posted. The edit check, auto-send and the saves follow once the typing has
// ended.
TEST_F(FinalizationTest, WordGroupPathTypesFirstAndKeepsTheRecordsOnceTheTypingHasEnded)
{
    settings().setKeepAudioHistory(true);
    settings().setAutoSendEnabled(true);
    coordinator->take()->audio = QByteArray("abc");
    workspace.setFrontmostApplication(
        RunningApplication { QStringLiteral("com.tinyspeck.slackmacgap"), QStringLiteral("Slack"), 42 });
    insertion.windowTitle = QStringLiteral("#general");
    insertion.holdCompletions = true;
    // The take began in SetUp at this same clock value, so it marks the start from which the
    // latencies are measured.
    const QDateTime started = clock().now();
    clock().advance(3000);

    // The double space is carried through to typing, history and memory unchanged, and the text
    // still counts as four words. The second text differs by case and by a filler word, which
    // tells the two apart in the saves below.
    finalize(QStringLiteral("Call Anna at  noon"), QStringLiteral("call anna at noon um"));

    // The text is on its way and the session idle before anything is stored or counted.
    EXPECT_EQ(log,
        (QStringList { QStringLiteral("PerformanceMonitor.markTextInsertionStarted"),
            QStringLiteral("TextInsertionManager.setStreamedPrologue()"),
            QStringLiteral("TextInsertionManager.insertInWordGroups(Call Anna at  noon, 3, 0.012)"),
            QStringLiteral("updateIcon(idle)") }));
    EXPECT_EQ(appState.recordingState(), RecordingState::idle());
    EXPECT_EQ(appState.recordingStatusDetail(), std::nullopt);
    // The bytes are gone from the take already, although saveAudio is logged after the typing;
    // whatever saves them must hold them by then.
    EXPECT_FALSE(coordinator->take()->audio);
    EXPECT_TRUE(notificationCenter.requests.isEmpty()); // this path posts no completion notice
    ASSERT_EQ(completions.size(), 1);
    EXPECT_EQ(completions[0].value("text"), QStringLiteral("Call Anna at  noon"));
    EXPECT_EQ(completions[0].value("transcriptionProvider"), QStringLiteral("Local Whisper"));
    EXPECT_EQ(completions[0].value("enhancementProvider"), QString());
    EXPECT_EQ(completions[0].value("enhancementLatency"), 0.0);
    EXPECT_EQ(completions[0].value("totalLatency"), 3.0);
    EXPECT_EQ(completions[0].value("usedFallback"), false);

    // The window's title changes while the words are typed: the memory keeps the one the text went to.
    insertion.windowTitle = QStringLiteral("#general - edited");
    log.clear();
    // Stands for the time of the typing and comes back as a textInsertionLatency of 0.5.
    clock().advance(500);
    runPendingCompletion();
    // The log keeps the order: the insertion is marked complete first and the performance session
    // closes last, after the edit check and auto-send have been scheduled.
    EXPECT_EQ(callsOf({ QStringLiteral("PerformanceMonitor"), QStringLiteral("CorrectionLearner"),
                  QStringLiteral("AutoSendService") }),
        (QStringList { QStringLiteral("PerformanceMonitor.markTextInsertionCompleted"),
            QStringLiteral("CorrectionLearner.scheduleEditCheck(Call Anna at  noon, 4)"),
            QStringLiteral("AutoSendService.scheduleSend(plain, 0.2)"),
            QStringLiteral("PerformanceMonitor.finishSession") }));
    EXPECT_FALSE(coordinator->activeRecordingSession());
    EXPECT_EQ(coordinator->currentProcessingMetadata(), TranscriptionProcessingMetadata {});

    // One save each, the insertion's latency already in the item.
    EXPECT_EQ(recordCalls(),
        (QStringList { QStringLiteral("TranscriptionHistoryManager.saveAudio(3 bytes)"),
            QStringLiteral("TranscriptionHistoryManager.saveHistory"),
            QStringLiteral("TranscriptionStats.recordSession(4, 4)"),
            QStringLiteral("SaylorenMemoryManager.saveEntries"), QStringLiteral("SaylorenMemoryManager.rebuildProfile"),
            QStringLiteral("SaylorenMemoryManager.refreshCoachInsight"),
            QStringLiteral("CommitmentMemoryManager.ingest(call anna at noon um)"),
            QStringLiteral("AnalyticsManager.recordTranscription(4, 4, 3)") }));
    EXPECT_EQ(appState.totalTranscriptions(), 1);
    EXPECT_EQ(appState.totalWordsTranscribed(), 4);

    ASSERT_EQ(history.transcriptions().size(), 1);
    const TranscriptionHistoryItem item = history.transcriptions().first();
    EXPECT_EQ(item.text, QStringLiteral("Call Anna at  noon"));
    EXPECT_EQ(item.originalText, QStringLiteral("call anna at noon um"));
    EXPECT_EQ(item.rawTranscriptionText, QStringLiteral("Call Anna at  noon"));
    EXPECT_EQ(item.detectedLanguage, QStringLiteral("en"));
    EXPECT_EQ(item.duration, 4.0);
    // The date is the moment of finalize, 3000 ms after the start, and does not include the 500 ms
    // of typing.
    EXPECT_EQ(item.date, started.addMSecs(3000));
    EXPECT_EQ(item.audioFilePath, QStringLiteral("/recordings/take.caf"));
    EXPECT_NE(history.lastAudioFileId, item.id);
    EXPECT_EQ(item.processingMetadata->audioByteCount, 3);
    EXPECT_EQ(item.processingMetadata->recordingDuration, 4.0);
    EXPECT_EQ(item.processingMetadata->transcriptionProvider, QStringLiteral("Local Whisper"));
    EXPECT_EQ(item.processingMetadata->textInsertionLatency, 0.5);
    // Runs to the end of the typing: 3000 + 500 ms gives 3.5, where the completion notice said
    // 3.0.
    EXPECT_EQ(item.processingMetadata->totalLatency, Clock::secondsBetween(started, clock().now()));

    ASSERT_EQ(memory.entries().size(), 1);
    const SaylorenMemoryEntry entry = memory.entries().first();
    // The memory entry has the id and date of the history item, and the commitments point back to
    // it by the same id.
    EXPECT_EQ(entry.id, item.id);
    EXPECT_EQ(entry.date, item.date);
    EXPECT_EQ(entry.text, QStringLiteral("Call Anna at  noon"));
    EXPECT_EQ(entry.provider, QStringLiteral("Local Whisper"));
    EXPECT_EQ(entry.modelID, QStringLiteral("Whisper Base"));
    EXPECT_EQ(entry.frontmostApp, QStringLiteral("Slack"));
    EXPECT_EQ(entry.windowTitle, QStringLiteral("#general"));
    EXPECT_FALSE(entry.wasEdited || entry.wasAccepted || entry.wasRejected);
    EXPECT_EQ(commitments.lastSourceEntryID, entry.id);
}

TEST_F(FinalizationTest, DirectPathInsertsTheWholeTextAndPostsTheNotice)
{
    settings().setRecorderStyle(RecorderStyle::slim);
    finalize(QStringLiteral("Hello there"));
    runQueuedWork(); // the insertion finishes

    // TextInsertionManager.insert is a prefix and would match insertInWordGroups as well, so the
    // list also proves that nothing was typed in groups. TranscriptionStats is asked for but not
    // expected, so a recordSession call here would fail. The analytics entry reads two words, four
    // seconds and no latency, as the clock never moved.
    EXPECT_EQ(callsOf({ QStringLiteral("TextInsertionManager.insert"), QStringLiteral("AnalyticsManager"),
                  QStringLiteral("TranscriptionStats"), QStringLiteral("updateIcon") }),
        (QStringList { QStringLiteral("TextInsertionManager.insertText(Hello there)"),
            QStringLiteral("updateIcon(idle)"), QStringLiteral("AnalyticsManager.recordTranscription(2, 4, 0)") }));
    EXPECT_EQ(noticeTitles(), QStringList { QStringLiteral("Transcription Complete") });
    EXPECT_EQ(appState.recordingState(), RecordingState::idle());
    EXPECT_EQ(appState.totalTranscriptions(), 1);
    // Without an audio save the item has no path, and the data is dropped all the same.
    EXPECT_TRUE(callsOf({ QStringLiteral("TranscriptionHistoryManager.saveAudio") }).isEmpty());
    EXPECT_EQ(history.transcriptions().first().audioFilePath, std::nullopt);
    EXPECT_EQ(history.transcriptions().first().originalText, QStringLiteral("Hello there"));
    EXPECT_EQ(callsOf({ QStringLiteral("CorrectionLearner") }),
        QStringList { QStringLiteral("CorrectionLearner.scheduleEditCheck(Hello there, 4)") });
}

TEST_F(FinalizationTest, ARewrittenTextIsPastedWholeEvenWithAIEnhancementOff)
{
    // A spoken trigger rewrote it while the setting is off, in the mini panel that types dictations.
    const QString bullets = QStringLiteral("- Budget agreed\n- Launch date agreed");
    // The last argument marks the text as rewritten. The finalize helper leaves it out, and with
    // the same mini recorder and enhancement off its text goes in word groups; here the two bullet
    // lines go in as one piece.
    coordinator->finalizeTranscription(*coordinator->take(), bullets, QStringLiteral("budget and launch date agreed"),
        FinalizedTranscription { bullets, bullets, std::nullopt, std::nullopt, std::nullopt }, 4.0, true);
    EXPECT_EQ(deliveries(), QStringList { "TextInsertionManager.insertText(" + bullets + ")" });
}

TEST_F(FinalizationTest, AudioIsKeptOnlyWhenAskedForAndUnderAFreshFileName)
{
    struct Case
    {
        const char* name;
        bool keep;
        std::optional<QByteArray> data;
        std::optional<QString> savedPath; // what the store answers
        std::optional<QString> itemPath;
    };
    const QString path = QStringLiteral("/recordings/take.caf");
    // In the failed write the store is asked, answers without a path, and the item is kept with
    // none. In the last three rows the store's answer would be a path, so a missing itemPath
    // proves that it was not used.
    const QList<Case> cases {
        { "kept", true, QByteArray("abc"), path, path },
        { "write failed", true, QByteArray("abc"), std::nullopt, std::nullopt },
        { "history off", false, QByteArray("abc"), path, std::nullopt },
        { "empty take", true, QByteArray(), path, std::nullopt },
        { "no take audio", true, std::nullopt, path, std::nullopt },
    };
    QList<QUuid> fileIds;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings().setKeepAudioHistory(c.keep);
        history.savedAudioPath = c.savedPath;
        // Emptied so that a value after the round means the store was asked to save in this round.
        history.lastAudioFileId.reset();
        beginProcessingTake(*coordinator, whisperModel());
        coordinator->take()->audio = c.data;
        finalize(QStringLiteral("Keep this"));
        EXPECT_FALSE(coordinator->take()->audio); // dropped whether or not it will be written
        runQueuedWork(); // the insertion ends; the item is kept

        // History puts the newest item first, so this is the item of the current round even as the
        // list grows.
        const TranscriptionHistoryItem item = history.transcriptions().first();
        EXPECT_EQ(item.audioFilePath, c.itemPath);
        // True for a save that was tried, whether or not it succeeded.
        const bool written = c.keep && c.data && !c.data->isEmpty();
        EXPECT_EQ(history.lastAudioFileId.has_value(), written);
        if (history.lastAudioFileId) {
            EXPECT_NE(*history.lastAudioFileId, item.id);
            fileIds << *history.lastAudioFileId;
        }
    }
    // Two rows get as far as the store, the kept one and the failed write, and their file ids must
    // differ although both takes hold the same bytes.
    ASSERT_EQ(fileIds.size(), 2);
    EXPECT_NE(fileIds[0], fileIds[1]);
}

// What counts is where the speech was transcribed: rows with a local engine reach the commitment
// store, the cloud ones and the take without a model do not.
TEST_F(FinalizationTest, TasksComeOnlyFromOnDeviceTranscriptions)
{
    struct Case
    {
        std::optional<AIModel> model;
        RecordingEngineKind kind;
        bool ingested;
    };
    const QList<Case> cases {
        { whisperModel(), RecordingEngineKind::whisper(), true },
        { model("apple-speech", AIModelBackend::appleSpeech, ModelCategory::local, "System", true, true),
            RecordingEngineKind::appleSpeech(), true },
        { model("parakeet-tdt-0.6b-v3", AIModelBackend::parakeet, ModelCategory::local),
            RecordingEngineKind::fluidBatch("parakeet"), true },
        { model("senseVoice-small", AIModelBackend::senseVoice, ModelCategory::local),
            RecordingEngineKind::fluidBatch("senseVoice"), true },
        { model("groq-whisper-large-v3-turbo", AIModelBackend::groq, ModelCategory::cloud),
            RecordingEngineKind::cloud(), false },
        { model("deepgram-nova", AIModelBackend::deepgram, ModelCategory::cloud), RecordingEngineKind::cloud(), false },
        // A take without a model says nothing of where it was transcribed.
        { std::nullopt, RecordingEngineKind::appleSpeech(), false },
    };
    for (const Case& c : cases) {
        if (c.model) {
            beginProcessingTake(*coordinator, *c.model, c.kind);
        } else {
            beginProcessingTake(*coordinator, whisperModel());
            // Removes the session after the take has begun, so finalize finds no model to judge
            // by.
            coordinator->setActiveRecordingSession(std::nullopt);
        }
        commitments.calls.clear();
        // The filler word shows which text is ingested: the original and not the final output.
        finalize(QStringLiteral("Buy milk tomorrow"), QStringLiteral("buy milk tomorrow uh"));
        runQueuedWork();
        EXPECT_EQ(commitments.calls,
            c.ingested ? QStringList { QStringLiteral("CommitmentMemoryManager.ingest(buy milk tomorrow uh)") }
                       : QStringList())
            << (c.model ? c.model->id.toStdString() : "no model");
    }
}

TEST_F(FinalizationTest, TypedAheadPrologueIsNeverTypedTwice)
{
    struct Case
    {
        RecorderStyle style;
        QString prologue;
        QString output;
        QStringList deliveries;
    };
    // The common start stays, the rest of the prologue is erased, and the rest of the output is
    // typed. For "Call Ana at" against "Call Anna at noon" the common start is "Call An", so the
    // four characters of "a at" go and "na at noon" follows. In the emoji row the thumbs differ in
    // skin tone: the whole thumb, a space and "now" make 5 characters, although they are 8 UTF-16
    // code units. With nothing in common, as "Hey " against "Reply now", all 4 are erased.
    const QList<Case> cases {
        { RecorderStyle::mini, QStringLiteral("Call Anna "), QStringLiteral("Call Anna at noon"),
            { QStringLiteral("TextInsertionManager.insertInWordGroups(at noon, 3, 0.012)") } },
        // The final text changed the prologue's tail: take back what differs, then type the rest.
        { RecorderStyle::mini, QStringLiteral("Call Ana at"), QStringLiteral("Call Anna at noon"),
            { QStringLiteral("TextInsertionManager.pressBackspace(4)"),
                QStringLiteral("TextInsertionManager.insertInWordGroups(na at noon, 3, 0.012)") } },
        // Counted in characters as the user sees them, not in code units.
        { RecorderStyle::mini, QStringLiteral("Go 👍🏽 now"), QStringLiteral("Go 👍🏻 later"),
            { QStringLiteral("TextInsertionManager.pressBackspace(5)"),
                QStringLiteral("TextInsertionManager.insertInWordGroups(👍🏻 later, 3, 0.012)") } },
        // A trigger phrase removed from the start: all of the prologue goes.
        { RecorderStyle::mini, QStringLiteral("Hey "), QStringLiteral("Reply now"),
            { QStringLiteral("TextInsertionManager.pressBackspace(4)"),
                QStringLiteral("TextInsertionManager.insertInWordGroups(Reply now, 3, 0.012)") } },
        { RecorderStyle::slim, QStringLiteral("Call Anna "), QStringLiteral("Call Anna at noon"),
            { QStringLiteral("TextInsertionManager.insertText(at noon)") } },
        { RecorderStyle::slim, QString(), QStringLiteral("Call Anna at noon"),
            { QStringLiteral("TextInsertionManager.insertText(Call Anna at noon)") } },
    };
    for (const Case& c : cases) {
        settings().setRecorderStyle(c.style);
        beginProcessingTake(*coordinator, whisperModel());
        insertion.setStreamedPrologue(c.prologue);
        log.clear();
        finalize(c.output);
        runQueuedWork();
        EXPECT_EQ(deliveries(), c.deliveries) << c.prologue.toStdString();
        // Must be empty again, or the next take would subtract text that it never typed.
        EXPECT_EQ(insertion.streamedPrologue(), QString());
        // The record holds the full output, not just the part that was left to type.
        EXPECT_EQ(history.transcriptions().first().text, c.output);
    }
}

TEST_F(FinalizationTest, AutoSendPressesReturnOnlyInListedApplications)
{
    struct Case
    {
        bool enabled;
        std::optional<RunningApplication> front;
        bool sent;
    };
    const RunningApplication slack { QStringLiteral("com.tinyspeck.slackmacgap"), QStringLiteral("Slack"), 1 };
    // Auto-send needs the setting and a front application whose bundle id is on the list. A
    // matching name does not help: the row with other capitals is also called Slack and gets no
    // Return, and neither does the one without an id.
    const QList<Case> cases {
        { true, slack, true },
        { true, RunningApplication { QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), 2 },
            false },
        { true, RunningApplication { std::nullopt, QStringLiteral("Unknown"), 3 }, false },
        // The match is exact, capitals included.
        { true, RunningApplication { QStringLiteral("com.tinyspeck.SlackMacGap"), QStringLiteral("Slack"), 4 }, false },
        { true, std::nullopt, false },
        { false, slack, false },
    };
    for (const Case& c : cases) {
        settings().setAutoSendEnabled(c.enabled);
        workspace.setFrontmostApplication(c.front);
        beginProcessingTake(*coordinator, whisperModel());
        autoSend.calls.clear();
        finalize(QStringLiteral("On my way"));
        runQueuedWork();
        EXPECT_EQ(autoSend.calls.size(), c.sent ? 1 : 0) << (c.front ? c.front->localizedName.toStdString() : "none");
    }

    // Every application of the list, and only those, gets the Return.
    const QStringList listed { "com.tinyspeck.slackmacgap", "com.hnc.Discord", "com.microsoft.teams2", "us.zoom.xos",
        "com.apple.iChat", "com.electron.whatsapp", "com.telegram.desktop", "com.google.Chrome", "com.apple.Safari",
        "org.mozilla.firefox", "com.microsoft.edgemac", "com.apple.Terminal", "com.googlecode.iterm2",
        "com.microsoft.VSCode", "com.linearmouse.LinearMouse" };
    // Compares order as well as content, so adding an application means extending this list in the
    // same place.
    EXPECT_EQ(DictationDelivery::autoSendApplications(), listed);
    settings().setAutoSendEnabled(true);
    for (const QString& bundle : listed) {
        workspace.setFrontmostApplication(RunningApplication { bundle, bundle, 5 });
        beginProcessingTake(*coordinator, whisperModel());
        autoSend.calls.clear();
        finalize(QStringLiteral("On my way"));
        runQueuedWork();
        EXPECT_EQ(autoSend.calls, QStringList { QStringLiteral("AutoSendService.scheduleSend(plain, 0.2)") })
            << bundle.toStdString();
    }
}

TEST_F(FinalizationTest, FailedDirectInsertionSkipsLearningAndAutoSendButClosesTheTake)
{
    settings().setRecorderStyle(RecorderStyle::slim);
    settings().setAutoSendEnabled(true);
    workspace.setFrontmostApplication(
        RunningApplication { QStringLiteral("com.tinyspeck.slackmacgap"), QStringLiteral("Slack"), 1 });
    // The fake hands this to the completion, and on an error the edit check and auto-send are
    // skipped there.
    insertion.insertionResult = { TextInsertionError::noPermission, true };
    ExpectQtWarning warned("Typing into other applications needs");
    finalize(QStringLiteral("Hello there"));
    runQueuedWork();

    EXPECT_TRUE(callsOf({ QStringLiteral("CorrectionLearner"), QStringLiteral("AutoSendService") }).isEmpty());
    EXPECT_EQ(callsOf({ QStringLiteral("PerformanceMonitor.finishSession") }).size(), 1);
    EXPECT_FALSE(coordinator->activeRecordingSession());
    const LogEntry entry = ErrorLogger::shared().logs().last();
    EXPECT_EQ(entry.level, LogEntry::LogLevel::warning);
    EXPECT_EQ(entry.category, QStringLiteral("TextInsertion"));
    EXPECT_EQ(entry.message, TextInsertionErrors::description(TextInsertionError::noPermission));
    // Kept all the same, with how its insertion ended.
    EXPECT_EQ(history.transcriptions().size(), 1);
    ASSERT_EQ(delivered.size(), 1);
    // The records get the error and the flag unchanged, so a subscriber can tell a failed
    // insertion from a finished one.
    EXPECT_EQ(delivered[0].outcome, (InsertionResult { TextInsertionError::noPermission, true }));
    EXPECT_EQ(noticeTitles(), QStringList { QStringLiteral("Transcription Complete") });
}

TEST_F(FinalizationTest, TextLeftOnTheClipboardIsNeitherWatchedForEditsNorSent)
{
    settings().setAutoSendEnabled(true);
    workspace.setFrontmostApplication(
        RunningApplication { QStringLiteral("com.tinyspeck.slackmacgap"), QStringLiteral("Slack"), 1 });
    // Both delivery paths: pasted whole (slim recorder) and typed in word groups (mini recorder).
    for (const RecorderStyle style : { RecorderStyle::slim, RecorderStyle::mini }) {
        settings().setRecorderStyle(style);
        beginProcessingTake(*coordinator, whisperModel());
        // No error but the flag set: the text ended up on the clipboard. That is not a failure, so
        // it is logged as info, yet nothing was typed that an edit check or a Return could apply
        // to.
        insertion.insertionResult = { std::nullopt, true };
        log.clear();
        finalize(QStringLiteral("Hello there"));
        runQueuedWork();

        EXPECT_TRUE(callsOf({ QStringLiteral("CorrectionLearner"), QStringLiteral("AutoSendService") }).isEmpty());
        EXPECT_EQ(callsOf({ QStringLiteral("PerformanceMonitor.finishSession") }).size(), 1);
        const LogEntry entry = ErrorLogger::shared().logs().last();
        EXPECT_EQ(entry.level, LogEntry::LogLevel::info);
        EXPECT_EQ(entry.message, QStringLiteral("Text copied to the clipboard instead of inserted"));
    }
}

TEST_F(FinalizationTest, LateInsertionCompletionLeavesTheNextTakeAlone)
{
    insertion.holdCompletions = true;
    const QDateTime firstStarted = clock().now();
    clock().advance(2000);
    finalize(QStringLiteral("First take"));

    // The user starts the next take before the typing of the first has finished.
    clock().advance(1000);
    const AIModel cloud
        = model(QStringLiteral("groq-whisper-large-v3-turbo"), AIModelBackend::groq, ModelCategory::cloud);
    beginProcessingTake(*coordinator, cloud, RecordingEngineKind::cloud());
    const std::optional<RecordingSession> next = coordinator->activeRecordingSession();
    const TranscriptionProcessingMetadata nextMetadata = coordinator->currentProcessingMetadata();
    const std::optional<QDateTime> nextStarted = coordinator->take()->recordingStartedAt();
    log.clear();

    clock().advance(500);
    // The completion belongs to the first take and carries that take's own data; the running
    // session, engine kind, metadata and start time must come out unchanged.
    runPendingCompletion();
    EXPECT_EQ(coordinator->activeRecordingSession()->id, next->id);
    EXPECT_EQ(coordinator->currentEngineKind(), RecordingEngineKind::cloud());
    EXPECT_EQ(coordinator->currentProcessingMetadata(), nextMetadata);
    EXPECT_EQ(coordinator->take()->recordingStartedAt(), nextStarted);
    // No mark and no finishSession: the performance monitor is by now following the second take.
    EXPECT_TRUE(callsOf({ QStringLiteral("PerformanceMonitor") }).isEmpty());
    // The stored item measures its own take: from the first start, not the second.
    const TranscriptionProcessingMetadata stored = *history.transcriptions().first().processingMetadata;
    // Typing began at 2000 ms and ended at 3500 ms, which gives 1.5; the total from the first
    // start is 3.5. Measured from the second take's start at 3000 ms it would be 0.5.
    EXPECT_EQ(stored.textInsertionLatency, 1.5);
    EXPECT_EQ(stored.totalLatency, Clock::secondsBetween(firstStarted, clock().now()));
}

TEST_F(FinalizationTest, ATakeStillBeingTypedIsKeptWhenTheProgramQuits)
{
    insertion.holdCompletions = true;
    finalize(QStringLiteral("Almost typed"));
    EXPECT_TRUE(history.transcriptions().isEmpty());

    // The event loop ends with the quit: the typing's end would never reach the records.
    coordinator->prepareToQuit();
    ASSERT_EQ(history.transcriptions().size(), 1);
    EXPECT_EQ(history.transcriptions().first().text, QStringLiteral("Almost typed"));
    // The end of the typing was never seen, so there is no latency to store and the outcome below
    // is empty as well.
    EXPECT_EQ(history.transcriptions().first().processingMetadata->textInsertionLatency, std::nullopt);
    EXPECT_EQ(memory.entries().size(), 1);
    ASSERT_EQ(delivered.size(), 1);
    EXPECT_EQ(delivered[0].outcome, std::nullopt);

    // Typing that ends after all, and another quit, keep nothing twice.
    runPendingCompletion();
    // Covers both ways of keeping the take twice: the late completion that just ran and a second
    // quit.
    coordinator->prepareToQuit();
    EXPECT_EQ(history.transcriptions().size(), 1);
    EXPECT_EQ(memory.entries().size(), 1);
    EXPECT_EQ(delivered.size(), 1);
}

TEST_F(FinalizationTest, ARecordThatFailsNeitherHoldsUpTheTextNorLosesTheOtherRecords)
{
    // Subscribed before the stores: the first record to run throws.
    coordinator = std::make_unique<AppCoordinator>(dependencies());
    bool textWentFirst = false;
    coordinator->recordDeliveredTakes(&observing, QStringLiteral("broken record"), [&](const DeliveredTake&) {
        // Evaluated while the record runs: the typing call must already be in the log at that
        // moment.
        textWentFirst = !callsOf({ QStringLiteral("TextInsertionManager.insertInWordGroups") }).isEmpty();
        // Leaves the callback as an exception, which the coordinator has to catch and turn into a
        // logged error so that the subscribers after it get their turn.
        throw std::runtime_error("disk full");
    });
    // Adds the usual stores to the new coordinator, behind the broken record, so they show whether
    // the failure stops those that follow.
    subscribeRecords(*coordinator);
    // The take begun in SetUp belonged to the coordinator that has just been replaced.
    beginProcessingTake(*coordinator, whisperModel());
    ExpectQtWarning failed(QStringLiteral("The broken record could not keep a dictation: disk full"));

    finalize(QStringLiteral("Hello there"));
    runQueuedWork();
    EXPECT_TRUE(textWentFirst);
    EXPECT_EQ(failed.matched(), 1);
    EXPECT_EQ(ErrorLogger::shared().logs().last().level, LogEntry::LogLevel::error);
    EXPECT_EQ(history.transcriptions().size(), 1);
    EXPECT_EQ(memory.entries().size(), 1);
    EXPECT_EQ(appState.totalTranscriptions(), 1);
    EXPECT_FALSE(coordinator->activeRecordingSession());
    EXPECT_EQ(appState.recordingState(), RecordingState::idle());
}

} // namespace
