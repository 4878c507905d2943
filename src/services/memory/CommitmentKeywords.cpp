#include "services/memory/CommitmentKeywords.h"

#include "core/TextMetrics.h"

#include <QSet>
#include <algorithm>
#include <optional>
#include <unordered_map>

namespace {

// Word lookups run for every token of every title on each keystroke of a search; Qt's seeded string
// hash costs more than the rest of the keyword work, so the tables hash with FNV-1a.
struct CommitmentWordHash
{
    std::size_t operator()(QStringView word) const noexcept
    {
        std::size_t hash = 14695981039346656037ull;
        for (const QChar c : word) {
            hash ^= c.unicode();
            hash *= 1099511628211ull;
        }
        return hash;
    }
};

// A fixed list of words with their positions; the views point into `words`, which lives as long as
// the table.
struct CommitmentWordTable
{
    QStringList words;
    std::unordered_map<QStringView, qsizetype, CommitmentWordHash> positions;

    explicit CommitmentWordTable(std::initializer_list<const char*> list)
    {
        words.reserve(static_cast<qsizetype>(list.size()));
        for (const char* word : list)
            words.append(QString::fromLatin1(word));
        positions.reserve(list.size());
        for (qsizetype i = 0; i < words.size(); ++i)
            positions.emplace(QStringView(words.at(i)), i);
    }
    bool contains(QStringView word) const { return positions.find(word) != positions.end(); }
    qsizetype indexOf(QStringView word) const
    {
        const auto found = positions.find(word);
        return found == positions.end() ? -1 : found->second;
    }
};

const CommitmentWordTable& commitmentStopWordTable()
{
    static const CommitmentWordTable table({ "a", "about", "above", "after", "again", "all", "also", "am", "an", "and",
        "any", "are", "as", "at", "be", "because", "been", "before", "being", "below", "between", "both", "but", "by",
        "can", "could", "did", "do", "does", "doing", "don", "down", "during", "each", "few", "for", "from", "further",
        "get", "had", "has", "have", "having", "he", "her", "here", "hers", "herself", "him", "himself", "his", "how",
        "i", "if", "in", "into", "is", "it", "its", "itself", "just", "let", "me", "more", "most", "must", "my",
        "myself", "no", "nor", "not", "now", "of", "off", "on", "once", "only", "or", "other", "ought", "our", "ours",
        "ourselves", "out", "over", "own", "please", "really", "same", "she", "should", "so", "some", "such", "than",
        "that", "the", "their", "theirs", "them", "themselves", "then", "there", "these", "they", "this", "those",
        "through", "to", "too", "under", "until", "up", "very", "was", "we", "were", "what", "when", "where", "which",
        "while", "who", "whom", "why", "will", "with", "would", "you", "your", "yours", "yourself", "yourselves",
        "remind", "need", "needs", "want", "wants", "gonna", "okay", "ok", "yeah", "right" });
    return table;
}

const CommitmentWordTable& genericCommitmentWordTable()
{
    static const CommitmentWordTable table({ "do", "get", "make", "take", "have", "need", "call", "check", "sort",
        "send", "pay", "book", "finish", "complete", "renew", "update", "arrange", "organize", "organise", "submit",
        "cancel", "pick", "drop", "deal", "wrap", "tick", "handle", "fix", "thing", "things", "stuff", "something",
        "anything", "everything", "it", "them", "him", "her", "one", "ones", "that", "this", "these", "those", "next",
        "last", "week", "month", "day", "today", "tomorrow", "tonight", "soon", "time", "back", "again", "later",
        "already", "just", "now", "end", "weekend" });
    return table;
}

// A report of a finished task ("sent the invoice") shares keywords with the task itself: past forms
// and their base forms, side by side.
struct IrregularCommitmentVerbs
{
    CommitmentWordTable pastForms { "sent", "paid", "done", "did", "got", "bought", "made", "wrote", "took", "gave",
        "told", "sold", "spent", "found", "left", "kept", "held", "sorted", "renewed", "booked", "called", "submitted",
        "cancelled", "canceled", "organised", "organized", "arranged" };
    QStringList baseForms { "send", "pay", "do", "do", "get", "buy", "make", "write", "take", "give", "tell", "sell",
        "spend", "find", "leave", "keep", "hold", "sort", "renew", "book", "call", "submit", "cancel", "cancel",
        "organise", "organize", "arrange" };

