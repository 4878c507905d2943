#include "ui/history/HistoryView.h"

#include "platform/UserDefaults.h"
#include "platform/keychain/InMemoryKeychainStore.h"
#include "services/audio/AudioPlayerManager.h"
#include "services/memory/CommitmentStore.h"
#include "services/notices/NotificationManager.h"
#include "services/records/TranscriptionHistoryStore.h"
#include "services/settings/AppSettings.h"
#include "services/settings/ConfigurationBackupManager.h"
#include "support/AudioFixtures.h"
#include "support/HistoryItems.h"
#include "support/QtPrinters.h"
#include "support/SignalCounter.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeAudioPlayer.h"
#include "support/fakes/FakePasteboard.h"
#include "support/fakes/RecordingFileChooser.h"
#include "support/fakes/RecordingUserNotifications.h"
#include "ui/common/RowListView.h"
#include "ui/history/HistoryListModel.h"
#include "ui/history/HistoryRowDelegate.h"
#include "ui/history/HistoryRowSection.h"
#include "ui/history/WaveformView.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

using Button = HistoryRowDelegate::Button;

// The members are built in the order they are declared and destroyed in reverse, so whatever one
// is constructed from has to stand above it. The pages are locals of the test bodies and so are
// gone before the store and the player they were handed.
class HistoryViewTest : public testing::Test
{
protected:
    HistoryViewTest()
    {
        // The tests compare formatted texts such as "March 8, 2026" and "12:05 PM", which would
        // come out otherwise under another locale. By now m_locale already holds the previous
        // default, since members are initialized before the constructor's body runs.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The fake plays nowhere; the page's existence checks and the waveform read real files.
        history.recordingsDirectory();
        // The two clips lie at the paths seed() gives its first and second items, so both
        // recordings exist on disk before a test body starts. Tests that need a lost recording
        // delete one themselves.
        EXPECT_TRUE(AudioFixtures::makeTone(clipPath("a"), 440.0, 0.5, 1.0, 16000, 1, QStringLiteral("16")));
        EXPECT_TRUE(AudioFixtures::makeTone(clipPath("b"), 220.0, 0.3, 1.0, 16000, 1, QStringLiteral("16")));
    }
    // The default locale belongs to the whole process, so leaving it changed would alter what
    // later tests of the same run format.
    ~HistoryViewTest() override { QLocale::setDefault(m_locale); }

    // The folder is the one the store below is constructed with, "data/Recordings" in the test
    // environment. The two have to be changed together.
    QString clipPath(const char* name) { return env.path(QStringLiteral("data/Recordings/%1.wav").arg(name)); }

    // Newest first, as the store keeps them: at 12:05, 12:04 and 12:03 on March 8, 2026.
    QList<TranscriptionHistoryItem> seed()
    {
        const QDateTime at(QDate(2026, 3, 8), QTime(12, 5));
        TranscriptionHistoryItem first = historyItemAt(at, "Send the report to Ann");
        first.audioFilePath = clipPath("a");
        first.duration = 1.0;
        // Only the first item gets metadata, so it alone has a model badge, a provider line and a
        // latency line. The other two cover the rows without them.
        TranscriptionProcessingMetadata data;
        data.transcriptionModel = QStringLiteral("Large v3");
        data.totalLatency = 0.84;
        first.processingMetadata = data;
        TranscriptionHistoryItem second = historyItemAt(at.addSecs(-60), "Call the café about lunch");
        second.audioFilePath = clipPath("b");
        second.duration = 1.0;
        TranscriptionHistoryItem third = historyItemAt(at.addSecs(-120), "A note without a recording");
        // A duration but no recording: the row still shows its length while the player and the
        // audio buttons stay hidden. The value is over an hour so that the format shows: 3725 s is
        // 62 minutes and 5 seconds, read as "62:05" and not as hours.
        third.duration = 3725;
        history.setTranscriptions({ first, second, third });
        history.saveHistory();
        // The copies keep the ids and the seeded texts, so a test can still name an item after the
        // store has edited or deleted it.
        return { first, second, third };
    }

    // `count` dictations a minute apart, "Item 0" the newest.
    QList<TranscriptionHistoryItem> seedMany(int count)
    {
        // The index is also the age in minutes, so the number in a text tells the row it belongs
        // on: with 5000 items the last is "Item 4999", 4999 minutes older than "Item 0".
        QList<TranscriptionHistoryItem> many;
        many.reserve(count);
        const QDateTime now(QDate(2026, 3, 8), QTime(12, 0));
        for (int i = 0; i < count; ++i)
            many << historyItemAt(now.addSecs(-60LL * i), QStringLiteral("Item %1").arg(i));
        history.setTranscriptions(many);
        return many;
    }

    // Builds a page over the fixture's store and player and shows it. The size is set before
    // showing and the events are processed afterwards, so the list is laid out by the time a test
    // asks for the rectangles of rows and buttons. Several pages may be open over the same store.
    std::unique_ptr<HistoryView> makePage(QSize size = QSize(900, 800))
    {
        auto page = std::make_unique<HistoryView>(HistoryView::Dependencies { history, player,
            [this](const QString& title, const QString& body) { notifications.showNotification(title, body, false); },
            chooser,
            [this](const TranscriptionHistoryItem& item, HistoryView::RetranscriptionCompletion done) {
                // A request is only noted here, with the function that answers it. Nothing comes
                // back until a test calls that function, so a row stays marked as retranscribing
                // for as long as the test needs.
                retranscriptions.append({ item, std::move(done) });
            },
            &tasks });
        page->resize(size);
        page->show();
        QCoreApplication::processEvents();
        return page;
    }

