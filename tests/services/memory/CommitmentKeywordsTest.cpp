/*
 * Checks how a text becomes keywords and how keywords rank tasks. Text is split into lower-case
 * tokens, stop words and single letters are dropped, and the rest are cut to stems. A score is
 * then the share of the query's keywords that a task matches. The ranking test runs this chain
 * from a question to an ordered list, and the other tests fix the steps alone.
 */
#include "services/memory/CommitmentKeywords.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(CommitmentKeywordsTest, StemsByTheFirstRuleThatApplies)
{
    // The first rule that applies ends the search, and a stem need not be a word: "invoices" loses
    // "es" and gives "invoic", which the score below still matches to "invoice".
    const QList<std::pair<QString, QString>> cases {
        { "sent", "send" },
        { "organised", "organise" },
        { "parties", "party" },
        { "ties", "ti" }, // "ies" needs five characters; the "es" rule takes it
        { "boxes", "box" },
        { "makes", "mak" },
        { "invoices", "invoic" },
        { "classes", "classe" },
        { "running", "run" },
        { "planned", "plan" },
        { "seeing", "see" },
        { "feed", "fe" },
        { "sing", "sing" },
        { "added", "ad" }, // the doubled-letter rule also shortens a word that ends in it
        { "called", "call" },
        { "reports", "report" },
        { "cars", "car" },
        { "bus", "bus" },
        { "status", "status" },
        { "boss", "boss" },
        { "analysis", "analysis" },
        { "tv", "tv" },
        { QStringLiteral("caf\u00e9s"), QStringLiteral("caf\u00e9") },
        // Characters, not UTF-16 units: the doubled last letter is one code point beyond the BMP.
        { QStringLiteral("ab\U0001D4B8\U0001D4B8ed"), QStringLiteral("ab\U0001D4B8") },
    };
    for (const auto& [token, stem] : cases)
        EXPECT_EQ(commitmentStem(token), stem) << token.toStdString();
}

TEST(CommitmentKeywordsTest, KeywordsAreStemsWithoutStopWordsShortWordsOrRepeats)
{
    // Keywords keep the order of first appearance. Repeats are judged by stem, so "report",
    // "reports" and "REPORTING" give one entry. "TV" shows that two letters are enough, while the
    // "e" of "e-mail" is dropped.
    const QList<std::pair<QString, QStringList>> cases {
        { "", {} },
        { " ?!, ... ", {} },
        { "I sent the reports to the supplier", { "send", "report", "supplier" } },
        { "Renewed the car insurance", { "renew", "car", "insurance" } },
        { "did I renew the car insurance?", { "renew", "car", "insurance" } },
        { "wanted", {} },
        { "a b c", {} },
        { "TV", { "tv" } },
        { "Anna's report, reports and REPORTING", { "anna", "report" } },
        { "e-mail Jürgen re: Q3-budget", { "mail", QStringLiteral("j\u00fcrgen"), "re", "q3", "budget" } },
        { QStringLiteral("call 😀Mia"), { "call", "mia" } },
        { QStringLiteral("Müller\u0301s café"), { QStringLiteral("m\u00fcller\u0301"), QStringLiteral("caf\u00e9") } },
    };
    for (const auto& [text, keywords] : cases)
        EXPECT_EQ(commitmentKeywords(text), keywords) << text.toStdString();
    EXPECT_EQ(commitmentTokens("Anna's  12th-floor"), QStringList({ "anna", "s", "12th", "floor" }));
}

