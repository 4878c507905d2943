#include "ui/settings/GeneralSettingsPage.h"

#include "platform/UserDefaults.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "services/notices/ErrorLogger.h"
#include "services/settings/LaunchAtLoginManager.h"
#include "support/QtWarnings.h"
#include "support/TestEnvironment.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

TEST(GeneralSettingsPage, TheLaunchAtLoginToggleShowsTheEntrysRealState)
{
    TestEnvironment env;
    ErrorLogger logger(UserDefaults::standard(), env.clock());
    const QString autostart = env.path("config-home/autostart");
    XdgAutostartLoginItem item(autostart, QCoreApplication::applicationFilePath());
    LaunchAtLoginManager manager(item, logger);

    GeneralSettingsPage page(manager);
    QCheckBox* toggle = page.launchAtLoginToggle();
    EXPECT_FALSE(toggle->isChecked());

    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    toggle->click();
    EXPECT_FALSE(QFile::exists(item.entryPath()));

    // When the entry cannot be written the toggle goes back off.
    QDir(autostart).removeRecursively();
    QFile blocker(autostart);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ExpectQtWarning expected("Could not start Sayloren at login");
    toggle->click();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(expected.matched(), 1);
}

} // namespace
