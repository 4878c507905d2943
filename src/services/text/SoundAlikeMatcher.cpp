/*
 * Finds runs of one to three words that sound like an enabled vocabulary term and puts the term's
 * spelling in their place. The constructor gives each kept spelling precomputed forms and files
 * its index by trigram, skeleton and compact form. apply cuts the text into words and separators,
 * tries windows from the longest down and hands the eligible ones to bestMatch, which gathers
 * candidates from those indexes and scores them. Terms and windows must go through the same
 * folding helpers, or their keys no longer meet.
 */
#include "services/text/SoundAlikeMatcher.h"

#include "core/TextMetrics.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

namespace {

// Below U+0300 there are neither combining marks nor surrogates, so each UTF-16 unit is taken as
// one character and callers skip normalization and clustering.
bool isSimpleText(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x300)
            return false;
    return true;
}

SoundAlikeMatcher::Characters soundAlikeCharacters(const QString& text)
{
    SoundAlikeMatcher::Characters keys;
    if (isSimpleText(text)) {
        keys.reserve(text.size());
        for (QChar c : text)
            keys.push_back(c.unicode());
        return keys;
    }
    // Canonically equivalent characters get the same number.
    for (const QString& cluster : TextMetrics::graphemeClusters(text.normalized(QString::NormalizationForm_C))) {
        // A longer cluster gets its hash moved up by 0x110000, one past the last Unicode code
        // point, to keep it apart from the plain codes.
        if (cluster.size() == 1)
            keys.push_back(cluster.at(0).unicode());
        else
            keys.push_back(0x110000ULL + qHash(cluster));
    }
    return keys;
}

int soundAlikeLength(const QString& text)
{
    return isSimpleText(text) ? int(text.size()) : TextMetrics::graphemeCount(text);
}

// At least the edit distance: characters of one side that the other lacks must each be edited.
int bagDistance(const SoundAlikeMatcher::Characters& sortedA, const SoundAlikeMatcher::Characters& sortedB)
{
    // Both inputs must be sorted, since this merge walk counts what is left over on each side. One
    // substitution can settle a leftover on both sides at once, so the larger count, not the sum,
    // is the least number of edits needed: "abc" against "abd" leaves c and d, which gives 1.
    size_t i = 0, j = 0;
    int onlyA = 0, onlyB = 0;
    while (i < sortedA.size() && j < sortedB.size()) {
        if (sortedA[i] == sortedB[j]) {
            ++i;
            ++j;
        } else if (sortedA[i] < sortedB[j]) {
            ++onlyA;
            ++i;
        } else {
            ++onlyB;
            ++j;
        }
    }
    onlyA += int(sortedA.size() - i);
    onlyB += int(sortedB.size() - j);
    return std::max(onlyA, onlyB);
}

SoundAlikeMatcher::Characters sortedCopy(SoundAlikeMatcher::Characters characters)
{
    std::sort(characters.begin(), characters.end());
    return characters;
}

// One minus the edit distance over the longer length: "kitten" and "sitting" need 3 edits over 7
// characters, about 0.57. Two empty texts count as equal, and returning early for them keeps the
// division from meeting a zero length.
double levenshteinOf(const SoundAlikeMatcher::Characters& a, const SoundAlikeMatcher::Characters& b)
{
    if (a.empty())
        return b.empty() ? 1.0 : 0.0;
    if (b.empty())
        return 0.0;
    // Two rows are enough because a cell looks only at the row above and at its left neighbour.
    // After the last swap the finished row is in previous, so the result is read from there.
    std::vector<int> previous(b.size() + 1), current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        previous[j] = int(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = int(i);
        for (size_t j = 1; j <= b.size(); ++j) {
            const int substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({ previous[j] + 1, current[j - 1] + 1, substitution });
        }
        std::swap(previous, current);
    }
    const double longest = double(std::max(a.size(), b.size()));
    return 1.0 - double(previous[b.size()]) / longest;
}

// The trigram set as sorted unique hashes; a text of 1 or 2 characters is its own single member.
std::vector<quint64> trigramSetOf(const SoundAlikeMatcher::Characters& lowered)
{
    std::vector<quint64> set;
    if (lowered.empty())
        return set;
    auto combine = [](quint64 seed, quint64 value) {
        return seed ^ (value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2));
    };
    if (lowered.size() < 3) {
        quint64 h = 0;
        for (quint64 c : lowered)
            h = combine(h, c);
        set.push_back(combine(h, 0xFFFF));
        return set;
    }
    for (size_t i = 0; i + 2 < lowered.size(); ++i)
        set.push_back(combine(combine(combine(0, lowered[i]), lowered[i + 1]), lowered[i + 2]));
    // Sorted, unique members let trigramOf compare two sets in one pass, and they list a term once
    // under each of its trigrams, which the shared counts in bestMatch rely on.
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    return set;
}

