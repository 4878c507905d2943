/*
 * Drives the performance monitor through dictations on a test clock and checks the timings it
 * derives, the list it keeps for the run and the records it hands to the store. A dictation is a
 * sequence of start and completion marks; each stage's time is what the clock moved between its
 * two marks, and finishSession() closes the total and stores the result. The preference behind
 * enable() gates all of this and can change in the middle of a dictation.
 */
#include "services/records/DictationPerformanceMonitor.h"

#include "platform/UserDefaults.h"
#include "services/records/PerfStore.h"
#include "support/TestEnvironment.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using Metrics = PerformanceMonitor::TranscriptionMetrics;

class DictationPerformanceMonitorTest : public testing::Test
{
protected:
    void enable(bool on) { defaults.setBool(DictationPerformanceMonitor::enabledKey, on); }
    // The clock moves in whole milliseconds; a smaller fraction is cut off by the cast.
    void advance(double seconds) { env.clock().advance(static_cast<qint64>(seconds * 1000)); }
    // One dictation through every stage, as the session and the capture mark it.
    void dictate(double recordSeconds = 2.0)
    {
        monitor.markRecordingStarted();
        advance(recordSeconds);
        monitor.markRecordingEnded(0, recordSeconds);
        monitor.markAudioConversionStarted(0);
        advance(0.1);
        monitor.markAudioConversionCompleted();
        monitor.markTranscriptionStarted(QStringLiteral("Whisper"), QStringLiteral("base.en"));
        advance(0.5);
        monitor.markTranscriptionCompleted(7);
        monitor.markEnhancementStarted(QStringLiteral("Groq"), QStringLiteral("llama"));
        advance(0.8);
        monitor.markEnhancementCompleted(true, QStringLiteral("Request failed"));
        monitor.markTextInsertionStarted();
        advance(0.2);
        monitor.markTextInsertionCompleted();
        // This gap belongs to no stage but still counts in the total latency, which runs until
        // finishSession().
        advance(0.1);
        monitor.finishSession();
    }

    TestEnvironment env;
    // The order of these members matters: the store takes the preferences, and the monitor takes
    // both, so each has to be built after what it uses and destroyed before it.
    UserDefaults defaults { env.path("prefs.json"), env.clock() };
    PerfStore store { env.path("perf/performance-sessions.json"), 1000, defaults, env.clock() };
    DictationPerformanceMonitor monitor { defaults, env.clock(), store };
};

TEST_F(DictationPerformanceMonitorTest, ADictationIsTimedStageByStageAndStored)
{
    enable(true);
    const QDateTime start = env.clock().now();
    dictate();
    // A latency that arrives after the finish adds no second session: both counts below stay at
    // one.
    monitor.recordLiveTickLatency(0.3);

    const Metrics& m = monitor.currentMetrics();
    EXPECT_EQ(m.recordingStartTime, start);
    EXPECT_EQ(m.recordingDuration, 2.0);
    EXPECT_NEAR(m.audioConversionTime, 0.1, 1e-9);
    EXPECT_NEAR(m.transcriptionProcessingTime, 0.5, 1e-9);
    EXPECT_NEAR(m.enhancementProcessingTime, 0.8, 1e-9);
    EXPECT_NEAR(m.textInsertionTime, 0.2, 1e-9);
    // The whole span from recording start to finish: 2.0 + 0.1 + 0.5 + 0.8 + 0.2 + 0.1 seconds.
    EXPECT_NEAR(m.totalLatency, 3.7, 1e-9);
    EXPECT_EQ(m.wordCount, 7);
    EXPECT_TRUE(m.fallbackUsed);
    EXPECT_EQ(m.fallbackReason, QStringLiteral("Request failed"));
    EXPECT_EQ(monitor.sessionMetrics().size(), 1);

    const QList<PerfStore::SessionRecord> stored = store.records();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].engine, QStringLiteral("Whisper"));
    EXPECT_EQ(stored[0].modelID, QStringLiteral("base.en"));
    // The metrics are in seconds and the stored record is in milliseconds, so 0.5 becomes 500.
    EXPECT_NEAR(stored[0].decodeMs, 500, 1e-6);
    EXPECT_NEAR(*stored[0].enhancementMs, 800, 1e-6);
    EXPECT_EQ(stored[0].provider, QStringLiteral("Groq"));
    EXPECT_EQ(stored[0].recordedAt, env.clock().now());
    EXPECT_TRUE(QFile::exists(env.path("perf/performance-sessions.json")));

    // The next recording starts from a fresh value.
    monitor.markRecordingStarted();
    // Comparing with a default value that has just the start set shows that no timing, name or
    // word count of the last dictation is carried over.
    Metrics fresh;
    fresh.recordingStartTime = env.clock().now();
    EXPECT_EQ(monitor.currentMetrics(), fresh);
}

