/*
 * Checks text measurement, date conversion and two clocks. Text is counted in visible characters
 * and words, not in code units. The ManualClock tests move time by hand with advance, so the order
 * of calls is exact and nothing waits; the SystemClock test waits in real time and so checks only
 * a lower bound on the delay.
 */
#include "core/CalendarDays.h"
#include "core/Clock.h"
#include "core/Identifiers.h"
#include "core/TextMetrics.h"
#include "support/Await.h"
#include "support/fakes/ManualClock.h"

#include <gtest/gtest.h>

TEST(TextMetrics, CountsGraphemeClustersNotCodeUnits)
{
    // Three emoji joined by two zero-width joiners: eight UTF-16 units, one cluster.
    const QString family = QString::fromUtf8("👨‍👩‍👧");
    EXPECT_EQ(TextMetrics::graphemeCount(family), 1);
    EXPECT_EQ(TextMetrics::graphemeCount(QString::fromUtf8("e\u0301a")), 2);
    EXPECT_EQ(TextMetrics::graphemeCount(QString()), 0);
    EXPECT_EQ(TextMetrics::graphemePrefix(QString::fromUtf8("👍🏽ok"), 2), QString::fromUtf8("👍🏽o"));
}

TEST(TextMetrics, CommonPrefixNeverSplitsACluster)
{
    EXPECT_EQ(TextMetrics::commonPrefix("hello world", "hello there"), "hello ");
    EXPECT_EQ(TextMetrics::commonPrefix("abc", "xyz"), "");
    // Same first code unit, different clusters: nothing is shared.
    EXPECT_EQ(TextMetrics::commonPrefix(QString::fromUtf8("e\u0301x"), "ex"), "");
}

TEST(TextMetrics, WordCounts)
{
    EXPECT_EQ(TextMetrics::whitespaceWordCount("  one\ttwo\n\nthree  "), 3);
    EXPECT_EQ(TextMetrics::whitespaceWordCount(""), 0);
    // Hello, world, It's, 3 and o'clock: an apostrophe inside a word does not split it, and
    // punctuation is not counted.
    EXPECT_EQ(TextMetrics::boundaryWordCount("Hello, world! It's 3 o'clock."), 5);
    // The finder marks no word ends around ideographs and kana, yet each is a word.
    EXPECT_EQ(TextMetrics::boundaryWordCount("好的。"), 2);
    EXPECT_EQ(TextMetrics::boundaryWords("カタカナです"), QStringList({ "カタカナ", "で", "す" }));
}

TEST(TextMetrics, ScriptsWrittenWithoutSpaces)
{
    EXPECT_TRUE(TextMetrics::containsTextWithoutSpaces("say 是"));
    // U+20B9F takes a surrogate pair in a QString, so the check has to go by code points.
    EXPECT_TRUE(TextMetrics::containsTextWithoutSpaces(QString::fromUcs4(U"\U00020B9F")));
    EXPECT_FALSE(TextMetrics::containsTextWithoutSpaces("안녕하세요 world。"));
}

TEST(Identifiers, ReferenceDateAndIsoForms)
{
    const QDateTime moment(QDate(2001, 1, 2), QTime(0, 0, 0), Qt::UTC);
    EXPECT_DOUBLE_EQ(Identifiers::secondsSinceReferenceDate(moment), 86400.0);
    EXPECT_EQ(Identifiers::dateFromReferenceSeconds(86400.0), moment);
    // The 890 ms are dropped, not rounded up.
    EXPECT_EQ(Identifiers::iso8601(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC)), "2026-03-04T05:06:07Z");
    const QString uuid = Identifiers::newUuidString();
    EXPECT_EQ(uuid, uuid.toUpper());
    EXPECT_EQ(uuid.size(), 36);
}

TEST(CalendarDays, WholeDaysTruncateTowardZero)
{
    const QTimeZone utc = QTimeZone::utc();
    const QDateTime a(QDate(2026, 5, 1), QTime(18, 0), Qt::UTC);
    // Counted from 18:00 on 1 May, the three spans are 23, 48 and -47 hours, which give 0, 2 and
    // -1 days. Rounding down would make the last one -2.
    EXPECT_EQ(CalendarDays::daysBetween(a, QDateTime(QDate(2026, 5, 2), QTime(17, 0), Qt::UTC), utc), 0);
    EXPECT_EQ(CalendarDays::daysBetween(a, QDateTime(QDate(2026, 5, 3), QTime(18, 0), Qt::UTC), utc), 2);
    EXPECT_EQ(CalendarDays::daysBetween(a, QDateTime(QDate(2026, 4, 29), QTime(19, 0), Qt::UTC), utc), -1);
    EXPECT_EQ(CalendarDays::daysBetween(QDateTime(), a, utc), std::nullopt);
}

TEST(ManualClock, RunsDueCallsInOrderAndHonoursCancel)
{
    ManualClock clock;
    QStringList log;
    clock.callAfter(300, nullptr, [&] { log << "b"; });
    clock.callAfter(100, nullptr, [&] { log << "a"; });
    TimerHandle cancelled = clock.callAfter(200, nullptr, [&] { log << "never"; });
    TimerHandle every = clock.callEvery(250, nullptr, [&] { log << "tick"; });
    cancelled.cancel();
    EXPECT_FALSE(cancelled.isActive());

    clock.advance(99);
    EXPECT_TRUE(log.isEmpty());
    // This moves the clock from 99 to 599 ms: a runs at 100, tick at 250, b at 300 and tick at
    // 500. The next tick, at 750, is not yet due.
    clock.advance(500);
    EXPECT_EQ(log, (QStringList { "a", "tick", "b", "tick" }));
    every.cancel();
    clock.advance(1000);
    EXPECT_EQ(log.size(), 4);
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST(ManualClock, CallsDieWithTheirContext)
{
    ManualClock clock;
    bool fired = false;
    auto* context = new QObject;
    TimerHandle handle = clock.callAfter(10, context, [&] { fired = true; });
    delete context;
    clock.advance(20);
    EXPECT_FALSE(fired);
}

TEST(ManualClock, CallsScheduledInsideACallRunInTheSameAdvance)
{
    ManualClock clock;
    QStringList log;
    clock.callAfter(10, nullptr, [&] {
        // During a call now() reads the time that call was due, not the end of the advance, so the
        // inner 5 ms count from 10 and end at 15.
        log << "first@" + QString::number(clock.now().time().msec());
        clock.callAfter(5, nullptr, [&] { log << "second@" + QString::number(clock.now().time().msec()); });
    });
    clock.advance(100);
    EXPECT_EQ(log, (QStringList { "first@10", "second@15" }));
}

TEST(SystemClock, SleepResumesAfterTheDelay)
{
    SystemClock clock;
    const QDateTime before = QDateTime::currentDateTimeUtc();
    // The temporary lambda holds the coroutine's captures and lives only to the end of this
    // statement, so the task has to finish within it.
    await([&]() -> QCoro::Task<> { co_await clock.sleep(20); }());
    EXPECT_GE(before.msecsTo(QDateTime::currentDateTimeUtc()), 20);

    bool fired = false;
    TimerHandle handle = clock.callAfter(5, nullptr, [&] { fired = true; });
    handle.cancel();
    await([&]() -> QCoro::Task<> { co_await clock.sleep(30); }());
    EXPECT_FALSE(fired);
}
