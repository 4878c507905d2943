#include "ui/overlays/OverlaySymbols.h"

#include "ui/common/SymbolIcon.h"

#include <QIcon>
#include <QImage>
#include <QPainter>

namespace OverlaySymbols {

void paint(QPainter& painter, const QString& name, const QRectF& box, const QColor& colour)
{
    const QIcon icon = SymbolIcon::icon(name);
    if (icon.isNull())
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize size = box.size().toSize();
    // The symbol's shape in the overlay's colour, whatever colours the theme drew it in.
    QImage shape = icon.pixmap(size, ratio).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter tint(&shape);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(shape.rect(), colour);
    }
    const QSizeF drawn = QSizeF(shape.size()) / shape.devicePixelRatio();
    painter.drawImage(QRectF(box.center() - QPointF(drawn.width(), drawn.height()) / 2, drawn), shape);
}

} // namespace OverlaySymbols
