/*
 * Takes an engine's raw text through three stages that a caller runs in turn. The static guards
 * judge the text with its duration and either drop it or cut a repeated half. Cleaning then
 * applies the steps the settings switch on, through one private routine shared by whole and
 * typed-ahead texts, and offers a whole text to the hook. The replacements come last, on the final
 * text. No text is held between calls, so keeping the stages in order is up to the caller.
 */
#include "services/text/TranscriptChain.h"

#include "core/TextMetrics.h"
#include "services/settings/AppSettings.h"
#include "services/text/CustomCommandRunner.h"
#include "services/text/DictionaryManager.h"
#include "services/text/FillerWordManager.h"
#include "services/text/TextPreparation.h"

#include <QSet>
#include <QStringList>
#include <utility>

namespace {

// Words of these rules are the pieces between single spaces; tabs and line breaks stay inside a word.
QStringList spaceSeparatedWords(const QString& text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Case, word order and repeats within a half are lost here, so the comparison asks which words
// occur, not where or how often.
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

// Settings, dictionary, fillers and defaults are held by reference and must outlive the chain.
// Both functions must be set, since calling an empty std::function fails.
TranscriptChain::TranscriptChain(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{ }

void TranscriptChain::startHookCommand(const QString& command, const QString& transcript)
{
    CustomCommandRunner::run(command, transcript, hookTimeoutSeconds);
}

// The early exits hand back the text as it came, untrimmed; only a cut text is rebuilt from its
// words, with single spaces.
QString TranscriptChain::removeRepeatedHalf(const QString& text)
{
    const QString trimmed = TextMetrics::trimmed(text);
    // Short repeats may be meant: "no no no no no no" has 17 characters and stays whole.
    if (TextMetrics::graphemeCount(trimmed) < 20)
        return text;
    const QStringList words = spaceSeparatedWords(trimmed);
    if (words.size() < 6)
        return text;

    // With an odd count the last word belongs to neither half: 7 words compare 1-3 with 4-6, and a
    // cut leaves 1-3.
    const qsizetype half = words.size() / 2;
    const QStringList first = words.mid(0, half);
    const QSet<QString> firstSet = lowerCasedSet(first);
    const QSet<QString> secondSet = lowerCasedSet(words.mid(half, half));

    const QSet<QString> united = QSet<QString>(firstSet).unite(secondSet);
    if (united.isEmpty())
        return text;
    const QSet<QString> shared = QSet<QString>(firstSet).intersect(secondSet);
    // Shared words over all distinct words. Two halves of ten different words with nine in common
    // give 9/11 = 0.82 and are cut; with eight in common, 8/12 = 0.67 and the text stays.
    const double similarity = static_cast<double>(shared.size()) / static_cast<double>(united.size());
    return similarity > 0.75 ? first.join(QLatin1Char(' ')) : text;
}

bool TranscriptChain::isLikelyHallucination(const QString& text, double duration)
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
    // "..." and ". ." have three characters and so get past the length test above; they are
    // dropped at any duration.
    if (always.contains(t))
        return true;
    // The whole text must equal an entry: "Thank you" at 1.2 is dropped, while at 2.0, or as
    // "thank you all", it is kept.
    if (duration < 1.5 && shortAudio.contains(t))
        return true;
    return duration < 1.0 && spaceSeparatedWords(t).size() == 1 && singleWord.contains(t);
}

std::optional<QString> TranscriptChain::guard(const QString& text, double duration)
{
    // The cut comes first so that a doubled phrase can still be recognized: "thanks for watching
    // thanks for watching" at 1.2 becomes "thanks for watching", which the next test drops. Uncut
    // it would match no entry.
    QString kept = removeRepeatedHalf(text);
    if (isLikelyHallucination(kept, duration))
        return std::nullopt;
    return kept;
}

QString TranscriptChain::cleanWith(const QString& text, bool appendSpace) const
{
    const AppSettings& settings = m_deps.settings;
    QString cleaned = text;
    if (settings.vocabularyBiasingEnabled()) {
        const DictionaryManager& dictionary = m_deps.dictionary;
        cleaned = dictionary.applyCorrectSpellings(cleaned);
        if (dictionary.phoneticMatchingEnabled()) {
            const PhoneticVocabularyMatcher& matcher = dictionary.phoneticMatcher();
            if (!matcher.terms().isEmpty())
                cleaned = matcher.apply(cleaned);
        }
        // Runs after the spellings and the sound-alike matching, so a replacement can match a word
        // that those two have just corrected.
        cleaned = dictionary.applyWordReplacements(cleaned);
    }
    // Sentence capitals belong to the filler step and run only with it.
    if (settings.fillerRemovalEnabled() && !cleaned.isEmpty()) {
        const FillerWordManager& fillers = m_deps.fillers;
        cleaned = fillers.removeFillers(cleaned);
        cleaned = fillers.cleanupPunctuation(cleaned);
        cleaned = fillers.capitalizeSentences(cleaned);
    }
    // Added after the punctuation and capitals steps, so that neither gets to see the extra space.
    if (appendSpace && settings.insertSpaceAfterText())
        cleaned += QLatin1Char(' ');
    return cleaned;
}

QString TranscriptChain::cleanTranscript(const QString& text) const
{
    const QString cleaned = cleanWith(text, true);
    runPostTranscriptionHook(cleaned);
    return cleaned;
}

QString TranscriptChain::cleanTypedAhead(const QString& text) const
{
    return cleanWith(text, false);
}

void TranscriptChain::runPostTranscriptionHook(const QString& cleanedText) const
{
    const QString transcript = TextMetrics::trimmed(cleanedText);
    // A text the cleaning emptied, or one left with only the added space, starts no hook.
    if (transcript.isEmpty())
        return;
    const std::optional<QString> command = m_deps.hookCommand();
    if (!command || TextMetrics::trimmed(*command).isEmpty())
        return;
    // The command as stored; the transcript without the added space.
    m_deps.startHook(*command, transcript);
}

// Without a valid stored list the text comes back unchanged.
QString TranscriptChain::processText(const QString& text) const
{
    return TextPreparation::applySystemTextReplacements(text, m_deps.defaults);
}