    // The texts come from the list model in the order of its rows, so a search or a deletion shows
    // here at once, without waiting for a repaint.
    static QStringList rowTexts(const HistoryView& page)
    {
        QStringList texts;
        for (const TranscriptionHistoryItem& item : page.listModel().items())
            texts << item.text;
        return texts;
    }
    // The row counts within the list as shown: after a search or a deletion the same number can
    // mean another item. Use an id where the item itself matters.
    static QModelIndex rowIndex(const HistoryView& page, int row) { return page.listModel().index(row); }
    static QUuid idAt(const HistoryView& page, int row) { return page.listModel().itemAt(row).id; }
    // Stores a picture of the widget under `name` and fails the test if it could not be stored or
    // came out blank, which catches a page that holds the right data but paints nothing.
    static void keep(QWidget& widget, const char* name)
    {
        const QImage image = widget.grab().toImage();
        EXPECT_FALSE(ViewImages::keep(image, QString::fromLatin1(name)).isEmpty());
        EXPECT_FALSE(ViewImages::isBlank(image)) << name;
    }
    // A mouse button pressed, moved with the button held, or released at `at` in `widget`.
    static void mouse(QWidget* widget, QEvent::Type type, QPointF at)
    {
        // Qt's convention for the two button arguments: the first is the button that caused the
        // event, none for a move, and the second is the set still held afterwards, none once the
        // left button is released. Code that checks for a drag reads the second.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
        // sendEvent delivers before it returns, so a caller may check the effect on the very next
        // line.
        QCoreApplication::sendEvent(widget, &event);
    }
    // A click on one of the buttons the list draws on a row.
    static void clickButton(const HistoryView& page, int row, Button button)
    {
        // These buttons are painted and are not widgets, so there is nothing to call click() on.
        // The list is asked where it draws the button, and the press and release go to its
        // viewport, in whose coordinates the rectangle is given. A failed ASSERT leaves this
        // helper but not the test that called it.
        const std::optional<RowButton> shown = page.list()->buttonOf(rowIndex(page, row), button);
        ASSERT_TRUE(shown) << row << " " << button;
        QWidget* viewport = page.list()->viewport();
        mouse(viewport, QEvent::MouseButtonPress, shown->rect.center());
        mouse(viewport, QEvent::MouseButtonRelease, shown->rect.center());
    }
    // A key pressed on the list, which has the keyboard's focus.
    static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Space carries its text as a real key press does, while the other keys go without. The
        // event is sent to the widget with the focus, so activate() has to come first, and again
        // after something else has taken the focus.
        QKeyEvent event(QEvent::KeyPress, key, modifiers, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
        QApplication::sendEvent(QApplication::focusWidget(), &event);
        QCoreApplication::processEvents();
    }
    // Typed as keys, so the field reacts as to the user.
    static void type(QLineEdit* field, const QString& text)
    {
        // The characters arrive one by one with no key code, and the field changes after each.
        // They are added to what is already there: typing "x" after "CAFÉ" searches for "CAFÉx".
        for (const QChar character : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
            QCoreApplication::sendEvent(field, &press);
        }
    }
    // A window becomes active some time after it is asked to, and a widget gets the keyboard's
    // focus only in the active window. Without the wait, press() could find no focus widget or a
    // wrong one. The current row is left as it is.
    void activate(HistoryView& page)
    {
        page.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &page; }));
        page.list()->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(page.list()->hasFocus());
    }
    // The open section of `id`'s row, once it stands at its full height.
    static HistoryRowSection* openSection(const HistoryView& page, const QUuid& id)
    {
        // Gives null when the row has no section, which callers check before using the pointer.
        // Otherwise it processes events until the row has finished opening, because positions
        // measured halfway would not hold. The full height depends on the width, so it is asked
        // for at the section's present one. If the wait runs out the test is marked failed, but
        // the section is still returned.
        HistoryRowSection* section = page.sectionFor(id);
        if (!section)
            return nullptr;
        EXPECT_TRUE(waitUntil([&] {
            QCoreApplication::processEvents();
            return section->height() == section->fullHeight(section->width());
        }));
        return section;
    }

    // First of the members, because the store, the settings, the tasks and the player below take
    // their paths or their clock from it as they are constructed.
    TestEnvironment env;
    TranscriptionHistoryStore history { { UserDefaults::standard(), env.path("data/Recordings"), {} } };
    InMemoryKeychainStore keychain;
    AppSettings settings { UserDefaults::standard(), keychain, env.clock() };
    RecordingUserNotifications center;
    FakePasteboard pasteboard;
    // Real notification code over a recording centre: what the page reports ends up in
    // center.requests, where the tests read its title and body.
    NotificationManager notifications { center, settings, pasteboard };
    RecordingFileChooser chooser;
    CommitmentStore tasks { UserDefaults::standard(), env.clock() };
    // Points at the clip made last, which the player owns. It is null until something is opened
    // and must not be used once the player has let that clip go.
    FakeAudioPlayer* currentClip = nullptr;
    // Whatever path is asked for, the clip is a fake one second long, the same length as the
    // seeded durations. Positions in seconds are therefore also fractions of the waveform's width.
    AudioPlayerManager player { { [this](const QString&, QString*) {
                                     auto made = std::make_unique<FakeAudioPlayer>(1.0);
                                     currentClip = made.get();
                                     return made;
                                 },
        &env.clock() } };
    // Requests in the order they were made, each with its answer function: at(0) is the first.
    // Tests may answer them late, out of order or from another thread.
    QList<std::pair<TranscriptionHistoryItem, HistoryView::RetranscriptionCompletion>> retranscriptions;

private:
    // The default locale from before the fixture changed it, put back by the destructor.
    QLocale m_locale;
};

