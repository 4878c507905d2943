/*
 * Checks what becomes of a finished transcription: which text is typed, stored in the history,
 * sent to the enhancement model and reported to the user. The fixture's collaborators record their
 * calls in a log, and each test drives an AppCoordinator through it. A take must be put into
 * processing with beginTake before its result is handed over, since a result in another state is
 * ignored. Typing is visible as soon as the result is handled, while the history record usually
 * needs runQueuedWork first. Closing enhancement.answer holds a rewrite back, so that a deadline,
 * a quit or a second result can come before it.
 */
#include "app/ResultsFixture.h"
#include "support/QtWarnings.h"

namespace {

using Result = Expected<WhisperTranscriptionResult, WhisperEngine::WhisperError>;

// Gives outputText and originalText the same text, so a difference seen later comes from the
// coordinator's own processing. Without a second argument the result has no committed prefix at
// all, which is not the same as carrying an empty one.
WhisperTranscriptionResult whisperResult(const QString& text, std::optional<QString> committedPrefix = std::nullopt)
{
    WhisperTranscriptionResult result;
    result.outputText = text;
    result.originalText = text;
    result.committedPrefix = std::move(committedPrefix);
    return result;
}

// Starts each test from one baseline: mini recorder style, the optional text features off and four
// seconds of audio. A test then switches on just what it is about.
class ResultPipelineTest : public ResultsFixture
{
protected:
    void SetUp() override
    {
        coordinator = makeCoordinator();
        settings().setAiEnhancementEnabled(false);
        settings().setRecorderStyle(RecorderStyle::mini);
        settings().setVocabularyBiasingEnabled(false);
        settings().setFillerRemovalEnabled(false);
        settings().setInsertSpaceAfterText(false);
        settings().setKeepAudioHistory(false);
        audio.duration = 4.0;
        // The notification center is shared by the whole process, so the observer is tied to an
        // object of this test. The lambda writes into liveUpdates, which must therefore still
        // exist whenever it runs.
        NotificationCenter::shared().addObserver(QStringLiteral("LiveTranscriptionUpdate"), &observing,
            [this](const Notification& n) { liveUpdates << n.userInfo.value(QStringLiteral("text")).toString(); });
        // Comes last so that calls made while building the coordinator and changing settings are
        // not counted. ResultOutsideProcessingChangesNothing expects an entirely empty log and
        // depends on this.
        log.clear();
    }

    AppSettings& settings() { return AppSettings::shared(); }
    void beginTake() { beginProcessingTake(*coordinator, whisperModel()); }
    // Covers both ways of delivering the text but leaves out typeStreamedPrologue. When a prefix
    // was typed ahead, the list therefore holds just the remainder.
    QStringList insertions() const
    {
        return callsOf({ QStringLiteral("TextInsertionManager.insertText"),
            QStringLiteral("TextInsertionManager.insertInWordGroups") });
    }
    // Gives nullopt while the history is empty. The tests dereference the result directly, so a
    // take must have been stored before they call it.
    std::optional<TranscriptionProcessingMetadata> storedMetadata() const
    {
        return history.transcriptions().isEmpty() ? std::nullopt : history.transcriptions().first().processingMetadata;
    }

