/*
 * Filters, joins and trims decoded speech text. Both delta functions measure the repeat between
 * two live windows with overlapLength, one working on strings and the other on word objects, and
 * cut that many words from the newer window. Stream assembly instead drops whole pieces that match
 * a listed phrase. Nothing is remembered between calls except constant tables built on first use.
 */
#include "services/recognition/WhisperTextRules.h"

#include <QRegularExpression>
#include <QSet>

namespace WhisperTextRules {

const QStringList& hallucinationPhrases()
{
    static const QStringList phrases {
        QStringLiteral("thank you"),
        QStringLiteral("thanks"),
        QStringLiteral("thank you."),
        QStringLiteral("thanks."),
        QStringLiteral("thanks for watching"),
        QStringLiteral("thanks for watching."),
        QStringLiteral("you"),
        QStringLiteral("thank"),
        QStringLiteral("bye"),
        QStringLiteral("goodbye"),
        QStringLiteral("bye."),
        QStringLiteral("goodbye."),
        QStringLiteral("..."),
        QStringLiteral("."),
        QStringLiteral("so"),
        QStringLiteral("the"),
        QStringLiteral("and"),
        QStringLiteral("uh"),
        QStringLiteral("um"),
        QStringLiteral("hmm"),
        QStringLiteral("huh"),
        QStringLiteral("oh"),
        QStringLiteral("subtitle"),
        QStringLiteral("subtitles"),
        QStringLiteral("subscribe"),
        QStringLiteral("please subscribe"),
        QStringLiteral("like and subscribe"),
    };
    return phrases;
}

bool isHallucination(const QString& text)
{
    // Only the text is lowered, so a phrase added to the list with a capital letter would never
    // match. The two calls give iterators into the same list because the function returns a
    // reference to one static object.
    static const QSet<QString> set(hallucinationPhrases().begin(), hallucinationPhrases().end());
    return set.contains(text.toLower());
}

QString joinDecodedTexts(const QStringList& texts)
{
    QStringList kept;
    for (const QString& text : texts) {
        const QString trimmed = text.trimmed();
        if (!trimmed.isEmpty())
            kept << trimmed;
    }
    return kept.join(QLatin1Char(' '));
}

namespace {
QString joinNonEmpty(const QStringList& texts)
{
    // Pieces are not trimmed here, unlike in joinDecodedTexts: "a" and " b" give "a  b" with two
    // spaces.
    QStringList kept;
    for (const QString& text : texts) {
        if (!text.isEmpty())
            kept << text;
    }
    return kept.join(QLatin1Char(' '));
}

QStringList splitWords(const QString& text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return text.split(space, Qt::SkipEmptyParts);
}

QString normalizedWord(const QString& word)
{
    // Punctuation goes from the ends only: "Hello," becomes "hello" and "don't" keeps its
    // apostrophe. A word of punctuation alone becomes empty, so "-" and "..." compare equal.
    QString lowered = word.trimmed().toLower();
    qsizetype begin = 0;
    qsizetype end = lowered.size();
    while (begin < end && lowered.at(begin).isPunct())
        ++begin;
    while (end > begin && lowered.at(end - 1).isPunct())
        --end;
    return lowered.mid(begin, end - begin);
}

// How many leading words of `current` repeat the last words of `previous`; the longest run wins.
qsizetype overlapLength(const QStringList& previous, const QStringList& current)
{
    // Counting down makes the first match the longest. For "we go to the" and "to the shop", k = 3
    // compares "go to the" with "to the shop" and fails; k = 2 matches "to the" and is returned.
    for (qsizetype k = std::min(previous.size(), current.size()); k >= 1; --k) {
        bool equal = true;
        for (qsizetype i = 0; i < k && equal; ++i)
            equal = normalizedWord(previous.at(previous.size() - k + i)) == normalizedWord(current.at(i));
        if (equal)
            return k;
    }
    return 0;
}
} // namespace

WhisperTranscriptionResult mergeWindowResults(const QList<WhisperTranscriptionResult>& windows)
{
    QStringList outputs;
    QStringList originals;
    QStringList translations;
    WhisperTranscriptionResult merged;
    for (const WhisperTranscriptionResult& window : windows) {
        outputs << window.outputText;
        originals << window.originalText;
        if (window.translatedText && !window.translatedText->isEmpty())
            translations << *window.translatedText;
        // The first window that has a language decides it; later ones are ignored.
        if (!merged.detectedLanguage && window.detectedLanguage)
            merged.detectedLanguage = window.detectedLanguage;
    }
    merged.outputText = joinNonEmpty(outputs);
    merged.originalText = joinNonEmpty(originals);
    // Without any translated window the field stays unset instead of holding an empty string.
    if (!translations.isEmpty())
        merged.translatedText = translations.join(QLatin1Char(' '));
    return merged;
}

QString windowDeltaText(const QString& previous, const QString& current)
{
    const QStringList before = splitWords(previous);
    const QStringList now = splitWords(current);
    if (before.isEmpty() || now.isEmpty())
        return current;
    const qsizetype overlap = overlapLength(before, now);
    // Without a repeat the text keeps its own white space; after a cut the words are rejoined by
    // single spaces. "one two" then "two three" gives "three", and a window that only repeats
    // gives an empty text.
    if (overlap == 0)
        return current;
    return now.mid(overlap).join(QLatin1Char(' '));
}

QList<AgreementWord> windowDeltaWords(const QList<AgreementWord>& previous, const QList<AgreementWord>& current)
{
    // Words are compared by their text; a word whose text is only white space is no word.
    const auto texts = [](const QList<AgreementWord>& words, QList<AgreementWord>* kept) {
        QStringList result;
        for (const AgreementWord& word : words) {
            if (word.text.trimmed().isEmpty())
                continue;
            // Text and word are added together, so both lists share their indexes and an overlap
            // counted in texts can cut the word list.
            result << word.text;
            if (kept)
                *kept << word;
        }
        return result;
    };
    QList<AgreementWord> currentWords;
    const QStringList before = texts(previous, nullptr);
    const QStringList now = texts(current, &currentWords);
    // This return and the one for no overlap hand back the input with its blank words; only a cut
    // list is free of them.
    if (before.isEmpty() || now.isEmpty())
        return current;
    const qsizetype overlap = overlapLength(before, now);
    if (overlap == 0)
        return current;
    return currentWords.mid(overlap);
}

StreamText assembleStream(const QStringList& segments, const std::optional<QString>& tail)
{
    const auto retained = [](const QString& piece) { return !piece.isEmpty() && !isHallucination(piece); };
    QStringList kept;
    for (const QString& segment : segments) {
        if (retained(segment))
            kept << segment;
    }
    StreamText text;
    // Taken before the tail is added, so the committed text never contains it. Segments "Hello"
    // and "Thank you" with tail "um" give "Hello" for both texts.
    text.committedText = kept.join(QLatin1Char(' '));
    if (tail && retained(*tail))
        kept << *tail;
    text.finalText = kept.join(QLatin1Char(' ')).trimmed();
    return text;
}

int wordCount(const QString& text)
{
    // Splits at the space character alone: "a\nb" counts as one word here and as two in
    // whitespaceWordCount.
    return int(text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
}

int whitespaceWordCount(const QString& text)
{
    return int(splitWords(text).size());
}

} // namespace WhisperTextRules
