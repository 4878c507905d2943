/*
 * Checks the store that keeps tasks and proposals, through its public methods and the bytes it
 * writes to the user defaults. Dictated text enters by ingest() and waits as proposals, which live
 * in memory; acceptProposal() turns one into a stored task, which is then changed by its id.
 * Several tests launch again after acting, so that they see what was really saved. Others plant
 * bytes before the store is built, to test loading. Times come from the environment's clock or are
 * passed in, so no result depends on the real date.
 */
#include "services/memory/CommitmentStore.h"

#include "core/Identifiers.h"
#include "core/TextMetrics.h"
#include "platform/UserDefaults.h"
#include "services/memory/CommitmentProposals.h"
#include "support/NewYorkTime.h"
#include "support/QtPrinters.h"
#include "support/SignalCounter.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>
#include <QLocale>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <vector>

namespace {

class CommitmentStoreTest : public testing::Test
{
protected:
    TestEnvironment env;

    void SetUp() override
    {
        env.clock().setTimeZone(newYorkZone());
        env.clock().setNow(newYorkTime(3, 10, 9));
    }

    UserDefaults& defaults() { return UserDefaults::standard(); }
    std::unique_ptr<CommitmentStore> makeStore() { return std::make_unique<CommitmentStore>(defaults(), env.clock()); }
    // The next launch: a new store over what reached the disk.
    std::unique_ptr<CommitmentStore> restart(
        std::unique_ptr<CommitmentStore> store, const QDateTime& at = newYorkTime(3, 10, 9))
    {
        // The old store goes before the relaunch, as it was built on the defaults and clock of the
        // running environment.
        store.reset();
        env.relaunch();
        env.clock().setTimeZone(newYorkZone());
        env.clock().setNow(at);
        return makeStore();
    }
    // A missing key and an empty value both read as empty bytes here, so tests that need the
    // difference ask contains().
    QByteArray storedBytes() { return defaults().data(CommitmentStore::kStorageKey).value_or(QByteArray()); }
    QStringList unreadableCopies()
    {
        QStringList keys = defaults().keys();
        keys.removeIf([](const QString& key) { return !key.startsWith(CommitmentStore::kUnreadableKeyPrefix); });
        return keys;
    }
};

// Not pending until a test hands it to the store. Each call makes a new id, so two proposals with
// the same words are still different ones.
CommitmentProposal proposal(const QString& task, const QString& sentence = {})
{
    CommitmentProposal p;
    p.id = QUuid::createUuid();
    p.task = task;
    p.sourceSentence = sentence.isEmpty() ? QStringLiteral("I need to ") + task + u'.' : sentence;
    p.confidence = 0.8;
    p.proposedAt = newYorkTime(3, 10, 8);
    return p;
}

// Keywords are left empty, so where such a task is recognised again it is by its title.
Commitment task(const QString& title, const QDateTime& createdAt, CommitmentStatus status = CommitmentStatus::open,
    std::optional<QDateTime> completedAt = std::nullopt)
{
    Commitment c;
    c.id = QUuid::createUuid();
    c.title = title;
    c.rawSentence = title;
    c.createdAt = createdAt;
    c.lastMentionedAt = createdAt;
    c.status = status;
    c.completedAt = completedAt;
    return c;
}

QStringList titles(const QList<Commitment>& commitments)
{
    QStringList list;
    for (const Commitment& c : commitments)
        list << c.title;
    return list;
}

TEST_F(CommitmentStoreTest, StartsEmptyAndWritesNothingBeforeTheFirstSave)
{
    auto store = makeStore();
    EXPECT_TRUE(store->commitments().isEmpty());
    EXPECT_FALSE(store->lastIngest());
    store = restart(std::move(store));
    // Not even an empty list is written by building and destroying a store.
    EXPECT_FALSE(defaults().contains(CommitmentStore::kStorageKey));
}

TEST_F(CommitmentStoreTest, AnAcceptedTaskSurvivesARestartAndChangesState)
{
    auto store = makeStore();
    // The title is cleaned as it is accepted.
    CommitmentProposal accepted = proposal(QStringLiteral("renew  the car insurance."));
    accepted.context = QStringLiteral("car");
    accepted.priority = CommitmentPriority::high;
    accepted.dueDate = newYorkTime(3, 13, 0);
    accepted.sourceEntryID = QUuid::createUuid();
    const CommitmentProposal other = proposal(QStringLiteral("book the dentist"));
    // The accepted proposal stands second, so the check below shows that it is removed by identity
    // and not by position.
    store->setPendingProposals({ other, accepted });
    store->setCommitments({ task(QStringLiteral("Older task"), newYorkTime(3, 1, 9)) });

    SignalCounter summaries(store.get(), &CommitmentStore::lastIngestChanged);
    const QDateTime now = newYorkTime(3, 10, 9, 30);
    // 9:30 differs from the clock's 9:00, so the two times checked below must come from the
    // argument.
    const std::optional<Commitment> created = store->acceptProposal(accepted, now);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->title, QStringLiteral("Renew the car insurance"));
    EXPECT_EQ(created->rawSentence, accepted.sourceSentence);
    EXPECT_EQ(created->createdAt, now);
    EXPECT_EQ(created->lastMentionedAt, now);
    EXPECT_EQ(created->dueHint, accepted.dueDate);
    // Taken from the cleaned title, without the stop word "the".
    EXPECT_EQ(created->keywords, QStringList({ "renew", "car", "insurance" }));
    // The proposal's empty person becomes no person instead of an empty string.
    EXPECT_FALSE(created->person);
    EXPECT_EQ(created->context, QStringLiteral("car"));
    EXPECT_EQ(created->priority, CommitmentPriority::high);
    EXPECT_EQ(created->confidence, 0.8);
    EXPECT_EQ(created->sourceEntryID, accepted.sourceEntryID);
    EXPECT_EQ(titles(store->commitments()), QStringList({ "Renew the car insurance", "Older task" }));
    EXPECT_EQ(store->pendingProposals(), QList<CommitmentProposal> { other });
    EXPECT_EQ(store->lastIngest(), (CommitmentIngestSummary { { *created }, {} }));
    EXPECT_EQ(summaries.count(), 1);

