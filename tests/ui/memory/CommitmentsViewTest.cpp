#include "ui/memory/CommitmentsView.h"

#include "support/QtPrinters.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "ui/common/ViewStyle.h"
#include "ui/common/VisualEffectView.h"
#include "ui/memory/CommitmentProposalEditor.h"
#include "ui/memory/CommitmentRow.h"
#include "ui/memory/CommitmentsWindowController.h"
#include "ui/memory/TasksStoreFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace {

using Filter = TasksPageModel::Filter;

class CommitmentsViewTest : public TasksStoreFixture
{
protected:
    CommitmentsView::Dependencies services() { return { *store, pasteboard, env.clock() }; }

    // Grabs `widget` (a window laid out at `size` first), keeps the picture and checks something
    // was drawn.
    static void keepPicture(QWidget& widget, const QString& name, QSize size = QSize(560, 640))
    {
        if (widget.isWindow()) {
            widget.resize(size);
            widget.show();
        }
        QCoreApplication::processEvents();
        const QImage image = widget.grab().toImage();
        EXPECT_FALSE(ViewImages::keep(image, name).isEmpty()) << name.toStdString();
        EXPECT_FALSE(ViewImages::isBlank(image)) << name.toStdString();
    }

    // Keys pressed in `field` one character at a time, as a user types them.
    static void typeInto(QWidget* field, const QString& text)
    {
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(field, &press);
        }
    }

    // `count` tasks a minute apart, newest first, every third one done.
    QList<Commitment> storeManyTasks(int count)
    {
        QList<Commitment> many;
        for (int i = 0; i < count; ++i) {
            Commitment c;
            c.id = QUuid::createUuid();
            c.title = QStringLiteral("Task %1").arg(i);
            c.rawSentence = c.title;
            c.createdAt = newYorkTime(3, 1, 9).addSecs(-60LL * i);
            c.lastMentionedAt = c.createdAt;
            c.status = i % 3 == 0 ? CommitmentStatus::completed : CommitmentStatus::open;
            many << c;
        }
        store->setCommitments(many);
        return many;
    }

    static QStringList rowTitles(const CommitmentsView& page)
    {
        QStringList titles;
        for (CommitmentRow* row : page.rows())
            titles << row->model().commitment.title;
        return titles;
    }

    static QAction* menuAction(QMenu* menu, const QString& text)
    {
        for (QAction* action : menu->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }
};

TEST_F(CommitmentsViewTest, EmptyStoreShowsNoTasksYetAndADisabledCopyButton)
{
    CommitmentsView page(services(), false);
    EXPECT_FALSE(page.copyButton()->isEnabled());
    EXPECT_EQ(page.emptyTitle()->text(), "No tasks yet");
    EXPECT_EQ(page.summaryLabel()->text(), "Tasks are mined from your dictation, offline.");
    EXPECT_EQ(page.filterButton(Filter::all)->text(), "All (0)");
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
    ASSERT_EQ(page.rows().size(), 3);
    EXPECT_EQ(page.dueLabel()->text(), QString());
    for (CommitmentRow* row : page.rows())
        keepPicture(*row, QStringLiteral("task-row-") + row->model().statusText.section(u' ', 0, 0).toLower());

    CommitmentRow* cat = page.rows()[0];
    ASSERT_EQ(cat->model().commitment.title, "Feed the cat");
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(cat, &enter);
    EXPECT_EQ(cat->menuOpacity(), 1.0);
    EXPECT_EQ(cat->fillOpacity(), 0.06);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(cat, &leave);
    EXPECT_EQ(cat->menuOpacity(), 0.45);

    menuAction(cat->makeActionsMenu(&page), QStringLiteral("Copy task"))->trigger();
    EXPECT_EQ(pasteboard.string(), QStringLiteral("Feed the cat"));

    cat->toggleButton()->click();
    EXPECT_EQ(store->commitments()[0].status, CommitmentStatus::completed);
    QCoreApplication::processEvents();
    EXPECT_EQ(page.filterButton(Filter::done)->text(), "Done (2)");

    QMenu* context = page.rows()[0]->makeContextMenu(&page);
    EXPECT_EQ(menuAction(context, QStringLiteral("Dismiss")), nullptr);
    menuAction(context, QStringLiteral("Delete"))->trigger();
    EXPECT_EQ(titlesOf(store->commitments()),
        QStringList({ "Email the landlord", "Call the dentist", "Renew the car insurance" }));
    EXPECT_EQ(page.filterButton(Filter::all)->text(), "All (3)");
}

