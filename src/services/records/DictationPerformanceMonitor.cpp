/*
 * Collects the timestamps, counts and names of one dictation in m_current, which
 * markRecordingStarted clears and the later marks fill in stage by stage. For audio conversion,
 * transcription, enhancement and text insertion, the start mark stores a clock reading and the
 * completion mark turns it into a duration. finishSession then works out the total latency, adds a
 * copy to the capped session list and hands a record to the store. Every mark, and finishSession
 * too, first checks the switch in the user defaults and changes nothing while it is off.
 */
#include "services/records/DictationPerformanceMonitor.h"

#include "core/Clock.h"
#include "platform/UserDefaults.h"
#include "services/records/PerfStore.h"

#include <cmath>

// Holds references only, so the defaults, the clock and the store must outlive the monitor.
DictationPerformanceMonitor::DictationPerformanceMonitor(
    UserDefaults& defaults, Clock& clock, PerfStore& store, QObject* parent)
    : PerformanceMonitor(parent)
    , m_defaults(defaults)
    , m_clock(clock)
    , m_store(store)
{ }

// Read on every call, so switching the key takes effect at the next mark.
bool DictationPerformanceMonitor::enabled() const
{
    return m_defaults.boolValue(enabledKey);
}

// `start` must hold a value, as it is dereferenced unchecked; callers test it first.
double DictationPerformanceMonitor::secondsSince(const std::optional<QDateTime>& start) const
{
    return Clock::secondsBetween(*start, m_clock.now());
}

void DictationPerformanceMonitor::markRecordingStarted()
{
    if (!enabled())
        return;
    // A fresh value drops the previous dictation's times and latencies, so a stage skipped this
    // time does not show old figures.
    m_current = TranscriptionMetrics {};
    m_current.recordingStartTime = m_clock.now();
}

void DictationPerformanceMonitor::markRecordingEnded(int bufferCount, double duration)
{
    if (!enabled())
        return;
    m_current.recordingEndTime = m_clock.now();
    // The caller's own figure, not the gap between the two recording marks; printReport divides by
    // it.
    m_current.recordingDuration = duration;
    m_current.bufferCount = bufferCount;
}

void DictationPerformanceMonitor::markAudioConversionStarted(qint64 dataSize)
{
    if (!enabled())
        return;
    m_current.audioConversionStartTime = m_clock.now();
    m_current.audioDataSize = dataSize;
}

void DictationPerformanceMonitor::markAudioConversionCompleted()
{
    if (!enabled())
        return;
    m_current.audioConversionEndTime = m_clock.now();
    // The start may be absent, for instance when the switch was turned on between the two marks;
    // the duration then keeps the value it had.
    if (m_current.audioConversionStartTime)
        m_current.audioConversionTime = secondsSince(m_current.audioConversionStartTime);
}

void DictationPerformanceMonitor::recordLiveTickLatency(double latency)
{
    if (!enabled())
        return;
    // NaN, infinity and negative values are dropped, while a latency of exactly 0 is kept.
    if (std::isfinite(latency) && latency >= 0)
        m_current.liveTickLatencies.append(latency);
}

void DictationPerformanceMonitor::markTranscriptionStarted(const QString& engine, const QString& model)
{
    if (!enabled())
        return;
    m_current.transcriptionStartTime = m_clock.now();
    m_current.engineUsed = engine;
    m_current.modelUsed = model;
}

void DictationPerformanceMonitor::markTranscriptionCompleted(int wordCount)
{
    if (!enabled())
        return;
    m_current.transcriptionEndTime = m_clock.now();
    m_current.wordCount = wordCount;
    // As with audio conversion, no duration is worked out without a start mark.
    if (m_current.transcriptionStartTime)
        m_current.transcriptionProcessingTime = secondsSince(m_current.transcriptionStartTime);
}

void DictationPerformanceMonitor::markEnhancementStarted(const QString& engine, const QString& model)
{
    if (!enabled())
        return;
    m_current.enhancementStartTime = m_clock.now();
    m_current.enhancementEngine = engine;
    m_current.enhancementModel = model;
}

