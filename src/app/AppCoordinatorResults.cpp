// Result pipeline of the session coordinator: from an engine's transcript to the finalize step.

#include "app/AppCoordinator.h"
#include "app/SessionPresenter.h"
#include "core/TextMetrics.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "services/notices/ErrorLogger.h"
#include "services/notices/NotificationManager.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"

#include <QPointer>

namespace {

// Takes an engine's transcript or error to the finalize step, accepting one result per take. The
// engine handlers check the take, report the outcome and call processAndInsertText, which accepts
// the take, cleans the text and either finalizes it directly or starts an AI enhancement. An
// enhancement can end with an answer, an error or its deadline, and these ways meet in
// finalizeTranscription. The current take, its accepted mark and the recording state together
// decide whether a result still counts.
const QString kTranscriptionCategory = QStringLiteral("Transcription");
const QString kLiveTranscriptionUpdate = QStringLiteral("LiveTranscriptionUpdate");

// Two decimals and the unit: 3.14159 becomes "3.14s".
QString formattedDuration(double duration)
{
    return QString::asprintf("%.2f", duration) + QStringLiteral("s");
}

// For the other provider kinds an empty key does not stop the enhancement.
bool needsStoredKey(EnhancementProviderKind kind)
{
    return kind == EnhancementProviderKind::groq || kind == EnhancementProviderKind::gemini;
}

} // namespace

// Null stands for the current take. A given take comes back only while it is the current one, so a
// result for an earlier take yields null. The given pointer is compared but not followed.
DictationTake* AppCoordinator::runningTake(DictationTake* take) const
{
    if (!take)
        return m_take;
    return take == m_take ? take : nullptr;
}

bool AppCoordinator::canAcceptResult(DictationTake* take) const
{
    if (!m_deps.appState.recordingState().is(RecordingState::Case::processing))
        return false;
    const DictationTake* running = runningTake(take);
    return running && !running->hasAcceptedResult() && !running->hasEnded();
}

// Unlike canAcceptResult this does not ask for the processing state, so a failure that arrives
// while the take is still recording counts as well.
bool AppCoordinator::failureComesTooLate(DictationTake* take) const
{
    // A failure still counts while the take waits; one that follows an accepted result, or that
    // belongs to another take, would end a take that is being delivered.
    const DictationTake* running = runningTake(take);
    return !running || running->hasAcceptedResult() || running->hasEnded();
}

// Checks and marks in one step: a second call for the same take finds the mark set and gets null.
DictationTake* AppCoordinator::acceptResult(DictationTake* take)
{
    if (!canAcceptResult(take))
        return nullptr;
    DictationTake* running = runningTake(take);
    running->acceptResult();
    return running;
}

void AppCoordinator::failTake(DictationTake* take, const QString& description, const ErrorLogger::Context& context)
{
    if (failureComesTooLate(take)) {
        debugPrint("Dropping a failure for a take that is not waiting for a result");
        return;
    }
    m_deps.errorLogger.logError(Error(description), kTranscriptionCategory, context);
    // The running take cannot be null here, because failureComesTooLate answers true for that
    // case. The capture is ended too, since the failure may have come during the recording.
    endCaptureOfFailedTake(*runningTake(take));
    handleTranscriptionFailure(description);
}

// Closes the transcription phase but leaves the result unmarked. The mark is set later in
// processAndInsertText, whose acceptResult would refuse this very result if it were set here.
bool AppCoordinator::beginResult(DictationTake* take)
{
    if (!canAcceptResult(take)) {
        debugPrint("Dropping a late or duplicate result");
        return false;
    }
    runningTake(take)->endTranscriptionPhase();
    return true;
}

