#include "app/ResultsFixture.h"

namespace {

class TranscriptCleaningTest : public ResultsFixture
{
protected:
    void SetUp() override
    {
        coordinator = makeCoordinator();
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