TEST_F(CommitmentsViewTest, AQuestionShowsItsAnswerAndTheListNarrows)
{
    dictate({ QStringLiteral("I need to renew the car insurance."), QStringLiteral("I need to call the dentist.") });
    CommitmentsView page(services(), false);
    typeInto(page.searchField(), QStringLiteral("did I renew the car insurance?"));
    EXPECT_TRUE(page.clearSearchButton()->isVisibleTo(&page));
    EXPECT_TRUE(page.answerCard()->isVisibleTo(&page));
    EXPECT_EQ(page.answerMessage()->text(),
        QStringLiteral("Not yet — “Renew the car insurance” is still open (added Mar 10, 2026)."));
    EXPECT_EQ(page.answerHeard()->text(), QStringLiteral("Heard: “I need to renew the car insurance.”"));
    ASSERT_EQ(page.rows().size(), 1);
    keepPicture(page, QStringLiteral("tasks-page-answer"));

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
    propose(QStringLiteral("I need to call the dentist. I'll email the landlord about the heating."));
    CommitmentsView page(services(), false);
    keepPicture(page, QStringLiteral("tasks-page-proposals"));
    ASSERT_TRUE(page.banner()->isVisible());
    QList<CommitmentProposalEditor*> cards = page.banner()->editors();
    ASSERT_EQ(cards.size(), 2);
    keepPicture(*cards[0], QStringLiteral("task-proposal-card"));
    EXPECT_FALSE(cards[0]->dueToggle()->isChecked());
    EXPECT_FALSE(cards[0]->duePicker()->isVisibleTo(cards[0]));

    // Typing writes to the store, whose change leaves the card (and what is typed) in place.
    typeInto(cards[0]->taskField(), QStringLiteral(" today"));
    EXPECT_EQ(store->pendingProposals()[0].task, QStringLiteral("Call the dentist today"));
    EXPECT_EQ(page.banner()->editors(), cards);
    EXPECT_EQ(cards[0]->taskField()->text(), QStringLiteral("Call the dentist today"));

    cards[0]->dueToggle()->click();
    EXPECT_TRUE(cards[0]->duePicker()->isVisibleTo(cards[0]));
    EXPECT_EQ(cards[0]->duePicker()->date(), QDate(2026, 3, 10));
    cards[0]->saveButton()->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(store->commitments().size(), 1);
    EXPECT_EQ(store->commitments()[0].dueHint, newYorkTime(3, 10, 9));
    EXPECT_EQ(page.banner()->editors().size(), 1);
    EXPECT_EQ(page.rows().size(), 1);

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
    env.clock().advance(600);
    // The first press's reset.
    EXPECT_EQ(page->copyButton()->text(), "Copy list");
    page->copyButton()->click();
    page.reset();
    env.clock().advance(2000);
    EXPECT_EQ(env.clock().pendingCount(), 0);
}

TEST_F(CommitmentsViewTest, TheWindowFormHasDoneAndABackground)
{
    CommitmentsWindowController window(services());
    EXPECT_EQ(window.windowTitle(), "Tasks");
    EXPECT_EQ(window.size(), QSize(560, 560));
    EXPECT_FALSE(window.testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    ASSERT_NE(window.page()->doneButton(), nullptr);
    ASSERT_NE(window.page()->background(), nullptr);
    EXPECT_EQ(window.page()->background()->material(), VisualEffectView::Material::popover);
    keepPicture(window, QStringLiteral("tasks-window"), QSize(560, 560));
}

TEST_F(CommitmentsViewTest, AKeystrokeOverManyTasksMakesOnlyABatchOfRows)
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
    EXPECT_EQ(page.rows().size(), CommitmentsView::kRowBatch);
    // Every keystroke ranks all the tasks again; each of these matches every one of them, and the
    // rows already made stay.
    typeInto(page.searchField(), QStringLiteral("quarterl"));
    EXPECT_EQ(page.model().visibleCommitments().size(), 600);
    const QList<CommitmentRow*> before = page.rows();
    EXPECT_EQ(before.size(), CommitmentsView::kRowBatch);
    typeInto(page.searchField(), QStringLiteral("y"));
    EXPECT_EQ(page.rows(), before);
}

