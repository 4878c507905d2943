/*
 * Transcribes speech while it is being recorded and settles the final text when the recording
 * ends. start opens a session and a repeating timer, append collects buffers under a mutex, and
 * each tick decodes recent audio and posts confirmed and pending text. end stops the timer, waits
 * for a running tick, decodes what the ticks left over and delivers the whole text. Work that was
 * suspended compares its session id with the current one, so results of a dropped session are
 * ignored. Tick results change the state only through the session-checked helpers or after the
 * same check.
 */
#include "services/recognition/WhisperLiveStream.h"

#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "services/recognition/WhisperAudio.h"
#include "services/recognition/WhisperErrors.h"
#include "services/recognition/WhisperModelLoader.h"
#include "services/recognition/WhisperTextRules.h"
#include "services/recognition/WhisperWork.h"
#include "services/records/PerformanceMonitor.h"
#include "services/settings/AppSettings.h"

#include <QPointer>
#include <QScopeGuard>

namespace {
using WhisperError = WhisperEngine::WhisperError;
using WhisperErrors::asError;
using WhisperErrors::transcriptionFailure;
using WhisperErrors::whisperFailure;

// The label the end of a stream gives the performance records.
const char* const kStreamEngineLabel = "Whisper (whisper.cpp)";

QString trimmedText(const QString& text)
{
    return text.trimmed();
}
} // namespace