void AppCoordinator::handleWhisperResult(
    Expected<WhisperTranscriptionResult, WhisperEngine::WhisperError> result, DictationTake* take)
{
    if (result)
        qCInfo(debugLog, "📝 handleWhisperResult SUCCESS len=%d", TextMetrics::graphemeCount(result->outputText));
    else
        qCCritical(debugLog, "📝 handleWhisperResult FAILURE error=%s", qUtf8Printable(result.error().description()));

    const double duration = audioManager() ? audioManager()->lastRecordingDuration() : 0.0;
    const std::optional<AIModel> model
        = m_deps.modelManager ? m_deps.modelManager->currentModel() : std::optional<AIModel>();
    // This is the model selected now, looked up for the log entries only; it has no influence on
    // how the result is handled.
    const QString modelName = model ? model->name : QStringLiteral("unknown");

    if (!result) {
        // Limits this log line to failures that still count. failTake makes the same test itself
        // and drops the others.
        if (!failureComesTooLate(take))
            qCCritical(debugLog, "❌ Whisper FAILURE: %s", qUtf8Printable(result.error().description()));
        failTake(take, result.error().description(),
            { { QStringLiteral("recordingDuration"), formattedDuration(duration) },
                { QStringLiteral("model"), modelName } });
        return;
    }
    if (!beginResult(take))
        return;
    const WhisperTranscriptionResult& value = *result;
    const int wordCount = TextMetrics::spaceSeparatedWordCount(value.outputText);
    if (PerformanceMonitor* monitor = resolveService(m_deps.performanceMonitor))
        monitor->markTranscriptionCompleted(wordCount);
    qCInfo(debugLog, "✅ Whisper success: chars=%d words=%d dur=%.1f", TextMetrics::graphemeCount(value.outputText),
        wordCount, duration);
    m_deps.errorLogger.logInfo(QStringLiteral("Whisper transcription successful"), kTranscriptionCategory,
        { { QStringLiteral("wordCount"), QString::number(wordCount) },
            { QStringLiteral("recordingDuration"), formattedDuration(duration) },
            { QStringLiteral("model"), modelName },
            { QStringLiteral("detectedLanguage"), value.detectedLanguage.value_or(QStringLiteral("unknown")) },
            { QStringLiteral("translated"),
                value.translatedText ? QStringLiteral("true") : QStringLiteral("false") } });
    processAndInsertText(FinalizedTranscription::fromResult(value), duration, take);
}

// Keeps the order of the Whisper handler: an error goes to failTake, and beginResult must agree
// before a success is reported. The engine delivers a plain string, so it serves as both leading
// texts of the record and the optional fields stay empty.
void AppCoordinator::handleAppleSpeechResult(
    Expected<QString, TranscriptionEngine::TranscriptionError> result, DictationTake* take)
{
    const double duration = audioManager() ? audioManager()->lastRecordingDuration() : 0.0;

    if (!result) {
        failTake(take, result.error().description(),
            { { QStringLiteral("recordingDuration"), formattedDuration(duration) } });
        return;
    }
    if (!beginResult(take))
        return;
    const QString text = *result;
    const int wordCount = TextMetrics::spaceSeparatedWordCount(text);
    if (PerformanceMonitor* monitor = resolveService(m_deps.performanceMonitor))
        monitor->markTranscriptionCompleted(wordCount);
    m_deps.errorLogger.logInfo(QStringLiteral("System Speech transcription successful"), kTranscriptionCategory,
        { { QStringLiteral("wordCount"), QString::number(wordCount) },
            { QStringLiteral("recordingDuration"), formattedDuration(duration) } });
    processAndInsertText(
        FinalizedTranscription { text, text, std::nullopt, std::nullopt, std::nullopt }, duration, take);
}

// Ends a take that was accepted but holds no usable speech. It is reached before the cleaning, so
// neither the hook nor the delivery gets to see the text.
void AppCoordinator::dropAsHallucination(DictationTake& take)
{
    m_deps.notificationManager.showNotification(
        QStringLiteral("No Speech Detected"), QStringLiteral("No clear speech was detected in the recording."), false);
    take.finish(DictationTake::Outcome::hallucination);
}

