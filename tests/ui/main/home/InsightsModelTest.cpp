/*
 * Pins down the numbers, texts and geometry behind a heatmap of dictation days and a chart of
 * dictations by hour. The functions under test are static and take the stored statistics, the
 * moment and the time zone as arguments, so a test builds its input, calls and compares. The
 * heatmap tests chain calls: the grid of weeks is built first, and the totals, intensity levels
 * and header text are then read from it. The chart tests go from dates to 24 hour counts, from
 * these to the peak hours, and on to bars and labels. Many cases sit around a clock change, where
 * UTC and New York disagree about the day or the hour.
 */
#include "ui/main/home/InsightsModel.h"

#include "support/NewYorkTime.h"
#include "support/QtPrinters.h"
#include "support/fakes/ManualClock.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

// Passed explicitly wherever a text is formatted, so digit grouping and month names don't depend
// on the machine's locale.
const QLocale usEnglish(QLocale::English, QLocale::UnitedStates);
// Clocks move forward an hour at 2:00 on Sunday 8 March 2026.

const HeatmapDay* dayOf(const QList<QList<HeatmapDay>>& weeks, QDate date)
{
    // The result points into the grid it is given, so the caller must keep that grid alive and
    // unchanged while using it.
    for (const auto& week : weeks) {
        for (const HeatmapDay& day : week) {
            // The comparison is by calendar date in the cell's own zone. Midnight of 8 March in
            // New York therefore matches 8 March, although the two dates differ in type and the
            // moment is 5:00 in UTC.
            if (day.date.date() == date)
                return &day;
        }
    }
    // Null means that the date lies outside the grid, so callers check before dereferencing.
    return nullptr;
}

} // namespace