TEST_F(DictationPerformanceMonitorTest, NothingHappensWhileSwitchedOff)
{
    // Run once before the preference is ever set and once with it set to false: a missing
    // preference counts as off.
    dictate();
    enable(false);
    dictate();
    EXPECT_EQ(monitor.currentMetrics(), Metrics {});
    EXPECT_TRUE(monitor.sessionMetrics().isEmpty());
    EXPECT_TRUE(store.records().isEmpty());
    EXPECT_FALSE(QFile::exists(env.path("perf/performance-sessions.json")));
}

TEST_F(DictationPerformanceMonitorTest, SwitchedOnMidDictationTheEarlierStagesKeepTheirOldValues)
{
    // These two marks come while the monitor is off and leave no trace, so the completion below
    // finds neither a start time nor an engine name.
    monitor.markRecordingStarted();
    monitor.markTranscriptionStarted(QStringLiteral("Whisper"), QStringLiteral("base.en"));
    enable(true);
    advance(1);
    monitor.markTranscriptionCompleted(3);
    monitor.finishSession();

    const Metrics& m = monitor.currentMetrics();
    EXPECT_FALSE(m.recordingStartTime);
    EXPECT_EQ(m.totalLatency, 0) << "without a recording start the total keeps its value";
    EXPECT_EQ(m.transcriptionProcessingTime, 0) << "a completion without its start leaves the time";
    EXPECT_TRUE(m.transcriptionEndTime);
    EXPECT_EQ(m.wordCount, 3);
    // The incomplete dictation is still stored, with an empty engine name.
    ASSERT_EQ(store.records().size(), 1);
    EXPECT_EQ(store.records()[0].engine, QString());
}

TEST_F(DictationPerformanceMonitorTest, OnlyUsableTickLatenciesAreKept)
{
    enable(true);
    monitor.markRecordingStarted();
    // Zero is a valid latency and stays; negative, NaN and infinite values are dropped without
    // disturbing the others.
    for (double latency : { 0.0, -0.1, std::nan(""), double(INFINITY), -double(INFINITY), 0.25 })
        monitor.recordLiveTickLatency(latency);
    EXPECT_EQ(monitor.currentMetrics().liveTickLatencies, (QList<double> { 0.0, 0.25 }));
}

TEST_F(DictationPerformanceMonitorTest, TheRunKeepsItsLastFiftyDictations)
{
    enable(true);
    // The recordings last 1 to 51 seconds, so the length tells which dictation is which: the 51st
    // pushes out the first, and the list then starts at 2. The store has its own cap of 1000 and
    // keeps all 51.
    for (int i = 1; i <= 51; ++i)
        dictate(i);
    ASSERT_EQ(monitor.sessionMetrics().size(), DictationPerformanceMonitor::kKeptSessions);
    EXPECT_EQ(monitor.sessionMetrics().first().recordingDuration, 2);
    EXPECT_EQ(monitor.sessionMetrics().last().recordingDuration, 51);
    EXPECT_EQ(store.records().size(), 51);
}

TEST_F(DictationPerformanceMonitorTest, RealTimeFactorGrades)
{
    // Each limit belongs to the slower grade: 0.29 is still excellent, while exactly 0.3 is good
    // and exactly 1.0 is slow.
    const struct
    {
        double factor;
        const char* grade;
    } cases[] = {
        { 0.0, "🚀 EXCELLENT (< 0.3x)" },
        { 0.29, "🚀 EXCELLENT (< 0.3x)" },
        { 0.3, "✅ GOOD (< 0.5x)" },
        { 0.5, "⚠️ ACCEPTABLE (< 1.0x)" },
        { 1.0, "❌ SLOW (> 1.0x) - Needs optimization" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DictationPerformanceMonitor::realTimeFactorGrade(c.factor), QString::fromUtf8(c.grade)) << c.factor;
    // A recording of no length has a factor of 0.
    enable(true);
    // The recording is never marked as ended, so its duration stays 0 while the transcription
    // takes 5 seconds; the report has to cope without dividing by that 0.
    monitor.markRecordingStarted();
    monitor.markTranscriptionStarted(QStringLiteral("Whisper"), QStringLiteral("tiny"));
    advance(5);
    monitor.markTranscriptionCompleted(1);
    EXPECT_TRUE(monitor.printReport().contains(QStringLiteral("🚀 EXCELLENT (< 0.3x)")));
}

} // namespace
