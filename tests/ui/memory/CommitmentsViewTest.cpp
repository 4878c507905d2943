/*
 * Exercises the tasks page and its window against a real store: what the list, filters, search
 * answer and proposal cards show, and what clicks and keys change. Tasks get in by dictation, as
 * proposals or set directly; the page follows the store, and input is sent as Qt events or button
 * clicks. Results are read back from the store, the pasteboard, the list's model or a grabbed
 * picture. Time moves only through the test clock. Visibility and keyboard checks depend on order:
 * a page has to be shown, and for keys also activated, before they mean anything.
 */
#include "ui/memory/CommitmentsView.h"

#include "support/QtPrinters.h"
#include "support/SignalCounter.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "ui/common/RowListView.h"
#include "ui/common/ViewStyle.h"
#include "ui/common/VisualEffectView.h"
#include "ui/memory/CommitmentProposalEditor.h"
#include "ui/memory/CommitmentRowDelegate.h"
#include "ui/memory/CommitmentsWindowController.h"
#include "ui/memory/TasksListModel.h"
#include "ui/memory/TasksStoreFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace {

using Filter = TasksPageModel::Filter;
using Button = CommitmentRowDelegate::Button;

class CommitmentsViewTest : public TasksStoreFixture
{
protected:
    // Each call describes the same store, pasteboard and clock, so two pages made from it work on
    // shared data. The store must exist by then, as it is dereferenced here.
    CommitmentsView::Dependencies services() { return { *store, pasteboard, env.clock() }; }

    // Grabs `widget` (a window laid out at `size` first), keeps the picture and checks something
    // was drawn.
    static void keepPicture(QWidget& widget, const QString& name, QSize size = QSize(560, 640))
    {
        // A child widget is grabbed at the size its layout gave it, and `size` is ignored. A
        // window stays shown afterwards, and several tests rely on that for the `isVisible()`
        // checks that follow.
        if (widget.isWindow()) {
            widget.resize(size);
            widget.show();
        }
        // Lets pending layout and paint work finish, so the picture shows the settled widget.
        QCoreApplication::processEvents();
        keepImage(widget.grab().toImage(), name);
    }
    static void keepImage(const QImage& image, const QString& name)
    {
        EXPECT_FALSE(ViewImages::keep(image, name).isEmpty()) << name.toStdString();
        EXPECT_FALSE(ViewImages::isBlank(image)) << name.toStdString();
    }
    // The picture of one row of the list.
    static QImage rowPicture(const CommitmentsView& page, int row)
    {
        // `visualRect` is in viewport coordinates, so the viewport is grabbed and not the list.
        // The row has to be scrolled into view for its picture to show it.
        const QRect rect = page.list()->visualRect(page.listModel().index(row));
        return page.list()->viewport()->grab(rect).toImage();
    }

