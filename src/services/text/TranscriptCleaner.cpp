/*
 * Stateless functions that judge and clean one transcript. The two guards work on the engine's
 * text alone, while the cleaning passes the text through whichever services the caller put into
 * the steps. The cleaning doesn't call the guards, so a caller that wants them must run them
 * itself beforehand.
 */
#include "services/text/TranscriptCleaner.h"

#include "core/TextMetrics.h"
#include "services/text/DictionaryManager.h"
#include "services/text/FillerWordManager.h"

#include <QSet>
#include <QStringList>

namespace {

// Words of these rules are the pieces between single spaces; tabs and line breaks stay inside a word.
QStringList spaceSeparatedWords(const QString& text)
{
    // Dropping empty parts keeps a run of spaces from counting as extra words.
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QSet<QString> lowerCasedSet(const QStringList& words)
{
    QSet<QString> set;
    for (const QString& word : words)
        set.insert(word.toLower());
    return set;
}

// Too little to be speech: two characters or fewer. In scripts written without spaces a single
// character can be a whole answer ("是", "はい"), so there the text must hold no word at all.
bool isTooShortForSpeech(const QString& trimmed)
{
    if (TextMetrics::containsTextWithoutSpaces(trimmed))
        return TextMetrics::boundaryWordCount(trimmed) == 0;
    return TextMetrics::graphemeCount(trimmed) <= 2;
}

} // namespace

namespace TranscriptCleaner {

// Splits the words into two equal halves and compares them as sets. "please call me back please
// call me back" shares 4 of 4 words and becomes "please call me back"; "send the report today send
// the report now" shares 3 of 5, which is 0.6, and stays whole.
QString removeRepeatedHalf(const QString& text)
{
    const QString trimmed = TextMetrics::trimmed(text);
    if (TextMetrics::graphemeCount(trimmed) < 20)
        return text;
    const QStringList words = spaceSeparatedWords(trimmed);
    // From six words on, each half has at least three.
    if (words.size() < 6)
        return text;

    const qsizetype half = words.size() / 2;
    const QStringList first = words.mid(0, half);
    const QSet<QString> firstSet = lowerCasedSet(first);
    const QSet<QString> secondSet = lowerCasedSet(words.mid(half, half));

    const QSet<QString> united = QSet<QString>(firstSet).unite(secondSet);
    // Keeps the division below from ever dividing by zero.
    if (united.isEmpty())
        return text;
    const QSet<QString> shared = QSet<QString>(firstSet).intersect(secondSet);
    const double similarity = static_cast<double>(shared.size()) / static_cast<double>(united.size());
    return similarity > 0.75 ? first.join(QLatin1Char(' ')) : text;
}

// The shorter the audio, the more is dropped: below 0.3 everything, below 1.0 also the lone words,
// below 1.5 the stock phrases. The lists are in lower case because the text is lowered before the
// lookup.
bool isLikelyHallucination(const QString& text, double duration)
{
    static const QStringList always { QStringLiteral("..."), QStringLiteral("."), QStringLiteral(". .") };
    static const QStringList shortAudio { QStringLiteral("thank you"), QStringLiteral("thanks"),
        QStringLiteral("thank you."), QStringLiteral("thanks."), QStringLiteral("bye"), QStringLiteral("bye."),
        QStringLiteral("goodbye"), QStringLiteral("goodbye."), QStringLiteral("you"), QStringLiteral("thank"),
        QStringLiteral("thanks for watching"), QStringLiteral("thanks for watching."),
        QStringLiteral("see you next time"), QStringLiteral("see you next time.") };
    static const QStringList singleWord { QStringLiteral("the"), QStringLiteral("a"), QStringLiteral("an"),
        QStringLiteral("i"), QStringLiteral("you"), QStringLiteral("ok"), QStringLiteral("okay"), QStringLiteral("um"),
        QStringLiteral("uh"), QStringLiteral("ah") };

    const QString t = TextMetrics::trimmed(text).toLower();
    if (isTooShortForSpeech(t) || duration < 0.3)
        return true;
    if (always.contains(t))
        return true;
    if (duration < 1.5 && shortAudio.contains(t))
        return true;
    return duration < 1.0 && spaceSeparatedWords(t).size() == 1 && singleWord.contains(t);
}

// Both service pointers are only borrowed for the call. The vocabulary runs before the fillers, so
// filler removal and capitals work on the final wording.
QString clean(const QString& text, const Steps& steps)
{
    QString cleaned = text;
    if (const DictionaryManager* dictionary = steps.vocabulary) {
        cleaned = dictionary->applyCorrectSpellings(cleaned);
        if (dictionary->phoneticMatchingEnabled()) {
            const PhoneticVocabularyMatcher& matcher = dictionary->phoneticMatcher();
            // With no terms there is nothing to match, so the pass is skipped.
            if (!matcher.terms().isEmpty())
                cleaned = matcher.apply(cleaned);
        }
        cleaned = dictionary->applyWordReplacements(cleaned);
    }
    if (const FillerWordManager* fillers = steps.fillers; fillers && !cleaned.isEmpty()) {
        cleaned = fillers->removeFillers(cleaned);
        cleaned = fillers->cleanupPunctuation(cleaned);
        // Capitals come last because removing an opening filler makes another word the first of
        // its sentence.
        cleaned = fillers->capitalizeSentences(cleaned);
    }
    // Depends on the flag alone; no setting is read here, so the caller must have consulted it.
    if (steps.appendSpace)
        cleaned += QLatin1Char(' ');
    return cleaned;
}

} // namespace TranscriptCleaner
