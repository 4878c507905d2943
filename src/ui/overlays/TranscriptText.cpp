/*
 * Lays out and paints the committed and the pending text as two stacked text layouts. setTexts()
 * stores the texts and marks the layout as stale; the work is done in layOut(), once a size query
 * or a paint asks for a width. The lines, the total height and the width they were made for belong
 * together, so layOut() has to run before lines or height are read.
 */
#include "ui/overlays/TranscriptText.h"

#include "ui/overlays/OverlayColours.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTextOption>
#include <cmath>

namespace {

// A text layout breaks lines only at U+2028: a dictated line break would run its lines together.
QString withLineBreaks(QString text)
{
    return text.replace(u'\n', QChar::LineSeparator);
}

// Lays `layout` out in lines of `width` from `top`; returns the height it takes.
qreal layOutLines(QTextLayout& layout, int width, qreal top)
{
    // Drops the old lines first, so an empty text leaves none behind for drawLines().
    layout.clearLayout();
    if (layout.text().isEmpty())
        return 0;
    qreal y = top;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // The position already includes the start height, so drawLines() can draw both layouts at
        // offset zero.
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y - top;
}

// Draws the lines of `layout` that meet `area`.
void drawLines(QPainter& painter, const QTextLayout& layout, const QRectF& area)
{
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const QRectF box = line.naturalTextRect();
        if (box.bottom() < area.top())
            continue;
        // Lines run downwards, so the first one below the area ends the search.
        if (box.top() > area.bottom())
            break;
        line.draw(&painter, QPointF(0, 0));
    }
}

} // namespace

TranscriptText::TranscriptText(QWidget* parent)
    : QWidget(parent)
{
    QFont font = this->font();
    font.setPixelSize(13);
    setFont(font);
    QTextOption wrapping;
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (QTextLayout* layout : { &m_live, &m_pending }) {
        layout->setFont(font);
        layout->setTextOption(wrapping);
        layout->setCacheEnabled(true);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void TranscriptText::setTexts(const QString& live, const QString& pending)
{
    if (live == m_liveText && pending == m_pendingText)
        return;
    m_liveText = live;
    m_pendingText = pending;
    m_live.setText(withLineBreaks(live));
    m_pending.setText(withLineBreaks(pending));
    // No width matches -1, since the callers of layOut() pass at least 1; the next call lays out
    // again.
    m_laidOutWidth = -1;
    updateGeometry();
    update();
}

void TranscriptText::layOut(int width) const
{
    if (width == m_laidOutWidth)
        return;
    const qreal live = layOutLines(m_live, width, 0);
    const qreal pending = layOutLines(m_pending, width, live);
    // Rounded up so the last line is not cut: 32.5 of live text and 16.25 of pending text give 49.
    m_height = static_cast<int>(std::ceil(live + pending));
    m_laidOutWidth = width;
}

int TranscriptText::heightForWidth(int width) const
{
    layOut(std::max(width, 1));
    return m_height;
}

QSize TranscriptText::sizeHint() const
{
    // Prefers the width of the last layout, which costs no new one; after a text change that is -1
    // and the widget's current width is used.
    const int width = m_laidOutWidth > 0 ? m_laidOutWidth : std::max(this->width(), 1);
    return { width, heightForWidth(width) };
}

void TranscriptText::paintEvent(QPaintEvent* event)
{
    layOut(std::max(width(), 1));
    QPainter painter(this);
    const QRectF area = event->rect();
    painter.setPen(OverlayColours::withAlpha(Qt::white, 0.9));
    drawLines(painter, m_live, area);
    painter.setPen(OverlayColours::withAlpha(Qt::white, 0.45));
    drawLines(painter, m_pending, area);
}