WhisperLiveStream::WhisperLiveStream(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{ }

// Ends the ticking; coroutines still suspended find their QPointer null when they resume and leave
// the object alone.
WhisperLiveStream::~WhisperLiveStream()
{
    m_liveTimer.cancel();
}

void WhisperLiveStream::start(ResultCompletion completion)
{
    // Must come first: it ends an earlier stream, gives back its job and creates the session id
    // that the new job is held under.
    reset();
    // Each stream gets a fresh context, so a language detected in the previous one does not carry
    // over.
    m_streamContext = std::make_shared<DecodeContext>();
    qCInfo(whisperLog, "startStreamingTranscription, whisperPipeline=%s, isAvailable=%d",
        m_deps.loader.pipeline() ? "loaded" : "nil", m_deps.loader.isAvailable() ? 1 : 0);
    // Without a model the completion runs inside this call, and neither the job nor the timer is
    // started.
    if (!m_deps.loader.pipeline()) {
        qCCritical(whisperLog, "whisperPipeline is nil - modelNotLoaded");
        completion(whisperFailure(WhisperError::Case::modelNotLoaded));
        return;
    }
    holdStreamJob(m_streamingSessionID);
    emit textChanged(QString());
    {
        // Audio that arrived before this point belongs to no stream and is dropped.
        QMutexLocker lock(&m_bufferMutex);
        m_audioBuffers.clear();
    }
    // All preview state restarts together: the handled count refers to the buffer list just
    // emptied, and the segments and agreement words refer to text of the old stream.
    m_lastLiveTranscribedBufferCount = 0;
    m_isLiveTranscribing = false;
    m_liveSegmentTranscripts.clear();
    m_liveAgreementWords.clear();
    m_liveWindowTranscript.clear();
    m_liveWindowAgreementWords.clear();
    m_agreementEngine.reset();
    startLiveTimer();
}

// Buffers may arrive from another thread while a tick copies the list, hence the lock. They are
// kept until the stream ends, because trailing windows reread older audio and the batch fallback
// needs all of it.
void WhisperLiveStream::append(const AudioBuffer& buffer)
{
    QMutexLocker lock(&m_bufferMutex);
    m_audioBuffers.append(buffer);
}

// Drops the running session. A completion already handed to end but not yet called will not be
// called after this.
void WhisperLiveStream::reset()
{
    if (m_currentTick)
        m_currentTick->cancel();
    if (m_streamingTask)
        m_streamingTask->cancel();
    // An abandoned take stops ticking and leaves no tick marked as running, so nothing of it is
    // decoded or posted any more.
    stopLiveTimer();
    // An old tick returns without clearing this flag once its session is stale, so it has to be
    // cleared here or the next stream would never tick.
    m_isLiveTranscribing = false;
    if (m_streamJobSession)
        releaseStreamJob(*m_streamJobSession);
    // The new id is what makes every result still under way count as stale.
    m_streamingSessionID = QUuid::createUuid();
}

void WhisperLiveStream::startLiveTimer()
{
    stopLiveTimer();
    Clock::Milliseconds interval = 4000;
    switch (m_deps.settings.previewTier()) {
    case PreviewTier::classic:
        interval = 4000;
        break;
    case PreviewTier::balanced:
        interval = 2000;
        break;
    case PreviewTier::reactive:
        interval = 1000;
        break;
    }
    // The interval is fixed when the stream starts, while each tick reads the tier anew. Changing
    // the tier during a stream therefore changes the audio window but not the pace.
    m_liveTimer = m_deps.clock.callEvery(interval, this, [this] { scheduleLiveTick(); });
}

void WhisperLiveStream::stopLiveTimer()
{
    m_liveTimer.cancel();
    m_liveTimer = TimerHandle();
}

void WhisperLiveStream::scheduleLiveTick()
{
    // One tick at a time: a firing during a running decode is skipped, and its audio is picked up
    // by a later tick or by the end of the stream.
    if (m_isLiveTranscribing || !m_deps.loader.pipeline())
        return;
    const PreviewTier tier = m_deps.settings.previewTier();
    QList<AudioBuffer> buffers;
    int count = 0;
    {
        QMutexLocker lock(&m_bufferMutex);
        count = int(m_audioBuffers.size());
        if (m_lastLiveTranscribedBufferCount < count) {
            // The classic tier decodes only buffers not yet handled. The other tiers decode the
            // newest stretch again and again, overlapping earlier ticks, and sort out the new
            // words afterwards.
            buffers = tier == PreviewTier::classic
                ? m_audioBuffers.mid(m_lastLiveTranscribedBufferCount)
                : WhisperAudio::trailingBuffers(m_audioBuffers, kTrailingWindowSeconds);
        }
    }
    if (buffers.isEmpty() || m_lastLiveTranscribedBufferCount >= count)
        return;
    // Set before the coroutine is started, because it begins at once and may finish, clearing the
    // flag, before the call returns.
    m_isLiveTranscribing = true;
    auto work = std::make_shared<WhisperWork>();
    // Kept so that end can cancel this tick and wait for it.
    m_currentTick = work;
    static_cast<void>(runLiveTick(
        m_streamingSessionID, count, m_deps.loader.pipeline(), tier, std::move(buffers), m_streamContext, work));
}

QCoro::Task<> WhisperLiveStream::runLiveTick(QUuid session, int count, std::shared_ptr<Pipeline> pipeline,
    PreviewTier tier, QList<AudioBuffer> buffers, std::shared_ptr<DecodeContext> context,
    std::shared_ptr<WhisperWork> work)
{
    // Marks the work finished on every way out, including the early returns. finishStreaming waits
    // for this mark, so a path without it would hold up the final text for good.
    const auto finished = qScopeGuard([work] { work->markFinished(); });
    QPointer<WhisperLiveStream> self(this);
    const QDateTime start = m_deps.clock.now();

    Expected<QList<float>, WhisperError> samples = WhisperAudio::resampleTo16kMono(buffers);
    buffers.clear();
    if (!samples) {
        handleLiveTickFailure(session, samples.error().description());
        co_return;
    }
    // A cheap loudness test that spares silent audio both speech detection and decoding.
    if (WhisperAudio::rootMeanSquare(*samples) <= kSilenceLevel) {
        markTickSilent(session, count);
        co_return;
    }
    const qsizetype windowSamples = samples->size();
    const std::optional<QList<float>> speech
        = co_await m_deps.decoder.joinedSpeechSamples(*samples, QStringLiteral("live tick"));
    if (!self)
        co_return;
    if (!speech) {
        markTickSilent(session, count);
        co_return;
    }
    // The busy flag now belongs to a newer session, so it is left as it is.
    if (session != m_streamingSessionID)
        co_return;
    // Cancelled within the same session, which is what end does. The handled count stays put, so
    // this audio falls to the final tail.
    if (work->isCancelled()) {
        m_isLiveTranscribing = false;
        co_return;
    }
    // Detects until some decode of this stream has found a language; from then on the context
    // supplies it.
    const bool detect = !context->detectedLanguage.has_value();
    const Expected<WhisperTranscriptionResult> result
        = co_await m_deps.decoder.decodeWindow(*speech, pipeline, detect, false, context);
    if (!self)
        co_return;
    if (!result) {
        handleLiveTickFailure(session, result.error().message);
        co_return;
    }
    const double elapsed = Clock::secondsBetween(start, m_deps.clock.now());
    if (PerformanceMonitor* monitor = performanceMonitor())
        monitor->recordLiveTickLatency(elapsed);
    const QString text = trimmedText(result->outputText);
    qCInfo(whisperLog, "P7_TICK tier=%s window=%.2fs decodeWindow=%.2fs elapsed=%.3fs", qUtf8Printable(tierName(tier)),
        double(windowSamples) / WhisperAudio::kSampleRate, double(speech->size()) / WhisperAudio::kSampleRate, elapsed);
    // There is no cancel check after the decode, so a tick that completes once end was called
    // still commits its text. This is in order because the tail waits for the tick and then reads
    // the updated count.
    applyLiveTickResult(session, text, tier, result->agreementWords, count);
}

// Silent audio counts as handled. The count is the one taken when the tick began, so buffers
// appended since then are still to be decoded.
void WhisperLiveStream::markTickSilent(const QUuid& session, int count)
{
    if (session != m_streamingSessionID)
        return;
    m_isLiveTranscribing = false;
    m_lastLiveTranscribedBufferCount = count;
}

void WhisperLiveStream::handleLiveTickFailure(const QUuid& session, [[maybe_unused]] const QString& reason)
{
    // The buffers stay unhandled, for a later tick or the end of the stream.
    if (session != m_streamingSessionID)
        return;
    m_isLiveTranscribing = false;
    debugPrint("Live tick failed: %s", qUtf8Printable(reason));
}

// Folds a tick's text into the preview. The handled count and the segment list advance together
// here, because the final tail starts at that count and is joined to those segments.
void WhisperLiveStream::applyLiveTickResult(const QUuid& session, const QString& text, PreviewTier tier,
    const std::optional<QList<AgreementWord>>& words, int count)
{
    if (session != m_streamingSessionID)
        return;
    m_isLiveTranscribing = false;
    // The count is not advanced, so the same audio is decoded again later and nothing is lost from
    // the final text.
    if (text.isEmpty() || WhisperTextRules::isHallucination(text)) {
        qCInfo(whisperLog, "P7_TICK_DISCARDED empty-or-hallucination; buffers retained for tail");
        return;
    }
    QString delta;
    std::optional<QList<AgreementWord>> deltaWords;
    if (tier == PreviewTier::classic) {
        delta = text;
        deltaWords = words;
    } else {
        // Windows overlap, so only what goes beyond the previous window's text is new. Words are
        // reduced in the same way against the previous window's words.
        delta = WhisperTextRules::windowDeltaText(m_liveWindowTranscript, text);
        if (words)
            deltaWords = WhisperTextRules::windowDeltaWords(m_liveWindowAgreementWords, *words);
    }
    // Remembered even when the tick turns out to add nothing, so that the next window is compared
    // with the newest text.
    m_liveWindowTranscript = text;
    if (words && !words->isEmpty())
        m_liveWindowAgreementWords = *words;
    if (delta.isEmpty()) {
        qCInfo(whisperLog, "P7_TICK_DISCARDED empty-delta; buffers retained for tail");
        return;
    }

    m_lastLiveTranscribedBufferCount = count;
    m_liveSegmentTranscripts << delta;

    QString confirmed;
    QString pending;
    // With no word timings to compare, all segments but the newest count as confirmed. After
    // "hello there" and "how are you", the first is confirmed and the second is pending.
    if (!words || words->isEmpty()) {
        confirmed = m_liveSegmentTranscripts.mid(0, m_liveSegmentTranscripts.size() - 1).join(QLatin1Char(' '));
        pending = delta;
    } else {
        if (deltaWords)
            m_liveAgreementWords.append(*deltaWords);
        // The engine is given the whole word list gathered so far, not just the words of this
        // tick.
        const AgreementSnapshot snapshot = m_agreementEngine.ingest(m_liveAgreementWords);
        confirmed = snapshot.confirmedWords.join(QLatin1Char(' '));
        pending = snapshot.hypothesisWords.join(QLatin1Char(' '));
    }
    const double elapsed
        = m_streamingSessionStartedAt ? Clock::secondsBetween(*m_streamingSessionStartedAt, m_deps.clock.now()) : 0.0;
    qCInfo(whisperLog, "P7_UPDATE tier=%s elapsed=%.3fs confirmed=%d pending=%d", qUtf8Printable(tierName(tier)),
        elapsed, WhisperTextRules::whitespaceWordCount(confirmed), WhisperTextRules::whitespaceWordCount(pending));
    m_deps.notifications.post(QStringLiteral("LiveTranscriptionUpdate"),
        { { QStringLiteral("text"), confirmed }, { QStringLiteral("pending"), pending } });
}

// MARK: End of a stream

void WhisperLiveStream::end(ResultCompletion completion)
{
    // First of all, so that no new tick can begin while the stream is being finished.
    stopLiveTimer();
    if (!m_deps.loader.pipeline()) {
        qCCritical(whisperLog, "whisperPipeline nil at endStreaming");
        // The model may have been unloaded since start; the job must be given back here, as no
        // later step will do it.
        releaseStreamJob(m_streamingSessionID);
        completion(whisperFailure(WhisperError::Case::modelNotLoaded));
        return;
    }
    const QUuid session = m_streamingSessionID;
    std::shared_ptr<WhisperWork> previousTick = m_currentTick;
    if (previousTick)
        previousTick->cancel();
    // A second call for the same stream cancels the first one's settling, which stops at its next
    // check.
    if (m_streamingTask)
        m_streamingTask->cancel();
    auto work = std::make_shared<WhisperWork>();
    m_streamingTask = work;
    // Begins on a later turn, so the completion never runs inside this call.
    QMetaObject::invokeMethod(
        this,
        [this, session, pipeline = m_deps.loader.pipeline(), previousTick, work, completion = std::move(completion)] {
            static_cast<void>(finishStreaming(session, pipeline, previousTick, work, completion));
        },
        Qt::QueuedConnection);
}

bool WhisperLiveStream::isStale(const QUuid& session, const std::shared_ptr<WhisperWork>& work) const
{
    // Two separate reasons to stop: a later end or a reset cancels the work, and a new session
    // replaces the id.
    return work->isCancelled() || session != m_streamingSessionID;
}

QCoro::Task<> WhisperLiveStream::finishStreaming(QUuid session, std::shared_ptr<Pipeline> pipeline,
    std::shared_ptr<WhisperWork> previousTick, std::shared_ptr<WhisperWork> work, ResultCompletion completion)
{
    const auto finished = qScopeGuard([work] { work->markFinished(); });
    QPointer<WhisperLiveStream> self(this);
    // Waits for the tick so that both do not decode at once, and so that its segments and handled
    // count are settled before the tail is cut.
    if (previousTick) {
        qCInfo(whisperLog, "Cancelling in-flight live tick before final tail");
        co_await previousTick->waitUntilFinished();
    }
    if (!self || work->isCancelled())
        co_return;
    if (session != m_streamingSessionID) {
        qCInfo(whisperLog, "Abandoning stale streaming finalization");
        co_return;
    }
    const QDateTime settleStart = m_deps.clock.now();
    co_await decodeStreamTail(session, std::move(pipeline), work, std::move(completion));
    if (self)
        qCInfo(
            whisperLog, "Streaming settle finished in %.3fs", Clock::secondsBetween(settleStart, m_deps.clock.now()));
}

QCoro::Task<> WhisperLiveStream::decodeStreamTail(
    QUuid session, std::shared_ptr<Pipeline> pipeline, std::shared_ptr<WhisperWork> work, ResultCompletion completion)
{
    if (isStale(session, work))
        co_return;
    QPointer<WhisperLiveStream> self(this);
    QList<AudioBuffer> all;
    QList<AudioBuffer> tail;
    {
        QMutexLocker lock(&m_bufferMutex);
        qCInfo(whisperLog, "endStreamingTranscription: buffers=%d committedSegments=%d whisperPipeline=%s",
            int(m_audioBuffers.size()), int(m_liveSegmentTranscripts.size()),
            m_deps.loader.pipeline() ? "loaded" : "nil");
        // Takes the buffers out of the stream; audio appended after this moment is not part of the
        // final text.
        all = std::exchange(m_audioBuffers, {});
    }
    // With no committed text the whole recording is decoded, including parts the ticks took for
    // silence. With 100 buffers of which 60 are handled, the tail is the last 40 if there are
    // segments, and all 100 if there are none.
    const qsizetype start = m_liveSegmentTranscripts.isEmpty() ? 0 : m_lastLiveTranscribedBufferCount;
    if (start < all.size())
        tail = all.mid(start);
    const QStringList segments = m_liveSegmentTranscripts;

    double audioSeconds = 0.0;
    QString disposition = QStringLiteral("noSpeech");
    if (!all.isEmpty()) {
        // The floor of 1 keeps a buffer with a zero rate from causing a division by zero.
        for (const AudioBuffer& buffer : std::as_const(all))
            audioSeconds += double(buffer.frameLength()) / std::max(1.0, buffer.format.sampleRate);
        // Words came in but too few were ever confirmed, so the preview is a weak basis. The flag
        // only asks for a full decode; the duration limit below decides whether it takes place.
        m_agreementEngine.shouldUseBatchFallback
            = m_agreementEngine.receivedWords() && m_agreementEngine.confirmed().size() < kMinimumConfirmedWords;
        disposition = m_agreementEngine.shouldUseBatchFallback && audioSeconds <= kFullAudioFallbackLimitSeconds
            ? QStringLiteral("batchFallback")
            : QStringLiteral("streamed");
    }
    qCInfo(whisperLog, "P7_DISPOSITION disposition=%s confirmed=%d audio=%.2fs", qUtf8Printable(disposition),
        int(m_agreementEngine.confirmed().size()), audioSeconds);

    if (disposition == QLatin1String("batchFallback")) {
        const QDateTime fallbackStart = m_deps.clock.now();
        qCInfo(whisperLog, "Agreement requested full-audio batch fallback");
        const Expected<QString> fallback = co_await runAgreementBatchFallback(all, pipeline, session, work);
        if (!self)
            co_return;
        // A text the final assembly would drop (empty or invented) is no answer: delivering it would
        // throw away the committed segments.
        if (fallback && !WhisperTextRules::assembleStream({}, *fallback).finalText.isEmpty()) {
            qCInfo(whisperLog, "Agreement batch fallback finished in %.3fs",
                Clock::secondsBetween(fallbackStart, m_deps.clock.now()));
            // The fallback text covers the full recording, so it is delivered with an empty
            // segment list; adding the segments would repeat their words.
            if (!isStale(session, work))
                finishStreamingResult(session, {}, *fallback, std::move(completion));
            co_return;
        }
        if (isStale(session, work))
            co_return;
        qCCritical(whisperLog, "Agreement batch fallback failed; retaining normal tail result");
    } else if (!all.isEmpty() && m_agreementEngine.shouldUseBatchFallback) {
        qCInfo(whisperLog, "Agreement fallback skipped at %.2fs; max duration is %.2fs", audioSeconds,
            kFullAudioFallbackLimitSeconds);
    }
    all.clear();

    // The ticks handled everything, so the committed segments alone make up the final text.
    if (tail.isEmpty()) {
        if (segments.isEmpty())
            qCInfo(whisperLog, "No speech buffers committed at endStreaming");
        finishStreamingResult(session, segments, std::nullopt, std::move(completion));
        co_return;
    }
    qCInfo(whisperLog, "Task started: decoding tail of %d buffers", int(tail.size()));
    qint64 frames = 0;
    for (const AudioBuffer& buffer : std::as_const(tail))
        frames += qint64(buffer.frameLength());
    const double rate = tail.front().format.sampleRate;
    qCInfo(
        whisperLog, "Tail audio: %.2fs (%d frames, %.0fHz)", rate > 0 ? double(frames) / rate : 0.0, int(frames), rate);

    Expected<QList<float>, WhisperError> samples = WhisperAudio::resampleTo16kMono(tail);
    tail.clear();
    if (!samples) {
        qCCritical(whisperLog, "Transcription Task FAILED: %s", qUtf8Printable(samples.error().description()));
        deliverAfterTailFailure(session, segments, asError(samples.error()), std::move(completion));
        co_return;
    }
    qCInfo(whisperLog, "Converted tail to %d samples", int(samples->size()));
    if (isStale(session, work))
        co_return;
    const std::optional<QList<float>> speech
        = co_await m_deps.decoder.joinedSpeechSamples(*samples, QStringLiteral("final tail"));
    if (!self)
        co_return;
    // No speech since the last committed segment: the segments are the answer, and this is not an
    // error.
    if (!speech) {
        if (!isStale(session, work))
            finishStreamingResult(session, segments, std::nullopt, std::move(completion));
        co_return;
    }
    if (PerformanceMonitor* monitor = performanceMonitor())
        monitor->markTranscriptionStarted(QString::fromLatin1(kStreamEngineLabel), modelNameForRecords());
    const std::optional<Expected<WhisperTranscriptionResult>> settled
        = co_await settleTail(*speech, pipeline, session, work);
    if (!self)
        co_return;
    // An absent outer value means the settling was stopped, so nothing is delivered. A present
    // value holding an error means that all passes failed.
    if (!settled) {
        qCInfo(whisperLog, "Final streaming settle cancelled");
        co_return;
    }
    if (!*settled) {
        qCCritical(whisperLog, "Transcription Task FAILED: %s", qUtf8Printable(settled->error().message));
        deliverAfterTailFailure(session, segments, settled->error(), std::move(completion));
        co_return;
    }
    const WhisperTranscriptionResult& result = settled->value();
    const QString tailText = trimmedText(result.outputText);
    qCInfo(whisperLog, "Tail transcription: chars=%d", int(tailText.size()));
    if (PerformanceMonitor* monitor = performanceMonitor())
        monitor->markTranscriptionCompleted(WhisperTextRules::wordCount(result.outputText));
    if (isStale(session, work))
        co_return;
    // An empty tail is passed as absent, leaving the segments to form the text.
    finishStreamingResult(
        session, segments, tailText.isEmpty() ? std::nullopt : std::optional<QString>(tailText), std::move(completion));
}

// Decodes the whole recording in one final pass. It only returns a text or an error and leaves the
// segments untouched, so the caller can still go on with the tail after a failure.
QCoro::Task<Expected<QString>> WhisperLiveStream::runAgreementBatchFallback(
    QList<AudioBuffer> buffers, std::shared_ptr<Pipeline> pipeline, QUuid session, std::shared_ptr<WhisperWork> work)
{
    const Error noAudio = asError(WhisperError(WhisperError::Case::noAudioData));
    if (buffers.isEmpty() || isStale(session, work))
        co_return unexpected(noAudio);
    QPointer<WhisperLiveStream> self(this);
    Expected<QList<float>, WhisperError> samples = WhisperAudio::resampleTo16kMono(buffers);
    buffers.clear();
    if (!samples)
        co_return unexpected(asError(samples.error()));
    const std::optional<QList<float>> speech
        = co_await m_deps.decoder.joinedSpeechSamples(*samples, QStringLiteral("agreement batch fallback"));
    if (!self || !speech)
        co_return unexpected(noAudio);
    // Holds its own reference, because a new stream replaces m_streamContext while this one may
    // still be waiting.
    const std::shared_ptr<DecodeContext> context = m_streamContext;
    // Detects when no language is known yet. Once it is known, detection stays on only for
    // translation.
    const bool detect = context->detectedLanguage ? m_deps.settings.translateToEnglish() : true;
    const Expected<WhisperTranscriptionResult> result
        = co_await m_deps.decoder.decodeWindow(*speech, pipeline, detect, true, context);
    if (!result)
        co_return unexpected(result.error());
    co_return trimmedText(result->outputText);
}

// Decodes the same speech three times and prefers a text that at least two passes agree on, so
// that a single odd decode does not decide the result.
QCoro::Task<std::optional<Expected<WhisperTranscriptionResult>>> WhisperLiveStream::settleTail(
    QList<float> speech, std::shared_ptr<Pipeline> pipeline, QUuid session, std::shared_ptr<WhisperWork> work)
{
    QPointer<WhisperLiveStream> self(this);
    const QDateTime settleStart = m_deps.clock.now();
    const std::shared_ptr<DecodeContext> context = m_streamContext;
    // Successful passes in pass order; a failed pass is left out rather than failing the others.
    QList<WhisperTranscriptionResult> passes;
    std::optional<Error> lastError;
    for (int pass = 0; pass < 3; ++pass) {
        // Checked before each pass, so a cancelled stream stops after the decode under way instead
        // of running all three.
        if (!self || isStale(session, work))
            co_return std::nullopt;
        // Worked out anew for each pass, since the first one may have found the language for the
        // rest.
        const bool detect = context->detectedLanguage ? m_deps.settings.translateToEnglish() : true;
        Expected<WhisperTranscriptionResult> result
            = co_await m_deps.decoder.decodeWindow(speech, pipeline, detect, true, context);
        if (!self)
            co_return std::nullopt;
        if (result)
            passes << std::move(*result);
        else
            lastError = result.error();
    }
    // Each completed pass leaves either a result or an error, so with no results lastError is set.
    if (passes.isEmpty())
        co_return Expected<WhisperTranscriptionResult>(unexpected(*lastError));
    const double seconds = Clock::secondsBetween(settleStart, m_deps.clock.now());
    for (qsizetype i = 0; i < passes.size(); ++i) {
        const QString text = trimmedText(passes.at(i).outputText);
        qsizetype agreeing = 0;
        for (const WhisperTranscriptionResult& other : std::as_const(passes))
            agreeing += trimmedText(other.outputText) == text ? 1 : 0;
        // The count includes the text itself, so 2 means one other pass matches exactly. For
        // "yes", "yes." and "yes" the first has a count of 2 and is chosen.
        if (agreeing >= 2) {
            qCInfo(whisperLog, "Tail settle chose exact agreement across %d/3 passes in %.3fs", int(agreeing), seconds);
            co_return Expected<WhisperTranscriptionResult>(passes.at(i));
        }
    }
    // Also reached when only one pass succeeded, as its count can be no more than 1.
    qCInfo(whisperLog, "Tail settle found no exact pair; chose first pass in %.3fs", seconds);
    co_return Expected<WhisperTranscriptionResult>(passes.front());
}

// Text already committed is worth more than an error: when the segments give a final text, they
// are delivered as a success and the tail's failure is only logged.
void WhisperLiveStream::deliverAfterTailFailure(
    const QUuid& session, const QStringList& segments, const Error& error, ResultCompletion completion)
{
    if (session != m_streamingSessionID)
        return;
    // Asks the same assembly that builds the final text, so segments it would drop entirely do not
    // hide the error.
    if (!WhisperTextRules::assembleStream(segments, std::nullopt).finalText.isEmpty()) {
        finishStreamingResult(session, segments, std::nullopt, std::move(completion));
        return;
    }
    debugPrint("Streaming transcription failed: %s", qUtf8Printable(error.message));
    releaseStreamJob(session);
    completion(unexpected(transcriptionFailure(error)));
}

// Builds the final text from the segments and the tail. An empty text is still a success,
// delivered as an empty result.
void WhisperLiveStream::finishStreamingResult(
    QUuid session, const QStringList& segments, const std::optional<QString>& tail, ResultCompletion completion)
{
    const WhisperTextRules::StreamText text = WhisperTextRules::assembleStream(segments, tail);
    WhisperTranscriptionResult result;
    if (!text.finalText.isEmpty()) {
        // Corrections run once more over the joined text, as the parts were only corrected
        // separately. originalText keeps the joined text from before this step.
        result.outputText = m_deps.decoder.corrected(text.finalText);
        result.originalText = text.finalText;
        result.committedPrefix = text.committedText;
    } else {
        qCInfo(whisperLog, "No speech in final streaming result");
    }
    // Delivered on a later turn, so the completion never runs inside the step that finished the text.
    QPointer<WhisperLiveStream> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, session, result, completion] {
            // Tested again at delivery, because a reset or a new start may have come in between
            // the queueing and this turn.
            if (!self || session != self->m_streamingSessionID)
                return;
            emit self->textChanged(result.outputText);
            // The job ends before the completion runs, so a completion that starts the next stream
            // does not find the old job still held.
            self->releaseStreamJob(session);
            if (!result.outputText.isEmpty())
                qCInfo(whisperLog, "Final cleaned: chars=%d", int(result.outputText.size()));
            completion(result);
        },
        Qt::QueuedConnection);
}

