/*
 * Launches the app's main scene on fakes and checks which view its window holds, how finishing
 * onboarding changes it, and what the settings and update commands do. launch() builds the store,
 * the windows and the scene from the stored defaults and the arguments, so a test sets those up
 * first. Queued work then moves through runNextTurn(), and delayed work through the manual clock
 * in env. Both have to be driven by hand, as nothing here waits in real time.
 */
#include "platform/ApplicationActivation.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/settings/OnboardingStateStore.h"
#include "support/PermissionsOnFakes.h"
#include "support/ShortcutOnFakes.h"
#include "support/TestEnvironment.h"
#include "ui/ApplicationWindows.h"
#include "ui/SaylorenApp.h"
#include "ui/main/MainDashboardView.h"
#include "ui/onboarding/OnboardingSound.h"
#include "ui/onboarding/OnboardingView.h"
#include "ui/settings/SettingsView.h"

#include <QAction>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>

namespace {
// Deferred deletes are sent explicitly because processEvents() leaves them waiting when no event
// loop is running. Objects given to deleteLater() during the second call stay until the next turn.
void runNextTurn()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}
} // namespace

class SceneTest : public testing::Test
{
protected:
    // The scene is handed references to the store and the windows, so both are made before it. A
    // second launch in one test must first reset the scene, or the old one would be left referring
    // to replaced objects.
    void launch(const QStringList& arguments = { "sayloren" })
    {
        store = std::make_unique<OnboardingStateStore>(
            UserDefaults::standard(), arguments, OnboardingStateStore::Environment {});
        windows = std::make_unique<ApplicationWindows>(ApplicationWindows::Dependencies {
            NotificationCenter::shared(), activation, [](SettingsTab tab) -> QWidget* {
                // Empty widgets stand for the settings pages, as these tests look only at the
                // window and its selected tab.
                return new SettingsView(tab, NotificationCenter::shared(), nullptr,
                    [](SettingsTab, QWidget* parent) { return new QWidget(parent); });
            } });
        scene = std::make_unique<SaylorenApp>(SaylorenApp::Dependencies { *windows, *store,
            NotificationCenter::shared(), env.clock(), activation, [this] { ++updateChecks; }, {}, shortcut.manager,
            sounds, permissions.manager, permissions.accessibility });
    }

    TestEnvironment env;
    ApplicationActivation activation;
    ShortcutOnFakes shortcut;
    PermissionsOnFakes permissions { env.clock() };
    // No sound files: the onboarding stays silent.
    OnboardingSound sounds { env.path(QStringLiteral("no-sounds")) };
    // The order of these three matters: members are destroyed from the last to the first, so the
    // scene goes before the windows and the store it refers to.
    std::unique_ptr<OnboardingStateStore> store;
    std::unique_ptr<ApplicationWindows> windows;
    std::unique_ptr<SaylorenApp> scene;
    int updateChecks = 0;
};

