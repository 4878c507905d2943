/*
 * Checks the texts, menus and counts that the task models derive from commitments, and that edits
 * made through them reach the store. Rows are tested on commitments built by hand, while the
 * editor and most page tests send sentences through the store's ingest step, and through
 * acceptance where tasks are needed. The page and the editor hold the store and are not told of
 * its changes, so reading them again after a step shows whether they follow it. The fixture starts
 * each test with its clock at 9:00 on March 10, which the due days and completion times below are
 * measured against.
 */
#include "support/QtPrinters.h"
#include "ui/memory/CommitmentRowModel.h"
#include "ui/memory/ProposalEditorModel.h"
#include "ui/memory/TasksListModel.h"
#include "ui/memory/TasksPageModel.h"
#include "ui/memory/TasksStoreFixture.h"

namespace {

using MenuItem = CommitmentRowModel::MenuItem;
using Filter = TasksPageModel::Filter;

class TasksModelsTest : public TasksStoreFixture
{ };

// Title and creation time are fixed, so rows differ just by what a test passes in. The default
// sentence equals the title, which is the case where a row has nothing to quote. Each call makes a
// new id, so two calls give two separate tasks even with equal arguments.
Commitment rowTask(CommitmentStatus status, std::optional<QDateTime> due, std::optional<QDateTime> completedAt,
    const QString& sentence = QStringLiteral("Renew the car insurance"))
{
    Commitment c;
    c.id = QUuid::createUuid();
    c.title = QStringLiteral("Renew the car insurance");
    c.rawSentence = sentence;
    c.createdAt = newYorkTime(3, 4, 10);
    c.status = status;
    c.dueHint = due;
    c.completedAt = completedAt;
    return c;
}

TEST_F(TasksModelsTest, RowTextsAndMenusFollowTheTasksState)
{
    // A day before the fixture's clock, so the open task with this date is overdue. The row model
    // is handed the task alone and no time to compare it with.
    const QDateTime due = newYorkTime(3, 9, 0);
    const QDateTime done = newYorkTime(3, 6, 18);
    const struct
    {
        const char* name;
        Commitment task;
        const char* status;
        // The "done" and "dismissed" cases carry a due date and still expect none here: the status
        // hides the date. "done undated" has no completion time either, and its status text then
        // shrinks to "Done" without a day.
        std::optional<QString> dueText;
        const char* toggle;
        // Compared as a list, so the order and the divider's place count too. Dismiss is missing
        // just for the task that is already dismissed.
        QList<MenuItem> actions;
    } cases[] = {
        { "open", rowTask(CommitmentStatus::open, std::nullopt, std::nullopt), "Added Mar 4, 2026", std::nullopt,
            "Mark as done",
            { MenuItem::toggle, MenuItem::copy, MenuItem::divider, MenuItem::dismiss, MenuItem::remove } },
        // A past due day is shown like a future one.
        { "open and due", rowTask(CommitmentStatus::open, due, std::nullopt), "Added Mar 4, 2026",
            QStringLiteral("due Mar 9, 2026"), "Mark as done",
            { MenuItem::toggle, MenuItem::copy, MenuItem::divider, MenuItem::dismiss, MenuItem::remove } },
        { "done", rowTask(CommitmentStatus::completed, due, done), "Done Mar 6, 2026", std::nullopt, "Mark as not done",
            { MenuItem::toggle, MenuItem::copy, MenuItem::divider, MenuItem::dismiss, MenuItem::remove } },
        { "done undated", rowTask(CommitmentStatus::completed, std::nullopt, std::nullopt), "Done", std::nullopt,
            "Mark as not done",
            { MenuItem::toggle, MenuItem::copy, MenuItem::divider, MenuItem::dismiss, MenuItem::remove } },
        { "dismissed", rowTask(CommitmentStatus::dismissed, due, std::nullopt), "Dismissed", std::nullopt,
            "Mark as done", { MenuItem::toggle, MenuItem::copy, MenuItem::divider, MenuItem::remove } },
    };
    for (const auto& c : cases) {
        const CommitmentRowModel model(c.task);
        EXPECT_EQ(model.statusText, QString::fromUtf8(c.status)) << c.name;
        EXPECT_EQ(model.dueText, c.dueText) << c.name;
        EXPECT_EQ(model.toggleText, QString::fromUtf8(c.toggle)) << c.name;
        EXPECT_EQ(model.actionsMenu, c.actions) << c.name;
        // The context menu never offers "Dismiss".
        EXPECT_EQ(model.contextMenu,
            QList<MenuItem>({ MenuItem::toggle, MenuItem::copy, MenuItem::divider, MenuItem::remove }))
            << c.name;
    }
    // The sentence repeats the title word for word, so there is no quote at all. The next check
    // differs in wording and gets its sentence back inside curly quotes.
    EXPECT_FALSE(CommitmentRowModel(rowTask(CommitmentStatus::open, std::nullopt, std::nullopt)).quoteText);
    EXPECT_EQ(CommitmentRowModel(rowTask(CommitmentStatus::open, std::nullopt, std::nullopt,
                                     QStringLiteral("I need to renew the car insurance.")))
                  .quoteText,
        QStringLiteral("“I need to renew the car insurance.”"));
}

TEST_F(TasksModelsTest, TheListModelReadsEachTaskAsItsRowShowsIt)
{
    const QDateTime due = newYorkTime(3, 9, 0);
    const Commitment open
        = rowTask(CommitmentStatus::open, due, std::nullopt, QStringLiteral("I need to renew the car insurance."));
    const Commitment done = rowTask(CommitmentStatus::completed, due, newYorkTime(3, 6, 18));
    const Commitment dismissed = rowTask(CommitmentStatus::dismissed, std::nullopt, std::nullopt);
    TasksListModel rows;
    // The open task is passed first and last with the same id. The three rows keep the order of
    // first appearance, which the row numbers in the cases rely on.
    rows.setItems({ open, done, dismissed, open });
    // A task listed twice is one row.
    ASSERT_EQ(rows.rowCount(), 3);
    const struct
    {
        int row;
        bool completed;
        const char* status;
        // An invalid QVariant stands for a text the row doesn't have. The comparison is made on
        // the variant itself, since toString() would turn a missing value and an empty string into
        // the same thing.
        QVariant due;
        QVariant quote;
        const char* toggle;
        // Title, status, due text and quote joined by commas. Parts that are missing leave no
        // separator behind: the dismissed row reads as title and status alone.
        const char* spoken;
    } cases[] = {
        { 0, false, "Added Mar 4, 2026", QStringLiteral("due Mar 9, 2026"),
            QStringLiteral("“I need to renew the car insurance.”"), "Mark as done",
            "Renew the car insurance, Added Mar 4, 2026, due Mar 9, 2026, “I need to renew the car insurance.”" },
        { 1, true, "Done Mar 6, 2026", QVariant(), QVariant(), "Mark as not done",
            "Renew the car insurance, Done Mar 6, 2026" },
        { 2, false, "Dismissed", QVariant(), QVariant(), "Mark as done", "Renew the car insurance, Dismissed" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        const QModelIndex index = rows.index(c.row);
        EXPECT_EQ(index.data().toString(), "Renew the car insurance");
        EXPECT_EQ(index.data(TasksListModel::CompletedRole).toBool(), c.completed);
        EXPECT_EQ(index.data(TasksListModel::StatusTextRole).toString(), QString::fromUtf8(c.status));
        EXPECT_EQ(index.data(TasksListModel::DueTextRole), c.due);
        EXPECT_EQ(index.data(TasksListModel::QuoteTextRole), c.quote);
        EXPECT_EQ(index.data(TasksListModel::ToggleTextRole).toString(), QString::fromUtf8(c.toggle));
        EXPECT_EQ(index.data(Qt::AccessibleTextRole).toString(), QString::fromUtf8(c.spoken));
    }

    // Ticked off, the row reads anew in its place.
    Commitment ticked = open;
    ticked.status = CommitmentStatus::completed;
    // The ticked copy has the id of the first row but another status. A model that compared ids
    // alone would take the list as unchanged and go on showing the task as open.
    rows.setItems({ ticked, done, dismissed });
    EXPECT_EQ(rows.rowOf(open.id), 0);
    EXPECT_TRUE(rows.index(0).data(TasksListModel::CompletedRole).toBool());
}

TEST(ProposalEditorModelTest, ConfidenceIsCutNotRounded)
{
    EXPECT_EQ(ProposalEditorModel::confidenceText(1.0), "Confidence 100%");
    EXPECT_EQ(ProposalEditorModel::confidenceText(0.0), "Confidence 0%");
    // In binary floating point 0.29 * 100 is 28.999999999999996, so cutting gives 28 where
    // rounding would give 29. Likewise 0.856 gives 85 and not 86.
    EXPECT_EQ(ProposalEditorModel::confidenceText(0.29), "Confidence 28%");
    EXPECT_EQ(ProposalEditorModel::confidenceText(0.856), "Confidence 85%");
}

TEST_F(TasksModelsTest, EditsReachThePendingListAtOnceAndTheDueDayOnlyOnSave)
{
    const QList<CommitmentProposal> pending
        = propose(QStringLiteral("I need to call the dentist. I'll email the landlord about the heating."));
    ASSERT_EQ(pending.size(), 2);
    ASSERT_FALSE(pending[0].dueDate);
    // A quarter past nine, unlike the fixture's clock, so that the time of day in the saved due
    // date shows where it came from.
    const QDateTime opened = newYorkTime(3, 10, 9, 15);
    ProposalEditorModel editor(*store, pending[0], opened);
    EXPECT_FALSE(editor.dueEnabled());
    // The proposal has no due day, yet the editor already holds the opening moment as the value to
    // start from. It has no effect while the due switch is off.
    EXPECT_EQ(editor.dueDate(), opened);

    editor.setTask(QStringLiteral("Call the dentist about the crown"));
    editor.setPriority(CommitmentPriority::high);
    // Read from the store again, because the pending list above is a copy from before the edits.
    EXPECT_EQ(store->pendingProposals()[0].task, QStringLiteral("Call the dentist about the crown"));
    EXPECT_EQ(store->pendingProposals()[0].priority, CommitmentPriority::high);

    editor.setDueEnabled(true);
    editor.setDueDay(QDate(2026, 3, 12));
    // Until the save, the switch and the picked day live in the editor alone, unlike the task text
    // and the priority.
    EXPECT_FALSE(store->pendingProposals()[0].dueDate);

    // Saved five minutes after opening. A due time of 9:20 below would mean that the save moment
    // had been used in place of the opening one.
    editor.save(newYorkTime(3, 10, 9, 20));
    ASSERT_EQ(store->commitments().size(), 1);
    const Commitment saved = store->commitments().first();
    EXPECT_EQ(saved.title, QStringLiteral("Call the dentist about the crown"));
    // The picked day with the time the card was opened.
    EXPECT_EQ(saved.dueHint, newYorkTime(3, 12, 9, 15));
    // Saving takes the proposal out of the pending list, and the other one stays exactly as it was
    // proposed.
    EXPECT_EQ(store->pendingProposals(), QList<CommitmentProposal>({ pending[1] }));
}

TEST_F(TasksModelsTest, DueSwitchedOffDropsTheDueDayAndDismissTakesOnlyItsProposal)
{
    const QList<CommitmentProposal> pending = propose(QStringLiteral(
        "I need to renew the car insurance by Friday. I'll email the landlord. Remember to feed the cat."));
    ASSERT_EQ(pending.size(), 3);
    ASSERT_TRUE(pending[0].dueDate);

    // The middle one of three is dismissed, so a mistake in either direction would show: both
    // neighbours must remain, in their order.
    ProposalEditorModel middle(*store, pending[1], env.clock().now());
    middle.dismiss();
    EXPECT_EQ(store->pendingProposals(), QList<CommitmentProposal>({ pending[0], pending[2] }));

    ProposalEditorModel first(*store, pending[0], env.clock().now());
    // A proposal that comes with a due day opens with the switch on, the reverse of the undated
    // one in the test before.
    EXPECT_TRUE(first.dueEnabled());
    first.setDueEnabled(false);
    first.save(env.clock().now());
    ASSERT_EQ(store->commitments().size(), 1);
    // The saved task has no due hint although the sentence named Friday: the switch decides, not
    // the proposal's own date.
    EXPECT_FALSE(store->commitments().first().dueHint);
}

TEST_F(TasksModelsTest, PageCountsListAndFooterFollowTheStore)
{
    // Built while the store is still empty and kept for the whole test, so every later label has
    // to come from the store's current state.
    TasksPageModel page(*store);
    EXPECT_EQ(page.filterLabel(Filter::open), "Open (0)");
    EXPECT_EQ(page.filterLabel(Filter::all), "All (0)");
    EXPECT_EQ(page.summaryText(), "Tasks are mined from your dictation, offline.");
    EXPECT_FALSE(page.copyEnabled());
    EXPECT_EQ(page.emptyState(page.visibleCommitments().isEmpty()),
        TasksPageModel::EmptyState({ "waveform", "No tasks yet",
            "Say something like “I need to renew the car insurance” while dictating and it lands here." }));

    const QList<Commitment> tasks = dictate({ QStringLiteral("I need to renew the car insurance."),
        QStringLiteral("I need to call the dentist."), QStringLiteral("I'll email the landlord.") });
    ASSERT_EQ(tasks.size(), 3);
    // Tasks come back from dictate in spoken order, so this is the landlord. Dismissing changes
    // its status and leaves it in the store, where it still appears at the end of this test.
    page.dismiss(tasks[2].id);
    // Dismissed tasks count in "All" although no list shows them.
    EXPECT_EQ(page.filterLabel(Filter::open), "Open (2)");
    EXPECT_EQ(page.filterLabel(Filter::done), "Done (0)");
    EXPECT_EQ(page.filterLabel(Filter::all), "All (3)");
    page.setFilter(Filter::all);
    EXPECT_EQ(titlesOf(page.visibleCommitments()), QStringList({ "Call the dentist", "Renew the car insurance" }));
    EXPECT_EQ(page.summaryText(), "2 open · 0 done · mined offline from your dictation");

    // The store lists the newest first: landlord, dentist, car insurance. Index 1 is therefore the
    // dentist, and it is read from the store each time because the copies in tasks keep their old
    // status.
    page.toggle(store->commitments()[1], env.clock());
    EXPECT_EQ(store->commitments()[1].status, CommitmentStatus::completed);
    // Dictating three sentences moved the clock on by three minutes, so the completion time is
    // 9:03 and not the 9:00 of the setup.
    EXPECT_EQ(store->commitments()[1].completedAt, env.clock().now());
    page.toggle(store->commitments()[1], env.clock());
    EXPECT_EQ(store->commitments()[1].status, CommitmentStatus::open);

    page.remove(tasks[0].id);
    EXPECT_EQ(titlesOf(store->commitments()), QStringList({ "Email the landlord", "Call the dentist" }));
    // A second store on the same preferences reads what the first one saved, so the removal and
    // the order have to be stored, not just held in memory.
    const CommitmentStore reopened(UserDefaults::standard(), env.clock());
    EXPECT_EQ(titlesOf(reopened.commitments()), titlesOf(store->commitments()));
}

TEST_F(TasksModelsTest, QueryNarrowsTheListAndAsksTheStore)
{
    dictate({ QStringLiteral("I need to renew the car insurance."), QStringLiteral("I need to call the dentist.") });
    TasksPageModel page(*store);

    // Spaces alone are text to clear, but no question: no card appears and both tasks stay in the
    // list.
    page.setQuery(QStringLiteral("   "));
    EXPECT_TRUE(page.showsClearButton());
    EXPECT_FALSE(page.answerCard());
    EXPECT_EQ(page.visibleCommitments().size(), 2);

    page.setQuery(QStringLiteral("did I renew the car insurance?"));
    std::optional<TasksPageModel::AnswerCard> card = page.answerCard();
    ASSERT_TRUE(card);
    // The task was found but is still open, which this symbol tells apart from the one for no
    // match below. The list narrows to that task even though "did I" isn't in its title.
    EXPECT_EQ(card->symbol, "clock.badge.exclamationmark");
    EXPECT_EQ(card->heardText, QStringLiteral("Heard: “I need to renew the car insurance.”"));
    EXPECT_EQ(titlesOf(page.visibleCommitments()), QStringList({ "Renew the car insurance" }));

    // The Done list is empty while the card still answers.
    page.setFilter(Filter::done);
    EXPECT_TRUE(page.visibleCommitments().isEmpty());
    // The store has tasks, just none that are done, so the title differs from the "No tasks yet"
    // of an empty store.
    EXPECT_EQ(page.emptyState(true)->title, "Nothing here");
    EXPECT_TRUE(page.answerCard());

    page.setQuery(QStringLiteral("did I paint the fence"));
    card = page.answerCard();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->symbol, "questionmark.circle");
    // No task matches the fence, so the card still answers but has no sentence to quote.
    EXPECT_FALSE(card->heardText);
}

TEST_F(TasksModelsTest, CopyListIsTheOpenTasksOldestFirst)
{
    Commitment at9 = rowTask(CommitmentStatus::open, std::nullopt, std::nullopt);
    at9.title = QStringLiteral("Nine");
    at9.createdAt = newYorkTime(3, 4, 9);
    Commitment at8 = at9;
    // A copy carries the id of at9, so each needs a fresh one to be a task of its own.
    at8.id = QUuid::createUuid();
    at8.title = QStringLiteral("Eight");
    at8.createdAt = newYorkTime(3, 4, 8);
    at8.dueHint = newYorkTime(3, 4, 0);
    Commitment at10 = at9;
    at10.id = QUuid::createUuid();
    at10.title = QStringLiteral("Ten");
    at10.createdAt = newYorkTime(3, 4, 10);
    Commitment done = at9;
    done.id = QUuid::createUuid();
    done.title = QStringLiteral("Finished");
    done.status = CommitmentStatus::completed;
    // Given as 9, done, 8, 10, so neither this order nor its reverse puts the open tasks at 8, 9,
    // 10. The text can come out right only by sorting on the creation time.
    store->setCommitments({ at9, done, at8, at10 });

    TasksPageModel page(*store);
    EXPECT_EQ(page.copyText(), "Tasks\n- [ ] Eight (due Mar 4, 2026)\n- [ ] Nine\n- [ ] Ten");
    page.copyList(pasteboard);
    EXPECT_EQ(pasteboard.string(), page.copyText());
    // Copying changes the label, and it stays changed until resetCopied is called.
    EXPECT_EQ(page.copyLabel(), "Copied");
    page.resetCopied();
    EXPECT_EQ(page.copyLabel(), "Copy list");
}

} // namespace