TEST_F(CommitmentsViewTest, ATallWindowGetsRowsUntilItsListIsFull)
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
    page.resize(560, 1600);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return page.rows().size() > CommitmentsView::kRowBatch; }));
    // Scrolling to the end, as often as it takes, brings the rest.
    QScrollBar* bar = page.list()->verticalScrollBar();
    EXPECT_TRUE(waitUntil([&] {
        bar->setValue(bar->maximum());
        return page.rows().size() == 100;
    }));
}

// Over a long list each filter opens at its top with its first tasks only; a task both lists show
// keeps its row, and the rest come as the list is scrolled to its end, the last task too.
TEST_F(CommitmentsViewTest, EachFilterOfALongListShowsItsFirstTasksAndTheRestAsItScrolls)
{
    const QList<Commitment> many = storeManyTasks(600);
    CommitmentsView page(services(), false);
    page.resize(560, 640);
    page.show();
    QScrollBar* bar = page.list()->verticalScrollBar();
    const auto settled = [&] {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    };
    settled();
    // An open task in the first rows of both Open and All.
    ASSERT_EQ(many[1].status, CommitmentStatus::open);
    CommitmentRow* openRow = page.rows().value(0);
    ASSERT_NE(openRow, nullptr);
    ASSERT_EQ(openRow->model().commitment.id, many[1].id);
    // Scrolled well down the open list before the first switch.
    for (int step = 0; step < 20 && page.rows().size() < 3 * CommitmentsView::kRowBatch; ++step) {
        bar->setValue(bar->maximum());
        settled();
    }
    ASSERT_GE(page.rows().size(), 3 * CommitmentsView::kRowBatch);

    const struct
    {
        Filter filter;
        CommitmentStatus shown;
        qsizetype total;
    } cases[] = {
        { Filter::all, CommitmentStatus::open, 600 },
        { Filter::done, CommitmentStatus::completed, 200 },
        { Filter::open, CommitmentStatus::open, 400 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(TasksPageModel::filterRawValue(c.filter).toStdString());
        page.setFilter(c.filter);
        settled();
        const QList<Commitment> visible = page.model().visibleCommitments();
        ASSERT_EQ(visible.size(), c.total);
        const QStringList titles = rowTitles(page);
        // The first rows only, the list's own tasks in its order, seen from the top.
        EXPECT_GT(titles.size(), 0);
        EXPECT_LE(titles.size(), 2 * CommitmentsView::kRowBatch);
        EXPECT_EQ(titles, titlesOf(visible.first(titles.size())));
        EXPECT_EQ(bar->value(), 0);
        if (c.filter != Filter::all)
            for (CommitmentRow* row : page.rows())
                EXPECT_EQ(row->model().commitment.status, c.shown);
        // Straight from Open, its row is the same.
        if (c.filter == Filter::all)
            EXPECT_EQ(page.rows().value(1), openRow);
    }

    // Open again: scrolling to the end, as often as it takes, makes every row down to the last task.
    for (int step = 0; step < 100 && page.rows().size() < 400; ++step) {
        bar->setValue(bar->maximum());
        settled();
    }
    EXPECT_EQ(rowTitles(page), titlesOf(page.model().visibleCommitments()));
    EXPECT_EQ(page.rows().last()->model().commitment.id, many[599].id);
}

// Tab, or the down arrow on a row's buttons, goes on past the rows made so far: the list follows the
// focus down and makes the next ones as it nears their end.
TEST_F(CommitmentsViewTest, TheKeyboardGoesOnPastTheRowsMadeSoFar)
{
    storeManyTasks(600);
    for (const Qt::Key key : { Qt::Key_Tab, Qt::Key_Down }) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        CommitmentsView page(services(), false);
        page.resize(560, 640);
        page.show();
        page.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &page; }));
        QCoreApplication::processEvents();
        const qsizetype made = page.rows().size();
        ASSERT_GT(made, 0);
        ASSERT_LT(made, 400);

        page.rows().first()->toggleButton()->setFocus(Qt::TabFocusReason);
        const auto focusedRow = [&]() -> qsizetype {
            const QList<CommitmentRow*> rows = page.rows();
            for (qsizetype i = 0; i < rows.size(); ++i)
                if (rows[i]->isAncestorOf(QApplication::focusWidget()))
                    return i;
            return -1;
        };
        for (int step = 0; step < 4 * made && focusedRow() >= 0 && focusedRow() < made; ++step) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(QApplication::focusWidget(), &press);
            QCoreApplication::processEvents();
        }
        ASSERT_EQ(focusedRow(), made);
        EXPECT_EQ(QApplication::focusWidget(), page.rows()[made]->toggleButton());
        const QWidget* viewport = page.list()->viewport();
        const QWidget* focused = QApplication::focusWidget();
        EXPECT_TRUE(viewport->rect().contains(QRect(focused->mapTo(viewport, QPoint(0, 0)), focused->size())));
    }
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
    page.setFilter(Filter::all);
    page.resize(560, 640);
    page.show();
    QScrollBar* bar = page.list()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] {
        bar->setValue(bar->maximum());
        return page.rows().size() == 100;
    }));
    const int scrolled = bar->value();

    // A row far down is ticked off; a dictation elsewhere changes another task.
    page.rows()[95]->toggleButton()->click();
    store->markCompleted(many[0].id, env.clock().now());
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(bar->value(), scrolled);
    ASSERT_EQ(page.rows().size(), 100);
    EXPECT_EQ(page.rows()[95]->model().commitment.status, CommitmentStatus::completed);
}

