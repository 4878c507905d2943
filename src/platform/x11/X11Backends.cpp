// The shared instance of every desktop interface this backend serves. The interfaces never name a
// backend: the build links one backend folder, and its factories stand here.
#include "platform/x11/X11Accessibility.h"
#include "platform/x11/X11EventTap.h"
#include "platform/x11/X11ScreenContext.h"
#include "platform/x11/X11SystemPermissions.h"
#include "platform/x11/X11Workspace.h"

Workspace& Workspace::shared()
{
    static Workspace* workspace = new X11Workspace;
    return *workspace;
}

EventTap& EventTap::shared()
{
    static EventTap* tap = new X11EventTap;
    return *tap;
}

Accessibility& Accessibility::shared()
{
    static Accessibility* accessibility = new X11Accessibility;
    return *accessibility;
}

SystemPermissions& SystemPermissions::shared()
{
    static SystemPermissions* permissions = new X11SystemPermissions;
    return *permissions;
}

ScreenContext& ScreenContext::shared()
{
    static ScreenContext* screen = new X11ScreenContext;
    return *screen;
}
