/*
 * Checks on an X server run by openbox that the recorder panel and the indicator can appear, grow,
 * be dragged and be clicked while a separate text window keeps the keyboard focus. The fixture
 * questions the server and sends pointer input over its own connection, so positions and
 * visibility are the server's, not Qt's idea of them. The long test depends on its order: the text
 * window gets the focus before the overlays exist, and each expected frame is worked out from the
 * one before. A second test ties the detection of compositing to the ownership of an X selection.
 */
#include "app/dictation/DictationFixture.h"
#include "platform/ScreenProvider.h"
#include "platform/WindowCompositing.h"
#include "support/Openbox.h"
#include "support/QtPrinters.h"
#include "support/QtWarnings.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "support/X11TextWindow.h"
#include "support/XwdImage.h"
#include "ui/menubar/MenuServicesFixture.h"
#include "ui/menubar/StatusBarController.h"
#include "ui/overlays/IndicatorGeometry.h"
#include "ui/overlays/MiniPanelGeometry.h"
#include "ui/overlays/MiniRecorderWindow.h"
#include "ui/overlays/RecorderScreenResolver.h"
#include "ui/overlays/RecordingIndicatorWindow.h"
#include "ui/overlays/RecordingOverlays.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

// Xlib's macros (None, Bool, Status...) clash with other headers, so it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

class OverlayFocusTest : public DictationFixture
{
protected:
    OverlayFocusTest()
        : display(XOpenDisplay(nullptr))
        , screens(ScreenProvider::create())
    { }
    ~OverlayFocusTest() override
    {
        // The coordinator belongs to the base class, which would destroy it only after this
        // class's members; resetting it here ends it while they still exist.
        coordinator.reset();
        // The connection is null when the server could not be reached, and XCloseDisplay must not
        // be given null.
        if (display)
            XCloseDisplay(display);
    }

