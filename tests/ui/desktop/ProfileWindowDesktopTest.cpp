#include "platform/ApplicationActivation.h"
#include "platform/NotificationCenter.h"
#include "support/Openbox.h"
#include "support/WaitUntil.h"
#include "support/X11TextWindow.h"
#include "ui/ApplicationWindows.h"
#include "ui/memory/ProfileServices.h"
#include "ui/memory/SaylorenProfileWindowController.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

// Xlib's macros (None, Bool, Status...) clash with other headers, so it comes last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

// Counts the Escape key events (presses and releases) that reach a window, so a test knows a key
// went through. Xlib's macros take the names of the key event types, hence the cast.
class EscapeEvents : public QObject
{
public:
    explicit EscapeEvents(QWidget* window) { window->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        const auto* key = dynamic_cast<const QKeyEvent*>(event);
        if (key && key->type() != QEvent::ShortcutOverride && key->key() == Qt::Key_Escape)
            ++count;
        return false;
    }
};

// The profile window on a real X server under a window manager, its keys typed through XTest.
class ProfileWindowDesktopTest : public testing::Test
{
protected:
    ProfileWindowDesktopTest()
        : display(XOpenDisplay(nullptr))
    { }
    ~ProfileWindowDesktopTest() override
    {
        windows.reset();
        SaylorenMemoryManager::setShared(nullptr);
        CorrectionLearner::setShared(nullptr);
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
        SaylorenMemoryManager::setShared(&home.memory);
        CorrectionLearner::setShared(&home.learner);
        windows = std::make_unique<ApplicationWindows>(
            ApplicationWindows::Dependencies { NotificationCenter::shared(), activation });
    }

    // Another application's window in front, as when the user picks the menu item.
    void focusOtherApplication()
    {
        // Asked again while waiting: a request made before the window manager took the window on
        // is dropped, not kept for later.
        ASSERT_TRUE(waitUntil([&] {
            if (windowManager.activeWindow() == other.windowId())
                return true;
            other.focus();
            return false;
        })) << "the window manager never made the other window active";
    }

    bool isForwardWithFocus(QWidget* window)
    {
        return waitUntil([&] {
            return window->isVisible() && windowManager.activeWindow() == window->winId()
                && QGuiApplication::focusWindow() == window->windowHandle();
        });
    }

    void tapEscape(bool withControl)
    {
        const KeyCode control = XKeysymToKeycode(display, XStringToKeysym("Control_L"));
        const KeyCode escape = XKeysymToKeycode(display, XStringToKeysym("Escape"));
        if (withControl)
            XTestFakeKeyEvent(display, control, True, CurrentTime);
        XTestFakeKeyEvent(display, escape, True, CurrentTime);
        XTestFakeKeyEvent(display, escape, False, CurrentTime);
        if (withControl)
            XTestFakeKeyEvent(display, control, False, CurrentTime);
        XSync(display, False);
    }

    static bool isCentred(QWidget* window)
    {
        const QPoint centre = window->screen()->availableGeometry().center();
        const QPoint shown = window->frameGeometry().center();
        // The window manager's frame may shift it by a border's width.
        return (centre - shown).manhattanLength() <= 40;
    }

    Display* display;
    X11TextWindow other { qgetenv("DISPLAY") };
    Openbox windowManager { display };
    ApplicationActivation activation;
    ProfileServices home;
    std::unique_ptr<ApplicationWindows> windows;
};

TEST_F(ProfileWindowDesktopTest, OneWindowComesForwardCentredAndCtrlEscapeHidesItUntilTheNextShow)
{
    windows->showSaylorenProfile();
    SaylorenProfileWindowController* controller = windows->profileWindowController();
    ASSERT_NE(controller, nullptr);
    QWidget* window = controller->window();
    ASSERT_TRUE(isForwardWithFocus(window));
    EXPECT_EQ(window->windowTitle(), "Sayloren Profile");
    EXPECT_TRUE(waitUntil([&] { return isCentred(window); }));

    window->move(window->pos() + QPoint(120, 80));
    ASSERT_TRUE(waitUntil([&] { return !isCentred(window); }));
    windows->showSaylorenProfile();
    EXPECT_EQ(windows->profileWindowController(), controller);
    EXPECT_TRUE(waitUntil([&] { return isCentred(window); }));

    // Escape alone reaches the window and leaves it open.
    EscapeEvents escapes(window);
    tapEscape(false);
    ASSERT_TRUE(waitUntil([&] { return escapes.count == 2; }));
    EXPECT_TRUE(window->isVisible());

    tapEscape(true);
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));

    windows->showSaylorenProfile();
    EXPECT_EQ(windows->profileWindowController(), controller);
    EXPECT_EQ(controller->window(), window);
    EXPECT_TRUE(isForwardWithFocus(window));
}

} // namespace
