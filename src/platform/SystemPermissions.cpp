#include "platform/SystemPermissions.h"

#include "platform/Accessibility.h"

SystemPermissions& SystemPermissions::shared()
{
    static LinuxSystemPermissions* permissions = new LinuxSystemPermissions;
    return *permissions;
}

bool LinuxSystemPermissions::screenCapturePreflight()
{
    // Window titles come from the X11 window list; a Wayland-only session offers none.
    return Accessibility::shared().checkTrust() != AccessibilityTrust::noDisplay;
}

QCoro::Task<> LinuxSystemPermissions::requestScreenCaptureAccess()
{
    // X11 shows no prompt: the window list is readable by every client.
    co_return;
}