// Shared members over the union: "abcd" and "abce" share one trigram of three, giving 1/3. Only an
// empty text has an empty set, so equalTexts matters just in that case.
double trigramOf(const std::vector<quint64>& a, const std::vector<quint64>& b, bool equalTexts)
{
    if (a.empty() || b.empty())
        return equalTexts ? 1.0 : 0.0;
    size_t i = 0, j = 0, shared = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i] == b[j]) {
            ++shared;
            ++i;
            ++j;
        } else if (a[i] < b[j]) {
            ++i;
        } else {
            ++j;
        }
    }
    return double(shared) / double(a.size() + b.size() - shared);
}

bool isLetterOrNumberCode(char32_t c)
{
    return QChar::isLetterOrNumber(c);
}

bool isMarkCode(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing;
}

// Lower-cased, with accents and other marks removed.
QString foldedLower(const QString& text)
{
    const QString lowered = text.toLower();
    if (std::all_of(lowered.cbegin(), lowered.cend(), [](QChar c) { return c.unicode() < 0x80; }))
        return lowered;
    const QString decomposed = lowered.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (char32_t c : decomposed.toUcs4())
        if (!isMarkCode(c))
            folded.append(QString::fromUcs4(&c, 1));
    // Decomposition can bring capitals back, as the trademark sign becomes "TM", so the text is
    // lowered a second time.
    return folded.toLower();
}

QString removeSpaces(QString text)
{
    text.remove(QLatin1Char(' '));
    return text;
}

// Apostrophes and hyphens belong to a word, so "don't" and "re-check" are one word each.
bool isWordCode(char32_t c)
{
    return isLetterOrNumberCode(c) || c == U'_' || c == U'\'' || c == U'-' || c == U'\u2019';
}

bool isVowel(QChar c)
{
    return QStringView(u"aeiou").contains(c);
}

// Whether `word` is `stem` with an English inflection: a plural, a possessive, a past or an -ing
// form ("parakeets", "parakeet's", "parked", "baking", "stopped", "replies"). Such a word is the
// stem used in a sentence, not a misspelling of it. Both are lower-cased.
bool isInflectionOf(const QString& word, const QString& stem)
{
    // Each form accepted below is longer than its stem, even "baking" from "bake". The empty stem
    // has to be turned away before its last letter is read.
    if (stem.isEmpty() || word.size() <= stem.size())
        return false;
    const QChar last = stem.back();
    // A doubled "s" stays a misspelling: "postgress" is no plural of "postgres".
    const bool sibilant = QStringView(u"sxz").contains(last) || stem.endsWith(QLatin1String("ch"))
        || stem.endsWith(QLatin1String("sh"));
    if (word.startsWith(stem)) {
        const QStringView ending = QStringView(word).mid(stem.size());
        if (ending == u"s")
            return !sibilant;
        // The "es" ending fits after a hissing sound, as in "boxes", or after "o", as in "heroes".
        if (ending == u"es")
            return sibilant || last == QLatin1Char('o');
        if (ending == u"'s" || ending == u"\u2019s" || ending == u"s'" || ending == u"s\u2019" || ending == u"ing"
            || ending == u"ed")
            return true;
        if (ending == u"d")
            return last == QLatin1Char('e');
        // A doubled final consonant: "stopped", "stopping".
        if (!isVowel(last) && last.isLetter() && ending.size() >= 3 && ending.front() == last
            && (ending.mid(1) == u"ed" || ending.mid(1) == u"ing"))
            return true;
    }
    // Here the stem loses its last letter before the ending: "bake" gives "baking", "reply" gives
    // "replies" and "replied". The "y" must follow a consonant, so "plaied" is not accepted as a
    // form of "play".
    const QStringView chopped = QStringView(stem).chopped(1);
    if (!word.startsWith(chopped))
        return false;
    const QStringView ending = QStringView(word).mid(chopped.size());
    if (last == QLatin1Char('e'))
        return ending == u"ing";
    return last == QLatin1Char('y') && stem.size() > 1 && !isVowel(stem.at(stem.size() - 2))
        && (ending == u"ies" || ending == u"ied");
}

} // namespace

