/*
 * Checks how ApplicationWindows creates, keeps and finds its settings, dashboard and tasks
 * windows. Tests call a show method, then run an event-loop turn by hand, because completions and
 * tab changes on a kept window arrive in a later turn. Checks placed before that turn pin down
 * what must not have happened yet. The navigation test needs no turn, since its notifications are
 * delivered inside the call.
 */
#include "ui/ApplicationWindows.h"

#include "platform/ApplicationActivation.h"
#include "platform/NotificationCenter.h"
#include "support/TestEnvironment.h"
#include "ui/common/PlaceholderPage.h"
#include "ui/settings/SettingsView.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

class ApplicationWindowsTest : public testing::Test
{
protected:
    // No event loop runs in these tests, so queued work moves only when this is called. Posted
    // events go out first, then whatever else is pending.
    static void runNextTurn()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    TestEnvironment env;
    ApplicationActivation activation;
    // Declared after env and activation because it is built with a reference to activation;
    // members are destroyed in reverse, so it also goes first.
    ApplicationWindows windows { { NotificationCenter::shared(), activation, [](SettingsTab tab) -> QWidget* {
                                      // Placeholders stand for the tabs: the window is under test, not the tabs'
                                      // services.
                                      return new SettingsView(tab, NotificationCenter::shared(), nullptr,
                                          [](SettingsTab shown, QWidget* parent) {
                                              return new PlaceholderPage(NavigationTargets::rawValue(shown), parent);
                                          });
                                  } } };
};

TEST_F(ApplicationWindowsTest, SettingsWindowIsKeptAndPutBackAtItsSizeOnEveryShow)
{
    windows.showSettings();
    QWidget* window = windows.settingsWindow();
    ASSERT_NE(window, nullptr);
    auto* view = qobject_cast<SettingsView*>(window);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(window->windowTitle(), "Sayloren Settings");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(720, 480));
    EXPECT_EQ(window->minimumSize(), QSize(680, 420));
    EXPECT_EQ(window->maximumSize(), QSize(1100, 800));
    EXPECT_EQ(view->selectedTab(), SettingsTab::general);
    EXPECT_EQ(activation.activationCount(), 1);

    // The user resizes and closes it, then asks for the Speech tab.
    window->resize(1000, 700);
    window->close();
    // For a window that already exists the tab arrives one turn later, so the old tab is still
    // selected right after the call and Speech only after runNextTurn().
    windows.showSettings(SettingsTab::speech);
    EXPECT_EQ(windows.settingsWindow(), window);
    EXPECT_TRUE(window->isVisible());
    // The 1000 by 700 set above lies between the minimum and the maximum, so the resize really
    // took effect and this size shows a reset, not a clamp.
    EXPECT_EQ(window->size(), QSize(720, 480));
    EXPECT_EQ(view->selectedTab(), SettingsTab::general);
    runNextTurn();
    EXPECT_EQ(view->selectedTab(), SettingsTab::speech);

    // Without a tab the kept window keeps its tab.
    windows.showSettings();
    // The turn gives a queued tab change the chance to show itself; without it the next check
    // could pass too early.
    runNextTurn();
    EXPECT_EQ(view->selectedTab(), SettingsTab::speech);
}

TEST_F(ApplicationWindowsTest, NewSettingsWindowStartsOnTheGivenTab)
{
    windows.showSettings(SettingsTab::aiModels);
    auto* view = qobject_cast<SettingsView*>(windows.settingsWindow());
    ASSERT_NE(view, nullptr);
    // A new window gets its tab through the factory, so the selection is right without running a
    // turn.
    EXPECT_EQ(view->selectedTab(), SettingsTab::aiModels);
    auto* page = view->findChild<PlaceholderPage*>();
    ASSERT_NE(page, nullptr);
    // The placeholder is named with the tab's raw value, which shows that the page built is the
    // one for this tab.
    EXPECT_EQ(page->pageName(), "AI & Models");
}

TEST_F(ApplicationWindowsTest, DashboardUsesTheSceneWindowAndCompletesInTheSameTurn)
{
    QWidget scene;
    scene.resize(500, 400);
    windows.addSceneWindow(&scene);
    // With the settings window open as well, the test also shows that the dashboard request picks
    // the scene window and not just any open one.
    windows.showSettings();

    QStringList events;
    windows.showDashboard([&] { events.append(scene.isVisible() ? "completed, visible" : "completed, hidden"); });
    // The completion must not run inside showDashboard(); it is due in the next turn, when the
    // scene is already visible.
    EXPECT_TRUE(events.isEmpty());
    runNextTurn();
    EXPECT_EQ(events, QStringList { "completed, visible" });
    EXPECT_EQ(scene.size(), QSize(960, 720));
    // Null here means that no second dashboard was made beside the scene window.
    EXPECT_EQ(windows.dashboardWindow(), nullptr);
}

TEST_F(ApplicationWindowsTest, WithoutASceneWindowItCreatesItsOwnDashboardOnce)
{
    int completions = 0;
    windows.showDashboard([&] { ++completions; });
    runNextTurn();
    QWidget* window = windows.dashboardWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Sayloren");
    EXPECT_EQ(window->size(), QSize(960, 720));
    EXPECT_EQ(window->minimumSize(), QSize(900, 600));
    EXPECT_TRUE(window->isVisible());
    // A further turn would expose a completion that runs twice.
    runNextTurn();
    EXPECT_EQ(completions, 1);

    // Closing hides the window without deleting it, so the same pointer can be compared after the
    // next show.
    window->close();
    // The kept window is found again among the application's windows.
    windows.showDashboard([&] { ++completions; });
    runNextTurn();
    runNextTurn();
    EXPECT_EQ(windows.dashboardWindow(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(completions, 2);
}

TEST_F(ApplicationWindowsTest, NavigationPostsTheRawValues)
{
    QStringList posted;
    // Declared after the list, so it is destroyed before it: the observers' context is gone while
    // the list they write to still exists.
    QObject context;
    NotificationCenter::shared().addObserver("NavigateDashboardToItem", &context,
        [&](const Notification& note) { posted.append(note.userInfo.value("item").toString()); });
    NotificationCenter::shared().addObserver("NavigateSettingsToTab", &context,
        [&](const Notification& note) { posted.append(note.userInfo.value("tab").toString()); });
    windows.navigateDashboard(NavigationItem::history);
    windows.navigateSettings(SettingsTab::aiModels);
    EXPECT_EQ(posted, (QStringList { "History", "AI & Models" }));
}

TEST_F(ApplicationWindowsTest, TheTasksWindowIsNeverTakenForTheDashboard)
{
    // A separate instance is needed because the fixture's has no factory for the tasks window. It
    // gets no scene window either, so the tasks window is the tempting wrong match when the
    // dashboard is asked for.
    ApplicationWindows tasksWindows { { NotificationCenter::shared(), activation, {}, {},
        [] { return new QWidget(nullptr, Qt::Window); } } };
    tasksWindows.showCommitments();
    QWidget* tasks = tasksWindows.commitmentsWindow();
    ASSERT_NE(tasks, nullptr);
    tasksWindows.showDashboard();
    runNextTurn();
    ASSERT_NE(tasksWindows.dashboardWindow(), nullptr);
    EXPECT_NE(tasksWindows.dashboardWindow(), tasks);
    EXPECT_FALSE(tasksWindows.applicationWindows().contains(tasks));
}