    // Keys pressed in `field` one character at a time, as a user types them.
    static void typeInto(QWidget* field, const QString& text)
    {
        // Each character is a separate key press, so the page reacts to every intermediate text,
        // as with a real search. The key code is 0 because a line edit inserts the event's text.
        // The event goes directly to the field, which needs no focus for it.
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(field, &press);
        }
    }
    // A key pressed where the keyboard's focus is.
    static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString())
    {
        // Goes to whichever widget has the focus, so a test calls `activate()` first. Keys that
        // stand for a character, such as Space, should be given their text too.
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(QApplication::focusWidget(), &event);
        QCoreApplication::processEvents();
    }
    static void mouse(QWidget* widget, QEvent::Type type, QPoint at)
    {
        // Qt reports no button as the cause of a move, and `held` describes the state after the
        // event: the left button is down after a press and up again after a release. A move sent
        // from here is therefore a hover, not a drag.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &event);
    }
    // A click on one of the buttons the list draws on a row.
    static void clickButton(const CommitmentsView& page, int row, Button button)
    {
        // The row's buttons are painted and are not widgets, so the list is asked where the button
        // lies and the click is sent to the viewport at its centre. A failed `ASSERT` leaves only
        // this helper; the calling test goes on.
        const std::optional<RowButton> shown = page.list()->buttonOf(page.listModel().index(row), button);
        ASSERT_TRUE(shown) << row;
        mouse(page.list()->viewport(), QEvent::MouseButtonPress, shown->rect.center());
        mouse(page.list()->viewport(), QEvent::MouseButtonRelease, shown->rect.center());
        QCoreApplication::processEvents();
    }
    static void activate(CommitmentsView& page)
    {
        page.activateWindow();
        // The window system activates a window in its own time, and keyboard focus takes effect
        // only in the active window, so the wait comes before `setFocus`. The page must already be
        // shown.
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &page; }));
        page.list()->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(page.list()->hasFocus());
    }

    // `count` tasks a minute apart, newest first, every third one done.
    QList<Commitment> storeManyTasks(int count)
    {
        QList<Commitment> many;
        many.reserve(count);
        for (int i = 0; i < count; ++i) {
            Commitment c;
            c.id = QUuid::createUuid();
            c.title = QStringLiteral("Task %1").arg(i);
            c.rawSentence = c.title;
            // Each task is a minute older than the one before, so index order is also newest
            // first. With `i % 3 == 0` done, 30 tasks give 10 done (0, 3, ... 27) and 20 open.
            c.createdAt = newYorkTime(3, 1, 9).addSecs(-60LL * i);
            c.lastMentionedAt = c.createdAt;
            c.status = i % 3 == 0 ? CommitmentStatus::completed : CommitmentStatus::open;
            many << c;
        }
        store->setCommitments(many);
        return many;
    }

    static QStringList rowTitles(const CommitmentsView& page) { return titlesOf(page.listModel().items()); }

    // The menu the page has open.
    static QMenu* openMenu(const CommitmentsView& page)
    {
        // Looks only among the page's own descendants and takes the first visible menu. Menus that
        // were made but not opened are passed over.
        for (QMenu* menu : page.findChildren<QMenu*>())
            if (menu->isVisible())
                return menu;
        return nullptr;
    }

    static QAction* menuAction(QMenu* menu, const QString& text)
    {
        // A menu text may carry its shortcut after a tab, so only the part before the tab is
        // compared. Null means there is no such entry, which some tests check for on purpose.
        for (QAction* action : menu->actions())
            if (action->text().section(u'\t', 0, 0) == text)
                return action;
        return nullptr;
    }
};

TEST_F(CommitmentsViewTest, EmptyStoreShowsNoTasksYetAndADisabledCopyButton)
{
    // The second argument chooses the form: false is the page inside the main window, which has
    // neither a Done button nor a background of its own, as the last two checks show.
    CommitmentsView page(services(), false);
    EXPECT_FALSE(page.copyButton()->isEnabled());
    EXPECT_EQ(page.emptyTitle()->text(), "No tasks yet");
    EXPECT_EQ(page.summaryLabel()->text(), "Tasks are mined from your dictation, offline.");
    EXPECT_EQ(page.filterButton(Filter::all)->text(), "All (0)");
    // Also shows the page. The visibility checks come after it because nothing is visible in a
    // window that is still hidden.
    keepPicture(page, QStringLiteral("tasks-page-empty"));
    EXPECT_TRUE(page.emptyState()->isVisible());
    EXPECT_FALSE(page.list()->isVisible());
    EXPECT_FALSE(page.banner()->isVisible());
    EXPECT_EQ(page.doneButton(), nullptr);
    EXPECT_EQ(page.background(), nullptr);
}