TEST(CommitmentKeywordsTest, ScoresTheShareOfQueryKeywordsThatMatch)
{
    struct Case
    {
        QStringList query;
        QStringList candidate;
        // Matched query keywords divided by all query keywords; extra words in the candidate do
        // not lower it.
        double score;
        // Whether a match is on a telling word: "call" and "tomorrow" score 1.0 together and are
        // still too general.
        bool specific;
    };
    // One word may be the start of the other, in either direction, as "insur" and "insurance"
    // show, but "car" and "cart" stay apart. An empty side scores 0.0, so an empty query must not
    // lead to a division by zero.
    const QList<Case> cases {
        { { "car" }, { "cart" }, 0.0, false },
        { { "insur" }, { "insurance" }, 1.0, true },
        { { "invoic" }, { "invoice" }, 1.0, true },
        { { "insurance" }, { "insur" }, 1.0, true },
        { { "call", "tomorrow" }, { "call", "tomorrow", "mum" }, 1.0, false },
        { { "call", "mum", "dentist" }, { "mum" }, 1.0 / 3.0, true },
        { { "cafe" }, { QStringLiteral("cafe\u0301s") }, 0.0, false },
        { {}, { "car" }, 0.0, false },
        { { "car" }, {}, 0.0, false },
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(commitmentOverlapScore(c.query, c.candidate), c.score) << c.query.join(' ').toStdString();
        EXPECT_EQ(hasSpecificCommitmentMatch(c.query, c.candidate), c.specific) << c.query.join(' ').toStdString();
    }
}

Commitment rankedTask(const char* title, int createdDay, QStringList keywords = {})
{
    Commitment c;
    c.id = QUuid::createUuid();
    c.title = QString::fromUtf8(title);
    c.createdAt = QDateTime(QDate(2026, 3, createdDay), QTime(12, 0), Qt::UTC);
    c.lastMentionedAt = c.createdAt;
    c.keywords = std::move(keywords);
    return c;
}

TEST(CommitmentKeywordsTest, RanksBestScoreFirstThenNewestThenInputOrder)
{
    const Commitment insurance = rankedTask("Renew the car insurance", 1);
    const Commitment olderCar = rankedTask("Wash the car", 2);
    const Commitment newerCar = rankedTask("Sell the car", 5);
    const Commitment sameDayCar = rankedTask("Park the car", 5);
    const Commitment dentist = rankedTask("Book the dentist", 9);
    // Stored keywords count beside the title's.
    const Commitment storedOnly = rankedTask("Sort it out", 3, { "insurance", "car" });
    // Out of rank order. "Sell the car" stands before "Park the car" and both are from day 5, so
    // the tie shows that input order is kept.
    const QList<Commitment> tasks { olderCar, insurance, newerCar, dentist, sameDayCar, storedOnly };

    // The query has three keywords: renew, car and insurance. The full title scores 3/3, the
    // stored keywords 2/3 and a lone "car" 1/3, just over the 0.3 limit. The dentist scores 0 and
    // is left out.
    const auto ranked = rankCommitmentMatches(commitmentKeywords("did I renew the car insurance"), tasks, 0.3);
    QList<QString> titles;
    QList<double> scores;
    for (const CommitmentMatch& match : ranked) {
        titles << match.commitment.title;
        scores << match.score;
    }
    EXPECT_EQ(titles,
        QList<QString>({ "Renew the car insurance", "Sort it out", "Sell the car", "Park the car", "Wash the car" }));
    EXPECT_EQ(scores, QList<double>({ 1.0, 2.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0 }));

    // With two query keywords a task that matches just "car" scores 0.5 and falls below 0.75; the
    // two that match both remain.
    EXPECT_EQ(rankCommitmentMatches(commitmentKeywords("car insurance"), tasks, 0.75).size(), 2);
    // Even a limit of 0.0 does not admit a task whose matches are all general words.
    EXPECT_TRUE(
        rankCommitmentMatches(commitmentKeywords("call them tomorrow"), { rankedTask("Call them tomorrow", 1) }, 0.0)
            .isEmpty());
    EXPECT_TRUE(rankCommitmentMatches({}, tasks, 0.0).isEmpty());
    EXPECT_TRUE(rankCommitmentMatches({ "car" }, {}, 0.0).isEmpty());
}

} // namespace
