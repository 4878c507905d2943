#include "services/memory/CommitmentExtraction.h"

#include "core/TextMetrics.h"
#include "services/memory/CommitmentDueHints.h"
#include "services/memory/CommitmentKeywords.h"

#include <QRegularExpression>
#include <QSet>
#include <array>

namespace {

constexpr QStringView kExtractionTitleEdges = u" .,;:-\u2013\u2014";

constexpr std::array<QStringView, 31> kExtractionQuestionPrefixes { u"do you", u"did you", u"can you", u"could you",
    u"would you", u"will you", u"should i", u"shall i", u"do i", u"did i", u"have i", u"can i", u"could i", u"are you",
    u"is it", u"was it", u"what if", u"how do", u"how can", u"why did", u"you need to", u"you have to", u"you should",
    u"we need to", u"we have to", u"they need to", u"he needs to", u"she needs to", u"he said", u"she said",
    u"they said" };

struct ExtractionIntentPattern
{
    QString pattern;
    // Captures after "I'll", "I will" and "I'm going to" that are plans or pleasantries, not tasks, are refused.
    bool refusesExclusions;
};

const std::array<ExtractionIntentPattern, 10>& extractionIntentPatterns()
{
    static const std::array<ExtractionIntentPattern, 10> patterns { {
        { QStringLiteral(
              R"(\b(?:i\s+(?:really\s+|still\s+|also\s+|just\s+)?(?:need|have|must|should|ought|want|plan|intend)\s+to)\s+(.+))"),
            false },
        { QStringLiteral(R"(\b(?:i\s+keep\s+forgetting\s+to)\s+(.+))"), false },
        { QStringLiteral(R"(\b(?:i'?ll|i\s+will|i'?m\s+going\s+to|i\s+am\s+going\s+to)\s+(.+))"), true },
        { QStringLiteral(R"(\bremind\s+me\s+to\s+(.+))"), false },
        { QStringLiteral(R"(\bdon'?t\s+(?:let\s+me\s+|ever\s+)?forget\s+(?:to\s+)?(.+))"), false },
        { QStringLiteral(R"(\bremember\s+to\s+(.+))"), false },
        { QStringLiteral(R"(\bmake\s+sure\s+(?:to\s+|i\s+)?(.+))"), false },
        { QStringLiteral(R"(\b(?:to-?do|to\s+do|task|action\s+item|reminder)\s*[:\-]\s*(.+))"), false },
        { QStringLiteral(R"(\badd\s+(?:a\s+)?(?:task|reminder|to-?do)\s+(?:to\s+|for\s+)?(.+))"), false },
        { QStringLiteral(R"(\bi\s+(?:still\s+)?need\s+(?!to\b)(.{3,}))"), false },
    } };
    return patterns;
}

// The bare "be" makes every capture beginning with those letters refused ("I'll begin the report").
constexpr std::array<QStringView, 10> kExtractionIntentExclusions { u"be ", u"be", u"have a ", u"have an ",
    u"have the ", u"see you", u"say hi", u"miss ", u"try to be", u"let you know if" };

constexpr std::array<QStringView, 16> kExtractionLeadingFillers { u"to ", u"that ", u"i ", u"we ", u"you ", u"please ",
    u"just ", u"also ", u"still ", u"now ", u"then ", u"the ", u"my ", u"our ", u"a ", u"an " };

constexpr std::array<QStringView, 6> kExtractionTrailingFillers { u" please", u" ok", u" okay", u" at some point",
    u" somehow", u" again soon" };

constexpr std::array<QStringView, 20> kExtractionNoisePhrases { u"be honest", u"be careful", u"be nice", u"be quiet",
    u"be patient", u"be quick", u"be there", u"be back", u"be able", u"be sure", u"be afraid", u"be a bit",
    u"let you know", u"let them know", u"let him know", u"let her know", u"let everyone know", u"see how it goes",
    u"touch base", u"be in touch" };

template <std::size_t N> bool extractionStartsWithAny(const QString& text, const std::array<QStringView, N>& prefixes)
{
    for (QStringView prefix : prefixes) {
        if (text.startsWith(prefix))
            return true;
    }
    return false;
}

const QRegularExpression& extractionClauseJoinExpression()
{
    static const QRegularExpression expression = compileCommitmentExpression(QStringLiteral(
        R"(\s+(?:and|plus|,)\s+(?=(?:i\s+(?:really\s+|still\s+|also\s+|just\s+)?(?:need|have|must|should|ought|want|plan|intend)\s+to|i'?ll|i\s+will|remind\s+me|don'?t\s+forget|remember\s+to|make\s+sure|to-?do|add\s+(?:a\s+)?(?:task|reminder)|i\s+need\s|i\s+keep\s+forgetting)))"));
    return expression;
}

bool isExtractionClauseEnd(const QString& character)
{
    return character == QLatin1String(".") || character == QLatin1String("!") || character == QLatin1String("?")
        || character == QLatin1String(";");
}

} // namespace