    store = restart(std::move(store));
    EXPECT_EQ(store->commitments().value(0), *created);
    // Proposals are not saved: the other one was still pending before the restart.
    EXPECT_TRUE(store->pendingProposals().isEmpty());

    const QDateTime doneAt = newYorkTime(3, 11, 18);
    // Saves by itself; otherwise the restart below would lose the change.
    store->markCompleted(created->id, doneAt);
    store = restart(std::move(store));
    EXPECT_EQ(store->commitments().value(0).status, CommitmentStatus::completed);
    EXPECT_EQ(store->commitments().value(0).completedAt, doneAt);
    EXPECT_EQ(titles(store->completedCommitments()), QStringList({ "Renew the car insurance" }));
    EXPECT_EQ(titles(store->openCommitments()), QStringList({ "Older task" }));

    // Dismissing a finished task keeps when it was finished; reopening forgets it and its sentence.
    store->dismiss(created->id);
    EXPECT_EQ(store->commitments().value(0).status, CommitmentStatus::dismissed);
    EXPECT_EQ(store->commitments().value(0).completedAt, doneAt);
    QList<Commitment> withSentence = store->commitments();
    // Set by hand, so that reopening has a sentence to forget. The reopen below also saves the
    // list, as the restart after it shows.
    withSentence[0].completionSentence = QStringLiteral("Renewed the car insurance.");
    store->setCommitments(withSentence);
    store->reopen(created->id);
    store = restart(std::move(store));
    const Commitment reopened = store->commitments().value(0);
    EXPECT_EQ(reopened.status, CommitmentStatus::open);
    EXPECT_FALSE(reopened.completedAt || reopened.completionSentence);

    // An id no task has changes nothing and writes nothing.
    const QByteArray before = storedBytes();
    SignalCounter changes(store.get(), &CommitmentMemoryManager::commitmentsChanged);
    store->markCompleted(QUuid::createUuid(), doneAt);
    store->dismiss(QUuid::createUuid());
    store->reopen(QUuid::createUuid());
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(storedBytes(), before);
}

