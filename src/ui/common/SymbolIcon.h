#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

// The icons the views name by symbol ("stop.fill", "mic.fill", "hourglass", "AppIcon"): the desktop
// theme's icon of the same meaning where the freedesktop naming has one, else the drawing of our
// resources (which is also what the offscreen platform, with no theme, shows).
class SymbolIcon
{
public:
    // The icon of `symbolName`; a null icon for a name not listed here.
    static QIcon icon(const QString& symbolName);
    // The theme's name tried first for `symbolName`; empty when only our drawing is used.
    static QString themeName(const QString& symbolName);
    // The symbol's shape filled with `color`, as symbols drawn in a colour show (a red stop while
    // recording); `devicePixelRatio` is that of the screen it is painted on. Null for an unknown name.
    static QPixmap tinted(const QString& symbolName, QSize size, const QColor& color, qreal devicePixelRatio = 1.0);
    // Our own drawing's resource path; empty for a name not listed here.
    static QString resourcePath(const QString& symbolName);
};
