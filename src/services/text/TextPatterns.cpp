#include "services/text/TextPatterns.h"

#include "core/TextMetrics.h"

#include <QTextBoundaryFinder>

namespace TextPatterns {

namespace {

bool isWordCharacter(char32_t c)
{
    return QChar::isLetterOrNumber(c) || QChar::isMark(c) || c == U'_';
}

// Decides the ends that touch a letter of a script written without spaces; the word boundaries
// are found once per text, and only when such an end comes up.
class WordEdges
{
public:
    explicit WordEdges(const QString& text)
        : m_text(text)
    { }

    bool isWordEdge(qsizetype position)
    {
        const char32_t before = TextMetrics::codePointBefore(m_text, position);
        const char32_t after = TextMetrics::codePointAt(m_text, position);
        if (!TextMetrics::isWrittenWithoutSpaces(before) && !TextMetrics::isWrittenWithoutSpaces(after))
            return true;
        // A space or punctuation next to the letter ends the word: the segmentation is asked only between
        // two letters, as it puts the end of a Thai word after the space that follows it.
        if (!isWordCharacter(before) || !isWordCharacter(after))
            return true;
        if (!m_finder)
            m_finder.emplace(QTextBoundaryFinder::Word, m_text);
        m_finder->setPosition(position);
        return m_finder->isAtBoundary();
    }

private:
    const QString& m_text;
    std::optional<QTextBoundaryFinder> m_finder;
};

QRegularExpression wholeWordPattern(const QString& phrase, bool caseSensitive)
{
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (!caseSensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    // An end that touches a letter written without spaces passes here and is judged by WordEdges.
    const QString unspaced = QStringLiteral("(?<=%1)|(?=%1)").arg(unspacedLetterClass);
    return QRegularExpression(QStringLiteral("(?:(?<!%1)|%2)").arg(wordCharacterClass, unspaced)
            + QRegularExpression::escape(phrase) + QStringLiteral("(?:(?!%1)|%2)").arg(wordCharacterClass, unspaced),
        options);
}

} // namespace

QList<QRegularExpressionMatch> wholeWordMatches(
    const QString& text, const QRegularExpression& pattern, const QString& group)
{
    QList<QRegularExpressionMatch> matches;
    // Text that is no valid UTF-16 matches nothing. Checked once here: left to the expression, the
    // check would run over the rest of the text at every match, which grows with the square of it.
    if (!pattern.isValid() || !QStringView(text).isValidUtf16())
        return matches;
    WordEdges edges(text);
    qsizetype offset = 0;
    while (offset <= text.size()) {
        const QRegularExpressionMatch match = pattern.match(
            text, offset, QRegularExpression::NormalMatch, QRegularExpression::DontCheckSubjectStringMatchOption);
        if (!match.hasMatch())
            break;
        const qsizetype start = group.isEmpty() ? match.capturedStart() : match.capturedStart(group);
        const qsizetype end = group.isEmpty() ? match.capturedEnd() : match.capturedEnd(group);
        if (start >= 0 && edges.isWordEdge(start) && edges.isWordEdge(end)) {
            matches.append(match);
            offset = std::max(match.capturedEnd(), match.capturedStart() + 1);
            continue;
        }
        offset = match.capturedStart() + 1;
        if (offset < text.size() && text.at(offset).isLowSurrogate())
            ++offset;
    }
    return matches;
}

std::optional<std::pair<qsizetype, qsizetype>> findWholeWord(
    const QString& text, const QString& phrase, bool caseSensitive)
{
    if (phrase.trimmed().isEmpty())
        return std::nullopt;
    const QList<QRegularExpressionMatch> matches = wholeWordMatches(text, wholeWordPattern(phrase, caseSensitive));
    if (matches.isEmpty())
        return std::nullopt;
    return std::pair { matches.first().capturedStart(), matches.first().capturedLength() };
}

QString replaceWholeWords(const QString& text, const QString& phrase, bool caseSensitive, const QString& replacement)
{
    if (phrase.trimmed().isEmpty())
        return text;
    const QList<QRegularExpressionMatch> matches = wholeWordMatches(text, wholeWordPattern(phrase, caseSensitive));
    if (matches.isEmpty())
        return text;
    QString result;
    qsizetype copied = 0;
    for (const QRegularExpressionMatch& match : matches) {
        result += QStringView(text).mid(copied, match.capturedStart() - copied);
        result += replacement;
        copied = match.capturedEnd();
    }
    result += QStringView(text).mid(copied);
    return result;
}

QString replaceLiterally(const QString& text, const QRegularExpression& pattern, const QString& replacement)
{
    if (!pattern.isValid())
        return text;
    QString result;
    qsizetype copied = 0;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        result += QStringView(text).mid(copied, match.capturedStart() - copied);
        result += replacement;
        copied = match.capturedEnd();
    }
    if (copied == 0 && result.isEmpty())
        return text;
    result += QStringView(text).mid(copied);
    return result;
}

} // namespace TextPatterns