TEST_F(HistoryViewTest, ListsEveryItemNewestFirstAndFindsBySearch)
{
    // This page is opened over an empty store and left open, so the steps after it test a page
    // following a change and not one built with the items already there.
    const auto empty = makePage();
    EXPECT_EQ(empty->countLabel()->text(), "0 transcriptions");
    EXPECT_TRUE(empty->sizeLabel()->isHidden());
    EXPECT_TRUE(empty->exportButton()->isHidden());
    EXPECT_TRUE(empty->clearAllButton()->isHidden());
    EXPECT_FALSE(empty->emptyState()->isHidden());
    EXPECT_TRUE(empty->list()->isHidden());
    EXPECT_EQ(empty->emptyTitle()->text(), "Nothing dictated yet");
    EXPECT_FALSE(empty->emptySubtitle()->isHidden());
    keep(*empty, "history-page-empty");

    // The open page follows the store.
    seed();
    // No events are processed between the seeding and this check: the page has to follow within
    // the store's own call.
    EXPECT_EQ(rowTexts(*empty),
        QStringList({ "Send the report to Ann", "Call the café about lunch", "A note without a recording" }));
    EXPECT_EQ(empty->countLabel()->text(), "3 transcriptions");
    EXPECT_FALSE(empty->sizeLabel()->isHidden());
    EXPECT_TRUE(empty->sizeLabel()->text().startsWith("· "));
    EXPECT_TRUE(empty->emptyState()->isHidden());
    EXPECT_FALSE(empty->list()->isHidden());

    const auto page = makePage();
    // Upper case finds lower case, the accented letter included.
    type(page->searchField(), "CAFÉ");
    EXPECT_EQ(rowTexts(*page), QStringList({ "Call the café about lunch" }));
    EXPECT_FALSE(page->clearSearchButton()->isHidden());
    type(page->searchField(), "x");
    EXPECT_TRUE(rowTexts(*page).isEmpty());
    // An empty result and an empty history share the widgets but not the words: the search has its
    // own title and no subtitle. The count and the export button speak for the whole history, so
    // both stay while no row matches.
    EXPECT_EQ(page->emptyTitle()->text(), "No matches found");
    EXPECT_TRUE(page->emptySubtitle()->isHidden());
    EXPECT_EQ(page->countLabel()->text(), "3 transcriptions");
    EXPECT_FALSE(page->exportButton()->isHidden());
    page->clearSearchButton()->click();
    EXPECT_EQ(page->searchField()->text(), "");
    EXPECT_EQ(rowTexts(*page).size(), 3);
    EXPECT_TRUE(page->clearSearchButton()->isHidden());
    keep(*page, "history-page");
}

