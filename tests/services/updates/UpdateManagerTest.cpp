/*
 * Runs the update manager against a local HTTP server that serves small update feeds, with a test
 * clock and a recorder in place of opening web pages. A check starts either through
 * checkForUpdates() or when the clock reaches its scheduled time; the test then waits for
 * checkFinished before it reads the notices, the opened pages and the server's requests. Managers
 * made in one test share the same stored settings, so a second one acts as the next launch. The
 * tests keep manual checks, which report their outcome and may open the download page, apart from
 * scheduled ones, which only tell of a new version.
 */
#include "services/updates/UpdateManager.h"

#include "core/Clock.h"
#include "platform/UserDefaults.h"
#include "support/LocalHttpServer.h"
#include "support/QtWarnings.h"
#include "support/SignalCounter.h"
#include "support/TestEnvironment.h"
#include "support/fakes/LoopbackFeedAddresses.h"
#include "support/fakes/RecordingUrlOpener.h"

#include <gtest/gtest.h>

namespace {
// In milliseconds, as the clock counts, whereas checkInterval() gives the same day in seconds:
// 86400. The product, 86400000, fits in an int.
constexpr Clock::Milliseconds kDay = 86400 * 1000;

// The directory macro is joined to "/appcast/" at compile time, so it has to expand to a plain
// string literal.
QString fixture(const QString& name)
{
    return QStringLiteral(SAYLOREN_TEST_DATA_DIR "/appcast/") + name;
}
} // namespace

// Managers are locals of the tests, so they are destroyed before the server, the opener and the
// notice list they work with.
class UpdateManagerTest : public testing::Test
{
protected:
    // Against the installed build 87, the first feed offers build 95, the second nothing newer,
    // and the third cannot be read as a feed.
    UpdateManagerTest()
    {
        server.serveFile("/newer.xml", fixture("newer.xml"), "application/rss+xml");
        server.serveFile("/same.xml", fixture("same.xml"), "application/rss+xml");
        server.serveFile("/broken.xml", fixture("broken.xml"), "application/rss+xml");
    }

    // Acts as one launch of the application: the manager reads the stored settings as it is built
    // and schedules itself if they say so. Tests therefore write those settings before calling
    // this. Notices go to the shared list, so those of several managers pile up in it.
    std::unique_ptr<UpdateManager> makeManager(const QUrl& feed)
    {
        auto manager = std::make_unique<UpdateManager>(
            defaults(), env.clock(), Updater::Options { feed, "87", LoopbackFeedAddresses::make() }, opener);
        manager->setNoticePoster([this](const UpdateNotice& notice) { notices.append(notice); });
        return manager;
    }
    UserDefaults& defaults() { return UserDefaults::standard(); }
    // The counter is attached only after the check was started, so this relies on checkFinished
    // coming later from the event loop and not from within the call that started the check.
    void waitForCheck(UpdateManager& manager)
    {
        SignalCounter finished(&manager, &UpdateManager::checkFinished);
        ASSERT_TRUE(finished.waitFor(1));
    }

    TestEnvironment env { TestEnvironment::Settings::leftOut };
    LocalHttpServer server;
    RecordingUrlOpener opener;
    QList<UpdateNotice> notices;
};

// No setting is stored beforehand, which is what makes this a first launch. The manager stores the
// switch it turned on but leaves "hasLaunchedBefore" unset.
TEST_F(UpdateManagerTest, FirstLaunchSwitchesAutomaticChecksOnAndStoresIt)
{
    auto manager = makeManager(server.url("/newer.xml"));
    EXPECT_TRUE(manager->automaticUpdatesEnabled());
    EXPECT_TRUE(defaults().contains("automaticUpdatesEnabled"));
    EXPECT_TRUE(defaults().boolValue("automaticUpdatesEnabled"));
    EXPECT_FALSE(manager->lastCheckDate().has_value());
    EXPECT_FALSE(defaults().contains("lastUpdateCheck"));
    EXPECT_TRUE(manager->isScheduled());
    EXPECT_EQ(manager->checkInterval(), 86400);
    EXPECT_FALSE(defaults().contains("hasLaunchedBefore"));
}

