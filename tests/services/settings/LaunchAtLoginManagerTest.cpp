/*
 * Drives the login switch against a real autostart entry on disk and checks that it ends up
 * showing the entry's state, not the requested one. Each manager is built over a login item and
 * the fixture's logger, and a call to setEnabled is then compared with the file, the published
 * values, the logged warnings and, where a notification manager was passed, the posted notices.
 * Failures come from a blocked folder, an item that refuses removal and a program path that cannot
 * start.
 */
#include "services/settings/LaunchAtLoginManager.h"

#include "platform/UserDefaults.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "services/notices/ErrorLogger.h"
#include "services/notices/NotificationManager.h"
#include "services/settings/AppSettings.h"
#include "support/QtWarnings.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakePasteboard.h"
#include "support/fakes/RecordingUserNotifications.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// The real autostart entry, in a temporary configuration folder.
class LaunchAtLoginManagerTest : public testing::Test
{
protected:
    QString autostart() const { return env.path("config-home/autostart"); }

    // Keeps only warnings in the manager's own category, so entries logged by other code do not
    // upset the counts.
    QList<LogEntry> warnings() const
    {
        QList<LogEntry> found;
        for (const LogEntry& entry : logger.logs()) {
            if (entry.level == LogEntry::LogLevel::warning && entry.category == LaunchAtLoginManager::logCategory)
                found.append(entry);
        }
        return found;
    }

    QStringList noticeTitles() const
    {
        QStringList titles;
        for (const NotificationRequest& request : center.requests)
            titles << request.content.title;
        return titles;
    }

    // Members are built in declaration order: env must come first because the logger takes its
    // clock and the item its folder, and center and pasteboard must precede notices, which is
    // constructed from them.
    TestEnvironment env;
    ErrorLogger logger { UserDefaults::standard(), env.clock() };
    XdgAutostartLoginItem item { autostart(), QCoreApplication::applicationFilePath() };
    RecordingUserNotifications center;
    FakePasteboard pasteboard;
    NotificationManager notices { center, AppSettings::shared(), pasteboard };
};

// An entry the desktop will not let go of: its removal fails and it stays enabled.
class StuckLoginItem : public LoginItem
{
public:
    Status status() const override { return Status::enabled; }
    Expected<void> registerItem() override { return {}; }
    // Failing here while status() still answers enabled means that a manager asked to switch off
    // has to end up on again.
    Expected<void> unregisterItem() override { return unexpected(Error(QStringLiteral("Permission denied"))); }
    QString location() const override { return QStringLiteral("/etc/xdg/autostart"); }
};

TEST_F(LaunchAtLoginManagerTest, TheSwitchFollowsTheEntryOnDisk)
{
    LaunchAtLoginManager manager(item, logger);
    EXPECT_FALSE(manager.isEnabled());

    manager.setEnabled(true);
    EXPECT_TRUE(manager.isEnabled());
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    // A later start reads the entry again.
    EXPECT_TRUE(LaunchAtLoginManager(item, logger).isEnabled());

    manager.setEnabled(false);
    EXPECT_FALSE(manager.isEnabled());
    EXPECT_FALSE(QFile::exists(item.entryPath()));
    EXPECT_TRUE(warnings().isEmpty());
}

TEST_F(LaunchAtLoginManagerTest, AnEntryThatWouldNotStartThisProgramIsWithdrawnAtCreation)
{
    // Shares the folder with item but names another program, so both look at the same entry file.
    XdgAutostartLoginItem stale(autostart(), env.path("moved-away/sayloren"));
    ASSERT_TRUE(stale.registerItem());
    // Makes sure the setup is right: the file was written, yet it does not count as a registration
    // for this program. The manager's constructor alone then has to delete it, since setEnabled is
    // never called.
    ASSERT_EQ(item.status(), LoginItem::Status::notRegistered);

    LaunchAtLoginManager manager(item, logger);
    EXPECT_FALSE(manager.isEnabled());
    EXPECT_FALSE(QFile::exists(item.entryPath()));
}