// What each row of the list reads, as the delegate paints it and a screen reader says it.
TEST_F(HistoryViewTest, EachRowOfTheListReadsItsItem)
{
    seed();
    const auto page = makePage();
    const HistoryListModel& rows = page->listModel();
    ASSERT_EQ(rows.rowCount(), 3);
    // The badge comes from the metadata's model, so rows 1 and 2 have an invalid QVariant there,
    // and the spoken text leaves the part out instead of reading an empty one. "recording kept" is
    // likewise spoken just for the rows that have audio.
    const struct
    {
        int row;
        const char* time;
        QVariant badge;
        const char* duration;
        bool hasAudio;
        const char* spoken;
    } cases[] = {
        { 0, "12:05 PM", QStringLiteral("Large v3"), "0:01", true,
            "March 8, 2026, 12:05 PM, Large v3, Send the report to Ann, 0:01, recording kept" },
        { 1, "12:04 PM", QVariant(), "0:01", true,
            "March 8, 2026, 12:04 PM, Call the café about lunch, 0:01, recording kept" },
        { 2, "12:03 PM", QVariant(), "62:05", false, "March 8, 2026, 12:03 PM, A note without a recording, 62:05" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        const QModelIndex index = rows.index(c.row);
        EXPECT_EQ(index.data(HistoryListModel::DateTextRole).toString(), "March 8, 2026");
        EXPECT_EQ(index.data(HistoryListModel::TimeTextRole).toString(), c.time);
        EXPECT_EQ(index.data(HistoryListModel::ModelBadgeRole), c.badge);
        EXPECT_EQ(index.data(HistoryListModel::DurationTextRole).toString(), c.duration);
        EXPECT_EQ(index.data(HistoryListModel::HasAudioRole).toBool(), c.hasAudio);
        EXPECT_FALSE(index.data(HistoryListModel::ExpandedRole).toBool());
        EXPECT_EQ(index.data(Qt::AccessibleTextRole).toString(), c.spoken);
        EXPECT_EQ(index.data(HistoryListModel::IdRole).toUuid(), rows.itemAt(c.row).id);
    }

    // The list's accessible rows are the model's, in its order.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(page->list());
    // What a screen reader gets goes through the list's accessible children and not the model
    // directly, so their number and order are checked too. value(2) below gives an empty string if
    // there are too few, which fails the check without ending the run.
    ASSERT_NE(list, nullptr);
    QStringList read;
    for (int i = 0; i < list->childCount(); ++i)
        read << list->child(i)->text(QAccessible::Name);
    EXPECT_EQ(read.size(), 3);
    EXPECT_EQ(read.value(2), cases[2].spoken);

    page->toggleExpanded(rows.itemAt(1).id);
    EXPECT_TRUE(rows.index(1).data(HistoryListModel::ExpandedRole).toBool());
    EXPECT_TRUE(rows.index(1).data(Qt::AccessibleTextRole).toString().endsWith(", expanded"));
    // The mark stays for the check below because the fixture only notes the request. Row 0 is used
    // since its recording exists on disk.
    page->retranscribe(rows.itemAt(0));
    EXPECT_TRUE(rows.index(0).data(HistoryListModel::RetranscribingRole).toBool());
}

// A dictation arriving, an edit and a delete change only their own rows: the row the user stands on
// stays current and where it was on screen.
TEST_F(HistoryViewTest, AChangeOfTheStoreMovesOnlyTheRowsItTouches)
{
    const QList<TranscriptionHistoryItem> many = seedMany(200);
    const auto page = makePage();
    QScrollBar* bar = page->list()->verticalScrollBar();
    page->list()->setCurrentIndex(rowIndex(*page, 100));
    page->list()->scrollTo(rowIndex(*page, 100), QAbstractItemView::PositionAtTop);
    QCoreApplication::processEvents();
    // Measured after the scrolling has been processed. The same row has to be found at this height
    // again after the changes below.
    const int top = page->list()->visualRect(rowIndex(*page, 100)).top();
    // A model reset would make the view forget its current row and scroll position, so updating by
    // reset fails here even where the texts come out right.
    const SignalCounter resets(&page->listModel(), &QAbstractItemModel::modelReset);
    QList<int> inserted;
    QObject::connect(&page->listModel(), &QAbstractItemModel::rowsInserted,
        [&](const QModelIndex&, int first, int) { inserted << first; });

    QList<TranscriptionHistoryItem> more = many;
    // Prepending shifts the numbers by one: more[50] is "Item 49" and more[10] is "Item 9".
    // Deleting row 10 then moves the edited item from row 50 to row 49, and "Item 100" goes from
    // row 100 to 101 and back to 100.
    more.prepend(historyItemAt(QDateTime(QDate(2026, 3, 8), QTime(12, 30)), "Newest"));
    history.setTranscriptions(more);
    history.updateText(more[50], QStringLiteral("Item 49, edited"));
    history.deleteTranscription(more[10]);
    QCoreApplication::processEvents();

    EXPECT_EQ(resets.count(), 0);
    // One insertion, at the top, for the new dictation. The edit must change its row in place,
    // since removing and inserting it again would add a second entry here.
    EXPECT_EQ(inserted, QList<int>({ 0 }));
    EXPECT_EQ(rowTexts(*page).value(49), "Item 49, edited");
    EXPECT_EQ(page->list()->currentIndex().data().toString(), "Item 100");
    // The rows above changed in number, not in height: the one in view stays in place.
    EXPECT_EQ(page->list()->visualRect(page->list()->currentIndex()).top(), top);
    EXPECT_GT(bar->value(), 0);
}

// The scroll bar stands for the whole list: dragged to its end it shows the oldest dictation, and the
// keyboard goes to either end and back.
TEST_F(HistoryViewTest, TheScrollBarAndTheKeyboardReachTheEndOfFiveThousandItems)
{
    seedMany(5000);
    const auto page = makePage();
    ASSERT_EQ(page->listModel().rowCount(), 5000);
    RowListView* list = page->list();
    QScrollBar* bar = list->verticalScrollBar();
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    // A point in the middle of the width and 30 pixels above the lower edge, which falls on the
    // last row once the list is scrolled to its end.
    const QModelIndex bottom = list->indexAt(QPoint(list->viewport()->width() / 2, list->viewport()->height() - 30));
    EXPECT_EQ(bottom.data().toString(), "Item 4999");
    keep(*page, "history-page-end-of-five-thousand");

    activate(*page);
    press(Qt::Key_End);
    EXPECT_EQ(list->currentIndex().data().toString(), "Item 4999");
    // Being current is not enough: the whole row has to be in view after the jump.
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualRect(list->currentIndex())));
    press(Qt::Key_Home);
    EXPECT_EQ(list->currentIndex().row(), 0);
    EXPECT_EQ(bar->value(), 0);
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().data().toString(), "Item 2");
    // Scrolls away from the top first. The search below matches all the rows, so the bar's return
    // to 0 can come neither from a shorter list nor from having been there already.
    press(Qt::Key_End);

    // A search that finds every item again shows the list from its top.
    type(page->searchField(), "Item");
    EXPECT_EQ(page->listModel().rowCount(), 5000);
    EXPECT_EQ(bar->value(), 0);
}