TEST_F(CommitmentsViewTest, TabGoesDownTheRowsInTheOrderShown)
{
    dictate({ QStringLiteral("I need to call the dentist."), QStringLiteral("I need to email the landlord."),
        QStringLiteral("I need to call the landlord.") });
    CommitmentsView page(services(), false);
    // The best match first: the rows made for the stored order are shown in another.
    page.setQuery(QStringLiteral("email landlord"));
    const QList<CommitmentRow*> rows = page.rows();
    ASSERT_EQ(rows.size(), 2);
    ASSERT_EQ(rows[0]->model().commitment.title, QStringLiteral("Email the landlord"));

    QList<CommitmentRow*> tabbed;
    QWidget* stop = page.filterButton(Filter::all);
    for (int i = 0; i < 200 && tabbed.size() < rows.size(); ++i) {
        stop = stop->nextInFocusChain();
        for (CommitmentRow* row : rows)
            if (stop == row->toggleButton())
                tabbed << row;
    }
    EXPECT_EQ(tabbed, rows);
}

TEST_F(CommitmentsViewTest, TextColoursFollowTheThemeWhileThePageShows)
{
    dictate({ QStringLiteral("I need to call the dentist.") });
    propose(QStringLiteral("I'll email the landlord about the heating."));
    CommitmentsView page(services(), false);
    ASSERT_EQ(page.rows().size(), 1);
    ASSERT_EQ(page.banner()->editors().size(), 1);

    QPalette dark = page.palette();
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, Qt::white);
    page.setPalette(dark);
    const QColor secondary = ViewStyle::secondaryLabel(dark);
    const auto textColour = [](const QWidget* widget) { return widget->palette().color(QPalette::WindowText); };
    EXPECT_EQ(textColour(page.rows()[0]->titleLabel()), QColor(Qt::white));
    EXPECT_EQ(textColour(page.rows()[0]->statusLabel()), secondary);
    EXPECT_EQ(textColour(page.summaryLabel()), secondary);
    EXPECT_EQ(textColour(page.banner()->editors()[0]->confidenceLabel()), secondary);
}