TEST_F(CommitmentStoreTest, AcceptingWhatIsNotANewTaskCreatesNone)
{
    auto store = makeStore();
    const Commitment existing = task(QStringLiteral("Renew the car insurance"), newYorkTime(3, 1, 9));
    store->setCommitments({ existing });
    // Written now, so the later comparison of bytes has a starting point.
    store->save();
    const QByteArray stored = storedBytes();

    // No longer pending.
    EXPECT_FALSE(store->acceptProposal(proposal(QStringLiteral("wash the car")), newYorkTime(3, 10, 9)));

    // Edited into nothing but stop words, or into nothing at all once cleaned: dropped.
    for (const char* edit : { "do it now", " ?! " }) {
        CommitmentProposal emptied = proposal(QStringLiteral("wash the car"));
        const CommitmentProposal kept = proposal(QStringLiteral("book the dentist"));
        // The same proposal is pending twice, and rejecting it has to remove both copies.
        store->setPendingProposals({ emptied, kept, emptied });
        // Edited after the list was set, so the pending copy still has the old words and the store
        // has to find it by id.
        emptied.task = QString::fromLatin1(edit);
        EXPECT_FALSE(store->acceptProposal(emptied, newYorkTime(3, 10, 9))) << edit;
        EXPECT_EQ(store->pendingProposals(), QList<CommitmentProposal> { kept }) << edit;
    }

    // The same keywords as an open task: that task, untouched and not written again.
    const CommitmentProposal repeat = proposal(QStringLiteral("renewing car insurance"));
    store->setPendingProposals({ repeat });
    // "renewing" stems to "renew", which gives the same three keywords as the stored title. The
    // caller gets the existing task with its old id.
    EXPECT_EQ(store->acceptProposal(repeat, newYorkTime(3, 10, 9)), existing);
    EXPECT_TRUE(store->pendingProposals().isEmpty());
    EXPECT_EQ(store->commitments(), QList<Commitment> { existing });
    EXPECT_EQ(storedBytes(), stored);
    // Nothing was added, so there is no summary to show.
    EXPECT_FALSE(store->lastIngest());

    // Once that task is done, the same words make a new one.
    store->markCompleted(existing.id, newYorkTime(3, 9, 9));
    // Needed again because the acceptance above used the proposal up. A finished task does not
    // block a repeat as an open one does.
    store->setPendingProposals({ repeat });
    const auto created = store->acceptProposal(repeat, newYorkTime(3, 10, 9));
    ASSERT_TRUE(created);
    EXPECT_NE(created->id, existing.id);
    EXPECT_EQ(store->commitments().size(), 2);
}

TEST_F(CommitmentStoreTest, KeepsConfidenceBetweenZeroAndOne)
{
    auto store = makeStore();
    struct Case
    {
        const char* task;
        double given;
        double kept;
    };
    // Values outside the range move to the nearer end. NaN compares false with any number, so a
    // plain comparison with the limits would let it through; it must become 0.0.
    const Case cases[] { { "call the plumber", 1.4, 1.0 }, { "buy flowers", -0.2, 0.0 },
        { "water the plants", 0.0, 0.0 }, { "renew the passport", 0.65, 0.65 },
        { "book the flight", std::numeric_limits<double>::quiet_NaN(), 0.0 } };
    for (const Case& c : cases) {
        CommitmentProposal p = proposal(QString::fromLatin1(c.task));
        p.confidence = c.given;
        store->setPendingProposals({ p });
        const auto created = store->acceptProposal(p, newYorkTime(3, 10, 9));
        ASSERT_TRUE(created);
        EXPECT_EQ(created->confidence, c.kept) << c.task;
    }
    EXPECT_EQ(store->commitments().size(), 5);
}

