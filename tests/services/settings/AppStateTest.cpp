/*
 * Checks how AppState counts dictations and words, works out the streak of consecutive days and
 * keeps it all in UserDefaults. A test moves the clock with setDay, records through one state and
 * often reads back through another: each freshState() starts over the same stored values, so what
 * it reports must have been written there. Tests that damage or backdate a value do it in the
 * defaults and then build a new state to have it read.
 */
#include "services/settings/AppState.h"

#include "core/Clock.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

class AppStateTest : public testing::Test
{
protected:
    // Streaks go by calendar day, so the clock needs the same zone as setDay; otherwise a day
    // number could fall on another date.
    AppStateTest() { env.clock().setTimeZone(QTimeZone("Europe/Berlin")); }

    // The day is one of March 2026. The numbers used stay below the 29th, when Berlin changes to
    // summer time.
    void setDay(int day, int hour = 10)
    {
        env.clock().setNow(QDateTime(QDate(2026, 3, day), QTime(hour, 0), QTimeZone("Europe/Berlin")));
    }
    std::unique_ptr<AppState> freshState() { return std::make_unique<AppState>(defaults(), env.clock()); }
    UserDefaults& defaults() { return UserDefaults::standard(); }

    TestEnvironment env;
};

TEST_F(AppStateTest, StartsEmptyWithoutStoredValues)
{
    auto state = freshState();
    EXPECT_EQ(state->totalTranscriptions(), 0);
    EXPECT_EQ(state->totalWordsTranscribed(), 0);
    EXPECT_EQ(state->currentStreak(), 0);
    EXPECT_EQ(state->recordingState(), RecordingState::idle());
    EXPECT_EQ(state->recordingState().displayText(), "Ready");
    EXPECT_FALSE(state->recordingStatusDetail().has_value());
}

TEST_F(AppStateTest, StreakTable)
{
    struct Case
    {
        QList<int> dictationDays;
        int computedOn;
        qint64 streak;
    };
    const Case cases[] = {
        { { 1, 2, 3 }, 3, 3 },
        { { 1, 2, 3 }, 4, 3 },
        { { 1, 2, 3 }, 5, 0 },
        { { 1, 2, 4 }, 4, 1 },
        { { 7 }, 7, 1 },
    };
    for (const Case& c : cases) {
        // The stored dates outlive a state object. Left in place, the days of one case would count
        // in the next.
        UserDefaults::standard().remove("streakDates");
        UserDefaults::standard().remove("lastUsageDate");
        auto state = freshState();
        for (int day : c.dictationDays) {
            setDay(day);
            state->recordTranscription(1);
        }
        // At 23:00 on day 4 the last use, 10:00 on day 3, is 37 hours old, yet the streak of 3
        // holds: calendar days count, not hours. On day 5 the empty day 4 breaks it.
        setDay(c.computedOn, 23);
        EXPECT_EQ(freshState()->currentStreak(), c.streak) << "computed on day " << c.computedOn;
    }
}

TEST_F(AppStateTest, CountersAndStreakPersist)
{
    setDay(10);
    freshState()->recordTranscription(5);
    // This state has to load 1 and 5 before it adds its own, or the totals would not reach 2 and
    // 12.
    auto state = freshState();
    state->recordTranscription(7);
    EXPECT_EQ(state->totalTranscriptions(), 2);
    EXPECT_EQ(state->totalWordsTranscribed(), 12);
    auto reloaded = freshState();
    EXPECT_EQ(reloaded->totalTranscriptions(), 2);
    EXPECT_EQ(reloaded->totalWordsTranscribed(), 12);
    EXPECT_EQ(reloaded->currentStreak(), 1);
    EXPECT_EQ(reloaded->streakDates().size(), 1);
}

