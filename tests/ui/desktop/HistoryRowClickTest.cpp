/*
 * Shows a history page with two dictations and clicks the second through the X server. The click
 * is followed from the list's current row and selection to the page model's expanded item, and
 * then to the section that displays the full text.
 */
#include "platform/UserDefaults.h"
#include "services/audio/AudioPlayerManager.h"
#include "services/records/TranscriptionHistoryStore.h"
#include "support/HistoryItems.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeAudioPlayer.h"
#include "support/fakes/RecordingFileChooser.h"
#include "ui/common/RowListView.h"
#include "ui/history/HistoryListModel.h"
#include "ui/history/HistoryRowDelegate.h"
#include "ui/history/HistoryRowSection.h"
#include "ui/history/HistoryView.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QWindow>
#include <gtest/gtest.h>

// Xlib's macros (None, Bool, Status...) clash with other headers, so it comes last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

TEST(HistoryRowClickTest, ARealClickOnARowSelectsItAndOpensIt)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    TestEnvironment env;
    TranscriptionHistoryStore history({ UserDefaults::standard(), env.path("data/Recordings"), {} });
    // The factory hands out fake players, so no real audio is needed.
    AudioPlayerManager player(
        { [](const QString&, QString*) { return std::make_unique<FakeAudioPlayer>(); }, &env.clock() });
    RecordingFileChooser chooser;
    const QDateTime now = env.clock().now();
    // The second item is 60 seconds older and sits at row 1, the row clicked below.
    history.setTranscriptions({ historyItemAt(now, QStringLiteral("Book the train to Lyon")),
        historyItemAt(now.addSecs(-60), QStringLiteral("Water the ferns on Friday")) });
    HistoryView page({ history, player, [](const QString&, const QString&) {}, chooser,
        [](const TranscriptionHistoryItem&, HistoryView::RetranscriptionCompletion done) { done(std::nullopt); } });
    page.resize(800, 600);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return page.windowHandle() && page.windowHandle()->isExposed(); }));

    // A point of the second row's header away from its buttons.
    RowListView* list = page.list();
    // A plain model index stays valid only while the rows are not reset or moved; it is used again
    // after the click.
    const QModelIndex second = page.listModel().index(1);
    const std::optional<RowButton> header = list->buttonOf(second, HistoryRowDelegate::header);
    ASSERT_TRUE(header);
    // The header is a rectangle in viewport coordinates, not a widget, so the viewport does the
    // mapping. With a top left of (0, 50) and a height of 40, the point would be (60, 70) before
    // mapping.
    const QPoint target = list->viewport()->mapToGlobal(header->rect.topLeft() + QPoint(60, header->rect.height() / 2));
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XTestFakeMotionEvent(display, -1, target.x(), target.y(), CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    // Waits until the server has processed the motion, press and release before the connection
    // closes.
    XSync(display, False);
    XCloseDisplay(display);

    const QUuid id = page.listModel().itemAt(1).id;
    // The click reaches the page through Qt's event loop, so the expanded item has to be waited
    // for.
    ASSERT_TRUE(waitUntil([&] { return page.model().expandedItemId() == id; }));
    EXPECT_EQ(list->currentIndex().row(), 1);
    EXPECT_TRUE(list->selectionModel()->isSelected(second));
    HistoryRowSection* section = page.sectionFor(id);
    ASSERT_NE(section, nullptr);
    // Visibility alone could be true while the section is still short; waiting for its full height
    // at the current width makes the image show it fully open.
    ASSERT_TRUE(
        waitUntil([&] { return section->isVisible() && section->height() == section->fullHeight(section->width()); }));
    EXPECT_EQ(section->fullText()->text(), "Water the ferns on Friday");
    const QImage image = page.grab().toImage();
    EXPECT_FALSE(ViewImages::keep(image, QStringLiteral("history-page-on-x11")).isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(image));
}