TEST_F(UpdateManagerTest, StoredChoiceOffSurvivesLaterLaunchesAndNothingIsFetched)
{
    defaults().setBool("hasLaunchedBefore", true);
    defaults().setBool("automaticUpdatesEnabled", false);
    // A stored value that is not a date reads as no last check.
    defaults().setString("lastUpdateCheck", "yesterday");
    // The second launch shows that the first did not write the choice back as on. Three days on
    // the clock outlast both the start-up pause and the daily interval, so a schedule left running
    // would have fetched the feed.
    for (int launch = 0; launch < 2; ++launch) {
        auto manager = makeManager(server.url("/newer.xml"));
        EXPECT_FALSE(manager->automaticUpdatesEnabled());
        EXPECT_FALSE(manager->isScheduled());
        EXPECT_FALSE(manager->lastCheckDate().has_value());
        env.clock().advance(3 * kDay);
    }
    EXPECT_FALSE(defaults().boolValue("automaticUpdatesEnabled"));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(UpdateManagerTest, ManualCheckRecordsItsTimeAndOpensTheDownloadPage)
{
    defaults().setBool("hasLaunchedBefore", true);
    defaults().setBool("automaticUpdatesEnabled", false);
    auto manager = makeManager(server.url("/newer.xml"));
    SignalCounter checking(manager.get(), &UpdateManager::isCheckingForUpdatesChanged);

    env.clock().advance(5000);
    manager->checkForUpdates();
    // The flag covers only the start of the check. The fetch is still under way here, and its
    // outcome is known only after waitForCheck().
    EXPECT_FALSE(manager->isCheckingForUpdates());
    EXPECT_EQ(checking.count(), 2); // true while starting, false on return
    // The time recorded is that of the request, set before the server has answered.
    EXPECT_EQ(manager->lastCheckDate(), env.clock().now());
    EXPECT_EQ(defaults().date("lastUpdateCheck"), env.clock().now());

    waitForCheck(*manager);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].category, "UPDATE_AVAILABLE");
    EXPECT_EQ(notices[0].title, "Update Available");
    EXPECT_EQ(notices[0].body, "Sayloren 1.5.0 is available.");
    EXPECT_EQ(notices[0].downloadLink, QUrl("https://sayloren.app/download/1.5.0"));
    EXPECT_EQ(opener.openedUrls(), QList<QUrl> { QUrl("https://sayloren.app/download/1.5.0") });
    ASSERT_TRUE(manager->availableUpdate().has_value());
    // The version compared is the build number, 95 against the installed 87, while the notice
    // shows the readable 1.5.0.
    EXPECT_EQ(manager->availableUpdate()->version, "95");

    // The time of the check survives a restart.
    auto restarted = makeManager(server.url("/newer.xml"));
    EXPECT_EQ(restarted->lastCheckDate(), env.clock().now());
}

TEST_F(UpdateManagerTest, ManualCheckTellsWhenUpToDateOrWhenTheFeedFails)
{
    defaults().setBool("hasLaunchedBefore", true);
    defaults().setBool("automaticUpdatesEnabled", false);

    auto current = makeManager(server.url("/same.xml"));
    current->checkForUpdates();
    waitForCheck(*current);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].title, "You're Up to Date");
    // Only a notice about a new version carries the UPDATE_AVAILABLE category.
    EXPECT_TRUE(notices[0].category.isEmpty());
    EXPECT_FALSE(current->availableUpdate().has_value());

    // Two ways to fail: a server that answers with something unreadable, and an address where
    // nothing answers. Both have to end in the same notice.
    const QUrl failingFeeds[] = { server.url("/broken.xml"), LocalHttpServer::unreachableUrl("/appcast.xml") };
    for (const QUrl& feed : failingFeeds) {
        SCOPED_TRACE(feed.toString().toStdString());
        notices.clear();
        // Has to exist before the check runs, because it counts only the warnings logged while it
        // is there.
        ExpectQtWarning failure("Update check failed");
        auto manager = makeManager(feed);
        manager->checkForUpdates();
        waitForCheck(*manager);
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices[0].title, "Update Check Failed");
        EXPECT_FALSE(notices[0].body.isEmpty());
        EXPECT_EQ(failure.matched(), 1);
    }
    EXPECT_TRUE(opener.openedUrls().isEmpty());
}

