/*
 * Runs X11ScreenContext against a real X server and compares its window listings, titles and
 * access state with windows the test itself created. The fixture starts an Xvfb server and opens a
 * second client connection, through which each case builds windows and root-window properties
 * before asking the context. The two connections share nothing but the server, so every helper
 * that changes something ends in XSync, which makes the change visible before the context queries
 * it. The last test runs without the fixture and covers a display that cannot be opened.
 */
#include "platform/x11/X11ScreenContext.h"

#include "support/Await.h"
#include "support/QtPrinters.h"
#include "support/QtWarnings.h"
#include "support/WaitUntil.h"
#include "support/XvfbServer.h"

#include <QByteArray>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

// Xlib's macros (None, Bool, Status...) clash with other headers, so it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Readable failures; found by argument-dependent lookup, so at global scope.
static void PrintTo(const ScreenWindow& window, std::ostream* os)
{
    *os << "{ " << window.id << ", " << window.bundleIdentifier.value_or(QStringLiteral("<none>")).toStdString() << ", "
        << (window.title ? '"' + window.title->toStdString() + '"' : std::string("<none>")) << ", "
        << (window.onScreen ? "on screen" : "off screen") << " }";
}

namespace {

// The test plays the applications (windows with WM_CLASS and titles) and, where a case needs one, the
// window manager (which keeps the client lists on the root window), on its own connection.
class ScreenDesktop
{
public:
    // XOpenDisplay returns null on failure and the other methods use the pointer unchecked, so
    // isOpen() has to be tested before any of them is called.
    explicit ScreenDesktop(const QByteArray& displayName)
        : m_display(XOpenDisplay(displayName.constData()))
    { }
    // Closing the connection also makes the server destroy the windows created on it, so the cases
    // need no cleanup of their own.
    ~ScreenDesktop()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool isOpen() const { return m_display != nullptr; }

    // The tests fill this by position, so the field order matters. A null string leaves its
    // property unset, while "" creates the property with zero length; the cases rely on that
    // difference to tell an untitled window from one with an empty title.
    struct Spec
    {
        const char* resourceClass = nullptr; // no WM_CLASS when null
        const char* netName = nullptr; // _NET_WM_NAME as UTF-8
        const char* legacyName = nullptr; // WM_NAME as Latin-1 (STRING)
        bool mapped = true;
        bool hidden = false; // _NET_WM_STATE_HIDDEN
    };

    Window open(const Spec& spec)
    {
        const Window window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 50, 50, 0, 0, 0);
        if (spec.resourceClass) {
            // XClassHint has non-const members, but XSetClassHint only reads them, so casting away
            // const on literals does no harm.
            XClassHint hint { const_cast<char*>("app"), const_cast<char*>(spec.resourceClass) };
            XSetClassHint(m_display, window, &hint);
        }
        if (spec.netName)
            setBytes(window, "_NET_WM_NAME", atom("UTF8_STRING"), spec.netName);
        if (spec.legacyName)
            setBytes(window, "WM_NAME", XA_STRING, spec.legacyName);
        if (spec.hidden) {
            // Format 32 property data is passed to Xlib as an array of C longs, even where long
            // has 64 bits. Atom is an unsigned long, so its address can be handed over directly.
            const Atom state = atom("_NET_WM_STATE_HIDDEN");
            XChangeProperty(m_display, window, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                reinterpret_cast<const unsigned char*>(&state), 1);
        }
        if (spec.mapped)
            XMapWindow(m_display, window);
        XSync(m_display, False);
        return window;
    }

