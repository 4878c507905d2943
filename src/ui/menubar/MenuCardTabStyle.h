#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

// The fonts and colours the card's tabs share. Sizes are given as on a 13 pt system font and scale
// with the application's font; colours come from the desktop's palette.
namespace MenuCardTabStyle {

inline QFont font(const QFont& base, double points, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    const double scale = points / 13.0;
    if (base.pointSizeF() > 0)
        font.setPointSizeF(base.pointSizeF() * scale);
    else if (base.pixelSize() > 0)
        font.setPixelSize(qMax(1, qRound(base.pixelSize() * scale)));
    font.setWeight(weight);
    return font;
}

inline QColor textWithAlpha(const QPalette& palette, double alpha)
{
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(float(alpha));
    return colour;
}

// Secondary and tertiary text: the window's text colour, faded.
inline QColor secondary(const QPalette& palette)
{
    return textWithAlpha(palette, 0.6);
}
inline QColor tertiary(const QPalette& palette)
{
    return textWithAlpha(palette, 0.35);
}
// The faint fills behind fields, rows and buttons.
inline QColor fill(const QPalette& palette, double opacity)
{
    return textWithAlpha(palette, opacity);
}
// A done copy's mark, the same green on light and dark windows.
inline QColor green()
{
    return QColor(52, 199, 89);
}

} // namespace MenuCardTabStyle