    std::unique_ptr<AppCoordinator> coordinator;
    // Texts of the LiveTranscriptionUpdate notifications in the order they were posted, empty when
    // a result was dropped before that step.
    QStringList liveUpdates;
    // The shared center outlives the test; the observer goes with this object, before what it fills.
    QObject observing;
};

TEST_F(ResultPipelineTest, ResultOutsideProcessingChangesNothing)
{
    // Covers both entry points in each state. The error state carries a message, so the comparison
    // below also notices if that message were replaced.
    for (const RecordingState& state :
        { RecordingState::idle(), RecordingState::recording(), RecordingState::error(QStringLiteral("x")) }) {
        appState.setRecordingState(state);
        coordinator->handleWhisperResult(Result(whisperResult(QStringLiteral("hello there friend"))));
        coordinator->handleAppleSpeechResult(QStringLiteral("hello there friend"));
        EXPECT_EQ(appState.recordingState(), state);
    }
    // The log is joined into the failure message, so a failing run shows which collaborator was
    // called.
    EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
    EXPECT_TRUE(liveUpdates.isEmpty());
    EXPECT_TRUE(history.transcriptions().isEmpty());
}

TEST_F(ResultPipelineTest, StockPhraseOnShortAudioIsDroppedWithANotice)
{
    beginTake();
    // Replaces the fixture's 4.0 seconds before the result arrives, because the case pairs a stock
    // phrase with a short recording.
    audio.duration = 1.2;
    coordinator->handleWhisperResult(Result(whisperResult(QStringLiteral("Thank you."))));

    EXPECT_EQ(appState.recordingState(), RecordingState::idle());
    EXPECT_EQ(appState.recordingStatusDetail(), std::nullopt);
    EXPECT_FALSE(coordinator->activeRecordingSession());
    // Metadata equal to a default-constructed value means nothing of the dropped take can leak
    // into the next one.
    EXPECT_EQ(coordinator->currentProcessingMetadata(), TranscriptionProcessingMetadata {});
    ASSERT_NE(notice(QStringLiteral("No Speech Detected")), nullptr);
    EXPECT_EQ(notice(QStringLiteral("No Speech Detected"))->body,
        QStringLiteral("The recording didn't contain any clear speech. Please try again."));
    // The drop comes before the live update, so observers of that notification do not see the
    // phrase either.
    EXPECT_TRUE(liveUpdates.isEmpty());
    EXPECT_TRUE(insertions().isEmpty());
    EXPECT_TRUE(history.transcriptions().isEmpty());
    EXPECT_EQ(presenter.calls.last(), QStringLiteral("updateIcon(idle)"));
}

// Follows one text through the steps. The sentence dictated twice is first reduced to "um send the
// report today", which is what the live update carries. Filler removal then takes out "um" and the
// sentence gets its capital, so "Send the report today" is typed.
TEST_F(ResultPipelineTest, LiveUpdateCarriesTheTextAfterRepeatRemovalAndBeforeCleaning)
{
    settings().setFillerRemovalEnabled(true);
    beginTake();
    coordinator->handleWhisperResult(
        Result(whisperResult(QStringLiteral("um send the report today um send the report today"))));

    // Comparing the whole list also proves that one update was posted, not one for each step.
    EXPECT_EQ(liveUpdates, QStringList { QStringLiteral("um send the report today") });
    EXPECT_EQ(insertions(),
        QStringList { QStringLiteral("TextInsertionManager.insertInWordGroups(Send the report today, 3, 0.012)") });
    EXPECT_EQ(appState.recordingState(), RecordingState::idle());
}

// Typing a prefix ahead cannot be undone by the later steps, so it needs an exact match, the mini
// style and no enhancement that might still reword the text. Each row after the first breaks one
// of these conditions or has an empty prefix.
TEST_F(ResultPipelineTest, SettledPrefixIsTypedAheadOnlyWhenItIsExactlyHowTheTextBegins)
{
    struct Case
    {
        RecorderStyle style;
        bool enhancement;
        QString prefix;
        bool typed;
    };
    // "Please send thee" shares its first 15 characters with "Please send the invoice", but its
    // 16th is an "e" where the text has a space. The last row passes a prefix that is present but
    // empty, which must not lead to an empty typing call.
    const QList<Case> cases {
        { RecorderStyle::mini, false, QStringLiteral("Please send the"), true },
        // Differs in its last characters: typing it would put a wrong tail in the document.
        { RecorderStyle::mini, false, QStringLiteral("Please send thee"), false },
        { RecorderStyle::slim, false, QStringLiteral("Please send the"), false },
        { RecorderStyle::mini, true, QStringLiteral("Please send the"), false },
        { RecorderStyle::mini, false, QString(), false },
    };
    // Gives the row with enhancement switched on a model to use; the other rows do not enhance.
    settings().setSelectedEnhancementModel(QStringLiteral("sayloren-hosted"));
    useHook(QStringLiteral("cat >> hooks.log"));
    for (const Case& c : cases) {
        settings().setRecorderStyle(c.style);
        settings().setAiEnhancementEnabled(c.enhancement);
        // The log and the hooks grow across takes, so both are emptied for each row. Otherwise the
        // counts below would include the rows before.
        log.clear();
        hooks.clear();
        beginTake();
        coordinator->handleWhisperResult(Result(whisperResult(QStringLiteral("Please send the invoice"), c.prefix)));

        // The trigger check runs in every row and so serves as a fixed companion. Two entries mean
        // the prefix was typed, a single one means it was not.
        const QStringList typedAhead = callsOf({ QStringLiteral("TextInsertionManager.typeStreamedPrologue"),
            QStringLiteral("AIEnhancementEngine.detectTriggerWord") });
        if (c.typed)
            EXPECT_EQ(typedAhead,
                (QStringList { QStringLiteral("TextInsertionManager.typeStreamedPrologue(Please send the)"),
                    QStringLiteral("AIEnhancementEngine.detectTriggerWord(Please send the invoice)") }));
        else
            EXPECT_EQ(typedAhead.size(), 1) << c.prefix.toStdString();
        // One hook per dictation, with the whole text, never the prefix.
        EXPECT_EQ(hooks, QStringList { QStringLiteral("hook(cat >> hooks.log, Please send the invoice)") });
        EXPECT_EQ(appState.recordingState(), RecordingState::idle());
    }
}

// Walks through the choice whether a transcript goes to the model. There are two routes: the
// setting is on, or a trigger phrase forces a rewrite while it is off. A forced rewrite without a
// usable provider is refused quietly, while a setting that cannot be honoured counts as a fallback
// and records its reason.
TEST_F(ResultPipelineTest, EnhancementDecisionFollowsSettingsTriggerAndKeys)
{
    struct Case
    {
        QString name;
        bool enhancement;
        bool triggerForcesAI;
        QString model;
        QString expectedCall; // empty: the model is not asked
        // Also decides the expected usedFallback: no reason means the take must not be marked as a
        // fallback. Refused triggers belong to that group.
        std::optional<QString> fallbackReason;
        std::optional<QString> noticeTitle;
        // Before the dictation: a Gemini key stored; AI enhancement switched on once (the cases that
        // follow that one keep it so).
        bool geminiKey = false;
        bool enhancementOnceOn = false;
    };
    // The expected call for a forced rewrite, with %1 for the model and %2 for whether a key was
    // passed. It holds the text without "hey" and the rule's own prompt, unlike the rows where the
    // setting alone asks for the rewrite.
    const QString triggered
        = QStringLiteral("AIEnhancementEngine.enhance(reply politely, %1, key=%2, prompt=Be polite, "
                         "vocabulary=none, context=none)");
    // The order of rows matters. Having once switched enhancement on is remembered for the rest of
    // the loop, so the row for the hosted model never switched on must stay ahead of every row
    // that turns the setting on.
    const QList<Case> cases {
        { QStringLiteral("off"), false, false, QStringLiteral("sayloren-hosted"), {}, std::nullopt, std::nullopt },
        // A trigger goes only through a provider the user has set up.
        { QStringLiteral("trigger, hosted never switched on"), false, true, QStringLiteral("sayloren-hosted"), {},
            std::nullopt, std::nullopt },
        { QStringLiteral("trigger, gemini without key"), false, true, QStringLiteral("gemini-2.5-flash"), {},
            std::nullopt, std::nullopt },
        { QStringLiteral("trigger, gemini key"), false, true, QStringLiteral("gemini-2.5-flash"),
            triggered.arg("gemini-2.5-flash", "given"), std::nullopt, std::nullopt, true },
        { QStringLiteral("trigger, ollama"), false, true, QStringLiteral("ollama-local"),
            triggered.arg("ollama-local", "none"), std::nullopt, std::nullopt },
        { QStringLiteral("trigger, on-device"), false, true, QStringLiteral("apple-on-device"),
            triggered.arg("apple-on-device", "none"), std::nullopt, std::nullopt },
        { QStringLiteral("trigger, hosted switched on once"), false, true, QStringLiteral("sayloren-hosted"),
            triggered.arg("sayloren-hosted", "none"), std::nullopt, std::nullopt, false, true },
        { QStringLiteral("unknown"), true, false, QStringLiteral("gpt-9"), {},
            QStringLiteral("Invalid enhancement model"), std::nullopt },
        { QStringLiteral("groq"), true, false, QStringLiteral("llama-3.3-70b-versatile"), {},
            QStringLiteral("Missing Groq API key"), QStringLiteral("AI Enhancement Disabled") },
        { QStringLiteral("gemini"), true, false, QStringLiteral("gemini-2.5-flash-lite"), {},
            QStringLiteral("Missing Gemini API key"), QStringLiteral("AI Enhancement Disabled") },
        { QStringLiteral("ollama"), true, false, QStringLiteral("ollama-local"),
            QStringLiteral("AIEnhancementEngine.enhance(hey reply politely, ollama-local, key=none, prompt=none, "
                           "vocabulary=none, context=none)"),
            std::nullopt, std::nullopt },
        { QStringLiteral("on-device"), true, false, QStringLiteral("apple-on-device"),
            QStringLiteral("AIEnhancementEngine.enhance(hey reply politely, apple-on-device, key=none, prompt=none, "
                           "vocabulary=none, context=none)"),
            std::nullopt, std::nullopt },
    };
    // Must be set before the permission check below, which picks up the new answer. Without the
    // permission each request is expected to say context=none and the screen is not captured.
    systemPermissions.screenCapture = false;
    permissions->checkScreenRecordingPermission();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Written for every row, so a key from one row is not still there for the next.
        settings().setGeminiAPIKey(c.geminiKey ? QStringLiteral("AIza-test") : QString());
        // Switching on and then, in the next statement, off again leaves the setting off but keeps
        // the fact that it was once on. That fact is what lets a trigger use the hosted model.
        if (c.enhancementOnceOn)
            settings().setAiEnhancementEnabled(true);
        settings().setAiEnhancementEnabled(c.enhancement);
        settings().setSelectedEnhancementModel(c.model);
        TriggerWordResult trigger;
        if (c.triggerForcesAI) {
            trigger.matchedRule = TriggerWordRule { QUuid::createUuid(), QStringLiteral("hey"),
                QStringLiteral("Be polite"), true, true, true };
            trigger.cleanedTranscript = QStringLiteral("reply politely");
            trigger.shouldForceAI = true;
            trigger.overridePrompt = QStringLiteral("Be polite");
        }
        // Resets the script to no match for rows without a trigger, so that the trigger of an
        // earlier row does not carry over.
        enhancement.scriptedTrigger = c.triggerForcesAI ? std::optional(trigger) : std::nullopt;
        enhancement.scriptedResult = QStringLiteral("Enhanced reply.");
        notificationCenter.requests.clear();
        history.setTranscriptions({});
        log.clear();
        // The error logger is shared and keeps entries from earlier rows and tests. Remembering
        // its size lets the refusal count look at this row's entries alone.
        const qsizetype logsBefore = ErrorLogger::shared().logs().size();
        beginTake();
        coordinator->handleAppleSpeechResult(QStringLiteral("hey reply politely"));
        runQueuedWork(); // the insertion ends and the records keep the take

        const QStringList asked = callsOf({ QStringLiteral("AIEnhancementEngine.enhance") });
        // Compares the complete list, so a second request to the model would fail the row as well
        // as a missing one.
        EXPECT_EQ(asked, c.expectedCall.isEmpty() ? QStringList() : QStringList { c.expectedCall });
        EXPECT_TRUE(callsOf({ QStringLiteral("ScreenContextManager") }).isEmpty());
        // Without a rewrite the transcript arrives whole, its trigger phrase included.
        ASSERT_FALSE(history.transcriptions().isEmpty());
        const TranscriptionHistoryItem stored = history.transcriptions().first();
        EXPECT_EQ(stored.text,
            c.expectedCall.isEmpty() ? QStringLiteral("hey reply politely") : QStringLiteral("Enhanced reply."));
        // The raw text is what was given to the model, or the whole transcript if it was not
        // asked. For the ollama row with a trigger, the record holds "Enhanced reply." as text,
        // "reply politely" as raw text and "hey reply politely" as original text.
        EXPECT_EQ(stored.rawTranscriptionText,
            c.expectedCall.isEmpty() || !c.triggerForcesAI ? QStringLiteral("hey reply politely")
                                                           : QStringLiteral("reply politely"));
        EXPECT_EQ(stored.originalText, QStringLiteral("hey reply politely"));
        EXPECT_EQ(storedMetadata()->usedFallback, c.fallbackReason.has_value());
        EXPECT_EQ(storedMetadata()->fallbackReason, c.fallbackReason);
        if (c.noticeTitle) {
            ASSERT_NE(notice(*c.noticeTitle), nullptr);
            // The provider is taken from the row's name, so renaming the groq row would make this
            // expect the Gemini wording.
            const QString provider = c.name == QLatin1String("groq") ? "Groq" : "Gemini";
            EXPECT_EQ(notice(*c.noticeTitle)->body,
                QStringLiteral("Add your %1 API key in Settings > AI Enhancement, or pick \"Sayloren Hosted\" for "
                               "free enhancement.")
                    .arg(provider));
        } else {
            // The row with an unknown model ends here too: it records a fallback reason but shows
            // no such notice.
            EXPECT_FALSE(noticeTitles().contains(QStringLiteral("AI Enhancement Disabled")));
        }
        // A trigger that finds no provider set up says why in the log, once.
        const bool refused = c.triggerForcesAI && c.expectedCall.isEmpty();
        int refusals = 0;
        for (const LogEntry& entry : ErrorLogger::shared().logs().mid(logsBefore))
            refusals += entry.message.startsWith(QStringLiteral("Trigger phrase \"hey\" not applied")) ? 1 : 0;
        EXPECT_EQ(refusals, refused ? 1 : 0);
        EXPECT_EQ(appState.recordingState(), RecordingState::idle());
    }
}

