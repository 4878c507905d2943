#include "platform/UserDefaults.h"
#include "platform/clipboard/QtPasteboard.h"
#include "services/records/TranscriptionHistoryStore.h"
#include "services/records/UsageAnalytics.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"
#include "support/HistoryItems.h"
#include "support/QtPrinters.h"
#include "support/ShortcutOnFakes.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "support/Xclip.h"
#include "support/fakes/FakeSystemInfo.h"
#include "ui/common/RowListView.h"
#include "ui/main/home/CompactTranscriptionRowDelegate.h"
#include "ui/main/home/HomeContentView.h"
#include "ui/main/home/HomeListModel.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScrollArea>
#include <QWindow>
#include <gtest/gtest.h>

// Xlib's macros (None, Bool, Status...) clash with other headers, so it comes last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

// The pointer moved to `target` on the screen and, when asked, a press and release of its first button
// there, through the X server.
void pointerOnTheScreen(QPoint target, bool click)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XTestFakeMotionEvent(display, -1, target.x(), target.y(), CurrentTime);
    if (click) {
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
    }
    XSync(display, False);
    XCloseDisplay(display);
}

} // namespace

// A real click on a dictation of the home page makes it the list's current row, raised with its
// buttons; its copy button puts the text as edited on the X clipboard, for other applications.
TEST(HomeHistoryClickTest, ARealClickRaisesARowAndItsCopyButtonFillsTheXClipboard)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    TestEnvironment env;
    TranscriptionHistoryStore history({ UserDefaults::standard(), env.path("data/Recordings"), {} });
    UsageAnalytics analytics(UserDefaults::standard(), env.clock());
    AppState appState(UserDefaults::standard(), env.clock());
    ShortcutOnFakes shortcut;
    QtPasteboard clipboard;
    FakeSystemInfo systemInfo;
    Xclip otherApplication;
    ASSERT_NO_FATAL_FAILURE(otherApplication.copy("copied elsewhere"));
    TranscriptionHistoryItem item = historyItemAt(env.clock().now(), QStringLiteral("Meet at noon — edited"));
    item.originalText = QStringLiteral("meet at new");
    item.duration = 4;
    history.setTranscriptions(
        { item, historyItemAt(env.clock().now().addSecs(-60), QStringLiteral("Bring the slides")) });

    HomeContentView page(
        { analytics, history, appState, shortcut.manager, clipboard, systemInfo, env.clock(), AppSettings::shared() });
    page.resize(900, 700);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return page.windowHandle() && page.windowHandle()->isExposed(); }));
    RowListView* list = page.list();
    const QModelIndex row = page.listModel().index(page.listModel().rowOfDictation(item.id));
    page.scrollArea()->ensureWidgetVisible(list);
    QCoreApplication::processEvents();

    pointerOnTheScreen(list->viewport()->mapToGlobal(list->visualRect(row).center()), true);
    ASSERT_TRUE(waitUntil([&] { return list->currentIndex() == row; }));
    EXPECT_TRUE(list->selectionModel()->isSelected(row));
    ASSERT_TRUE(
        waitUntil([&] { return list->buttonOf(row, CompactTranscriptionRowDelegate::copyButton).has_value(); }));

    const QRect copy = list->buttonOf(row, CompactTranscriptionRowDelegate::copyButton)->rect;
    pointerOnTheScreen(list->viewport()->mapToGlobal(copy.center()), true);
    EXPECT_TRUE(waitUntil([] { return Xclip::read() == QStringLiteral("Meet at noon — edited").toUtf8(); }))
        << "another application reads " << Xclip::read().value_or("nothing").toStdString();

    const QImage image = page.grab().toImage();
    EXPECT_FALSE(ViewImages::keep(image, QStringLiteral("home-page-row-on-x11")).isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(image));
}