TEST_F(UpdateManagerTest, ScheduledChecksRunDailyOnTheClockAndOnlyTell)
{
    auto manager = makeManager(server.url("/newer.xml"));
    // One millisecond short of the start-up pause nothing may be fetched; the next millisecond
    // starts the check.
    env.clock().advance(UpdateManager::kFirstScheduledCheckDelay - 1);
    EXPECT_TRUE(server.requests().isEmpty());
    env.clock().advance(1);
    waitForCheck(*manager);
    EXPECT_EQ(server.requests().size(), 1);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].category, "UPDATE_AVAILABLE");
    // Nobody asked for this check: no page opens and the last manual check stays unset.
    EXPECT_TRUE(opener.openedUrls().isEmpty());
    EXPECT_FALSE(manager->lastCheckDate().has_value());
    EXPECT_FALSE(defaults().contains("lastUpdateCheck"));

    env.clock().advance(kDay);
    waitForCheck(*manager);
    EXPECT_EQ(server.requests().size(), 2);

    manager->setAutomaticUpdates(false);
    EXPECT_FALSE(defaults().boolValue("automaticUpdatesEnabled"));
    EXPECT_FALSE(manager->isScheduled());
    env.clock().advance(3 * kDay);
    EXPECT_EQ(server.requests().size(), 2);

    // Switching back on goes by the same schedule as a launch. The last check is more than three
    // days old by now, so the next one is overdue and waits only for the start-up pause.
    manager->setAutomaticUpdates(true);
    env.clock().advance(UpdateManager::kFirstScheduledCheckDelay);
    waitForCheck(*manager);
    EXPECT_EQ(server.requests().size(), 3);
}

TEST_F(UpdateManagerTest, FirstScheduledCheckFollowsTheDailyScheduleFromTheLastCheck)
{
    constexpr Clock::Milliseconds kHour = 3600 * 1000;
    struct Case
    {
        const char* name;
        std::optional<Clock::Milliseconds> lastScheduledAgo; // negative: in the future
        std::optional<Clock::Milliseconds> lastManualAgo;
        Clock::Milliseconds firstCheckAfter;
    };
    // The first check falls one day after the later of the two stored times, but not before the
    // start-up pause is over. A check 23 hours ago beats one three days ago and leaves 24 - 23 = 1
    // hour. With one second left, the pause is the longer wait and wins. A stored time in the
    // future is not trusted: the wait is one day, not six.
    const Case cases[] = {
        { "checked two hours ago", 2 * kHour, {}, 22 * kHour },
        { "a manual check is the later one", 3 * kDay, 23 * kHour, kHour },
        { "overdue: after the start-up pause", 2 * kDay, {}, UpdateManager::kFirstScheduledCheckDelay },
        { "nearly due: still after the pause", kDay - 1000, {}, UpdateManager::kFirstScheduledCheckDelay },
        { "never checked", {}, {}, UpdateManager::kFirstScheduledCheckDelay },
        { "clock set back", -5 * kDay, {}, kDay },
    };
    defaults().setBool("hasLaunchedBefore", true);
    defaults().setBool("automaticUpdatesEnabled", true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's check stored its own time, which would otherwise decide this case.
        defaults().remove("lastScheduledUpdateCheck");
        defaults().remove("lastUpdateCheck");
        if (c.lastScheduledAgo)
            defaults().setDate("lastScheduledUpdateCheck", env.clock().now().addMSecs(-*c.lastScheduledAgo));
        if (c.lastManualAgo)
            defaults().setDate("lastUpdateCheck", env.clock().now().addMSecs(-*c.lastManualAgo));
        // The server counts requests over the whole loop, so each case compares with the number it
        // started from. The manager is destroyed at the end of each round and adds no fetches to
        // the next.
        const qsizetype fetched = server.requests().size();
        auto manager = makeManager(server.url("/same.xml"));

        env.clock().advance(c.firstCheckAfter - 1);
        EXPECT_EQ(server.requests().size(), fetched);
        env.clock().advance(1);
        waitForCheck(*manager);
        EXPECT_EQ(server.requests().size(), fetched + 1);
        // The next launch goes on from this check.
        EXPECT_EQ(defaults().date("lastScheduledUpdateCheck"), env.clock().now());
    }
}