TEST_F(CommitmentsViewTest, RowsInEveryStateAndTheirActionsReachTheStore)
{
    const QList<Commitment> tasks = dictate(
        { QStringLiteral("I need to renew the car insurance by Friday."), QStringLiteral("I need to call the dentist."),
            QStringLiteral("I'll email the landlord."), QStringLiteral("Remember to feed the cat.") });
    ASSERT_EQ(tasks.size(), 4);
    store->markCompleted(tasks[1].id, env.clock().now());
    store->dismiss(tasks[2].id);

    CommitmentsView page(services(), false);
    page.setFilter(Filter::all);
    keepPicture(page, QStringLiteral("tasks-page-rows"));
    // Four tasks are stored and one was dismissed, which leaves three rows even under the All
    // filter.
    ASSERT_EQ(page.listModel().rowCount(), 3);
    EXPECT_EQ(page.dueLabel()->text(), QString());
    // Each picture is named after the first word of the row's status text in lower case, so rows
    // in different states go to different files.
    for (int row = 0; row < 3; ++row)
        keepImage(rowPicture(page, row),
            QStringLiteral("task-row-")
                + page.listModel()
                      .index(row)
                      .data(TasksListModel::StatusTextRole)
                      .toString()
                      .section(u' ', 0, 0)
                      .toLower());

    // The pointer over a row brings its actions up and deepens its fill.
    ASSERT_EQ(rowTitles(page).value(0), "Feed the cat");
    // Taken before the pointer arrives. It is compared twice: the hovered row must differ from it,
    // and the row must match it again pixel for pixel once the pointer has left.
    const QImage still = rowPicture(page, 0);
    const QRect first = page.list()->visualRect(page.listModel().index(0));
    mouse(page.list()->viewport(), QEvent::MouseMove, first.center());
    EXPECT_NE(rowPicture(page, 0), still);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(page.list()->viewport(), &leave);
    EXPECT_EQ(rowPicture(page, 0), still);

    // The menu is built but never opened; triggering the entry is enough to run it.
    menuAction(page.makeActionsMenu(0, &page), QStringLiteral("Copy task"))->trigger();
    EXPECT_EQ(pasteboard.string(), QStringLiteral("Feed the cat"));

    clickButton(page, 0, Button::toggleButton);
    EXPECT_EQ(store->commitments()[0].status, CommitmentStatus::completed);
    EXPECT_EQ(page.filterButton(Filter::done)->text(), "Done (2)");

    // Row 0 is still the task that was just ticked off, as the deletion below confirms. Its
    // context menu has no "Dismiss".
    QMenu* context = page.makeContextMenu(0, &page);
    EXPECT_EQ(menuAction(context, QStringLiteral("Dismiss")), nullptr);
    menuAction(context, QStringLiteral("Delete"))->trigger();
    EXPECT_EQ(titlesOf(store->commitments()),
        QStringList({ "Email the landlord", "Call the dentist", "Renew the car insurance" }));
    EXPECT_EQ(page.filterButton(Filter::all)->text(), "All (3)");

    // The actions button opens the whole menu, with "Dismiss".
    clickButton(page, 0, Button::menuButton);
    QMenu* actions = nullptr;
    // The menu may open after the click has returned. The lambda also stores what it found, so
    // `actions` is set once the wait succeeds.
    ASSERT_TRUE(waitUntil([&] { return (actions = openMenu(page)) != nullptr; }));
    EXPECT_NE(menuAction(actions, QStringLiteral("Dismiss")), nullptr);
    actions->close();
}

TEST_F(CommitmentsViewTest, AQuestionShowsItsAnswerAndTheListNarrows)
{
    dictate({ QStringLiteral("I need to renew the car insurance."), QStringLiteral("I need to call the dentist.") });
    CommitmentsView page(services(), false);
    // The page has not been shown yet, so the checks below use `isVisibleTo(&page)`, which tells
    // whether a widget would be visible if the page were.
    typeInto(page.searchField(), QStringLiteral("did I renew the car insurance?"));
    EXPECT_TRUE(page.clearSearchButton()->isVisibleTo(&page));
    EXPECT_TRUE(page.answerCard()->isVisibleTo(&page));
    EXPECT_EQ(page.answerMessage()->text(),
        QStringLiteral("Not yet — “Renew the car insurance” is still open (added Mar 10, 2026)."));
    EXPECT_EQ(page.answerHeard()->text(), QStringLiteral("Heard: “I need to renew the car insurance.”"));
    EXPECT_EQ(rowTitles(page), QStringList({ "Renew the car insurance" }));
    keepPicture(page, QStringLiteral("tasks-page-answer"));

    // The matching task is open, so the Done filter leaves the list empty. The answer card has to
    // stay, because the answer belongs to the question and not to the filter.
    page.setFilter(Filter::done);
    EXPECT_EQ(page.emptyTitle()->text(), "Nothing here");
    EXPECT_EQ(page.emptySubtitle()->text(), "Try another filter or clear the search.");
    EXPECT_TRUE(page.answerCard()->isVisible());
    keepPicture(page, QStringLiteral("tasks-page-nothing-here"));

    page.clearSearchButton()->click();
    EXPECT_EQ(page.searchField()->text(), QString());
    EXPECT_FALSE(page.answerCard()->isVisible());
}