// The entries are lower-case, so a word has to be lowered before it is looked up. The set is built
// on the first call and shared by all matchers.
const QSet<QString>& SoundAlikeMatcher::commonWords()
{
    static const QSet<QString> words = [] {
        const char* list[] = { "a", "an", "the", "and", "or", "but", "if", "then", "than", "so", "as", "at", "by",
            "for", "from", "in", "into", "of", "on", "onto", "to", "with", "without", "is", "are", "was", "were", "be",
            "been", "being", "am", "do", "does", "did", "have", "has", "had", "will", "would", "can", "could", "should",
            "may", "might", "must", "i", "you", "he", "she", "it", "we", "they", "me", "him", "her", "us", "them", "my",
            "your", "his", "its", "our", "their", "this", "that", "these", "those", "there", "here", "not", "no", "yes",
            "just", "very", "also", "all", "any", "some", "more", "most", "other", "such", "only", "own", "same", "too",
            "now", "how", "what", "when", "where", "who", "why", "which", "up", "down", "out", "off", "over", "under",
            "again", "once", "about", "after", "before", "because", "while", "during", "through", "between", "against",
            "above", "below" };
        QSet<QString> set;
        for (const char* word : list)
            set.insert(QString::fromLatin1(word));
        return set;
    }();
    return words;
}

// Every non-overlapping occurrence of `from`, scanning from the left, replaced by the shorter `to`.
static void replaceAscii(std::string& s, std::string_view from, std::string_view to)
{
    size_t position = s.find(from);
    if (position == std::string::npos)
        return;
    std::string out;
    out.reserve(s.size());
    size_t copied = 0;
    while (position != std::string::npos) {
        out.append(s, copied, position - copied);
        out.append(to);
        copied = position + from.size();
        // The search goes on in the input behind the match, so a replacement is not scanned again
        // for the same pair; only later pairs see it.
        position = s.find(from, copied);
    }
    out.append(s, copied, std::string::npos);
    s = std::move(out);
}

// Reduces a text to a rough outline of its consonants: letter groups first, then single letters,
// then vowels and repeats go. "kitchen" becomes "kichen", "kicen", "kiken" and finally "kn". A
// text without letters or digits gives an empty skeleton, which the constructor does not index.
QString SoundAlikeMatcher::phoneticSkeleton(const QString& text)
{
    if (text.toLower().isEmpty())
        return {};
    QString s = foldedLower(text);
    // The order matters, as each pair works on the result of those before it. Were "ch" handled
    // before "tch", "kitchen" would turn into "kitcen" and keep a "t" that the skeleton should not
    // have.
    static const std::pair<const char*, const char*> pairs[]
        = { { "tch", "ch" }, { "sch", "sk" }, { "ph", "f" }, { "ck", "k" }, { "qu", "k" }, { "kn", "n" }, { "gn", "n" },
              { "wr", "r" }, { "wh", "w" }, { "gh", "g" }, { "th", "t" }, { "sh", "s" }, { "ch", "c" }, { "zh", "j" },
              { "ee", "i" }, { "ea", "i" }, { "ie", "i" }, { "oa", "o" }, { "oo", "u" }, { "ou", "u" }, { "ow", "o" },
              { "au", "o" }, { "aw", "o" }, { "ai", "e" }, { "ay", "e" } };
    if (std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c.unicode() < 0x80; })) {
        // The common case, without building a string matcher per replacement.
        std::string ascii = s.toStdString();
        for (const auto& [from, to] : pairs)
            replaceAscii(ascii, from, to);
        s = QString::fromStdString(ascii);
    } else {
        for (const auto& [from, to] : pairs)
            s.replace(QLatin1String(from), QLatin1String(to));
    }

    QString mapped;
    mapped.reserve(s.size() + 4);
    // Spaces and punctuation drop out in this pass, while letters and digits of other scripts stay
    // as they are. Only "x" grows, into two letters.
    for (char32_t c : s.toUcs4()) {
        switch (c) {
        case U'c':
            mapped += QLatin1Char('k');
            break;
        case U'x':
            mapped += QLatin1String("ks");
            break;
        case U'z':
            mapped += QLatin1Char('s');
            break;
        case U'y':
            mapped += QLatin1Char('i');
            break;
        case U'v':
            mapped += QLatin1Char('f');
            break;
        default:
            if (isLetterOrNumberCode(c))
                mapped += QString::fromUcs4(&c, 1);
        }
    }
    QString skeleton;
    skeleton.reserve(mapped.size());
    for (qsizetype i = 0; i < mapped.size(); ++i) {
        const QChar c = mapped.at(i);
        // A vowel survives only in first place, and so does "y", which is an "i" by now. The next
        // test looks at the last kept letter, not at the direct neighbour, so equal consonants
        // with a vowel between them merge too.
        if (i > 0 && QStringView(u"aeiou").contains(c))
            continue;
        if (!skeleton.isEmpty() && skeleton.back() == c)
            continue;
        skeleton += c;
    }
    return skeleton;
}

