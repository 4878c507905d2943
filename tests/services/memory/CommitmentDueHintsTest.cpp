/*
 * Checks how due phrases are cut out of a sentence and turned into a date, then the calendar
 * arithmetic and the cached regular expressions declared in the same header. The table tests fix a
 * reference moment and a time zone and pass rows to one shared helper, which extracts the hint and
 * compares the remaining text and the day. Tokyo and São Paulo serve as zones because their local
 * date can differ from the UTC date, and São Paulo also has a day that lacks midnight. The later
 * tests call the week, month and pattern functions directly, including from several threads at
 * once.
 */
#include "services/memory/CommitmentDueHints.h"

#include "support/QtPrinters.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <vector>

namespace {

// One table row: the sentence as UTF-8, the text that must remain, and the due day in the zone
// under test. An empty day means that no date may be found.
struct DueHintCase
{
    const char* text;
    const char* expectedText;
    std::optional<QDate> expectedDay;
};

// Runs every row against the same reference moment and zone. A missing date where one is expected
// trips the ASSERT, which returns from this helper only: the remaining rows are skipped, but the
// calling test goes on.
void expectDueHintTable(const QDateTime& reference, const QTimeZone& zone, const std::vector<DueHintCase>& cases)
{
    const CommitmentCalendar calendar(zone);
    for (const DueHintCase& c : cases) {
        // All rows share the same assertion lines, so the trace is what names the failing
        // sentence.
        SCOPED_TRACE(c.text);
        const DueHintExtraction result = extractDueHint(QString::fromUtf8(c.text), reference, calendar);
        EXPECT_EQ(result.text, QString::fromUtf8(c.expectedText));
        if (c.expectedDay) {
            ASSERT_TRUE(result.dueDate.has_value());
            // The day is compared first for a readable failure; the next check is stricter and
            // demands the exact first instant, which is not 00:00 on every day.
            EXPECT_EQ(result.dueDate->toTimeZone(zone).date(), *c.expectedDay);
            EXPECT_EQ(*result.dueDate, c.expectedDay->startOfDay(zone)) << "not the first instant of the day";
        } else {
            EXPECT_FALSE(result.dueDate.has_value());
        }
    }
}

const QTimeZone& dueHintTokyoZone()
{
    // Built on first use and kept until the program ends, so the returned reference stays valid.
    static const QTimeZone zone("Asia/Tokyo");
    return zone;
}

// São Paulo's clocks jumped from 00:00 to 01:00 on Sunday 4 November 2018: that day has no midnight.
const QTimeZone& dueHintSaoPauloZone()
{
    static const QTimeZone zone("America/Sao_Paulo");
    return zone;
}

} // namespace