TEST_F(CommitmentsViewTest, ProposalCardsEditSaveAndDismiss)
{
    // One dictated text with two sentences becomes two proposals, hence two cards.
    propose(QStringLiteral("I need to call the dentist. I'll email the landlord about the heating."));
    CommitmentsView page(services(), false);
    keepPicture(page, QStringLiteral("tasks-page-proposals"));
    ASSERT_TRUE(page.banner()->isVisible());
    QList<CommitmentProposalEditor*> cards = page.banner()->editors();
    ASSERT_EQ(cards.size(), 2);
    // The card is a child widget, so it is pictured at its laid-out size.
    keepPicture(*cards[0], QStringLiteral("task-proposal-card"));
    EXPECT_FALSE(cards[0]->dueToggle()->isChecked());
    EXPECT_FALSE(cards[0]->duePicker()->isVisibleTo(cards[0]));

    // Typing writes to the store, whose change leaves the card (and what is typed) in place.
    typeInto(cards[0]->taskField(), QStringLiteral(" today"));
    EXPECT_EQ(store->pendingProposals()[0].task, QStringLiteral("Call the dentist today"));
    // Comparing the pointers shows that the cards were not rebuilt. A rebuild on each store change
    // would throw away the field being typed in, along with its cursor.
    EXPECT_EQ(page.banner()->editors(), cards);
    EXPECT_EQ(cards[0]->taskField()->text(), QStringLiteral("Call the dentist today"));

    cards[0]->dueToggle()->click();
    EXPECT_TRUE(cards[0]->duePicker()->isVisibleTo(cards[0]));
    // Turning the due date on fills in a day without any picking, and saving right away stores
    // that same day as the due hint.
    EXPECT_EQ(cards[0]->duePicker()->date(), QDate(2026, 3, 10));
    cards[0]->saveButton()->click();
    // The saved card leaves the banner by the time pending events have run. From here on the
    // editors are fetched again, as the pointers in `cards` may no longer be valid.
    QCoreApplication::processEvents();
    ASSERT_EQ(store->commitments().size(), 1);
    EXPECT_EQ(store->commitments()[0].dueHint, newYorkTime(3, 10, 9));
    EXPECT_EQ(page.banner()->editors().size(), 1);
    EXPECT_EQ(page.listModel().rowCount(), 1);

    page.banner()->editors()[0]->closeButton()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(store->pendingProposals().isEmpty());
    EXPECT_FALSE(page.banner()->isVisible());
}

TEST_F(CommitmentsViewTest, ACardFollowsEditsOfItsProposalMadeOnAnotherPage)
{
    // The tasks window and the main window's page, open together on one store.
    propose(QStringLiteral("I need to call the dentist."));
    CommitmentsView window(services(), true);
    CommitmentsView mainPage(services(), false);
    CommitmentProposalEditor* here = window.banner()->editors().value(0);
    CommitmentProposalEditor* there = mainPage.banner()->editors().value(0);
    ASSERT_TRUE(here && there);

    typeInto(here->personField(), QStringLiteral("Dr Lee"));
    // `setCurrentIndex` does not emit `activated`, which Qt reserves for a choice made by the
    // user, so the signal is sent by hand. Index 2 is stored as high priority, as the last check
    // shows.
    here->priorityPicker()->setCurrentIndex(2);
    emit here->priorityPicker()->activated(2);
    EXPECT_EQ(there->personField()->text(), QStringLiteral("Dr Lee"));
    EXPECT_EQ(there->priorityPicker()->currentIndex(), 2);

    // An edit on the other page keeps the first one, and saving there keeps both.
    typeInto(there->taskField(), QStringLiteral(" today"));
    EXPECT_EQ(here->taskField()->text(), QStringLiteral("Call the dentist today"));
    there->saveButton()->click();
    ASSERT_EQ(store->commitments().size(), 1);
    EXPECT_EQ(store->commitments()[0].title, QStringLiteral("Call the dentist today"));
    EXPECT_EQ(store->commitments()[0].person, std::optional<QString>(QStringLiteral("Dr Lee")));
    EXPECT_EQ(store->commitments()[0].priority, CommitmentPriority::high);
}

