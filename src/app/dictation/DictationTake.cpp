/*
 * Keeps the state of one dictation from its recording to its end: phase times and metadata for the
 * history, two timers, and the undo steps for what the take changed outside itself. The begin and
 * end calls of each phase work as pairs, the first storing a start time and the second turning it
 * into a latency. Undo steps are stored with hold and run by release, either early or when the
 * take finishes. Finishing happens once, whatever the outcome: it stops the timers and the live
 * stream, runs the remaining undo steps and then emits the signal.
 */
#include "app/dictation/DictationTake.h"

#include "app/dictation/CloudLiveStream.h"
#include "services/records/PerformanceMonitor.h"
#include "services/settings/AppState.h"

DictationTake::DictationTake(AppState& appState, Clock& clock, PerformanceMonitor& performanceMonitor, QObject* parent)
    : QObject(parent)
    , m_appState(appState)
    , m_clock(clock)
    , m_performanceMonitor(performanceMonitor)
{ }

QString DictationTake::recordingStatusText(const AIModel& model)
{
    switch (model.speechProvider()) {
    case SpeechProvider::groq:
        return QStringLiteral("Recording for Groq Whisper...");
    case SpeechProvider::deepgram:
        return QStringLiteral("Recording for Deepgram...");
    case SpeechProvider::localWhisper:
        return QStringLiteral("Recording locally with ") + model.name + QStringLiteral("...");
    case SpeechProvider::systemSpeech:
    case SpeechProvider::cloud:
        break;
    }
    return QStringLiteral("Recording with System Speech...");
}

// Clears before looking at the model, so a call without one leaves empty metadata and no status
// text.
void DictationTake::resetProcessingMetadata(const std::optional<AIModel>& model)
{
    m_metadata = {};
    m_recordingStartedAt.reset();
    m_transcriptionPhaseStartedAt.reset();
    m_enhancementPhaseStartedAt.reset();
    m_appState.setRecordingStatusDetail(std::nullopt);
    if (!model)
        return;
    m_metadata.transcriptionProvider = model->speechProviderLabel();
    // These two branches record a fixed model name in the metadata; other models are recorded
    // under their own name.
    if (model->id == QLatin1String("groq-whisper-large-v3-turbo"))
        m_metadata.transcriptionModel = QStringLiteral("whisper-large-v3-turbo");
    else if (model->id.contains(QLatin1String("deepgram")))
        m_metadata.transcriptionModel = QStringLiteral("nova-2");
    else
        m_metadata.transcriptionModel = model->name;
}

void DictationTake::beginRecordingPhase(const AIModel& model)
{
    // Has to come first, because the reset also clears the start time and the status text set
    // below.
    resetProcessingMetadata(model);
    m_recordingStartedAt = m_clock.now();
    m_appState.setRecordingStatusDetail(recordingStatusText(model));
}

void DictationTake::beginTranscriptionPhase(
    const std::optional<QString>& provider, const std::optional<QString>& model, const QString& status)
{
    m_transcriptionPhaseStartedAt = m_clock.now();
    // An absent provider or model keeps the value stored when the recording began.
    if (provider)
        m_metadata.transcriptionProvider = provider;
    if (model)
        m_metadata.transcriptionModel = model;
    m_appState.setRecordingStatusDetail(status);
}

// With a recording started at 0 s, transcription begun at 5 s and ended at 7 s, the transcription
// latency is 2 s and the total 7 s. A phase that never began leaves its latency unset.
void DictationTake::endTranscriptionPhase()
{
    const QDateTime now = m_clock.now();
    if (m_transcriptionPhaseStartedAt)
        m_metadata.transcriptionLatency = Clock::secondsBetween(*m_transcriptionPhaseStartedAt, now);
    if (m_recordingStartedAt)
        m_metadata.totalLatency = Clock::secondsBetween(*m_recordingStartedAt, now);
}

void DictationTake::beginEnhancementPhase(EnhancementModel model)
{
    m_enhancementPhaseStartedAt = m_clock.now();
    const QString provider = EnhancementModels::providerLabel(model);
    const QString modelLabel = EnhancementModels::modelLabel(model);
    m_metadata.enhancementProvider = provider;
    m_metadata.enhancementModel = modelLabel;
    m_appState.setRecordingStatusDetail(QStringLiteral("Enhancing with ") + provider + QStringLiteral("..."));
    m_performanceMonitor.markEnhancementStarted(provider, modelLabel);
}