// From the keyboard the current row opens and closes, is deleted, hands its place to the row after
// it, and offers its actions in a menu; Tab goes on into the open section.
TEST_F(HistoryViewTest, TheKeyboardOpensDeletesAndReachesTheOpenSection)
{
    const QList<TranscriptionHistoryItem> items = seed();
    // The extra button below joins the page before the row is opened, which gives Tab another
    // place to go. The focus check further down shows that the open section comes before it.
    const auto page = makePage();
    (new QPushButton(QStringLiteral("Later"), page.get()))->show();
    activate(*page);
    RowListView* list = page->list();
    ASSERT_EQ(list->currentIndex().row(), 0);
    press(Qt::Key_Down);
    ASSERT_EQ(list->currentIndex().row(), 1);

    press(Qt::Key_Return);
    EXPECT_EQ(page->model().expandedItemId(), items[1].id);
    HistoryRowSection* section = openSection(*page, items[1].id);
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(section->isVisible());
    EXPECT_EQ(section->fullText()->text(), "Call the café about lunch");
    keep(*page, "history-page-row-expanded");
    // Tab leaves the list for the controls of the open section, first of all its Edit button.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(list, &tab);
    EXPECT_EQ(QApplication::focusWidget(), section->editButton());
    // The focus is on the Edit button now, and Space would press that button. It goes back to the
    // list so that the key closes the row.
    list->setFocus(Qt::BacktabFocusReason);
    press(Qt::Key_Space);
    EXPECT_FALSE(page->model().expandedItemId());

    // The context menu offers what the keys do.
    QList<int> menus;
    QObject::connect(list, &RowListView::contextMenuRequested,
        [&](const QModelIndex& index, const QPoint&, bool) { menus << index.row(); });
    // A menu asked for by key belongs to the current row, whatever lies under the point that comes
    // with the event. Here the point is near the list's corner while row 1 is current.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(10, 10), list->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(list, &menuKey);
    EXPECT_EQ(menus, QList<int>({ 1 }));
    // The menu is looked up among the page's children while it is open, which works because the
    // page shows it without blocking. The part of an action's text after the tab is what Qt shows
    // as its shortcut. "Expand" is offered because Space has closed the row.
    QMenu* menu = page->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            texts << action->text();
    EXPECT_EQ(texts, QStringList({ "Expand\tReturn", "Delete\tDel" }));
    menu->close();
    QCoreApplication::processEvents();
    // The menu had the keyboard, so the window and the list take it back before the next key. Row
    // 1 is still current.
    activate(*page);

    // Deleted, the row hands the keyboard to the one taking its place.
    press(Qt::Key_Delete);
    EXPECT_EQ(rowTexts(*page), QStringList({ "Send the report to Ann", "A note without a recording" }));
    // Three rows with row 1 deleted: the third item moves up and becomes current as row 1.
    // Deleting that one leaves no row after it, so the place goes back to row 0.
    EXPECT_EQ(list->currentIndex().row(), 1);
    EXPECT_TRUE(list->hasFocus());
    press(Qt::Key_Delete);
    EXPECT_EQ(list->currentIndex().row(), 0);
    // The last one gone, the search field takes the keyboard.
    press(Qt::Key_Delete);
    EXPECT_TRUE(history.transcriptions().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), page->searchField());
}

TEST_F(HistoryViewTest, ItemsSharingAnIdShowOneRowThatFollowsTheStore)
{
    // A hand-edited history file may repeat an id; the store acts on the first such item.
    const QDateTime at = QDateTime::currentDateTime();
    const TranscriptionHistoryItem first = historyItemAt(at, "First");
    // A full copy, id included; only the text differs, which tells the two apart in the list.
    TranscriptionHistoryItem twin = first;
    twin.text = QStringLiteral("Twin");
    const TranscriptionHistoryItem other = historyItemAt(at.addSecs(-60), "Other");
    history.setTranscriptions({ first, twin, other });
    const auto page = makePage();
    EXPECT_EQ(rowTexts(*page), QStringList({ "First", "Other" }));

    // "Other" is third in the store but second on the page, so a position in the store cannot be
    // taken for a row. Once "First" is deleted too, its twin must not turn up as a row of its own.
    history.deleteTranscription(other);
    EXPECT_EQ(rowTexts(*page), QStringList({ "First" }));
    history.deleteTranscription(first);
    EXPECT_TRUE(rowTexts(*page).isEmpty());
}

TEST_F(HistoryViewTest, VeryLongTextsOfAnExpandedRowKeepItsButtonsOnScreen)
{
    // The x's hold no space to wrap at, so a layout that takes its width from the longest word
    // would push the buttons out of the window.
    TranscriptionHistoryItem item = historyItemAt(
        QDateTime::currentDateTime(), QStringLiteral("See https://example.com/") + QString(3000, QLatin1Char('x')));
    // A hand-edited history file may name a model and a provider of any length.
    TranscriptionProcessingMetadata data;
    data.transcriptionModel = QString(2000, QLatin1Char('m'));
    data.transcriptionProvider = QString(2000, QLatin1Char('p'));
    // Written out in full this number has 301 digits, which makes the latency line as hard to fit
    // as the names.
    data.totalLatency = 1e300;
    item.processingMetadata = data;
    history.setTranscriptions({ item });
    const auto page = makePage();
    const QRect viewport = page->list()->viewport()->rect();
    const std::optional<RowButton> trash = page->list()->buttonOf(rowIndex(*page, 0), Button::deleteButton);
    ASSERT_TRUE(trash);
    EXPECT_TRUE(viewport.contains(trash->rect)) << trash->rect.x();

    page->toggleExpanded(item.id);
    HistoryRowSection* section = openSection(*page, item.id);
    ASSERT_NE(section, nullptr);
    // The section's place is mapped into the viewport so the two can be compared. Only the right
    // edge matters: a long text may make the section taller than the view, which scrolling takes
    // care of.
    const QRect shown(section->mapTo(page->list()->viewport(), QPoint()), section->size());
    EXPECT_LE(shown.right(), viewport.right());
    const QRect deleteAudio(section->retranscribeSpinner()->mapTo(page.get(), QPoint()), QSize(1, 1));
    EXPECT_TRUE(page->rect().contains(deleteAudio));
    EXPECT_TRUE(viewport.contains(page->list()->buttonOf(rowIndex(*page, 0), Button::deleteButton)->rect));
}