TEST_F(CommitmentStoreTest, BeyondCapacityDropsWhatWasFinishedLongestAgo)
{
    const QDateTime day = newYorkTime(1, 1, 9);
    QList<Commitment> full;
    for (int i = 0; i < CommitmentStore::kCapacity; ++i)
        full.append(task(QStringLiteral("Open task %1").arg(i), day.addDays(i % 50)));
    // Ten finished tasks: the one finished first goes, whatever its creation date; without a completion
    // date the creation date counts.
    for (int i = 0; i < 10; ++i) {
        // Tasks 0, 7, 14 and so on up to 63 are finished, on day 100 - i. Task 0 was finished on
        // day 100 and task 56, with i = 8, on day 92, so a higher index means an earlier finish.
        full[i * 7].status = i % 2 ? CommitmentStatus::completed : CommitmentStatus::dismissed;
        full[i * 7].completedAt = day.addDays(100 - i);
    }
    full[63].status = CommitmentStatus::dismissed;
    full[63].completedAt.reset();
    // Without a completion date, day 91 counts for task 63, one day before task 56. It therefore
    // goes first although it was created later than the rest of the list.
    full[63].createdAt = day.addDays(91);

    auto store = makeStore();
    store->setCommitments(full);
    CommitmentProposal p = proposal(QStringLiteral("Buy flowers"));
    store->setPendingProposals({ p });
    ASSERT_TRUE(store->acceptProposal(p, newYorkTime(3, 10, 9)));
    // The new task pushed the list one over the limit, and one finished task made room.
    EXPECT_EQ(store->commitments().size(), CommitmentStore::kCapacity);
    EXPECT_FALSE(titles(store->commitments()).contains(QStringLiteral("Open task 63")));
    EXPECT_EQ(store->commitments().value(0).title, QStringLiteral("Buy flowers"));

    p = proposal(QStringLiteral("water the plants"));
    store->setPendingProposals({ p });
    ASSERT_TRUE(store->acceptProposal(p, newYorkTime(3, 10, 9)));
    // Task 63 is gone, so task 56 from day 92 is now the oldest finish.
    EXPECT_FALSE(titles(store->commitments()).contains(QStringLiteral("Open task 56")));
    EXPECT_EQ(store->commitments().size(), CommitmentStore::kCapacity);

    // Open tasks are never dropped.
    QList<Commitment> allOpen;
    for (int i = 0; i < CommitmentStore::kCapacity; ++i)
        allOpen.append(task(QStringLiteral("Open task %1").arg(i), day));
    store->setCommitments(allOpen);
    p = proposal(QStringLiteral("call the plumber"));
    store->setPendingProposals({ p });
    ASSERT_TRUE(store->acceptProposal(p, newYorkTime(3, 10, 9)));
    // With no finished task to drop, the list grows past the capacity.
    EXPECT_EQ(store->commitments().size(), CommitmentStore::kCapacity + 1);
    store = restart(std::move(store));
    // Loading does not cut the list to the capacity either.
    EXPECT_EQ(store->commitments().size(), CommitmentStore::kCapacity + 1);
}

// A stored list can hold an id twice (the store never makes one, a copied or edited file can): the
// finished copy goes, the open task with the same id stays.
TEST_F(CommitmentStoreTest, BeyondCapacityKeepsAnOpenTaskThatSharesItsIdWithAFinishedOne)
{
    const QDateTime day = newYorkTime(1, 1, 9);
    const Commitment open = task(QStringLiteral("Call Anna"), day);
    Commitment finishedTwin = open;
    finishedTwin.title = QStringLiteral("Call Anna again");
    finishedTwin.status = CommitmentStatus::dismissed;
    QList<Commitment> stored { open, finishedTwin };
    for (int i = 2; i < CommitmentStore::kCapacity; ++i)
        stored.append(task(QStringLiteral("Open task %1").arg(i), day));
    // Written straight to the defaults, as an edited file would leave it, so the store meets the
    // shared id while loading.
    defaults().setData(CommitmentStore::kStorageKey,
        QJsonDocument(encodeCommitments(stored, CommitmentDateStyle::referenceSeconds)).toJson());

    auto store = makeStore();
    // Full from the start, with both tasks of the shared id counted, so one more task forces
    // exactly one out.
    ASSERT_EQ(store->commitments().size(), CommitmentStore::kCapacity);
    const CommitmentProposal p = proposal(QStringLiteral("Buy flowers"));
    store->setPendingProposals({ p });
    ASSERT_TRUE(store->acceptProposal(p, newYorkTime(3, 10, 9)));
    EXPECT_EQ(store->commitments().size(), CommitmentStore::kCapacity);
    EXPECT_TRUE(titles(store->commitments()).contains(QStringLiteral("Call Anna")));
    EXPECT_FALSE(titles(store->commitments()).contains(QStringLiteral("Call Anna again")));
}

