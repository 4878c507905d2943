#include "platform/Accessibility.h"

QString Accessibility::describe(AccessibilityTrust trust)
{
    switch (trust) {
    case AccessibilityTrust::trusted:
        return QStringLiteral("An X11 display with XTest and XInput 2 is reachable.");
    case AccessibilityTrust::noDisplay:
        return QStringLiteral("No X11 display is reachable (a Wayland session without XWayland?): the global "
                              "shortcut is unavailable and text is delivered through the clipboard.");
    case AccessibilityTrust::missingExtensions:
        return QStringLiteral("The X11 display lacks the XTest or XInput 2 extension: the global shortcut is "
                              "unavailable and text is delivered through the clipboard.");
    case AccessibilityTrust::limitedToX11Applications:
        return QStringLiteral("This is a Wayland session: the hotkey and typing reach X11 applications only (through "
                              "XWayland); in other applications the hotkey does nothing.");
    case AccessibilityTrust::connectionLost:
        return QStringLiteral("The connection to the X11 display was lost: the global shortcut is unavailable and "
                              "text is delivered through the clipboard until the display answers again.");
    }
    return {};
}
