/*
 * Draws a named symbol in one colour, centred in a box and rendered for the pixel density of the
 * painter's device.
 */
#include "ui/overlays/OverlaySymbols.h"

#include "ui/common/SymbolIcon.h"

#include <QPainter>
#include <QPixmap>

namespace OverlaySymbols {

void paint(QPainter& painter, const QString& name, const QRectF& box, const QColor& colour)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap symbol = SymbolIcon::tinted(name, box.size().toSize(), colour, ratio);
    if (symbol.isNull())
        return;
    // Size in logical units: a pixmap 26 pixels wide with ratio 2 is drawn 13 wide.
    const QSizeF drawn = symbol.deviceIndependentSize();
    painter.drawPixmap(QRectF(box.center() - QPointF(drawn.width(), drawn.height()) / 2, drawn), symbol, symbol.rect());
}

} // namespace OverlaySymbols