TEST_F(CommitmentsViewTest, CopyListSaysCopiedUntilItsOwnResetAndOutlivesNoPage)
{
    dictate({ QStringLiteral("I need to call the dentist.") });
    auto page = std::make_unique<CommitmentsView>(services(), false);
    page->copyButton()->click();
    EXPECT_EQ(pasteboard.string(), QStringLiteral("Tasks\n- [ ] Call the dentist"));
    EXPECT_EQ(page->copyButton()->text(), "Copied");
    env.clock().advance(1000);
    page->copyButton()->click();
    // The clock now stands at 1600 ms, only 600 after the second press, and the text is already
    // back. A new press therefore does not put off the reset started by an earlier one.
    env.clock().advance(600);
    // The first press's reset.
    EXPECT_EQ(page->copyButton()->text(), "Copy list");
    // Leaves a reset waiting when the page is destroyed on the next line. Advancing the clock past
    // it must not reach the dead page, and nothing may be left pending.
    page->copyButton()->click();
    page.reset();
    env.clock().advance(2000);
    EXPECT_EQ(env.clock().pendingCount(), 0);
}

TEST_F(CommitmentsViewTest, TheWindowFormHasDoneAndABackground)
{
    // The controller builds the page in its window form, with the Done button and background that
    // the main window's form lacks.
    CommitmentsWindowController window(services());
    EXPECT_EQ(window.windowTitle(), "Tasks");
    EXPECT_EQ(window.size(), QSize(560, 560));
    // With this attribute off, closing only hides the window, so the same object can be shown
    // again.
    EXPECT_FALSE(window.testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    ASSERT_NE(window.page()->doneButton(), nullptr);
    ASSERT_NE(window.page()->background(), nullptr);
    EXPECT_EQ(window.page()->background()->material(), VisualEffectView::Material::popover);
    // Passes the window's own size, since the default of `keepPicture` would resize it.
    keepPicture(window, QStringLiteral("tasks-window"), QSize(560, 560));
}

// A keystroke that finds the same tasks in the same order changes nothing in the list: the view
// keeps its rows, its current row and where it was scrolled.
TEST_F(CommitmentsViewTest, AKeystrokeThatFindsTheSameTasksLeavesTheListAlone)
{
    QList<Commitment> many;
    for (int i = 0; i < 600; ++i) {
        Commitment c;
        c.id = QUuid::createUuid();
        c.title = QStringLiteral("Write the quarterly report %1").arg(i);
        c.rawSentence = c.title;
        c.createdAt = newYorkTime(3, 1, 9).addSecs(i);
        c.lastMentionedAt = c.createdAt;
        many << c;
    }
    store->setCommitments(many);
    CommitmentsView page(services(), false);
    page.resize(560, 640);
    page.show();
    // "quarterl" already matches all 600 titles, so completing the word in the next step cannot
    // change the result.
    typeInto(page.searchField(), QStringLiteral("quarterl"));
    EXPECT_EQ(page.listModel().rowCount(), 600);
    // A row in the middle, since a reset of the model would lose the current row and it could not
    // come back as 300 by chance.
    page.list()->setCurrentIndex(page.listModel().index(300));
    // The counters are made after the first search has filled the list, so they see only the last
    // keystroke.
    const SignalCounter resets(&page.listModel(), &QAbstractItemModel::modelReset);
    const SignalCounter moves(&page.listModel(), &QAbstractItemModel::layoutChanged);
    const SignalCounter inserts(&page.listModel(), &QAbstractItemModel::rowsInserted);
    typeInto(page.searchField(), QStringLiteral("y"));
    EXPECT_EQ(page.listModel().rowCount(), 600);
    EXPECT_EQ(resets.count() + moves.count() + inserts.count(), 0);
    EXPECT_EQ(page.list()->currentIndex().row(), 300);
}

// The scroll bar stands for the whole list: at its end shows the last task, for every filter, and
// each filter opens at its top.
TEST_F(CommitmentsViewTest, EveryFilterOfFiveThousandTasksScrollsToItsLastTask)
{
    const QList<Commitment> many = storeManyTasks(5000);
    CommitmentsView page(services(), false);
    page.resize(560, 640);
    page.show();
    QCoreApplication::processEvents();
    QScrollBar* bar = page.list()->verticalScrollBar();
    const struct
    {
        Filter filter;
        qsizetype total;
        // Refers to an element of `many`, which is constant and outlives the table.
        const Commitment& last;
    } cases[] = {
        { Filter::open, 3333, many[4999] },
        { Filter::done, 1667, many[4998] },
        { Filter::all, 5000, many[4999] },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(TasksPageModel::filterRawValue(c.filter).toStdString());
        page.setFilter(c.filter);
        QCoreApplication::processEvents();
        // The previous round left the bar at its end, so a value of 0 shows that changing the
        // filter goes back to the top.
        EXPECT_EQ(bar->value(), 0);
        ASSERT_EQ(page.listModel().rowCount(), c.total);
        EXPECT_EQ(page.listModel().items(), page.model().visibleCommitments());
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        const QWidget* viewport = page.list()->viewport();
        // Probes a point 12 pixels above the bottom edge and halfway across, which should fall in
        // the last row. If it hit no row, the index would be invalid and its null id would match
        // no task.
        const QModelIndex bottom = page.list()->indexAt(QPoint(viewport->width() / 2, viewport->height() - 12));
        EXPECT_EQ(bottom.data(TasksListModel::IdRole).toUuid(), c.last.id);
    }
    keepPicture(page, QStringLiteral("tasks-page-end-of-five-thousand"));
}

// From the keyboard: the arrows, Home and End move along the tasks, Space ticks one off (in the Open
// list, the next task takes its place), Ctrl+C copies it, Delete deletes it, and the Menu key opens
// its actions.
TEST_F(CommitmentsViewTest, TheKeyboardMovesTicksCopiesAndDeletes)
{
    const QList<Commitment> many = storeManyTasks(30);
    CommitmentsView page(services(), false);
    page.resize(560, 640);
    page.show();
    activate(page);
    RowListView* list = page.list();
    // Only the open tasks are listed, and Task 0 is done, so the rows begin with Task 1, Task 2,
    // Task 4 and Task 5. Getting the focus has already made row 0 current.
    ASSERT_EQ(list->currentIndex().row(), 0);
    press(Qt::Key_End);
    EXPECT_EQ(list->currentIndex().data().toString(), rowTitles(page).last());
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualRect(list->currentIndex())));
    press(Qt::Key_Home);
    press(Qt::Key_Down);
    ASSERT_EQ(list->currentIndex().row(), 1);
    // Task 2 is to be ticked and Task 4 is to follow it. Both titles are noted now, because the
    // rows shift as soon as the first one goes.
    const QString ticked = rowTitles(page)[1];
    const QString following = rowTitles(page)[2];

    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(pasteboard.string(), ticked);
    // Ticking Task 2 removes it from the Open list, and the current row has to pass to Task 4, not
    // jump to the top or vanish. Otherwise the Delete key below would hit the wrong task.
    press(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_FALSE(rowTitles(page).contains(ticked));
    EXPECT_EQ(list->currentIndex().data().toString(), following);
    EXPECT_TRUE(list->hasFocus());
    press(Qt::Key_Delete);
    EXPECT_FALSE(titlesOf(store->commitments()).contains(following));
    // With Task 4 deleted, Task 5 moves up and the current row stays 1.
    EXPECT_EQ(list->currentIndex().row(), 1);

    QList<bool> menus;
    QObject::connect(list, &RowListView::contextMenuRequested,
        [&](const QModelIndex&, const QPoint&, bool fromKeyboard) { menus << fromKeyboard; });
    // The event is marked as coming from the keyboard, which the signal passes on as `true`. It is
    // sent to the list itself, the widget that has the focus.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(10, 10), list->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(list, &menuKey);
    EXPECT_EQ(menus, QList<bool>({ true }));
    QMenu* actions = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (actions = openMenu(page)) != nullptr; }));
    EXPECT_NE(menuAction(actions, QStringLiteral("Dismiss")), nullptr);
    actions->close();
}

