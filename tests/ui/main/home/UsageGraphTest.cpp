/*
 * Checks the usage graph at three levels: the model that turns statistics into daily buckets, the
 * layout that turns buckets into bars, and the card widget that shows both. The model tests build
 * their statistics by hand and pass in a fixed moment and New York's zone, so results do not
 * depend on the machine's date or zone. The card tests write through the real analytics store
 * while moving a manual clock, then read the labels, buckets and rendered pixels back. The default
 * locale is pinned for all of them, because grouped numbers such as "50,000" are compared as text.
 */
#include "platform/UserDefaults.h"
#include "services/records/UsageAnalytics.h"
#include "support/NewYorkTime.h"
#include "support/QtPrinters.h"
#include "support/ScopedPalette.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "support/fakes/ManualClock.h"
#include "ui/common/StatFormat.h"
#include "ui/common/ViewStyle.h"
#include "ui/main/home/UsageGraphView.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <gtest/gtest.h>
#include <limits>

using namespace UsageGraph;

namespace {

// 8 March 2026 is a Sunday on which New York moves its clocks forward; half an hour before its
// midnight it is already the 9th in UTC.
QDateTime sundayLate()
{
    return QDateTime(QDate(2026, 3, 8), QTime(23, 30), newYorkZone());
}
// The day before the clocks move, so a window ending here lies wholly in standard time.
QDateTime saturdayNoon()
{
    return QDateTime(QDate(2026, 3, 7), QTime(12, 0), newYorkZone());
}
// Shortly after midnight, with the clock change inside a five-day window. Stepping back by 24-hour
// spans would fail here: 96 hours before 00:15 on the 11th is 23:15 on the 6th, while the window
// has to begin on the 7th.
QDateTime wednesdayEarly()
{
    return QDateTime(QDate(2026, 3, 11), QTime(0, 15), newYorkZone());
}

// The store's day key for a date `daysBack` calendar days before `today`. The moment is converted
// to New York before its date is taken, since its UTC date may already be the next one. A negative
// count gives a later day.
QString key(const QDateTime& today, int daysBack)
{
    return today.toTimeZone(newYorkZone()).date().addDays(-daysBack).toString(QStringLiteral("yyyy-MM-dd"));
}

// The all-time total is passed apart from the days and need not equal their sum, which lets a test
// tell which of the two a figure was taken from.
UsageStatistics statsOf(qint64 totalWords, const QList<std::pair<QString, qint64>>& days)
{
    UsageStatistics stats;
    stats.totalWords = totalWords;
    // Indexing creates the entry, so a day listed with 0 words exists in the map, unlike a day
    // left out. A key listed twice would keep the later count.
    for (const auto& [day, words] : days)
        stats.dailyStats[day].wordCount = words;
    return stats;
}

class UsageGraphModelTest : public testing::Test
{
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(m_locale); }

private:
    // Takes the default locale when the fixture is constructed, which is before SetUp replaces it,
    // so TearDown can put the earlier one back for later tests.
    QLocale m_locale;
};

TEST_F(UsageGraphModelTest, PeriodsAreNamedByTheirPickerText)
{
    for (TimePeriod period : allPeriods)
        EXPECT_EQ(periodFromTitle(periodTitle(period)), period) << qPrintable(periodTitle(period));
    EXPECT_EQ(periodTitle(TimePeriod::twoWeeks), "2W");
    // A title that is not offered gives no period instead of a default one, and letter case
    // counts.
    EXPECT_FALSE(periodFromTitle(QStringLiteral("3D")));
    EXPECT_FALSE(periodFromTitle(QStringLiteral("1m")));
}

TEST_F(UsageGraphModelTest, BucketsAreTheCalendarDaysEndingTodayInTheClocksZone)
{
    struct Case
    {
        QDateTime now;
        TimePeriod period;
        const char* first;
        const char* last;
        int count;
    };
    // Both end dates are inclusive. A month is a fixed 30 days and not a calendar month: ending on
    // 8 March it takes 8 days of March and the 22 from 7 to 28 February.
    const Case cases[] = {
        { sundayLate(), TimePeriod::oneDay, "2026-03-08", "2026-03-08", 1 },
        { sundayLate(), TimePeriod::fiveDays, "2026-03-04", "2026-03-08", 5 },
        { sundayLate(), TimePeriod::oneMonth, "2026-02-07", "2026-03-08", 30 },
        { saturdayNoon(), TimePeriod::twoWeeks, "2026-02-22", "2026-03-07", 14 },
        { wednesdayEarly(), TimePeriod::fiveDays, "2026-03-07", "2026-03-11", 5 },
        { wednesdayEarly(), TimePeriod::oneMonth, "2026-02-10", "2026-03-11", 30 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.now.toString(Qt::ISODate) + QLatin1Char(' ') + periodTitle(c.period)));
        // The statistics are empty on purpose: buckets come from the period and the clock, so days
        // without an entry still get one.
        const UsageGraphModel model(UsageStatistics {}, c.period, c.now, newYorkZone());
        const QList<Bucket>& buckets = model.buckets();
        // Stops the test on a wrong count, because first() and last() below need a list that is
        // not empty.
        ASSERT_EQ(buckets.size(), c.count);
        EXPECT_EQ(buckets.first().date, c.first);
        EXPECT_EQ(buckets.last().date, c.last);
        // One day apart each, across the hour the clocks skip.
        for (qsizetype i = 1; i < buckets.size(); ++i)
            EXPECT_EQ(QDate::fromString(buckets[i - 1].date, Qt::ISODate)
                          .daysTo(QDate::fromString(buckets[i].date, Qt::ISODate)),
                1);
    }
}

