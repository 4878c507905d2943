// The result pipeline: from an engine's transcript through cleaning and enhancement to the delivery.

#include "app/dictation/DictationResultPipeline.h"

#include "core/TextMetrics.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "platform/Workspace.h"
#include "services/notices/ErrorLogger.h"
#include "services/notices/NotificationManager.h"
#include "services/powermodes/PowerModeManager.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"

#include <QPointer>
#include <utility>

namespace {

// Turns the result of a speech engine into delivered text, or into a recorded failure. One of
// three handlers takes the result, and processAndInsertText accepts the take, filters and cleans
// the transcript and chooses between plain delivery and a rewrite by a language model. Both routes
// meet in finalizeTranscription, which packs an item for the delivery; that in turn calls back
// here to idle, check and close the take. Handlers, deadline and coroutine may finish late, so
// they depend on shared state: the owner's running take, its accepted and ended flags, and the
// processing state of the app.
const QString kTranscriptionCategory = QStringLiteral("Transcription");
const QString kEnhancementCategory = QStringLiteral("Enhancement");
const QString kLiveTranscriptionUpdate = QStringLiteral("LiveTranscriptionUpdate");

// Gives two decimals for the log context, so 3.14159 becomes "3.14s".
QString formattedDuration(double duration)
{
    return QString::asprintf("%.2f", duration) + QStringLiteral("s");
}

// For these two kinds an empty key ends the rewrite before any request is made; with any other
// kind the run goes on even if the key is empty.
bool needsStoredKey(EnhancementProviderKind kind)
{
    return kind == EnhancementProviderKind::groq || kind == EnhancementProviderKind::gemini;
}

// Splits at the space character alone and skips empty pieces: "a  b " splits into "a", "", "b" and
// "" and counts 2, while two words parted only by a line break count as 1.
int cloudWordCount(const QString& text)
{
    int count = 0;
    for (const QStringView piece : QStringView(text).split(QLatin1Char(' ')))
        count += piece.isEmpty() ? 0 : 1;
    return count;
}
} // namespace

