#include "platform/x11/X11Workspace.h"

#include "platform/Accessibility.h"
#include "platform/NotificationCenter.h"
#include "support/QtWarnings.h"
#include "support/WaitUntil.h"
#include "support/XvfbServer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

// Xlib's macros (None, Bool, Status...) clash with other headers, so it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The test plays both the applications (windows with WM_CLASS and _NET_WM_PID) and the window
// manager (which announces the active window on the root window), on its own connection.
class FakeDesktop
{
public:
    explicit FakeDesktop(const QString& displayName)
        : m_display(XOpenDisplay(displayName.toLocal8Bit().constData()))
    { }
    ~FakeDesktop()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool isOpen() const { return m_display != nullptr; }

    Window openWindow(
        const char* resourceName, const char* resourceClass, long pid = 0, const char* gtkApplicationId = nullptr)
    {
        const Window window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 100, 100, 0, 0, 0);
        XClassHint hint { const_cast<char*>(resourceName), const_cast<char*>(resourceClass) };
        XSetClassHint(m_display, window, &hint);
        if (pid > 0) {
            XChangeProperty(m_display, window, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                reinterpret_cast<const unsigned char*>(&pid), 1);
        }
        if (gtkApplicationId) {
            XChangeProperty(m_display, window, atom("_GTK_APPLICATION_ID"), atom("UTF8_STRING"), 8, PropModeReplace,
                reinterpret_cast<const unsigned char*>(gtkApplicationId), static_cast<int>(strlen(gtkApplicationId)));
        }
        XMapWindow(m_display, window);
        XSync(m_display, False);
        return window;
    }

    // A window inside `parent` without WM_CLASS, as a toolkit's text area is.
    Window openChild(Window parent)
    {
        const Window window = XCreateSimpleWindow(m_display, parent, 0, 0, 50, 50, 0, 0, 0);
        XMapWindow(m_display, window);
        XSync(m_display, False);
        return window;
    }

    void focus(Window window)
    {
        XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
        XSync(m_display, False);
    }

    void destroyWindow(Window window)
    {
        XDestroyWindow(m_display, window);
        XSync(m_display, False);
    }

    void activate(Window window)
    {
        const long value = static_cast<long>(window);
        XChangeProperty(m_display, DefaultRootWindow(m_display), atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32,
            PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
        XSync(m_display, False);
    }

private:
    Atom atom(const char* name) { return XInternAtom(m_display, name, False); }
    Display* m_display;
};

// Runs the event loop until the workspace announces an activation.
std::optional<RunningApplication> nextActivation(Workspace& workspace)
{
    std::optional<RunningApplication> received;
    QEventLoop loop;
    const auto connection
        = QObject::connect(&workspace, &Workspace::applicationActivated, &loop, [&](const RunningApplication& app) {
              received = app;
              loop.quit();
          });
    // Only bounds a failing run; the event arrives as soon as the server relays it.
    QTimer::singleShot(20'000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    return received;
}

} // namespace

TEST(X11WorkspaceTest, ReportsTheActivatedApplicationByItsBundleIdentifier)
{
    XvfbServer xvfb;
    QString error;
    ASSERT_TRUE(xvfb.start(&error)) << error.toStdString();
    const QString display = QString::fromLatin1(xvfb.displayName());
    FakeDesktop desktop(display);
    ASSERT_TRUE(desktop.isOpen());

    X11Workspace workspace(display);
    ASSERT_TRUE(workspace.isConnected());
    EXPECT_FALSE(workspace.frontmostApplication().has_value()); // no window manager has named a window yet

    const long ownPid = static_cast<long>(getpid());
    const Window chrome = desktop.openWindow("Navigator", "Google-chrome", ownPid);
    const Window chromeSecond = desktop.openWindow("Navigator", "Google-chrome", ownPid);
    const Window slack = desktop.openWindow("slack", "Slack");
    const Window unknown = desktop.openWindow("sayloren-probe", "Sayloren-probe", ownPid);
    const Window telegram = desktop.openWindow("telegram", "TelegramDesktop", 0, "org.telegram.desktop");

    desktop.activate(chrome);
    auto app = nextActivation(workspace);
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->bundleIdentifier, "com.google.Chrome");
    EXPECT_EQ(app->processIdentifier, ownPid);
    EXPECT_EQ(app->localizedName, "Google-chrome");
    EXPECT_EQ(workspace.frontmostApplication(), app);

    // Another window of the same application is no activation: the next one announced is Slack.
    desktop.activate(chromeSecond);
    desktop.activate(slack);
    app = nextActivation(workspace);
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->bundleIdentifier, "com.tinyspeck.slackmacgap");
    EXPECT_EQ(app->processIdentifier, 0);

    // Without an alias the WM_CLASS stands for itself; a desktop id goes before WM_CLASS.
    desktop.activate(unknown);
    app = nextActivation(workspace);
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->bundleIdentifier, "Sayloren-probe");
    desktop.activate(telegram);
    app = nextActivation(workspace);
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->bundleIdentifier, "com.telegram.desktop");

    // A window that is gone by the time it is read leaves no front application (and no crash).
    desktop.destroyWindow(telegram);
    EXPECT_FALSE(workspace.frontmostApplication().has_value());
    desktop.activate(chrome);
    app = nextActivation(workspace);
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->bundleIdentifier, "com.google.Chrome");
}