void DictationPerformanceMonitor::markEnhancementCompleted(
    bool fallbackUsed, const std::optional<QString>& fallbackReason)
{
    if (!enabled())
        return;
    m_current.enhancementEndTime = m_clock.now();
    m_current.fallbackUsed = fallbackUsed;
    m_current.fallbackReason = fallbackReason;
    if (m_current.enhancementStartTime)
        m_current.enhancementProcessingTime = secondsSince(m_current.enhancementStartTime);
}

void DictationPerformanceMonitor::markTextInsertionStarted()
{
    if (!enabled())
        return;
    m_current.textInsertionStartTime = m_clock.now();
}

void DictationPerformanceMonitor::markTextInsertionCompleted()
{
    if (!enabled())
        return;
    m_current.textInsertionEndTime = m_clock.now();
    if (m_current.textInsertionStartTime)
        m_current.textInsertionTime = secondsSince(m_current.textInsertionStartTime);
}

void DictationPerformanceMonitor::finishSession()
{
    if (!enabled())
        return;
    // Counted from the start of the recording, so speaking time is included: 10 s of speech and 2
    // s of processing give 12 s.
    if (m_current.recordingStartTime)
        m_current.totalLatency = secondsSince(m_current.recordingStartTime);
    // m_current is copied, not cleared, so currentMetrics and printReport still describe this
    // dictation until the next recording starts.
    m_sessions.append(m_current);
    // Drops from the front, where the oldest are: with kKeptSessions at 50, a 51st session removes
    // one.
    if (m_sessions.size() > kKeptSessions)
        m_sessions.remove(0, m_sessions.size() - kKeptSessions);
    m_store.append(PerfStore::SessionRecord::fromMetrics(m_current, m_clock.now()));
    // Composed for a debugger only; nothing is logged or shown.
    (void)printReport();
}

QString DictationPerformanceMonitor::realTimeFactorGrade(double realTimeFactor)
{
    // The bounds are strict, so a value on a bound falls into the slower grade: 0.2 is EXCELLENT,
    // 0.5 is ACCEPTABLE.
    if (realTimeFactor < 0.3)
        return QStringLiteral("🚀 EXCELLENT (< 0.3x)");
    if (realTimeFactor < 0.5)
        return QStringLiteral("✅ GOOD (< 0.5x)");
    if (realTimeFactor < 1.0)
        return QStringLiteral("⚠️ ACCEPTABLE (< 1.0x)");
    return QStringLiteral("❌ SLOW (> 1.0x) - Needs optimization");
}

QString DictationPerformanceMonitor::printReport() const
{
    const TranscriptionMetrics& m = m_current;
    // Processing time per second of speech: 2 s for a 10 s recording gives 0.2. A duration of 0
    // gives 0.0 instead of a division by zero.
    const double realTimeFactor = m.recordingDuration > 0 ? m.transcriptionProcessingTime / m.recordingDuration : 0.0;
    QStringList lines;
    // The names go in through one arg call with several strings, which substitutes them in a
    // single pass, so a percent sequence inside a name is not taken for a placeholder.
    lines << QStringLiteral("Recording: %1 s (%2 buffers)").arg(m.recordingDuration).arg(m.bufferCount)
          << QStringLiteral("Audio conversion: %1 s (%2 bytes)").arg(m.audioConversionTime).arg(m.audioDataSize)
          << QStringLiteral("Transcription: %1 s, %2 words (%3, %4)")
                 .arg(m.transcriptionProcessingTime)
                 .arg(m.wordCount)
                 .arg(m.engineUsed, m.modelUsed)
          << QStringLiteral("Enhancement: %1 s (%2, %3)%4")
                 .arg(m.enhancementProcessingTime)
                 .arg(m.enhancementEngine, m.enhancementModel,
                     m.fallbackUsed ? QStringLiteral(", fell back: ") + m.fallbackReason.value_or(QString())
                                    : QString())
          << QStringLiteral("Text insertion: %1 s").arg(m.textInsertionTime)
          << QStringLiteral("Total latency: %1 s").arg(m.totalLatency)
          << QStringLiteral("Real-time factor: %1x %2").arg(realTimeFactor).arg(realTimeFactorGrade(realTimeFactor));
    return lines.join(u'\n');
}