TEST_F(UpdateManagerTest, AFeedThatTricklesInEndsAtTheDeadlineAndLaterChecksRun)
{
    defaults().setBool("hasLaunchedBefore", true);
    defaults().setBool("automaticUpdatesEnabled", false);
    // One byte a second: never silent long enough for a transfer time-out.
    LocalHttpServer::Response trickle { 200, QByteArray(3600, ' '), "application/rss+xml", {} };
    // At this rate the 3600 bytes would take an hour, so only a limit on the whole request can end
    // it within the test.
    trickle.bytesPerSecond = 1;
    server.setResponse("/slow.xml", trickle);
    Updater::Options feed { server.url("/slow.xml"), "87", LoopbackFeedAddresses::make() };
    // 1500 ms, shown in the notice as "1.5 s". The options are filled in here because
    // makeManager() has no way to set a deadline.
    feed.requestDeadlineMs = 1500;
    auto manager = std::make_unique<UpdateManager>(defaults(), env.clock(), feed, opener);
    manager->setNoticePoster([this](const UpdateNotice& notice) { notices.append(notice); });
    ExpectQtWarning failure("Update check failed");

    // One counter serves both checks, so it is created before the first, and waitFor(2) below
    // means the second finish overall.
    SignalCounter finished(manager.get(), &UpdateManager::checkFinished);
    manager->checkForUpdates();
    ASSERT_TRUE(finished.waitFor(1));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].title, "Update Check Failed");
    EXPECT_EQ(notices[0].body, "The update server did not finish sending the feed within 1.5 s.");

    // The ended check no longer stands in the way of the next one.
    server.serveFile("/slow.xml", fixture("newer.xml"), "application/rss+xml");
    manager->checkForUpdates();
    ASSERT_TRUE(finished.waitFor(2));
    EXPECT_EQ(server.requests().size(), 2);
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[1].title, "Update Available");
}

TEST_F(UpdateManagerTest, ScheduledFailureOnlyLogs)
{
    ExpectQtWarning failure("Update check failed");
    auto manager = makeManager(server.url("/broken.xml"));
    env.clock().advance(UpdateManager::kFirstScheduledCheckDelay);
    waitForCheck(*manager);
    // A failed scheduled check goes to the log alone; the same feed checked by hand gives a
    // notice.
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_EQ(failure.matched(), 1);
}

TEST_F(UpdateManagerTest, ManualCheckDuringAScheduledOneSharesItsFetchAndShowsTheOutcome)
{
    auto manager = makeManager(server.url("/newer.xml"));
    env.clock().advance(UpdateManager::kFirstScheduledCheckDelay);
    // The scheduled fetch has started but not finished. The manual call joins it, hence the single
    // request, and turns it into a check somebody asked for, hence the opened page.
    manager->checkForUpdates();
    waitForCheck(*manager);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(opener.openedUrls().size(), 1);
}

TEST(UpdateManagerVersion, FormatsShortVersionAndBuild)
{
    struct Case
    {
        QVariantMap info;
        QString text;
    };
    // Both values have to be present and have to be strings: the number 87 in place of "87" gives
    // "Unknown", just as a missing key does.
    const Case cases[] = {
        { { { "CFBundleShortVersionString", "1.4.2" }, { "CFBundleVersion", "87" } }, "1.4.2 (87)" },
        { { { "CFBundleShortVersionString", "1.4.2" } }, "Unknown" },
        { { { "CFBundleVersion", "87" } }, "Unknown" },
        { { { "CFBundleShortVersionString", "1.4.2" }, { "CFBundleVersion", 87 } }, "Unknown" },
        { {}, "Unknown" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateManager::currentVersion(c.info), c.text);
    // Called without an argument it finds its own values, and these have to be complete in the
    // test program as well.
    EXPECT_NE(UpdateManager::currentVersion(), "Unknown");
}