QStringList splitCommitmentClauses(const QString& text)
{
    QString joined = text;
    if (extractionClauseJoinExpression().isValid())
        joined.replace(extractionClauseJoinExpression(), QStringLiteral(". "));

    QStringList pieces;
    QString current;
    // By user-perceived character: a line feed inside a CR LF pair is part of one character and ends nothing.
    for (const QString& character : TextMetrics::graphemeClusters(joined)) {
        if (character == QLatin1String("\n")) {
            pieces.append(current);
            current.clear();
            continue;
        }
        current += character;
        if (isExtractionClauseEnd(character)) {
            pieces.append(current);
            current.clear();
        }
    }
    pieces.append(current);

    QStringList clauses;
    for (const QString& piece : std::as_const(pieces)) {
        const QString clause = TextMetrics::trimmed(piece);
        if (!clause.isEmpty())
            clauses.append(clause);
    }
    return clauses;
}

std::optional<QString> matchCommitmentIntent(const QString& clause)
{
    for (const ExtractionIntentPattern& intent : extractionIntentPatterns()) {
        const auto expression = cachedCommitmentExpression(intent.pattern);
        if (!expression)
            continue;
        const QRegularExpressionMatch match = expression->match(clause);
        if (!match.hasMatch() || match.capturedStart(1) < 0)
            continue;
        QString candidate = match.captured(1);
        if (intent.refusesExclusions && extractionStartsWithAny(candidate.toLower(), kExtractionIntentExclusions))
            continue;
        return candidate;
    }
    return std::nullopt;
}

QString normalizeCommitmentCandidate(const QString& text)
{
    QString result = trimCommitmentCharacters(TextMetrics::trimmed(text), u"-\u2013\u2014:,");

    // Only the ends are lower-cased and the fillers are taken off by moving an index, so that a long
    // run of them ("to to to ...") costs time in proportion to its length. The fillers are ASCII, and
    // no character lower-cases to ASCII through a change of length, so this reads as the lower-cased
    // text would.
    qsizetype start = 0;
    bool removed = true;
    while (removed) {
        removed = false;
        for (QStringView filler : kExtractionLeadingFillers) {
            if (filler.size() < result.size() - start && result.mid(start, filler.size()).toLower() == filler) {
                start += filler.size();
                removed = true;
                break;
            }
        }
    }
    result.remove(0, start);

    for (QStringView filler : kExtractionTrailingFillers) {
        while (result.size() >= filler.size() && result.right(filler.size()).toLower() == filler)
            result.chop(filler.size());
    }

    return trimCommitmentCharacters(result, kExtractionTitleEdges);
}

bool isMeaningfulCommitmentCandidate(const QString& text)
{
    const QStringList tokens = commitmentTokens(text);
    if (tokens.isEmpty())
        return false;
    if (extractionStartsWithAny(text.toLower(), kExtractionNoisePhrases))
        return false;
    for (const QString& token : tokens) {
        if (!isCommitmentStopWord(token) && TextMetrics::graphemeCount(token) >= 3)
            return true;
    }
    return false;
}

QString cleanCommitmentTitle(const QString& text)
{
    QString result = text;
    result.replace(QChar(0x2019), QLatin1Char('\''));
    result = TextMetrics::trimmed(result);
    static const QRegularExpression whitespaceRun = compileCommitmentExpression(QStringLiteral(R"(\s+)"));
    result.replace(whitespaceRun, QStringLiteral(" "));
    result = trimCommitmentCharacters(result, kExtractionTitleEdges);
    if (result.isEmpty())
        return result;
    const QString first = TextMetrics::graphemePrefix(result, 1);
    return first.toUpper() + result.mid(first.size());
}

bool hasActionableCommitmentKeyword(const QString& title)
{
    for (const QString& keyword : commitmentKeywords(title)) {
        if (TextMetrics::graphemeCount(keyword) >= 3 && !isGenericCommitmentWord(keyword))
            return true;
    }
    return false;
}

QList<ExtractedCommitment> extractCommitments(
    const QString& text, const QDateTime& reference, const CommitmentCalendar& calendar)
{
    QList<ExtractedCommitment> found;
    QSet<QString> titles;
    for (const QString& clause : splitCommitmentClauses(text)) {
        const QString sentence = TextMetrics::trimmed(clause);
        if (TextMetrics::graphemeCount(sentence) < 6 || sentence.endsWith(QLatin1Char('?'))
            || sentence.startsWith(QLatin1Char('"')) || sentence.startsWith(QLatin1Char('\''))
            || sentence.startsWith(QChar(0x201C))
            || extractionStartsWithAny(sentence.toLower(), kExtractionQuestionPrefixes))
            continue;

        const auto captured = matchCommitmentIntent(sentence);
        if (!captured)
            continue;
        const QString candidate = normalizeCommitmentCandidate(*captured);
        if (!isMeaningfulCommitmentCandidate(candidate))
            continue;

        const DueHintExtraction due = extractDueHint(candidate, reference, calendar);
        const QString title = cleanCommitmentTitle(due.text);
        if (title.isEmpty() || !hasActionableCommitmentKeyword(title) || titles.contains(title))
            continue;
        titles.insert(title);
        found.append({ title, sentence, due.dueDate });
    }
    return found;
}