void AppCoordinator::processAndInsertText(FinalizedTranscription transcription, double duration, DictationTake* take)
{
    // Entered once per take: a later result of the same take, or one of a take that has ended, is dropped.
    DictationTake* accepted = acceptResult(take);
    if (!accepted) {
        debugPrint("Dropping a transcript for a take that is not waiting for one");
        return;
    }

    // A repeated half is removed first, so the hallucination test weighs the shortened text
    // against the recording's duration.
    QString text = TranscriptCleaner::removeRepeatedHalf(transcription.outputText);
    if (TranscriptCleaner::isLikelyHallucination(text, duration)) {
        dropAsHallucination(*accepted);
        return;
    }

    m_deps.notificationCenter.post(kLiveTranscriptionUpdate, { { QStringLiteral("text"), text } });
    m_deps.appState.setRecordingStatusDetail(QStringLiteral("Cleaning transcript..."));
    const QString cleaned = cleanTranscript(text);

    if (!m_deps.settings.aiEnhancementEnabled() && m_deps.settings.recorderStyle() == RecorderStyle::mini
        && transcription.preStreamText && !transcription.preStreamText->isEmpty()) {
        // The hook runs once per dictation, with the whole text; the prefix is only typed ahead, and only
        // when it is exactly how the final text begins, so nothing typed now has to be taken back.
        // Compared without the added trailing space: the prefix is followed by more text.
        const QString prefix = TranscriptCleaner::clean(*transcription.preStreamText, cleaningSteps(false));
        // Typed only if the whole prefix survives in the final text. "Hello wor" against "Hello
        // world" passes; "Hello word" shares only "Hello wor" with it, which is not the whole
        // prefix, so nothing is typed.
        if (TextMetrics::commonPrefix(prefix, cleaned) == prefix) {
            if (TextInsertionManager* insertion = textInsertionManager())
                insertion->typeStreamedPrologue(prefix, accepted->target);
        }
    }

    AIEnhancementEngine* engine = resolveService(m_deps.enhancementEngine);
    TriggerWordResult trigger;
    // Trigger words are looked for even with enhancement switched off, since one can force it for
    // this take. The text returned here replaces the cleaned one from now on.
    if (engine)
        trigger = engine->detectTriggerWord(cleaned);
    else
        trigger.cleanedTranscript = cleaned;
    text = trigger.cleanedTranscript;

    // Delivers the text as both output and raw text. It refers to transcription instead of copying
    // it, so it may be called only before transcription is moved into enhanceAndFinalize below.
    const auto finalizeUnchanged = [&] { finalizeTranscription(*accepted, text, text, transcription, duration); };

    const bool enhance = m_deps.settings.aiEnhancementEnabled() || trigger.shouldForceAI;
    if (!enhance || !engine) {
        finalizeUnchanged();
        return;
    }

    const std::optional<EnhancementModel> model
        = EnhancementModels::fromRawValue(m_deps.settings.selectedEnhancementModel());
    // A stored model name that is not recognised does not cost the user the dictation: the text
    // goes out unenhanced, and the metadata says why.
    if (!model) {
        accepted->metadata().usedFallback = true;
        accepted->metadata().fallbackReason = QStringLiteral("Invalid enhancement model");
        finalizeUnchanged();
        return;
    }

    const EnhancementProviderKind kind = EnhancementProviderKinds::forModel(*model);
    const QString key = m_deps.settings.apiKey(kind);
    if (needsStoredKey(kind) && key.isEmpty()) {
        const QString provider = EnhancementModels::providerLabel(*model);
        accepted->metadata().usedFallback = true;
        accepted->metadata().fallbackReason = QStringLiteral("Missing ") + provider + QStringLiteral(" API key");
        m_deps.notificationManager.showNotification(QStringLiteral("AI Enhancement Disabled"),
            QStringLiteral("Add your ") + provider
                + QStringLiteral(" API key in Settings > AI Enhancement, or pick \"Sayloren Hosted\" for free "
                                 "enhancement."),
            false);
        finalizeUnchanged();
        return;
    }

    QStringList words;
    if (DictionaryManager* dictionary = resolveService(m_resultServices.dictionaryManager)) {
        for (const CorrectSpelling& spelling : dictionary->correctSpellings())
            words << spelling.word;
    }
    // The spellings "Qt" and "CMake" become "Qt, CMake". Without a dictionary or entries the
    // vocabulary is left out altogether instead of being passed as an empty string.
    const QString joined = words.join(QStringLiteral(", "));
    const std::optional<QString> vocabulary = joined.isEmpty() ? std::nullopt : std::optional(joined);

    // A prompt that comes with the trigger word wins over the custom one from the settings; with
    // neither, no prompt is passed.
    std::optional<QString> prompt = trigger.overridePrompt;
    if (!prompt && !m_deps.settings.customEnhancementPrompt().isEmpty())
        prompt = m_deps.settings.customEnhancementPrompt();

    accepted->beginEnhancementPhase(*model);
    // The safety timer ended with the acceptance; a provider that never answers must not hold the
    // take (and its status line) forever.
    accepted->armEnhancementDeadline(enhancementDeadline, [this, accepted, transcription, duration, text] {
        if (!stillEnhancing(accepted))
            return;
        // The deadline is kept in milliseconds and shown in seconds: 30000 would read as 30.
        deliverWithoutEnhancement(*accepted, transcription, duration, text,
            QStringLiteral("The enhancement provider did not answer within %1 seconds.")
                .arg(enhancementDeadline / 1000));
    });
    // The deadline callback above has made its own copies of transcription and text, so moving
    // transcription into the coroutine does not empty the callback's copy.
    static_cast<void>(enhanceAndFinalize(
        std::move(transcription), duration, text, *model, key, prompt, vocabulary, QPointer<DictationTake>(accepted)));
}

