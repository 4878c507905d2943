/*
 * Drives the menu actions against real ApplicationWindows with a dashboard factory that logs what
 * reaches it. A page choice has to travel from the action through the window's creation to a
 * notification the new window observes, while the toggle, update and quit actions end in plain
 * counters.
 */
#include "ui/ApplicationMenuActions.h"

#include "platform/ApplicationActivation.h"
#include "platform/NotificationCenter.h"
#include "support/TestEnvironment.h"
#include "ui/ApplicationWindows.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

TEST(ApplicationMenuActionsTest, APageIsChosenOnceItsWindowIsThere)
{
    TestEnvironment env;
    ApplicationActivation activation;
    // The dashboard's window is made when first asked for; it notes which page it was told to show.
    QStringList events;
    ApplicationWindows windows(
        { NotificationCenter::shared(), activation, {}, [&events]() -> QWidget* {
             // The observer exists only once this factory has run, so a page posted before the
             // window is made would leave no event.
             auto* view = new QWidget();
             NotificationCenter::shared().addObserver(
                 NavigationTargets::kNavigateDashboardToItem, view, [&events, view](const Notification& note) {
                     events << (view->isVisible() ? "shown " : "hidden ") + note.userInfo.value("item").toString();
                 });
             return view;
         } });
    int toggles = 0, checks = 0, quits = 0;
    ApplicationMenuActions actions({ windows, [&] { ++toggles; }, [&] { ++checks; }, [&] { ++quits; } });

    actions.navigateDashboard(NavigationItem::history);
    // Work done in one turn can post more for the next; three turns let such a chain finish.
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    ASSERT_NE(windows.dashboardWindow(), nullptr);
    // One exact entry proves both that the page was sent once and that the window was already
    // visible when it arrived.
    EXPECT_EQ(events, QStringList { "shown History" });

    actions.showSettings(SettingsTab::hotkeys);
    ASSERT_NE(windows.settingsWindow(), nullptr);
    EXPECT_TRUE(windows.settingsWindow()->isVisible());

    actions.toggleDictation();
    actions.checkForUpdates();
    actions.quit();
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(quits, 1);
}
