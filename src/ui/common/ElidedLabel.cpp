/*
 * Draws text in a limited number of lines and marks what is cut with an ellipsis. Size hints,
 * painting and isElided() all take their lines from linesForWidth(), so they agree on where the
 * text breaks. It keeps recent layouts by width, and whatever changes the text, the font or the
 * line limit must clear them before asking for a new geometry.
 */
#include "ui/common/ElidedLabel.h"

#include "ui/common/TextLines.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace {

// A clip may hold 20,000 characters; a few lines of a 320 pixel card show far fewer than this, so
// no more than this is ever laid out.
constexpr qsizetype kLaidOutCharacters = 600;

const QChar kEllipsis(0x2026);

} // namespace

ElidedLabel::ElidedLabel(QWidget* parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes layouts ask heightForWidth(), without which wrapped lines would get no extra height.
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
    // Affects painting only, so the cached lines stay valid.
    m_alignment = alignment;
    update();
}

void ElidedLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_cachedLines.clear();
    // Screen readers get the same limited length, not a whole long clip.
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
    // A full cache drops the entry added first, not the one used least recently. A layout pass may
    // ask for several widths in turn, so more than one is kept.
    if (m_cachedLines.size() == kCachedWidths)
        m_cachedLines.removeFirst();
    m_cachedLines.append({ width, layOut(width) });
    return m_cachedLines.last().second;
}

QStringList ElidedLabel::layOut(int width) const
{
    if (m_maximumLines == 1 && m_elideMode != Qt::ElideRight) {
        // Cut elsewhere than at its tail, the line needs the whole text; such labels hold short texts.
        QString line = m_text;
        // elidedText() works on a single line, so line breaks become spaces.
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return { QFontMetrics(font()).elidedText(line, m_elideMode, qMax(width, 1)) };
    }
    return wrappedTextLines(m_text, font(), width, m_maximumLines);
}

bool ElidedLabel::isElided() const
{
    const QStringList lines = linesForWidth(width());
    // An ellipsis in the text itself cannot be told from one added by the cut, so such text counts
    // as not elided, even if it was cut.
    if (lines.isEmpty() || m_text.contains(kEllipsis))
        return false;
    // A cut at the tail leaves the mark at the very end; the other modes can put it anywhere in
    // the line.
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
    // A label of several lines is measured by its first line; a label of one line is measured by
    // the whole text, up to the limit.
    if (lineEnd >= 0 && m_maximumLines > 1)
        firstLine.truncate(lineEnd);
    // Wider than a card never helps: the layout narrows it and the height follows.
    const int width = qMin(metrics.horizontalAdvance(firstLine) + 1, 320);
    // The height is worked out for the capped width: a line of 500 pixels gives a width of 320 and
    // the height of its wrapped lines.
    return { width, heightForWidth(width) };
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    // Room for two ellipses and one line, so a layout can squeeze the label far below its text
    // width.
    return { metrics.horizontalAdvance(kEllipsis) * 2, metrics.lineSpacing() };
}

void ElidedLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        // The cached breaks were measured in the old font.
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
        // With 200 pixels of width and a line of 150, right alignment starts at 50 and centring at
        // 25. A line wider than the label gives a negative room, which the next step turns into 0
        // so that its start stays visible.
        const int x = m_alignment & Qt::AlignRight ? room : m_alignment & Qt::AlignHCenter ? room / 2 : 0;
        painter.drawText(QPoint(qMax(0, x), y), line);
        y += metrics.lineSpacing();
    }
}
