/*
 * Grades keyboard access by probing a short-lived X connection, with failures ranked before the
 * session type is considered.
 */
#include "platform/x11/X11Accessibility.h"

#include "platform/x11/X11Support.h"

#include <X11/Xlib.h>

AccessibilityTrust X11Accessibility::checkTrust()
{
    Display* display = X11Support::openDisplay(m_displayName);
    if (!display)
        return AccessibilityTrust::noDisplay;
    int opcode = 0;
    const bool complete = X11Support::hasXTest(display) && X11Support::xinput2Opcode(display, &opcode);
    // Read before the close, while the display is still valid, and tested ahead of `complete`, so
    // a connection lost mid-query reports noDisplay, not missingExtensions.
    const bool lost = X11Support::connectionLost(display);
    X11Support::closeDisplay(display);
    if (lost)
        return AccessibilityTrust::noDisplay;
    if (!complete)
        return AccessibilityTrust::missingExtensions;
    // XWayland answers like any X server, yet native Wayland windows never show it their keys.
    return isWaylandSession() ? AccessibilityTrust::limitedToX11Applications : AccessibilityTrust::trusted;
}

bool X11Accessibility::isWaylandSession()
{
    // Either sign suffices: type "x11" with WAYLAND_DISPLAY "wayland-0" still gives true.
    return qgetenv("XDG_SESSION_TYPE") == "wayland" || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}