TEST_F(CommitmentStoreTest, TasksStoredUnderOneIdEachGetTheirOwnAndChangeAlone)
{
    // What the user does to the second of two tasks stored under one id; the first must stay open.
    struct Case
    {
        const char* name;
        // Reopening needs a task that is not open at first, so the start status differs by case.
        CommitmentStatus secondStartsAs;
        std::function<void(CommitmentStore&, const QUuid&)> act;
        QStringList after;
    };
    const QDateTime doneAt = newYorkTime(3, 10, 8);
    const std::vector<Case> cases {
        { "tick", CommitmentStatus::open, [&](CommitmentStore& s, const QUuid& id) { s.markCompleted(id, doneAt); },
            { "Call Anna: open", "Pay the rent: completed" } },
        { "dismiss", CommitmentStatus::open, [](CommitmentStore& s, const QUuid& id) { s.dismiss(id); },
            { "Call Anna: open", "Pay the rent: dismissed" } },
        { "reopen", CommitmentStatus::dismissed, [](CommitmentStore& s, const QUuid& id) { s.reopen(id); },
            { "Call Anna: open", "Pay the rent: open" } },
        // As the tasks page deletes: the list without the task, then a save.
        { "delete", CommitmentStatus::open,
            [](CommitmentStore& s, const QUuid& id) {
                // Removal by id would delete both tasks if they still shared one.
                QList<Commitment> kept = s.commitments();
                kept.removeIf([&id](const Commitment& t) { return t.id == id; });
                s.setCommitments(kept);
                s.save();
            },
            { "Call Anna: open" } },
    };
    const auto describe = [](const QList<Commitment>& commitments) {
        QStringList lines;
        for (const Commitment& c : commitments)
            lines << c.title + QStringLiteral(": ") + commitmentStatusRawValue(c.status);
        return lines;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Commitment first = task(QStringLiteral("Call Anna"), newYorkTime(3, 1, 9));
        Commitment second = task(QStringLiteral("Pay the rent"), newYorkTime(3, 2, 9), c.secondStartsAs);
        second.id = first.id;
        defaults().setData(CommitmentStore::kStorageKey,
            QJsonDocument(encodeCommitments({ first, second }, CommitmentDateStyle::referenceSeconds)).toJson());

        auto store = makeStore();
        const QList<Commitment> loaded = store->commitments();
        ASSERT_EQ(loaded.size(), 2);
        // The first task keeps the stored id, and the later one gets a new one.
        EXPECT_EQ(loaded[0].id, first.id);
        EXPECT_NE(loaded[1].id, first.id);
        EXPECT_FALSE(loaded[1].id.isNull());
        // The new id is stored at once, so the next launch finds the same two ids.
        store = restart(std::move(store));
        EXPECT_EQ(store->commitments(), loaded);

        // The id as loaded must be used, since the stored one now belongs to the first task alone.
        c.act(*store, loaded[1].id);
        store = restart(std::move(store));
        EXPECT_EQ(describe(store->commitments()), c.after);
    }
}