// Stricter than the skeleton: consonants stay as written and only some vowel spellings are
// levelled. "blue moon" and "blew moon" both end as "blumun", so they match as compounds.
QString SoundAlikeMatcher::compactForm(const QString& text)
{
    QString kept;
    for (char32_t c : foldedLower(text).toUcs4())
        if (isLetterOrNumberCode(c))
            kept += QString::fromUcs4(&c, 1);
    static const std::pair<const char*, const char*> pairs[] = { { "oo", "u" }, { "ou", "u" }, { "ue", "u" },
        { "ew", "u" }, { "oa", "o" }, { "ee", "i" }, { "ea", "i" }, { "ie", "i" }, { "ay", "e" }, { "ai", "e" } };
    for (const auto& [from, to] : pairs)
        kept.replace(QLatin1String(from), QLatin1String(to));
    return kept;
}

// Cuts only where a lower-case letter meets a capital: "openDoorAPI" gives "open", "Door" and
// "API", while "APIKey" stays whole. An empty word comes back as one empty part.
QStringList SoundAlikeMatcher::splitCamelCase(const QString& word)
{
    QStringList parts;
    QString current;
    char32_t previous = 0;
    for (char32_t c : word.toUcs4()) {
        if (previous && QChar::isUpper(c) && QChar::isLower(previous) && !current.isEmpty()) {
            parts << current;
            current.clear();
        }
        current += QString::fromUcs4(&c, 1);
        previous = c;
    }
    if (!current.isEmpty())
        parts << current;
    if (parts.isEmpty())
        parts << word;
    return parts;
}

// Empty pieces are skipped, so a word made of separators alone has no tokens; the constructor
// lifts its word count to 1.
QStringList SoundAlikeMatcher::termTokens(const QString& word)
{
    QStringList tokens;
    static const QRegularExpression separators(QStringLiteral("[ \\-_]"));
    for (const QString& piece : word.split(separators, Qt::SkipEmptyParts))
        tokens << splitCamelCase(piece);
    return tokens;
}

double SoundAlikeMatcher::levenshteinSimilarity(const QString& a, const QString& b)
{
    return levenshteinOf(soundAlikeCharacters(a), soundAlikeCharacters(b));
}

// Both texts are lowered here, whereas levenshteinSimilarity counts a difference in case as an
// edit.
double SoundAlikeMatcher::trigramSimilarity(const QString& a, const QString& b)
{
    return trigramOf(trigramSetOf(soundAlikeCharacters(a.toLower())), trigramSetOf(soundAlikeCharacters(b.toLower())),
        a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C));
}