TEST_F(UsageGraphModelTest, BarsScaleToTheBusiestDayAndTheAverageBelongsToThePeriod)
{
    const QDateTime now = sundayLate();
    // All-time words far above the period's; a day with a zero entry, a day with no entry, and a
    // busy day older than a month.
    const UsageStatistics stats
        = statsOf(50000, { { key(now, 0), 1000 }, { key(now, 2), 1 }, { key(now, 3), 0 }, { key(now, 40), 5000 } });

    const UsageGraphModel fiveDays(stats, TimePeriod::fiveDays, now, newYorkZone());
    QList<double> heights;
    for (const Bucket& bucket : fiveDays.buckets())
        heights.append(fiveDays.barHeight(bucket.wordCount));
    // Oldest day first: no entry, 0, 1, no entry, 1000. Days without words get a stub of 10. One
    // word would scale to 0.14 of the 140 available, so it is raised to 20 and stays
    // distinguishable from an empty day.
    EXPECT_EQ(heights, (QList<double> { 10, 10, 20, 10, 140 }));
    // The 5000 words of 40 days ago lie outside the window and must not flatten its bars.
    EXPECT_EQ(fiveDays.scaleMaximum(), 1000);
    // Days with words, not days with entries: the stored zero does not count.
    EXPECT_EQ(fiveDays.activeDays(), 2);
    EXPECT_EQ(fiveDays.averagePerDay(), 500); // (1000 + 1) / 2, truncated
    // Taken from the stored total, as the listed days add up to just 6001.
    EXPECT_EQ(fiveDays.totalWordsText(), "50,000");

    struct Case
    {
        TimePeriod period;
        bool hasData;
        QString average;
    };
    // One day averages 1000 / 1. The month has the same two active days as the five-day window, so
    // 1001 / 2 gives 500 again.
    const Case cases[] = {
        { TimePeriod::oneDay, true, "1,000" },
        { TimePeriod::oneMonth, true, "500" },
    };
    for (const Case& c : cases) {
        const UsageGraphModel model(stats, c.period, now, newYorkZone());
        EXPECT_EQ(model.hasData(), c.hasData) << qPrintable(periodTitle(c.period));
        EXPECT_EQ(model.averagePerDayText(), c.average) << qPrintable(periodTitle(c.period));
        EXPECT_EQ(model.totalWordsText(), "50,000") << qPrintable(periodTitle(c.period));
    }

    // Absurd stored days: the period's sum holds at the largest count, so the average stays positive.
    constexpr qint64 huge = std::numeric_limits<qint64>::max() - 5;
    const UsageGraphModel absurd(
        statsOf(huge, { { key(now, 0), huge }, { key(now, 1), huge } }), TimePeriod::fiveDays, now, newYorkZone());
    // Adding the two days would overflow. The sum stops at the largest qint64 and is then divided
    // by the two active days.
    EXPECT_EQ(absurd.averagePerDay(), std::numeric_limits<qint64>::max() / 2);
    EXPECT_EQ(absurd.barHeight(huge), tallestBar);

    // Words only before the period: the empty state, the all-time total, no average.
    const UsageGraphModel quiet(statsOf(5000, { { key(now, 40), 5000 } }), TimePeriod::oneMonth, now, newYorkZone());
    EXPECT_FALSE(quiet.hasData());
    // With no words in the window the scale falls back to 100, so bar heights still have a divisor
    // other than zero.
    EXPECT_EQ(quiet.scaleMaximum(), 100);
    EXPECT_EQ(quiet.averagePerDay(), 0);
    EXPECT_EQ(quiet.totalWordsText(), "5,000");
}