// Tuesday 10 March 2026 at 08:00 in Tokyo is still Monday in UTC: every day is read on Tokyo's clocks.
TEST(DueHints, RulesOverATuesdayInTokyo)
{
    const QDateTime tuesday(QDate(2026, 3, 10), QTime(8, 0), dueHintTokyoZone());
    // Guards the premise of the table: 08:00 in Tokyo is 23:00 UTC on the day before, so code that
    // read the day in UTC would be one day off.
    ASSERT_EQ(tuesday.toUTC().date(), QDate(2026, 3, 9));
    // A plain weekday means its nearest occurrence with today included, and "next" adds seven
    // days: "next Tuesday" is 10 + 7 = 17 March, "next Monday" is 16 + 7 = 23. Weeks end on Sunday
    // the 15th. A day and month already past move to next year, as 5 March does, while today's own
    // date stays in 2026.
    expectDueHintTable(tuesday, dueHintTokyoZone(),
        {
            { "Pay the rent by Friday", "Pay the rent", QDate(2026, 3, 13) },
            { "Email Tom on Tuesday", "Email Tom", QDate(2026, 3, 10) },
            { "Email Tom next Tuesday", "Email Tom", QDate(2026, 3, 17) },
            // Only "next Monday" matches; the "before" left behind goes too.
            { "Send it before next Monday", "Send it", QDate(2026, 3, 23) },
            { "Call the plumber tomorrow morning", "Call the plumber morning", QDate(2026, 3, 11) },
            { "Book the hotel by end of day tomorrow", "Book the hotel tomorrow", QDate(2026, 3, 10) },
            { "Call mum the day after tomorrow", "Call mum the", QDate(2026, 3, 12) },
            { "Call the bank tonight", "Call the bank", QDate(2026, 3, 10) },
            { "Submit the report EOD", "Submit the report", QDate(2026, 3, 10) },
            { "Submit the report eow", "Submit the report", QDate(2026, 3, 15) },
            { "Finish the slides by the end of the week.", "Finish the slides", QDate(2026, 3, 15) },
            { "Close the books at end of month", "Close the books", QDate(2026, 3, 31) },
            { "Clean the garage this weekend", "Clean the garage", QDate(2026, 3, 15) },
            { "Plan the trip next week", "Plan the trip", QDate(2026, 3, 22) },
            { "Draft the memo this afternoon", "Draft the memo", QDate(2026, 3, 10) },
            { "Draft the memo next morning", "Draft the memo", QDate(2026, 3, 11) },
            { "Pay the invoice next month", "Pay the invoice", QDate(2026, 4, 30) },
            { "Review budget this month", "Review budget", QDate(2026, 3, 31) },
            { "CALL THE BANK BY FRIDAY", "CALL THE BANK", QDate(2026, 3, 13) },
            { "Renew the passport by 12th January", "Renew the passport", QDate(2027, 1, 12) },
            { "Renew the passport by 12 January", "Renew the passport", QDate(2027, 1, 12) },
            { "Book flights on 10 March", "Book flights", QDate(2026, 3, 10) },
            { "File taxes before 5 march", "File taxes", QDate(2027, 3, 5) },
            { "Order cake due 2nd April", "Order cake", QDate(2026, 4, 2) },
            // Without by, before, on or due a day and month are no due phrase.
            { "Renew the passport 12 January", "Renew the passport 12 January", std::nullopt },
            // A day the month does not have is no date, and no later rule applies.
            { "Call the bank on 31 February", "Call the bank on 31 February", std::nullopt },
            { "Water the plants", "Water the plants", std::nullopt },
            { "", "", std::nullopt },
        });
}

TEST(DueHints, MonthsAreClampedToTheirLastDay)
{
    // The 31st has no counterpart in February, so "next month" has to land on the 28th instead of
    // failing or spilling into March.
    const QDateTime lastOfJanuary(QDate(2026, 1, 31), QTime(12, 0), dueHintTokyoZone());
    expectDueHintTable(lastOfJanuary, dueHintTokyoZone(),
        {
            { "Pay the invoice next month", "Pay the invoice", QDate(2026, 2, 28) },
            { "Pay the invoice by end of month", "Pay the invoice", QDate(2026, 1, 31) },
        });
    // On the leap day itself 29 February is still today and stays in 2028, while 28 February has
    // passed and moves to 2029.
    const QDateTime leapDay(QDate(2028, 2, 29), QTime(12, 0), dueHintTokyoZone());
    expectDueHintTable(leapDay, dueHintTokyoZone(),
        {
            { "Renew it by 28 February", "Renew it", QDate(2029, 2, 28) },
            { "Renew it by 29 February", "Renew it", QDate(2028, 2, 29) },
        });
}

