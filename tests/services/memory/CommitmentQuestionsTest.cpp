/*
 * Checks the store's answers to questions about stored tasks, and its search. The fixture fixes
 * locale, zone and time, because the answers contain written dates. dictate() fills the store as
 * speech does: it ingests a sentence, takes the resulting proposal and accepts it before the next
 * one. A question then loses its question phrases, the rest is matched by keywords, and the status
 * of the best match picks the outcome and message.
 */
#include "platform/UserDefaults.h"
#include "services/memory/CommitmentStore.h"
#include "support/NewYorkTime.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

class CommitmentQuestionsTest : public testing::Test
{
protected:
    // Declared before the store, so it is destroyed after the store that was built on its clock.
    TestEnvironment env;
    // A default-constructed QLocale copies the default in force at that moment, before SetUp()
    // changes it.
    QLocale previousLocale;
    std::unique_ptr<CommitmentStore> store;

    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        env.clock().setTimeZone(newYorkZone());
        env.clock().setNow(newYorkTime(3, 10, 9));
        store = std::make_unique<CommitmentStore>(UserDefaults::standard(), env.clock());
    }
    // The default locale belongs to the whole process, so later tests would otherwise inherit it.
    void TearDown() override { QLocale::setDefault(previousLocale); }

    // Each sentence dictated, its proposal accepted as it stands; returns the tasks in that order.
    QList<Commitment> dictate(const QStringList& sentences)
    {
        QList<Commitment> accepted;
        for (const QString& sentence : sentences) {
            store->ingest(sentence, QUuid::createUuid(), env.clock().now(), newYorkZone());
            // EXPECT and not ASSERT, as GoogleTest's fatal assertions need a function returning
            // void. The check below then keeps first() off an empty list.
            EXPECT_EQ(store->pendingProposals().size(), 1) << sentence.toStdString();
            if (store->pendingProposals().isEmpty())
                continue;
            // A sentence that creates no task is skipped, so the result can be shorter than the
            // input; tests that index it check the size first.
            if (std::optional<Commitment> task
                = store->acceptProposal(store->pendingProposals().first(), env.clock().now()))
                accepted << *task;
            // One minute between tasks gives each its own creation time, which decides between
            // equal scores.
            env.clock().setNow(env.clock().now().addSecs(60));
        }
        return accepted;
    }
};

QStringList questionTitles(const QList<Commitment>& commitments)
{
    QStringList titles;
    for (const Commitment& c : commitments)
        titles << c.title;
    return titles;
}