TEST_F(HistoryViewTest, RowsShowTheirItemCollapsedAndExpandedWithItsPlayer)
{
    const QList<TranscriptionHistoryItem> items = seed();
    const auto page = makePage();
    const std::optional<RowButton> expand = page->list()->buttonOf(rowIndex(*page, 0), Button::expandButton);
    ASSERT_TRUE(expand);
    EXPECT_EQ(expand->toolTip, "Expand");

    // A click on the header outside its buttons opens the row; opening another closes the first.
    const std::optional<RowButton> header = page->list()->buttonOf(rowIndex(*page, 0), Button::header);
    ASSERT_TRUE(header);
    QWidget* viewport = page->list()->viewport();
    mouse(viewport, QEvent::MouseButtonPress, header->rect.topLeft() + QPoint(40, 8));
    mouse(viewport, QEvent::MouseButtonRelease, header->rect.topLeft() + QPoint(40, 8));
    EXPECT_EQ(page->model().expandedItemId(), items[0].id);
    EXPECT_EQ(page->list()->buttonOf(rowIndex(*page, 0), Button::expandButton)->toolTip, "Collapse");
    HistoryRowSection* first = openSection(*page, items[0].id);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->fullText()->text(), "Send the report to Ann");
    EXPECT_FALSE(first->playerPanel()->isHidden());
    EXPECT_TRUE(first->loadWaveformButton()->isVisibleTo(first));
    EXPECT_EQ(first->timeLineStart()->text(), "0:00");
    EXPECT_EQ(first->timeLineEnd()->text(), "0:01");
    // The seeded metadata names no provider, and the label then reads "Local". The latency of 0.84
    // s is shown to one decimal.
    EXPECT_EQ(first->providerLabel()->text(), "Provider: Local");
    EXPECT_EQ(first->latencyLabel()->text(), "Latency: 0.8s");
    // The open section stands inside its row, under the header.
    const QRect row = page->list()->visualRect(rowIndex(*page, 0));
    EXPECT_TRUE(row.contains(first->geometry())) << first->geometry().y() << " in " << row.y();
    EXPECT_GT(first->geometry().top(), page->list()->buttonOf(rowIndex(*page, 0), Button::header)->rect.bottom());

    clickButton(*page, 2, Button::expandButton);
    HistoryRowSection* third = openSection(*page, items[2].id);
    ASSERT_NE(third, nullptr);
    // The other row closes over a quarter of a second, and lets its section go.
    EXPECT_TRUE(waitUntil([&] { return page->sectionFor(items[0].id) == nullptr; }));
    // The third item has neither a recording nor metadata, so the player, both audio buttons and
    // the provider line are all hidden in its section.
    EXPECT_TRUE(third->playerPanel()->isHidden());
    EXPECT_TRUE(third->deleteAudioButton()->isHidden());
    EXPECT_TRUE(third->retranscribeButton()->isHidden());
    EXPECT_TRUE(third->providerLabel()->isHidden());
    clickButton(*page, 2, Button::expandButton);
    EXPECT_FALSE(page->model().expandedItemId());

    // Loaded, the waveform replaces the button and follows the player.
    clickButton(*page, 0, Button::expandButton);
    // The first row's earlier section was let go when the row closed, so the old pointer is stale
    // and the section has to be fetched again.
    first = openSection(*page, items[0].id);
    ASSERT_NE(first, nullptr);
    first->loadWaveformButton()->click();
    // The peaks are not ready when the click returns, so the waveform is checked after the
    // rendering has ended.
    ASSERT_TRUE(waitUntil([&] { return !player.isRenderingWaveform(); }));
    EXPECT_FALSE(first->waveform()->isHidden());
    EXPECT_FALSE(first->loadWaveformButton()->isVisibleTo(first));
    EXPECT_EQ(first->waveform()->samples().size(), 100);
    first->playButton()->click();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(first->playButton()->toolTip(), "Pause");
    // The fake does not move by itself. The test sets its position, and advancing the clock by one
    // interval makes the manager read it and pass it on to the waveform.
    currentClip->position = 0.5;
    env.clock().advance(AudioPlayerManager::kProgressIntervalMs);
    EXPECT_DOUBLE_EQ(first->waveform()->currentTime(), 0.5);
    const QList<WaveformBar> bars = first->waveform()->bars();
    // Halfway through 100 bars the ones at 0/100 up to 50/100 count as played. The bar at the
    // playhead is included, hence 51 and not 50.
    EXPECT_EQ(std::count_if(bars.begin(), bars.end(), [](const WaveformBar& bar) { return bar.isPlayed; }), 51);
    keep(*page, "history-row-expanded");
    first->playButton()->click();
    EXPECT_FALSE(player.isPlaying());

    // A drag seeks all along its way, held within the strip.
    WaveformView* waveform = first->waveform();
    // The clip is one second long, so a quarter of the width is 0.25 s. The player is paused here,
    // and seeking has to work all the same. The tolerance covers the rounding to pixels.
    mouse(waveform, QEvent::MouseButtonPress, QPointF(waveform->width() / 4.0, 12));
    EXPECT_NEAR(player.currentTime(), 0.25, 0.01);
    mouse(waveform, QEvent::MouseMove, QPointF(waveform->width() / 2.0, 12));
    EXPECT_NEAR(player.currentTime(), 0.5, 0.01);
    // 50 pixels beyond the right edge is held to the end of the clip, exactly 1.0 and not a little
    // more. The release out there must leave it at the end.
    mouse(waveform, QEvent::MouseMove, QPointF(waveform->width() + 50, 12));
    EXPECT_DOUBLE_EQ(player.currentTime(), 1.0);
    mouse(waveform, QEvent::MouseButtonRelease, QPointF(waveform->width() + 50, 12));
    EXPECT_EQ(first->timeLineStart()->text(), "0:01");
}

