#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

// The overlays' symbols ("mic.fill", "stop.fill", "hourglass") drawn in one colour into a box.
namespace OverlaySymbols {
void paint(QPainter& painter, const QString& name, const QRectF& box, const QColor& colour);
}
