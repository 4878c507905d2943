#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QRectF>

class QPainter;

// The first-run flow's brand: three fixed colours and the gradient made of the first two. The task
// and profile views use the same colours.
namespace OnboardingTheme {

// Light cyan: the gradient's first colour, shadows and highlights.
QColor primary();
// Deeper teal: the gradient's second colour.
QColor secondary();
// Violet, for the background's glow and the hotkey step.
QColor accent();

// `color` with its opacity multiplied by `opacity`.
QColor withOpacity(QColor color, double opacity);

// A linear gradient from `top` at `rect`'s top-left corner to `bottom` at its bottom-right corner.
QLinearGradient diagonalGradient(const QRectF& rect, const QColor& top, const QColor& bottom);
// The brand gradient over `rect`: primary at the top-left corner, secondary at the bottom-right.
QLinearGradient brandGradient(const QRectF& rect);

// A soft shadow of the rounded rectangle `shape` moved by `offset`, fading out over `blur` beyond
// its edge, `color` at its core. Painted before the shape itself.
void paintShadow(
    QPainter& painter, const QRectF& shape, qreal cornerRadius, const QColor& color, qreal blur, QPointF offset);

} // namespace OnboardingTheme