TEST_F(HistoryViewTest, EditsDeletesAndDropsRecordingsThroughTheStore)
{
    const QList<TranscriptionHistoryItem> items = seed();
    const auto page = makePage();
    clickButton(*page, 0, Button::expandButton);
    HistoryRowSection* first = openSection(*page, items[0].id);
    ASSERT_NE(first, nullptr);
    // The height with the editor closed, to tell below that the row has really grown.
    const int closedHeight = first->height();

    first->editButton()->click();
    EXPECT_FALSE(first->editor()->isHidden());
    EXPECT_EQ(first->editor()->toPlainText(), "Send the report to Ann");
    // The row grows to hold the editor.
    EXPECT_TRUE(waitUntil([&] {
        // Both conditions are needed: the height has to differ from the closed one and has to have
        // reached its new full value. The first alone would be met in the middle of the growth.
        QCoreApplication::processEvents();
        return first->height() != closedHeight && first->height() == first->fullHeight(first->width());
    }));
    // After Cancel the store still has the old text, and opening the editor again fills it from
    // there and not from the draft that was dropped.
    first->editor()->setPlainText("Discarded");
    first->cancelButton()->click();
    EXPECT_EQ(history.transcriptions().at(0).text, "Send the report to Ann");
    first->editButton()->click();
    EXPECT_EQ(first->editor()->toPlainText(), "Send the report to Ann");
    first->editor()->setPlainText("Send the report to Anne");
    first->saveButton()->click();
    EXPECT_EQ(history.transcriptions().at(0).text, "Send the report to Anne");
    EXPECT_TRUE(history.transcriptions().at(0).processingMetadata->userEdited);
    // The same object has to survive the save, since rebuilding the section would close what the
    // user has open. The rest of this test goes on using the pointer as well.
    EXPECT_EQ(page->sectionFor(items[0].id), first) << "the section is kept, with its new text";
    EXPECT_EQ(rowTexts(*page).value(0), "Send the report to Anne");
    EXPECT_EQ(first->fullText()->text(), "Send the report to Anne");
    EXPECT_TRUE(first->editor()->isHidden());

    // Only the recording goes: its file and the item's path to it. The item keeps its text and its
    // row, and the open section hides what needed the audio.
    first->deleteAudioButton()->click();
    EXPECT_FALSE(QFile::exists(clipPath("a")));
    EXPECT_FALSE(history.transcriptions().at(0).audioFilePath);
    EXPECT_TRUE(first->deleteAudioButton()->isHidden());
    EXPECT_TRUE(first->playerPanel()->isHidden());
    EXPECT_FALSE(page->listModel().index(0).data(HistoryListModel::HasAudioRole).toBool());

    // Deleting the expanded item leaves no row expanded.
    clickButton(*page, 0, Button::deleteButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->model().expandedItemId());
    EXPECT_EQ(rowTexts(*page), QStringList({ "Call the café about lunch", "A note without a recording" }));
    EXPECT_EQ(history.transcriptions().size(), 2);
    EXPECT_TRUE(waitUntil([&] { return page->sectionFor(items[0].id) == nullptr; }));
}

TEST_F(HistoryViewTest, RetranscribesFromTheKeptRecordingAndClearsTheMarkOnTheFirstAnswer)
{
    const QList<TranscriptionHistoryItem> items = seed();
    auto page = makePage();

    // A recording the retention sweep removed: the notice, and no progress shown.
    QFile::remove(clipPath("b"));
    page->retranscribe(items.at(1));
    ASSERT_EQ(center.requests.size(), 1);
    EXPECT_EQ(center.requests.at(0).content.title, "Audio Not Available");
    EXPECT_EQ(center.requests.at(0).content.body, "The audio file for this transcription is no longer available.");
    EXPECT_FALSE(page->model().retranscribingItemId());
    EXPECT_TRUE(retranscriptions.isEmpty());

    clickButton(*page, 0, Button::expandButton);
    HistoryRowSection* first = openSection(*page, items[0].id);
    ASSERT_NE(first, nullptr);
    first->retranscribeButton()->click();
    ASSERT_EQ(retranscriptions.size(), 1);
    EXPECT_EQ(retranscriptions.at(0).first.id, items.at(0).id);
    EXPECT_FALSE(first->retranscribeSpinner()->isHidden());
    EXPECT_TRUE(first->retranscribeButton()->isHidden());
    keep(*page, "history-row-retranscribing");

    // A second request moves the mark; the first answer, from another thread, clears it.
    ASSERT_TRUE(AudioFixtures::makeTone(clipPath("b"), 220.0, 0.3, 1.0, 16000, 1, QStringLiteral("16")));
    // The recording was written again just above, as without it this request would end in the
    // notice. The page holds one mark at a time, so item 0 loses its spinner although its request
    // is still unanswered.
    page->retranscribe(items.at(1));
    EXPECT_EQ(page->model().retranscribingItemId(), items.at(1).id);
    EXPECT_TRUE(first->retranscribeSpinner()->isHidden());
    EXPECT_TRUE(page->listModel().index(1).data(HistoryListModel::RetranscribingRole).toBool());
    RetranscriptionResult result { QStringLiteral("Send the report to Dan"), QStringLiteral("send the report to dan"),
        {} };
    result.processingMetadata.transcriptionProvider = QStringLiteral("Groq");
    // The answer comes from a thread that has ended by the time join() returns. The page's thread
    // takes it up when its events run, which is why the checks wait. The result goes to item 0,
    // the one asked about, although the mark stood on item 1.
    std::thread([done = retranscriptions.at(0).second, result] { done(result); }).join();
    ASSERT_TRUE(waitUntil([&] { return !page->model().retranscribingItemId(); }));
    EXPECT_EQ(history.transcriptions().at(0).text, "Send the report to Dan");
    EXPECT_EQ(history.transcriptions().at(0).rawTranscriptionText, "send the report to dan");
    EXPECT_EQ(first->providerLabel()->text(), "Provider: Groq");
    EXPECT_FALSE(page->listModel().index(1).data(HistoryListModel::RetranscribingRole).toBool());

    // An answer without a result changes nothing; one after the page is gone still reaches the store.
    retranscriptions.at(1).second(std::nullopt);
    // Gives a queued answer the chance to arrive; otherwise the unchanged text would prove
    // nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(history.transcriptions().at(1).text, "Call the café about lunch");
    page->retranscribe(items.at(1));
    // The page is destroyed with its third request open, so the answer function may rely on the
    // store but not on the page.
    page.reset();
    retranscriptions.at(2).second(RetranscriptionResult { QStringLiteral("Call the cafe"), QString(), {} });
    ASSERT_TRUE(waitUntil([&] { return history.transcriptions().at(1).text == "Call the cafe"; }));
}