TEST_F(ResultPipelineTest, ARewriteThatDoesNotCompleteDeliversTheWholeTranscript)
{
    // The trigger phrase is cut only from what the model gets; each way the rewrite can end without
    // a text delivers the transcript as dictated.
    enum class Ending
    {
        error,
        deadline,
        missingKey
    };
    const QList<std::pair<const char*, Ending>> cases {
        { "provider error", Ending::error },
        { "no answer before the deadline", Ending::deadline },
        { "missing key", Ending::missingKey },
    };
    TriggerWordResult trigger;
    // Shorter than the dictated sentence, so delivering this text by mistake would visibly lose
    // "can you fix this bug".
    trigger.cleanedTranscript = QStringLiteral("before friday");
    trigger.shouldForceAI = true;
    trigger.overridePrompt = QStringLiteral("Fix it");
    for (const auto& [name, ending] : cases) {
        SCOPED_TRACE(name);
        settings().setAiEnhancementEnabled(true);
        // The missing key case picks a Gemini model, for which this test stores no key. The other
        // two use the hosted model, which needs none.
        settings().setSelectedEnhancementModel(
            ending == Ending::missingKey ? QStringLiteral("gemini-2.5-flash") : QStringLiteral("sayloren-hosted"));
        enhancement.scriptedTrigger = trigger;
        // The deadline case shares this error but does not see it in time, because its answer is
        // held back until the end of the round.
        enhancement.scriptedResult = unexpected(AIEnhancementEngine::EnhancementError(
            AIEnhancementEngine::EnhancementError::Case::networkError, QStringLiteral("offline")));
        enhancement.answer.closed = ending == Ending::deadline;
        log.clear();
        beginTake();
        coordinator->handleAppleSpeechResult(QStringLiteral("can you fix this bug before friday"));
        // The test clock is moved by hand, so the deadline passes without any real waiting.
        if (ending == Ending::deadline)
            clock().advance(AppCoordinator::enhancementDeadline);

        EXPECT_EQ(insertions(),
            QStringList { QStringLiteral("TextInsertionManager.insertText(can you fix this bug before friday)") });
        runQueuedWork();
        EXPECT_EQ(history.transcriptions().first().text, QStringLiteral("can you fix this bug before friday"));
        EXPECT_EQ(appState.recordingState(), RecordingState::idle());
        // Lets the held answer of the deadline case arrive and be worked off inside its own round,
        // so it cannot reach into the next one.
        enhancement.answer.open();
        runQueuedWork();
    }
}

