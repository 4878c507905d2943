#include "platform/ApplicationActivation.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/settings/OnboardingStateStore.h"
#include "support/Openbox.h"
#include "support/PermissionsOnFakes.h"
#include "support/ShortcutOnFakes.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "support/X11TextWindow.h"
#include "ui/ApplicationWindows.h"
#include "ui/SaylorenApp.h"
#include "ui/common/PlaceholderPage.h"
#include "ui/onboarding/OnboardingSound.h"
#include "ui/settings/SettingsSidebarRow.h"
#include "ui/settings/SettingsView.h"

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QWindow>
#include <gtest/gtest.h>

// Xlib's macros (None, Bool, Status...) clash with other headers, so it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

// The smallest size a widget has had since the watch began.
class SmallestSize : public QObject
{
public:
    explicit SmallestSize(QWidget* widget)
        : m_smallest(widget->size())
    {
        widget->installEventFilter(this);
    }
    QSize size() const { return m_smallest; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            m_smallest = m_smallest.boundedTo(static_cast<QResizeEvent*>(event)->size());
        return false;
    }

private:
    QSize m_smallest;
};

} // namespace

// The settings window on a real X server under a window manager: a desktop where another
// application holds the focus.
class SettingsWindowTest : public testing::Test
{
protected:
    SettingsWindowTest()
        : display(XOpenDisplay(nullptr))
    { }
    ~SettingsWindowTest() override
    {
        scene.reset();
        windows.reset();
        if (display)
            XCloseDisplay(display);
    }

    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_NE(display, nullptr);
        ASSERT_TRUE(other.isOpen());
        ASSERT_TRUE(windowManager.waitUntilManaging()) << "openbox is missing (scripts/setup installs it)";
        focusOtherApplication();
        windows = std::make_unique<ApplicationWindows>(ApplicationWindows::Dependencies {
            NotificationCenter::shared(), activation, [](SettingsTab tab) -> QWidget* {
                // Placeholders stand for the tabs: the window is under test, not the tabs' services.
                return new SettingsView(
                    tab, NotificationCenter::shared(), nullptr, [](SettingsTab shown, QWidget* parent) {
                        return new PlaceholderPage(NavigationTargets::rawValue(shown), parent);
                    });
            } });
    }

    void focusOtherApplication()
    {
        // Asked again while waiting: a request made before the window manager took the window on
        // (a loaded machine, a window manager just started) is dropped, not kept for later.
        ASSERT_TRUE(waitUntil([&] {
            if (windowManager.activeWindow() == other.windowId())
                return true;
            other.focus();
            return false;
        })) << "the window manager never made the other window active";
    }
    // The window is the one the window manager made active, and has Qt's keyboard focus.
    bool isForwardWithFocus(QWidget* window)
    {
        return waitUntil([&] {
            return window->isVisible() && windowManager.activeWindow() == window->winId()
                && QGuiApplication::focusWindow() == window->windowHandle();
        });
    }
    void click(QPoint global)
    {
        XTestFakeMotionEvent(display, -1, global.x(), global.y(), CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    }
    static SettingsSidebarRow* row(QWidget* view, SettingsTab tab)
    {
        for (SettingsSidebarRow* candidate : view->findChildren<SettingsSidebarRow*>()) {
            if (candidate->tab() == tab)
                return candidate;
        }
        return nullptr;
    }

    TestEnvironment env;
    Display* display;
    X11TextWindow other { qgetenv("DISPLAY") };
    Openbox windowManager { display };
    ApplicationActivation activation;
    ShortcutOnFakes shortcut;
    PermissionsOnFakes permissions { env.clock() };
    // No sound files: the onboarding stays silent.
    OnboardingSound sounds { env.path(QStringLiteral("no-sounds")) };
    std::unique_ptr<ApplicationWindows> windows;
    std::unique_ptr<OnboardingStateStore> store;
    std::unique_ptr<SaylorenApp> scene;
};