TEST_F(CommitmentStoreTest, UnreadableDataIsKeptAsideAndTheListStartsEmpty)
{
    const QByteArray valid
        = QJsonDocument(encodeCommitments({ task(QStringLiteral("Call Anna"), newYorkTime(3, 1, 9)) },
                            CommitmentDateStyle::referenceSeconds))
              .toJson(QJsonDocument::Compact);
    QByteArray badStatus = valid;
    // Well-formed JSON with a status the store does not know. One bad entry makes the whole list
    // unreadable.
    badStatus.replace("\"open\"", "\"finished\"");
    // Four ways to be unreadable: no JSON, an object where a list belongs, an unknown status, and
    // an entry without its fields.
    const QList<QByteArray> cases { "not json at all", "{\"id\":1}", badStatus,
        // Large enough to live in a file of its own.
        QByteArray("[") + QByteArray(40000, ' ') + "{}]" };
    for (const QByteArray& bytes : cases) {
        // Copies are named by second and the loop returns to the same second, so the previous
        // case's copy has to go first.
        for (const QString& key : unreadableCopies())
            defaults().remove(key);
        defaults().setData(CommitmentStore::kStorageKey, bytes);
        // The restart in the previous round moved the clock to 11 March.
        env.clock().setNow(newYorkTime(3, 10, 9));
        auto store = makeStore();
        EXPECT_TRUE(store->commitments().isEmpty()) << bytes.left(40).toStdString();
        const QString copy
            = CommitmentStore::kUnreadableKeyPrefix + QString::number(newYorkTime(3, 10, 9).toSecsSinceEpoch());
        EXPECT_EQ(unreadableCopies(), QStringList { copy });
        EXPECT_EQ(defaults().data(copy), bytes);
        // The unreadable bytes also stay where they were, until a save replaces them.
        EXPECT_EQ(storedBytes(), bytes);

        // The same bytes at the next launch are not copied again; the next save replaces them.
        store = restart(std::move(store), newYorkTime(3, 11, 9));
        // A day later a second copy would have another name, so the single key shows that none was
        // made.
        EXPECT_EQ(unreadableCopies(), QStringList { copy });
        store->clearAll();
        EXPECT_EQ(storedBytes(), QByteArray("[]"));
        // Clearing the list leaves the copy alone, so the old bytes remain.
        EXPECT_EQ(defaults().data(copy), bytes);
    }
}

TEST_F(CommitmentStoreTest, ASaveThatCannotEncodeKeepsTheStoredList)
{
    auto store = makeStore();
    store->setCommitments({ task(QStringLiteral("Call Anna"), newYorkTime(3, 1, 9)) });
    store->save();
    const QByteArray stored = storedBytes();
    // A null creation time cannot be written as a date, which makes the whole save fail.
    Commitment broken = task(QStringLiteral("Broken"), QDateTime());
    // The valid task comes along to show that the save is all or nothing: a list with just the
    // encodable task must not be written either.
    store->setCommitments({ broken, store->commitments().value(0) });
    store->save();
    EXPECT_EQ(storedBytes(), stored);
    EXPECT_EQ(store->commitments().size(), 2);
}