// The shared ending for a provider error and for a missed deadline. The reason is written to the
// take's metadata before finalizeTranscription builds the history metadata; set afterwards, it
// would come too late for the delivered item.
void AppCoordinator::deliverWithoutEnhancement(DictationTake& take, const FinalizedTranscription& transcription,
    double duration, const QString& text, const QString& reason)
{
    take.cancelEnhancementDeadline();
    take.metadata().usedFallback = true;
    take.metadata().fallbackReason = reason;
    take.endEnhancementPhase();
    m_deps.notificationManager.showNotification(
        QStringLiteral("Enhancement Failed"), QStringLiteral("Using original transcription. Error: ") + reason, false);
    finalizeTranscription(take, text, text, transcription, duration);
}

// Asked after each wait and when the deadline fires. The null test stands first because the later
// ones follow the pointer; a take that has been replaced, has ended or is no longer in processing
// gets false.
bool AppCoordinator::stillEnhancing(const QPointer<DictationTake>& take) const
{
    return take && take == m_take && !take->hasEnded()
        && m_deps.appState.recordingState().is(RecordingState::Case::processing);
}

QCoro::Task<> AppCoordinator::enhanceAndFinalize(FinalizedTranscription transcription, double duration, QString text,
    EnhancementModel model, QString apiKey, std::optional<QString> prompt, std::optional<QString> vocabulary,
    QPointer<DictationTake> take)
{
    // A member coroutine holds only a plain this pointer across its waits. After each one self
    // must be tested before a member is touched, and that includes calling stillEnhancing.
    QPointer<AppCoordinator> self(this);

    std::optional<QString> screenContext;
    PermissionsManager* permissions = permissionsManager();
    // The screen text is an extra: without the permission, the manager or a captured context, the
    // enhancement goes ahead with none.
    if (permissions && permissions->hasScreenRecordingPermission()) {
        if (ScreenContextManager* screen = resolveService(m_resultServices.screenContextManager)) {
            const std::optional<ScreenContextManager::ScreenContext> context = co_await screen->captureContext();
            if (!self || !stillEnhancing(take))
                co_return;
            if (context)
                screenContext = context->promptText;
        }
    }

    // Looked up again after the possible wait for the screen capture; the pointer that
    // processAndInsertText used is not carried over.
    AIEnhancementEngine* engine = resolveService(m_deps.enhancementEngine);
    if (!engine)
        co_return;
    const Expected<QString, AIEnhancementEngine::EnhancementError> enhanced
        = co_await engine->enhance(text, model, apiKey, prompt, vocabulary, screenContext);
    // While the model answered, the take may have been ended (its deadline, a press) and another
    // begun; finishing this one now would deliver into the other.
    if (!self || !stillEnhancing(take)) {
        debugPrint("Dropping an enhancement for a take that has ended");
        co_return;
    }

    if (enhanced) {
        // The deadline is cancelled before the delivery starts, so that it cannot fire for a take
        // whose answer has already arrived.
        take->cancelEnhancementDeadline();
        take->endEnhancementPhase();
        // The enhanced text becomes the output, and the text from before the enhancement goes
        // along as the raw transcription.
        finalizeTranscription(*take, *enhanced, text, transcription, duration);
        co_return;
    }

    deliverWithoutEnhancement(*take, transcription, duration, text, enhanced.error().description());
}