TEST_F(LaunchAtLoginManagerTest, AFailedRegistrationIsPublishedAsOffAndLogged)
{
    // A file where the autostart folder should be: the entry cannot be written.
    QDir().mkpath(env.path("config-home"));
    // Only the parent folder was created, so the name autostart is still free for a plain file.
    // Opening it for writing creates it, and it stays on disk after close.
    QFile blocker(autostart());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LaunchAtLoginManager manager(item, logger);

    QList<bool> published;
    // Connected after construction, so the list holds only what setEnabled publishes.
    QObject::connect(&manager, &LaunchAtLoginManager::isEnabledChanged, [&published](bool on) { published << on; });
    {
        ExpectQtWarning expected("Could not start Sayloren at login");
        manager.setEnabled(true);
        EXPECT_EQ(expected.matched(), 1);
    }
    EXPECT_FALSE(manager.isEnabled());
    // The toggle moved, then went back to the real state.
    EXPECT_EQ(published, (QList<bool> { true, false }));
    // Stops the test here if nothing was logged, because first() on an empty list is not allowed.
    ASSERT_EQ(warnings().size(), 1);
    EXPECT_TRUE(warnings().first().message.startsWith("Could not start Sayloren at login: "));
}

TEST_F(LaunchAtLoginManagerTest, AChangeTheEntryDidNotFollowIsPostedAsANotice)
{
    // A file where the autostart folder should be: the entry cannot be written. (A read-only folder
    // stops nobody running as root.)
    QDir().mkpath(env.path("config-home"));
    QFile blocker(autostart());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Passing notices is what lets this manager post; the managers in the other tests are built
    // without it.
    LaunchAtLoginManager blocked(item, logger, &notices);
    {
        ExpectQtWarning expected("Could not start Sayloren at login");
        blocked.setEnabled(true);
    }
    EXPECT_FALSE(blocked.isEnabled());
    ASSERT_EQ(noticeTitles(), QStringList { LaunchAtLoginManager::failureNoticeTitle });
    EXPECT_TRUE(center.requests.last().content.body.contains("will not start when you log in"));
    // The folder named is the one really used, here a temporary configuration folder.
    EXPECT_TRUE(center.requests.last().content.body.contains(item.location()))
        << center.requests.last().content.body.toStdString();
    EXPECT_TRUE(item.location().endsWith("config-home/autostart"));
    // A folder under the home directory is shown with a tilde. The program path plays no part in
    // the location, so it can be left empty.
    EXPECT_EQ(XdgAutostartLoginItem(QDir::homePath() + "/.config/autostart", {}).location(), "~/.config/autostart");

    StuckLoginItem stuck;
    // The item reports enabled from the start, so switching off is a real change that then fails.
    LaunchAtLoginManager kept(stuck, logger, &notices);
    {
        ExpectQtWarning expected("Could not stop Sayloren starting at login");
        kept.setEnabled(false);
    }
    EXPECT_TRUE(kept.isEnabled());
    // One notice from each failure: the blocked registration, then the refused removal.
    ASSERT_EQ(center.requests.size(), 2);
    EXPECT_TRUE(center.requests.last().content.body.contains("will still start when you log in"));
    EXPECT_TRUE(center.requests.last().content.body.contains("(/etc/xdg/autostart)"));

    // A change that took posts nothing.
    QFile::remove(autostart());
    // With the blocking file gone, the same manager can now write its entry, so an earlier failure
    // does not stick. The count stays at 2.
    blocked.setEnabled(true);
    EXPECT_TRUE(blocked.isEnabled());
    EXPECT_EQ(center.requests.size(), 2);
}

TEST_F(LaunchAtLoginManagerTest, AnEntryWrittenForAProgramThatCannotStartIsPublishedAsOffAndLogged)
{
    // Nothing blocks the folder here, so writing the entry is not what fails. The path names no
    // program that can start, so the status read back is not enabled, and that alone must turn the
    // switch off and log one warning.
    XdgAutostartLoginItem missingProgram(autostart(), env.path("not-a-program"));
    LaunchAtLoginManager manager(missingProgram, logger);
    {
        ExpectQtWarning expected("the desktop's entry says it is off");
        manager.setEnabled(true);
        EXPECT_EQ(expected.matched(), 1);
    }
    EXPECT_FALSE(manager.isEnabled());
    EXPECT_EQ(warnings().size(), 1);
}

} // namespace
