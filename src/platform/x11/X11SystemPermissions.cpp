#include "platform/x11/X11SystemPermissions.h"

#include "platform/x11/X11Accessibility.h"

bool X11SystemPermissions::screenCapturePreflight()
{
    // Window titles come from the X11 window list; a Wayland-only session offers none.
    // Asked of the display itself: on a Wayland session the shared trust is the portal's.
    static X11Accessibility display;
    return display.checkTrust() != AccessibilityTrust::noDisplay;
}

QCoro::Task<> X11SystemPermissions::requestScreenCaptureAccess()
{
    // X11 shows no prompt: the window list is readable by every client.
    co_return;
}
