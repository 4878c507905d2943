/*
 * Checks how HomeModel turns usage figures and a list of dictations into the texts, figures and
 * day groups of the home page, along with the medium date format its day labels use. The tests
 * share a fixture that makes American English the default locale, because the expected numbers,
 * weekdays and dates are written that way. Moments are given in New York time and the zone is
 * passed in explicitly, so results don't hang on the zone of the machine. Most tests feed
 * hand-made values straight to HomeModel; the last one writes dictations through the stores,
 * relaunches, and feeds HomeModel what it reads back.
 */
#include "ui/main/home/HomeModel.h"

#include "core/Clock.h"
#include "core/MediumDate.h"
#include "platform/UserDefaults.h"
#include "services/records/TranscriptionHistoryStore.h"
#include "services/records/UsageAnalytics.h"
#include "services/settings/AppState.h"
#include "support/HistoryItems.h"
#include "support/NewYorkTime.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <limits>

namespace {

// New York moves its clocks forward on Sunday 2026-03-08 at 2:00, so that day has 23 hours.

UsageStatistics statistics(qint64 words, double recordingSeconds)
{
    UsageStatistics stats;
    stats.totalWords = words;
    stats.totalRecordingTime = recordingSeconds;
    // Any positive word count stands for a single dictation, and zero words for none, so the word
    // count and the dictation count never contradict each other.
    stats.totalTranscriptions = words > 0 ? 1 : 0;
    return stats;
}

// Reduces items to their texts, in order, so that one comparison checks the number, the order and
// the identity of a group's items and a failure prints readable lists.
QStringList texts(const QList<TranscriptionHistoryItem>& items)
{
    QStringList list;
    for (const TranscriptionHistoryItem& item : items)
        list << item.text;
    return list;
}

QStringList pillTexts(const QList<HomeModel::StatPill>& pills)
{
    QStringList list;
    for (const HomeModel::StatPill& pill : pills)
        list << pill.text;
    return list;
}

QStringList columnValues(const HomeModel::TimeSavedCard& card)
{
    QStringList list;
    for (const HomeModel::TimeSavedColumn& column : card.columns)
        list << column.value;
    return list;
}

// The default locale is global to the process, so each test sets it on construction and puts the
// earlier one back on destruction; otherwise the American setting would leak into tests of other
// fixtures.
class HomeModelTest : public testing::Test
{
protected:
    HomeModelTest() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~HomeModelTest() override { QLocale::setDefault(m_locale); }

private:
    // Default-constructed, so it takes the default locale of that moment. Members are initialised
    // before the constructor body runs, which is why it holds the earlier locale and not the
    // American one set there.
    QLocale m_locale;
};

TEST_F(HomeModelTest, FirstDayWithoutDictationShowsOnlyTheStrip)
{
    const UsageStatistics none;
    // The first launch and the present are the same moment, and that already counts as day 1, not
    // 0. The pill text keeps the plural: "1 days".
    const qint64 days = HomeModel::daysSinceFirstLaunch(newYorkTime(3, 8, 9), newYorkTime(3, 8, 9), newYorkZone());
    const auto pills = HomeModel::statPills(none, days);
    EXPECT_EQ(pillTexts(pills), QStringList({ "1 days", "0", "0", "0 WPM" }));
    const QStringList symbols { pills[0].symbol, pills[1].symbol, pills[2].symbol, pills[3].symbol };
    EXPECT_EQ(symbols, QStringList({ "flame.fill", "doc.text.fill", "text.word.spacing", "gauge.high" }));
    EXPECT_FALSE(HomeModel::showsTimeSavedCard(none));
    EXPECT_FALSE(HomeModel::showsRecentSection({}));
}

TEST_F(HomeModelTest, SpeedsAndTimesOfTheStripAndTheCard)
{
    // The pill shows the measured speed, while the card works with a comparison speed: 150 when
    // nothing usable was measured, otherwise kept between 80 and 300. The ratio is that speed over
    // 40 typed words a minute, rounded to one decimal: 150 / 40 = 3.75 gives 3.8x. Typing time is
    // words / 40, so 1000 words take 25 minutes, and less 2 minutes of recording 23 are saved.
    struct Case
    {
        qint64 words;
        double recordingSeconds;
        QString averagePill;
        QString ratio;
        QString speaking;
        QStringList columns; // saved, typing, recording
    };
    // The last row has a recording time that is not a number. Its speeds and recording time come
    // out as for zero seconds, but the time saved does not: it is 0s, where the first row, with a
    // true zero, saves the whole typing time. From an hour upwards the seconds are dropped: 12345
    // / 40 is 308.6 minutes, shown as 5h 8m.
    const Case cases[] = {
        // No recording time yet: the usual speaking speed is assumed.
        { 1200, 0, "0 WPM", "3.8x", "150 WPM", { "30m 0s", "30m 0s", "0s" } },
        // Slower than typing: the comparison speed is raised, and the time lost shows as none saved.
        { 600, 1200, "30 WPM", "2.0x", "80 WPM", { "0s", "15m 0s", "20m 0s" } },
        { 1000, 120, "500 WPM", "7.5x", "300 WPM", { "23m 0s", "25m 0s", "2m 0s" } },
        // 205.75 words a minute: both speeds are cut, not rounded.
        { 12345, 3600, "205 WPM", "5.1x", "205 WPM", { "4h 8m", "5h 8m", "1h 0m" } },
        { 50, std::numeric_limits<double>::quiet_NaN(), "0 WPM", "3.8x", "150 WPM", { "0s", "1m 15s", "0s" } },
    };
    for (const Case& c : cases) {
        const UsageStatistics stats = statistics(c.words, c.recordingSeconds);
        // Names the case in every failure message below, since the same assertions run for each
        // row.
        SCOPED_TRACE(testing::Message() << c.words << " words in " << c.recordingSeconds << " s");
        EXPECT_EQ(HomeModel::statPills(stats, 1).at(3).text, c.averagePill);
        EXPECT_TRUE(HomeModel::showsTimeSavedCard(stats));
        const HomeModel::TimeSavedCard card = HomeModel::timeSavedCard(stats);
        EXPECT_EQ(card.headline, "You're <b>" + c.ratio + "</b> faster with Sayloren!");
        EXPECT_EQ(card.speedLine, "Speaking at <b>" + c.speaking + "</b> vs typing at <b>40 WPM</b>");
        EXPECT_EQ(columnValues(card), c.columns);
    }
}

TEST_F(HomeModelTest, CardTitlesAndGroupedWordCount)
{
    const UsageStatistics stats = statistics(12345, 3600);
    EXPECT_EQ(HomeModel::statPills(stats, 3).at(2).text, "12,345");
    const auto card = HomeModel::timeSavedCard(stats);
    // Fatal on purpose: the lines below index the columns, and a shorter list must end the test
    // before that.
    ASSERT_EQ(card.columns.size(), 3);
    EXPECT_EQ(card.columns[0].title, QString::fromUtf8("\xe2\x8f\xb1\xef\xb8\x8f Time Saved"));
    EXPECT_EQ(card.columns[1].title, QString::fromUtf8("\xe2\x8c\xa8\xef\xb8\x8f Typing Would Take"));
    EXPECT_EQ(card.columns[2].title, QString::fromUtf8("\xf0\x9f\x8e\xa4 Recording Time"));
}

TEST_F(HomeModelTest, DaysSinceFirstLaunchCountCalendarDays)
{
    // The count starts at 1 and grows when the wall clock in the given zone reaches the time of
    // the first launch again. From 7 March 10:00 to 8 March 9:30 it is still 1; at 10:00 it
    // becomes 2. From 15 January to 8 March are 52 whole days, hence 53. It never drops below 1.
    struct Case
    {
        QDateTime first;
        QDateTime now;
        qint64 days;
    };
    const Case cases[] = {
        { newYorkTime(3, 7, 10), newYorkTime(3, 7, 23, 59), 1 },
        { newYorkTime(3, 7, 10), newYorkTime(3, 8, 9, 30), 1 },
        // Only 23 hours later, across the change to summer time, yet a whole day.
        { newYorkTime(3, 7, 10), newYorkTime(3, 8, 10), 2 },
        { newYorkTime(1, 15, 9), newYorkTime(3, 8, 10), 53 },
        // The clock went back before the first start; an unreadable start counts as today.
        { newYorkTime(3, 9, 10), newYorkTime(3, 8, 10), 1 },
        { QDateTime(), newYorkTime(3, 8, 10), 1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(HomeModel::daysSinceFirstLaunch(c.first, c.now, newYorkZone()), c.days)
            << c.first.toString(Qt::ISODate).toStdString() << " to " << c.now.toString(Qt::ISODate).toStdString();
}

TEST_F(HomeModelTest, HistoryIsGroupedByLocalDayNewestFirst)
{
    // An entry dated a day back stands first, as after a clock change; it joins its own day.
    const QList<TranscriptionHistoryItem> history {
        historyItemAt(newYorkTime(3, 7, 12), "noon before"),
        historyItemAt(newYorkTime(3, 8, 23, 30), "late on the short day"),
        historyItemAt(newYorkTime(3, 8, 0, 1), "just after midnight"),
        historyItemAt(newYorkTime(3, 7, 23, 59), "just before midnight"),
        historyItemAt(newYorkTime(3, 7, 8), "morning before"),
        historyItemAt(newYorkTime(2, 20, 12), "weeks ago"),
    };
    // The zone decides the day: 23:30 on 8 March in New York is already 03:30 UTC on the 9th, yet
    // the entry must land on the 8th.
    const auto groups = HomeModel::groupByDay(history, newYorkZone());
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].day, QDate(2026, 3, 8));
    EXPECT_EQ(texts(groups[0].items), QStringList({ "late on the short day", "just after midnight" }));
    EXPECT_EQ(groups[1].day, QDate(2026, 3, 7));
    // Days are sorted newest first, but items inside a day keep their history order: noon stays
    // ahead of 23:59 because it stands first in the list.
    EXPECT_EQ(texts(groups[1].items), QStringList({ "noon before", "just before midnight", "morning before" }));
    EXPECT_EQ(groups[2].day, QDate(2026, 2, 20));
    EXPECT_EQ(texts(groups[2].items), QStringList({ "weeks ago" }));

    const QDate today(2026, 3, 8);
    const QStringList headings { HomeModel::dayHeading(groups[0].day, today),
        HomeModel::dayHeading(groups[1].day, today), HomeModel::dayHeading(groups[2].day, today) };
    // Headings are the day labels in capitals, month name included.
    EXPECT_EQ(headings, QStringList({ "TODAY", "YESTERDAY", "FEB 20, 2026" }));
    EXPECT_TRUE(HomeModel::showsRecentSection(history));
    EXPECT_EQ(HomeModel::totalText(history.size()), "6 total");
    // The dates follow the history itself, not the groups: index 1 is the second entry as stored.
    EXPECT_EQ(HomeModel::historyDates(history).at(1), newYorkTime(3, 8, 23, 30));
}

// Regrouping only the changed days must give what grouping the whole history gives; any other kind of
// change is left to the full grouping.
TEST_F(HomeModelTest, RegroupingOnlyTheChangedDaysMatchesGroupingAnew)
{
    QList<TranscriptionHistoryItem> before {
        historyItemAt(newYorkTime(3, 7, 12), "noon before"),
        historyItemAt(newYorkTime(3, 8, 23, 30), "late on the short day"),
        historyItemAt(newYorkTime(3, 8, 0, 1), "just after midnight"),
        historyItemAt(newYorkTime(3, 7, 23, 59), "just before midnight"),
        historyItemAt(newYorkTime(2, 20, 12), "weeks ago"),
    };
    // The same dictation twice, as a faulty import may leave it: it is shown once, so a change to it
    // is left to the full grouping.
    before << before[2];
    // Copies the history without the items at the given positions. Positions always refer to the
    // full list, and the list is captured by reference, so this may only be called once the
    // duplicate has been appended.
    const auto without = [&](std::initializer_list<qsizetype> dropped) {
        QList<TranscriptionHistoryItem> after;
        for (qsizetype i = 0; i < before.size(); ++i)
            if (std::find(dropped.begin(), dropped.end(), i) == dropped.end())
                after << before[i];
        return after;
    };
    auto edited = before;
    edited[3].text = QStringLiteral("edited before midnight");
    auto twoChanges = without({ 0 });
    // With the first item dropped, index 0 is the former index 1, the late entry of 8 March. The
    // deletion thus touches 7 March and the edit 8 March, so two days change at once.
    twoChanges[0].text = QStringLiteral("edited late on the short day");
    auto added = before;
    added.prepend(historyItemAt(newYorkTime(3, 8, 23, 45), "new"));
    // Newer than every day, older than every day, and one more with the first item deleted.
    auto addedOnNewDays = before;
    // Placed ahead of newer dictations although it is the oldest, so its group has to be placed by
    // date and not by its position in the history.
    addedOnNewDays.prepend(historyItemAt(newYorkTime(2, 1, 9), "long ago"));
    addedOnNewDays.prepend(historyItemAt(newYorkTime(3, 9, 9), "tomorrow"));
    auto addedAndDeleted = without({ 0 });
    // The new item falls on 7 March, the day that also loses its noon entry, so one group has to
    // take an addition and a deletion together.
    addedAndDeleted.prepend(historyItemAt(newYorkTime(3, 7, 8), "new on an old day"));
    auto addedTwice = added;
    addedTwice.prepend(added.first());
    auto addedBehind = before;
    addedBehind.insert(2, historyItemAt(newYorkTime(3, 8, 9), "not at the front"));
    auto moved = before;
    moved[4].date = newYorkTime(3, 8, 9);
    auto reordered = before;
    // The two items belong to different days, so the full grouping would come out the same. The
    // change is refused all the same, because the order of the kept items differs.
    reordered.swapItemsAt(0, 1);

    struct Case
    {
        const char* name;
        QList<TranscriptionHistoryItem> after;
        bool regrouped;
    };
    // A false result means the caller must group anew. Deleting one copy of the doubled item is
    // refused, but deleting everything except its two copies is accepted, since neither copy
    // changes. An emptied history is refused as well.
    const Case cases[] = {
        { "one of a day's items deleted", without({ 1 }), true },
        { "a day's last item deleted", without({ 4 }), true },
        { "one of two equal items deleted", without({ 5 }), false },
        { "every item deleted", {}, false },
        { "every other item deleted", without({ 0, 1, 3, 4 }), true },
        { "nothing changed", before, true },
        { "an item's text edited", edited, true },
        { "a delete and an edit at once", twoChanges, true },
        { "a new dictation", added, true },
        { "new dictations on days of their own", addedOnNewDays, true },
        { "a new dictation and the first item deleted", addedAndDeleted, true },
        { "a new dictation found twice", addedTwice, false },
        { "an item added behind the front", addedBehind, false },
        { "an item moved to another moment", moved, false },
        { "two items swapped", reordered, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built afresh for each case, because the regrouping changes the groups in place.
        auto groups = HomeModel::groupByDay(before, newYorkZone());
        const auto untouched = groups;
        ASSERT_EQ(HomeModel::regroupChangedDays(groups, before, c.after, newYorkZone()), c.regrouped);
        // On success the groups must equal a full grouping of the new history; on refusal they
        // must be exactly as they were, with no half-applied change.
        EXPECT_EQ(groups, c.regrouped ? HomeModel::groupByDay(c.after, newYorkZone()) : untouched);
    }
}

TEST_F(HomeModelTest, ADictationFoundTwiceInTheHistoryIsGroupedOnce)
{
    const TranscriptionHistoryItem first = historyItemAt(newYorkTime(3, 8, 9), "first copy");
    TranscriptionHistoryItem second = historyItemAt(newYorkTime(3, 7, 9), "second copy");
    // Only the id makes the two entries the same dictation; their texts and days differ. The first
    // in the list wins, and the second does not even leave an empty group for its day.
    second.id = first.id;
    const auto groups = HomeModel::groupByDay({ first, second }, newYorkZone());
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(texts(groups[0].items), QStringList({ "first copy" }));
}

TEST_F(HomeModelTest, DayLabelsWithinAndBeforeTheWeek)
{
    struct Case
    {
        QDate today;
        QDate day;
        QString label;
    };
    // The week is the calendar week, not the last seven days. Seen from Saturday the 14th, Sunday
    // the 8th is six days back and still gets its weekday name, while from Sunday the 8th, Friday
    // the 6th is only two days back and gets a full date. "Yesterday" is tested first and holds
    // across the start of a week.
    const QDate sunday(2026, 3, 8);
    const QDate saturday(2026, 3, 14);
    // 10 March 2025 lies in ISO week 11, as does this Wednesday in 2026. Comparing week numbers
    // without the year would wrongly label it "Monday".
    const QDate wednesday(2026, 3, 11);
    // An American week starts on Sunday.
    const Case cases[] = {
        { sunday, sunday, "Today" },
        { sunday, QDate(2026, 3, 7), "Yesterday" },
        { sunday, QDate(2026, 3, 6), "Mar 6, 2026" },
        { saturday, QDate(2026, 3, 13), "Yesterday" },
        { saturday, QDate(2026, 3, 12), "Thursday" },
        { saturday, QDate(2026, 3, 8), "Sunday" },
        { saturday, QDate(2026, 3, 7), "Mar 7, 2026" },
        { wednesday, QDate(2026, 3, 9), "Monday" },
        { wednesday, QDate(2026, 3, 8), "Sunday" },
        { wednesday, QDate(2025, 12, 31), "Dec 31, 2025" },
        { wednesday, QDate(2025, 3, 10), "Mar 10, 2025" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(HomeModel::dayLabel(c.day, c.today), c.label) << c.day.toString(Qt::ISODate).toStdString();

    // A British week starts on Monday, so the Monday before a Sunday is still this week.
    const QLocale british(QLocale::English, QLocale::UnitedKingdom);
    EXPECT_EQ(HomeModel::dayLabel(QDate(2026, 3, 2), sunday, british), "Monday");
    EXPECT_EQ(HomeModel::dayLabel(QDate(2026, 3, 2), sunday), "Mar 2, 2026");
    // The 9th is a Monday, so the day before belongs to the previous British week, and "Yesterday"
    // still takes precedence.
    EXPECT_EQ(HomeModel::dayLabel(QDate(2026, 3, 8), QDate(2026, 3, 9), british), "Yesterday");
    // Sunday the 1st closes the British week before the one that holds the 7th, so it gets a date;
    // in an American week both days would be together.
    EXPECT_EQ(HomeModel::dayLabel(QDate(2026, 3, 1), QDate(2026, 3, 7), british), "1 Mar 2026");
}

TEST_F(HomeModelTest, MediumDatesFollowTheLocale)
{
    struct Case
    {
        QLocale locale;
        QString text;
    };
    // The Japanese text is split into adjacent literals because a hex escape swallows every hex
    // digit after it: \xb4 followed directly by 3 would be read as one escape, \xb43.
    const Case cases[] = {
        { QLocale(QLocale::English, QLocale::UnitedStates), "Mar 5, 2026" },
        { QLocale(QLocale::English, QLocale::UnitedKingdom), "5 Mar 2026" },
        { QLocale(QLocale::French, QLocale::France), "5 mars 2026" },
        { QLocale(QLocale::Japanese, QLocale::Japan),
            QString::fromUtf8("2026\xe5\xb9\xb4"
                              "3\xe6\x9c\x88"
                              "5\xe6\x97\xa5") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatMediumDate(QDate(2026, 3, 5), c.locale), c.text) << c.locale.name().toStdString();
}

// The page reads what the program stores: dictations written by the history store and counted by the
// statistics over two months, read back at a later start.
TEST_F(HomeModelTest, FiguresOfStoredDictations)
{
    TestEnvironment env;
    ManualClock& clock = env.clock();
    clock.setTimeZone(newYorkZone());
    const QString folder = env.path("data/Recordings");
    // Both sessions build their store from the same defaults and the same folder, which lets the
    // second one find what the first one wrote.
    const auto makeHistory = [&] {
        return std::make_unique<TranscriptionHistoryStore>(
            TranscriptionHistoryStore::Dependencies { UserDefaults::standard(), folder, {} });
    };
    struct Dictation
    {
        QDateTime at;
        QString text;
        double seconds;
    };
    // Listed oldest first, since the loop below plays them in the order they were spoken.
    const Dictation dictations[] = {
        { newYorkTime(1, 15, 9), "the first words of the year", 2.0 },
        { newYorkTime(3, 7, 23, 59), "one before midnight", 1.0 },
        { newYorkTime(3, 8, 0, 1), "one after midnight", 1.0 },
    };
    {
        // Must come before the state is created: the 53 days expected below run from this moment,
        // 15 January 9:00, to 8 March 10:00.
        clock.setNow(dictations[0].at);
        AppState state(UserDefaults::standard(), clock);
        auto history = makeHistory();
        UsageAnalytics analytics(UserDefaults::standard(), clock);
        for (const Dictation& d : dictations) {
            clock.setNow(d.at);
            // Puts the new dictation in front of the earlier ones, so the stored history is newest
            // first.
            history->setTranscriptions(QList { historyItemAt(d.at, d.text) } + history->transcriptions());
            history->saveHistory();
            // Words are counted by splitting at single spaces: 6 + 3 + 3 make the 12 words
            // expected later, and 2 + 1 + 1 the 4 seconds.
            analytics.recordTranscription(d.text.split(' ').size(), d.seconds, 0.5);
        }
        // Waits for pending writes before the session ends, so that the next one reads the
        // complete history.
        history->waitForWrites();
    }
    // Called after the block above has closed, so the first session's objects are gone and the
    // figures below come from stored data, not from memory.
    env.relaunch();
    clock.setNow(newYorkTime(3, 8, 10));
    const AppState state(UserDefaults::standard(), clock);
    // The store is a temporary that ends with this statement; the list is held by value and
    // outlives it.
    const auto history = makeHistory()->transcriptions();
    const UsageStatistics stats = UsageAnalytics(UserDefaults::standard(), clock).statistics();

    const qint64 days = HomeModel::daysSinceFirstLaunch(state.firstLaunchDate(), clock.now(), clock.timeZone());
    // 12 words in 4 seconds of speech: 180 a minute.
    EXPECT_EQ(pillTexts(HomeModel::statPills(stats, days)), QStringList({ "53 days", "3", "12", "180 WPM" }));
    EXPECT_EQ(HomeModel::timeSavedCard(stats).headline, "You're <b>4.5x</b> faster with Sayloren!");

    const auto groups = HomeModel::groupByDay(history, clock.timeZone());
    // Converted to the clock's zone before taking the date, so that today and the group days are
    // dates of the same zone.
    const QDate today = clock.now().toTimeZone(clock.timeZone()).date();
    QStringList shown;
    for (const HomeModel::DayGroup& group : groups)
        shown << HomeModel::dayLabel(group.day, today) + ": " + texts(group.items).join(" | ");
    EXPECT_EQ(shown,
        QStringList({ "Today: one after midnight", "Yesterday: one before midnight",
            "Jan 15, 2026: the first words of the year" }));
    EXPECT_EQ(HomeModel::totalText(history.size()), "3 total");
}

} // namespace
