/*
 * Prepares the Silero voice-activity model once and turns windows of samples into speech spans.
 * prepare() awaits the package's manager and hands it to setReady(), which publishes the manager
 * and the ready flag together; speechSpans() copies that manager and awaits its segments, which
 * sampleIndex() converts from seconds to sample indices. Until a preparation has succeeded, a
 * non-empty window fails with modelUnavailable. The mutex is taken for short state changes and
 * released before every await, so the coroutines never suspend while holding it.
 */
#include "services/audio/FluidVADEngine.h"

#include "platform/SystemLog.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

namespace {

// Seconds of a segment to a sample index of a window of `count` samples: truncated, then kept inside.
qsizetype sampleIndex(double seconds, qsizetype count)
{
    // Truncation drops the part of a sample: 1.00005 s is 16000.8 samples and becomes index 16000.
    const double position = std::trunc(seconds * FluidVADEngine::kSampleRate);
    // NaN passes through a clamp unchanged and has no defined integer value, so it is caught
    // before the cast.
    if (std::isnan(position))
        return 0;
    // Clamping happens while the value is still a double, so an infinite or huge time cannot
    // overflow the integer. The upper bound is count itself, not count - 1, since a span's end is
    // one past its last sample.
    return static_cast<qsizetype>(std::clamp(position, 0.0, static_cast<double>(count)));
}

} // namespace

QString FluidVADError::description() const
{
    switch (m_case) {
    case Case::modelUnavailable:
        return QStringLiteral("The Silero voice-activity model is not available.");
    case Case::preparationInProgress:
        return QStringLiteral("The Silero voice-activity model is already being prepared.");
    case Case::package:
        return m_packageError.message;
    }
    return {};
}

FluidVADEngine::FluidVADEngine(AudioMLPackage& package, QObject* parent)
    : QObject(parent)
    , m_package(package)
    , m_segmentationConfig()
{ }

FluidVADEngine::~FluidVADEngine()
{
    // Another instance may have become the shared one; it must stay registered.
    if (shared() == this)
        setShared(nullptr);
}

void FluidVADEngine::setReady(bool ready, std::shared_ptr<AudioMLPackage::VoiceActivityManager> manager)
{
    bool changed = false;
    {
        QMutexLocker lock(&m_lock);
        m_manager = std::move(manager);
        // exchange() returns the previous flag, so the signal goes out on a real change and not on
        // a repeated failure. It is emitted after the lock is released, because a slot that calls
        // back into the engine would otherwise block on this non-recursive mutex.
        changed = m_isReady.exchange(ready) != ready;
    }
    if (changed)
        emit isReadyChanged(ready);
}

QCoro::Task<Expected<void, FluidVADError>> FluidVADEngine::prepare(AudioMLPackage::ProgressHandler progress)
{
    {
        QMutexLocker lock(&m_lock);
        if (m_isReady.load())
            co_return {};
        if (m_isPreparing)
            co_return unexpected(FluidVADError::preparationInProgress());
        // Claimed under the same lock as the checks above, so two calls cannot both start loading.
        m_isPreparing = true;
    }

    AudioMLPackage::VoiceActivityOptions options;
    options.threshold = kSpeechThreshold;
    options.debugMode = false;
    options.computeUnits = AudioMLPackage::ComputeUnits::all;
    AudioMLPackage::ProgressHandler forward;
    if (progress)
        forward = [progress](const AudioMLPackage::Progress& report) { progress(report); };

    // The engine can be destroyed while the package loads the model. After the await no member may
    // be touched until this pointer has been checked.
    QPointer<FluidVADEngine> self(this);
    Expected<std::shared_ptr<AudioMLPackage::VoiceActivityManager>> created
        = co_await m_package.makeVoiceActivityManager(options, forward);
    if (!self)
        co_return unexpected(FluidVADError::modelUnavailable());

    Expected<void, FluidVADError> outcome;
    if (!created) {
        setReady(false, nullptr);
        qCDebug(vadLog).noquote() << "Silero VAD of the audio package failed to load:" << created.error().message;
        outcome = unexpected(FluidVADError::package(created.error()));
    } else if (!*created || !(*created)->isModelLoaded()) {
        setReady(false, nullptr);
        qCDebug(vadLog).noquote() << "Silero VAD of the audio package failed to load:"
                                  << FluidVADError::modelUnavailable().description();
        outcome = unexpected(FluidVADError::modelUnavailable());
    } else {
        setReady(true, std::move(*created));
        qCDebug(vadLog).noquote() << "Silero VAD ready; models in" << AudioMLPackage::modelsFolder();
        if (progress)
            progress(AudioMLPackage::Progress { 1.0 });
    }
    {
        // Every path that finds the engine alive comes through here, failures included, so a
        // failed preparation can be tried again.
        QMutexLocker lock(&m_lock);
        m_isPreparing = false;
    }
    co_return outcome;
}

QCoro::Task<Expected<QList<SpeechSpan>, FluidVADError>> FluidVADEngine::speechSpans(QList<float> samples)
{
    if (samples.isEmpty())
        co_return QList<SpeechSpan>();

    std::shared_ptr<AudioMLPackage::VoiceActivityManager> manager;
    {
        QMutexLocker lock(&m_lock);
        if (m_isReady.load())
            manager = m_manager;
    }
    if (!manager)
        co_return unexpected(FluidVADError::modelUnavailable());

    // Taken before the samples are moved into the call below, after which their size is lost.
    const qsizetype count = samples.size();
    // The manager is held by this frame, so the engine may go away while the package works.
    const Expected<QList<AudioMLPackage::SpeechSegment>> segments
        = co_await manager->segmentSpeech(std::move(samples), m_segmentationConfig);
    if (!segments)
        co_return unexpected(FluidVADError::package(segments.error()));

    QList<SpeechSpan> spans;
    for (const AudioMLPackage::SpeechSegment& segment : *segments) {
        const SpeechSpan span { sampleIndex(segment.startTime, count), sampleIndex(segment.endTime, count) };
        // A segment that lies outside the window or is shorter than a sample ends up with start
        // equal to end and is dropped.
        if (span.isValid())
            spans.append(span);
    }
    co_return spans;
}