SoundAlikeMatcher::SoundAlikeMatcher(const QList<CorrectSpelling>& spellings, double minimumScore)
    : m_minimumScore(minimumScore)
{
    for (const CorrectSpelling& spelling : spellings) {
        // A spelling of one or two characters has no real trigram to match by, so it is left out
        // along with the disabled ones.
        if (!spelling.isEnabled || soundAlikeLength(spelling.word) < 3)
            continue;
        Term term;
        term.replacement = spelling.word;
        term.skeleton = phoneticSkeleton(spelling.word);
        const int tokens = int(termTokens(spelling.word).size());
        term.wordCount = std::max(1, tokens);
        // "re-check" and "soundCheck" count as two words, like "sound check", and can therefore
        // match two spoken words by compact form.
        term.isCompound = tokens >= 2;
        term.lowercasedReplacement = spelling.word.toLower();
        term.compactReduced = compactForm(spelling.word);
        term.lowercasedWithoutSpaces = removeSpaces(term.lowercasedReplacement);
        // Spaces are taken out here just as bestMatch takes them out of the window, so a term and
        // a window that differ only in spacing have the same characters.
        term.characters = soundAlikeCharacters(term.lowercasedWithoutSpaces);
        term.trigramSet = trigramSetOf(term.characters);
        term.sortedCharacters = sortedCopy(term.characters);

        const QStringList clusters = TextMetrics::graphemeClusters(term.lowercasedReplacement);
        // Files each run of 4 to kLongestIndexedPiece characters of the term, so isPartOfTerm can
        // answer by a set lookup. The lower limit belongs with the length test there: change one
        // and the other must follow.
        for (qsizetype start = 0; start < clusters.size(); ++start) {
            QString piece;
            const qsizetype last = std::min(clusters.size(), start + kLongestIndexedPiece);
            for (qsizetype end = start; end < last; ++end) {
                piece += clusters.at(end);
                if (end - start + 1 >= 4)
                    m_termPieces.insert(piece.normalized(QString::NormalizationForm_C));
            }
        }
        // The list's size before the push is the index this term will get, so the push has to stay
        // last.
        for (quint64 trigram : term.trigramSet)
            m_termsByTrigram[trigram].push_back(int(m_terms.size()));
        if (!term.skeleton.isEmpty())
            m_termsBySkeleton[term.skeleton].push_back(int(m_terms.size()));
        if (term.isCompound)
            m_compoundTermsByCompactForm[term.compactReduced].push_back(int(m_terms.size()));
        m_terms.push_back(std::move(term));
    }
}

QStringList SoundAlikeMatcher::terms() const
{
    QStringList list;
    for (const Term& term : m_terms)
        list << term.replacement;
    return list;
}

// Tells whether a lower-case word is a stretch of some term; apply then leaves it alone. With
// "sound check" in the list, a lone "check" does not grow into the whole term. Words of up to
// three characters do not count as pieces.
bool SoundAlikeMatcher::isPartOfTerm(const QString& word) const
{
    if (soundAlikeLength(word) <= 3)
        return false;
    const QString normalized = word.normalized(QString::NormalizationForm_C);
    if (TextMetrics::graphemeCount(normalized) <= kLongestIndexedPiece)
        return m_termPieces.contains(normalized);
    // The index holds no pieces this long, so the terms themselves are searched.
    return std::any_of(m_terms.cbegin(), m_terms.cend(), [&normalized](const Term& term) {
        return term.lowercasedReplacement.normalized(QString::NormalizationForm_C).contains(normalized);
    });
}

