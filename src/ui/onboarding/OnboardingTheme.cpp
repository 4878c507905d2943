/*
 * Supplies the fixed brand colours, gradients between two colours and a cheap soft shadow. The
 * shadow saves and restores the painter's state, so a caller's own pen and brush survive it.
 */
#include "ui/onboarding/OnboardingTheme.h"

#include <QPainter>
#include <QPainterPath>

namespace OnboardingTheme {

QColor primary()
{
    return QColor::fromRgbF(0.44f, 0.81f, 0.92f);
}

QColor secondary()
{
    return QColor::fromRgbF(0.18f, 0.58f, 0.72f);
}

QColor accent()
{
    return QColor::fromRgbF(0.55f, 0.36f, 0.96f);
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QLinearGradient diagonalGradient(const QRectF& rect, const QColor& top, const QColor& bottom)
{
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0.0, top);
    gradient.setColorAt(1.0, bottom);
    return gradient;
}

QLinearGradient brandGradient(const QRectF& rect)
{
    return diagonalGradient(rect, primary(), secondary());
}

void paintShadow(
    QPainter& painter, const QRectF& shape, qreal cornerRadius, const QColor& color, qreal blur, QPointF offset)
{
    // Rings of falling opacity outwards stand in for a Gaussian blur: cheap, and soft enough at these
    // small radii.
    constexpr int kRings = 6;
    painter.save();
    painter.setPen(Qt::NoPen);
    const QRectF core = shape.translated(offset);
    for (int ring = kRings; ring >= 1; --ring) {
        // With a blur of 8 the six rings grow the shape by 4, 2.7, 1.3, 0, -1.3 and -2.7 points,
        // largest first; they overlap, so the shade deepens inwards.
        const qreal grow = blur * ring / kRings - blur / 2;
        const QRectF rect = core.adjusted(-grow, -grow, grow, grow);
        // The corner radius follows the growth so the rings stay concentric, and stops at zero
        // when a ring shrinks by more than the radius.
        const qreal radius = qMax<qreal>(0, cornerRadius + grow);
        painter.setBrush(withOpacity(color, 1.6 / kRings));
        painter.drawRoundedRect(rect, radius, radius);
    }
    painter.restore();
}

} // namespace OnboardingTheme