// Follows the parts of a request to their sources: dictionary words, the custom prompt and the
// screen context. The words are sent although the fixture has vocabulary biasing switched off, so
// that setting does not govern enhancement.
TEST_F(ResultPipelineTest, EnhancementRequestCarriesVocabularyPromptAndScreenContext)
{
    settings().setAiEnhancementEnabled(true);
    settings().setSelectedEnhancementModel(QStringLiteral("sayloren-hosted"));
    settings().setCustomEnhancementPrompt(QStringLiteral("Formal tone"));
    for (const QString& word : { QStringLiteral("Kubernetes"), QStringLiteral("Sayloren"), QStringLiteral("gRPC") }) {
        CorrectSpelling spelling;
        spelling.word = word;
        spelling.isEnabled = word != QLatin1String("Sayloren"); // disabled ones count too
        dictionary.spellings << spelling;
    }
    screenContext.context
        = ScreenContextManager::ScreenContext { QStringLiteral("Slack"), QStringLiteral("#general"), {} };
    // Stops the test early if the permission is absent, since the context would then be missing
    // for a reason unrelated to the request.
    ASSERT_TRUE(permissions->hasScreenRecordingPermission());
    beginTake();
    coordinator->handleAppleSpeechResult(QStringLiteral("deploy it"));

    // The empty third field of the context adds nothing, so just the app and the window appear in
    // the request.
    EXPECT_EQ(callsOf({ QStringLiteral("ScreenContextManager"), QStringLiteral("AIEnhancementEngine.enhance") }),
        (QStringList { QStringLiteral("ScreenContextManager.captureContext"),
            QStringLiteral("AIEnhancementEngine.enhance(deploy it, sayloren-hosted, key=none, prompt=Formal tone, "
                           "vocabulary=Kubernetes, Sayloren, gRPC, context=app: Slack; window: #general)") }));
    runQueuedWork();
    // The record keeps the provider's display name, not the model identifier from the settings.
    EXPECT_EQ(storedMetadata()->enhancementProvider, QStringLiteral("Sayloren Hosted"));
}