// Returns the best term for a window of lower-case words joined by single spaces, or null when
// none reaches the minimum; the pointer leads into m_terms. The score is 0.5 times edit similarity
// plus 0.35 times trigram overlap, plus 0.25 for equal skeletons. "parakeat" against "parakeet"
// has 1 edit in 8 characters (0.875), 4 of 8 trigrams (0.5) and the skeleton "prkt" on both sides:
// 0.4375 + 0.175 + 0.25 = 0.8625.
const SoundAlikeMatcher::Term* SoundAlikeMatcher::bestMatch(
    const QString& phrase, const QString& windowSkeleton, int windowWordCount) const
{
    const Term* best = nullptr;
    double bestScore = 0.0;
    const QString joined = removeSpaces(phrase);
    const Characters b = soundAlikeCharacters(joined);
    const Characters sortedB = sortedCopy(b);
    const double lengthB = double(b.size());
    std::vector<quint64> trigramsB;
    bool trigramsReady = false;
    QString phraseCompact;
    bool compactReady = false;

    // Without a shared trigram or the skeleton bonus a term scores at most 0.5; walking the reachable
    // terms in list order keeps the earlier term on ties.
    std::vector<int> reachable;
    // With so low a bar, edit similarity alone can be enough, so the indexes cannot rule out a
    // term.
    if (m_minimumScore <= 0.5) {
        for (int i = 0; i < int(m_terms.size()); ++i)
            reachable.push_back(i);
    }
    trigramsB = trigramSetOf(b);
    trigramsReady = true;
    // Without the bonus a term needs a trigram similarity of at least t (with lev at most 1), that
    // is s >= t * (|A| + |B|) / (1 + t) shared trigrams.
    const double neededTrigram = std::max(0.0, (m_minimumScore - 0.5) / 0.35);
    thread_local std::vector<int> sharedCounts;
    // The counters are shared by all matchers on this thread, so they grow to the longest term
    // list. They hold only zeros between calls, which is why there is no clearing here.
    if (sharedCounts.size() < m_terms.size())
        sharedCounts.assign(m_terms.size(), 0);
    thread_local std::vector<int> touched;
    touched.clear();
    for (quint64 trigram : trigramsB) {
        const auto terms = m_termsByTrigram.constFind(trigram);
        if (terms == m_termsByTrigram.cend())
            continue;
        for (int index : *terms)
            if (sharedCounts[size_t(index)]++ == 0)
                touched.push_back(index);
    }
    for (int index : touched) {
        // With a minimum of 0.7 the needed overlap is 0.2 / 0.35, about 0.571. Two sets of 6
        // trigrams then need 12 * 0.571 / 1.571, about 4.4, so 5 shared ones pass and 4 do not.
        // The tiny addition keeps rounding from losing a term that sits exactly on the bar.
        const double total = double(m_terms[size_t(index)].trigramSet.size() + trigramsB.size());
        if (double(sharedCounts[size_t(index)]) + 1e-9 >= neededTrigram * total / (1.0 + neededTrigram))
            reachable.push_back(index);
        // Must run for each touched term, whether it passed or not: a leftover count would spoil
        // the next call, which records a term as touched only when its count starts at zero.
        sharedCounts[size_t(index)] = 0;
    }
    // The bonus lowers what the trigrams must contribute, so terms with the same skeleton come in
    // even if the count above turned them down.
    if (const auto terms = m_termsBySkeleton.constFind(windowSkeleton); terms != m_termsBySkeleton.cend())
        reachable.insert(reachable.end(), terms->cbegin(), terms->cend());
    if (windowWordCount >= 2) {
        phraseCompact = compactForm(phrase);
        compactReady = true;
        const auto compound = m_compoundTermsByCompactForm.constFind(phraseCompact);
        if (compound != m_compoundTermsByCompactForm.cend())
            reachable.insert(reachable.end(), compound->cbegin(), compound->cend());
    }
    // A term can arrive by several routes; it is scored once, and in list order.
    std::sort(reachable.begin(), reachable.end());
    reachable.erase(std::unique(reachable.begin(), reachable.end()), reachable.end());

    for (int index : reachable) {
        const Term& term = m_terms[size_t(index)];
        // The text already says the term, or an inflection of it.
        if (phrase == term.lowercasedReplacement || isInflectionOf(joined, term.lowercasedWithoutSpaces))
            continue;
        // A one-word term may have been heard as two words, or a two-word term as one or three,
        // but a larger gap is not considered.
        if (std::abs(term.wordCount - windowWordCount) > 1)
            continue;
        if (windowWordCount == term.wordCount && windowWordCount >= 2 && term.isCompound) {
            if (!compactReady) {
                phraseCompact = compactForm(phrase);
                compactReady = true;
            }
            // Equal compact forms settle the match at 1.0, past the length and similarity tests
            // below.
            if (!phraseCompact.isEmpty() && phraseCompact == term.compactReduced) {
                // A term already at 1.0 or more keeps its place; the bonus can carry a score up to
                // 1.1.
                if (!best || bestScore < 1.0) {
                    best = &term;
                    bestScore = 1.0;
                }
                continue;
            }
        }
        const double lengthA = double(term.characters.size());
        // Lengths 5 and 9 give a ratio of 0.56 and are dropped, 6 and 9 give 0.67 and go on. The
        // zero test comes first to keep the division valid.
        if (lengthA == 0 || lengthB == 0 || std::min(lengthA, lengthB) / std::max(lengthA, lengthB) < 0.6)
            continue;
        const double bonus = (!term.skeleton.isEmpty() && windowSkeleton == term.skeleton) ? 0.25 : 0.0;
        // Even a perfect trigram overlap cannot lift a low edit similarity over the bar; the length
        // difference bounds the edit similarity from above without computing it.
        const double lengthBound = 1.0 - std::abs(lengthA - lengthB) / std::max(lengthA, lengthB);
        // Trigram overlap is taken at its maximum here. With a minimum of 0.8 and no bonus,
        // lengths 6 and 8 allow at most 0.5 * 0.75 + 0.35 = 0.725, so the pair is dropped.
        if (lengthBound < kMinimumLevenshtein || 0.5 * lengthBound + 0.35 + bonus < m_minimumScore)
            continue;
        const double longest = std::max(lengthA, lengthB);
        // The same test with a tighter bound: the bag distance does not exceed the edit distance,
        // so no term that could pass is lost, and it takes one walk instead of a whole table.
        const double bagBound = 1.0 - bagDistance(sortedB, term.sortedCharacters) / longest;
        if (bagBound < kMinimumLevenshtein || 0.5 * bagBound + 0.35 + bonus < m_minimumScore)
            continue;
        const double lev = levenshteinOf(b, term.characters);
        if (lev < kMinimumLevenshtein || 0.5 * lev + 0.35 + bonus < m_minimumScore)
            continue;
        if (!trigramsReady) {
            trigramsB = trigramSetOf(b);
            trigramsReady = true;
        }
        const double tri = trigramOf(trigramsB, term.trigramSet, b == term.characters);
        const double score = 0.5 * lev + 0.35 * tri + bonus;
        // Only a strictly higher score replaces the current best, so the earlier term in the list
        // wins a tie.
        if (score >= m_minimumScore && (!best || score > bestScore)) {
            best = &term;
            bestScore = score;
        }
    }
    return best;
}