TEST_F(UsageGraphModelTest, LongPeriodsLabelEveryFewBarsByTheirPlace)
{
    struct Case
    {
        TimePeriod period;
        QStringList labels;
    };
    // Labels are 1-based places in the row, not dates. Two weeks label every second bar and a
    // month every sixth, so the month ends at 25 because the next would be 31 of 30.
    const Case cases[] = {
        { TimePeriod::oneDay, { "1" } },
        { TimePeriod::fiveDays, { "1", "2", "3", "4", "5" } },
        { TimePeriod::twoWeeks, { "1", "3", "5", "7", "9", "11", "13" } },
        { TimePeriod::oneMonth, { "1", "7", "13", "19", "25" } },
    };
    for (const Case& c : cases) {
        const UsageGraphModel model(UsageStatistics {}, c.period, saturdayNoon(), newYorkZone());
        QStringList labels;
        for (int i = 0; i < model.buckets().size(); ++i)
            if (!model.barLabel(i).isEmpty())
                labels.append(model.barLabel(i));
        EXPECT_EQ(labels, c.labels) << qPrintable(periodTitle(c.period));
    }
}

TEST_F(UsageGraphModelTest, BarsShareTheRowAndStandOnTheirLabels)
{
    const QDateTime now = wednesdayEarly();
    const UsageGraphModel model(
        statsOf(30, { { key(now, 0), 20 }, { key(now, 1), 10 } }), TimePeriod::twoWeeks, now, newYorkZone());
    const QRectF row(20, 16, 560, 160);
    const QList<BarShape> bars = layoutBars(model, row, 12);
    ASSERT_EQ(bars.size(), 14);
    // Fourteen bars share what 13 gaps of 4 leave: (560 - 52) / 14, about 36.29. The last bar then
    // starts at about 543.71 and ends at 580, the row's right edge.
    const double width = (560 - 13 * 4) / 14.0;
    for (qsizetype i = 0; i < bars.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(bars[i].bar.left(), 20 + double(i) * (width + 4));
        EXPECT_DOUBLE_EQ(bars[i].bar.width(), width);
        // Labelled bars stand 16 above the row's bottom to make room for their text; the others
        // reach down to the bottom itself.
        const bool labelled = i % 2 == 0;
        EXPECT_EQ(bars[i].labelText.isEmpty(), !labelled);
        EXPECT_DOUBLE_EQ(bars[i].bar.bottom(), labelled ? row.bottom() - 16 : row.bottom());
        if (labelled)
            EXPECT_DOUBLE_EQ(bars[i].label.bottom(), row.bottom());
    }
    EXPECT_DOUBLE_EQ(bars.last().bar.right(), row.right());
    // Today's 20 words are the maximum and get the full 140; yesterday's 10 get half of it.
    EXPECT_DOUBLE_EQ(bars.last().bar.height(), 140);
    EXPECT_DOUBLE_EQ(bars[12].bar.height(), 70);
    EXPECT_TRUE(bars.last().hasWords);
    EXPECT_FALSE(bars.first().hasWords);
}

// The card over what the real statistics store wrote in a temporary home.
class UsageGraphViewTest : public UsageGraphModelTest
{
protected:
    // Overriding SetUp hides the base version, so it is called explicitly to keep the locale
    // pinned. The clock's zone is set before a test creates its analytics or view.
    void SetUp() override
    {
        UsageGraphModelTest::SetUp();
        env.clock().setTimeZone(newYorkZone());
    }

    // Looks for a label with exactly this text. isVisible() also requires the parents to be shown,
    // so the view needs show() first, and a matching label on a hidden part does not count.
    static bool showsText(const QWidget& view, const QString& text)
    {
        for (const QLabel* label : view.findChildren<QLabel*>())
            if (label->text() == text && label->isVisible())
                return true;
        return false;
    }

    // Declared before `defaults`, which takes its path and clock from it, and therefore destroyed
    // after it.
    TestEnvironment env;
    UserDefaults defaults { env.path("prefs.json"), env.clock() };
};

