/*
 * Checks how spoken text becomes tasks: it is split into clauses, a phrase that shows an intention
 * is found, the words after it are trimmed and cleaned into a title, and a due day is read. One
 * table of texts and expected tasks drives two of the tests. They compare whole lists, so the
 * order and number of tasks count too. The small steps are also tested alone, and the last test
 * runs the table on four threads and on one.
 */
#include "services/memory/CommitmentExtraction.h"

#include "support/QtPrinters.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Tuesday 10 March 2026, 10:00 in Berlin.
const QTimeZone& extractionZone()
{
    // C++ runs this initialiser once even when several threads arrive together, as the workers of
    // the thread test can.
    static const QTimeZone zone("Europe/Berlin");
    return zone;
}

// Relative days in the table count from this fixed Tuesday: "tomorrow" is 11 March, "by Friday" 13
// March and "this weekend" Sunday 15 March. Moving it means changing the due days in the table.
QDateTime extractionReference()
{
    return QDateTime(QDate(2026, 3, 10), QTime(10, 0), extractionZone());
}

struct ExpectedExtractedTask
{
    const char* title;
    const char* rawSentence;
    // A calendar day without a time; nullopt means that the extractor must give no due hint, not
    // that the day is unchecked.
    std::optional<QDate> due;
};

struct ExtractionCase
{
    const char* text;
    std::vector<ExpectedExtractedTask> tasks;
};

const std::vector<ExtractionCase>& extractionCorpus()
{
    static const std::vector<ExtractionCase> corpus {
        { "", {} },
        { "Buy milk. Buy bread.", {} },
        { "I need to call the dentist tomorrow and I'll email the landlord",
            { { "Call the dentist", "I need to call the dentist tomorrow.", QDate(2026, 3, 11) },
                { "Email the landlord", "I'll email the landlord", std::nullopt } } },
        { "Remind me to pay the rent by Friday.",
            { { "Pay the rent", "Remind me to pay the rent by Friday.", QDate(2026, 3, 13) } } },
        { "Lunch was great plus I need to renew the passport",
            { { "Renew the passport", "I need to renew the passport", std::nullopt } } },
        // A comma straight after a word does not end the clause.
        { "I need to call the bank, I'll email the landlord",
            { { "Call the bank, I'll email the landlord", "I need to call the bank, I'll email the landlord",
                std::nullopt } } },
        { "I need to call the bank , I'll email the landlord",
            { { "Call the bank", "I need to call the bank.", std::nullopt },
                { "Email the landlord", "I'll email the landlord", std::nullopt } } },
        { "To-do: renew passport", { { "Renew passport", "To-do: renew passport", std::nullopt } } },
        { "I need milk", { { "Milk", "I need milk", std::nullopt } } },
        { "I'm going to book flights to Lisbon",
            { { "Book flights to Lisbon", "I'm going to book flights to Lisbon", std::nullopt } } },
        { "Make sure I submit the timesheet",
            { { "Submit the timesheet", "Make sure I submit the timesheet", std::nullopt } } },
        { "Add a reminder to renew the domain",
            { { "Renew the domain", "Add a reminder to renew the domain", std::nullopt } } },
        { "I keep forgetting to back up the laptop",
            { { "Back up the laptop", "I keep forgetting to back up the laptop", std::nullopt } } },
        { "Don't let me forget to water the plants this weekend.",
            { { "Water the plants", "Don't let me forget to water the plants this weekend.", QDate(2026, 3, 15) } } },
        // Filler words at either end go.
        { "I just need to call the bank please",
            { { "Call the bank", "I just need to call the bank please", std::nullopt } } },
        { "Remind me to then just call the plumber at some point",
            { { "Call the plumber", "Remind me to then just call the plumber at some point", std::nullopt } } },
        { "I NEED TO CALL THE BANK", { { "CALL THE BANK", "I NEED TO CALL THE BANK", std::nullopt } } },
        // Lines end clauses; the due phrase can leave a stray word behind.
        { "Meeting notes\nremind me to call grandma the day after tomorrow\nI'll send the invoice to Bob",
            { { "Call grandma the", "remind me to call grandma the day after tomorrow", QDate(2026, 3, 12) },
                { "Send the invoice to Bob", "I'll send the invoice to Bob", std::nullopt } } },
        // Questions, other people's duties and quotations.
        { "Do I need to call the bank", {} },
        { "You need to call the bank.", {} },
        { "Should I renew it?", {} },
        { "I need to renew the lease?", {} },
        { "\u201CI need to leave,\u201D she said.", {} },
        { "\"I need to renew the lease\"", {} },
        // Refused captures after "I'll", and the curly apostrophe that no pattern reads.
        { "I'll be there at five", {} },
        { "I'll begin the report", {} },
        { "I\u2019ll email the landlord", {} },
        // Nothing specific: stop words only, generic words only, a figure of speech.
        { "I need to do it", {} },
        { "I need to call them", {} },
        { "I need to sort that out tomorrow", {} },
        { "I need to be honest with you", {} },
        // The same task twice: the first clause.
        { "I need to call the bank. Later, remind me to call the bank.",
            { { "Call the bank", "I need to call the bank.", std::nullopt } } },
        // A full stop inside a number ends the clause, and the due day with it.
        { "I need to transfer 3.50 to Anna tomorrow", { { "Transfer 3", "I need to transfer 3.", std::nullopt } } },
    };
    return corpus;
}

