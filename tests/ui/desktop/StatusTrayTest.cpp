#include "platform/clipboard/QtPasteboard.h"
#include "services/text/ClipboardHistoryManager.h"
#include "support/QtPrinters.h"
#include "support/QtWarnings.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "support/Xclip.h"
#include "support/XwdImage.h"
#include "ui/menubar/MenuCardRecentTab.h"
#include "ui/menubar/MenuServicesFixture.h"
#include "ui/menubar/SaylorenMenuCardItem.h"
#include "ui/menubar/SaylorenMenuCardView.h"
#include "ui/menubar/StatusBarController.h"
#include "ui/menubar/StatusTrayIcon.h"

#include <QAbstractButton>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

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
    // A widget of the open menu is clicked where it stands once the card's layout has caught up: a tab
    // change and a new search lay the card out again on later turns of the event loop, and a click
    // aimed before then would land where the widget no longer is.
    void click(QWidget* widget)
    {
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        click(widget->mapToGlobal(widget->rect().center()));
    }
    void type(const QByteArray& letters)
    {
        for (char letter : letters) {
            const KeyCode key = XKeysymToKeycode(display, XStringToKeysym(QByteArray(1, letter).constData()));
            XTestFakeKeyEvent(display, key, True, CurrentTime);
            XTestFakeKeyEvent(display, key, False, CurrentTime);
        }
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
    QImage grabScreen(const QString& name)
    {
        QProcess xwd;
        xwd.start(QStringLiteral("xwd"), { QStringLiteral("-root"), QStringLiteral("-silent") });
        if (!xwd.waitForStarted(kEventWaitLimitMs) || !waitUntil([&] { return xwd.state() == QProcess::NotRunning; }))
            return {};
        const QByteArray dump = xwd.readAllStandardOutput();
        QFile kept(QStringLiteral(SAYLOREN_BINARY_DIR "/tests/artifacts/") + name + QStringLiteral(".xwd"));
        if (kept.open(QIODevice::WriteOnly))
            kept.write(dump);
        return XwdImage::read(dump);
    }

    // The tray embeds the icon in its panel at the screen's top right; until then it stands at 0, 0.
    static bool waitUntilInTray(const StatusTrayIcon& icon)
    {
        return waitUntil([&] {
            const QRect place = icon.geometry();
            return place.isValid() && place.x() > 0 && QGuiApplication::primaryScreen()->geometry().contains(place);
        });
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
    ASSERT_TRUE(waitUntilInTray(icon)) << "the tray never showed the icon";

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
        screen = grabScreen(QStringLiteral("status-menu-on-x11"));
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

TEST_F(StatusTrayTest, TheRecentTabOfThePoppedCardFindsClipsAsTypedAndCopiesOneToTheDesktopClipboardOnce)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ASSERT_NE(display, nullptr);
    Trayer tray(display);
    ASSERT_TRUE(tray.waitUntilHosting()) << "trayer is missing (scripts/setup installs it)";
    ASSERT_TRUE(waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));

    // The program's own clipboard and its history over it; what another application copies while an
    // editor is in front is recorded, as the application does from its launch on.
    QtPasteboard clipboard;
    ClipboardHistoryManager clips(clipboard, workspace, env.clock());
    useClipboard(clipboard, clips);
    workspace.setFrontmostApplication(FakeWorkspace::application(QStringLiteral("org.gnome.TextEditor")));
    clips.startMonitoring();
    Xclip editor;
    const QStringList copied { QStringLiteral("apple pie: butter, flour, apples"),
        QStringLiteral("Meeting moved to noon"), QStringLiteral("Applesauce for Tuesday") };
    for (const QString& text : copied) {
        ASSERT_NO_FATAL_FAILURE(editor.copy(text.toUtf8()));
        ASSERT_TRUE(waitUntil([&] { return !clips.entries().isEmpty() && clips.entries().first().text == text; }))
            << "the history never recorded " << text.toStdString();
    }
    ASSERT_EQ(clips.entries().size(), 3);
    const QUuid applePie = clips.entries().at(2).id;
    const QUuid applesauce = clips.entries().at(0).id;

    StatusBarController controller(dependencies());
    auto* card = SaylorenMenuCardView::withTabs(controller.services(), controller.menuPresentation());
    controller.setCardWidget(card);
    ASSERT_TRUE(waitUntilInTray(*controller.trayIcon())) << "the tray never showed the icon";
    click(controller.trayIcon()->geometry().center());
    QMenu& menu = *controller.rootMenu();
    ASSERT_TRUE(waitUntil([&] { return menu.isVisible() && isViewable(&menu); })) << "the click popped no menu";

    auto* recentButton = card->findChild<QAbstractButton*>(QStringLiteral("tabButton.Recent"));
    ASSERT_NE(recentButton, nullptr);
    click(recentButton);
    auto* recent = qobject_cast<MenuCardRecentTab*>(card->tabContent(SaylorenMenuCardTab::recent));
    ASSERT_NE(recent, nullptr);
    ASSERT_TRUE(waitUntil([&] { return recent->isVisible(); })) << "the click on the tab showed no recent clips";
    EXPECT_TRUE(menu.geometry().contains(recent->mapToGlobal(recent->rect().center())));
    EXPECT_EQ(recent->shownClipIDs(), (QList<QUuid> { applesauce, clips.entries().at(1).id, applePie }));

    // Typed into the search field of the open menu, the letters filter the clips as they come.
    QLineEdit& search = *recent->searchField();
    click(&search);
    ASSERT_TRUE(waitUntil([&] { return search.hasFocus(); })) << "the search field never took the focus";
    type("appl");
    ASSERT_TRUE(waitUntil([&] { return search.text() == QStringLiteral("appl"); }))
        << "the search field holds \"" << search.text().toStdString() << "\"";
    EXPECT_TRUE(menu.isVisible()) << "typing closed the menu";
    // Fewer clips, a shorter card, and the menu around it as short.
    EXPECT_TRUE(waitUntil([&] { return menu.height() == card->height(); }))
        << "the menu stays " << menu.height() << " tall around a card of " << card->height();
    EXPECT_EQ(recent->shownClipIDs(), (QList<QUuid> { applesauce, applePie }));

    QImage screen;
    ASSERT_TRUE(waitUntil([&] {
        screen = grabScreen(QStringLiteral("status-menu-recent-on-x11"));
        return !screen.isNull() && !ViewImages::isBlank(screen.copy(menu.geometry()));
    })) << "nothing of the menu was drawn";
    ViewImages::keep(screen.copy(menu.geometry()), "status-menu-recent-on-x11");

    // The older clip, copied back: another application reads it from the clipboard, the clip is on top
    // and marked, and the menu stays open.
    QAbstractButton* copy = recent->copyButton(applePie);
    ASSERT_NE(copy, nullptr);
    click(copy);
    ASSERT_TRUE(waitUntil([&] { return controller.menuPresentation().copiedID().has_value(); }))
        << "the copy never happened";
    const QUuid marked = QUuid::fromString(*controller.menuPresentation().copiedID());
    EXPECT_EQ(Xclip::read(), copied.at(0).toUtf8());
    EXPECT_EQ(clips.entries().size(), 3);
    EXPECT_EQ(clips.entries().first().id, marked);
    EXPECT_EQ(clips.entries().first().text, copied.at(0));
    EXPECT_TRUE(recent->isMarkedCopied(marked));
    EXPECT_TRUE(menu.isVisible());

    // Neither the clipboard's report of our own write (handled while xclip read) nor the next poll
    // records the copy again: it would come back on top under another id, without its mark.
    env.clock().advance(ClipboardHistoryManager::kPollIntervalMs);
    EXPECT_EQ(Xclip::read(), copied.at(0).toUtf8());
    ASSERT_EQ(clips.entries().size(), 3);
    EXPECT_EQ(clips.entries().first().id, marked);
    EXPECT_TRUE(recent->isMarkedCopied(marked));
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