TEST_F(CommitmentsViewTest, AChangeOfTheStoreKeepsTheListWhereItWasScrolled)
{
    QList<Commitment> many;
    for (int i = 0; i < 100; ++i) {
        Commitment c;
        c.id = QUuid::createUuid();
        c.title = QStringLiteral("Task %1").arg(i);
        c.rawSentence = c.title;
        c.createdAt = newYorkTime(3, 1, 9).addSecs(i);
        many << c;
    }
    store->setCommitments(many);
    CommitmentsView page(services(), false);
    // Under All a ticked task stays in the list, so the length and the scroll range do not change.
    // Under Open the row would disappear and the position could shift for that reason alone.
    page.setFilter(Filter::all);
    page.resize(560, 640);
    page.show();
    QCoreApplication::processEvents();
    QScrollBar* bar = page.list()->verticalScrollBar();
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    const int scrolled = bar->value();
    // If all rows fitted the window, the comparison below would hold without proving anything.
    ASSERT_GT(scrolled, 0);

    // A row far down is ticked off; a dictation elsewhere changes another task.
    clickButton(page, 95, Button::toggleButton);
    store->markCompleted(many[0].id, env.clock().now());
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), scrolled);
    ASSERT_EQ(page.listModel().rowCount(), 100);
    EXPECT_EQ(page.listModel().itemAt(95).status, CommitmentStatus::completed);
}

