#include "app/dictation/DictationFixture.h"
#include "platform/SerialQueue.h"
#include "services/text/DesktopTextInsertion.h"
#include "services/text/FillerWords.h"
#include "services/text/TextPreparation.h"
#include "services/text/UserDictionary.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeKeySynthesizer.h"
#include "support/fakes/FakeScreenContext.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

constexpr quint64 kEditor = 0x3a00007;

// A take's text on its whole way to the window: the user's own dictionary and filler words in the
// cleaning, and the desktop insertion that types it.
class CleanedTextInsertionTest : public DictationFixture
{
protected:
    CleanedTextInsertionTest()
    {
        keys.setFocus({ kEditor, false });
        coordinator = makeDictationCoordinator([this](Swapped& s) {
            s.dictionary = &userDictionary;
            s.fillers = &fillerWords;
            s.insertion = &desktopInsertion;
        });
        chooseLoadedWhisper();
        settings().setRecorderStyle(RecorderStyle::mini);
        settings().setAiEnhancementEnabled(false);
        settings().setVocabularyBiasingEnabled(true);
        settings().setFillerRemovalEnabled(true);
        settings().setInsertSpaceAfterText(true);
    }

    // Dictates `spoken` and gives what the editor received.
    QString dictate(const QString& spoken)
    {
        const qsizetype typedBefore = keys.typed().size();
        startTake();
        coordinator->toggleDictation();
        runQueuedWork();
        WhisperTranscriptionResult result;
        result.outputText = result.originalText = spoken;
        whisper.streamingEndCompletion(result);
        // The correction learner starts watching once the text is in the window.
        EXPECT_TRUE(waitUntil([&] { return !log.filter("CorrectionLearner.scheduleEditCheck").isEmpty(); }));
        return keys.typed().mid(typedBefore);
    }

    FakePasteboard pasteboard;
    FakeKeySynthesizer keys;
    FakeScreenContext screen;
    SerialQueue typingQueue { QStringLiteral("com.sayloren.typing") };
    UserDictionary userDictionary { defaults(), clock() };
    FillerWords fillerWords { defaults() };
    DesktopTextInsertion desktopInsertion { { pasteboard, keys, screen, workspace, accessibility, clock(),
        typingQueue } };
};

TEST_F(CleanedTextInsertionTest, AReplacementThatKeepsItsSpokenFormArrivesOnce)
{
    const QString spoken = QStringLiteral("um the quick brown fox jumps over the lazy dog");
    const struct
    {
        const char* spokenForm;
        const char* writtenForm;
        QString typed;
    } cases[] {
        { "fox", "fox (animal)", QStringLiteral("The quick brown fox (animal) jumps over the lazy dog") },
        { "dog", "hot dog", QStringLiteral("The quick brown fox jumps over the lazy hot dog") },
        { "quick", "very quick indeed", QStringLiteral("The very quick indeed brown fox jumps over the lazy dog") },
        { "over", "over and over", QStringLiteral("The quick brown fox jumps over and over the lazy dog") },
    };
    for (const auto& row : cases) {
        userDictionary.setWordReplacements({ WordReplacement { QUuid::createUuid(), QString::fromUtf8(row.spokenForm),
            QString::fromUtf8(row.writtenForm), false, true, QDateTime::currentDateTimeUtc() } });
        log.clear();
        // The space the settings ask for after the text is typed too.
        EXPECT_EQ(dictate(spoken), row.typed + u' ') << row.writtenForm;
        ASSERT_FALSE(history.transcriptions().isEmpty());
        EXPECT_EQ(history.transcriptions().first().text, row.typed + u' ') << row.writtenForm;
    }
}

TEST_F(CleanedTextInsertionTest, TheUsersTextReplacementsComeLastAndOnce)
{
    // A spoken replacement and a text replacement of its result: the chain's order lets the second
    // see the first, and neither runs twice though each phrase holds its own shortcut.
    userDictionary.setWordReplacements({ WordReplacement { QUuid::createUuid(), QStringLiteral("on my way"),
        QStringLiteral("omw (on my way)"), false, true, QDateTime::currentDateTimeUtc() } });
    defaults().setValue(TextPreparation::replacementItemsKey,
        QJsonArray { QJsonObject { { QStringLiteral("replace"), QStringLiteral("omw") },
            { QStringLiteral("with"), QStringLiteral("OMW! (omw)") } } });

    EXPECT_EQ(dictate(QStringLiteral("um on my way")), QStringLiteral("OMW! (omw) (on my way) "));
    // The history keeps the dictated text; the text replacements are the insertion's.
    EXPECT_EQ(history.transcriptions().first().text, QStringLiteral("Omw (on my way) "));
}

} // namespace
