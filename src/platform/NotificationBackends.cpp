// The notification center of this process: the desktop's notification service on the session bus.
#include "platform/DBusUserNotifications.h"
#include "platform/UserNotifications.h"

UserNotifications& UserNotifications::shared()
{
    // Made on first use, once the application object exists; lives as long as the program.
    static UserNotifications* center = new DBusUserNotifications();
    return *center;
}