QList<ExtractedCommitment> expectedExtraction(const ExtractionCase& c)
{
    QList<ExtractedCommitment> tasks;
    for (const ExpectedExtractedTask& task : c.tasks) {
        std::optional<QDateTime> due;
        // A due day is expected as its first instant in the zone, so 11 March becomes 11 March,
        // 00:00 in Berlin.
        if (task.due)
            due = task.due->startOfDay(extractionZone());
        tasks.append({ QString::fromUtf8(task.title), QString::fromUtf8(task.rawSentence), due });
    }
    return tasks;
}

} // namespace

// Found by GoogleTest through the record's (global) namespace.
static void PrintTo(const ExtractedCommitment& task, std::ostream* os)
{
    *os << "{ \"" << task.title.toStdString() << "\", \"" << task.rawSentence.toStdString() << "\", "
        << (task.dueHint ? task.dueHint->toString(Qt::ISODate).toStdString() : std::string("no day")) << " }";
}

TEST(CommitmentExtraction, Corpus)
{
    const CommitmentCalendar calendar(extractionZone());
    for (const ExtractionCase& c : extractionCorpus()) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(
            extractCommitments(QString::fromUtf8(c.text), extractionReference(), calendar), expectedExtraction(c));
    }
}

TEST(CommitmentExtraction, ClausesAndCandidates)
{
    // A closing mark stays on its clause, while a line break ends a clause and is dropped. Spaces
    // around a clause go.
    EXPECT_EQ(splitCommitmentClauses("  One. Two!\nthree; four?  five "),
        QStringList({ "One.", "Two!", "three;", "four?", "five" }));
    EXPECT_EQ(splitCommitmentClauses(" \n . "), QStringList({ "." }));
    EXPECT_TRUE(splitCommitmentClauses("").isEmpty());

    // Pattern order decides, not where the phrase stands in the clause.
    EXPECT_EQ(matchCommitmentIntent("remind me to say I need to pay rent"), QString("pay rent"));
    EXPECT_EQ(matchCommitmentIntent("I'll see you, and remember to lock up"), QString("lock up"));
    EXPECT_EQ(matchCommitmentIntent("nothing to see"), std::nullopt);

    // Filler comes off word by word, here "to" and then "the", along with the comma and space at
    // the end.
    EXPECT_EQ(normalizeCommitmentCandidate("to the bank, "), "bank");
    // The last remaining word is kept even when it is filler, so this loses one word and not both.
    EXPECT_EQ(normalizeCommitmentCandidate("the the"), "the");
    EXPECT_EQ(normalizeCommitmentCandidate("call again soon okay please"), "call");

    // Upper-casing the first letter can lengthen the title: "ß" becomes "SS". Runs of spaces
    // shrink to one, the curly apostrophe becomes a straight one and the final full stop goes.
    EXPECT_EQ(cleanCommitmentTitle("  \u00dfend   it\u2019s  report.  "), "SSend it's report");
    EXPECT_EQ(cleanCommitmentTitle(" ... "), "");
}

// Extraction may run on any thread over the one shared expression cache.
TEST(CommitmentExtraction, FourThreadsAgreeWithOne)
{
    QStringList texts;
    for (const ExtractionCase& c : extractionCorpus())
        texts.append(QString::fromUtf8(c.text));

    // Sized before the threads start, because each thread keeps a reference to its element and
    // growing the vector would move the elements.
    std::vector<QList<QList<ExtractedCommitment>>> perThread(4);
    std::vector<std::thread> threads;
    for (auto& results : perThread) {
        // Each thread appends to its own list and just reads the shared texts, so the test itself
        // needs no lock.
        threads.emplace_back([&texts, &results] {
            const CommitmentCalendar calendar(extractionZone());
            for (int round = 0; round < 20; ++round) {
                for (const QString& text : texts)
                    results.append(extractCommitments(text, extractionReference(), calendar));
            }
        });
    }
    // Joining comes before the results are read, and a std::thread destroyed while still joinable
    // would end the program.
    for (std::thread& thread : threads)
        thread.join();

    // The same twenty passes on one thread, so the lists have equal length and can be compared
    // entry by entry.
    const CommitmentCalendar calendar(extractionZone());
    QList<QList<ExtractedCommitment>> single;
    for (int round = 0; round < 20; ++round) {
        for (const QString& text : texts)
            single.append(extractCommitments(text, extractionReference(), calendar));
    }
    for (const auto& results : perThread)
        EXPECT_EQ(results, single);
}
