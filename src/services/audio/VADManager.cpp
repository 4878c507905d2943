/*
 * Decides where and whether speech occurs, by signal energy or with the Silero engine. Live
 * buffers go through processAudioBuffer(), which judges them by energy and keeps a bounded
 * history; analyzeSpeech() later folds a list of such results into segments, durations and a
 * verdict on the take. Decode windows go through detectSpeechSpans(), which prepares Silero on
 * first need and uses it when it is ready and the rate fits, and the energy rule otherwise. The
 * chosen method and thresholds come from the stored defaults. With detection disabled, everything
 * counts as speech.
 */
#include "services/audio/VADManager.h"

#include "core/Clock.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

namespace {

const QString kMethodKey = QStringLiteral("vadMethod");
const QString kSensitivityKey = QStringLiteral("vadSensitivity");
const QString kMinimumSpeechDurationKey = QStringLiteral("vadMinimumSpeechDuration");
const QString kAutoStopDelayKey = QStringLiteral("vadAutoStopDelay");
const QString kEnabledKey = QStringLiteral("vadEnabled");

VADManager::DetectionMethod storedMethod(const UserDefaults& defaults)
{
    // Any stored text other than the energy method's own, a missing one included, selects Silero.
    return defaults.string(kMethodKey) == VADManager::rawValue(VADManager::DetectionMethod::energyBased)
        ? VADManager::DetectionMethod::energyBased
        : VADManager::DetectionMethod::sileroVAD;
}

VADManager::Sensitivity storedSensitivity(const UserDefaults& defaults)
{
    // Values other than 0 and 2 give the medium level.
    switch (defaults.integerValue(kSensitivityKey)) {
    case 0:
        return VADManager::Sensitivity::low;
    case 2:
        return VADManager::Sensitivity::high;
    default:
        return VADManager::Sensitivity::medium;
    }
}

// A stored 0 counts as unset.
double storedSeconds(const UserDefaults& defaults, const QString& key, double fallback)
{
    const double stored = defaults.doubleValue(key);
    return stored == 0.0 ? fallback : stored;
}

// vDSP_rmsqv over the first channel.
float rootMeanSquare(const float* samples, std::size_t count)
{
    // Summed in double so that long buffers do not lose small squares to rounding. The count must
    // not be zero, which would divide zero by zero; detectSpeechByEnergy() returns before that can
    // happen.
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return static_cast<float>(std::sqrt(sum / static_cast<double>(count)));
}

double secondsOfFrames(quint64 frames, double sampleRate)
{
    // An unknown rate gives zero seconds instead of an infinite or NaN duration.
    return sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0.0;
}

QCoro::Task<> prepareSilero(QPointer<FluidVADEngine> engine)
{
    if (!engine)
        co_return;
    const auto progress = [](const AudioMLPackage::Progress& report) {
        if (report.fractionCompleted == 0.0)
            qCDebug(vadLog) << "Silero VAD preparation started";
        else if (report.fractionCompleted >= 1.0)
            qCDebug(vadLog) << "Silero VAD preparation finished";
    };
    const Expected<void, FluidVADError> prepared = co_await engine->prepare(progress);
    // A failure keeps the energy rule in force; the settings show whether Silero is ready.
    if (!prepared)
        qCDebug(vadLog) << "Silero unavailable; energy VAD remains active";
}

} // namespace

QList<VADManager::DetectionMethod> VADManager::allDetectionMethods()
{
    return { DetectionMethod::energyBased, DetectionMethod::sileroVAD };
}

QString VADManager::rawValue(DetectionMethod method)
{
    return method == DetectionMethod::energyBased ? QStringLiteral("energyBased") : QStringLiteral("sileroVAD");
}

QString VADManager::displayName(DetectionMethod method)
{
    return method == DetectionMethod::energyBased ? QStringLiteral("Energy-based") : QStringLiteral("Silero ML");
}