TEST_F(CommitmentsViewTest, AHugeUnbrokenTitleStaysInsideThePage)
{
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
    EXPECT_LE(page.minimumSizeHint().width(), 560);
    ASSERT_EQ(page.rows().size(), 1);
    CommitmentRow* row = page.rows()[0];
    const QRect menu(row->menuButton()->mapTo(page.list()->viewport(), QPoint()), row->menuButton()->size());
    EXPECT_TRUE(page.list()->viewport()->rect().contains(menu)) << menu.x();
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
    EXPECT_LE(page->minimumSizeHint().height(), CommitmentsWindowController::kContentSize.height());
    const QLabel* footer = page->summaryLabel();
    EXPECT_LE(footer->mapTo(page, QPoint(0, footer->height())).y(), page->height());
    EXPECT_GT(page->emptyState()->height() + page->list()->height(), 0);
    EXPECT_EQ(window.page()->banner()->editors().size(), 4);
    EXPECT_TRUE(window.page()->banner()->isVisible());
}

} // namespace

// The row holding the focus goes: the focus stays in the list, never lost to no widget at all.
TEST_F(CommitmentsViewTest, TheFocusStaysInTheListWhenItsRowGoes)
{
    QList<Commitment> many = storeManyTasks(100);
    // One open task that a question finds alone.
    many[1].title = many[1].rawSentence = QStringLiteral("Water the ferns");
    store->setCommitments(many);
    CommitmentsView page(services(), false);
    page.resize(560, 640);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &page; }));
    const auto focusOn = [&](QWidget* widget) {
        widget->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), widget);
    };

    // A question finds a task far down the list; the search is cleared with the mouse, which takes no
    // focus, and its row is past the first of the whole list.
    page.setQuery(many[98].title);
    ASSERT_EQ(rowTitles(page).value(0), many[98].title);
    focusOn(page.rows().first()->toggleButton());
    page.findChild<QLineEdit*>()->clear();
    ASSERT_FALSE(rowTitles(page).contains(many[98].title));
    EXPECT_EQ(QApplication::focusWidget(), page.rows().first()->toggleButton());

    // A task ticked off from the keyboard leaves the open list: the next one, now in its place.
    page.setFilter(Filter::open);
    const QString following = rowTitles(page)[3];
    focusOn(page.rows()[2]->toggleButton());
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QKeyEvent spaceUp(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(QApplication::focusWidget(), &space);
    QApplication::sendEvent(QApplication::focusWidget(), &spaceUp);
    ASSERT_EQ(rowTitles(page)[2], following);
    EXPECT_EQ(QApplication::focusWidget(), page.rows()[2]->toggleButton());

    // The last task of a list goes: the filters above it.
    page.setQuery(QStringLiteral("ferns"));
    ASSERT_EQ(rowTitles(page), QStringList { many[1].title });
    focusOn(page.rows().first()->toggleButton());
    store->markCompleted(many[1].id, env.clock().now());
    ASSERT_TRUE(page.rows().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), page.filterButton(Filter::open));
}

// Rows kept across filters come back in a new order: a screen reader, which walks the list's
// children, reads them in the order shown, as Tab goes.
TEST_F(CommitmentsViewTest, AScreenReaderReadsTheRowsInTheOrderShown)
{
    storeManyTasks(60);
    CommitmentsView page(services(), false);
    page.resize(560, 640);
    page.show();
    for (const Filter filter : { Filter::all, Filter::done, Filter::all })
        page.setFilter(filter);
    const QList<CommitmentRow*> rows = page.rows();
    ASSERT_GT(rows.size(), 3);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(rows.first()->parentWidget());
    ASSERT_NE(list, nullptr);
    QList<CommitmentRow*> read;
    for (int i = 0; i < list->childCount(); ++i)
        if (auto* row = qobject_cast<CommitmentRow*>(list->child(i)->object()); row && rows.contains(row))
            read << row;
    EXPECT_EQ(read, rows);
}
