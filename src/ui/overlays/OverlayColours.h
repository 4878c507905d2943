#pragma once

#include <QColor>

// The overlays draw on their own dark card, not on the desktop's palette, so their signal colours are
// fixed: the status icon's recording red, and a green and a gray that read on black.
namespace OverlayColours {
inline QColor red()
{
    return QColor(255, 59, 48);
}
inline QColor green()
{
    return QColor(52, 199, 89);
}
inline QColor gray()
{
    return QColor(142, 142, 147);
}
inline QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}
} // namespace OverlayColours
