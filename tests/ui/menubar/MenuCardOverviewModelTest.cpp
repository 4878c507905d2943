/*
 * Checks the figures, texts and shapes of the menu card's overview as plain values, with no widget
 * involved. History items go in with a current time, a time zone and a locale, and come out as
 * today's totals and seven day buckets. Those buckets then feed the bar and caption functions,
 * while today's numbers feed the headline, the caption and the progress percentage. Time, zone and
 * locale are passed in throughout, so no expectation rests on the machine that runs the tests.
 */
#include "ui/menubar/MenuCardOverviewModel.h"

#include "support/QtPrinters.h"
#include "support/fakes/ManualClock.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <limits>

using namespace MenuCardOverviewModel;

namespace {

// Fixed so that digit grouping and weekday names stay the same wherever the tests run: 1250 is
// "1,250" here and "1.250" in German.
const QLocale usEnglish(QLocale::English, QLocale::UnitedStates);

// The duration is in seconds and defaults to 0, which suits items whose spoken time does not enter
// the expectation.
TranscriptionHistoryItem historyItem(const QDateTime& date, const QString& text, double duration = 0.0)
{
    TranscriptionHistoryItem result;
    result.id = QUuid::createUuid();
    result.date = date;
    result.text = text;
    result.duration = duration;
    return result;
}

// The id is the number of days before today, so "0" is the one that sets the last field, the today
// flag. The short label is just the first letter of the full one.
SaylorenDayBucket dayBucket(const QString& id, qint64 words, const QString& fullLabel = "Mon")
{
    return { id, fullLabel.left(1), fullLabel, words, id == "0" };
}

// Seven days, oldest first, with these words.
QList<SaylorenDayBucket> weekOf(const QList<qint64>& words)
{
    // Index and id run in opposite directions: index 0 gets id "6" (Fri) and index 6 gets id "0"
    // (Today). The loop reads seven entries, so the caller must pass at least seven word counts.
    const QStringList labels { "Fri", "Sat", "Sun", "Mon", "Tue", "Wed", "Today" };
    QList<SaylorenDayBucket> buckets;
    for (int i = 0; i < 7; ++i)
        buckets << dayBucket(QString::number(6 - i), words[i], labels[i]);
    return buckets;
}

} // namespace