TEST_F(UsageGraphViewTest, ShowsTheStoredDaysAndFollowsThePicker)
{
    UsageAnalytics analytics(defaults, env.clock());
    // Two months of dictations every third day, the last ones late on the day the clocks moved.
    for (int back = 60; back >= 0; back -= 3) {
        // Each moment is built from a date and a wall-clock time, so it stays at 23:30 local time
        // on both sides of the clock change.
        env.clock().setNow(QDateTime(sundayLate().date().addDays(-back), QTime(23, 30), newYorkZone()));
        analytics.recordTranscription(100 + back, 30.0, 1.0);
    }
    // The loop leaves the clock at sundayLate(), so this adds to that day's 100 words and makes
    // 1300.
    analytics.recordTranscription(1200, 300.0, 1.0);
    const qint64 today = 1300;

    UsageGraphView view(analytics.statistics(), env.clock());
    view.resize(640, 380);
    view.show();
    EXPECT_EQ(view.selectedPeriod(), TimePeriod::oneMonth);
    EXPECT_EQ(view.model().buckets().last(), (Bucket { key(sundayLate(), 0), today }));
    // Of the 21 recorded days, those 0, 3, up to 27 days back fall within the 30 buckets.
    EXPECT_EQ(view.model().activeDays(), 10);
    const QString total = formatStatNumber(analytics.statistics().totalWords);
    EXPECT_TRUE(showsText(view, total));
    EXPECT_TRUE(showsText(view, view.model().averagePerDayText()));
    const QImage month = view.grab().toImage();
    EXPECT_FALSE(ViewImages::keep(month, QStringLiteral("usage-graph-month")).isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(month));

    view.periodButton(TimePeriod::oneDay)->click();
    EXPECT_EQ(view.selectedPeriod(), TimePeriod::oneDay);
    EXPECT_TRUE(view.periodButton(TimePeriod::oneDay)->isChecked());
    EXPECT_FALSE(view.periodButton(TimePeriod::oneMonth)->isChecked());
    EXPECT_EQ(view.model().buckets().size(), 1);
    EXPECT_TRUE(showsText(view, "1,300"));
    EXPECT_TRUE(showsText(view, total));
    // The card has to repaint for the new period, not merely change its model.
    EXPECT_NE(view.grab().toImage(), month);

    // New statistics keep the period; the next day starts empty.
    env.clock().setNow(sundayLate().addSecs(3600));
    // An hour after 23:30 is 00:30 on the 9th, so the single bucket is a new day without words and
    // the average reads 0.
    view.setStatistics(analytics.statistics());
    EXPECT_EQ(view.selectedPeriod(), TimePeriod::oneDay);
    EXPECT_FALSE(view.model().hasData());
    EXPECT_TRUE(showsText(view, "0"));

    // The days are those of the clock the card is given, not the process's.
    ManualClock pageClock(sundayLate().addDays(2));
    pageClock.setTimeZone(newYorkZone());
    UsageGraphView other(analytics.statistics(), pageClock);
    other.show();
    // This clock stands on the 10th while the environment's stands on the 9th, so a card that read
    // the wrong one would end a day early.
    EXPECT_EQ(other.model().buckets().last().date, key(sundayLate(), -2));
}

TEST_F(UsageGraphViewTest, WithoutWordsShowsTheEmptyState)
{
    UsageAnalytics analytics(defaults, env.clock());
    UsageGraphView view(analytics.statistics(), env.clock());
    view.resize(640, 380);
    view.show();
    EXPECT_FALSE(view.model().hasData());
    const QImage image = view.grab().toImage();
    EXPECT_FALSE(ViewImages::keep(image, QStringLiteral("usage-graph-empty")).isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(image));
}

TEST_F(UsageGraphViewTest, ADarkThemeDarkensTheCardAndItsCaptions)
{
    UsageAnalytics analytics(defaults, env.clock());
    analytics.recordTranscription(120, 30.0, 1.0);
    UsageGraphView view(analytics.statistics(), env.clock());
    view.resize(640, 380);
    view.show();
    // The same point is read before and after the palette change. On qGray's scale of 0 to 255 it
    // has to go from above 150 to below 60.
    const QPoint inCard(view.width() / 2, 6);
    const int light = qGray(view.grab().toImage().pixel(inCard));

    // Applied while the card is already showing, so the card has to restyle itself and not just
    // pick up colours when built. The palette lasts until the end of the test.
    const ScopedPalette dark(ScopedPalette::dark());
    // Delivers events still queued after the palette change before the card is grabbed.
    QCoreApplication::processEvents();
    const QImage image = view.grab().toImage();
    EXPECT_LT(qGray(image.pixel(inCard)), 60);
    EXPECT_GT(light, 150);
    const QColor text = ScopedPalette::dark().color(QPalette::WindowText);
    // The title takes the palette's text colour in full, while the two captions take it at 0.55
    // opacity.
    for (const QLabel* label : view.findChildren<QLabel*>()) {
        const QColor colour = label->palette().color(QPalette::WindowText);
        if (label->text() == "Usage Over Time")
            EXPECT_EQ(colour, text);
        else if (label->text() == "Total Words" || label->text() == "Avg per Day")
            EXPECT_EQ(colour, ViewStyle::withAlpha(text, 0.55)) << label->text().toStdString();
    }
    EXPECT_FALSE(ViewImages::keep(image, QStringLiteral("usage-graph-dark")).isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(image));
}

} // namespace