// The description of the error, "Network error: offline", must come out the same in three places:
// the stored fallback reason, the end of the notice and the performance record.
TEST_F(ResultPipelineTest, FailedEnhancementDeliversTheCleanedTextWithANotice)
{
    settings().setAiEnhancementEnabled(true);
    settings().setSelectedEnhancementModel(QStringLiteral("sayloren-hosted"));
    const AIEnhancementEngine::EnhancementError error(
        AIEnhancementEngine::EnhancementError::Case::networkError, QStringLiteral("offline"));
    enhancement.scriptedResult = unexpected(error);
    beginTake();
    coordinator->handleAppleSpeechResult(QStringLiteral("deploy it"));

    EXPECT_EQ(insertions(), QStringList { QStringLiteral("TextInsertionManager.insertText(deploy it)") });
    runQueuedWork();
    EXPECT_EQ(storedMetadata()->fallbackReason, QStringLiteral("Network error: offline"));
    EXPECT_TRUE(storedMetadata()->usedFallback);
    ASSERT_NE(notice(QStringLiteral("Enhancement Failed")), nullptr);
    EXPECT_EQ(notice(QStringLiteral("Enhancement Failed"))->body,
        QStringLiteral("Using original transcription. Error: Network error: offline"));
    EXPECT_EQ(callsOf({ QStringLiteral("PerformanceMonitor.markEnhancementCompleted") }),
        QStringList { QStringLiteral("PerformanceMonitor.markEnhancementCompleted(true, Network error: offline)") });
}