    // What a reparenting window manager does with a client: a bare frame on the root holds it, and
    // the client carries WM_STATE. Returns the frame.
    Window frame(Window client)
    {
        // Builds root > frame > inner > client, with the decoration as a sibling of inner: 10
        // pixels of decoration above 50 pixels of inner fill the frame's 60. Neither the frame nor
        // its two own children get a title or class, so a title reported for the frame can only
        // come from the client two levels down.
        const Window frame = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 60, 60, 0, 0, 0);
        const Window decoration = XCreateSimpleWindow(m_display, frame, 0, 0, 60, 10, 0, 0, 0);
        const Window inner = XCreateSimpleWindow(m_display, frame, 0, 10, 60, 50, 0, 0, 0);
        // A mapped client is unmapped and mapped again by the reparenting itself, which is why
        // only the three new windows are mapped below.
        XReparentWindow(m_display, client, inner, 0, 0);
        const long state[2] = { NormalState, 0 };
        XChangeProperty(m_display, client, atom("WM_STATE"), atom("WM_STATE"), 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(state), 2);
        XMapWindow(m_display, decoration);
        XMapWindow(m_display, inner);
        XMapWindow(m_display, frame);
        XSync(m_display, False);
        return frame;
    }

    void destroy(Window window)
    {
        XDestroyWindow(m_display, window);
        XSync(m_display, False);
    }

    // A window manager's list on the root window, bottom to top.
    void setRootList(const char* name, const std::vector<Window>& windows)
    {
        // Copied into longs because format 32 data is read as C longs whatever the type of the
        // ids.
        std::vector<long> values(windows.begin(), windows.end());
        XChangeProperty(m_display, DefaultRootWindow(m_display), atom(name), XA_WINDOW, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
        XSync(m_display, False);
    }
    void removeRootList(const char* name)
    {
        XDeleteProperty(m_display, DefaultRootWindow(m_display), atom(name));
        XSync(m_display, False);
    }

private:
    Atom atom(const char* name) { return XInternAtom(m_display, name, False); }
    void setBytes(Window window, const char* property, Atom type, const char* bytes)
    {
        // The length leaves out the terminating zero, so "" gives a property that exists but holds
        // no bytes.
        XChangeProperty(m_display, window, atom(property), type, 8, PropModeReplace,
            reinterpret_cast<const unsigned char*>(bytes), static_cast<int>(strlen(bytes)));
    }

    Display* m_display;
};

ScreenWindow expected(Window id, std::optional<QString> bundle, std::optional<QString> title, bool onScreen)
{
    return ScreenWindow { id, std::move(bundle), std::move(title), onScreen };
}

class X11ScreenContextTest : public testing::Test
{
protected:
    // A fatal failure here makes googletest skip the test body, so the tests can use the desktop
    // without checking it.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(xvfb.start(&error)) << error.toStdString();
        desktop = std::make_unique<ScreenDesktop>(xvfb.displayName());
        ASSERT_TRUE(desktop->isOpen());
    }
    QString displayName() const { return QString::fromLatin1(xvfb.displayName()); }

    // Declared before the desktop so that it is destroyed after it: the client connection closes
    // while the server still runs.
    XvfbServer xvfb;
    std::unique_ptr<ScreenDesktop> desktop;
};

TEST_F(X11ScreenContextTest, ListsTheWindowManagersClientsFrontFirstWithTitlesAndVisibility)
{
    // Both names are set, and the expected title below shows that _NET_WM_NAME wins over WM_NAME.
    const Window chrome = desktop->open({ "Google-chrome", "Inbox — Ünïcode 👍", "ignored legacy name" });
    const Window slack = desktop->open({ "Slack", nullptr, "caf\xe9" }); // WM_NAME alone, in Latin-1
    const Window untitled = desktop->open({ "Untitled-tool" });
    const Window emptyTitle = desktop->open({ "Empty-tool", "" });
    // Mapped but marked hidden, so being mapped is not enough to count as on screen. The next
    // window is the opposite case: unmapped without the hidden state.
    const Window minimized = desktop->open({ "Slack", "Minimized", nullptr, true, true });
    const Window otherDesktop = desktop->open({ "Slack", "Elsewhere", nullptr, false });
    // A window the manager still lists after it has gone: skipped, the listing goes on.
    const Window gone = desktop->open({ "Gone", "Gone" });
    desktop->destroy(gone);
    desktop->setRootList(
        "_NET_CLIENT_LIST_STACKING", { otherDesktop, minimized, emptyTitle, gone, untitled, slack, chrome });
    // With the destroyed window left out, this is the exact reverse of the stacking list, so the
    // result reveals which of the two lists was used.
    desktop->setRootList("_NET_CLIENT_LIST", { chrome, slack, untitled, emptyTitle, minimized, otherDesktop });

    X11ScreenContext screen(displayName());
    EXPECT_TRUE(screen.hasAccess());
    // Front first, so the last stacking entry, chrome, leads. Known classes become bundle
    // identifiers, and others such as "Untitled-tool" come through unchanged.
    const QList<ScreenWindow> stacked {
        expected(chrome, "com.google.Chrome", QStringLiteral("Inbox — Ünïcode 👍"), true),
        expected(slack, "com.tinyspeck.slackmacgap", QStringLiteral("café"), true),
        expected(untitled, "Untitled-tool", std::nullopt, true),
        expected(emptyTitle, "Empty-tool", QString(), true),
        expected(minimized, "com.tinyspeck.slackmacgap", QStringLiteral("Minimized"), false),
        expected(otherDesktop, "com.tinyspeck.slackmacgap", QStringLiteral("Elsewhere"), false),
    };
    EXPECT_EQ(await(screen.shareableWindows()), stacked);

    // Without the stacking list, the plain list in reverse (the newest first).
    desktop->removeRootList("_NET_CLIENT_LIST_STACKING");
    const QList<ScreenWindow> byMapping { stacked[5], stacked[4], stacked[3], stacked[2], stacked[1], stacked[0] };
    EXPECT_EQ(await(screen.shareableWindows()), byMapping);

    EXPECT_EQ(screen.windowTitle(chrome), QStringLiteral("Inbox — Ünïcode 👍"));
    EXPECT_EQ(screen.windowTitle(emptyTitle), QString());
    EXPECT_EQ(screen.windowTitle(untitled), std::nullopt);
    // A window that no longer exists gives the same answer as one without a title.
    EXPECT_EQ(screen.windowTitle(gone), std::nullopt);
}

