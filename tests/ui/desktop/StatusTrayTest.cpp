#include "support/QtPrinters.h"
#include "support/QtWarnings.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "support/XwdImage.h"
#include "ui/menubar/MenuServicesFixture.h"
#include "ui/menubar/SaylorenMenuCardItem.h"
#include "ui/menubar/StatusBarController.h"
#include "ui/menubar/StatusTrayIcon.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <gtest/gtest.h>
#include <optional>

// Xlib's macros (None, Bool, Status...) clash with other headers, so it comes last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

// trayer, a standalone system tray of the freedesktop protocol, on the test's display for as long as
// the object lives.
class Trayer
{
public:
    explicit Trayer(Display* display)
        : m_display(display)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("trayer"),
            { QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
                QStringLiteral("24"), QStringLiteral("--transparent"), QStringLiteral("false") });
    }
    ~Trayer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(kEventWaitLimitMs))
            m_process.kill();
    }
    // Returns once the tray owns the screen's tray selection, as a desktop's tray does.
    bool waitUntilHosting()
    {
        if (!m_process.waitForStarted(kEventWaitLimitMs))
            return false;
        const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(m_display));
        const Atom selection = XInternAtom(m_display, name.constData(), False);
        return waitUntil([&] { return XGetSelectionOwner(m_display, selection) != 0; });
    }

private:
    Display* m_display;
    QProcess m_process;
};

// Counts the mouse releases a widget receives.
class ReleaseCounter : public QObject
{
public:
    explicit ReleaseCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease)
            ++count;
        return false;
    }
};

} // namespace

class StatusTrayTest : public testing::Test, public MenuServicesFixture
{
protected:
    StatusTrayTest()
        : display(XOpenDisplay(nullptr))
    { }
    ~StatusTrayTest() override
    {
        if (display)
            XCloseDisplay(display);
    }

    void click(QPoint global)
    {
        XTestFakeMotionEvent(display, -1, global.x(), global.y(), CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    }
    void pressWithControl(const char* keysymName)
    {
        const KeyCode control = XKeysymToKeycode(display, XStringToKeysym("Control_L"));
        const KeyCode key = XKeysymToKeycode(display, XStringToKeysym(keysymName));
        XTestFakeKeyEvent(display, control, True, CurrentTime);
        XTestFakeKeyEvent(display, key, True, CurrentTime);
        XTestFakeKeyEvent(display, key, False, CurrentTime);
        XTestFakeKeyEvent(display, control, False, CurrentTime);
        XSync(display, False);
    }
    bool isViewable(QWidget* window)
    {
        XWindowAttributes attributes;
        return XGetWindowAttributes(display, window->winId(), &attributes) && attributes.map_state == IsViewable;
    }
    // The whole screen as xwd dumps it; the dump is kept beside the other artifacts.
    QImage grabScreen()
    {
        QProcess xwd;
        xwd.start(QStringLiteral("xwd"), { QStringLiteral("-root"), QStringLiteral("-silent") });
        if (!xwd.waitForStarted(kEventWaitLimitMs) || !waitUntil([&] { return xwd.state() == QProcess::NotRunning; }))
            return {};
        const QByteArray dump = xwd.readAllStandardOutput();
        QFile kept(QStringLiteral(SAYLOREN_BINARY_DIR "/tests/artifacts/status-menu-on-x11.xwd"));
        if (kept.open(QIODevice::WriteOnly))
            kept.write(dump);
        return XwdImage::read(dump);
    }

    Display* display;
};

TEST_F(StatusTrayTest, AClickOnTheIconInARealTrayPopsTheMenuWithItsCardAndItsShortcuts)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ASSERT_NE(display, nullptr);
    Trayer tray(display);
    ASSERT_TRUE(tray.waitUntilHosting()) << "trayer is missing (scripts/setup installs it)";
    ASSERT_TRUE(waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));

    StatusBarController controller(dependencies());
    auto* card = new QLabel(QStringLiteral("The card"));
    card->setAutoFillBackground(true);
    card->setAlignment(Qt::AlignCenter);
    card->setFixedSize(320, 120);
    controller.setCardWidget(card);
    StatusTrayIcon& icon = *controller.trayIcon();
    ASSERT_TRUE(icon.isVisible());
    // The tray embeds the icon in its panel at the screen's top right; until then it stands at 0, 0.
    ASSERT_TRUE(waitUntil([&] {
        const QRect place = icon.geometry();
        return place.isValid() && place.x() > 0 && QGuiApplication::primaryScreen()->geometry().contains(place);
    })) << "the tray never showed the icon";

    const QPoint pointer = icon.geometry().center();
    click(pointer);
    QMenu& menu = *controller.rootMenu();
    ASSERT_TRUE(waitUntil([&] { return menu.isVisible() && isViewable(&menu); })) << "the click popped no menu";
    EXPECT_EQ(menu.actions().value(0), controller.cardItem());
    EXPECT_TRUE(menu.actions().value(1)->isSeparator());
    EXPECT_TRUE(card->isVisible());
    EXPECT_TRUE(menu.geometry().contains(card->mapToGlobal(card->rect().center())));
    // At the pointer: below the icon, moved only as far as the screen's edge requires.
    EXPECT_LE(qAbs(menu.geometry().top() - pointer.y()), 2) << menu.geometry().top() << " against " << pointer.y();
    EXPECT_TRUE(menu.screen()->geometry().contains(menu.geometry()));

    QImage screen;
    ASSERT_TRUE(waitUntil([&] {
        screen = grabScreen();
        return !screen.isNull() && !ViewImages::isBlank(screen.copy(menu.geometry()));
    })) << "nothing of the menu was drawn";
    ViewImages::keep(screen, "status-menu-on-x11");

    // A click on the card's background chooses nothing: the menu stays open.
    ReleaseCounter releases(card);
    click(card->mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(waitUntil([&] { return releases.count == 1; }));
    EXPECT_TRUE(menu.isVisible());

    // The open menu has the keyboard: its shortcuts open the settings and quit.
    pressWithControl("comma");
    ASSERT_TRUE(waitUntil([&] { return actions.calls.contains("showSettings General"); }))
        << actions.calls.join(", ").toStdString();
    EXPECT_FALSE(menu.isVisible()) << "a chosen item closes the menu";
    click(pointer);
    ASSERT_TRUE(waitUntil([&] { return menu.isVisible() && isViewable(&menu); }));
    pressWithControl("q");
    ASSERT_TRUE(waitUntil([&] { return actions.calls.contains("quit"); })) << actions.calls.join(", ").toStdString();
    menu.close();
}

TEST_F(StatusTrayTest, ATrayThatStartsAfterTheProgramStillShowsTheIcon)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ASSERT_NE(display, nullptr);
    // No tray yet (one an earlier test started is gone once its selection is).
    ASSERT_TRUE(waitUntil([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }));
    std::optional<StatusBarController> controller;
    {
        ExpectQtWarning noTray(QStringLiteral("No system tray is available"));
        controller.emplace(dependencies());
    }

    // A desktop session often starts its panel after the programs it launches.
    Trayer tray(display);
    ASSERT_TRUE(tray.waitUntilHosting()) << "trayer is missing (scripts/setup installs it)";
    StatusTrayIcon& icon = *controller->trayIcon();
    EXPECT_TRUE(waitUntil([&] {
        const QRect place = icon.geometry();
        return place.isValid() && place.x() > 0 && QGuiApplication::primaryScreen()->geometry().contains(place);
    })) << "the icon never came to the tray";
}
