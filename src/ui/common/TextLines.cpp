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

int wrappedTextLineCount(const QString& text, const QFont& font, int width, int maximumLines)
{
    const QFontMetrics metrics(font);
    width = qMax(width, 1);
    const bool oneParagraph = !text.contains(QLatin1Char('\n')) && !text.contains(QChar::LineSeparator);
    if (oneParagraph) {
        // Wrapping never puts more on a line than fits, so a line's worth of text that fits is one
        // line, and more than the lines hold fills them.
        const qsizetype bound = maximumLines > 0 ? visibleCharacterBound(metrics, width, maximumLines) : text.size();
        const int advance = metrics.horizontalAdvance(text.left(bound));
        if (advance <= width && text.size() <= bound)
            return 1;
        // A line may hold a space more than its width at its end.
        const int lineRoom = width + 2 * metrics.horizontalAdvance(QLatin1Char(' '));
        if (maximumLines > 0 && advance > maximumLines * lineRoom)
            return maximumLines;
    }
    return int(wrappedTextLines(text, font, width, maximumLines).size());
}