float VADManager::energyThreshold(Sensitivity sensitivity)
{
    switch (sensitivity) {
    case Sensitivity::low:
        return 0.002f;
    case Sensitivity::medium:
        return 0.005f;
    case Sensitivity::high:
        return 0.01f;
    }
    return 0.005f;
}

VADManager::VADManager(UserDefaults& defaults, FluidVADEngine* sileroEngine, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_fluidVADEngine(sileroEngine)
    , m_clock(clock)
{
    // Out-of-range or missing settings are replaced while loading, so the rest of the class can
    // use the configuration without checking it again.
    m_config.method = storedMethod(defaults);
    m_config.sensitivity = storedSensitivity(defaults);
    m_config.minimumSpeechDuration = storedSeconds(defaults, kMinimumSpeechDurationKey, 0.3);
    m_config.minimumSilenceDuration = storedSeconds(defaults, kAutoStopDelayKey, 1.5);
    m_config.speechConfidenceThreshold = 0.5f;
    // A value that is missing or not a boolean leaves detection on.
    const QJsonValue enabled = defaults.value(kEnabledKey);
    m_config.enabled = enabled.isBool() ? enabled.toBool() : true;
    m_method = m_config.method;
    // One more than the maximum, because an entry is appended before the oldest is removed; the
    // list never has to grow.
    m_speechHistory.reserve(kMaximumHistoryLength + 1);
    // Silero is prepared when a decode window first needs it, not here: a start that never decodes
    // with Whisper opens neither the model nor its runtime.
}

VADManager::~VADManager()
{
    if (shared() == this)
        setShared(nullptr);
}

VADManager::VADConfig VADManager::config() const
{
    // setDetectionMethod() changes m_method and not m_config, so the copy's method is stale until
    // it is overwritten here.
    VADConfig current = m_config;
    current.method = m_method.load();
    return current;
}

bool VADManager::sileroReady() const
{
    return m_fluidVADEngine && m_fluidVADEngine->isReady();
}

void VADManager::startSileroPreparation()
{
    // Set even without an engine. It tells detectSpeechSpans() that the one automatic preparation
    // has been used up.
    m_didStartSileroPreparation = true;
    if (m_fluidVADEngine)
        static_cast<void>(prepareSilero(m_fluidVADEngine));
}

// Judges one live buffer. Silero plays no part here even when it is selected and ready: it works
// on whole decode windows, while this result is needed at once for each buffer.
VADManager::SpeechProbability VADManager::processAudioBuffer(const AudioBuffer& buffer)
{
    if (!m_config.enabled) {
        // Everything counts as speech, over the buffer's real length so durations stay true.
        SpeechProbability result;
        result.probability = 1.0f;
        result.timestamp = m_clock.now();
        result.rmsLevel = 0.0f;
        result.isSpeech = true;
        result.frameLength = static_cast<quint32>(buffer.frameLength());
        return result;
    }
    if (m_method.load() != DetectionMethod::sileroVAD || !sileroReady())
        noteSileroFallback();
    return detectSpeechByEnergy(buffer);
}

void VADManager::noteSileroFallback()
{
    if (m_method.load() != DetectionMethod::sileroVAD || sileroReady())
        return;
    // exchange() returns the old flag, so the message appears once, not for every buffer. Choosing
    // a method again clears the flag.
    if (!m_didLogSileroFallback.exchange(true))
        qCDebug(vadLog) << "Silero VAD not ready - falling back to energy detection";
}

// Rates a buffer by the loudness of its first channel and records it in the history. An empty
// buffer yields a result without speech and leaves the history and both timestamps as they were.
VADManager::SpeechProbability VADManager::detectSpeechByEnergy(const AudioBuffer& buffer)
{
    SpeechProbability result;
    result.timestamp = m_clock.now();
    const std::size_t frames = buffer.frameLength();
    result.frameLength = static_cast<quint32>(frames);
    if (buffer.channels.empty() || frames == 0)
        return result;

    const float rms = rootMeanSquare(buffer.channels.front().data(), frames);
    const float threshold = energyThreshold(m_config.sensitivity);
    // The probability reaches 1 at three times the threshold, while speech already begins just
    // above it. With a threshold of 0.005, an RMS of 0.006 is speech with probability 0.4, and
    // 0.015 or more gives 1.
    result.probability = std::min(rms / (3.0f * threshold), 1.0f);
    result.rmsLevel = rms;
    result.isSpeech = rms > threshold;

    m_speechHistory.append(result);
    if (m_speechHistory.size() > kMaximumHistoryLength)
        m_speechHistory.removeFirst();
    // The silence mark is set by the first quiet buffer after speech and stays there until speech
    // returns, so it dates the start of the pause. Quiet before the first speech sets no mark.
    if (result.isSpeech) {
        m_lastSpeechTimestamp = result.timestamp;
        m_silenceStartTimestamp.reset();
    } else if (m_lastSpeechTimestamp && !m_silenceStartTimestamp) {
        m_silenceStartTimestamp = result.timestamp;
    }
    return result;
}

// Walks the entries in order and joins neighbouring speech entries into segments. Times are summed
// from frame lengths, not taken from the entries' timestamps, so they follow the audio and not the
// moment of processing.
VADManager::AnalysisResult VADManager::analyzeSpeech(
    const QList<SpeechProbability>& probabilities, double sampleRate) const
{
    qCDebug(vadLog) << "Analysing" << probabilities.size() << "voice-activity entries";
    AnalysisResult result;
    if (!m_config.enabled) {
        // One segment covers the whole take, and the verdict is positive even for an empty list,
        // so a disabled detector never rejects a take.
        quint64 frames = 0;
        for (const SpeechProbability& entry : probabilities)
            frames += entry.frameLength;
        const double duration = secondsOfFrames(frames, sampleRate);
        result.speechPercentage = 100.0f;
        result.speechSegments = { SpeechSegment { 0.0, duration, 1.0f, 1.0f, 0.0f } };
        result.totalDuration = duration;
        result.speechDuration = duration;
        result.silenceDuration = 0.0;
        result.averageSpeechProbability = 1.0f;
        result.hasSignificantSpeech = true;
        return result;
    }

    struct OpenSegment
    {
        double startTime = 0.0;
        QList<float> probabilities;
        QList<float> rmsLevels;
    };
    std::optional<OpenSegment> open;
    // Turns the open segment into a finished one and clears it. It may be called only while a
    // segment is open.
    const auto close = [&result, &open](double endTime) {
        SpeechSegment segment;
        segment.startTime = open->startTime;
        segment.endTime = endTime;
        float sum = 0.0f;
        float peak = 0.0f;
        for (float p : std::as_const(open->probabilities)) {
            sum += p;
            peak = std::max(peak, p);
        }
        float rmsSum = 0.0f;
        for (float rms : std::as_const(open->rmsLevels))
            rmsSum += rms;
        // Never zero: a segment is opened only by a speech entry, whose values are added at once.
        // Both lists grow together, so one count serves both averages.
        const auto count = static_cast<float>(open->probabilities.size());
        segment.averageProbability = sum / count;
        segment.peakProbability = peak;
        segment.rmsLevel = rmsSum / count;
        result.speechSegments.append(segment);
        open.reset();
    };

    // A take without a known rate has no durations; infinities would only spread into the records.
    const double secondsPerFrame = sampleRate > 0 ? 1.0 / sampleRate : 0.0;
    // The start of the current entry. At 48000 Hz, four entries of 4800 frames that are quiet,
    // speech, speech and quiet give one segment from 0.1 to 0.3 s, with 0.2 s of speech in 0.4 s,
    // or 50 percent.
    double time = 0.0;
    quint64 totalFrames = 0;
    quint64 speechFrames = 0;
    float probabilitySum = 0.0f;
    for (const SpeechProbability& entry : probabilities) {
        totalFrames += entry.frameLength;
        probabilitySum += entry.probability;
        if (entry.isSpeech) {
            speechFrames += entry.frameLength;
            if (!open)
                open = OpenSegment { time, {}, {} };
            open->probabilities.append(entry.probability);
            open->rmsLevels.append(entry.rmsLevel);
        } else if (open) {
            // The time has not advanced past this quiet entry yet, so the segment ends where the
            // quiet begins.
            close(time);
        }
        time += entry.frameLength * secondsPerFrame;
    }
    // A take that ends while someone is speaking has no quiet entry to close its last segment.
    if (open)
        close(time);

    // The percentage is weighted by frames, whereas the average probability below gives each entry
    // the same weight whatever its length. Both are zero when there is nothing to divide by.
    result.speechPercentage
        = totalFrames == 0 ? 0.0f : static_cast<float>(speechFrames) / static_cast<float>(totalFrames) * 100.0f;
    result.averageSpeechProbability
        = probabilities.isEmpty() ? 0.0f : probabilitySum / static_cast<float>(probabilities.size());
    result.totalDuration = secondsOfFrames(totalFrames, sampleRate);
    result.speechDuration = secondsOfFrames(speechFrames, sampleRate);
    result.silenceDuration = result.totalDuration - result.speechDuration;
    // A take is judged on how much was said, not on its share: a short sentence followed by a long pause
    // is still a dictation. Without a known rate nothing can be measured, and any speech keeps the take.
    result.hasSignificantSpeech
        = speechFrames > 0 && (!(sampleRate > 0) || result.speechDuration >= m_config.minimumSpeechDuration);
    qCDebug(vadLog).noquote() << result.summary();
    return result;
}

QString VADManager::AnalysisResult::summary() const
{
    return QStringLiteral("VAD Analysis:\n  Speech: ") + QString::asprintf("%.1f", speechPercentage)
        + QStringLiteral("% (") + QString::asprintf("%.2f", speechDuration) + QStringLiteral("s)\n  Silence: ")
        + QString::asprintf("%.1f", 100.0 - speechPercentage) + QStringLiteral("% (")
        + QString::asprintf("%.2f", silenceDuration) + QStringLiteral("s)\n  Segments: ")
        + QString::number(speechSegments.size()) + QStringLiteral("\n  Avg Confidence: ")
        + QString::asprintf("%.1f", averageSpeechProbability * 100.0) + QStringLiteral("%\n  Has Speech: ")
        + (hasSignificantSpeech ? QStringLiteral("✅ Yes") : QStringLiteral("❌ No"));
}

void VADManager::reset()
{
    // Forgets what was heard but keeps the configuration, the method and the record that Silero's
    // preparation was started, so a new take does not load the model again.
    m_speechHistory.clear();
    m_lastSpeechTimestamp.reset();
    m_silenceStartTimestamp.reset();
}

void VADManager::setDetectionMethod(DetectionMethod method)
{
    // Set before the preparation starts, so code running meanwhile already sees the new choice.
    // The flag cleared below lets the fallback be logged once more, and choosing Silero again is
    // also how a failed preparation is retried.
    m_method = method;
    m_defaults.setString(kMethodKey, rawValue(method));
    m_didLogSileroFallback = false;
    if (method == DetectionMethod::sileroVAD)
        startSileroPreparation();
}

// Finds the speech of a decode window as sample spans. An empty window has none, and a disabled
// detector returns the whole window as one span. A rate other than Silero's 16 kHz goes to the
// energy rule without starting a preparation.
QCoro::Task<Expected<QList<SpeechSpan>, FluidVADError>> VADManager::detectSpeechSpans(
    QList<float> samples, double sampleRate)
{
    if (samples.isEmpty())
        co_return QList<SpeechSpan>();
    if (!m_config.enabled)
        co_return QList<SpeechSpan> { SpeechSpan { 0, samples.size() } };
    // The first window that could use Silero waits for its one preparation; a failed one is not
    // tried again until the method is chosen again.
    if (m_method.load() == DetectionMethod::sileroVAD && m_fluidVADEngine && !sileroReady()
        && !m_didStartSileroPreparation && sampleRate == FluidVADEngine::kSampleRate) {
        // Set before the await: another window arriving during the preparation then skips this
        // block and uses the energy rule instead of preparing a second time.
        m_didStartSileroPreparation = true;
        QPointer<VADManager> self(this);
        co_await prepareSilero(m_fluidVADEngine);
        // The manager may have been destroyed during the preparation, and everything below uses
        // its members.
        if (!self)
            co_return unexpected(FluidVADError::modelUnavailable());
    }
    // Asked afresh, since the preparation may have failed or the method may have been changed
    // during the await.
    if (m_method.load() == DetectionMethod::sileroVAD && sileroReady() && sampleRate == FluidVADEngine::kSampleRate) {
        QPointer<FluidVADEngine> engine(m_fluidVADEngine);
        // The samples are moved away here, so the energy rule cannot take over if Silero fails;
        // the caller receives the error. Nothing after this await touches the manager, so it needs
        // no second check of its lifetime.
        Expected<QList<SpeechSpan>, FluidVADError> spans = co_await engine->speechSpans(std::move(samples));
        if (!spans)
            qCDebug(vadLog).noquote() << "Silero VAD failed during decode window: " + spans.error().description();
        co_return spans;
    }
    noteSileroFallback();
    co_return energySpeechSpans(samples, sampleRate);
}

// Splits the window into short frames, compares each frame's RMS with the sensitivity's threshold
// and joins consecutive loud frames into spans.
QList<SpeechSpan> VADManager::energySpeechSpans(const QList<float>& samples, double sampleRate) const
{
    const qsizetype count = samples.size();
    // At 16000 Hz a frame of 32 ms has 512 samples. The lower bound of 1 keeps the loop moving
    // when the rate is zero or tiny.
    const qsizetype frameSize = std::max<qsizetype>(1, static_cast<qsizetype>(0.032 * sampleRate));
    const float threshold = energyThreshold(m_config.sensitivity);

    QList<SpeechSpan> spans;
    std::optional<qsizetype> openStart;
    for (qsizetype start = 0; start < count; start += frameSize) {
        // The last frame may be shorter; its RMS is divided by its own length, so it is judged by
        // the same measure as a full one.
        const qsizetype end = std::min(start + frameSize, count);
        float sumOfSquares = 0.0f;
        for (qsizetype i = start; i < end; ++i)
            sumOfSquares += samples[i] * samples[i];
        const float rms = std::sqrt(sumOfSquares / static_cast<float>(std::max<qsizetype>(end - start, 1)));
        const bool speech = rms > threshold;
        if (speech && !openStart) {
            openStart = start;
        } else if (!speech && openStart) {
            // The span ends where the quiet frame begins. Loud frames 2 to 12 of 512 samples give
            // the span from 1024 to 6656.
            spans.append(SpeechSpan { *openStart, start });
            openStart.reset();
        }
    }
    // Speech that lasts to the end of the window is closed at the sample count, not at a frame
    // boundary.
    if (openStart)
        spans.append(SpeechSpan { *openStart, count });

    // Each run is judged alone, without first joining runs across short pauses. At 16000 Hz and a
    // minimum of 0.3 s the limit is 4800 samples: nine loud frames (4608) are dropped and ten
    // (5120) are kept.
    const auto minimumLength = static_cast<qsizetype>(sampleRate * m_config.minimumSpeechDuration);
    spans.removeIf([minimumLength](const SpeechSpan& span) { return span.end - span.start < minimumLength; });
    return spans;
}
