#include "services/settings/LaunchAtLoginManager.h"

#include "platform/UserDefaults.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "services/notices/ErrorLogger.h"
#include "support/QtWarnings.h"
#include "support/TestEnvironment.h"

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

    QList<LogEntry> warnings() const
    {
        QList<LogEntry> found;
        for (const LogEntry& entry : logger.logs()) {
            if (entry.level == LogEntry::LogLevel::warning && entry.category == LaunchAtLoginManager::logCategory)
                found.append(entry);
        }
        return found;
    }

    TestEnvironment env;
    ErrorLogger logger { UserDefaults::standard(), env.clock() };
    XdgAutostartLoginItem item { autostart(), QCoreApplication::applicationFilePath() };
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
    XdgAutostartLoginItem stale(autostart(), env.path("moved-away/sayloren"));
    ASSERT_TRUE(stale.registerItem());
    ASSERT_EQ(item.status(), LoginItem::Status::notRegistered);

    LaunchAtLoginManager manager(item, logger);
    EXPECT_FALSE(manager.isEnabled());
    EXPECT_FALSE(QFile::exists(item.entryPath()));
}

TEST_F(LaunchAtLoginManagerTest, AFailedRegistrationIsPublishedAsOffAndLogged)
{
    // A file where the autostart folder should be: the entry cannot be written.
    QDir().mkpath(env.path("config-home"));
    QFile blocker(autostart());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LaunchAtLoginManager manager(item, logger);

    QList<bool> published;
    QObject::connect(&manager, &LaunchAtLoginManager::isEnabledChanged, [&published](bool on) { published << on; });
    {
        ExpectQtWarning expected("Could not start Sayloren at login");
        manager.setEnabled(true);
        EXPECT_EQ(expected.matched(), 1);
    }
    EXPECT_FALSE(manager.isEnabled());
    // The toggle moved, then went back to the real state.
    EXPECT_EQ(published, (QList<bool> { true, false }));
    ASSERT_EQ(warnings().size(), 1);
    EXPECT_TRUE(warnings().first().message.startsWith("Could not start Sayloren at login: "));
}

TEST_F(LaunchAtLoginManagerTest, AnEntryWrittenForAProgramThatCannotStartIsPublishedAsOffAndLogged)
{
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