QString SoundAlikeMatcher::apply(const QString& text) const
{
    if (m_terms.empty() || text.isEmpty())
        return text;

    QStringList separators;
    QStringList words;
    {
        const QList<uint> codes = text.toUcs4();
        QString current;
        bool inWord = false;
        for (uint c : codes) {
            const char32_t code = c;
            // A combining mark stays with the character before it.
            const bool wordCode = isMarkCode(code) ? inWord : isWordCode(code);
            // A change of kind closes the current run. Since the walk starts outside a word, a
            // text that begins with a word first stores an empty separator, which keeps both lists
            // in step.
            if (wordCode != inWord) {
                if (inWord)
                    words << current;
                else
                    separators << current;
                current.clear();
                inWord = wordCode;
            }
            current += QString::fromUcs4(&code, 1);
        }
        // Either way there is one separator more than there are words: separator i stands before
        // word i, and the last one ends the text.
        if (inWord) {
            words << current;
            separators << QString();
        } else {
            separators << current;
        }
    }
    if (words.isEmpty())
        return text;

    const qsizetype n = words.size();
    QStringList lowered;
    std::vector<int> lengths;
    std::vector<char> common;
    lowered.reserve(n);
    // These lists run parallel to the words. Matching uses the lowered forms, while the original
    // words are kept for output.
    for (const QString& word : words) {
        lowered << word.toLower();
        lengths.push_back(soundAlikeLength(word));
        common.push_back(commonWords().contains(lowered.back()));
    }

    QString output;
    output.reserve(text.size());
    qsizetype p = 0;
    while (p < n) {
        const Term* found = nullptr;
        qsizetype size = 0;
        // Longer windows go first, so "sound chek" is tried as a whole before "sound" alone. The
        // first window with a match ends the search at this position.
        for (qsizetype k = std::min<qsizetype>(3, n - p); k >= 1 && !found; --k) {
            bool allCommon = true, anyLong = false;
            for (qsizetype i = p; i < p + k; ++i) {
                allCommon = allCommon && common[i];
                anyLong = anyLong || lengths[i] >= 3;
            }
            // A window needs at least one word outside the common list and at least one word of
            // three or more characters.
            if (allCommon || !anyLong)
                continue;
            // A common word at either edge would be swallowed by the replacement, as "the" in "the
            // sound chek"; inside a window of three it is allowed.
            if (k >= 2 && (common[p] || common[p + k - 1]))
                continue;
            if (k == 1 && isPartOfTerm(lowered.at(p)))
                continue;
            const QString phrase = lowered.mid(p, k).join(QLatin1Char(' '));
            // Joined without spaces, so that letter groups across a word boundary are reduced as
            // they are in a term written as one word.
            const QString skeleton = phoneticSkeleton(lowered.mid(p, k).join(QString()));
            found = bestMatch(phrase, skeleton, int(k));
            size = k;
        }
        // Only the separator before the window is written. Those between the words of a replaced
        // run go with them, since the term brings its own spacing.
        output += separators.at(p);
        if (found) {
            output += found->replacement;
            // Moves past the whole run, so replaced words are not matched again.
            p += size;
        } else {
            output += words.at(p);
            p += 1;
        }
    }
    // The separator after the last word has no word to go with in the loop, so it is added here.
    output += separators.at(n);
    return output;
}
