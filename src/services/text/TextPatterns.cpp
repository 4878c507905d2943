#include "services/text/TextPatterns.h"

namespace TextPatterns {

QRegularExpression wholeWordPattern(const QString& phrase, bool caseSensitive)
{
    if (phrase.trimmed().isEmpty())
        return QRegularExpression(QStringLiteral("("));
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (!caseSensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    // Combining marks (vowel signs of Indic scripts, accents written apart) belong to their word.
    return QRegularExpression(QStringLiteral("(?<![\\p{L}\\p{M}\\p{N}_])") + QRegularExpression::escape(phrase)
            + QStringLiteral("(?![\\p{L}\\p{M}\\p{N}_])"),
        options);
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