TEST_F(ResultPipelineTest, EnhancementThatNeverAnswersIsGivenUpAtItsDeadline)
{
    settings().setAiEnhancementEnabled(true);
    settings().setSelectedEnhancementModel(QStringLiteral("sayloren-hosted"));
    enhancement.answer.closed = true;
    beginTake();
    coordinator->handleAppleSpeechResult(QStringLiteral("deploy it"));

    // Checks both sides of the limit: one tick before it the take is still waiting and nothing is
    // typed, and the very next tick delivers the transcript.
    clock().advance(AppCoordinator::enhancementDeadline - 1);
    EXPECT_EQ(appState.recordingStatusDetail(), QStringLiteral("Enhancing with Sayloren Hosted..."));
    EXPECT_TRUE(insertions().isEmpty());
    clock().advance(1);
    EXPECT_EQ(insertions(), QStringList { QStringLiteral("TextInsertionManager.insertText(deploy it)") });
    EXPECT_EQ(appState.recordingState(), RecordingState::idle());
    ASSERT_NE(notice(QStringLiteral("Enhancement Failed")), nullptr);
    EXPECT_EQ(notice(QStringLiteral("Enhancement Failed"))->body,
        QStringLiteral("Using original transcription. Error: The enhancement provider did not answer within 30 "
                       "seconds."));
    runQueuedWork();
    EXPECT_TRUE(storedMetadata()->usedFallback);

    // The answer that comes after all delivers nothing more.
    enhancement.answer.open();
    runQueuedWork();
    // Still one insertion and one record, so the late answer neither types again nor stores the
    // take twice.
    EXPECT_EQ(insertions().size(), 1);
    EXPECT_EQ(history.transcriptions().size(), 1);
}