// Saturday 3 November 2018, 22:00 in São Paulo (already Sunday in UTC); the next day starts at 01:00.
TEST(DueHints, DayWithoutMidnightStartsAtItsFirstInstant)
{
    const QDateTime saturday(QDate(2018, 11, 3), QTime(22, 0), dueHintSaoPauloZone());
    ASSERT_EQ(saturday.toUTC().date(), QDate(2018, 11, 4));
    expectDueHintTable(saturday, dueHintSaoPauloZone(),
        {
            { "Call the bank tomorrow", "Call the bank", QDate(2018, 11, 4) },
            { "Finish it by the end of the week", "Finish it", QDate(2018, 11, 4) },
            { "Pay it by Sunday", "Pay it", QDate(2018, 11, 4) },
            { "Pay it today", "Pay it", QDate(2018, 11, 3) },
            { "Pay it next week", "Pay it", QDate(2018, 11, 11) },
            { "Pay it on 4 November", "Pay it", QDate(2018, 11, 4) },
        });
    // The table takes its expected instants from startOfDay, so this pins one in UTC
    // independently: 03:00 UTC is 01:00 local time once the clocks have moved.
    const CommitmentCalendar calendar(dueHintSaoPauloZone());
    const auto sunday = extractDueHint("Call the bank tomorrow", saturday, calendar).dueDate;
    ASSERT_TRUE(sunday.has_value());
    EXPECT_EQ(*sunday, QDateTime(QDate(2018, 11, 4), QTime(3, 0), Qt::UTC));
    EXPECT_EQ(sunday->toTimeZone(dueHintSaoPauloZone()).time(), QTime(1, 0));

    // Said on that Sunday itself, days still begin at their own first instant.
    const QDateTime sundayMorning(QDate(2018, 11, 4), QTime(10, 0), dueHintSaoPauloZone());
    expectDueHintTable(sundayMorning, dueHintSaoPauloZone(),
        {
            { "Pay it today", "Pay it", QDate(2018, 11, 4) },
            { "Pay it by Friday", "Pay it", QDate(2018, 11, 9) },
            { "Pay it end of the week", "Pay it", QDate(2018, 11, 4) },
        });
}

TEST(DueHints, EndOfWeekAndMonth)
{
    const CommitmentCalendar calendar(dueHintSaoPauloZone());
    struct Case
    {
        QDate day;
        QDate endOfWeek;
        QDate endOfMonth;
    };
    // A Sunday closes its own week, so 4 November maps to itself, while Monday the 5th already
    // belongs to the week ending on the 11th. The 2024 row covers a February of 29 days.
    for (const Case& c : {
             Case { QDate(2018, 11, 3), QDate(2018, 11, 4), QDate(2018, 11, 30) },
             Case { QDate(2018, 11, 4), QDate(2018, 11, 4), QDate(2018, 11, 30) },
             Case { QDate(2018, 11, 5), QDate(2018, 11, 11), QDate(2018, 11, 30) },
             Case { QDate(2024, 2, 10), QDate(2024, 2, 11), QDate(2024, 2, 29) },
         }) {
        SCOPED_TRACE(c.day.toString(Qt::ISODate).toStdString());
        // At 23:30 in São Paulo the UTC date is already the next day. Read in UTC, Sunday the 4th
        // would count as Monday and give the 11th as the end of the week.
        const QDateTime evening(c.day, QTime(23, 30), dueHintSaoPauloZone());
        EXPECT_EQ(commitmentEndOfWeek(evening, calendar), c.endOfWeek.startOfDay(dueHintSaoPauloZone()));
        EXPECT_EQ(commitmentEndOfMonth(evening, calendar), c.endOfMonth.startOfDay(dueHintSaoPauloZone()));
    }
}

// Sunday is 1 and Saturday is 7, unlike QDate::dayOfWeek, where Monday is 1 and Sunday is 7. An
// impossible date gives an empty result.
TEST(CommitmentCalendar, WeekdaysCountFromSunday)
{
    EXPECT_EQ(CommitmentCalendar::weekday(QDate(2026, 3, 8)), 1);
    EXPECT_EQ(CommitmentCalendar::weekday(QDate(2026, 3, 9)), 2);
    EXPECT_EQ(CommitmentCalendar::weekday(QDate(2026, 3, 14)), 7);
    EXPECT_FALSE(CommitmentCalendar::date(2026, 2, 31).has_value());
    EXPECT_EQ(CommitmentCalendar::date(2028, 2, 29), QDate(2028, 2, 29));
}