TEST_F(CommitmentStoreTest, DueTasksAreOpenTasksDueTodayOrEarlierInTheUsersZone)
{
    auto store = makeStore();
    // New York's clocks go forward on 8 March 2026 at 2:00, so this day has 23 hours. Midnight
    // plus 24 hours would be 1:00 on 9 March and would wrongly take in the task due at 0:00 that
    // day.
    env.clock().setNow(newYorkTime(3, 8, 1, 30));
    Commitment lateYesterday = task(QStringLiteral("late yesterday"), newYorkTime(3, 1, 9));
    lateYesterday.dueHint = newYorkTime(3, 7, 23, 59);
    Commitment today = task(QStringLiteral("today"), newYorkTime(3, 1, 9));
    today.dueHint = newYorkTime(3, 8, 0);
    Commitment laterToday = task(QStringLiteral("later today"), newYorkTime(3, 1, 9));
    laterToday.dueHint = newYorkTime(3, 8, 22);
    Commitment tomorrow = task(QStringLiteral("tomorrow"), newYorkTime(3, 1, 9));
    tomorrow.dueHint = newYorkTime(3, 9, 0);
    // Due yesterday like the task it is copied from, but finished, so it must not show up.
    Commitment doneEarlier = lateYesterday;
    doneEarlier.title = QStringLiteral("done");
    doneEarlier.status = CommitmentStatus::completed;
    const Commitment undated = task(QStringLiteral("undated"), newYorkTime(3, 1, 9));
    store->setCommitments({ tomorrow, laterToday, doneEarlier, undated, today, lateYesterday });
    // The result keeps the order of the stored list and is not sorted by due time.
    EXPECT_EQ(titles(store->dueCommitments()), QStringList({ "later today", "today", "late yesterday" }));

    // Read in Tokyo, 22:00 in New York is already the next day; and at noon in New York so is today.
    env.clock().setTimeZone(QTimeZone("Asia/Tokyo"));
    // The clock's 1:30 is 15:30 on 8 March in Tokyo. The task at 0:00 in New York falls at 14:00
    // that day and is still due, while the one at 22:00 falls at 11:00 on 9 March.
    EXPECT_EQ(titles(store->dueCommitments()), QStringList({ "today", "late yesterday" }));
    env.clock().setNow(newYorkTime(3, 8, 12));
    // Noon in New York is 1:00 on 9 March in Tokyo, and 0:00 on 9 March in New York is 13:00 on
    // that same Tokyo day.
    EXPECT_EQ(titles(store->dueCommitments()), QStringList({ "tomorrow", "later today", "today", "late yesterday" }));

    // São Paulo's 4 November 2018 began at 1:00: there was no midnight.
    const QTimeZone saoPaulo("America/Sao_Paulo");
    env.clock().setTimeZone(saoPaulo);
    env.clock().setNow(QDateTime(QDate(2018, 11, 4), QTime(8, 0), saoPaulo));
    Commitment firstInstant = task(QStringLiteral("first instant"), newYorkTime(3, 1, 9));
    firstInstant.dueHint = QDateTime(QDate(2018, 11, 4), QTime(1, 0), saoPaulo);
    Commitment dayBefore = task(QStringLiteral("day before"), newYorkTime(3, 1, 9));
    dayBefore.dueHint = QDateTime(QDate(2018, 11, 3), QTime(23, 30), saoPaulo);
    Commitment dayAfter = task(QStringLiteral("day after"), newYorkTime(3, 1, 9));
    // This day too has 23 hours: 24 hours after its first instant is 1:00 on 5 November, which
    // would include this task.
    dayAfter.dueHint = QDateTime(QDate(2018, 11, 5), QTime(0, 0), saoPaulo);
    store->setCommitments({ dayAfter, firstInstant, dayBefore });
    EXPECT_EQ(titles(store->dueCommitments()), QStringList({ "first instant", "day before" }));
}

QStringList proposedTasks(const QList<CommitmentProposal>& proposals)
{
    QStringList tasks;
    for (const CommitmentProposal& p : proposals)
        tasks << p.task;
    return tasks;
}

TEST_F(CommitmentStoreTest, IngestProposesEachTaskOnceWhileItIsPendingOrOpen)
{
    auto store = makeStore();
    const QString dictation = QStringLiteral("  I need to call the dentist tomorrow. I'll email the landlord about the "
                                             "heating.\nRemember to feed the cat  ");
    const QUuid entry = QUuid::createUuid();
    const QDateTime now = newYorkTime(3, 10, 9);
    SignalCounter changes(store.get(), &CommitmentMemoryManager::pendingProposalsChanged);
    store->ingest(dictation, entry, now, newYorkZone());
    const QStringList tasks = proposedTasks(store->pendingProposals());
    ASSERT_EQ(tasks, QStringList({ "Call the dentist", "Email the landlord", "Feed the cat" }));
    // One signal for the whole dictation, not one per proposal.
    EXPECT_EQ(changes.count(), 1);
    for (const CommitmentProposal& p : store->pendingProposals()) {
        EXPECT_EQ(p.sourceEntryID, entry);
        EXPECT_EQ(p.proposedAt, now);
        // The spaces around the dictation must not reach a sentence.
        EXPECT_EQ(p.sourceSentence, TextMetrics::trimmed(p.sourceSentence));
    }
    // "Tomorrow" is read in the zone passed to ingest(), as the start of that day.
    EXPECT_EQ(store->pendingProposals().value(0).dueDate, newYorkTime(3, 11, 0));
    // Proposals wait in memory, so ingesting alone stores nothing.
    EXPECT_FALSE(defaults().contains(CommitmentStore::kStorageKey));

    // Again while they wait: nothing new.
    store->ingest(dictation, QUuid::createUuid(), now.addSecs(60), newYorkZone());
    EXPECT_EQ(proposedTasks(store->pendingProposals()), tasks);
    EXPECT_EQ(changes.count(), 1);

    // Accepted, the task is not proposed again while it is open; done or dismissed, it is.
    const CommitmentProposal dentist = store->pendingProposals().value(0);
    const auto accepted = store->acceptProposal(dentist, now);
    ASSERT_TRUE(accepted);
    store->ingest(dictation, QUuid::createUuid(), now, newYorkZone());
    // The dentist is blocked by the open task, and the other two by their pending proposals.
    EXPECT_EQ(proposedTasks(store->pendingProposals()), QStringList({ "Email the landlord", "Feed the cat" }));
    store->dismiss(accepted->id);
    store->ingest(dictation, QUuid::createUuid(), now, newYorkZone());
    // Proposed again, the dentist joins at the end of the waiting list.
    EXPECT_EQ(proposedTasks(store->pendingProposals()),
        QStringList({ "Email the landlord", "Feed the cat", "Call the dentist" }));

    // The same task twice in one dictation is proposed once; so is a task said in other words.
    store->clearAll();
    const QString repeated = QStringLiteral("I'll feed the cat. Later I will feed the cats. I have to feed that cat.");
    // Shows first that the extractor finds three tasks, so the reduction to one is the store's
    // work. "feed the cat", "feed the cats" and "feed that cat" share their keywords.
    ASSERT_EQ(extractCommitmentProposals(repeated, now, CommitmentCalendar(newYorkZone())).size(), 3);
    store->ingest(repeated, std::nullopt, now, newYorkZone());
    EXPECT_EQ(proposedTasks(store->pendingProposals()), QStringList({ "Feed the cat" }));
}

