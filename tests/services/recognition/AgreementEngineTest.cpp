/*
 * Feeds successive hypotheses of one growing utterance to an AgreementEngine and checks which
 * words become confirmed. A word is confirmed when it stands at the same place in two successive
 * usable hypotheses with enough confidence, and confirmation runs on from the words already
 * confirmed. The engine carries the confirmed words and the pending ones, the frontier, from call
 * to call, so the order of ingest calls is what each case is about. Each call returns a snapshot
 * with the confirmed words so far, those still pending and those this call added.
 */
#include "services/recognition/AgreementEngine.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

// Words of one hypothesis, each with the confidence 0.9.
QList<AgreementWord> sure(const QString& words)
{
    QList<AgreementWord> hypothesis;
    for (const QString& text : words.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        hypothesis << AgreementWord { text, 0.9f };
    return hypothesis;
}

// Skipping empty parts makes words("") an empty list. Without it the split would give one empty
// string, and the "" entries in the tables could not stand for no words.
QStringList words(const char* text)
{
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

TEST(AgreementEngineTest, ConfirmsWordsThatStandTwiceAndSkipsTheConfirmedPrefixWithoutComparingIt)
{
    struct Step
    {
        const char* hypothesis;
        const char* confirmed;
        const char* pending;
        const char* newlyConfirmed;
    };
    // Rows build on each other. In the fourth, "d" meets the pending "c", so nothing is confirmed
    // and "d e" becomes the new frontier. In the fifth, two words are already confirmed, so "a x"
    // is skipped by count although "x" differs from "b", and "d e" meets "d e".
    const Step steps[] = {
        { "a", "", "a", "" },
        { "a b", "a", "b", "a" },
        { "a b c", "a b", "c", "b" },
        { "a b d e", "a b", "d e", "" },
        { "a x d e", "a b d e", "", "d e" },
    };
    AgreementEngine engine;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.hypothesis);
        const AgreementSnapshot snapshot = engine.ingest(sure(QString::fromUtf8(step.hypothesis)));
        EXPECT_EQ(snapshot.confirmedWords, words(step.confirmed));
        EXPECT_EQ(snapshot.hypothesisWords, words(step.pending));
        EXPECT_EQ(snapshot.newlyConfirmedWords, words(step.newlyConfirmed));
    }
    EXPECT_EQ(engine.confirmed(), words("a b d e"));
}

TEST(AgreementEngineTest, ConfidenceFloorsDecideWhichWordsCountAndWhichConfirm)
{
    // Every ordered comparison with NaN is false, so the way each floor check is phrased decides
    // the result. The word must count as usable and still not be confirmed, just like one without
    // a confidence.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::optional<float> confidence;
        bool usable;
        bool confirmedOnSecondPass;
    };
    // Both floors are inclusive. From 0.15 up to just under 0.6 a word is kept as pending but does
    // not confirm, even when it repeats; below 0.15 it is dropped.
    const Case cases[] = {
        { "at the low floor", 0.15f, true, false },
        { "just below the low floor", 0.149f, false, false },
        { "at the high floor", 0.6f, true, true },
        { "just below the high floor", 0.599f, true, false },
        { "without a confidence", std::nullopt, true, false },
        { "not a number", nan, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgreementEngine engine;
        const QList<AgreementWord> hypothesis { { QStringLiteral("word"), c.confidence } };
        EXPECT_EQ(engine.ingest(hypothesis).hypothesisWords.size(), c.usable ? 1 : 0);
        // Receiving words means receiving a usable one: a call whose single word was dropped
        // leaves this false.
        EXPECT_EQ(engine.receivedWords(), c.usable);
        const AgreementSnapshot second = engine.ingest(hypothesis);
        EXPECT_EQ(second.newlyConfirmedWords, c.confirmedOnSecondPass ? words("word") : QStringList());
    }
}

// Confirmed words form an unbroken run from the start. "three" agrees and is confident, but
// confirming it past the pending "two" would leave a hole, so both stay pending.
TEST(AgreementEngineTest, AWordWithoutConfidenceStopsTheConfirmationOfEveryWordAfterIt)
{
    AgreementEngine engine;
    const QList<AgreementWord> hypothesis { { "one", 0.9f }, { "two", std::nullopt }, { "three", 0.9f } };
    engine.ingest(hypothesis);
    const AgreementSnapshot snapshot = engine.ingest(hypothesis);
    EXPECT_EQ(snapshot.newlyConfirmedWords, words("one"));
    EXPECT_EQ(snapshot.hypothesisWords, words("two three"));
}

TEST(AgreementEngineTest, WordsAreTrimmedAndBlankWordsLeaveNoGap)
{
    AgreementEngine engine;
    // Blank entries go before positions are counted. Were the middle one kept, "world" would be
    // the third word here but the second in the next hypothesis, and the two would not meet.
    engine.ingest({ { " hello\n", 0.9f }, { " \n\t", 0.9f }, { "world", 0.9f } });
    const AgreementSnapshot snapshot = engine.ingest(sure("hello world"));
    EXPECT_EQ(snapshot.newlyConfirmedWords, words("hello world"));
}