TEST_F(SettingsWindowTest, ComesForwardWithTheFocusSwitchesTabOnAClickAndKeepsItsMinimumSize)
{
    windows->showSettings(SettingsTab::privacy);
    auto* view = qobject_cast<SettingsView*>(windows->settingsWindow());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(isForwardWithFocus(view));
    EXPECT_EQ(view->selectedTab(), SettingsTab::privacy);
    // Left open behind another application's window, it is brought forward again.
    focusOtherApplication();
    ASSERT_TRUE(waitUntil([&] { return !view->isActiveWindow(); }));
    windows->showSettings();
    ASSERT_TRUE(isForwardWithFocus(view));

    SettingsSidebarRow* about = row(view, SettingsTab::about);
    ASSERT_NE(about, nullptr);
    click(about->mapToGlobal(about->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return view->selectedTab() == SettingsTab::about; }));
    ASSERT_TRUE(waitUntil([&] {
        const auto* page = view->findChild<PlaceholderPage*>();
        return page && page->isVisible() && page->pageName() == "About";
    }));
    const QImage image = view->grab().toImage();
    EXPECT_FALSE(ViewImages::keep(image, "settings-window-on-x11").isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(image));

    // The window tells the window manager its bounds, which holds every resize to them.
    XSizeHints hints {};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(display, view->winId(), &hints, &supplied));
    EXPECT_TRUE(hints.flags & PMinSize);
    EXPECT_EQ(QSize(hints.min_width, hints.min_height), QSize(680, 420));
    EXPECT_EQ(QSize(hints.max_width, hints.max_height), QSize(1100, 800));
    SmallestSize smallest(view);
    XResizeWindow(display, view->winId(), 300, 200);
    XResizeWindow(display, view->winId(), 700, 450);
    XSync(display, False);
    // The second request is served after the first.
    ASSERT_TRUE(waitUntil([&] { return view->size() == QSize(700, 450); }));
    EXPECT_GE(smallest.size().width(), 680);
    EXPECT_GE(smallest.size().height(), 420);
}

TEST_F(SettingsWindowTest, TheScenesSettingsCommandBringsTheKeptWindowBackWithTheFocus)
{
    store = std::make_unique<OnboardingStateStore>(
        UserDefaults::standard(), QStringList { "sayloren" }, OnboardingStateStore::Environment {});
    scene = std::make_unique<SaylorenApp>(SaylorenApp::Dependencies { *windows, *store, NotificationCenter::shared(),
        env.clock(), activation, [] {}, {}, shortcut.manager, sounds, permissions.manager, permissions.accessibility });
    scene->settingsAction()->trigger();
    auto* view = qobject_cast<SettingsView*>(windows->settingsWindow());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(isForwardWithFocus(view));
    view->selectTab(SettingsTab::hotkeys);

    // Closed, it is hidden and kept; reopened without a tab it shows the tab it had.
    view->close();
    ASSERT_TRUE(waitUntil([&] { return !view->isVisible(); }));
    focusOtherApplication();
    scene->settingsAction()->trigger();
    EXPECT_EQ(windows->settingsWindow(), view);
    ASSERT_TRUE(isForwardWithFocus(view));
    QCoreApplication::processEvents();
    EXPECT_EQ(view->selectedTab(), SettingsTab::hotkeys);
}

TEST_F(SettingsWindowTest, AMinimizedWindowIsRestoredAndBroughtForward)
{
    windows->showSettings();
    auto* view = qobject_cast<SettingsView*>(windows->settingsWindow());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(isForwardWithFocus(view));
    view->showMinimized();
    ASSERT_TRUE(waitUntil([&] { return view->isMinimized() && windowManager.activeWindow() != view->winId(); }));

    windows->showSettings(SettingsTab::about);
    ASSERT_TRUE(isForwardWithFocus(view));
    // The window manager's word that the window is no longer minimized arrives as an event.
    EXPECT_TRUE(waitUntil([&] { return !view->isMinimized(); }));
    ASSERT_TRUE(waitUntil([&] { return view->selectedTab() == SettingsTab::about; }));
}