TEST_F(CommitmentStoreTest, UpdatesAndClearsProposals)
{
    auto store = makeStore();
    const CommitmentProposal first = proposal(QStringLiteral("call Anna"));
    const CommitmentProposal second = proposal(QStringLiteral("book the dentist"));
    store->setPendingProposals({ first, second });
    CommitmentProposal edited = second;
    // Same id, new words: updateProposal() finds the entry by id and replaces it in its place.
    edited.task = QStringLiteral("book the dentist for Mia");
    store->updateProposal(edited);
    store->updateProposal(proposal(QStringLiteral("unknown")));
    EXPECT_EQ(store->pendingProposals(), (QList<CommitmentProposal> { first, edited }));
    EXPECT_EQ(store->pendingProposalCount(), 2);
    EXPECT_FALSE(defaults().contains(CommitmentStore::kStorageKey));

    // Gives clearAll() a stored task and a summary to clear, besides the waiting proposal.
    ASSERT_TRUE(store->acceptProposal(first, newYorkTime(3, 10, 9)));
    SignalCounter proposals(store.get(), &CommitmentMemoryManager::pendingProposalsChanged);
    store->clearAll();
    EXPECT_TRUE(store->commitments().isEmpty());
    EXPECT_TRUE(store->pendingProposals().isEmpty());
    EXPECT_FALSE(store->lastIngest());
    EXPECT_GE(proposals.count(), 1);
    EXPECT_EQ(storedBytes(), QByteArray("[]"));
}

TEST(CommitmentDateFormatterTest, WritesTheMediumDateInTheUsersZone)
{
    TestEnvironment env;
    // Holds the default locale so that the last line can restore it, as this test has no fixture
    // to do so.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    env.clock().setTimeZone(newYorkZone());
    // 3:00 UTC on 6 March is 22:00 on 5 March in New York and 4:00 on 6 March in Berlin, so the
    // zone changes the written day.
    const QDateTime lateEvening = QDateTime(QDate(2026, 3, 6), QTime(3, 0), Qt::UTC);
    EXPECT_EQ(commitmentDateFormatter().string(lateEvening), QStringLiteral("Mar 5, 2026"));
    env.clock().setTimeZone(QTimeZone("Europe/Berlin"));
    // The same instant after a change of zone: a zone remembered from the first call would still
    // give 5 March.
    EXPECT_EQ(commitmentDateFormatter().string(lateEvening), QStringLiteral("Mar 6, 2026"));
    QLocale::setDefault(previous);
}

} // namespace
