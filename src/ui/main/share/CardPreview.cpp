/*
 * Lays out and paints a card with room for its shadow, and renders a card into an image through a
 * given painter function. cardRect() and heightAround() use the same margins and must stay in
 * step: a card 200 high needs a widget 229 high, and cardRect() gives back 200.
 */
#include "ui/main/share/CardPreview.h"

#include <QEvent>
#include <QPainter>
#include <QtMath>

CardPreview::CardPreview(double maxCardWidth, QWidget* parent)
    : QWidget(parent)
    , m_maxCardWidth(maxCardWidth)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize CardPreview::sizeHint() const
{
    const int width = qCeil(m_maxCardWidth + 2 * kShadowMarginSide);
    return QSize(width, heightForWidth(width));
}

QImage CardPreview::renderCardImage(QSizeF size, double scale, const CardPainter& paint)
{
    QImage image((size * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // Lets `paint` work in points: 300 by 200 at scale 2 is drawn in those units onto 600 by 400
    // pixels.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (!painter.isActive())
        return {};
    paint(painter, QRectF(QPointF(0, 0), size));
    painter.end();
    return image;
}

QRectF CardPreview::cardRect() const
{
    // The card shrinks with the widget but never below zero. With a maximum of 400, a widget 600
    // wide puts it at x = 100.
    const double available = std::max(0.0, width() - 2 * kShadowMarginSide);
    const double cardWidth = std::min(available, m_maxCardWidth);
    return QRectF((width() - cardWidth) / 2, kShadowMarginTop, cardWidth,
        std::max(0.0, height() - kShadowMarginTop - kShadowMarginBottom));
}

int CardPreview::heightAround(double cardHeight)
{
    return qCeil(cardHeight + kShadowMarginTop + kShadowMarginBottom);
}

void CardPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawCard(painter, cardRect());
}

void CardPreview::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new font may change the height the subclass needs, so the layout must ask again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}
