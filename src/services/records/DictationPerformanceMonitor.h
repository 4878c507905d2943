#pragma once

#include "services/records/PerformanceMonitor.h"

class Clock;
class PerfStore;
class UserDefaults;

// Times the stages of each dictation while "PerformanceMonitorEnabled" is true and hands the
// finished dictation to the performance store. Main thread only.
class DictationPerformanceMonitor final : public PerformanceMonitor
{
    Q_OBJECT
public:
    static inline const QString enabledKey = QStringLiteral("PerformanceMonitorEnabled");
    static constexpr int kKeptSessions = 50;

    DictationPerformanceMonitor(UserDefaults& defaults, Clock& clock, PerfStore& store, QObject* parent = nullptr);

    const TranscriptionMetrics& currentMetrics() const { return m_current; }
    // The dictations finished in this run, oldest first; memory only.
    const QList<TranscriptionMetrics>& sessionMetrics() const { return m_sessions; }

    void markRecordingStarted() override;
    void markRecordingEnded(int bufferCount, double duration) override;
    void markAudioConversionStarted(qint64 dataSize) override;
    void markAudioConversionCompleted() override;
    void recordLiveTickLatency(double latency) override;
    void markTranscriptionStarted(const QString& engine, const QString& model) override;
    void markTranscriptionCompleted(int wordCount) override;
    void markEnhancementStarted(const QString& engine, const QString& model) override;
    void markEnhancementCompleted(bool fallbackUsed, const std::optional<QString>& fallbackReason) override;
    void markTextInsertionStarted() override;
    void markTextInsertionCompleted() override;
    void finishSession() override;

    // The developer summary of the current dictation (for a debugger; the app shows it nowhere).
    QString printReport() const;
    static QString realTimeFactorGrade(double realTimeFactor);

private:
    bool enabled() const;
    double secondsSince(const std::optional<QDateTime>& start) const;

    UserDefaults& m_defaults;
    Clock& m_clock;
    PerfStore& m_store;
    TranscriptionMetrics m_current;
    QList<TranscriptionMetrics> m_sessions;
};