// The last column is the Sunday-to-Saturday week holding today, and 25 whole weeks come before it.
// For the week of 8 March 2026 that is 175 days back, which gives 14 September 2025 for all three
// cases.
TEST(InsightsModelTest, GridSpans26WholeWeeksEndingWithTheWeekOfToday)
{
    QMap<QString, DailyStats> stats;
    // Ten words and one dictation on every day of March up to the 20th, future days included.
    for (int day = 1; day <= 20; ++day)
        stats.insert(QDate(2026, 3, day).toString(Qt::ISODate), DailyStats { 1, 10, 0.0, 0 });

    // The row of today counts from Sunday as 0, and the first day is the Sunday in the top left
    // cell.
    struct Case
    {
        const char* name;
        QDateTime today;
        int todayRow;
        QDate firstDay;
    };
    const Case cases[] = {
        // The day the clocks change, late in the evening: already the 9th in UTC.
        { "Sunday", newYorkTime(3, 8, 23, 30), 0, QDate(2025, 9, 14) },
        { "Wednesday", newYorkTime(3, 11, 9), 3, QDate(2025, 9, 14) },
        { "Saturday", newYorkTime(3, 14, 0, 5), 6, QDate(2025, 9, 14) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock gets the moment in UTC and the zone separately. Late on Sunday the UTC date is
        // one day ahead, so a grid that took today from UTC would mark the wrong row.
        ManualClock clock(c.today.toUTC());
        clock.setTimeZone(newYorkZone());
        const auto weeks = InsightsModel::heatmapWeeks(stats, {}, clock.now(), clock.timeZone());
        // The asserts on the size come before the indexing below, which would otherwise run past
        // the end of a short grid.
        ASSERT_EQ(weeks.size(), 26);
        int index = 0;
        for (const auto& week : weeks) {
            ASSERT_EQ(week.size(), 7);
            for (const HeatmapDay& day : week) {
                // Every cell starts at local midnight of consecutive days, across the clock change.
                EXPECT_EQ(day.date, c.firstDay.addDays(index).startOfDay(newYorkZone())) << index;
                // The index runs on across the columns, so the last cell of one week and the first
                // of the next must also be consecutive days.
                ++index;
            }
        }
        const QDate today = c.today.date();
        EXPECT_EQ(weeks[25][c.todayRow].date.date(), today);
        EXPECT_EQ(weeks[25][c.todayRow].wordCount, 10);
        // Days after today keep their cell and date but count nothing, though the statistics hold
        // ten words for them. On Saturday today is row 6 and the loop has nothing to check.
        for (int row = c.todayRow + 1; row < 7; ++row)
            EXPECT_EQ(weeks[25][row], (HeatmapDay { today.addDays(row - c.todayRow).startOfDay(newYorkZone()), 0, 0 }));

        // The statistics start on 1 March, so the day of the month is also the number of active
        // days. On the 8th the totals are 10 for the busiest day, 80 words and 8 days.
        const int daysSoFar = today.day();
        EXPECT_EQ(InsightsModel::heatmapTotals(weeks), (HeatmapTotals { 10, 10 * daysSoFar, daysSoFar }));
    }
}

// Words come from the statistics. Dictations come from the history when it has any for that day,
// and from the statistics otherwise: the 8th has 5 stored but 2 in the history, and shows 2.
TEST(InsightsModelTest, DayCountsWordsFromStatisticsAndDictationsFromTheHistoryFirst)
{
    const QMap<QString, DailyStats> stats {
        { "2026-03-08", { 5, 1000, 0.0, 0 } },
        { "2026-03-02", { 3, 149, 0.0, 0 } },
        { "2026-03-03", { 1, 150, 0.0, 0 } },
        { "2026-03-04", { 1, 649, 0.0, 0 } },
        { "2026-03-05", { 1, 650, 0.0, 0 } },
        { "2026-03-06", { 0, 0, 0.0, 0 } },
    };
    const QList<QDateTime> history {
        newYorkTime(3, 8, 0, 30),
        newYorkTime(3, 8, 21, 30),
        // Still the 7th here, already the 8th in UTC.
        newYorkTime(3, 7, 23, 30),
        // Tomorrow, and long before the grid: neither shows.
        newYorkTime(3, 9, 8),
        newYorkTime(1, 1, 8).addYears(-2),
    };
    // It is 22:00 on the 8th, so the 9th has a cell in the grid but lies in the future and must
    // stay empty.
    const auto weeks = InsightsModel::heatmapWeeks(stats, history, newYorkTime(3, 8, 22), newYorkZone());

    struct Case
    {
        int day;
        qint64 words;
        qint64 sessions;
        int level;
    };
    // Levels are judged against 1000 words, the busiest day. The shares 14.9 % and 15 % fall on
    // either side of one boundary, 64.9 % and 65 % on either side of another, and a boundary
    // belongs to the higher level.
    const Case cases[] = {
        { 8, 1000, 2, 4 }, // the history's count wins over the statistics'
        { 7, 0, 1, 0 }, // dictations without statistics
        { 2, 149, 3, 1 }, // statistics without history: 14.9 % of the busiest
        { 3, 150, 1, 2 }, // exactly 15 %
        { 4, 649, 1, 3 },
        { 5, 650, 1, 4 }, // exactly 65 %
        { 6, 0, 0, 0 },
        { 9, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.day);
        const HeatmapDay* day = dayOf(weeks, QDate(2026, 3, c.day));
        ASSERT_NE(day, nullptr);
        EXPECT_EQ(day->wordCount, c.words);
        EXPECT_EQ(day->sessionCount, c.sessions);
        EXPECT_EQ(InsightsModel::intensityLevel(*day, 1000), c.level);
    }
    // The day with dictations but no words is active.
    EXPECT_EQ(InsightsModel::heatmapTotals(weeks), (HeatmapTotals { 1000, 2598, 6 }));
    // A maximum of zero must not lead to a division, and a negative count must not produce a level
    // below zero.
    EXPECT_EQ(InsightsModel::intensityLevel({ QDateTime(), 5, 1 }, 0), 0);
    EXPECT_EQ(InsightsModel::intensityLevel({ QDateTime(), -5, 1 }, 10), 0);
}

// Absurd stored counts hold at the top of the range rather than wrapping to a negative total.
TEST(InsightsModelTest, TotalsOfHugeStoredCountsHoldAtTheLargest)
{
    // One such count still fits, but the sum of two does not. The busiest day therefore keeps its
    // exact value while the total stops at the maximum.
    constexpr qint64 huge = std::numeric_limits<qint64>::max() - 5;
    const QMap<QString, DailyStats> stats {
        { "2026-03-02", { 1, huge, 0.0, 0 } },
        { "2026-03-03", { 1, huge, 0.0, 0 } },
    };
    const auto weeks = InsightsModel::heatmapWeeks(stats, {}, newYorkTime(3, 8, 22), newYorkZone());
    const HeatmapTotals totals = InsightsModel::heatmapTotals(weeks);
    EXPECT_EQ(totals, (HeatmapTotals { huge, std::numeric_limits<qint64>::max(), 2 }));
    EXPECT_EQ(InsightsModel::headerSummary(totals, usEnglish), "2 active days · 9,223,372,036,854,775,807 words");
}

TEST(InsightsModelTest, EmptyInputsGiveAQuietGrid)
{
    const auto weeks = InsightsModel::heatmapWeeks({}, {}, newYorkTime(3, 11, 9), newYorkZone());
    EXPECT_EQ(InsightsModel::heatmapTotals(weeks), HeatmapTotals {});
    // With no words at all the maximum is zero, and each cell still has to get level 0.
    for (const auto& week : weeks) {
        for (const HeatmapDay& day : week)
            EXPECT_EQ(InsightsModel::intensityLevel(day, 0), 0);
    }
    EXPECT_EQ(InsightsModel::headerSummary({}, usEnglish), "0 active days · 0 words");
    EXPECT_EQ(InsightsModel::hourBuckets({}, newYorkZone()), (std::array<qint64, 24> {}));
    EXPECT_TRUE(InsightsModel::peakHours({}).isEmpty());
}

// A day without words and without dictations gets a message in place of its figures. A day with
// dictations but no words still shows its date and both counts, so the choice can't rest on the
// words alone.
TEST(InsightsModelTest, TextsOfADay)
{
    const QDateTime tuesday = QDate(2026, 12, 15).startOfDay(newYorkZone());
    EXPECT_EQ(InsightsModel::headerSummary({ 1234, 1234, 3 }, usEnglish), "3 active days · 1,234 words");
    EXPECT_EQ(InsightsModel::hoverLine(std::nullopt, usEnglish).message, "Hover a day for details");
    EXPECT_EQ(InsightsModel::hoverLine(HeatmapDay { tuesday, 0, 0 }, usEnglish).message, "No dictation that day");
    EXPECT_EQ(InsightsModel::hoverLine(HeatmapDay { tuesday, 1234, 1 }, usEnglish),
        (HeatmapHoverLine { "Tue, Dec 15, 2026", "1,234 words", "1 session", {} }));
    EXPECT_EQ(InsightsModel::hoverLine(HeatmapDay { tuesday, 0, 2 }, usEnglish),
        (HeatmapHoverLine { "Tue, Dec 15, 2026", "0 words", "2 sessions", {} }));
    EXPECT_EQ(
        InsightsModel::accessibilityText({ tuesday, 1234, 1 }, usEnglish), "Dec 15, 2026, 1234 words in 1 sessions");
    EXPECT_EQ(InsightsModel::accessibilityText({ tuesday, 0, 0 }, usEnglish), "Dec 15, 2026, no dictation");
}

// The list has one entry for each of the seven rows, with empty strings for the unnamed ones, so
// an entry's index is its row.
TEST(InsightsModelTest, WeekdayColumnNamesMondayWednesdayAndFridayInTheLocale)
{
    EXPECT_EQ(InsightsModel::weekdayLabels(usEnglish), QStringList({ "", "M", "", "W", "", "F", "" }));
    // Rows stay Sunday first even where the week starts on Monday.
    EXPECT_EQ(InsightsModel::weekdayLabels(QLocale(QLocale::French, QLocale::France)),
        QStringList({ "", "L", "", "M", "", "V", "" }));
}

TEST(InsightsModelTest, CellsAndTheirHitTest)
{
    // Cells are 11 wide with gaps of 3, a step of 14. That makes 25 * 14 + 11 = 361 across and 6 *
    // 14 + 11 = 95 down, with no gap after the last cell.
    EXPECT_EQ(InsightsModel::gridSize(), QSizeF(361, 95));
    EXPECT_EQ(InsightsModel::cellRect(25, 6), QRectF(350, 84, 11, 11));

    QList<QList<HeatmapDay>> weeks(26, QList<HeatmapDay>(7));
    // The last column is cut to three days to show that the hit test looks at the length of the
    // column and not at a fixed seven rows.
    weeks[25].resize(3);
    using Cell = std::optional<std::pair<int, int>>;
    // The point (15, 17) is past one step of 14 both ways, so it hits column 1, row 1. A cell's
    // right edge is outside it: 10.9 hits and 11 does not.
    const std::pair<QPointF, Cell> cases[] = {
        { { 0, 0 }, Cell({ 0, 0 }) },
        { { 10.9, 10.9 }, Cell({ 0, 0 }) },
        { { 12, 5 }, std::nullopt }, // the gap between two columns
        { { 15, 17 }, Cell({ 1, 1 }) },
        { { 352, 30 }, Cell({ 25, 2 }) },
        { { 352, 44 }, std::nullopt }, // below a short column
        { { 361, 5 }, std::nullopt },
        { { 11, 5 }, std::nullopt },
        { { -1, 5 }, std::nullopt },
    };
    for (const auto& [point, cell] : cases)
        EXPECT_EQ(InsightsModel::cellAt(point, weeks), cell) << point.x() << "," << point.y();
}

TEST(InsightsModelTest, HoursCountInTheZone)
{
    const QList<QDateTime> dates {
        // 1:30 before the clocks change, 3:30 after; 6:30 and 7:30 in UTC.
        QDateTime(QDate(2026, 3, 8), QTime(6, 30), Qt::UTC),
        QDateTime(QDate(2026, 3, 8), QTime(7, 30), Qt::UTC),
        newYorkTime(1, 10, 3, 5),
        newYorkTime(7, 10, 23, 59),
        QDateTime(),
    };
    // Hour 3 gets two dates, one from March after the change and one from January. The invalid
    // date falls in no hour, so five dates give a sum of four.
    std::array<qint64, 24> expected {};
    expected[1] = 1;
    expected[3] = 2;
    expected[23] = 1;
    EXPECT_EQ(InsightsModel::hourBuckets(dates, newYorkZone()), expected);

    // A negative weight counts nothing; dates past the weights count one each.
    expected[1] = 5;
    // Weights pair with dates by position: 5 goes to 1:30, and -2 drops 3:30. The January date has
    // no weight and counts one, which leaves hour 3 with 1.
    expected[3] = 1;
    EXPECT_EQ(InsightsModel::hourBuckets(dates, newYorkZone(), { 5, -2 }), expected);
}

// At most three hours are returned, by falling count, and hours with no dictations are left out.
TEST(InsightsModelTest, PeakHoursAreTheBusiestWithEarlierHoursFirstOnATie)
{
    std::array<qint64, 24> buckets {};
    EXPECT_TRUE(InsightsModel::peakHours(buckets).isEmpty());
    buckets[22] = 4;
    EXPECT_EQ(InsightsModel::peakHours(buckets), QList<PeakHour>({ { 22, 4 } }));
    buckets[9] = 4;
    buckets[14] = 7;
    buckets[3] = 4;
    buckets[5] = 1;
    // Hours 3, 9 and 22 tie at 4 behind hour 14, and two places are left. The earlier hours take
    // them, so 22 drops out.
    EXPECT_EQ(InsightsModel::peakHours(buckets), QList<PeakHour>({ { 14, 7 }, { 3, 4 }, { 9, 4 } }));

    const QPalette palette;
    const QList<PeakHour> peaks = InsightsModel::peakHours(buckets);
    EXPECT_EQ(InsightsModel::barColor(3, peaks, palette), palette.color(QPalette::Highlight));
    const double lighter = palette.color(QPalette::Highlight).alphaF() * 0.45;
    // Hour 22 has as many dictations as hour 9 but is no peak, so it gets the lighter color. The
    // color follows the list of peaks, not the count.
    EXPECT_NEAR(InsightsModel::barColor(22, peaks, palette).alphaF(), lighter, 0.001);
    EXPECT_NEAR(InsightsModel::barColor(0, peaks, palette).alphaF(), lighter, 0.001);
}

TEST(InsightsModelTest, BarsScaleToTheBusiestHour)
{
    // Heights are a share of 64, so 50 of 100 gives 32. One of 100 would be 0.64 and is raised to
    // 3, while an hour without dictations gets 2, as does any hour when the maximum is zero.
    const std::tuple<qint64, qint64, double> heights[] = {
        { 100, 100, 64.0 },
        { 50, 100, 32.0 },
        { 1, 100, 3.0 }, // never thinner than 3 pt
        { 0, 100, 2.0 },
        { 5, 0, 2.0 },
    };
    for (const auto& [count, maximum, height] : heights)
        EXPECT_DOUBLE_EQ(InsightsModel::barHeight(count, maximum), height) << count << "/" << maximum;

    std::array<qint64, 24> buckets {};
    buckets[9] = 10;
    // 24 columns of 10 pt with 2 pt between them.
    const QList<RhythmBar> bars = InsightsModel::rhythmBars(buckets, QSizeF(286, 88));
    ASSERT_EQ(bars.size(), 24);
    // Column 9 starts at 9 * 12 = 108. Bars stand on a common base at 76: the full one spans 12 to
    // 76, the empty one 74 to 76, and the labels fill the last 9 of the height of 88.
    EXPECT_EQ(bars[9].bar, QRectF(108, 12, 10, 64));
    EXPECT_EQ(bars[9].label, QRectF(108, 79, 10, 9));
    EXPECT_EQ(bars[23].bar, QRectF(276, 74, 10, 2));

    EXPECT_EQ(InsightsModel::hourAt(0, 286), 0);
    // The gap after a bar belongs to the hour on its left, unlike the gaps of the heatmap, which
    // hit nothing.
    EXPECT_EQ(InsightsModel::hourAt(11.5, 286), 0);
    EXPECT_EQ(InsightsModel::hourAt(12, 286), 1);
    EXPECT_EQ(InsightsModel::hourAt(285.9, 286), 23);
    EXPECT_EQ(InsightsModel::hourAt(286, 286), std::nullopt);
    // Just left of the chart there is no hour. Rounding toward zero before the range check would
    // wrongly turn this into hour 0.
    EXPECT_EQ(InsightsModel::hourAt(-0.1, 286), std::nullopt);
}

TEST(InsightsModelTest, HourTexts)
{
    // Hours outside 0 to 23 wrap around in the full label, so -1 reads as 23 and 24 as 0. The axis
    // label does not wrap: 24 stays empty although 0 has a text.
    const std::tuple<int, const char*, const char*> hours[] = {
        { 0, "12 AM", "12a" },
        { 6, "6 AM", "6a" },
        { 9, "9 AM", "" },
        { 12, "12 PM", "12p" },
        { 18, "6 PM", "6p" },
        { 23, "11 PM", "" },
        { -1, "11 PM", "" },
        { 24, "12 AM", "" },
    };
    for (const auto& [hour, label, axis] : hours) {
        EXPECT_EQ(InsightsModel::hourLabel(hour), label) << hour;
        EXPECT_EQ(InsightsModel::axisLabel(hour), axis) << hour;
    }
    EXPECT_EQ(InsightsModel::hourHelpText(9, 1), "9 AM \u2014 1 dictation");
    EXPECT_EQ(InsightsModel::hourHelpText(21, 0), "9 PM \u2014 0 dictations");
}