// Moves the total latency on to the end of the enhancement, replacing the value from the
// transcription phase. The fallback fields are passed on here, so they must be set before this
// call.
void DictationTake::endEnhancementPhase()
{
    const QDateTime now = m_clock.now();
    if (m_enhancementPhaseStartedAt)
        m_metadata.enhancementLatency = Clock::secondsBetween(*m_enhancementPhaseStartedAt, now);
    if (m_recordingStartedAt)
        m_metadata.totalLatency = Clock::secondsBetween(*m_recordingStartedAt, now);
    m_performanceMonitor.markEnhancementCompleted(m_metadata.usedFallback, m_metadata.fallbackReason);
}

// Fills in a copy, so the take's own metadata stays unchanged. A byte count already stored wins
// over the argument, and the total latency is measured up to now only if no phase end has set it.
TranscriptionProcessingMetadata DictationTake::buildHistoryMetadata(
    std::optional<qint64> audioByteCount, double duration) const
{
    TranscriptionProcessingMetadata metadata = m_metadata;
    if (!metadata.audioByteCount)
        metadata.audioByteCount = audioByteCount;
    metadata.recordingDuration = duration;
    if (!metadata.totalLatency && m_recordingStartedAt)
        metadata.totalLatency = Clock::secondsBetween(*m_recordingStartedAt, m_clock.now());
    return metadata;
}

// Stopping the timer here keeps the transcription timeout from ending a take that already has its
// result.
void DictationTake::acceptResult()
{
    m_resultAccepted = true;
    cancelSafetyTimer();
}

// Arming again replaces the earlier timer. The delay is given in seconds and converted, so 15
// becomes 15000 ms.
void DictationTake::armSafetyTimer(double seconds, std::function<void()> onTimeout)
{
    m_safetyTimer.cancel();
    m_safetyTimer = m_clock.callAfter(static_cast<Clock::Milliseconds>(seconds * 1000), this, std::move(onTimeout));
}

void DictationTake::cancelSafetyTimer()
{
    m_safetyTimer.cancel();
}

// Unlike the safety timer, this one takes its delay in milliseconds.
void DictationTake::armEnhancementDeadline(Clock::Milliseconds delay, std::function<void()> onDeadline)
{
    m_enhancementDeadline.cancel();
    m_enhancementDeadline = m_clock.callAfter(delay, this, std::move(onDeadline));
}

void DictationTake::cancelEnhancementDeadline()
{
    m_enhancementDeadline.cancel();
}

// Holding the same resource twice replaces the first undo step without running it.
void DictationTake::hold(Resource resource, std::function<void()> release)
{
    m_held[resource] = std::move(release);
}

void DictationTake::release(Resource resource)
{
    const auto held = m_held.find(resource);
    if (held == m_held.end())
        return;
    // The step is moved out and its entry erased before it runs, so a second release, even from
    // inside the step, finds nothing and the undo runs once.
    const std::function<void()> undo = std::move(held->second);
    m_held.erase(held);
    if (undo)
        undo();
}

void DictationTake::finish(Outcome outcome, const QString& message)
{
    if (m_ended)
        return;
    // Set before any cleanup, so a call that leads back here returns at once and the first outcome
    // stands.
    m_ended = true;
    m_safetyTimer.cancel();
    m_enhancementDeadline.cancel();
    // A stream the stop has not taken has nobody left to read its answer.
    if (liveStream) {
        liveStream->cancel();
        liveStream.reset();
    }
    // Removes the entry without running its undo step; for other outcomes the loop below runs it.
    if (outcome == Outcome::delivered)
        m_held.erase(Resource::typedAhead);
    // Resources already released when the capture stopped are no longer held and are passed over.
    for (const Resource resource : { Resource::captureHooks, Resource::mutedOutput, Resource::typedAhead })
        release(resource);
    // Emitted last, so listeners find the timers stopped and the resources released.
    emit finished(this, outcome, message);
}
