#include "services/enhancement/EnhancementOutputSanitizer.h"

#include "core/TextMetrics.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <array>
#include <functional>
#include <utility>

namespace {

// Unicode properties make \s, \w and \b see all of Unicode, not only ASCII. The (*ANY) prefix
// makes ^ and $ treat every line terminator (CR, LF, CRLF, NEL, LS, PS, VT, FF) as a line end,
// as the patterns were written for.
QRegularExpression sanitizerPattern(const QString& pattern)
{
    return QRegularExpression(QStringLiteral("(*ANY)") + pattern, QRegularExpression::UseUnicodePropertiesOption);
}

// Replaces every match by what `replacement` builds from it.
QString replaceSanitizerMatches(const QString& text, const QRegularExpression& pattern,
    const std::function<QString(const QRegularExpressionMatch&)>& replacement)
{
    if (!pattern.isValid())
        return text;
    auto it = pattern.globalMatch(text);
    // Most replies hold nothing to replace: they are handed on shared, not copied.
    if (!it.hasNext())
        return text;
    QString result;
    qsizetype copied = 0;
    while (it.hasNext()) {
        const auto match = it.next();
        result += QStringView(text).mid(copied, match.capturedStart() - copied);
        result += replacement(match);
        copied = match.capturedEnd();
    }
    result += QStringView(text).mid(copied);
    return result;
}

QString removeSanitizerMatches(const QString& text, const QRegularExpression& pattern)
{
    return replaceSanitizerMatches(text, pattern, [](const QRegularExpressionMatch&) { return QString(); });
}

QString collapseBlankLineRuns(const QString& text)
{
    static const QRegularExpression runs = sanitizerPattern(QStringLiteral("\\n{3,}"));
    return replaceSanitizerMatches(text, runs, [](const QRegularExpressionMatch&) { return QStringLiteral("\n\n"); });
}

QString removePreamble(const QString& text)
{
    static const QRegularExpression preamble
        = sanitizerPattern(QStringLiteral("(?is)^\\s*(?:polished|output|result)\\s*:\\s*"
                                          "|^\\s*here\\s+is\\s+(?:the\\s+)?polished\\s+text\\s*:\\s*"));
    return removeSanitizerMatches(text, preamble);
}

} // namespace

namespace EnhancementOutputSanitizer {

QString stripReasoningBlocks(const QString& text)
{
    static const QRegularExpression tagBlock
        = sanitizerPattern(QStringLiteral("(?is)<\\s*([A-Za-z][A-Za-z0-9:_-]*)\\b[^>]*>.*?</\\s*\\1\\s*>"));
    if (!tagBlock.isValid())
        return text;
    QList<QRegularExpressionMatch> matches;
    auto it = tagBlock.globalMatch(text);
    while (it.hasNext())
        matches.append(it.next());

    QString result = text;
    // From the last block backwards, so earlier offsets stay valid.
    for (auto m = matches.crbegin(); m != matches.crend(); ++m) {
        const QString name = m->captured(1).toLower();
        if (name.contains(QLatin1String("reason")) || name.contains(QLatin1String("think")))
            result.remove(m->capturedStart(), m->capturedLength());
    }
    return result;
}

QString stripCodeFences(const QString& text)
{
    static const QRegularExpression fenceWithLineEnd
        = sanitizerPattern(QStringLiteral("(?m)(^|\\n)([^\\n]*?)```[A-Za-z0-9_+.-]*[ \\t]*(?:\\r?\\n|$)"));
    static const QRegularExpression fenceOnlyLine = sanitizerPattern(QStringLiteral("(?m)^[ \\t]*```[ \\t]*$"));

    QString result = replaceSanitizerMatches(
        text, fenceWithLineEnd, [](const QRegularExpressionMatch& m) { return m.captured(1) + m.captured(2); });
    result = removeSanitizerMatches(result, fenceOnlyLine);
    result.remove(QStringLiteral("```"));
    return result;
}

QString stripControlCharacters(const QString& text)
{
    // Typed, ESC starts a terminal's escape sequence, BEL rings, CR is another Return; pasted, they
    // reach the application as they are. The controls that end a line (CR, CR LF, NEL, VT, FF) still
    // end it, as a line feed: removed, they would join the words on either side.
    const auto isKept = [](QChar c) {
        return c.category() != QChar::Other_Control || c == QLatin1Char('\n') || c == QLatin1Char('\t');
    };
    if (std::all_of(text.cbegin(), text.cend(), isKept))
        return text;
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QChar(0x0085) || c == QLatin1Char('\v') || c == QLatin1Char('\f')) {
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            result += QLatin1Char('\n');
        } else if (isKept(c)) {
            result += c;
        }
    }
    return result;
}

QString stripWrappingQuotes(const QString& text)
{
    static const std::array<std::pair<QChar, QChar>, 4> pairs { {
        { QChar(0x0022), QChar(0x0022) },
        { QChar(0x0027), QChar(0x0027) },
        { QChar(0x201C), QChar(0x201D) },
        { QChar(0x2018), QChar(0x2019) },
    } };
    if (text.size() < 2)
        return text;
    // Each quote must be a character of its own. Beside a quote mark a character boundary depends
    // only on the code point on its other side (a mark combining with it, a prepended one before it),
    // so a few units at each end decide it: a long reply is never segmented as a whole.
    const auto isBoundary = [](QStringView window, qsizetype position) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window.data(), window.size());
        finder.setPosition(position);
        return finder.isAtBoundary();
    };
    const qsizetype window = std::min<qsizetype>(3, text.size());
    for (const auto& [opening, closing] : pairs) {
        if (text.front() == opening && text.back() == closing) {
            if (isBoundary(QStringView(text).first(window), 1)
                && isBoundary(QStringView(text).last(window), window - 1))
                return text.mid(1, text.size() - 2);
            return text;
        }
    }
    return text;
}

} // namespace EnhancementOutputSanitizer

QString sanitizeEnhancementOutput(const QString& text, bool strip)
{
    using namespace EnhancementOutputSanitizer;
    // Control characters go whatever the switch, which is about the model's wrappers.
    const QString printable = stripControlCharacters(text);
    if (!strip)
        return printable;
    QString result = stripReasoningBlocks(printable);
    result = stripCodeFences(result);
    result = removePreamble(result);
    result = collapseBlankLineRuns(result);
    result = TextMetrics::trimmed(result);
    result = stripWrappingQuotes(result);
    result = TextMetrics::trimmed(result);
    result = collapseBlankLineRuns(result);
    return TextMetrics::trimmed(result);
}
