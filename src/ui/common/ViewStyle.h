#pragma once

#include "ui/common/SymbolIcon.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPixmap>
#include <QWidget>

// The colours and fonts of our views, taken from the desktop's palette and the application font;
// only the status colours (recording red, copied green, the blue of selections and buttons that
// stand for the product) are fixed.
namespace ViewStyle {

inline QColor withAlpha(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

inline QColor primary(const QPalette& palette)
{
    return palette.color(QPalette::WindowText);
}
inline QColor secondaryLabel(const QPalette& palette)
{
    return withAlpha(primary(palette), 0.55);
}
inline QColor tertiaryLabel(const QPalette& palette)
{
    return withAlpha(primary(palette), 0.3);
}
// The faint fills behind fields, rows and buttons.
inline QColor fill(const QPalette& palette, double opacity)
{
    return withAlpha(primary(palette), opacity);
}
inline QColor separator(const QPalette& palette)
{
    return withAlpha(primary(palette), 0.2);
}
inline QColor accent(const QPalette& palette)
{
    return palette.color(QPalette::Highlight);
}
inline QColor recordingRed()
{
    return QColor(255, 59, 48);
}
inline QColor copiedGreen()
{
    return QColor(52, 199, 89);
}
inline QColor systemBlue()
{
    return QColor(0, 122, 255);
}
inline QColor systemGray()
{
    return QColor(142, 142, 147);
}
// The rest of the named system colours, for the fixed tints and gradients that name them.
inline QColor systemRed()
{
    return recordingRed();
}
inline QColor systemGreen()
{
    return copiedGreen();
}
// Also the notes of a missing prerequisite (no key, a tool not found).
inline QColor systemOrange()
{
    return QColor(255, 149, 0);
}
inline QColor systemPink()
{
    return QColor(255, 45, 85);
}
inline QColor systemPurple()
{
    return QColor(175, 82, 222);
}
inline QColor systemTeal()
{
    return QColor(48, 176, 199);
}

// `points` relative to a 13 pt body text, applied to the application font's size.
// Gives a widget a text colour of its own; the rest of its palette still follows the theme.
inline void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

inline QFont scaledFont(const QFont& base, double points, QFont::Weight weight = QFont::Normal)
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

// A symbol in one colour, `side` points square, sharp at `widget`'s pixel density.
inline QPixmap symbolPixmap(const QWidget* widget, const QString& symbol, int side, const QColor& color)
{
    return SymbolIcon::tinted(symbol, QSize(side, side), color, widget->devicePixelRatioF());
}

} // namespace ViewStyle
