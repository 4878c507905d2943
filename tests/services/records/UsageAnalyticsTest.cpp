/*
 * Checks how dictations and errors add up to totals and per-day figures, and how those figures
 * survive in the preferences. What a test records goes through UsageAnalytics into UserDefaults as
 * one JSON text under statsKey; a second UsageAnalytics over the same defaults decodes that text,
 * which is how the tests play a restart. A text that cannot be decoded is kept under corruptKey or
 * a key beginning with it. Time and time zone come from the clock of the TestEnvironment, so tests
 * can set the day a record falls on.
 */
#include "services/records/UsageAnalytics.h"

#include "platform/UserDefaults.h"
#include "support/SignalCounter.h"
#include "support/TestEnvironment.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

class UsageAnalyticsTest : public testing::Test
{
protected:
    // Builds a new object over the same defaults and clock. A second call in a test therefore sees
    // what the first object has stored, not what it holds in memory.
    std::unique_ptr<UsageAnalytics> analytics() { return std::make_unique<UsageAnalytics>(defaults, env.clock()); }
    // Worked out at the time of the call, so it follows the clock if a test has moved it.
    QString today() { return UsageAnalytics::dayKey(env.clock().now(), env.clock().timeZone()); }

    TestEnvironment env;
    // Must stay below env: members are built in the order they are declared, and this one takes
    // its path and clock from env.
    UserDefaults defaults { env.path("prefs.json"), env.clock() };
};

TEST_F(UsageAnalyticsTest, DictationsAreCountedPerDayWithARunningMeanAndSurviveARestart)
{
    const auto stats = analytics();
    const QDateTime first = env.clock().now();
    stats->recordTranscription(10, 5.0, 2.0);
    EXPECT_EQ(stats->statistics().firstUsedDate, first);
    EXPECT_EQ(stats->statistics().lastUsedDate, first);
    EXPECT_EQ(stats->statistics().averageTranscriptionTime, 2.0);
    EXPECT_EQ(stats->statistics().dailyStats.value(today()), (DailyStats { 1, 10, 5.0, 0 }));

    // Pulls lastUsedDate away from firstUsedDate. The step has to end on the same day, as both
    // dictations are expected under one day key.
    env.clock().advance(90 * 1000);
    stats->recordTranscription(4, 1.5, 4.0);
    const UsageStatistics& s = stats->statistics();
    EXPECT_EQ(s.totalTranscriptions, 2);
    EXPECT_EQ(s.totalWords, 14);
    EXPECT_EQ(s.totalRecordingTime, 6.5);
    // The mean covers transcription times, not recording times: (2.0 + 4.0) / 2 = 3.0, whereas the
    // recording times 5.0 and 1.5 are summed to 6.5.
    EXPECT_EQ(s.averageTranscriptionTime, 3.0);
    EXPECT_EQ(s.firstUsedDate, first);
    EXPECT_EQ(s.lastUsedDate, env.clock().now());
    EXPECT_EQ(s.dailyStats.value(today()), (DailyStats { 2, 14, 6.5, 0 }));

    // Stored as one JSON text with ISO dates.
    const std::optional<QString> stored = defaults.string(UsageAnalytics::statsKey);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->contains(QStringLiteral("\"firstUsedDate\":\"2026-01-01T12:00:00Z\""))) << qPrintable(*stored);
    EXPECT_EQ(analytics()->statistics(), s);
}

TEST_F(UsageAnalyticsTest, ErrorsCountPerKindAndDay)
{
    const auto stats = analytics();
    SignalCounter changes(stats.get(), &UsageAnalytics::statisticsChanged);
    stats->recordError(QStringLiteral("VAD"));
    stats->recordError(QStringLiteral("VAD"));
    // The text is the key as it stands, so the prefix makes a kind of its own: 2 for VAD plus 1
    // here give the total of 3.
    stats->recordError(QStringLiteral("Critical: VAD"));
    const UsageStatistics& s = stats->statistics();
    EXPECT_EQ(s.errorCount, 3);
    EXPECT_EQ(s.errorBreakdown,
        (QMap<QString, qint64> { { QStringLiteral("VAD"), 2 }, { QStringLiteral("Critical: VAD"), 1 } }));
    EXPECT_EQ(s.dailyStats.value(today()), (DailyStats { 0, 0, 0.0, 3 }));
    EXPECT_EQ(s.totalTranscriptions, 0);
    // An error is not a use: it raises the day's error count but sets no first date.
    EXPECT_FALSE(s.firstUsedDate);
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(analytics()->statistics(), s);
}

TEST_F(UsageAnalyticsTest, DaysAreTheUsersLocalCalendarDays)
{
    const QDateTime lateEvening(QDate(2025, 3, 7), QTime(23, 30), QTimeZone::utc());
    EXPECT_EQ(UsageAnalytics::dayKey(lateEvening, QTimeZone::utc()), QStringLiteral("2025-03-07"));
    // 23:30 UTC is 01:30 on the 8th at two hours east, and 15:30 on the 7th at eight hours west.
    EXPECT_EQ(UsageAnalytics::dayKey(lateEvening, QTimeZone(2 * 3600)), QStringLiteral("2025-03-08"));
    EXPECT_EQ(UsageAnalytics::dayKey(lateEvening, QTimeZone(-8 * 3600)), QStringLiteral("2025-03-07"));

    env.clock().setNow(lateEvening);
    env.clock().setTimeZone(QTimeZone(2 * 3600));
    const auto stats = analytics();
    stats->recordTranscription(1, 1, 1);
    EXPECT_TRUE(stats->statistics().dailyStats.contains(QStringLiteral("2025-03-08")));
}

