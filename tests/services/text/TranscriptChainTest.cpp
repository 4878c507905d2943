#include "services/text/TranscriptChain.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(RepeatedHalfTest, KeepsOrCutsTheRepeatedHalf)
{
    struct Case
    {
        QString text;
        QString expected;
    };
    const QList<Case> cases {
        // 19 characters, 8 words: too short to judge.
        { QStringLiteral("a b c d a b c d e f"), QStringLiteral("a b c d a b c d e f") },
        // 24 characters but only 5 words.
        { QStringLiteral("alpha bravo alpha bravo x"), QStringLiteral("alpha bravo alpha bravo x") },
        // The sentence said twice.
        { QStringLiteral("send the report to anna today send the report to anna today"),
            QStringLiteral("send the report to anna today") },
        // Halves share nothing; the seventh word takes part in no comparison.
        { QStringLiteral("one two three four five six one"), QStringLiteral("one two three four five six one") },
        // Capitals differ only: recognised, the first half keeps its own capitals.
        { QStringLiteral("Hello World Again hello world again"), QStringLiteral("Hello World Again") },
        // Extra spaces collapse in a shortened text.
        { QStringLiteral("  call  mom at noon   call mom at noon "), QStringLiteral("call mom at noon") },
        // An unchanged text keeps its spaces and surroundings.
        { QStringLiteral("  we  went to the shop and bought milk \n"),
            QStringLiteral("  we  went to the shop and bought milk \n") },
        // 3 of 4 distinct words shared (0.75) is not more than 0.75.
        { QStringLiteral("red green blue red green blue pink red"),
            QStringLiteral("red green blue red green blue pink red") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TranscriptChain::removeRepeatedHalf(c.text), c.expected) << c.text.toStdString();
}

TEST(HallucinationTest, DropsSilenceArtefactsOnly)
{
    struct Case
    {
        QString text;
        double duration;
        bool hallucination;
    };
    const QList<Case> cases {
        { QStringLiteral(" ok "), 5.0, true }, // two characters at any duration
        { QStringLiteral("yes"), 0.2, true }, // too quick
        { QStringLiteral("yes"), 0.5, false },
        { QStringLiteral("..."), 10.0, true },
        { QStringLiteral(". ."), 10.0, true },
        { QStringLiteral("thank you"), 1.2, true },
        { QStringLiteral("Thank You"), 1.2, true },
        { QStringLiteral("thank you"), 2.0, false },
        { QStringLiteral("thank you very much"), 1.2, false }, // no substring match
        { QStringLiteral("okay"), 0.8, true },
        { QStringLiteral("OKAY"), 0.8, true },
        { QStringLiteral("okay then"), 0.8, false },
        { QStringLiteral("okay"), 1.2, false },
        { QStringLiteral("see you next time."), 1.4, true },
        // Where words go without spaces one or two characters can be a whole answer: words count.
        { QStringLiteral("好的"), 1.0, false },
        { QStringLiteral(" 谢谢。"), 1.0, false },
        { QStringLiteral("はい"), 1.0, false },
        { QStringLiteral("是"), 1.0, false },
        { QStringLiteral("是"), 0.2, true },
        { QStringLiteral("。"), 5.0, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TranscriptChain::isLikelyHallucination(c.text, c.duration), c.hallucination)
            << c.text.toStdString() << " " << c.duration;
}

TEST(TranscriptGuardTest, HalvesAreJudgedBeforeTheStockPhrases)
{
    // The sentence said twice passes as itself; a stock phrase said twice is still silence.
    EXPECT_EQ(
        TranscriptChain::guard(QStringLiteral("send the report to anna today send the report to anna today"), 3.0),
        QStringLiteral("send the report to anna today"));
    EXPECT_EQ(TranscriptChain::guard(QStringLiteral("thanks for watching thanks for watching"), 1.4), std::nullopt);
    EXPECT_EQ(TranscriptChain::guard(QStringLiteral("thanks for watching thanks for watching"), 3.0),
        QStringLiteral("thanks for watching"));
}

} // namespace