TEST_F(HistoryViewTest, ExportsTheWholeHistoryOwnerOnlyAndSaysWhenTheWriteFails)
{
    const QList<TranscriptionHistoryItem> items = seed();
    const auto page = makePage();
    // The search leaves one row on the page, yet the file has to hold all three items.
    type(page->searchField(), "café");
    page->exportButton()->click();
    ASSERT_EQ(chooser.questions.size(), 1);
    EXPECT_EQ(chooser.questions.at(0).kind, RecordingFileChooser::Kind::save);
    EXPECT_EQ(chooser.questions.at(0).request.proposedName, "Sayloren-History.csv");
    // What is exported is the history as it was when asked.
    history.deleteTranscription(items.at(2));
    const QString target = env.path("History.csv");
    chooser.answer(target);
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()), ConfigurationBackupManager::makeHistoryCSV(items));
    // Compared as a whole, so a right for the group or for others would fail. Qt reports the
    // rights of the owner and of the current user separately, and here they are the same person.
    EXPECT_EQ(written.permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_TRUE(page->exportNotice()->isHidden());

    // Cancelled: nothing. Into a folder that does not exist: the notice, and no file.
    page->exportButton()->click();
    chooser.answer(std::nullopt);
    EXPECT_TRUE(page->exportNotice()->isHidden());
    page->exportButton()->click();
    // The folder "missing" is not there, so the file cannot be created. The export must not leave
    // anything at that path, and the notice names the file.
    const QString nowhere = env.path("missing/History.csv");
    chooser.answer(nowhere);
    EXPECT_FALSE(page->exportNotice()->isHidden());
    EXPECT_TRUE(page->exportNotice()->text().startsWith("The history could not be saved to History.csv"));
    EXPECT_FALSE(QFile::exists(nowhere));
    keep(*page, "history-page-export-failed");
    page->exportButton()->click();
    chooser.answer(target);
    EXPECT_TRUE(page->exportNotice()->isHidden()) << "a later export that works takes the notice away";
}

TEST_F(HistoryViewTest, ClearAllAsksFirstThenStopsPlaybackAndEmptiesTheHistory)
{
    // The store keeps just the item with recording "a", which the second half plays and then
    // expects to be deleted.
    const QList<TranscriptionHistoryItem> one = { seed().at(0) };
    history.setTranscriptions(one);
    const auto page = makePage();
    page->clearAllButton()->click();
    // The click returns while the alert is open, so the question does not block and the test can
    // press its buttons. clearAllAlert() gives null once the alert has gone.
    QMessageBox* alert = page->clearAllAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Clear All History?");
    EXPECT_EQ(alert->informativeText(),
        "This will delete all 1 transcriptions and their audio files. This cannot be undone.");
    EXPECT_EQ(alert->windowModality(), Qt::ApplicationModal);
    ASSERT_EQ(alert->buttons().size(), 2);
    EXPECT_EQ(alert->defaultButton()->text(), "Clear All");
    for (QAbstractButton* button : alert->buttons()) {
        if (button->text() == "Cancel")
            button->click();
    }
    // The alert goes away some time after its button is clicked. The next clearAllAlert() has to
    // find the new alert and not this one, so the test waits.
    ASSERT_TRUE(waitUntil([&] { return !page->clearAllAlert(); }));
    EXPECT_EQ(history.transcriptions().size(), 1);

    // The clip being played is the one about to be deleted, so the player has to let it go as well
    // as stop: afterwards it has no current address.
    player.play(QUrl::fromLocalFile(clipPath("a")));
    ASSERT_TRUE(player.isPlaying());
    page->searchField()->setText("report");
    page->clearAllButton()->click();
    page->clearAllAlert()->defaultButton()->click();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(player.currentlyPlayingUrl());
    EXPECT_TRUE(history.transcriptions().isEmpty());
    EXPECT_FALSE(QFile::exists(clipPath("a")));
    EXPECT_EQ(page->searchField()->text(), "report");
    // The search text stays in the field, yet the page has to say that the history is empty and
    // not that nothing matched.
    EXPECT_EQ(page->emptyTitle()->text(), "Nothing dictated yet");
    EXPECT_TRUE(page->exportButton()->isHidden());
}

TEST_F(HistoryViewTest, ClearAllSaysTheAcceptedTasksStay)
{
    seed();
    Commitment task;
    task.id = QUuid::createUuid();
    task.title = QStringLiteral("Send the report");
    task.rawSentence = QStringLiteral("I need to send the report.");
    task.createdAt = task.lastMentionedAt = env.clock().now();
    // One accepted task in the store makes the alert add its last sentence. Without a task, as in
    // the test before, the text ends at "This cannot be undone."
    tasks.setCommitments({ task });
    tasks.save();

    const auto page = makePage();
    page->clearAllButton()->click();
    ASSERT_NE(page->clearAllAlert(), nullptr);
    EXPECT_EQ(page->clearAllAlert()->informativeText(),
        "This will delete all 3 transcriptions and their audio files. This cannot be undone. Tasks you accepted stay "
        "on your task list.");
}

} // namespace