TEST_F(AppStateTest, SecondDictationOnTheSameDayLeavesStreakDataAlone)
{
    setDay(10, 9);
    auto state = freshState();
    state->recordTranscription(1);
    const auto lastUsage = state->lastUsageDate();
    const auto storedDates = defaults().data("streakDates");

    setDay(10, 18);
    state->recordTranscription(2);
    EXPECT_EQ(state->totalTranscriptions(), 2);
    EXPECT_EQ(state->totalWordsTranscribed(), 3);
    EXPECT_EQ(state->lastUsageDate(), lastUsage);
    EXPECT_EQ(defaults().data("streakDates"), storedDates);
    EXPECT_EQ(state->currentStreak(), 1);
}

TEST_F(AppStateTest, TodayAlreadyListedIsNotAppendedAgain)
{
    setDay(12);
    auto state = freshState();
    state->recordTranscription(1);
    // The clock went back a day and forward again: the last use lies on an earlier day.
    defaults().setDate("lastUsageDate", QDateTime(QDate(2026, 3, 11), QTime(10, 0), QTimeZone("Europe/Berlin")));
    // The new state sees a last use on day 11 while its list already holds day 12, so the list
    // itself has to be checked before appending.
    state = freshState();
    setDay(12, 15);
    state->recordTranscription(1);
    EXPECT_EQ(state->streakDates().size(), 1);
    EXPECT_EQ(state->lastUsageDate(), env.clock().now());
    EXPECT_EQ(freshState()->lastUsageDate(), env.clock().now());
    EXPECT_EQ(state->currentStreak(), 1);
}

TEST_F(AppStateTest, UnreadableStoredValuesGiveDefaultsUntilReplaced)
{
    // The second list is an array with one number far beyond any date; the result must be empty,
    // so one bad entry drops the whole list.
    for (const QByteArray& dates : { QByteArray("\"not an array\""), QByteArray("[0, 1e300]") }) {
        defaults().setData("streakDates", dates);
        defaults().setValue("lastUsageDate", QJsonObject { { "$date", -1e300 } });
        auto state = freshState();
        EXPECT_TRUE(state->streakDates().isEmpty()) << dates.constData();
        EXPECT_FALSE(state->lastUsageDate().has_value());
        EXPECT_EQ(state->currentStreak(), 0);
    }
    defaults().setString("lastUsageDate", "yesterday");
    auto state = freshState();
    EXPECT_FALSE(state->lastUsageDate().has_value());

    setDay(20);
    state->recordTranscription(1);
    // Recording replaces the unreadable list with a proper array of numbers.
    const auto stored = QJsonDocument::fromJson(*defaults().data("streakDates")).array();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(stored.first().isDouble());
}

TEST_F(AppStateTest, FutureDayStillCounts)
{
    setDay(20);
    auto state = freshState();
    state->recordTranscription(1);
    // The clock now stands a day before the only listed date, which still counts as a streak of 1.
    setDay(19);
    EXPECT_EQ(freshState()->currentStreak(), 1);
}

TEST_F(AppStateTest, FirstLaunchDateIsStoredOnceAndKept)
{
    setDay(2, 8);
    const QDateTime firstStart = env.clock().now();
    EXPECT_EQ(freshState()->firstLaunchDate(), firstStart);
    EXPECT_EQ(defaults().date("firstLaunchDate"), firstStart);

    setDay(25, 17);
    EXPECT_EQ(freshState()->firstLaunchDate(), firstStart);
    env.relaunch();
    EXPECT_EQ(freshState()->firstLaunchDate(), firstStart);
}

TEST_F(AppStateTest, UnreadableFirstLaunchDateBecomesThisStart)
{
    for (const QJsonValue& stored :
        { QJsonValue("yesterday"), QJsonValue(QJsonObject { { "$date", -1e300 } }), QJsonValue(12.0) }) {
        defaults().setValue("firstLaunchDate", stored);
        setDay(9, 11);
        EXPECT_EQ(freshState()->firstLaunchDate(), env.clock().now());
        setDay(10, 11);
        // A day later the answer is still day 9, which shows that the replacement was stored and
        // not just worked out anew.
        EXPECT_EQ(freshState()->firstLaunchDate(), env.clock().now().addDays(-1));
    }
}