TEST_F(UsageAnalyticsTest, StoredRecordDecoding)
{
    const QByteArray valid = R"({"totalTranscriptions":3,"totalWords":30,"totalRecordingTime":9.5,)"
                             R"("averageTranscriptionTime":1.25,"errorCount":1,"dailyStats":{"2026-01-01":)"
                             R"({"transcriptionCount":3,"wordCount":30,"recordingTime":9.5,"errorCount":1}},)"
                             R"("errorBreakdown":{"VAD":1}})";
    const std::optional<UsageStatistics> withoutDates = UsageStatistics::fromJson(valid);
    ASSERT_TRUE(withoutDates);
    EXPECT_EQ(withoutDates->totalWords, 30);
    EXPECT_FALSE(withoutDates->lastUsedDate || withoutDates->firstUsedDate);
    EXPECT_EQ(withoutDates->dailyStats.value(QStringLiteral("2026-01-01")), (DailyStats { 3, 30, 9.5, 1 }));

    QByteArray dated = valid;
    // Position 1 is just behind the opening brace; the trailing comma in the inserted text keeps
    // the JSON well formed.
    dated.insert(1, R"("lastUsedDate":"2026-01-01T12:00:00Z",)");
    ASSERT_TRUE(UsageStatistics::fromJson(dated));
    EXPECT_EQ(
        UsageStatistics::fromJson(dated)->lastUsedDate, QDateTime(QDate(2026, 1, 1), QTime(12, 0), QTimeZone::utc()));

    QByteArray fractional = valid;
    fractional.insert(1, R"("lastUsedDate":"2026-01-01T12:00:00.250Z",)");
    QByteArray noBreakdown = valid;
    noBreakdown.replace(R"(,"errorBreakdown":{"VAD":1})", "");
    QByteArray dayMissingField = valid;
    dayMissingField.replace(R"("errorCount":1}},)", "}},");
    QByteArray fractionalCount = valid;
    fractionalCount.replace(R"("totalWords":30)", R"("totalWords":30.5)");
    for (const QByteArray& bad : { fractional, noBreakdown, dayMissingField, fractionalCount, QByteArray("[]") })
        EXPECT_FALSE(UsageStatistics::fromJson(bad)) << bad.constData();
}

TEST_F(UsageAnalyticsTest, AnUndecodableRecordIsKeptAsideBeforeItIsReplaced)
{
    // Well-formed JSON, but with required fields missing, so decoding fails and the object starts
    // from zero.
    const QString unreadable = QStringLiteral(R"({"totalTranscriptions":41,"totalWords":900})");
    defaults.setString(UsageAnalytics::statsKey, unreadable);
    const auto stats = analytics();
    EXPECT_EQ(stats->statistics(), UsageStatistics {});

    stats->recordError(QStringLiteral("Transcription"));
    EXPECT_EQ(defaults.string(UsageAnalytics::corruptKey), unreadable);
    EXPECT_EQ(analytics()->statistics().errorCount, 1);

    // A record that goes bad later is kept beside the first one, not over it.
    defaults.setString(UsageAnalytics::statsKey, QStringLiteral("{\"totalTranscriptions\":"));
    analytics()->recordError(QStringLiteral("Transcription"));
    EXPECT_EQ(defaults.string(UsageAnalytics::corruptKey), unreadable);
    QStringList kept;
    for (const QString& key : defaults.keys()) {
        // The name of the second key is not fixed here, just its beginning. corruptKey itself
        // matches too, so both kept texts are counted.
        if (key.startsWith(UsageAnalytics::corruptKey))
            kept.append(defaults.string(key).value_or(QString()));
    }
    EXPECT_EQ(kept.size(), 2);
    EXPECT_TRUE(kept.contains(QStringLiteral("{\"totalTranscriptions\":"))) << kept.join(u' ').toStdString();
}

TEST_F(UsageAnalyticsTest, NonFiniteTimesNeverReachTheStoredRecord)
{
    const auto stats = analytics();
    stats->recordTranscription(5, 2.0, 1.0);
    // The dictation is counted but its times enter as 0: the sum stays 2.0 and the mean becomes
    // (1.0 + 0) / 2 = 0.5.
    stats->recordTranscription(3, std::nan(""), INFINITY);

    const auto reloaded = analytics();
    EXPECT_EQ(reloaded->statistics().totalTranscriptions, 2);
    EXPECT_EQ(reloaded->statistics().totalRecordingTime, 2.0);
    EXPECT_EQ(reloaded->statistics().averageTranscriptionTime, 0.5);
    EXPECT_FALSE(defaults.contains(UsageAnalytics::corruptKey));

    // Sums that overflow to infinity are not saved; the last record that JSON can hold stays.
    stats->recordTranscription(1, 1e308, 0);
    // The sum before this call, about 1e308, still fits a double and was saved with dictation 3.
    // This one would make 2e308, above the largest double of about 1.8e308, so the stored count
    // stays 3.
    stats->recordTranscription(1, 1e308, 0);
    EXPECT_EQ(analytics()->statistics().totalTranscriptions, 3);
    EXPECT_FALSE(defaults.contains(UsageAnalytics::corruptKey));
}

} // namespace
