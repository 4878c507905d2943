// The shared instance of every desktop interface this backend serves alone. The interfaces never name
// a backend; the keyboard's layers are chosen at start-up from the session type (SessionBackends).
#include "platform/x11/X11ScreenContext.h"
#include "platform/x11/X11SystemPermissions.h"
#include "platform/x11/X11Workspace.h"

Workspace& Workspace::shared()
{
    static Workspace* workspace = new X11Workspace;
    return *workspace;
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
