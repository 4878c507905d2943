/*
 * Draws one title and value as two single lines of text, with both fonts derived from the caller's
 * base font so that measuring and painting agree.
 */
#include "ui/main/share/StatBox.h"

#include "ui/common/ViewStyle.h"

#include <QFontMetricsF>
#include <QPainter>

namespace {
constexpr double kSpacing = 4.0;
}

StatBox::StatBox(QString title, QString value)
    : m_title(std::move(title))
    , m_value(std::move(value))
{ }

QFont StatBox::titleFont(const QFont& base)
{
    return ViewStyle::scaledFont(base, 10, QFont::DemiBold);
}

QFont StatBox::valueFont(const QFont& base)
{
    return ViewStyle::scaledFont(base, 15, QFont::Bold);
}

double StatBox::height(const QFont& base)
{
    // paint() stacks the same three parts, so a change of fonts or spacing must reach both;
    // otherwise the rows of the card's grid overlap or drift apart.
    return QFontMetricsF(titleFont(base)).height() + kSpacing + QFontMetricsF(valueFont(base)).height();
}

void StatBox::paint(QPainter& painter, const QRectF& rect, const QFont& base) const
{
    const QFont small = titleFont(base);
    const QFont large = valueFont(base);
    const QFontMetricsF smallMetrics(small);
    const QFontMetricsF largeMetrics(large);

    painter.save();
    painter.setFont(small);
    painter.setPen(ViewStyle::withAlpha(Qt::white, 0.7));
    const QRectF titleRect(rect.left(), rect.top(), rect.width(), smallMetrics.height());
    // The capitals are made before eliding, because the width must be measured on the text that is
    // drawn; title() keeps its own case.
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
        smallMetrics.elidedText(m_title.toUpper(), Qt::ElideRight, rect.width()));

    painter.setFont(large);
    painter.setPen(Qt::white);
    const QRectF valueRect(rect.left(), titleRect.bottom() + kSpacing, rect.width(), largeMetrics.height());
    painter.drawText(
        valueRect, Qt::AlignLeft | Qt::AlignVCenter, largeMetrics.elidedText(m_value, Qt::ElideRight, rect.width()));
    painter.restore();
}
