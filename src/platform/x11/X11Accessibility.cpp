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
    XCloseDisplay(display);
    return complete ? AccessibilityTrust::trusted : AccessibilityTrust::missingExtensions;
}