TEST(ExtractQuestionSubjectTest, TakesOffQuestionPhrasesAndTrailingWords)
{
    const struct
    {
        const char* question;
        const char* subject;
    } cases[] = {
        { "did I do it?", "do it" },
        { "  what about did I renew the insurance  ", "renew the insurance" },
        { "Did I Renew the Insurance", "Renew the Insurance" },
        { "DID I call Mara?", "call Mara" },
        // Each ending is looked at once, in order: the mark goes, the "yet" before it stays.
        { "did I renew the car insurance yet?", "renew the car insurance yet" },
        { "did I renew the car insurance yet", "renew the car insurance" },
        // " now" comes off before " done" is looked at.
        { "is the report done now", "the report" },
        { "Was the car washed now?", "the car washed now" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(extractQuestionSubject(QString::fromUtf8(c.question)), QString::fromUtf8(c.subject)) << c.question;

    // A pasted wall of 100,000 characters answers on the keystroke that follows it.
    const QString wall
        = QStringLiteral("did I ").repeated(10000) + QStringLiteral("renew it") + QStringLiteral("?").repeated(40000);
    // Of the roughly 100,000 characters, 60,000 are "did I " repeated and 40,000 are question
    // marks, and all of them go. The test checks the result and sets no time limit.
    EXPECT_EQ(extractQuestionSubject(wall), QStringLiteral("renew it"));
}

TEST_F(CommitmentQuestionsTest, AnswersByTheBestMatchesStatusWithItsDates)
{
    const QList<Commitment> tasks = dictate({ QStringLiteral("I need to renew the car insurance by Friday."),
        QStringLiteral("I need to call the dentist."), QStringLiteral("I need to book the car service."),
        QStringLiteral("I'll email the landlord about the heating.") });
    ASSERT_EQ(tasks.size(), 4);
    // The first answer below quotes this date.
    ASSERT_TRUE(tasks[0].dueHint);
    store->markCompleted(tasks[1].id, newYorkTime(3, 12, 15));
    store->dismiss(tasks[3].id);
    // A completed task without a completion date is needed, which markCompleted() does not give,
    // so a copy of a stored task is altered and put in directly. Its new id keeps it apart from
    // the task it was copied from.
    Commitment undated = store->commitments().first();
    undated.id = QUuid::createUuid();
    undated.title = QStringLiteral("Water the plants");
    undated.keywords = QStringList({ "water", "plants" });
    undated.status = CommitmentStatus::completed;
    undated.completedAt = std::nullopt;
    QList<Commitment> all = store->commitments();
    all << undated;
    store->setCommitments(all);

    const struct
    {
        const char* question;
        CommitmentAnswerOutcome outcome;
        const char* message;
    } cases[] = {
        { "did I renew the car insurance?", CommitmentAnswerOutcome::notDone,
            "Not yet — “Renew the car insurance” is still open (added Mar 10, 2026). Due Mar 13, 2026." },
        { "Did I call the dentist yet", CommitmentAnswerOutcome::done,
            "Yes — “Call the dentist” was marked done on Mar 12, 2026." },
        { "what about the landlord", CommitmentAnswerOutcome::notDone,
            "“Email the landlord” was dismissed from your list." },
        { "did I water the plants", CommitmentAnswerOutcome::done, "Yes — “Water the plants” was marked done." },
        { "did I book the car service", CommitmentAnswerOutcome::notDone,
            "Not yet — “Book the car service” is still open (added Mar 10, 2026)." },
        { "did I do it?", CommitmentAnswerOutcome::notFound,
            "Nothing to look up there yet — ask me about a task, like “did I renew the car insurance?”" },
        { "   ", CommitmentAnswerOutcome::notFound,
            "Nothing to look up there yet — ask me about a task, like “did I renew the car insurance?”" },
        { "did I paint the fence", CommitmentAnswerOutcome::notFound,
            "No record of that yet. Tasks show up here once you say something like “I need to…” out loud." },
    };
    for (const auto& c : cases) {
        const CommitmentAnswer answer = store->answer(QString::fromUtf8(c.question));
        EXPECT_EQ(answer.question, QString::fromUtf8(c.question));
        EXPECT_EQ(answer.outcome, c.outcome) << c.question;
        EXPECT_EQ(answer.message, QString::fromUtf8(c.message)) << c.question;
        EXPECT_EQ(answer.matches.isEmpty(), c.outcome == CommitmentAnswerOutcome::notFound) << c.question;
    }
}

TEST_F(CommitmentQuestionsTest, MatchesListEveryRankedTaskWhateverItsStatus)
{
    const QList<Commitment> tasks = dictate({ QStringLiteral("I need to renew the car insurance."),
        QStringLiteral("I need to renew the home insurance.") });
    ASSERT_EQ(tasks.size(), 2);
    store->markCompleted(tasks[0].id, newYorkTime(3, 11, 9));

    const CommitmentAnswer answer = store->answer(QStringLiteral("did I renew the car insurance?"));
    // Ranked best first: the car insurance matches every keyword, the home insurance two of three.
    EXPECT_EQ(questionTitles(answer.matches), QStringList({ "Renew the car insurance", "Renew the home insurance" }));
    // The home insurance task is still open and in the list too, but the best match alone decides.
    EXPECT_EQ(answer.outcome, CommitmentAnswerOutcome::done);
}

TEST_F(CommitmentQuestionsTest, SearchListsEverythingForNoKeywordsAndNarrowsOtherwise)
{
    dictate({ QStringLiteral("I need to renew the car insurance."), QStringLiteral("I need to call the dentist."),
        QStringLiteral("I need to wash the car.") });
    // Read from the store, so the test does not depend on the order in which it lists tasks.
    const QStringList stored = questionTitles(store->commitments());
    ASSERT_EQ(stored.size(), 3);

    EXPECT_EQ(questionTitles(store->search(QStringLiteral("   "))), stored);
    // Stop words alone leave no keywords, so this lists everything, like the blank query.
    EXPECT_EQ(questionTitles(store->search(QStringLiteral("did I do it"))), stored);
    EXPECT_EQ(questionTitles(store->search(QStringLiteral("dentist"))), QStringList({ "Call the dentist" }));
    // Keywords without a match give an empty list, not the full one.
    EXPECT_EQ(store->search(QStringLiteral("paint the fence")), QList<Commitment>());
}

TEST_F(CommitmentQuestionsTest, SearchKeepsATaskTheAnswerFindsTooWeak)
{
    dictate({ QStringLiteral("I need to renew the car insurance.") });
    // Two keywords of five match: enough for the list, not for an answer.
    const QString query = QStringLiteral("car insurance broker paperwork forms");
    EXPECT_EQ(questionTitles(store->search(query)), QStringList({ "Renew the car insurance" }));
    // Two of five is 0.4, which passes the search's limit and misses the one for an answer.
    EXPECT_EQ(store->answer(query).outcome, CommitmentAnswerOutcome::notFound);
}

} // namespace