// A quit while the rewrite is awaited keeps the take as a failed rewrite delivers it, whole and
// trigger words included, but types nothing and tells nothing: the program is going away.
TEST_F(ResultPipelineTest, AQuitWhileEnhancingStoresTheWholeTranscriptWithoutTypingIt)
{
    settings().setAiEnhancementEnabled(true);
    settings().setSelectedEnhancementModel(QStringLiteral("sayloren-hosted"));
    TriggerWordResult trigger;
    trigger.cleanedTranscript = QStringLiteral("before friday");
    trigger.shouldForceAI = true;
    enhancement.scriptedTrigger = trigger;
    enhancement.answer.closed = true;
    // A quit with no take, and one whose result has not come yet, store nothing.
    coordinator->prepareToQuit();
    beginTake();
    coordinator->prepareToQuit();
    EXPECT_TRUE(history.transcriptions().isEmpty());
    // The take is still accepted after the quit call above, which shows that preparing to quit
    // does not end a take that has no transcript yet.
    coordinator->handleAppleSpeechResult(QStringLiteral("can you fix this bug before friday"));

    coordinator->prepareToQuit();
    // There is no runQueuedWork before this check. The record has to be written during the quit
    // call itself, because queued work may not run any more once the program ends.
    ASSERT_EQ(history.transcriptions().size(), 1);
    EXPECT_EQ(history.transcriptions().first().text, QStringLiteral("can you fix this bug before friday"));
    EXPECT_TRUE(storedMetadata()->usedFallback);
    EXPECT_TRUE(insertions().isEmpty());
    EXPECT_EQ(notice(QStringLiteral("Enhancement Failed")), nullptr);
    EXPECT_EQ(appState.recordingState(), RecordingState::idle());

    // Neither the answer nor the deadline, nor a second quit, delivers it again.
    coordinator->prepareToQuit();
    // Passing the deadline here would type the transcript if the quit had left the timer's effect
    // in place.
    clock().advance(AppCoordinator::enhancementDeadline);
    enhancement.answer.open();
    runQueuedWork();
    EXPECT_TRUE(insertions().isEmpty());
    EXPECT_EQ(history.transcriptions().size(), 1);
}

// With the space added, the text is "Hello world, how are you " and the prefix "Hello world" still
// matches its beginning. What is left to insert is ", how are you ", with the comma at the front
// and the added space at the end.
TEST_F(ResultPipelineTest, SettledPrefixIsComparedWithoutTheAddedSpace)
{
    settings().setInsertSpaceAfterText(true);
    beginTake();
    coordinator->handleWhisperResult(
        Result(whisperResult(QStringLiteral("Hello world, how are you"), QStringLiteral("Hello world"))));
    EXPECT_EQ(callsOf({ QStringLiteral("TextInsertionManager.typeStreamedPrologue") }),
        QStringList { QStringLiteral("TextInsertionManager.typeStreamedPrologue(Hello world)") });
    EXPECT_EQ(insertions(),
        QStringList { QStringLiteral("TextInsertionManager.insertInWordGroups(, how are you , 3, 0.012)") });
}

// A take accepts one result. While the first is being rewritten the state is still processing, so
// the state alone cannot turn away a second transcript or a late failure.
TEST_F(ResultPipelineTest, SecondResultWhileEnhancingIsDropped)
{
    settings().setAiEnhancementEnabled(true);
    settings().setSelectedEnhancementModel(QStringLiteral("sayloren-hosted"));
    enhancement.answer.closed = true;
    beginTake();
    coordinator->handleWhisperResult(Result(whisperResult(QStringLiteral("first answer"))));
    ASSERT_EQ(appState.recordingStatusDetail(), QStringLiteral("Enhancing with Sayloren Hosted..."));
    // Taken before the late results so that the comparison below shows whether one of them changed
    // the metadata of the running take.
    const TranscriptionProcessingMetadata whileEnhancing = coordinator->currentProcessingMetadata();

    clock().advance(500);
    // The late failure is still written to the Qt log even though the take ignores it, so the
    // warning has to be expected here.
    ExpectQtWarning failureLogged("handleWhisperResult FAILURE error=late failure");
    coordinator->handleWhisperResult(Result(whisperResult(QStringLiteral("second answer"))));
    coordinator->handleAppleSpeechResult(QStringLiteral("third answer"));
    coordinator->handleWhisperResult(Result(unexpected(WhisperEngine::WhisperError(
        WhisperEngine::WhisperError::Case::transcriptionFailed, Error(QStringLiteral("late failure"))))));
    EXPECT_EQ(appState.recordingState(), RecordingState::processing());
    EXPECT_EQ(coordinator->currentProcessingMetadata(), whileEnhancing);

    enhancement.answer.open();
    runAllQueuedWork();
    EXPECT_EQ(insertions(), QStringList { QStringLiteral("TextInsertionManager.insertText(first answer)") });
    // A single trigger check shows that the later transcripts were dropped before that step, not
    // just kept from being typed.
    EXPECT_EQ(callsOf({ QStringLiteral("AIEnhancementEngine.detectTriggerWord") }).size(), 1);
    EXPECT_EQ(history.transcriptions().size(), 1);
    EXPECT_EQ(appState.recordingState(), RecordingState::idle());
}

