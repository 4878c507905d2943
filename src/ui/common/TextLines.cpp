#include "ui/common/TextLines.h"

#include <QFontMetrics>
#include <QTextLayout>
#include <QTextOption>

namespace {

// A clip may hold 20,000 characters; a few cut lines show far fewer than this, so no more than this
// is ever laid out for them.
constexpr qsizetype kLaidOutCharacters = 600;

const QChar kEllipsis(0x2026);

// How many characters `lines` lines of `width` pixels can show at most: as many as the narrowest
// common characters fit, and a few more.
qsizetype visibleCharacterBound(const QFontMetrics& metrics, int width, int lines)
{
    int narrowest = metrics.horizontalAdvance(QLatin1Char(' '));
    for (const char c : { '.', ',', 'i', 'l', 'j', '|', '\'', '!' })
        narrowest = qMin(narrowest, metrics.horizontalAdvance(QLatin1Char(c)));
    return qsizetype(lines) * (width / qMax(1, narrowest) + 1) + 8;
}

} // namespace

QStringList wrappedTextLines(const QString& source, const QFont& font, int width, int maximumLines)
{
    const QFontMetrics metrics(font);
    width = qMax(width, 1);
    const bool limited = maximumLines > 0;
    const qsizetype laidOut
        = limited ? qMin(kLaidOutCharacters, visibleCharacterBound(metrics, width, maximumLines)) : source.size();
    const bool truncated = source.size() > laidOut;
    QString text = source.left(laidOut);
    if (maximumLines == 1) {
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (truncated)
            text += kEllipsis;
        return { metrics.elidedText(text, Qt::ElideRight, width) };
    }

    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    while (!limited || lines.size() < maximumLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        QString shown = text.mid(line.textStart(), line.textLength());
        if (shown.endsWith(QChar::LineSeparator))
            shown.chop(1);
        const bool last = limited && lines.size() == maximumLines - 1;
        const bool more = line.textStart() + line.textLength() < text.size() || truncated;
        if (last && more) {
            // The rest of the paragraph continues on this line until the ellipsis.
            QString rest = text.mid(line.textStart());
            const qsizetype lineEnd = rest.indexOf(QChar::LineSeparator);
            if (lineEnd >= 0)
                rest.truncate(lineEnd);
            const QString cut = metrics.elidedText(rest, Qt::ElideRight, width);
            lines << (cut == rest ? metrics.elidedText(rest + kEllipsis, Qt::ElideRight, width) : cut);
            break;
        }
        lines << shown;
    }
    layout.endLayout();
    if (lines.isEmpty())
        lines << QString();
    return lines;
}

AsciiAdvances::AsciiAdvances(const QFont& font)
{
    const QFontMetricsF metrics(font);
    for (int code = 0; code < int(m_advances.size()); ++code)
        m_advances[code] = metrics.horizontalAdvance(QChar(u' ' + code));
}

std::optional<qreal> AsciiAdvances::width(const QString& text) const
{
    qreal sum = 0;
    for (const QChar character : text) {
        const char16_t code = character.unicode();
        if (code < u' ' || code > u'~')
            return std::nullopt;
        sum += m_advances[code - u' '];
    }
    return sum;
}

int wrappedTextLineCount(
    const QString& text, const QFont& font, int width, int maximumLines, const AsciiAdvances* advances)
{
    const QFontMetrics metrics(font);
    width = qMax(width, 1);
    // A line may hold a space more than its width at its end.
    const int lineRoom = width + 2 * metrics.horizontalAdvance(QLatin1Char(' '));
    if (const std::optional<qreal> estimate = advances ? advances->width(text) : std::nullopt) {
        // Kerning moves a line's width by a little; what is clearly short or clearly long is known
        // without shaping.
        const qreal slack = *estimate * 0.03 + 2;
        if (*estimate + slack <= width)
            return 1;
        if (maximumLines > 0 && *estimate - slack > maximumLines * lineRoom)
            return maximumLines;
    } else if (!text.contains(QLatin1Char('\n')) && !text.contains(QChar::LineSeparator)) {
        // Wrapping never puts more on a line than fits, so a line's worth of text that fits is one
        // line, and more than the lines hold fills them.
        const qsizetype bound = maximumLines > 0 ? visibleCharacterBound(metrics, width, maximumLines) : text.size();
        const int advance = metrics.horizontalAdvance(text.left(bound));
        if (advance <= width && text.size() <= bound)
            return 1;
        if (maximumLines > 0 && advance > maximumLines * lineRoom)
            return maximumLines;
    }
    return int(wrappedTextLines(text, font, width, maximumLines).size());
}
