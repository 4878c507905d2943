#include "app/dictation/DictationFixture.h"
#include "platform/SerialQueue.h"
#include "platform/clipboard/QtPasteboard.h"
#include "platform/x11/X11KeySynthesizer.h"
#include "services/text/ClipboardHistoryManager.h"
#include "services/text/DesktopTextInsertion.h"
#include "support/Openbox.h"
#include "support/QtPrinters.h"
#include "support/QtWarnings.h"
#include "support/WaitUntil.h"
#include "support/X11TextWindow.h"
#include "support/fakes/FakeScreenContext.h"
#include "ui/menubar/MenuCardOverviewTab.h"
#include "ui/menubar/MenuCardQuickActions.h"
#include "ui/menubar/SaylorenMenuCardView.h"
#include "ui/menubar/StatusBarController.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMenu>
#include <gtest/gtest.h>

// Xlib's macros (None, Bool, Status...) clash with other headers, so it comes last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

// The menu's dictation goes to the coordinator, as the application wires it; the rest is not used.
class CoordinatorMenuActions final : public MenuCardActions
{
public:
    explicit CoordinatorMenuActions(std::function<void()> toggle)
        : m_toggle(std::move(toggle))
    { }
    void toggleDictation() override { m_toggle(); }
    void showDashboard() override { }
    void navigateDashboard(NavigationItem) override { }
    void showSettings(std::optional<SettingsTab>) override { }
    void checkForUpdates() override { }
    void quit() override { }
    void showCommitments() override { }
    void showSaylorenProfile() override { }

private:
    std::function<void()> m_toggle;
};

class MenuCardDictateDesktopTest : public DictationFixture
{
protected:
    MenuCardDictateDesktopTest()
        : display(XOpenDisplay(nullptr))
    {
        coordinator = makeDictationCoordinator([this](Swapped& s) { s.insertion = &desktopInsertion; });
        chooseLoadedWhisper();
        settings().setRecorderStyle(RecorderStyle::mini);
        settings().setAiEnhancementEnabled(false);
    }
    ~MenuCardDictateDesktopTest() override
    {
        coordinator.reset();
        if (display)
            XCloseDisplay(display);
    }

    Window inputFocus()
    {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus;
    }
    bool isViewable(QWidget* window)
    {
        XWindowAttributes attributes;
        return XGetWindowAttributes(display, window->winId(), &attributes) && attributes.map_state == IsViewable;
    }
    // Whether no client holds the keyboard grab (an open menu does): the test's own grab succeeds,
    // and is let go of at once.
    bool keyboardIsFree()
    {
        const int grabbed
            = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
        XUngrabKeyboard(display, CurrentTime);
        XSync(display, False);
        return grabbed == GrabSuccess;
    }
    void click(QPoint global)
    {
        XTestFakeMotionEvent(display, -1, global.x(), global.y(), CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    }

    Display* display;
    QtPasteboard clipboard;
    X11KeySynthesizer keys;
    FakeScreenContext screen;
    SerialQueue typingQueue { QStringLiteral("com.sayloren.typing") };
    // The notices of text left on the clipboard, as "title: body".
    QStringList clipboardNotices;
    DesktopTextInsertion desktopInsertion { { clipboard, keys, screen, workspace, accessibility, clock(), typingQueue,
        [this](
            const QString& title, const QString& body) { clipboardNotices << title + QStringLiteral(": ") + body; } } };
    // Xvfb has no status area.
    ExpectQtWarning noTray { QStringLiteral("No system tray is available") };
};

TEST_F(MenuCardDictateDesktopTest, TheCardsDictateButtonClosesTheMenuAndTheTakeIsTypedIntoTheWindowThatHadTheFocus)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ASSERT_NE(display, nullptr);
    X11TextWindow editor(qgetenv("DISPLAY"));
    ASSERT_TRUE(editor.isOpen());
    Openbox windowManager(display);
    ASSERT_TRUE(windowManager.waitUntilManaging()) << "openbox is missing (scripts/setup installs it)";
    editor.focus();
    ASSERT_TRUE(waitUntil([&] {
        return windowManager.activeWindow() == editor.windowId() && inputFocus() == editor.windowId();
    })) << "the window manager never made the text window active";