TEST(AgreementEngineTest, ADroppedWordShiftsTheLaterWordsLeft)
{
    AgreementEngine engine;
    engine.ingest(sure("go home"));
    // "um" falls under the floor, so "go home" stands where it stood before.
    const AgreementSnapshot snapshot = engine.ingest({ { "um", 0.1f }, { "go", 0.9f }, { "home", 0.9f } });
    EXPECT_EQ(snapshot.newlyConfirmedWords, words("go home"));
}

TEST(AgreementEngineTest, LetterCaseMattersButCanonicalEquivalentsAgree)
{
    AgreementEngine cased;
    cased.ingest(sure("Hello"));
    EXPECT_TRUE(cased.ingest(sure("hello")).newlyConfirmedWords.isEmpty());
    // The mismatch confirmed nothing, but it did replace the pending "Hello" with "hello", which
    // is why the third call finds a match.
    EXPECT_TRUE(cased.ingest(sure("hello")).newlyConfirmedWords == words("hello"));

    AgreementEngine accented;
    accented.ingest({ { QString::fromUtf8("caf\u00e9"), 0.9f } });
    const AgreementSnapshot decomposed = accented.ingest({ { QString::fromUtf8("cafe\u0301"), 0.9f } });
    // One side has é as a single code point, the other as e plus a combining accent. Only the
    // number of words is checked, so either spelling may be the one reported.
    EXPECT_EQ(decomposed.newlyConfirmedWords.size(), 1);
}

TEST(AgreementEngineTest, AnEmptyHypothesisChangesNothing)
{
    AgreementEngine engine;
    EXPECT_EQ(engine.ingest({}), AgreementSnapshot {});
    EXPECT_FALSE(engine.receivedWords());

    engine.ingest(sure("a b"));
    engine.ingest(sure("a b c"));
    engine.shouldUseBatchFallback = true;
    // Not an empty list, yet nothing in it is usable: the first word is blank after trimming and
    // 0.01 lies under the low floor. The snapshot repeats the standing state, with "a b" confirmed
    // and "c" pending, but does not announce "a b" as new again.
    const AgreementSnapshot unchanged = engine.ingest({ { "  ", 0.9f }, { "x", 0.01f } });
    EXPECT_EQ(unchanged.confirmedWords, words("a b"));
    EXPECT_EQ(unchanged.hypothesisWords, words("c"));
    EXPECT_TRUE(unchanged.newlyConfirmedWords.isEmpty());
    EXPECT_TRUE(engine.receivedWords());
    EXPECT_TRUE(engine.shouldUseBatchFallback);

    // One usable word is enough to clear the flag, even though this hypothesis is shorter than the
    // two confirmed words and adds nothing.
    engine.ingest(sure("a"));
    EXPECT_FALSE(engine.shouldUseBatchFallback);
}

TEST(AgreementEngineTest, AHypothesisShorterThanTheConfirmedWordsKeepsTheFrontierForTheNextOne)
{
    AgreementEngine engine;
    engine.ingest(sure("a b c d e x y"));
    // The first five words agree and "f" against "x" stops the run, leaving five confirmed and "f
    // g" as the frontier.
    engine.ingest(sure("a b c d e f g"));
    ASSERT_EQ(engine.confirmed(), words("a b c d e"));

    const AgreementSnapshot shorter = engine.ingest(sure("a b c"));
    EXPECT_EQ(shorter.confirmedWords, words("a b c d e"));
    // The snapshot shows what this hypothesis holds beyond the confirmed words, which is nothing
    // for three words against five. The kept frontier is not visible here; the next call reveals
    // it.
    EXPECT_TRUE(shorter.hypothesisWords.isEmpty());
    EXPECT_TRUE(shorter.newlyConfirmedWords.isEmpty());
    // The sixth and seventh words meet the frontier "f g" kept from before the short hypothesis.
    EXPECT_EQ(engine.ingest(sure("a b c d e f g")).newlyConfirmedWords, words("f g"));
}

TEST(AgreementEngineTest, ResetStartsASessionAfresh)
{
    AgreementEngine engine;
    engine.ingest(sure("a b"));
    engine.ingest(sure("a b"));
    engine.shouldUseBatchFallback = true;
    engine.reset();
    EXPECT_TRUE(engine.confirmed().isEmpty());
    EXPECT_FALSE(engine.receivedWords());
    EXPECT_FALSE(engine.shouldUseBatchFallback);
    // The same words a third time must count as a first sighting. Had the confirmed count of two
    // survived the reset, both words would be skipped and none would be pending.
    const AgreementSnapshot first = engine.ingest(sure("a b"));
    EXPECT_TRUE(first.newlyConfirmedWords.isEmpty());
    EXPECT_EQ(first.hypothesisWords, words("a b"));
}