// The second argument says which take a result belongs to, and a result for any other take is
// ignored, failures included. The last part shows that the current take is unharmed by this and
// still accepts its own result.
TEST_F(ResultPipelineTest, ResultOfAnotherTakeIsDropped)
{
    beginTake();
    DictationTake* take = coordinator->take();
    // A take that is not the session's: an old one, still there while its deletion is pending.
    DictationTake other(appState, clock(), performance);
    ExpectQtWarning failureLogged("handleWhisperResult FAILURE");
    coordinator->handleWhisperResult(Result(whisperResult(QStringLiteral("from an old take"))), &other);
    coordinator->handleWhisperResult(
        Result(unexpected(WhisperEngine::WhisperError(WhisperEngine::WhisperError::Case::noAudioData))), &other);
    EXPECT_EQ(appState.recordingState(), RecordingState::processing());
    EXPECT_TRUE(insertions().isEmpty());

    coordinator->handleWhisperResult(Result(whisperResult(QStringLiteral("from this take"))), take);
    EXPECT_EQ(insertions(),
        QStringList { QStringLiteral("TextInsertionManager.insertInWordGroups(from this take, 3, 0.012)") });
}

// The old answer arrives while the next take is processing, so the state looks right for a
// delivery. It must be recognised as belonging to the take that was given up.
TEST_F(ResultPipelineTest, EnhancementOutlivingItsTakeDeliversNothingIntoTheNext)
{
    settings().setAiEnhancementEnabled(true);
    settings().setSelectedEnhancementModel(QStringLiteral("sayloren-hosted"));
    enhancement.answer.closed = true;
    beginTake();
    coordinator->handleAppleSpeechResult(QStringLiteral("slow answer"));

    // The take is given up (as a press during processing does) and a new one waits for its own transcript.
    appState.setRecordingState(RecordingState::idle());
    coordinator->setActiveRecordingSession(std::nullopt);
    beginTake();
    // Kept to show afterwards that the old answer did not end or replace the new session.
    const std::optional<RecordingSession> next = coordinator->activeRecordingSession();

    enhancement.answer.open();
    runQueuedWork();
    EXPECT_TRUE(insertions().isEmpty());
    EXPECT_EQ(appState.recordingState(), RecordingState::processing());
    EXPECT_EQ(coordinator->activeRecordingSession()->id, next->id);
}

// Covers failures from both engines: each becomes an error state with the engine's message and a
// log entry. The audio length of 3.456 is written there rounded to two decimals, as "3.46s".
TEST_F(ResultPipelineTest, FailedTranscriptionIsLoggedAndReported)
{
    models.setCurrentModel(whisperModel());
    audio.duration = 3.456;
    // The pattern lists alternatives because the two failures log different texts within the life
    // of this one guard.
    ExpectQtWarning failureLogged("FAILURE|decoder crashed|recognizer gave up");
    beginTake();
    coordinator->handleWhisperResult(Result(unexpected(WhisperEngine::WhisperError(
        WhisperEngine::WhisperError::Case::transcriptionFailed, Error(QStringLiteral("decoder crashed"))))));

    EXPECT_EQ(appState.recordingState(), RecordingState::error(QStringLiteral("decoder crashed")));
    EXPECT_FALSE(coordinator->activeRecordingSession());
    const LogEntry entry = ErrorLogger::shared().logs().last();
    EXPECT_EQ(entry.level, LogEntry::LogLevel::error);
    EXPECT_EQ(entry.category, QStringLiteral("Transcription"));
    EXPECT_EQ(entry.context.value(QStringLiteral("recordingDuration")), QStringLiteral("3.46s"));
    EXPECT_EQ(entry.context.value(QStringLiteral("model")), QStringLiteral("Whisper Base"));
    // The error state gives way to idle by itself as time passes, without any action from the
    // user.
    clock().advance(2000);
    EXPECT_EQ(appState.recordingState(), RecordingState::idle());

    beginTake();
    coordinator->handleAppleSpeechResult(unexpected(
        TranscriptionEngine::TranscriptionError::recognitionError(Error(QStringLiteral("recognizer gave up")))));
    EXPECT_EQ(appState.recordingState(), RecordingState::error(QStringLiteral("recognizer gave up")));
    EXPECT_EQ(ErrorLogger::shared().logs().last().context.value(QStringLiteral("recordingDuration")),
        QStringLiteral("3.46s"));
    // A Whisper model is still selected at this point, but it had no part in the Apple speech
    // failure and so must not be named in its entry.
    EXPECT_FALSE(ErrorLogger::shared().logs().last().context.contains(QStringLiteral("model")));
}

} // namespace