// A take whose transcription failed is kept in the history with a text that says so; those are not
// words the user dictated.
TEST(MenuCardOverviewModelTest, AFailedTakeCountsNoWordsAndNoSession)
{
    const QDateTime now(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    TranscriptionHistoryItem failed = historyItem(now, "Transcription failed: Network error", 4.0);
    TranscriptionProcessingMetadata metadata;
    // The item carries the failure in its text and in its metadata, with the same reason in both.
    // Its text has four words, so counting it would give 6 words and 2 sessions in place of 2 and
    // 1.
    metadata.usedFallback = true;
    metadata.fallbackReason = QStringLiteral("Network error");
    failed.processingMetadata = metadata;
    const MenuCardOverviewFigures figures
        = MenuCardOverviewModel::figures({ failed, historyItem(now, "two words", 1.0) }, now, QTimeZone::utc());
    EXPECT_EQ(figures.todayWordCount, 2);
    EXPECT_EQ(figures.todaySessions, 1);
}

// Days are compared as calendar dates in the given zone, not as spans of 24 hours or as UTC dates.
// Items are placed on both sides of Berlin's midnights, where a mistake in the zone would move
// them to a neighbouring day.
TEST(MenuCardOverviewModelTest, ItemsCountForTheirLocalCalendarDay)
{
    // Thursday 1 January 2026, 13:00 in Berlin.
    ManualClock clock(QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
    // Berlin is one hour ahead of UTC in January, so 23:30 UTC on the 1st is already 00:30 on the
    // 2nd there, and midnight in Berlin is 23:00 UTC on the day before.
    clock.setTimeZone(QTimeZone("Europe/Berlin"));
    const QTimeZone berlin = clock.timeZone();
    const QList<TranscriptionHistoryItem> history {
        // Just after midnight in Berlin, still the last day of the year in UTC.
        historyItem(QDateTime(QDate(2026, 1, 1), QTime(0, 0), berlin), "two words", 1.0),
        historyItem(QDateTime(QDate(2025, 12, 31), QTime(23, 59), berlin), "late\nlast night", 50.0),
        historyItem(QDateTime(QDate(2026, 1, 1), QTime(11, 0), Qt::UTC), "one  two three\tfour five", 2.0),
        // Already tomorrow in Berlin.
        historyItem(QDateTime(QDate(2026, 1, 1), QTime(23, 30), Qt::UTC), "from the future"),
        historyItem(QDateTime(QDate(2025, 12, 26), QTime(0, 0), berlin), "six days ago, four"),
        historyItem(QDateTime(QDate(2025, 12, 25), QTime(23, 59), berlin), "seven days ago is out of the strip"),
    };

    const MenuCardOverviewFigures figures = MenuCardOverviewModel::figures(history, clock.now(), berlin, usEnglish);

    // The item at midnight gives 2 words and the one at 11:00 UTC gives 5. The double space and
    // the tab in the latter separate words without adding empty ones.
    EXPECT_EQ(figures.todayWordCount, 7);
    EXPECT_EQ(figures.todaySessions, 2);
    // 7 words take 10.5 s to type; 3 s were spoken.
    EXPECT_DOUBLE_EQ(figures.todayTimeSaved, 7.5);
    const QList<SaylorenDayBucket> expected {
        { "6", "F", "Fri", 4, false },
        { "5", "S", "Sat", 0, false },
        { "4", "S", "Sun", 0, false },
        { "3", "M", "Mon", 0, false },
        { "2", "T", "Tue", 0, false },
        { "1", "W", "Wed", 3, false },
        { "0", "Now", "Today", 7, true },
    };
    // Seven buckets are expected even though four days have no items: empty days stay in the strip
    // with 0 words. The item from the 25th is one minute too old for the first bucket, and the
    // future item is in none.
    EXPECT_EQ(figures.weekBuckets, expected);

    // After midnight the same history moves one day along.
    clock.setNow(QDateTime(QDate(2026, 1, 2), QTime(0, 1), berlin));
    const MenuCardOverviewFigures nextDay = MenuCardOverviewModel::figures(history, clock.now(), berlin, usEnglish);
    EXPECT_EQ(nextDay.todayWordCount, 3) << "the item dated in the future is today's now";
    // Yesterday is at index 5, so Thursday's 7 words move there from index 6 and their label
    // changes from "Today" to the weekday.
    EXPECT_EQ(nextDay.weekBuckets[5].words, 7);
    EXPECT_EQ(nextDay.weekBuckets[5].fullLabel, "Thu");
    EXPECT_EQ(nextDay.weekBuckets[0].words, 0) << "the 26th left the strip";
}

// Time saved is the typing time at 40 words a minute less the spoken time, with 0 as the lower
// limit. 200 words take 300 s to type, and 90 s of speech leaves 210 s. 20 words take 30 s, so 60
// s of speech would give -30 and is shown as 0, while 30 s comes out at exactly 0.
TEST(MenuCardOverviewModelTest, TimeSavedIsNeverNegative)
{
    const QDateTime now(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    const QString twentyWords = QString("word ").repeated(20);
    struct Case
    {
        QString text;
        double duration;
        double saved;
    };
    const Case cases[] = {
        { QString("word ").repeated(200), 90.0, 210.0 },
        { twentyWords, 60.0, 0.0 },
        { twentyWords, 30.0, 0.0 },
        { "", 0.0, 0.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        const auto figures
            = MenuCardOverviewModel::figures({ historyItem(now, c.text, c.duration) }, now, QTimeZone::utc());
        EXPECT_DOUBLE_EQ(figures.todayTimeSaved, c.saved);
    }
    // The text splits seconds into minutes and a rest: 210 s is 3 × 60 + 30. Zero still gets a
    // text, not an empty label.
    EXPECT_EQ(savedText(210.0), "Saved 3m 30s");
    EXPECT_EQ(savedText(0.0), "Saved 0s");
}

TEST(MenuCardOverviewModelTest, TodayTexts)
{
    EXPECT_EQ(todayWordsText(0, usEnglish), "Today · 0 words");
    EXPECT_EQ(todayWordsText(1, usEnglish), "Today · 1 words");
    EXPECT_EQ(todayWordsText(1250, usEnglish), "Today · 1,250 words");
    EXPECT_EQ(todayWordsText(1250, QLocale(QLocale::German, QLocale::Germany)), "Today · 1.250 words");

    // Each caption part has its own fallback. A speed above 0 is rounded, so 141.5 and 142.4 both
    // read 142 and 0.4 reads 0, while 0 or less shows the target instead. A streak of 0 or less
    // becomes the invitation to start one.
    struct Case
    {
        int sessions;
        double wordsPerMinute;
        qint64 streak;
        QString caption;
    };
    const Case cases[] = {
        { 0, 0.0, 0, "0 sessions · 40+ wpm target · Start your streak" },
        { 1, 141.5, 4, "1 session · 142 wpm · 🔥 4d streak" },
        { 3, 142.4, 1, "3 sessions · 142 wpm · 🔥 1d streak" },
        { 2, 0.4, -1, "2 sessions · 0 wpm · Start your streak" },
        { 2, -5.0, 12, "2 sessions · 40+ wpm target · 🔥 12d streak" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        EXPECT_EQ(todayCaption(c.sessions, c.wordsPerMinute, c.streak), c.caption);
    }

    // The bar is full at 1,000 words: 10 words are 1 %, and 1,250 are held at 100 rather than 125.
    EXPECT_DOUBLE_EQ(progressPercent(0), 0.0);
    EXPECT_DOUBLE_EQ(progressPercent(10), 1.0);
    EXPECT_DOUBLE_EQ(progressPercent(999), 99.9);
    EXPECT_DOUBLE_EQ(progressPercent(1250), 100.0);
}

// The fill and the ticks are computed separately, so an empty bar can have ticks and a full bar
// keeps them. The fill is at least as wide as the bar is high, so that its rounded ends fit: 1 %
// of 284 is 2.84 and is widened to 7. The bar's own width is the upper limit, hence 4 for the bar
// that is 4 wide.
TEST(MenuCardOverviewModelTest, ProgressBarFillAndTicks)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QList<double> marks { 50.0, 80.0 };
    struct Case
    {
        const char* name;
        // Percent and markers may be out of range or not a number. Such a percent gives no fill or
        // a full one, and such a marker is left out.
        double percent;
        QList<double> markers;
        QSizeF size;
        // Device pixels per point. Ticks are snapped to whole device pixels: 80 % of 284 is 227.2
        // and lands on 227. The fill is not snapped and stays at 142.5 at either scale.
        double scale;
        // No value means nothing is drawn, which differs from a rectangle of zero width.
        std::optional<QRectF> fill;
        QList<QRectF> ticks;
    };
    const Case cases[] = {
        { "empty keeps its ticks", 0.0, marks, { 284, 7 }, 1.0, std::nullopt, { { 142, 1, 1, 5 }, { 227, 1, 1, 5 } } },
        { "1 % is a round dot", 1.0, marks, { 284, 7 }, 1.0, QRectF(0, 0, 7, 7),
            { { 142, 1, 1, 5 }, { 227, 1, 1, 5 } } },
        { "over 100 % is full, ticks stay", 125.0, marks, { 284, 7 }, 1.0, QRectF(0, 0, 284, 7),
            { { 142, 1, 1, 5 }, { 227, 1, 1, 5 } } },
        { "not a number is empty", nan, {}, { 284, 7 }, 1.0, std::nullopt, {} },
        { "negative is empty", -5.0, {}, { 284, 7 }, 1.0, std::nullopt, {} },
        // 142.5 and 228 device pixels at scale 1 round away from zero; at scale 2 they are whole.
        { "half points on a double-density display", 50.0, marks, { 285, 7 }, 2.0, QRectF(0, 0, 142.5, 7),
            { { 142.5, 1, 1, 5 }, { 228, 1, 1, 5 } } },
        { "half points on a plain display", 50.0, marks, { 285, 7 }, 1.0, QRectF(0, 0, 142.5, 7),
            { { 143, 1, 1, 5 }, { 228, 1, 1, 5 } } },
        { "a scale below 1 counts as 1", 0.0, { 50.0 }, { 285, 7 }, 0.5, std::nullopt, { { 143, 1, 1, 5 } } },
        { "markers at or outside the ends draw nothing", 0.0, { 0.0, 100.0, -1.0, 150.0, nan }, { 284, 7 }, 1.0,
            std::nullopt, {} },
        { "a fill never exceeds a bar narrower than it is high", 50.0, {}, { 4, 7 }, 1.0, QRectF(0, 0, 4, 7), {} },
        { "a flat bar keeps a 1 px tick", 0.0, { 50.0 }, { 100, 2 }, 1.0, std::nullopt, { { 50, 1, 1, 1 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgressBarGeometry geometry = progressBarGeometry(c.percent, c.markers, c.size, c.scale);
        // Half the height makes the ends full semicircles. Ticks are inset by 1 at top and bottom,
        // so a bar 7 high has ticks 5 high. At a height of 2 nothing would remain, and the tick is
        // kept at 1.
        EXPECT_DOUBLE_EQ(geometry.cornerRadius, c.size.height() / 2);
        EXPECT_EQ(geometry.fill, c.fill);
        EXPECT_EQ(geometry.ticks, c.ticks);
    }
}

TEST(MenuCardOverviewModelTest, DayBarsScaleToTheBusiestDayWithAFloor)
{
    // The scale never drops below 50 words, so a quiet week does not show its best day as a full
    // bar. A maximum of 40 gives 50, and 120 is used as it is.
    EXPECT_EQ(scaleMaximum({}), 50);
    EXPECT_EQ(scaleMaximum(weekOf({ 0, 0, 40, 0, 0, 0, 0 })), 50);
    EXPECT_EQ(scaleMaximum(weekOf({ 0, 120, 40, 0, 0, 0, 0 })), 120);

    using Fill = DayBar::Fill;
    using Outline = DayBar::Outline;
    // Height is 28 times the day's share of the scale, and opacity is 0.42 plus 0.58 times that
    // share: 40 of 50 words give 22.4 and 0.884. The minimum height of 5 does not feed back into
    // opacity, so 1 word of 1,000 still uses a share of 0.001. Hovering changes opacity and
    // outline but not height.
    struct Case
    {
        const char* name;
        SaylorenDayBucket bucket;
        qint64 scale;
        bool hovered;
        DayBar bar;
    };
    const Case cases[] = {
        { "busiest day of 40 words under the floor", dayBucket("3", 40), 50, false,
            { 22.4, Fill::tint, 0.42 + 0.8 * 0.58, Outline::none } },
        { "hovered is opaque with a primary outline", dayBucket("3", 40), 50, true,
            { 22.4, Fill::tint, 1.0, Outline::primary } },
        { "the busiest day fills the area", dayBucket("3", 300), 300, false, { 28.0, Fill::tint, 1.0, Outline::none } },
        { "a little is at least 5 high", dayBucket("3", 1), 1000, false,
            { 5.0, Fill::tint, 0.42 + 0.001 * 0.58, Outline::none } },
        { "an empty day is a faint stub", dayBucket("3", 0), 50, false, { 3.0, Fill::faint, 0.25, Outline::none } },
        { "today is outlined in the tint", dayBucket("0", 0), 50, false, { 3.0, Fill::faint, 0.25, Outline::tint } },
        { "hovered today takes the primary outline", dayBucket("0", 25), 50, true,
            { 14.0, Fill::tint, 1.0, Outline::primary } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DayBar bar = dayBar(c.bucket, c.scale, c.hovered);
        EXPECT_DOUBLE_EQ(bar.height, c.bar.height);
        EXPECT_EQ(bar.fill, c.bar.fill);
        EXPECT_DOUBLE_EQ(bar.opacity, c.bar.opacity);
        EXPECT_EQ(bar.outline, c.bar.outline);
    }
}

TEST(MenuCardOverviewModelTest, StripCaption)
{
    struct Case
    {
        const char* name;
        QList<SaylorenDayBucket> buckets;
        // Holds a bucket id, not an index, so "0" is today. An id that matches no bucket falls
        // back to the week's summary.
        std::optional<QString> hovered;
        QString caption;
    };
    const Case cases[] = {
        { "hovered day", weekOf({ 0, 0, 0, 0, 0, 10, 350 }), "0", "Today: 350 words" },
        { "hovered empty day", weekOf({ 0, 0, 0, 0, 0, 10, 350 }), "6", "Fri: 0 words" },
        { "week total and peak", weekOf({ 0, 1020, 90, 2000, 0, 100, 0 }), std::nullopt,
            "7d: 3,210 words · Peak Mon (2,000)" },
        { "a tie names the older day", weekOf({ 0, 500, 0, 0, 500, 0, 20 }), std::nullopt,
            "7d: 1,020 words · Peak Sat (500)" },
        { "an unknown hovered day is ignored", weekOf({ 0, 0, 0, 0, 0, 0, 5 }), "9", "7d: 5 words · Peak Today (5)" },
        { "an empty week says how to start", weekOf({ 0, 0, 0, 0, 0, 0, 0 }), std::nullopt,
            "7d: 0 words · Hold Ctrl+Shift+D anywhere to start" },
        { "no days at all", {}, "0", "7d: 0 words · Hold Ctrl+Shift+D anywhere to start" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mode and the shortcut only show in the weeks without words, where push-to-talk gives
        // the "Hold … anywhere to start" wording.
        EXPECT_EQ(stripCaption(c.buckets, c.hovered, RecordingMode::pushToTalk, "Ctrl+Shift+D", usEnglish), c.caption);
    }
}

// The current hover is cleared only if it still belongs to the column being left. Clearing it
// regardless would wipe out the column the pointer has just entered.
TEST(MenuCardOverviewModelTest, LeavingAColumnClearsOnlyItsOwnHover)
{
    EXPECT_EQ(hoverAfterLeaving(QString("3"), "3"), std::nullopt);
    // The pointer entered the next column before the last one reported leaving.
    EXPECT_EQ(hoverAfterLeaving(QString("2"), "3"), QString("2"));
    EXPECT_EQ(hoverAfterLeaving(std::nullopt, "3"), std::nullopt);
}