TEST(X11WorkspaceTest, WithoutAWindowManagerTheFocusedApplicationIsInFront)
{
    // No window manager names an active window: keys go to the focus, and its application decides
    // how text is pasted there (xterm has no paste key).
    XvfbServer xvfb;
    QString error;
    ASSERT_TRUE(xvfb.start(&error)) << error.toStdString();
    const QString display = QString::fromLatin1(xvfb.displayName());
    FakeDesktop desktop(display);
    ASSERT_TRUE(desktop.isOpen());
    X11Workspace workspace(display);

    const Window xterm = desktop.openWindow("xterm", "XTerm");
    desktop.focus(desktop.openChild(xterm));
    std::optional<RunningApplication> app = workspace.frontmostApplication();
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->bundleIdentifier, "com.apple.Terminal");
    EXPECT_EQ(app->pasteShortcut, PasteShortcut::none);

    // A window the window manager names goes first.
    desktop.activate(desktop.openWindow("slack", "Slack"));
    app = workspace.frontmostApplication();
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->bundleIdentifier, "com.tinyspeck.slackmacgap");
    EXPECT_EQ(app->pasteShortcut, PasteShortcut::controlV);
}

TEST(X11WorkspaceTest, WithoutADisplayThereIsNoFrontApplication)
{
    X11Workspace workspace(QStringLiteral(":999999"));
    EXPECT_FALSE(workspace.isConnected());
    EXPECT_FALSE(workspace.frontmostApplication().has_value());
}

TEST(X11WorkspaceTest, ALostDisplayLeavesNoFrontApplicationAndTheProcessRunning)
{
    XvfbServer xvfb;
    QString error;
    ASSERT_TRUE(xvfb.start(&error)) << error.toStdString();
    X11Workspace workspace(QString::fromLatin1(xvfb.displayName()));
    ASSERT_TRUE(workspace.isConnected());
    // Notices of connections that earlier tests cut may still wait in the queue: they are not this one's.
    QCoreApplication::sendPostedEvents();
    int lostNotices = 0;
    NotificationCenter::shared().addObserver(
        Accessibility::connectionLostNotification, &workspace, [&](const Notification&) { ++lostNotices; });

    ExpectQtWarning lost("The connection to the X11 display :[0-9]+ was lost");
    xvfb.stop();
    ASSERT_TRUE(waitUntil([&] { return lostNotices > 0; }));
    EXPECT_FALSE(workspace.isConnected());
    EXPECT_FALSE(workspace.frontmostApplication().has_value());
    EXPECT_EQ(lostNotices, 1);
    EXPECT_EQ(lost.matched(), 1);
}

TEST(WorkspaceAliasTest, MapsLinuxIdsToBundleIdentifiers)
{
    struct Case
    {
        QStringList ids;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        { { "", "Google-chrome", "Navigator" }, "com.google.Chrome" },
        { { "firefox-esr", "Navigator" }, "org.mozilla.firefox" },
        { { "org.gnome.Terminal.desktop", "Gnome-terminal" }, "com.apple.Terminal" },
        { { "Code", "code" }, "com.microsoft.VSCode" },
        { { "Slack" }, "com.tinyspeck.slackmacgap" },
        { { "Some-app", "slack" }, "com.tinyspeck.slackmacgap" }, // an alias anywhere wins
        { { "org.example.Tool.desktop", "Tool" }, "org.example.Tool" },
        { { "", "" }, std::nullopt },
        { {}, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Workspace::bundleIdentifierFor(c.ids), c.expected) << c.ids.join(',').toStdString();
}

TEST(WorkspaceAliasTest, TerminalsAreKnownWithTheKeyTheyPasteWith)
{
    const QList<std::tuple<QStringList, std::optional<QString>, PasteShortcut>> cases {
        { { "Tilix", "tilix" }, "com.apple.Terminal", PasteShortcut::controlShiftV },
        { { "st-256color", "st" }, "com.apple.Terminal", PasteShortcut::controlShiftV },
        { { "com.mitchellh.ghostty" }, "com.mitchellh.ghostty", PasteShortcut::controlShiftV },
        { { "Alacritty" }, "org.alacritty", PasteShortcut::controlShiftV },
        { { "XTerm", "xterm" }, "com.apple.Terminal", PasteShortcut::none },
        { { "URxvt", "urxvt" }, "com.apple.Terminal", PasteShortcut::none },
        { { "Navigator", "firefox" }, "org.mozilla.firefox", PasteShortcut::controlV },
        // The id that gives the alias gives the paste key too.
        { { "org.example.Tool", "xterm" }, "com.apple.Terminal", PasteShortcut::none },
        { { "org.example.Tool" }, "org.example.Tool", PasteShortcut::controlV },
        { {}, std::nullopt, PasteShortcut::controlV },
    };
    for (const auto& [ids, bundleIdentifier, paste] : cases) {
        SCOPED_TRACE(ids.join(',').toStdString());
        EXPECT_EQ(Workspace::bundleIdentifierFor(ids), bundleIdentifier);
        EXPECT_EQ(Workspace::pasteShortcutFor(ids), paste);
    }
}