// deliveryDependencies() reads m_session while m_delivery is being built, and members are
// initialised in the order of their declaration, so m_session has to stay declared ahead of
// m_delivery.
DictationResultPipeline::DictationResultPipeline(
    const SessionDependencies& session, ResultOwner& owner, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_owner(owner)
    , m_delivery(deliveryDependencies(), *this, this)
{ }

DictationTake* DictationResultPipeline::currentTake() const
{
    return m_owner.runningTake();
}

double DictationResultPipeline::lastRecordingDuration()
{
    return m_session.audioManager.lastRecordingDuration();
}

// A null `take` stands for whichever take is running now. Any other pointer is only compared with
// the running one, and gives null when the session has moved on to another take.
DictationTake* DictationResultPipeline::runningTake(DictationTake* take) const
{
    if (!take)
        return currentTake();
    return take == currentTake() ? take : nullptr;
}

// All conditions must hold at once: the app is processing, the take is the running one, and it has
// neither accepted a result nor ended. This only asks; acceptResult is what marks the take.
bool DictationResultPipeline::canAcceptResult(DictationTake* take) const
{
    if (!m_session.appState.recordingState().is(RecordingState::Case::processing))
        return false;
    const DictationTake* running = runningTake(take);
    return running && !running->hasAcceptedResult() && !running->hasEnded();
}

bool DictationResultPipeline::failureComesTooLate(DictationTake* take) const
{
    // A failure still counts while the take waits; one that follows an accepted result, or that
    // belongs to another take, would end a take that is being delivered.
    const DictationTake* running = runningTake(take);
    return !running || running->hasAcceptedResult() || running->hasEnded();
}

// Check and mark happen in one call with no suspension between them, so of two results for the
// same take the first gets the pointer and the second gets null.
DictationTake* DictationResultPipeline::acceptResult(DictationTake* take)
{
    if (!canAcceptResult(take))
        return nullptr;
    DictationTake* running = runningTake(take);
    running->acceptResult();
    return running;
}

// The common failure path of the two handlers that have no recording to keep. A failure that comes
// too late leaves no error entry and does not touch the session.
void DictationResultPipeline::failTake(
    DictationTake* take, const QString& description, const ErrorLogger::Context& context)
{
    if (failureComesTooLate(take)) {
        debugPrint("Dropping a failure for a take that is not waiting for a result");
        return;
    }
    m_session.errorLogger.logError(Error(description), kTranscriptionCategory, context);
    // The dereference relies on the check above: failureComesTooLate is true whenever runningTake
    // gives null, so a take is certain to be here.
    m_owner.endCaptureOfFailedTake(*runningTake(take));
    m_owner.failTranscription(description);
}

// Ends the transcription phase but does not accept the take yet. Acceptance waits for
// processAndInsertText, which repeats the check; marking the take here would make that second
// check drop the very same result.
bool DictationResultPipeline::beginResult(DictationTake* take)
{
    if (!canAcceptResult(take)) {
        debugPrint("Dropping a late or duplicate result");
        return false;
    }
    runningTake(take)->endTranscriptionPhase();
    return true;
}

void DictationResultPipeline::handleWhisperResult(
    Expected<WhisperTranscriptionResult, WhisperEngine::WhisperError> result, DictationTake* take)
{
    // Logged ahead of the checks, so a result that is dropped later still leaves a trace. Only the
    // length of the text goes to the log, not the words.
    if (result)
        qCInfo(debugLog, "handleWhisperResult SUCCESS len=%d", TextMetrics::graphemeCount(result->outputText));
    else
        qCCritical(debugLog, "handleWhisperResult FAILURE error=%s", qUtf8Printable(result.error().description()));

    const double duration = lastRecordingDuration();
    const std::optional<AIModel> model = m_session.modelManager.currentModel();
    const QString modelName = model ? model->name : QStringLiteral("unknown");

    if (!result) {
        if (!failureComesTooLate(take))
            qCCritical(debugLog, "Whisper FAILURE: %s", qUtf8Printable(result.error().description()));
        failTake(take, result.error().description(),
            { { QStringLiteral("recordingDuration"), formattedDuration(duration) },
                { QStringLiteral("model"), modelName } });
        return;
    }
    // From here on the result belongs to a waiting take, so a duplicate is neither counted by the
    // performance monitor nor logged as a success.
    if (!beginResult(take))
        return;
    const WhisperTranscriptionResult& value = *result;
    const int wordCount = TextMetrics::spaceSeparatedWordCount(value.outputText);
    m_session.performanceMonitor.markTranscriptionCompleted(wordCount);
    qCInfo(debugLog, "Whisper success: chars=%d words=%d dur=%.1f", TextMetrics::graphemeCount(value.outputText),
        wordCount, duration);
    m_session.errorLogger.logInfo(QStringLiteral("Whisper transcription successful"), kTranscriptionCategory,
        { { QStringLiteral("wordCount"), QString::number(wordCount) },
            { QStringLiteral("recordingDuration"), formattedDuration(duration) },
            { QStringLiteral("model"), modelName },
            { QStringLiteral("detectedLanguage"), value.detectedLanguage.value_or(QStringLiteral("unknown")) },
            { QStringLiteral("translated"),
                value.translatedText ? QStringLiteral("true") : QStringLiteral("false") } });
    processAndInsertText(FinalizedTranscription::fromResult(value), duration, take);
}

// Follows the same order as the Whisper handler: failure first, then beginResult, then the counts,
// then the shared text path.
void DictationResultPipeline::handleAppleSpeechResult(
    Expected<QString, TranscriptionEngine::TranscriptionError> result, DictationTake* take)
{
    const double duration = lastRecordingDuration();

    if (!result) {
        failTake(take, result.error().description(),
            { { QStringLiteral("recordingDuration"), formattedDuration(duration) } });
        return;
    }
    if (!beginResult(take))
        return;
    const QString text = *result;
    const int wordCount = TextMetrics::spaceSeparatedWordCount(text);
    m_session.performanceMonitor.markTranscriptionCompleted(wordCount);
    m_session.errorLogger.logInfo(QStringLiteral("System Speech transcription successful"), kTranscriptionCategory,
        { { QStringLiteral("wordCount"), QString::number(wordCount) },
            { QStringLiteral("recordingDuration"), formattedDuration(duration) } });
    // This engine hands over a bare string, so the same text fills both text fields and the
    // optional ones stay empty.
    processAndInsertText(
        FinalizedTranscription { text, text, std::nullopt, std::nullopt, std::nullopt }, duration, take);
}

// The duration comes from the caller here instead of being read from the audio manager.
void DictationResultPipeline::handleCloudResult(
    Expected<QString> result, const AIModel& model, double duration, DictationTake* take)
{
    if (!result) {
        qCCritical(debugLog, "Cloud transcription FAILED: %s", qUtf8Printable(result.error().message));
        m_session.errorLogger.logError(
            result.error(), QStringLiteral("Transcription"), { { QStringLiteral("model"), model.name } });
        const QString& message = result.error().message;
        // What was said is still in the recording: kept, it can be transcribed again once the service
        // can be reached or another engine is chosen.
        DictationTake* failed = failureComesTooLate(take) ? nullptr : runningTake(take);
        // The order of the conditions matters: the recording is dereferenced only once it is known
        // to exist, and the branch is entered only if keepFailedTake reports that it was stored.
        if (failed && failed->audio
            && m_delivery.keepFailedTake(
                *failed->audio, duration, failed->buildHistoryMetadata(failed->audio->size(), duration), message)) {
            // The take lets go of its recording only after the history has it; had the write
            // failed, the take would still hold it.
            failed->audio.reset();
            m_owner.failTranscription(message,
                message + QStringLiteral("\nThe recording was kept in History: use Re-transcribe there to try again."));
            return;
        }
        // No recording was stored on this path, so the message must not send the user to History.
        m_owner.failTranscription(message);
        return;
    }
    // A null take is dropped here; it is not read as the running take, as runningTake would do.
    if (!take)
        return;
    const QString& text = *result;
    take->endTranscriptionPhase();
    const int words = cloudWordCount(text);
    m_session.performanceMonitor.markTranscriptionCompleted(words);
    m_session.errorLogger.logInfo(QStringLiteral("Cloud transcription successful"), QStringLiteral("Transcription"),
        { { QStringLiteral("wordCount"), QString::number(words) },
            { QStringLiteral("recordingDuration"), QString::asprintf("%.1fs", duration) },
            { QStringLiteral("model"), model.name } });
    processAndInsertText(
        FinalizedTranscription { text, text, std::nullopt, std::nullopt, std::nullopt }, duration, take);
}

void DictationResultPipeline::dropAsHallucination(DictationTake& take)
{
    // The session tells the user, as for any take without speech.
    take.finish(DictationTake::Outcome::hallucination);
}

// Every successful transcript passes through here, whichever engine made it. Each early exit after
// the acceptance must either finish the take or deliver it, because no later result can be
// accepted for it.
void DictationResultPipeline::processAndInsertText(
    FinalizedTranscription transcription, double duration, DictationTake* take)
{
    // Entered once per take: a later result of the same take, or one of a take that has ended, is dropped.
    DictationTake* accepted = acceptResult(take);
    if (!accepted) {
        debugPrint("Dropping a transcript for a take that is not waiting for one");
        return;
    }

    const TranscriptChain& chain = m_session.transcriptChain;
    // An empty optional means the guard rejected the text for a recording of this length. The
    // guard runs before anything is shown, typed or sent to a model.
    const std::optional<QString> guarded = TranscriptChain::guard(transcription.outputText, duration);
    if (!guarded) {
        dropAsHallucination(*accepted);
        return;
    }
    const QString& text = *guarded;

    // The live display gets the guarded text before cleaning, so it can differ slightly from what
    // is inserted.
    m_session.notificationCenter.post(kLiveTranscriptionUpdate, { { QStringLiteral("text"), text } });
    m_session.appState.setRecordingStatusDetail(QStringLiteral("Cleaning transcript..."));
    const QString cleaned = chain.cleanTranscript(text);

    if (!m_session.settings.aiEnhancementEnabled() && m_session.settings.recorderStyle() == RecorderStyle::mini
        && transcription.preStreamText && !transcription.preStreamText->isEmpty()) {
        // The hook runs once per dictation, with the whole text; the prefix is only typed ahead, and only
        // when it is exactly how the final text begins, so nothing typed now has to be taken back.
        // Compared without the added trailing space: the prefix is followed by more text.
        const QString prefix = chain.cleanTypedAhead(*transcription.preStreamText);
        // With the cleaned text "Hello world again", the prefix "Hello world" is its own common
        // prefix and is typed. "Hello word" shares only "Hello wor", so nothing is typed ahead.
        if (TextMetrics::commonPrefix(prefix, cleaned) == prefix) {
            m_session.textInsertionManager.typeStreamedPrologue(prefix, accepted->target);
        }
    }

    const TriggerWordResult trigger = m_session.enhancementEngine.detectTriggerWord(cleaned);

    // Only a rewrite works on the text with its trigger phrase cut out: whatever is delivered without
    // one is the whole transcript.
    const auto finalizeUnchanged = [&] { finalizeTranscription(*accepted, cleaned, cleaned, transcription, duration); };

    const bool aiEnabled = m_session.settings.aiEnhancementEnabled();
    // Either the setting or a trigger phrase that forces it is enough for a rewrite; only when
    // both are missing does the transcript go out as it is.
    if (!aiEnabled && !trigger.shouldForceAI) {
        finalizeUnchanged();
        return;
    }
    // The trigger phrase was all there was ("Fix this."): nothing is left to rewrite, and the model
    // would not be asked, so what was said is delivered.
    if (TextMetrics::trimmed(trigger.cleanedTranscript).isEmpty()) {
        finalizeUnchanged();
        return;
    }

    // The setting holds a raw value that may match no known model. The reason is written to the
    // metadata before delivery, since finalizeTranscription builds the history record from it.
    const std::optional<EnhancementModel> model
        = EnhancementModels::fromRawValue(m_session.settings.selectedEnhancementModel());
    if (!model) {
        accepted->metadata().usedFallback = true;
        accepted->metadata().fallbackReason = QStringLiteral("Invalid enhancement model");
        finalizeUnchanged();
        return;
    }

    // A spoken phrase must not send the dictation to a service the user never chose.
    if (!aiEnabled && !m_session.settings.isEnhancementProviderSetUp(*model)) {
        m_session.errorLogger.logInfo(
            QStringLiteral("Trigger phrase \"%1\" not applied: AI enhancement is off and %2 is not set up, so the "
                           "transcript is inserted as dictated")
                .arg(trigger.matchedRule ? trigger.matchedRule->triggerPhrase : QString(),
                    EnhancementModels::providerLabel(*model)),
            kEnhancementCategory);
        finalizeUnchanged();
        return;
    }

    const EnhancementProviderKind kind = EnhancementProviderKinds::forModel(*model);
    const QString key = m_session.settings.apiKey(kind);
    if (needsStoredKey(kind) && key.isEmpty()) {
        const QString provider = EnhancementModels::providerLabel(*model);
        accepted->metadata().usedFallback = true;
        accepted->metadata().fallbackReason = QStringLiteral("Missing ") + provider + QStringLiteral(" API key");
        m_session.notificationManager.showNotification(QStringLiteral("AI Enhancement Disabled"),
            QStringLiteral("Add your ") + provider
                + QStringLiteral(" API key in Settings > AI Enhancement, or pick \"Sayloren Hosted\" for free "
                                 "enhancement."),
            false);
        finalizeUnchanged();
        return;
    }

    QStringList words;
    for (const CorrectSpelling& spelling : m_session.dictionaryManager.correctSpellings())
        words << spelling.word;
    // The words "Qt" and "CMake" become "Qt, CMake". An empty dictionary gives no value at all
    // instead of an empty string.
    const QString joined = words.join(QStringLiteral(", "));
    const std::optional<QString> vocabulary = joined.isEmpty() ? std::nullopt : std::optional(joined);

    // The prompt of a matched trigger wins over the user's custom prompt. With neither, the engine
    // is passed no prompt.
    std::optional<QString> prompt = trigger.overridePrompt;
    if (!prompt && !m_session.settings.customEnhancementPrompt().isEmpty())
        prompt = m_session.settings.customEnhancementPrompt();

    accepted->beginEnhancementPhase(*model);
    // Keeps what keepTakesAtQuit needs to deliver this take without the model. It has to be filled
    // before `transcription` is moved into the coroutine below, and it holds the full cleaned
    // text, not the one with the trigger phrase cut out.
    m_enhancing = Enhancing { accepted, transcription, duration, cleaned };
    // The safety timer ended with the acceptance; a provider that never answers must not hold the
    // take (and its status line) forever.
    accepted->armEnhancementDeadline(enhancementDeadline, [this, accepted, transcription, duration, cleaned] {
        if (!stillEnhancing(accepted))
            return;
        deliverWithoutEnhancement(*accepted, transcription, duration, cleaned,
            QStringLiteral("The enhancement provider did not answer within %1 seconds.")
                .arg(enhancementDeadline / 1000));
    });
    // The task is discarded, but the coroutine runs on by itself, so nothing here waits for the
    // answer. It reports back only by delivering the take.
    static_cast<void>(enhanceAndFinalize(std::move(transcription), duration, trigger.cleanedTranscript, cleaned, *model,
        key, prompt, vocabulary, QPointer<DictationTake>(accepted)));
}

// Shared by the deadline, a provider error and quitting. The deadline is cancelled first so it
// cannot fire for a take already on its way, and the fallback reason must be set before
// finalizeTranscription copies the metadata into the item.
void DictationResultPipeline::deliverWithoutEnhancement(DictationTake& take,
    const FinalizedTranscription& transcription, double duration, const QString& text, const QString& reason,
    bool quitting)
{
    take.cancelEnhancementDeadline();
    take.metadata().usedFallback = true;
    take.metadata().fallbackReason = reason;
    take.endEnhancementPhase();
    if (!quitting)
        m_session.notificationManager.showNotification(QStringLiteral("Enhancement Failed"),
            QStringLiteral("Using original transcription. Error: ") + reason, false);
    finalizeTranscription(take, text, text, transcription, duration, false, !quitting);
}

void DictationResultPipeline::keepTakesAtQuit()
{
    // Emptying the member while taking its value means a second call finds nothing to deliver. The
    // value can also be left over from a take already delivered, which is why stillEnhancing is
    // asked next.
    const std::optional<Enhancing> enhancing = std::exchange(m_enhancing, std::nullopt);
    if (enhancing && stillEnhancing(enhancing->take)) {
        // Typing now would go to whatever window is in front while the program ends.
        deliverWithoutEnhancement(*enhancing->take, enhancing->transcription, enhancing->duration, enhancing->original,
            QStringLiteral("Sayloren quit before the enhancement finished."), true);
    }
    // Comes last, so that a take handed to the delivery just above is covered too if it is still
    // pending.
    m_delivery.recordUnfinishedTakes();
}

// The null test must come first, as the QPointer clears itself when the take is destroyed. It does
// not look at the enhancement phase itself: a current, unended take in the processing state is
// enough.
bool DictationResultPipeline::stillEnhancing(const QPointer<DictationTake>& take) const
{
    return take && take == currentTake() && !take->hasEnded()
        && m_session.appState.recordingState().is(RecordingState::Case::processing);
}

// Parameters are taken by value because the coroutine outlives the call that started it;
// references to the caller's locals would dangle after the first suspension.
QCoro::Task<> DictationResultPipeline::enhanceAndFinalize(FinalizedTranscription transcription, double duration,
    QString text, QString original, EnhancementModel model, QString apiKey, std::optional<QString> prompt,
    std::optional<QString> vocabulary, QPointer<DictationTake> take)
{
    // The pipeline can be destroyed while the coroutine is suspended. After each co_await `self`
    // is therefore tested before stillEnhancing, which already reads members.
    QPointer<DictationResultPipeline> self(this);

    std::optional<QString> screenContext;
    // The screen context is optional: without the permission, or when the capture gives nothing,
    // the model is asked with the text alone.
    if (m_session.permissionsManager.hasScreenRecordingPermission()) {
        const std::optional<ScreenContextManager::ScreenContext> context
            = co_await m_session.screenContextManager.captureContext();
        if (!self || !stillEnhancing(take))
            co_return;
        if (context)
            screenContext = context->promptText();
    }

    const Expected<QString, AIEnhancementEngine::EnhancementError> enhanced
        = co_await m_session.enhancementEngine.enhance(text, model, apiKey, prompt, vocabulary, screenContext);
    // While the model answered, the take may have been ended (its deadline, a press) and another
    // begun; finishing this one now would deliver into the other.
    if (!self || !stillEnhancing(take)) {
        debugPrint("Dropping an enhancement for a take that has ended");
        co_return;
    }

    if (enhanced) {
        take->cancelEnhancementDeadline();
        take->endEnhancementPhase();
        // `text` is what the model was given, with the trigger phrase cut out, and is stored as
        // the raw text. The last argument marks the output as rewritten, so it is pasted whole.
        finalizeTranscription(*take, *enhanced, text, transcription, duration, true);
        co_return;
    }

    // On an error the full cleaned transcript is delivered, trigger phrase included, because no
    // rewrite acted on the phrase.
    deliverWithoutEnhancement(*take, transcription, duration, original, enhanced.error().description());
}

DictationDelivery::Dependencies DictationResultPipeline::deliveryDependencies()
{
    // The values are matched to the members of Dependencies by position, so both lists must keep
    // the same order.
    return { m_session.settings, m_session.notificationManager, m_session.errorLogger, m_session.clock,
        m_session.notificationCenter, m_session.historyManager, m_session.performanceMonitor,
        m_session.textInsertionManager, m_session.transcriptChain, m_session.correctionLearner,
        m_session.autoSendService, m_session.workspace };
}

void DictationResultPipeline::finalizeTranscription(DictationTake& take, const QString& outputText,
    const QString& rawTranscriptionText, const FinalizedTranscription& transcription, double duration, bool rewritten,
    bool insert)
{
    m_session.appState.setRecordingStatusDetail(QStringLiteral("Finalising text..."));
    // The size has to be read before the recording is moved out further down; afterwards the take
    // has no audio and the metadata would lack a byte count.
    const std::optional<qint64> audioByteCount = take.audio ? std::optional<qint64>(take.audio->size()) : std::nullopt;

    DictationDelivery::Item item;
    item.outputText = outputText;
    item.rawTranscriptionText = rawTranscriptionText;
    item.transcription = transcription;
    item.duration = duration;
    item.metadata = take.buildHistoryMetadata(audioByteCount, duration);
    // Moves the recording into the item and leaves the take with an explicit empty value, so that
    // it has a single holder.
    item.audio = std::exchange(take.audio, std::nullopt);
    item.recordingStartedAt = take.recordingStartedAt();
    // A take without a session counts as not transcribed on the device, so its text is not
    // searched for tasks.
    item.transcribedOnDevice = take.session() && !take.session()->kind.is(RecordingEngineKind::Case::cloud);
    item.target = take.target;
    item.rewritten = rewritten;
    item.insert = insert;

    // The delivery calls returnToIdle on this object before the insertion has finished, so the
    // take may already be finished when this call returns.
    m_delivery.deliver(std::move(item), take);
}

void DictationResultPipeline::returnToIdle(DictationTake& take)
{
    take.finish(DictationTake::Outcome::delivered);
}

// Compares addresses, not contents: two takes with equal data are still different takes.
bool DictationResultPipeline::isCurrent(const DictationTake& take) const
{
    return currentTake() == &take;
}

void DictationResultPipeline::close(DictationTake& take)
{
    m_owner.releaseTake(&take);
}