// The focus question answers with the root's child, which under a reparenting window manager is the
// frame; its title is the client's inside it.
TEST_F(X11ScreenContextTest, TheTitleOfAFrameIsTheTitleOfTheClientItHolds)
{
    const Window terminal = desktop->open({ "XTerm", "user@host: ~/src" });
    const Window terminalFrame = desktop->frame(terminal);
    const Window untitled = desktop->open({ "Untitled-tool" });
    const Window untitledFrame = desktop->frame(untitled);

    X11ScreenContext screen(displayName());
    EXPECT_EQ(screen.windowTitle(terminalFrame), QStringLiteral("user@host: ~/src"));
    EXPECT_EQ(screen.windowTitle(terminal), QStringLiteral("user@host: ~/src"));
    EXPECT_EQ(screen.windowTitle(untitledFrame), std::nullopt);
}

TEST_F(X11ScreenContextTest, WithoutAWindowManagerListsTheViewableTopLevelWindowsThatNameTheirApplication)
{
    // A new window is placed on top of its siblings, so the one opened last is expected first. The
    // two between them are left out, one for lacking WM_CLASS, the other for being unmapped; a
    // window manager's list, by contrast, keeps unmapped clients as off screen.
    const Window back = desktop->open({ "Slack", "Back" });
    desktop->open({ nullptr, "No class" });
    desktop->open({ "Unmapped-tool", "Unmapped", nullptr, false });
    const Window front = desktop->open({ "Code", "Front" });

    X11ScreenContext screen(displayName());
    EXPECT_EQ(await(screen.shareableWindows()),
        (QList<ScreenWindow> { expected(front, "com.microsoft.VSCode", QStringLiteral("Front"), true),
            expected(back, "com.tinyspeck.slackmacgap", QStringLiteral("Back"), true) }));
}

TEST_F(X11ScreenContextTest, ALostServerGivesNoListingAndALaterCallConnectsAnew)
{
    X11ScreenContext screen(displayName());
    // Makes the context connect first, so that what follows is the loss of a working connection. A
    // server without windows still gives a listing, an empty one, as distinct from nullopt.
    ASSERT_TRUE(await(screen.shareableWindows()).has_value());

    {
        ExpectQtWarning lost("The connection to the X11 display :[0-9]+ was lost");
        // The test's own connection must close before the server stops, since Xlib's default
        // handler for a broken connection ends the process.
        desktop.reset();
        xvfb.stop();
        EXPECT_EQ(await(screen.shareableWindows()), std::nullopt);
        EXPECT_FALSE(screen.hasAccess());
        // One warning for both calls above: the loss is reported once, and asking for access while
        // the server is down adds no second one.
        EXPECT_EQ(lost.matched(), 1);
    }

    QString error;
    ASSERT_TRUE(xvfb.startAgain(&error)) << error.toStdString();
    desktop = std::make_unique<ScreenDesktop>(xvfb.displayName());
    const Window window = desktop->open({ "Slack", "Back again" });
    // The same context object is used throughout, so it has to recover by itself, under the
    // display name it was constructed with.
    EXPECT_TRUE(screen.hasAccess());
    EXPECT_EQ(await(screen.shareableWindows()),
        (QList<ScreenWindow> { expected(window, "com.tinyspeck.slackmacgap", QStringLiteral("Back again"), true) }));
}

TEST(X11ScreenContextWithoutDisplayTest, HasNoAccessAndNoListing)
{
    X11ScreenContext screen(QStringLiteral(":999999"));
    EXPECT_FALSE(screen.hasAccess());
    EXPECT_EQ(await(screen.shareableWindows()), std::nullopt);
    // The id is arbitrary, as there is no connection on which to look it up.
    EXPECT_EQ(screen.windowTitle(1), std::nullopt);
}

} // namespace