TEST_F(CommitmentsViewTest, TextColoursFollowTheThemeWhileThePageShows)
{
    dictate({ QStringLiteral("I need to call the dentist.") });
    propose(QStringLiteral("I'll email the landlord about the heating."));
    CommitmentsView page(services(), false);
    page.resize(560, 640);
    page.show();
    ASSERT_EQ(page.listModel().rowCount(), 1);
    ASSERT_EQ(page.banner()->editors().size(), 1);

    // The palette is changed after the page is shown, so colours that were worked out once at
    // construction would now be wrong.
    QPalette dark = page.palette();
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, Qt::white);
    page.setPalette(dark);
    QCoreApplication::processEvents();
    // The expected colour comes from the same helper applied to the new palette, so the test
    // doesn't depend on how the shade is mixed.
    const QColor secondary = ViewStyle::secondaryLabel(dark);
    const auto textColour = [](const QWidget* widget) { return widget->palette().color(QPalette::WindowText); };
    EXPECT_EQ(textColour(page.summaryLabel()), secondary);
    EXPECT_EQ(textColour(page.banner()->editors()[0]->confidenceLabel()), secondary);
    // The row's title is painted in the theme's own text colour.
    const QImage row = rowPicture(page, 0);
    // Glyph edges are blended with the background, but one pixel of exactly the text colour is
    // enough. Both loops stop at the first.
    bool white = false;
    for (int y = 0; y < row.height() && !white; ++y)
        for (int x = 0; x < row.width() && !white; ++x)
            white = row.pixelColor(x, y) == QColor(Qt::white);
    EXPECT_TRUE(white);
}

TEST_F(CommitmentsViewTest, AHugeUnbrokenTitleStaysInsideThePage)
{
    // 10005 characters with no place to break a line. The text serves as title, as part of the
    // sentence and as the search query, so each place that shows it is put to the test.
    const QString huge = QStringLiteral("Renew") + QString(10000, u'x');
    Commitment task;
    task.id = QUuid::createUuid();
    task.title = huge;
    task.rawSentence = QStringLiteral("I need to renew ") + huge;
    task.createdAt = env.clock().now();
    store->setCommitments({ task });
    CommitmentsView page(services(), false);
    page.setQuery(huge);
    page.resize(560, 640);
    page.show();
    QCoreApplication::processEvents();
    // A larger minimum width would force the page wider than the 560 pixels it is given.
    EXPECT_LE(page.minimumSizeHint().width(), 560);
    ASSERT_EQ(page.listModel().rowCount(), 1);
    const std::optional<RowButton> menu = page.list()->buttonOf(page.listModel().index(0), Button::menuButton);
    ASSERT_TRUE(menu);
    // If the title took all the width it wanted, the row's menu button would be pushed out past
    // the right edge, where it cannot be clicked.
    EXPECT_TRUE(page.list()->viewport()->rect().contains(menu->rect)) << menu->rect.x();
}