TEST(CommitmentExpressions, CacheKeepsOnlyPatternsThatCompile)
{
    EXPECT_FALSE(cachedCommitmentExpression("(unclosed").has_value());
    // Asked twice on purpose: a pattern that failed once must fail the same way on the next
    // request.
    EXPECT_FALSE(cachedCommitmentExpression("(unclosed").has_value());
    const auto compiled = cachedCommitmentExpression(R"(\bcall\s+(\w+))");
    ASSERT_TRUE(compiled.has_value());
    EXPECT_EQ(compiled->match("Call  Bob").captured(1), "Bob");
}

// Patterns no thread has seen, asked for by four threads at once: every thread gets each one compiled.
TEST(CommitmentExpressions, CacheTakesNewPatternsFromSeveralThreadsAtOnce)
{
    QStringList patterns;
    for (int i = 0; i < 40; ++i)
        patterns << QStringLiteral(R"(\bcall%1\s+(\w+))").arg(i);
    // Sized before the threads start, and each thread appends only to its own element, so the
    // results need no lock.
    std::vector<QStringList> captured(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < captured.size(); ++t) {
        threads.emplace_back([&patterns, &captured, t] {
            for (qsizetype i = 0; i < patterns.size(); ++i) {
                // Each thread walks the list from another place, so first uses meet.
                const qsizetype index = (i + qsizetype(t) * 10) % patterns.size();
                // The starting points are 0, 10, 20 and 30, and the modulo wraps round: thread 3
                // at step 15 asks for pattern 45 % 40 = 5.
                const auto expression = cachedCommitmentExpression(patterns.at(index));
                captured[t] << (expression ? expression->match(QStringLiteral("Call%1 Bob").arg(index)).captured(1)
                                           : QStringLiteral("none"));
            }
        });
    }
    // Joining comes before the results are read, and a std::thread destroyed while still joinable
    // would terminate the program.
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t t = 0; t < captured.size(); ++t)
        EXPECT_EQ(captured[t], QStringList(patterns.size(), QStringLiteral("Bob"))) << "thread " << t;
}

// The rules were written for Unicode-aware, case-insensitive expressions where "." stops at any
// line terminator and combining marks do not end a word.
TEST(CommitmentExpressions, UnicodeMeaningOfClassesAndLines)
{
    struct Case
    {
        const char* pattern;
        const char* subject;
        std::optional<const char*> captured;
    };
    // In "Ófriday" the accented letter is a word character, so no boundary precedes the "f". The
    // marks after "-" belong to the hyphen, so "friday" still starts a word there. The other rows
    // expect \s to take a no-break space, \d to take Arabic-Indic digits, and "." to stop at a
    // carriage return or a line separator.
    for (const Case& c : {
             Case { R"(\bfriday\b)", "FRIDAY", "FRIDAY" },
             Case { R"(\bfriday\b)", "Ófriday", std::nullopt },
             // A combining mark or a format character belongs to the character before it.
             Case { R"(\bfriday\b)", "friday\u0301", std::nullopt },
             Case { R"(\btonight\b)", "tonight\u200b", std::nullopt },
             Case { R"(\bfriday\b)", "-\u0301\u0301friday", "friday" },
             Case { R"(remind\s+me)", "remind\u00a0me", "remind\u00a0me" },
             Case { R"(by\s+(\d+))", "by \u0661\u0662", "\u0661\u0662" },
             Case { R"(to\s+(.+))", "to call\rlater", "call" },
             Case { R"(to\s+(.+))", "to call\u2028later", "call" },
             Case { R"((\w+))", "\u00e9t\u00e9", "\u00e9t\u00e9" },
         }) {
        SCOPED_TRACE(c.subject);
        const auto expression = cachedCommitmentExpression(QString::fromUtf8(c.pattern));
        ASSERT_TRUE(expression.has_value());
        const auto match = expression->match(QString::fromUtf8(c.subject));
        // Compares presence first, so rows that expect no match end here and the captured text is
        // read only after a real match.
        ASSERT_EQ(match.hasMatch(), c.captured.has_value());
        // The last captured index is 0 for patterns without a group, which gives the whole match,
        // and 1 for those with one group, so both kinds share this check.
        if (c.captured)
            EXPECT_EQ(match.captured(match.lastCapturedIndex()), QString::fromUtf8(*c.captured));
    }
}