// At most one job is held; an older one is given back first, so every jobStarted is matched before
// the next.
void WhisperLiveStream::holdStreamJob(const QUuid& session)
{
    if (m_streamJobSession)
        releaseStreamJob(*m_streamJobSession);
    m_streamJobSession = session;
    emit jobStarted();
}

void WhisperLiveStream::releaseStreamJob(const QUuid& session)
{
    // A session that does not hold the job changes nothing, so releasing twice emits jobEnded only
    // once.
    if (m_streamJobSession != session)
        return;
    m_streamJobSession.reset();
    emit jobEnded();
}

QString WhisperLiveStream::modelNameForRecords() const
{
    // The loader may have no model name by the time the tail is recorded, so a placeholder takes
    // its place.
    return m_deps.loader.loadedModelName().value_or(QStringLiteral("unknown"));
}

PerformanceMonitor* WhisperLiveStream::performanceMonitor() const
{
    return m_deps.performanceMonitor ? m_deps.performanceMonitor() : nullptr;
}

QString WhisperLiveStream::tierName(PreviewTier tier)
{
    switch (tier) {
    case PreviewTier::classic:
        return QStringLiteral("classic");
    case PreviewTier::balanced:
        return QStringLiteral("balanced");
    case PreviewTier::reactive:
        return QStringLiteral("reactive");
    }
    return {};
}
