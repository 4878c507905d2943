/*
 * Works out the indicator's frame from a display and a size.
 */
#include "ui/overlays/IndicatorGeometry.h"

#include <QtMath>

QRect IndicatorGeometry::shownFrame(const std::optional<ScreenInfo>& screen, QSize size)
{
    const QRect display = screen ? screen->geometry : kFallbackGeometry;
    const int x = qRound(display.x() + display.width() * 0.5 - size.width() * 0.5);
    // On the fallback display the bottom is 900 - 60 = 840, so y is 800 at the default size.
    const int bottom = display.y() + display.height() - kBottomOffset;
    return { QPoint(x, bottom - size.height()), size };
}