TEST_F(CommitmentsViewTest, ManyWaitingProposalsScrollInsideTheWindow)
{
    for (const char* name : { "Ana", "Ben", "Cleo", "Dev" })
        propose(QStringLiteral("I need to call %1 about the heating.").arg(QLatin1String(name)));
    CommitmentsWindowController window(services());
    window.show();
    QCoreApplication::processEvents();
    // The window keeps its size, the list and footer keep their place, and the cards scroll.
    CommitmentsView* page = window.page();
    EXPECT_EQ(window.size(), CommitmentsWindowController::kContentSize);
    // A window cannot be laid out smaller than its content's minimum, so cards that each added
    // their height would make it grow. Scrolling keeps that minimum within the fixed size.
    EXPECT_LE(page->minimumSizeHint().height(), CommitmentsWindowController::kContentSize.height());
    const QLabel* footer = page->summaryLabel();
    // Maps the footer's lower edge into the page; it must not fall below the page's bottom.
    EXPECT_LE(footer->mapTo(page, QPoint(0, footer->height())).y(), page->height());
    EXPECT_GT(page->emptyState()->height() + page->list()->height(), 0);
    EXPECT_EQ(window.page()->banner()->editors().size(), 4);
    EXPECT_TRUE(window.page()->banner()->isVisible());
}

} // namespace

// The list the keyboard is in changes under it: a new question puts it on the first row, and when no
// task is left the filters above take it.
TEST_F(CommitmentsViewTest, TheKeyboardStaysOnThePageWhenTheListChanges)
{
    QList<Commitment> many = storeManyTasks(100);
    // One open task that a question finds alone.
    many[1].title = many[1].rawSentence = QStringLiteral("Water the ferns");
    store->setCommitments(many);
    CommitmentsView page(services(), false);
    page.resize(560, 640);
    page.show();
    activate(page);

    // Task 98 is open too (98 = 3 * 32 + 2) and lies far down the full list, so having it in row 0
    // shows that the search put it there.
    page.setQuery(many[98].title);
    ASSERT_EQ(rowTitles(page).value(0), many[98].title);
    page.list()->setFocus(Qt::TabFocusReason);
    // No proposals are waiting, so no card's text fields are in the way and the first line edit
    // found is the search field. Clearing it replaces the rows while the list has the focus.
    page.findChild<QLineEdit*>()->clear();
    ASSERT_FALSE(rowTitles(page).isEmpty());
    EXPECT_TRUE(page.list()->hasFocus());
    EXPECT_EQ(page.list()->currentIndex().row(), 0);
    EXPECT_EQ(page.list()->verticalScrollBar()->value(), 0);

    // The last task of a list goes: the filters above it.
    page.setQuery(QStringLiteral("ferns"));
    ASSERT_EQ(rowTitles(page), QStringList { many[1].title });
    page.list()->setFocus(Qt::TabFocusReason);
    // The task is completed through the store and not from the keyboard, so the page must look
    // after the focus whenever the list runs empty. The Open filter is the active one, and its
    // button takes the focus.
    store->markCompleted(many[1].id, env.clock().now());
    ASSERT_EQ(page.listModel().rowCount(), 0);
    EXPECT_EQ(QApplication::focusWidget(), page.filterButton(Filter::open));
}

// A screen reader reads the list's rows in the order shown, the best match of a question first.
TEST_F(CommitmentsViewTest, AScreenReaderReadsTheRowsInTheOrderShown)
{
    dictate({ QStringLiteral("I need to call the dentist."), QStringLiteral("I need to email the landlord."),
        QStringLiteral("I need to call the landlord.") });
    CommitmentsView page(services(), false);
    // The search puts the best match first, although it was dictated second. Reading in dictation
    // order would therefore fail the check.
    page.setQuery(QStringLiteral("email landlord"));
    ASSERT_EQ(rowTitles(page).value(0), QStringLiteral("Email the landlord"));
    // Qt keeps ownership of the interface, so it is not deleted here.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(page.list());
    ASSERT_NE(list, nullptr);
    QStringList read;
    for (int i = 0; i < list->childCount(); ++i)
        read << list->child(i)->text(QAccessible::Name);
    // The expected texts come from the model row by row, so both the wording and the order of what
    // is read must agree with the list.
    QStringList expected;
    for (int row = 0; row < page.listModel().rowCount(); ++row)
        expected << page.listModel().index(row).data(Qt::AccessibleTextRole).toString();
    EXPECT_EQ(read, expected);
    EXPECT_TRUE(read.value(0).startsWith(QStringLiteral("Email the landlord, Added Mar 10, 2026")))
        << read.value(0).toStdString();
}
