/*
 * Checks how an extracted task becomes a proposal. A title is split into task, person and context,
 * the sentence gives a priority and a confidence, and each proposal gets an id of its own. The
 * first test covers the split alone; the others run whole sentences through the extractor with a
 * fixed time and zone.
 */
#include "services/memory/CommitmentProposals.h"

#include "support/QtPrinters.h"

#include <QSet>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <optional>

namespace {

const QTimeZone& proposalZone()
{
    static const QTimeZone zone("America/Sao_Paulo");
    return zone;
}

// Tuesday 10 March 2026, 18:00 in São Paulo.
QDateTime proposalReference()
{
    return QDateTime(QDate(2026, 3, 10), QTime(18, 0), proposalZone());
}

} // namespace

TEST(CommitmentProposals, SplitsTaskPersonAndContext)
{
    struct Case
    {
        const char* title;
        // In the order task, person, context; a part that is not found is an empty string.
        CommitmentTaskParts parts;
    };
    // The preposition itself is dropped: "about" and "for" lead to a context, "with" to a person
    // while none is known. "Send invoices" stays whole, because with nothing left to send
    // "invoices" is not taken as a person.
    for (const Case& c : {
             Case { "Call the plumber about the leak", { "Call the plumber", "", "the leak" } },
             Case { "Book a table for the anniversary", { "Book a table", "", "the anniversary" } },
             Case { "Have lunch with the new hire", { "Have lunch", "the new hire", "" } },
             // The person is the first word after "send"; a following article goes.
             Case { "Send accounting the quarterly figures", { "Send quarterly figures", "accounting", "" } },
             Case { "Send the report to the bank", { "Send report to the bank", "the", "" } },
             Case { "Send invoices", { "Send invoices", "", "" } },
             // A person already found keeps "with" as context.
             Case { "Send Anna the notes with comments", { "Send notes", "Anna", "comments" } },
             // The leftmost preposition takes the rest; a comma after it prevents the match.
             Case { "Meet Bob for coffee in town", { "Meet Bob", "", "coffee in town" } },
             Case { "Meet Bob for coffee, then lunch", { "Meet Bob for coffee, then lunch", "", "" } },
             // After the last comma a preposition still takes the rest, also right after the comma.
             Case { "Call Bob about the report, then with Ann", { "Call Bob about the report, then", "Ann", "" } },
             Case { "Email Bob,about the report", { "Email Bob", "", "the report" } },
         }) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(splitCommitmentTask(QString::fromUtf8(c.title)), c.parts);
    }
}

TEST(CommitmentProposals, PriorityAndConfidenceFromTheSentence)
{
    struct Case
    {
        const char* text;
        const char* task;
        const char* person;
        const char* context;
        std::optional<QDate> due;
        CommitmentPriority priority;
        double confidence;
    };
    const CommitmentCalendar calendar(proposalZone());
    // The first row has an intention phrase, a context and a due day, and scores 0.90. The last
    // row adds a person and high priority, which together are worth the 0.10 that brings the sum
    // to 1.0.
    for (const Case& c : {
             Case { "I need to call the plumber about the leak tomorrow", "Call the plumber", "", "the leak",
                 QDate(2026, 3, 11), CommitmentPriority::normal, 0.90 },
             Case { "Urgent: I need to renew the passport", "Renew the passport", "", "", std::nullopt,
                 CommitmentPriority::high, 0.82 },
             // "I have to" is no intention phrase of the score.
             Case { "I have to book a table for the anniversary", "Book a table", "", "the anniversary", std::nullopt,
                 CommitmentPriority::normal, 0.66 },
             Case { "Remind me to have lunch with the new hire", "Have lunch", "the new hire", "", std::nullopt,
                 CommitmentPriority::normal, 0.84 },
             // Every bonus at once sums to 1.0, lowered to 0.98.
             Case { "ASAP remind me to send Anna the slides about the launch tomorrow", "Send slides", "Anna",
                 "the launch", QDate(2026, 3, 11), CommitmentPriority::high, 0.98 },
         }) {
        SCOPED_TRACE(c.text);
        const QList<CommitmentProposal> proposals
            = extractCommitmentProposals(QString::fromUtf8(c.text), proposalReference(), calendar);
        // Stops the test on a wrong count, because first() must not be called on an empty list.
        ASSERT_EQ(proposals.size(), 1);
        const CommitmentProposal& p = proposals.first();
        EXPECT_EQ(p.task, QString::fromUtf8(c.task));
        EXPECT_EQ(p.person, QString::fromUtf8(c.person));
        EXPECT_EQ(p.context, QString::fromUtf8(c.context));
        // The due date is the start of that day in the calendar's zone, and an absent day must
        // stay absent.
        EXPECT_EQ(p.dueDate, c.due ? std::optional(c.due->startOfDay(proposalZone())) : std::nullopt);
        EXPECT_EQ(p.priority, c.priority);
        // The score is a sum of decimal fractions, which doubles hold only approximately.
        EXPECT_NEAR(p.confidence, c.confidence, 1e-9);
        EXPECT_EQ(p.sourceSentence, QString::fromUtf8(c.text));
        // The extractor is not told which entry the text came from; the store fills this in when
        // it ingests a dictation.
        EXPECT_FALSE(p.sourceEntryID.has_value());
        // Taken from the reference time passed in, not from the system clock.
        EXPECT_EQ(p.proposedAt, proposalReference());
    }
}

TEST(CommitmentProposals, OnePerTaskInOrderWithOwnIdentity)
{
    const CommitmentCalendar calendar(proposalZone());
    // Neither sentence has an intention phrase, and "today" alone does not make a task.
    EXPECT_TRUE(extractCommitmentProposals("Buy milk. Nice weather today.", proposalReference(), calendar).isEmpty());

    const QList<CommitmentProposal> proposals = extractCommitmentProposals(
        "  I need to call the dentist tomorrow and I'll email the landlord\nremember to feed the cat  ",
        proposalReference(), calendar);
    ASSERT_EQ(proposals.size(), 3);
    EXPECT_EQ(proposals[0].task, "Call the dentist");
    EXPECT_EQ(proposals[0].sourceSentence, "I need to call the dentist tomorrow.");
    EXPECT_EQ(proposals[1].task, "Email the landlord");
    EXPECT_EQ(proposals[2].task, "Feed the cat");
    EXPECT_EQ(proposals[2].sourceSentence, "remember to feed the cat");
    // A set holds equal ids once, so three entries prove that the ids differ.
    QSet<QUuid> ids;
    for (const CommitmentProposal& p : proposals) {
        EXPECT_FALSE(p.id.isNull());
        ids.insert(p.id);
    }
    EXPECT_EQ(ids.size(), 3);
}
