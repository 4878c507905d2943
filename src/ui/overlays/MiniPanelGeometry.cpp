/*
 * Computes the panel's frame for a show and for a height change.
 */
#include "ui/overlays/MiniPanelGeometry.h"

#include <QtMath>
#include <algorithm>

QRect MiniPanelGeometry::shownFrame(const std::optional<ScreenInfo>& screen)
{
    const QRect area = screen ? screen->availableGeometry : kFallbackAvailableGeometry;
    const int x = qRound(area.x() + (area.width() - kWidth) * 0.5);
    // The fallback area gives a bottom of 1056 - 16 = 1040 and a y of 988.
    const int bottom = area.y() + area.height() - kBottomPadding;
    return { x, bottom - kBaseHeight, kWidth, kBaseHeight };
}

QRect MiniPanelGeometry::updatedHeight(const QRect& current, int anchor, int wantedHeight)
{
    const int height = std::clamp(wantedHeight, kBaseHeight, kMaxHeight);
    // With the anchor at 1040, a wish for 400 is cut to 320 and y becomes 720.
    return { current.x(), anchor - height, kWidth, height };
}