    std::optional<QString> baseForm(QStringView past) const
    {
        const qsizetype index = pastForms.indexOf(past);
        if (index < 0)
            return std::nullopt;
        return baseForms.at(index);
    }
};

const IrregularCommitmentVerbs& irregularCommitmentVerbs()
{
    static const IrregularCommitmentVerbs verbs;
    return verbs;
}

bool isAsciiCommitmentText(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// Characters as the user sees them; tokens are mostly ASCII letters, one character per unit.
int commitmentCharacterCount(const QString& text)
{
    if (isAsciiCommitmentText(text))
        return static_cast<int>(text.size());
    return TextMetrics::graphemeCount(text);
}

bool isCommitmentWordCharacter(char32_t c)
{
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// The length of the text's last character when the text ends in the same character twice and that
// character is no vowel; 0 otherwise.
qsizetype doubledCommitmentEndingLength(const QString& text)
{
    QString last;
    QString beforeLast;
    if (isAsciiCommitmentText(text)) {
        last = text.right(1);
        beforeLast = text.mid(text.size() - 2, 1);
    } else {
        const QStringList clusters = TextMetrics::graphemeClusters(text);
        last = clusters.value(clusters.size() - 1);
        beforeLast = clusters.value(clusters.size() - 2);
    }
    if (last != beforeLast || QStringLiteral("aeiou").contains(last))
        return 0;
    return last.size();
}

// Up to this many keywords the list itself is searched for repeats; a title has a handful. A long
// dictation without full stops makes one title of thousands of words, where a search of the list per
// word would take seconds on the main thread.
constexpr qsizetype kCommitmentKeywordsSearchedInList = 32;

// Stems that are not stop words, at least 2 characters long, in first-occurrence order.
void appendCommitmentKeywords(const QString& text, QStringList& keywords)
{
    QSet<QString> seen;
    if (keywords.size() > kCommitmentKeywordsSearchedInList)
        seen = QSet<QString>(keywords.cbegin(), keywords.cend());
    for (const QString& token : commitmentTokens(text)) {
        if (isCommitmentStopWord(token) || commitmentCharacterCount(token) < 2)
            continue;
        const QString stem = commitmentStem(token);
        if (isCommitmentStopWord(stem) || commitmentCharacterCount(stem) < 2)
            continue;
        const bool inList = keywords.size() <= kCommitmentKeywordsSearchedInList;
        if (inList ? keywords.contains(stem) : seen.contains(stem))
            continue;
        keywords.append(stem);
        if (keywords.size() == kCommitmentKeywordsSearchedInList + 1)
            seen = QSet<QString>(keywords.cbegin(), keywords.cend());
        else if (keywords.size() > kCommitmentKeywordsSearchedInList)
            seen.insert(stem);
    }
}

} // namespace

bool isCommitmentStopWord(QStringView word)
{
    return commitmentStopWordTable().contains(word);
}

bool isGenericCommitmentWord(QStringView word)
{
    return genericCommitmentWordTable().contains(word);
}

QStringList commitmentTokens(const QString& text)
{
    const QString lower = text.toLower();
    QStringList tokens;
    qsizetype start = -1;
    qsizetype i = 0;
    while (i < lower.size()) {
        char32_t c = lower.at(i).unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < lower.size() && lower.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(lower.at(i), lower.at(i + 1));
            width = 2;
        }
        if (isCommitmentWordCharacter(c)) {
            if (start < 0)
                start = i;
        } else if (start >= 0) {
            tokens.append(lower.mid(start, i - start));
            start = -1;
        }
        i += width;
    }
    if (start >= 0)
        tokens.append(lower.mid(start));
    return tokens;
}

QString commitmentStem(const QString& token)
{
    if (auto base = irregularCommitmentVerbs().baseForm(token))
        return *base;
    const int length = commitmentCharacterCount(token);
    if (length >= 5 && token.endsWith(QLatin1String("ies")))
        return token.chopped(3) + u'y';
    if (length >= 4 && token.endsWith(QLatin1String("es")) && !token.endsWith(QLatin1String("ses")))
        return token.chopped(2);
    QString remainder;
    if (length >= 5 && token.endsWith(QLatin1String("ing")))
        remainder = token.chopped(3);
    else if (length >= 4 && token.endsWith(QLatin1String("ed")))
        remainder = token.chopped(2);
    if (!remainder.isEmpty()) {
        if (commitmentCharacterCount(remainder) >= 3)
            remainder.chop(doubledCommitmentEndingLength(remainder));
        return remainder;
    }
    if (length >= 4 && token.endsWith(u's') && !token.endsWith(QLatin1String("ss"))
        && !token.endsWith(QLatin1String("us")) && !token.endsWith(QLatin1String("is")))
        return token.chopped(1);
    return token;
}

QStringList commitmentKeywords(const QString& text)
{
    QStringList keywords;
    appendCommitmentKeywords(text, keywords);
    return keywords;
}

bool commitmentKeywordsMatch(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    const QString& shorter = a.size() <= b.size() ? a : b;
    const QString& longer = a.size() <= b.size() ? b : a;
    if (!longer.startsWith(shorter) || commitmentCharacterCount(shorter) < 4)
        return false;
    // A prefix must end between characters: "cafe" does not begin "cafe\u0301".
    return isAsciiCommitmentText(longer) || TextMetrics::commonPrefix(shorter, longer) == shorter;
}

double commitmentOverlapScore(const QStringList& query, const QStringList& candidate)
{
    if (query.isEmpty())
        return 0.0;
    const auto matched = std::count_if(query.cbegin(), query.cend(), [&candidate](const QString& keyword) {
        return std::any_of(candidate.cbegin(), candidate.cend(),
            [&keyword](const QString& other) { return commitmentKeywordsMatch(keyword, other); });
    });
    return static_cast<double>(matched) / static_cast<double>(query.size());
}

bool hasSpecificCommitmentMatch(const QStringList& query, const QStringList& candidate)
{
    return std::any_of(query.cbegin(), query.cend(), [&](const QString& keyword) {
        return !isGenericCommitmentWord(keyword)
            && std::any_of(candidate.cbegin(), candidate.cend(),
                [&keyword](const QString& other) { return commitmentKeywordsMatch(keyword, other); });
    });
}

QList<CommitmentMatch> rankCommitmentMatches(
    const QStringList& query, const QList<Commitment>& commitments, double minimumScore)
{
    QList<CommitmentMatch> matches;
    if (query.isEmpty())
        return matches;
    QStringList candidate;
    for (const Commitment& commitment : commitments) {
        // Title keywords follow the stored ones, repeats and all.
        candidate = commitment.keywords;
        candidate.append(commitmentKeywords(commitment.title));
        const double score = commitmentOverlapScore(query, candidate);
        if (score >= minimumScore && hasSpecificCommitmentMatch(query, candidate))
            matches.append({ commitment, score });
    }
    std::stable_sort(matches.begin(), matches.end(), [](const CommitmentMatch& a, const CommitmentMatch& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return a.commitment.createdAt > b.commitment.createdAt;
    });
    return matches;
}