    ClipboardHistoryManager clipboardHistory(clipboard, workspace, clock());
    CoordinatorMenuActions menuActions([this] { coordinator->toggleDictation(); });
    StatusBarController statusBar(
        { { appState, settings(), history, stats, analytics, models, audio, *permissions, correctionLearner,
              clipboardHistory, clipboard, *shortcut, clock(), menuActions },
            ErrorLogger::shared(), *notifications, &whisper, &parakeet, nullptr });
    auto* card = SaylorenMenuCardView::withTabs(statusBar.services(), statusBar.menuPresentation());
    statusBar.setCardWidget(card);
    auto* overview = qobject_cast<MenuCardOverviewTab*>(card->tabContent(SaylorenMenuCardTab::overview));
    ASSERT_NE(overview, nullptr);
    QAbstractButton& dictate = *overview->quickActions()->dictateButton();

    // The editor as the insertion sees it (openbox's frame around it); then, as the take starts, where
    // the insertion sees the focus and whether another client could take the keyboard.
    const TargetWindow editorInFront = desktopInsertion.frontWindow();
    ASSERT_TRUE(editorInFront.isKnown());
    ASSERT_FALSE(editorInFront.ownWindow);
    std::optional<TargetWindow> frontAtStart;
    std::optional<bool> keyboardFreeAtStart;
    QObject::connect(&appState, &AppState::recordingStateChanged, &appState, [&](const RecordingState& changed) {
        if (!changed.is(RecordingState::Case::recording) || frontAtStart)
            return;
        frontAtStart = desktopInsertion.frontWindow();
        keyboardFreeAtStart = keyboardIsFree();
    });

    QMenu& menu = *statusBar.rootMenu();
    statusBar.popUpMenu(QPoint(200, 150));
    ASSERT_TRUE(waitUntil([&] { return menu.isVisible() && isViewable(&menu) && dictate.isVisible(); }))
        << "the menu never showed";
    // The card's layout catches up on later turns of the event loop; a click aimed before then could
    // miss the button.
    runAllQueuedWork();
    click(dictate.mapToGlobal(dictate.rect().center()));
    ASSERT_TRUE(waitUntil([&] { return state().is(RecordingState::Case::recording); })) << "the click started no take";
    EXPECT_FALSE(menu.isVisible()) << "the menu stayed open over the take";
    ASSERT_TRUE(frontAtStart.has_value());
    EXPECT_EQ(frontAtStart->windowId, editorInFront.windowId);
    EXPECT_FALSE(frontAtStart->ownWindow);
    EXPECT_EQ(keyboardFreeAtStart, true) << "the menu still held the keyboard as the take started";

    // Stopped with the shortcut, as the user does from the window they dictate into.
    coordinator->toggleDictation();
    runQueuedWork();
    ASSERT_TRUE(whisper.streamingEndCompletion);
    WhisperTranscriptionResult result;
    result.outputText = result.originalText = QStringLiteral("Testing one two three.");
    whisper.streamingEndCompletion(result);
    // The text as the take's cleaning left it (the fixture's dictionary marks its passes) is what the
    // history keeps.
    const auto delivered = [&] {
        const QList<TranscriptionHistoryItem> items = history.transcriptions();
        return items.isEmpty() ? QString() : items.first().text;
    };
    EXPECT_TRUE(waitUntil(
        [&] { return (!delivered().isEmpty() && editor.text() == delivered()) || !clipboardNotices.isEmpty(); }));
    EXPECT_TRUE(delivered().startsWith(QStringLiteral("Testing one two three."))) << delivered().toStdString();
    EXPECT_EQ(editor.text(), delivered());
    EXPECT_EQ(clipboardNotices, QStringList());
    EXPECT_EQ(inputFocus(), editor.windowId());
}

} // namespace
