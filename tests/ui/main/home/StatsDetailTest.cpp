/*
 * Checks the figures of the statistics dialog, first in its model and then on screen. The model
 * turns stored totals, the first launch and the current moment into card values and a sentence
 * about the days of use, and the tests compare these with fixed texts. The dialog tests record
 * transcriptions through the analytics service, pass its totals to a dialog over a parent window,
 * and look for the same kind of values among its labels. They also change the theme while the
 * dialog is open and sample pixels to see that the cards follow.
 */
#include "platform/UserDefaults.h"
#include "services/records/UsageAnalytics.h"
#include "support/NewYorkTime.h"
#include "support/QtPrinters.h"
#include "support/ScopedPalette.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "support/fakes/ManualClock.h"
#include "ui/common/ViewStyle.h"
#include "ui/main/home/StatsDetailDialog.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <gtest/gtest.h>

namespace {

class StatsDetailModelTest : public testing::Test
{
protected:
    // The model is given no locale, so its digit grouping can come from the application-wide
    // default, which is fixed here and put back afterwards.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(m_locale); }

    static QDateTime at(int month, int day, int hour, int minute = 0)
    {
        return QDateTime(QDate(2026, month, day), QTime(hour, minute), newYorkZone());
    }

private:
    // A QLocale built without arguments copies the current default. The fixture is constructed
    // before SetUp runs, so this holds the locale to restore.
    QLocale m_locale;
};

UsageStatistics totals(qint64 transcriptions, qint64 words, double seconds)
{
    UsageStatistics stats;
    stats.totalTranscriptions = transcriptions;
    stats.totalWords = words;
    stats.totalRecordingTime = seconds;
    return stats;
}

// Speed is words per minute held between 80 and 300, and 150 when nothing was recorded. The
// expected figures fit typing at 40 words a minute: for "fast", 4000 words take 100 minutes to
// type, less 10 minutes of recording gives 1h 30m, and 300 / 40 gives 7.5x.
TEST_F(StatsDetailModelTest, CardsReadTheTotalsWithSpeedKeptInItsRange)
{
    struct Case
    {
        const char* name;
        UsageStatistics stats;
        // Transcriptions, its badge, words, recording time, speed, time saved, efficiency.
        QStringList values;
    };
    // Durations show their two largest units: 6172.5 seconds are 1h 42m with the seconds dropped,
    // while 61 seconds are 1m 1s.
    const Case cases[] = {
        { "nothing yet", {}, { "0", "+0", "0", "0s", "150 WPM", "0s", "3.8x" } },
        // 10 words a minute: held at 80, and a slow speaker saves no time rather than a negative one.
        { "slow", totals(3, 100, 600), { "3", "+3", "100", "10m 0s", "80 WPM", "0s", "2.0x" } },
        // 400 words a minute: held at 300.
        { "fast", totals(7, 4000, 600), { "7", "+7", "4,000", "10m 0s", "300 WPM", "1h 30m", "7.5x" } },
        // 120 words a minute, shown whole; counts of transcriptions are bare digits, words grouped.
        { "large", totals(12345, 12345, 6172.5),
            { "12345", "+12345", "12,345", "1h 42m", "120 WPM", "3h 25m", "3.0x" } },
        { "minute and a second", totals(1, 122, 61), { "1", "+1", "122", "1m 1s", "120 WPM", "2m 2s", "3.0x" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StatsDetailModel model(c.stats, at(3, 8, 12), at(3, 8, 12), newYorkZone());
        const QList<StatDetailCard> cards = model.cards();
        // The cards are read by index below, so a wrong count has to stop the test here.
        ASSERT_EQ(cards.size(), 6);
        const QStringList shown { cards[0].value, cards[0].trend, cards[1].value, cards[2].value, cards[3].value,
            cards[4].value, cards[5].value };
        EXPECT_EQ(shown, c.values);
    }

    // Titles and icons don't depend on the figures, so empty statistics are enough to check them
    // and their order.
    const QList<StatDetailCard> cards = StatsDetailModel({}, at(3, 8, 12), at(3, 8, 12), newYorkZone()).cards();
    QStringList titles, icons;
    for (const StatDetailCard& card : cards) {
        titles.append(card.title);
        icons.append(card.icon);
    }
    EXPECT_EQ(titles,
        (QStringList { "Transcriptions", "Words", "Recording Time", "Speaking Speed", "Time Saved", "Efficiency" }));
    EXPECT_EQ(icons,
        (QStringList {
            "doc.text.fill", "text.alignleft", "clock.fill", "gauge.high", "bolt.fill", "arrow.up.circle.fill" }));
}

// The number is the whole days since the first launch plus one. From 11 February at 8:00 to 11
// March at 0:15 there are 27 whole days, hence 28.
TEST_F(StatsDetailModelTest, DaysOfUseCountFromTheFirstLaunchAsDayOne)
{
    struct Case
    {
        QDateTime firstLaunch;
        QDateTime now;
        qint64 days;
        QString sentence;
    };
    // Days go by the local clock and not by 24 hours. From 9:00 on the 7th to 9:00 on the 8th just
    // 23 hours pass because of the skipped one, yet this counts as a full day and gives 2.
    const Case cases[] = {
        { at(3, 7, 9), at(3, 7, 18), 1, "You've been using Sayloren for 1 day!" },
        { at(3, 7, 9), at(3, 8, 9), 2, "You've been using Sayloren for 2 days!" },
        // Not yet a whole day from Saturday evening to Sunday morning, across the skipped hour.
        { at(3, 7, 20), at(3, 8, 10), 1, "You've been using Sayloren for 1 day!" },
        { at(2, 11, 8), at(3, 11, 0, 15), 28, "You've been using Sayloren for 28 days!" },
        // A first launch after now (the clock was set back) and a missing one still count one day.
        { at(3, 12, 9), at(3, 8, 9), 1, "You've been using Sayloren for 1 day!" },
        { QDateTime(), at(3, 8, 9), 1, "You've been using Sayloren for 1 day!" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.firstLaunch.toString(Qt::ISODate) + QLatin1Char(' ') + c.now.toString(Qt::ISODate)));
        const StatsDetailModel model({}, c.firstLaunch, c.now, newYorkZone());
        EXPECT_EQ(model.daysOfUse(), c.days);
        EXPECT_EQ(model.daysOfUseSentence(), c.sentence);
        // The number is the days since the first launch, and the title says so.
        EXPECT_EQ(model.daysOfUseTitle(), "Days with Sayloren");
    }
}

class StatsDetailDialogTest : public StatsDetailModelTest
{
protected:
    void SetUp() override
    {
        // The base class sets the locale, so an override that left out this call would lose it.
        StatsDetailModelTest::SetUp();
        env.clock().setTimeZone(newYorkZone());
        env.clock().setNow(at(3, 8, 23, 30));
    }

    // The environment must be declared before the defaults, whose initializer already uses its
    // path and clock.
    TestEnvironment env;
    UserDefaults defaults { env.path("prefs.json"), env.clock() };
};

TEST_F(StatsDetailDialogTest, ShowsTheStoredTotalsOverItsWindowUntilClosed)
{
    UsageAnalytics analytics(defaults, env.clock());
    // The two recordings add up to 1,522 words in 620 seconds, shown as 10m 20s. That is 147.3
    // words a minute, shown as 147 WPM, and 3.7 times 40.
    analytics.recordTranscription(1500, 600.0, 2.0);
    analytics.recordTranscription(22, 20.0, 1.0);

    // The days run to now on the clock the dialog is given, three days past the process's own.
    ManualClock pageClock(at(3, 11, 12));
    pageClock.setTimeZone(newYorkZone());
    QWidget window;
    window.resize(800, 700);
    window.show();
    // The window is declared before the dialog, so the dialog is destroyed first. In the other
    // order the parent would try to delete a child that lives on the stack.
    StatsDetailDialog dialog(analytics.statistics(), at(3, 1, 10), pageClock, &window);
    EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
    // Showing returns at once, where exec() would block the test until the dialog closed.
    dialog.show();
    EXPECT_EQ(dialog.size(), QSize(650, 600));

    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        texts.append(label->text());
    // From 1 March at 10:00 to 11 March at 12:00 there are ten whole days, hence 11. The fixture's
    // clock stands at 8 March and would give 8, so this tells the two clocks apart.
    for (const char* text : { "Your Stats", "Days with Sayloren", "You've been using Sayloren for 11 days!", "2", "+2",
             "1,522", "10m 20s", "147 WPM", "27m 42s", "3.7x" })
        EXPECT_TRUE(texts.contains(QLatin1String(text))) << text << " in " << qPrintable(texts.join(QLatin1Char('|')));

    const QImage image = dialog.grab().toImage();
    EXPECT_FALSE(ViewImages::keep(image, QStringLiteral("stats-detail-dialog")).isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(image));

    EXPECT_EQ(dialog.closeButton()->toolTip(), "Close");
    dialog.closeButton()->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(StatsDetailDialogTest, AThemeChangeWhileOpenReachesEveryLineAndCard)
{
    UsageAnalytics analytics(defaults, env.clock());
    analytics.recordTranscription(1500, 600.0, 2.0);
    QWidget window;
    window.show();
    StatsDetailDialog dialog(analytics.statistics(), at(3, 1, 10), env.clock(), &window);
    dialog.show();
    QCoreApplication::processEvents();
    const auto label = [&](const QString& text) {
        // Labels are found by their exact text, so "1" finds the number of transcriptions and not
        // its badge "+1".
        for (QLabel* candidate : dialog.findChildren<QLabel*>())
            if (candidate->text() == text)
                return candidate;
        // Both returns of the lambda must have the same type for it to be deduced, and a bare
        // nullptr has a type of its own.
        return static_cast<QLabel*>(nullptr);
    };
    QLabel* subtitle = label(QStringLiteral("Keep up the great work!"));
    QLabel* title = label(QStringLiteral("Your Stats"));
    ASSERT_NE(subtitle, nullptr);
    ASSERT_NE(title, nullptr);
    // A point on the first figure's card, beside its value.
    QLabel* value = label(QStringLiteral("1"));
    ASSERT_NE(value, nullptr);
    // The point is taken once in the dialog's coordinates and used before and after the change, so
    // both samples read the same spot on the card.
    const QPoint onCard = value->mapTo(&dialog, QPoint(value->width() - 4, value->height() / 2));
    // The card has to be light at first, or the dark sample below would prove no change.
    EXPECT_GT(qGray(dialog.grab().toImage().pixel(onCard)), 150);

    const ScopedPalette dark(ScopedPalette::dark());
    // The open dialog hears of the palette through events, so they are delivered before any color
    // is read.
    QCoreApplication::processEvents();
    const QColor text = ScopedPalette::dark().color(QPalette::WindowText);
    EXPECT_EQ(title->palette().color(QPalette::WindowText), text);
    EXPECT_EQ(subtitle->palette().color(QPalette::WindowText), ViewStyle::withAlpha(text, 0.55));
    const QImage image = dialog.grab().toImage();
    // The label palettes above say nothing about the card behind them, which is why its drawn
    // color is checked as well.
    EXPECT_LT(qGray(image.pixel(onCard)), 60);
    EXPECT_FALSE(ViewImages::keep(image, QStringLiteral("stats-detail-dialog-dark")).isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(image));
}

} // namespace
