/*
 * Sends short texts through the transcript chain and reads from the result which steps ran, since
 * the fake dictionary steps each append a tag. SetUp turns the optional steps off, and each test
 * turns on what it needs. cleanTranscript also starts the current mode's hook, cleanTypedAhead
 * cleans without it, and processText applies just the text replacements before insertion.
 */
#include "app/ResultsFixture.h"
#include "services/text/TextPreparation.h"

#include <QJsonArray>
#include <QJsonObject>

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
    // The chain the coordinator's takes go through.
    TranscriptChain& chain() { return transcriptChain(); }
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
    // Phonetic matching needs the vocabulary setting, its own switch and at least one term; the
    // first three rows each lack one of these. In the last row all steps run: "um hello" becomes
    // "Hello", the tags follow in the order spellings, phonetic, replacements, and the space comes
    // last.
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
    // Each pass sets all five values, because the settings and fakes keep those of the row before.
    for (const Case& c : cases) {
        settings().setVocabularyBiasingEnabled(c.vocabulary);
        dictionary.matchingEnabled = c.phonetic;
        dictionary.matcher.matcherTerms = c.terms;
        settings().setFillerRemovalEnabled(c.fillerRemoval);
        settings().setInsertSpaceAfterText(c.space);
        EXPECT_EQ(chain().cleanTranscript(QStringLiteral("um hello")), c.expected);
    }
    // With filler removal on, an empty text is not handed to the filler steps.
    settings().setVocabularyBiasingEnabled(false);
    settings().setFillerRemovalEnabled(true);
    settings().setInsertSpaceAfterText(false);
    // The rows with filler removal have already filled this list.
    fillers.calls.clear();
    EXPECT_EQ(chain().cleanTranscript(QString()), QString());
    EXPECT_TRUE(fillers.calls.isEmpty());
}

TEST_F(TranscriptCleaningTest, HookGetsTheTrimmedCleanedTextAndTheCommandAsStored)
{
    useHook(QStringLiteral(" notify-send \"$SAYLOREN_TRANSCRIPT\" "));
    settings().setInsertSpaceAfterText(true);

    EXPECT_EQ(chain().cleanTranscript(QStringLiteral("ship it")), QStringLiteral("ship it "));
    // The added space is in the result but not in the hook's text. The command keeps its outer
    // spaces and its unexpanded variable.
    EXPECT_EQ(hooks, QStringList { QStringLiteral("hook( notify-send \"$SAYLOREN_TRANSCRIPT\" , ship it)") });

    // A part typed ahead is cleaned the same way, but starts nothing and gets no space: more follows.
    EXPECT_EQ(chain().cleanTypedAhead(QStringLiteral("ship it")), QStringLiteral("ship it"));
    EXPECT_EQ(hooks.size(), 1);
}

TEST_F(TranscriptCleaningTest, NoHookWithoutModeCommandOrText)
{
    // Each call lacks one condition: a mode, a command, a command that is not blank, and last a
    // text that is not blank.
    chain().cleanTranscript(QStringLiteral("no mode yet"));
    useHook(std::nullopt);
    chain().cleanTranscript(QStringLiteral("mode without a command"));
    useHook(QStringLiteral("   "));
    chain().cleanTranscript(QStringLiteral("blank command"));
    useHook(QStringLiteral("cat"));
    chain().cleanTranscript(QStringLiteral(" \n "));
    EXPECT_TRUE(hooks.isEmpty());
}

TEST_F(TranscriptCleaningTest, InsertionGetsOnlyTheTextReplacements)
{
    // The dictionary ran in the cleaning: the last step before the window must not run it again.
    settings().setVocabularyBiasingEnabled(true);
    // The replacement contains its own trigger, so a second pass would show: it would give "on my
    // way (on my way (omw)) now".
    defaults().setValue(TextPreparation::replacementItemsKey,
        QJsonArray { QJsonObject { { QStringLiteral("replace"), QStringLiteral("omw") },
            { QStringLiteral("with"), QStringLiteral("on my way (omw)") } } });
    EXPECT_EQ(chain().processText(QStringLiteral("omw now")), QStringLiteral("on my way (omw) now"));
    EXPECT_TRUE(dictionary.calls.isEmpty());
}

} // namespace
