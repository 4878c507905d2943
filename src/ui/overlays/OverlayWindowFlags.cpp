/*
 * Turns a widget into a floating overlay through window flags and attributes; showing it is left
 * to the caller.
 */
#include "ui/overlays/OverlayWindowFlags.h"

#include <QGuiApplication>
#include <QWidget>

namespace OverlayWindowFlags {

void apply(QWidget* window)
{
    Qt::WindowFlags flags
        = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
    if (QGuiApplication::platformName() == u"xcb")
        flags |= Qt::X11BypassWindowManagerHint;
    // Qt hides a visible widget when its flags change, so apply this before showing.
    window->setWindowFlags(flags);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setFocusPolicy(Qt::NoFocus);
}

} // namespace OverlayWindowFlags