TEST_F(SceneTest, FirstWindowShowsOnboardingOrDashboardByTheOnboardingState)
{
    struct Case
    {
        const char* name;
        // nullopt means the key is absent, which is a different case from a stored false.
        std::optional<bool> stored;
        QStringList arguments;
        bool dashboard;
    };
    const Case cases[] = {
        { "nothing stored", std::nullopt, { "sayloren" }, false },
        { "completed", true, { "sayloren" }, true },
        { "completed, forced onboarding", true, { "sayloren", "--ui-test-force-onboarding" }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one set of defaults, so the key is written or removed each time instead
        // of relying on what the case before left. This comes before launch(), which builds the
        // store from it.
        if (c.stored)
            UserDefaults::standard().setBool("hasCompletedOnboarding", *c.stored);
        else
            UserDefaults::standard().remove("hasCompletedOnboarding");
        launch(c.arguments);
        QMainWindow* window = scene->window();
        // The sizes are the content's, below the window's menu bar, within what the screen has room for.
        const int menuHeight = window->menuBar()->sizeHint().height();
        const QSize room = window->screen()->availableSize();
        if (c.dashboard) {
            EXPECT_NE(qobject_cast<MainDashboardView*>(scene->rootView()), nullptr);
            // boundedTo() takes the smaller value of each dimension. With a menu bar 25 high the
            // wish is 960 by 745; on a screen with room for 1280 by 700 the window is expected at
            // 960 by 700.
            EXPECT_EQ(window->size(), QSize(960, 720 + menuHeight).boundedTo(room));
            EXPECT_EQ(window->minimumSize(), QSize(900, 600 + menuHeight).boundedTo(room));
        } else {
            EXPECT_NE(qobject_cast<OnboardingView*>(scene->rootView()), nullptr);
            EXPECT_EQ(window->size(), QSize(700, 650 + menuHeight).boundedTo(room));
            // The maximum equals the wanted size, so onboarding cannot be enlarged. Unlike the
            // size, it is not cut down to the screen.
            EXPECT_EQ(window->maximumSize(), QSize(700, 650 + menuHeight));
        }
        EXPECT_EQ(windows->applicationWindows().value(0), window);
        // The scene goes first because it refers to the windows; the next launch() then starts
        // from nothing.
        scene.reset();
        windows.reset();
    }
}

TEST_F(SceneTest, FinishingOnboardingTurnsTheSameWindowIntoTheDashboard)
{
    launch();
    QMainWindow* window = scene->window();
    // The window has to be visible for completion to bring it forward; the next test covers the
    // hidden case.
    window->show();
    auto* onboarding = qobject_cast<OnboardingView*>(scene->rootView());
    ASSERT_NE(onboarding, nullptr);

    QStringList events;
    QObject::connect(&activation, &ApplicationActivation::activationPolicyChanged, &activation,
        [&](ActivationPolicy policy) { events.append("policy " + activationPolicyName(policy)); });
    QObject context;
    NotificationCenter::shared().addObserver(
        "OnboardingCompleted", &context, [&](const Notification&) { events.append("OnboardingCompleted"); });

    // Every step's own button moves on; the last one finishes the flow.
    for (int step = 0; step < OnboardingFlowModel::totalSteps; ++step) {
        // The button is looked up afresh in each round, because a click moves the flow on to
        // another step's view.
        auto* next = onboarding->stepView()->findChild<QPushButton*>();
        ASSERT_NE(next, nullptr) << step;
        next->click();
    }
    runNextTurn();

    // The order is part of the check: the activation policy changes before the completion is
    // announced.
    EXPECT_EQ(events, (QStringList { "policy accessory", "OnboardingCompleted" }));
    EXPECT_TRUE(UserDefaults::standard().boolValue("hasCompletedOnboarding"));
    // The window object stays the same and only its root view is exchanged, so the pointer taken
    // before onboarding is still good.
    EXPECT_EQ(scene->window(), window);
    EXPECT_NE(qobject_cast<MainDashboardView*>(scene->rootView()), nullptr);
    EXPECT_EQ(window->minimumSize(),
        QSize(900, 600 + window->menuBar()->sizeHint().height()).boundedTo(window->screen()->availableSize()));

    // Half a second later the application comes forward with its window.
    env.clock().advance(499);
    // 499 ms is one short of the delay, so nothing has happened; one more makes 500 and activates
    // exactly once.
    EXPECT_EQ(activation.activationCount(), 0);
    env.clock().advance(1);
    EXPECT_EQ(activation.activationCount(), 1);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(SceneTest, WithNoVisibleWindowCompletionOnlyActivatesTheApplication)
{
    launch();
    // Calls the handler directly and never shows the window, so only the delayed activation is
    // left to observe.
    scene->handleOnboardingCompleted();
    env.clock().advance(SaylorenApp::kActivationDelayMs);
    EXPECT_EQ(activation.activationCount(), 1);
    EXPECT_FALSE(scene->window()->isVisible());
}

TEST_F(SceneTest, SettingsCommandOpensOrBringsBackTheSettingsWindow)
{
    launch();
    QAction* settings = scene->settingsAction();
    EXPECT_EQ(settings->text(), "Settings…");
    EXPECT_EQ(settings->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->trigger();
    auto* view = qobject_cast<SettingsView*>(windows->settingsWindow());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->selectedTab(), SettingsTab::general);

    // A tab other than the default is chosen, so a window that was rebuilt or reset to General
    // would fail the last check.
    view->selectTab(SettingsTab::privacy);
    view->close();
    settings->trigger();
    // Lets a queued tab change arrive before the tab is read; the command passes no tab, so
    // Privacy must survive it.
    runNextTurn();
    EXPECT_EQ(windows->settingsWindow(), view);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->selectedTab(), SettingsTab::privacy);
}

TEST_F(SceneTest, CheckForUpdatesCommandAsksTheUpdater)
{
    launch();
    EXPECT_EQ(scene->checkForUpdatesAction()->text(), "Check for Updates…");
    // The update callback runs inside trigger(), so the count is right without a turn or a clock
    // step.
    scene->checkForUpdatesAction()->trigger();
    EXPECT_EQ(updateChecks, 1);
}