    // The windows the window manager says it manages, read from the list it keeps on the root
    // window. The result is empty while no such list is set.
    QList<Window> managedWindows()
    {
        const Atom clients = XInternAtom(display, "_NET_CLIENT_LIST", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        QList<Window> windows;
        // The length counts 32-bit units, so at most 1024 windows are read. A missing property
        // also returns Success, with a count of zero.
        if (XGetWindowProperty(display, DefaultRootWindow(display), clients, 0, 1024, False, XA_WINDOW, &type, &format,
                &count, &after, &data)
            == Success) {
            // Xlib hands out 32-bit property items as an array of longs, the width of Window, so
            // the cast steps through them correctly on 64-bit systems too.
            for (unsigned long i = 0; i < count; ++i)
                windows << reinterpret_cast<Window*>(data)[i];
        }
        // Xlib allocated the buffer, and the caller has to release it with XFree.
        if (data)
            XFree(data);
        return windows;
    }
    Window inputFocus()
    {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus;
    }
    // The window's frame on the screen as the X server has it.
    QRect xGeometry(QWidget* window)
    {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window->winId(), &attributes))
            return {};
        // The attributes give a position relative to the parent window, which may be a window
        // manager's frame. Translating the window's own origin to the root gives its place on the
        // screen.
        Window child = 0;
        int x = 0, y = 0;
        XTranslateCoordinates(display, window->winId(), DefaultRootWindow(display), 0, 0, &x, &y, &child);
        return { x, y, attributes.width, attributes.height };
    }
    // Viewable means that the window and all its ancestors are mapped on the server, which can lag
    // behind Qt's isVisible().
    bool isViewable(QWidget* window)
    {
        XWindowAttributes attributes;
        return XGetWindowAttributes(display, window->winId(), &attributes) && attributes.map_state == IsViewable;
    }
    bool isOverrideRedirect(QWidget* window)
    {
        XWindowAttributes attributes;
        return XGetWindowAttributes(display, window->winId(), &attributes) && attributes.override_redirect;
    }
    void drag(QPoint from, QPoint to)
    {
        XTestFakeMotionEvent(display, -1, from.x(), from.y(), CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        // A stop halfway gives the drag a move between its ends while the button is down: from
        // (100, 100) to (20, 70) it passes (60, 85).
        XTestFakeMotionEvent(display, -1, (from.x() + to.x()) / 2, (from.y() + to.y()) / 2, CurrentTime);
        XTestFakeMotionEvent(display, -1, to.x(), to.y(), CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        // Xlib buffers requests; this sends them and returns once the server has processed them.
        // Qt may still have the resulting events to handle, so callers wait for the effect.
        XSync(display, False);
    }
    void click(QPoint global)
    {
        XTestFakeMotionEvent(display, -1, global.x(), global.y(), CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    }

    Display* display;
    std::unique_ptr<ScreenProvider> screens;
    // Xvfb has no status area.
    ExpectQtWarning noTray { QStringLiteral("No system tray is available") };
};

TEST_F(OverlayFocusTest, TheApplicationDictatedIntoKeepsTheFocusWhileBothOverlaysShowGrowAndAreClicked)
{
    // Only on Qt's xcb platform is winId() an X window that the helpers can ask the server about.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ASSERT_NE(display, nullptr);
    // The text window maps before the window manager starts, which then takes it over as it does the
    // windows of a running session.
    X11TextWindow target(qgetenv("DISPLAY"));
    ASSERT_TRUE(target.isOpen());
    Openbox windowManager(display);
    ASSERT_TRUE(windowManager.waitUntilManaging()) << "openbox is missing (scripts/setup installs it)";
    ASSERT_TRUE(waitUntil([&] { return managedWindows().contains(target.windowId()); }));
    target.focus();
    ASSERT_TRUE(waitUntil([&] {
        return windowManager.activeWindow() == target.windowId() && inputFocus() == target.windowId();
    })) << "the window manager never made the text window active";

    RecorderScreenLock lock(*screens);
    // Xvfb alone composites nothing: the panel shows and hides without fades.
    ASSERT_FALSE(WindowCompositing::isActive());
    RecordingOverlays overlays({ appState, NotificationCenter::shared(), clock(), lock, [this] { return &audio; },
        [this] { coordinator->toggleDictation(); }, &WindowCompositing::isActive });
    ClipboardHistoryManager clipboardHistory(notificationPasteboard, workspace, clock());
    RecordingMenuActions menuActions;
    StatusBarController statusBar(
        { { appState, settings(), history, stats, analytics, models, audio, *permissions, correctionLearner,
              clipboardHistory, notificationPasteboard, *shortcut, clock(), menuActions },
            ErrorLogger::shared(), *notifications, &whisper, &parakeet, &overlays });
    // The presenter is set before the take starts, and it was built with the same overlays in
    // which the take's panel is looked for below.
    coordinator->setPresenter(&statusBar);
    settings().setRecorderStyle(RecorderStyle::mini);
    chooseLoadedWhisper();
    startTake();
    runQueuedWork();
    ASSERT_NE(overlays.miniRecorder(), nullptr);
    MiniRecorderWindow& panel = *overlays.miniRecorder();
    // The take runs in the mini style, so the indicator is asked for separately to have both
    // overlays up at once.
    overlays.showRecordingIndicator();
    RecordingIndicatorWindow& indicator = *overlays.indicator();
    ASSERT_TRUE(waitUntil([&] { return isViewable(&panel) && isViewable(&indicator); }));
    // The window manager leaves both alone: it neither frames, focuses nor moves them.
    EXPECT_TRUE(isOverrideRedirect(&panel));
    EXPECT_TRUE(isOverrideRedirect(&indicator));

    EXPECT_EQ(xGeometry(&indicator), IndicatorGeometry::shownFrame(lock.resolveScreen()));
    const QRect shown = MiniPanelGeometry::shownFrame(lock.resolveScreen());
    ASSERT_TRUE(waitUntil([&] { return xGeometry(&panel) == shown; })) << xGeometry(&panel);

    QStringList sentence;
    for (int i = 0; i < 40; ++i)
        sentence << QStringLiteral("word%1").arg(i);
    NotificationCenter::shared().post("LiveTranscriptionUpdate", { { "text", sentence.join(u' ') } });
    // The expected height comes from the measured text, so the test does not depend on the fonts
    // installed.
    const int grownHeight
        = static_cast<int>(MiniRecorderContentModel::requestedHeight(overlays.contentModel()->textContentHeight()));
    ASSERT_GT(grownHeight, MiniRecorderWindow::kBaseHeight);
    // QRect::bottom() is y + height - 1, hence the + 1. The lower edge stays put and the panel
    // grows upwards: shown at y 500 with height 100, it has bottom() 599, and a height of 160 puts
    // the new top at 600 - 160 = 440.
    const QRect grown(shown.x(), shown.bottom() + 1 - grownHeight, shown.width(), grownHeight);
    ASSERT_TRUE(waitUntil([&] { return xGeometry(&panel) == grown; })) << xGeometry(&panel);
    EXPECT_EQ(windowManager.activeWindow(), target.windowId());
    EXPECT_EQ(inputFocus(), target.windowId());
    EXPECT_EQ(panel.content()->transcriptArea()->verticalScrollBar()->maximum(), 0) << "the text fits, no scrolling";

    QProcess xwd;
    xwd.start(QStringLiteral("xwd"), { QStringLiteral("-root"), QStringLiteral("-silent") });
    ASSERT_TRUE(xwd.waitForStarted(kEventWaitLimitMs)) << "xwd is missing (scripts/setup installs x11-apps)";
    // QProcess learns of the exit and collects the output as events are handled, so the wait has
    // to keep the event loop turning.
    ASSERT_TRUE(waitUntil([&] { return xwd.state() == QProcess::NotRunning; }));
    const QByteArray dump = xwd.readAllStandardOutput();
    // The raw dump is written before it is decoded, so it can be examined if decoding fails.
    // Failing to open the file does not fail the test.
    QFile kept(QStringLiteral(SAYLOREN_BINARY_DIR "/tests/artifacts/overlays-on-x11.xwd"));
    if (kept.open(QIODevice::WriteOnly))
        kept.write(dump);
    const QImage screen = XwdImage::read(dump);
    ASSERT_FALSE(screen.isNull()) << dump.size() << " bytes from xwd: " << xwd.readAllStandardError().toStdString();
    ViewImages::keep(screen, "overlays-on-x11");
    EXPECT_FALSE(ViewImages::isBlank(screen.copy(grown)));

    // Dragged by hand to the side and up; more text grows it at the new x, back on its bottom edge.
    const QPoint grip = panel.mapToGlobal(QPoint(12, panel.height() - 12));
    // The grip lies 12 pixels in from the panel's left and lower edges.
    drag(grip, grip + QPoint(-80, -30));
    ASSERT_TRUE(waitUntil([&] { return xGeometry(&panel) == grown.translated(-80, -30); })) << xGeometry(&panel);
    // The list already holds the two new words when it is appended to itself: 40 + 2 = 42, doubled
    // to 84 words.
    sentence << QStringLiteral("and") << QStringLiteral("then") << sentence;
    NotificationCenter::shared().post("LiveTranscriptionUpdate", { { "text", sentence.join(u' ') } });
    const int tallerHeight
        = static_cast<int>(MiniRecorderContentModel::requestedHeight(overlays.contentModel()->textContentHeight()));
    ASSERT_GT(tallerHeight, grownHeight);
    // The sideways part of the drag stays and the upward part is dropped. A panel dragged from x
    // 500 to 420 stays at 420, while its lower edge, raised by 30, returns to where it was first
    // shown.
    const QRect taller(grown.x() - 80, shown.bottom() + 1 - tallerHeight, shown.width(), tallerHeight);
    ASSERT_TRUE(waitUntil([&] { return xGeometry(&panel) == taller; })) << xGeometry(&panel);
    EXPECT_EQ(inputFocus(), target.windowId());

    RecordButton& button = *panel.content()->recordButton();
    click(button.mapToGlobal(button.rect().center()));
    ASSERT_TRUE(waitUntil([&] { return states.contains("processing"); })) << "the click did not stop the take";
    ASSERT_TRUE(waitUntil([&] { return !indicator.isVisible(); }));
    EXPECT_FALSE(panel.isVisible()) << "hidden with the indicator, with no fade to wait for";
    // Qt's hidden state comes first; the server's unmapping is waited for on its own.
    ASSERT_TRUE(waitUntil([&] { return !isViewable(&indicator) && !isViewable(&panel); }));
    EXPECT_EQ(windowManager.activeWindow(), target.windowId());
    EXPECT_EQ(inputFocus(), target.windowId());
    // Once the overlays are gone no screen may stay locked, or the next take would be tied to this
    // one's.
    EXPECT_FALSE(lock.lockedScreen());
}

TEST_F(OverlayFocusTest, FadesShowOnlyWhileACompositingManagerOwnsItsSelection)
{
    ASSERT_NE(display, nullptr);
    EXPECT_FALSE(WindowCompositing::isActive());
    // What a compositing manager does when it starts on the screen.
    const Window owner = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    // The selection is named per screen: on screen 0 it is _NET_WM_CM_S0.
    const QByteArray selection = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    XSetSelectionOwner(display, XInternAtom(display, selection.constData(), False), owner, CurrentTime);
    // isActive() is not handed this connection, so the change of owner must have reached the
    // server before it is asked.
    XSync(display, False);
    EXPECT_TRUE(WindowCompositing::isActive());
    XDestroyWindow(display, owner);
    XSync(display, False);
    EXPECT_FALSE(WindowCompositing::isActive()) << "the selection goes with its owner";
}
