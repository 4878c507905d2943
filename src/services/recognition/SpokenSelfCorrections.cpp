#include "services/recognition/SpokenSelfCorrections.h"

#include "core/TextMetrics.h"
#include "services/settings/AppSettings.h"

#include <QRegularExpression>
#include <QStringList>

namespace SpokenSelfCorrections {

QString rewriteFirstCorrection(const QString& text)
{
    // Unicode-aware word boundaries, word characters and white space, as the pattern was written for.
    static const QRegularExpression correction(
        QStringLiteral("(\\b\\w+\\b)[^\\n.]{0,30}\\s+(sorry\\s+i\\s+meant|no,?\\s+i\\s+meant|oops,?\\s+i\\s+meant|"
                       "correction:?\\s*|it\\s+should\\s+be)\\s+(\\w+)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    if (!correction.isValid())
        return text;
    const QRegularExpressionMatch match = correction.match(text);
    if (!match.hasMatch() || match.capturedStart(1) < 0 || match.capturedStart(3) < 0)
        return text;
    const QString rewritten = text.left(match.capturedStart(0)) + match.captured(3) + text.mid(match.capturedEnd(0));
    return rewritten.trimmed();
}

QString capitalizeSentences(const QString& text)
{
    const QString separator = QStringLiteral(". ");
    // Splitting and joining on the same separator keeps the text intact: "one. two" gives "one"
    // and "two", then "One. Two". Empty pieces have no first character and are skipped.
    QStringList pieces = text.split(separator);
    for (QString& piece : pieces) {
        if (piece.isEmpty())
            continue;
        // The first character is a grapheme cluster, and its upper case may be longer (ß → SS).
        const QString first = TextMetrics::graphemePrefix(piece, 1);
        piece = first.toUpper() + piece.mid(first.size());
    }
    return pieces.join(separator);
}

} // namespace SpokenSelfCorrections

QString applySpokenSelfCorrections(const QString& text, bool autoCorrection, bool smartCapitalization)
{
    QString result = text;
    if (autoCorrection)
        result = SpokenSelfCorrections::rewriteFirstCorrection(result);
    if (smartCapitalization)
        result = SpokenSelfCorrections::capitalizeSentences(result);
    return result;
}

QString applySpokenSelfCorrections(const QString& text)
{
    const AppSettings& settings = AppSettings::shared();
    return applySpokenSelfCorrections(text, settings.autoCorrection(), settings.smartCapitalization());
}
