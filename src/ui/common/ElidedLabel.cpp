#include "ui/common/ElidedLabel.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

namespace {

// A clip may hold 20,000 characters; a few lines of a 320 pixel card show far fewer than this, so
// no more than this is ever laid out.
constexpr qsizetype kLaidOutCharacters = 600;

// How many characters `lines` lines of `width` pixels can show at most: as many as the narrowest
// common characters fit, and a few more.
qsizetype visibleCharacterBound(const QFontMetrics& metrics, int width, int lines)
{
    int narrowest = metrics.horizontalAdvance(QLatin1Char(' '));
    for (const char c : { '.', ',', 'i', 'l', 'j', '|', '\'', '!' })
        narrowest = qMin(narrowest, metrics.horizontalAdvance(QLatin1Char(c)));
    return qsizetype(lines) * (width / qMax(1, narrowest) + 1) + 8;
}

const QChar kEllipsis(0x2026);

} // namespace

ElidedLabel::ElidedLabel(QWidget* parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

ElidedLabel::ElidedLabel(const QString& text, int maximumLines, QWidget* parent)
    : ElidedLabel(parent)
{
    m_maximumLines = qMax(1, maximumLines);
    setText(text);
}

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent)
    : ElidedLabel(parent)
{
    m_elideMode = mode;
}

void ElidedLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void ElidedLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_cachedLines.clear();
    setAccessibleName(text.left(kLaidOutCharacters));
    updateGeometry();
    update();
}

void ElidedLabel::setMaximumLines(int lines)
{
    m_maximumLines = qMax(1, lines);
    m_cachedLines.clear();
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor& color)
{
    m_color = color;
    update();
}

QStringList ElidedLabel::linesForWidth(int width) const
{
    for (const auto& [cachedWidth, lines] : m_cachedLines)
        if (cachedWidth == width)
            return lines;
    if (m_cachedLines.size() == kCachedWidths)
        m_cachedLines.removeFirst();
    m_cachedLines.append({ width, layOut(width) });
    return m_cachedLines.last().second;
}

QStringList ElidedLabel::layOut(int width) const
{
    const QFontMetrics metrics(font());
    width = qMax(width, 1);
    if (m_maximumLines == 1 && m_elideMode != Qt::ElideRight) {
        // Cut elsewhere than at its tail, the line needs the whole text; such labels hold short texts.
        QString line = m_text;
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return { metrics.elidedText(line, m_elideMode, width) };
    }
    const qsizetype laidOut = qMin(kLaidOutCharacters, visibleCharacterBound(metrics, width, m_maximumLines));
    const bool truncated = m_text.size() > laidOut;
    QString text = m_text.left(laidOut);
    if (m_maximumLines == 1) {
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (truncated)
            text += kEllipsis;
        return { metrics.elidedText(text, Qt::ElideRight, width) };
    }

    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    while (lines.size() < m_maximumLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        QString shown = text.mid(line.textStart(), line.textLength());
        const bool endsAtBreak = shown.endsWith(QChar::LineSeparator);
        if (endsAtBreak)
            shown.chop(1);
        const bool last = lines.size() == m_maximumLines - 1;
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

bool ElidedLabel::isElided() const
{
    const QStringList lines = linesForWidth(width());
    if (lines.isEmpty() || m_text.contains(kEllipsis))
        return false;
    return m_elideMode == Qt::ElideRight ? lines.last().endsWith(kEllipsis) : lines.last().contains(kEllipsis);
}

int ElidedLabel::heightForWidth(int width) const
{
    return int(linesForWidth(width).size()) * QFontMetrics(font()).lineSpacing();
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    QString firstLine = m_text.left(kLaidOutCharacters);
    const qsizetype lineEnd = firstLine.indexOf(QLatin1Char('\n'));
    if (lineEnd >= 0 && m_maximumLines > 1)
        firstLine.truncate(lineEnd);
    // Wider than a card never helps: the layout narrows it and the height follows.
    const int width = qMin(metrics.horizontalAdvance(firstLine) + 1, 320);
    return { width, heightForWidth(width) };
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    return { metrics.horizontalAdvance(kEllipsis) * 2, metrics.lineSpacing() };
}

void ElidedLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        m_cachedLines.clear();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    const QFontMetrics metrics(font());
    const QStringList lines = linesForWidth(width());
    // Given more height than its lines take (beside a taller control), the text sits in the middle.
    int y = qMax(0, (height() - int(lines.size()) * metrics.lineSpacing()) / 2) + metrics.ascent();
    for (const QString& line : lines) {
        const int room = width() - metrics.horizontalAdvance(line);
        const int x = m_alignment & Qt::AlignRight ? room : m_alignment & Qt::AlignHCenter ? room / 2 : 0;
        painter.drawText(QPoint(qMax(0, x), y), line);
        y += metrics.lineSpacing();
    }
}
