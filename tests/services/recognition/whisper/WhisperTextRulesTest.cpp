/*
 * Checks the plain text rules that turn decoded pieces into a transcript: joining, dropping
 * invented phrases, merging windows, cutting overlaps and assembling a stream. The functions are
 * called directly, without an engine or fixture, so tests share no state. Most tests run a table
 * of rows and print the failing input.
 */
#include "services/recognition/WhisperTextRules.h"

#include <gtest/gtest.h>

namespace {

using namespace WhisperTextRules;

TEST(WhisperTextRulesTest, DecodedTextsAreTrimmedAndJoined)
{
    // Pieces are trimmed first and empty ones dropped before joining, so blanks in the middle
    // leave no double space.
    const QList<std::pair<QStringList, QString>> rows {
        { { " Hello ", "\nworld\n" }, "Hello world" },
        { { "Hello", "  ", "", "world" }, "Hello world" },
        { { "" }, "" },
        { {}, "" },
    };
    for (const auto& [texts, joined] : rows)
        EXPECT_EQ(joinDecodedTexts(texts), joined) << qPrintable(texts.join('|'));
}

TEST(WhisperTextRulesTest, InventedPhrasesAreWholeTextsInAnyCase)
{
    EXPECT_EQ(hallucinationPhrases().size(), 27);
    // The comparison ignores case but does not trim: " thank you" with its leading space is no
    // match, so callers have to trim beforehand if they want one.
    const QList<std::pair<QString, bool>> rows {
        { "Thank you.", true },
        { "THANKS FOR WATCHING", true },
        { "So", true },
        { "...", true },
        { "thank you very much", false },
        { " thank you", false },
        { "so we start", false },
    };
    for (const auto& [text, invented] : rows)
        EXPECT_EQ(isHallucination(text), invented) << qPrintable(text);
}

TEST(WhisperTextRulesTest, WindowResultsAreMerged)
{
    const auto window
        = [](QString output, QString original, std::optional<QString> translated, std::optional<QString> language) {
              return WhisperTranscriptionResult { output, original, translated, language, std::nullopt, std::nullopt };
          };
    // The first window that names a language decides it, even one without text: "de" from the
    // second beats "en" from the third. The translation joins just the windows that have one,
    // hence "Hello" alone.
    const WhisperTranscriptionResult merged = mergeWindowResults({
        window("Hello", "Hallo", "Hello", std::nullopt),
        window("", "", std::nullopt, "de"),
        window("world", "world", std::nullopt, "en"),
    });
    EXPECT_EQ(merged.outputText, "Hello world");
    EXPECT_EQ(merged.originalText, "Hallo world");
    EXPECT_EQ(merged.translatedText, "Hello");
    EXPECT_EQ(merged.detectedLanguage, "de");
    EXPECT_EQ(merged.committedPrefix, std::nullopt);

    const WhisperTranscriptionResult silent = mergeWindowResults({ window("", "", std::nullopt, std::nullopt) });
    EXPECT_EQ(silent.outputText, "");
    EXPECT_EQ(silent.translatedText, std::nullopt);
    EXPECT_EQ(silent.detectedLanguage, std::nullopt);
}

TEST(WhisperTextRulesTest, WindowOverlapIsRemoved)
{
    // The longest overlap counts: for "a b a" and "a b a c" a match of one word would leave "b a
    // c", the match of three leaves "c". Case and punctuation are ignored, and text without an
    // overlap comes back untrimmed.
    const QList<std::tuple<QString, QString, QString>> rows {
        { "We went to the store", "to the store and bought milk", "and bought milk" },
        { "We went to the store", "To the Store.", "" },
        { "We went", "somewhere else", "somewhere else" },
        { "", "first words", "first words" },
        { "a b a", "a b a c", "c" },
        { "one", "  ", "  " },
    };
    for (const auto& [previous, current, delta] : rows)
        EXPECT_EQ(windowDeltaText(previous, current), delta) << qPrintable(previous + " / " + current);

    // "the store," matches "The store" although the numbers differ; the words left over keep their
    // own number, or none.
    const QList<AgreementWord> before { { "went", 0.9f }, { "to", 0.9f }, { "the", 0.8f }, { "store,", 0.7f } };
    const QList<AgreementWord> after { { "The", 0.5f }, { "store", 0.6f }, { "and", 0.4f }, { "milk", std::nullopt } };
    EXPECT_EQ(windowDeltaWords(before, after), QList<AgreementWord>({ { "and", 0.4f }, { "milk", std::nullopt } }));
    EXPECT_EQ(windowDeltaWords({}, after), after);
}

TEST(WhisperTextRulesTest, StreamPiecesAreAssembled)
{
    struct Row
    {
        QStringList segments;
        std::optional<QString> tail;
        QString finalText;
        QString committed;
    };
    // The tail counts towards the final text but not the committed one. An invented phrase is
    // dropped per piece, so "So" goes while "we start" stays; " thank you" survives through its
    // leading space, which the committed text keeps.
    const QList<Row> rows {
        { { "Hello world", "thank you" }, "Thanks.", "Hello world", "Hello world" },
        { { "So", "we start" }, std::nullopt, "we start", "we start" },
        { { "Thank you very much" }, std::nullopt, "Thank you very much", "Thank you very much" },
        { {}, "Bye", "", "" },
        { {}, "Good morning", "Good morning", "" },
        { { " thank you" }, std::nullopt, "thank you", " thank you" },
        { { "one", "" }, "two", "one two", "one" },
    };
    for (const Row& row : rows) {
        const StreamText text = assembleStream(row.segments, row.tail);
        EXPECT_EQ(text.finalText, row.finalText) << qPrintable(row.segments.join('|'));
        EXPECT_EQ(text.committedText, row.committed) << qPrintable(row.segments.join('|'));
    }
}

TEST(WhisperTextRulesTest, WordCounts)
{
    EXPECT_EQ(wordCount("one  two three"), 3);
    EXPECT_EQ(wordCount(""), 0);
    EXPECT_EQ(whitespaceWordCount(" one\ttwo\nthree "), 3);
}

} // namespace
