#include "app/ResultsFixture.h"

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
        EXPECT_EQ(AppCoordinator::removeRepeatedHalf(c.text), c.expected) << c.text.toStdString();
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
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppCoordinator::isLikelyHallucination(c.text, c.duration), c.hallucination)
            << c.text.toStdString() << " " << c.duration;
}

class TranscriptCleaningTest : public ResultsFixture
{
protected:
    void SetUp() override
    {
        coordinator = makeResultsCoordinator();
        settings().setVocabularyBiasingEnabled(false);
        settings().setFillerRemovalEnabled(false);
        settings().setInsertSpaceAfterText(false);
    }
    AppSettings& settings() { return AppSettings::shared(); }
    std::unique_ptr<AppCoordinator> coordinator;
};

TEST_F(TranscriptCleaningTest, StepsRunByTheirSettingsInOrder)
{
    struct Case
    {
        bool vocabulary;
        bool phonetic;
        QStringList terms;
        bool fillerRemoval;
        bool space;
        QString expected;
    };
    const QList<Case> cases {
        { false, true, { QStringLiteral("Kubernetes") }, false, false, QStringLiteral("um hello") },
        { true, false, { QStringLiteral("Kubernetes") }, false, false,
            QStringLiteral("um hello[spellings][replacements]") },
        { true, true, {}, false, false, QStringLiteral("um hello[spellings][replacements]") },
        { true, true, { QStringLiteral("Kubernetes") }, false, false,
            QStringLiteral("um hello[spellings][phonetic][replacements]") },
        // Sentence capitals come only with filler removal.
        { false, false, {}, true, false, QStringLiteral("Hello") },
        { false, false, {}, false, true, QStringLiteral("um hello ") },
        { true, true, { QStringLiteral("Kubernetes") }, true, true,
            QStringLiteral("Hello[spellings][phonetic][replacements] ") },
    };
    for (const Case& c : cases) {
        settings().setVocabularyBiasingEnabled(c.vocabulary);
        dictionary.matchingEnabled = c.phonetic;
        dictionary.matcher.matcherTerms = c.terms;
        settings().setFillerRemovalEnabled(c.fillerRemoval);
        settings().setInsertSpaceAfterText(c.space);
        EXPECT_EQ(coordinator->cleanTranscript(QStringLiteral("um hello")), c.expected);
    }
    // With filler removal on, an empty text is not handed to the filler steps.
    settings().setVocabularyBiasingEnabled(false);
    settings().setFillerRemovalEnabled(true);
    settings().setInsertSpaceAfterText(false);
    fillers.calls.clear();
    EXPECT_EQ(coordinator->cleanTranscript(QString()), QString());
    EXPECT_TRUE(fillers.calls.isEmpty());
}

TEST_F(TranscriptCleaningTest, HookGetsTheTrimmedCleanedTextAndTheCommandAsStored)
{
    useHook(QStringLiteral(" notify-send \"$SAYLOREN_TRANSCRIPT\" "));
    settings().setInsertSpaceAfterText(true);

    EXPECT_EQ(coordinator->cleanTranscript(QStringLiteral("ship it")), QStringLiteral("ship it "));
    EXPECT_EQ(hooks, QStringList { QStringLiteral("hook( notify-send \"$SAYLOREN_TRANSCRIPT\" , ship it)") });

    // The hook-less variant cleans the same way and starts nothing.
    EXPECT_EQ(coordinator->cleanTranscriptWithoutHook(QStringLiteral("ship it")), QStringLiteral("ship it "));
    EXPECT_EQ(hooks.size(), 1);
}

TEST_F(TranscriptCleaningTest, NoHookWithoutModeCommandOrText)
{
    coordinator->cleanTranscript(QStringLiteral("no mode yet"));
    useHook(std::nullopt);
    coordinator->cleanTranscript(QStringLiteral("mode without a command"));
    useHook(QStringLiteral("   "));
    coordinator->cleanTranscript(QStringLiteral("blank command"));
    useHook(QStringLiteral("cat"));
    coordinator->cleanTranscript(QStringLiteral(" \n "));
    EXPECT_TRUE(hooks.isEmpty());
}

} // namespace
