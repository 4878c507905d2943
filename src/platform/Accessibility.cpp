/*
 * Turns a trust state into a sentence that tells the user what works, what does not and how to get
 * by. Five of the texts say that text goes to the clipboard; they belong to the states that
 * allowsInput() rejects. The other three belong to the states it accepts, so the text and that
 * function must be changed together when a state changes sides.
 */
#include "platform/Accessibility.h"

QString Accessibility::describe(AccessibilityTrust trust)
{
    // There is no default branch, so a compiler that warns about unhandled enumerators points here
    // when a state is added.
    switch (trust) {
    case AccessibilityTrust::trusted:
        return QStringLiteral("The global shortcut and keys reach every application (an X11 display with XTest and "
                              "XInput 2 is reachable, or the desktop portals granted them).");
    case AccessibilityTrust::noDisplay:
        return QStringLiteral("No X11 display is reachable (a Wayland session without XWayland?): the global "
                              "shortcut is unavailable and text is delivered through the clipboard.");
    case AccessibilityTrust::missingExtensions:
        return QStringLiteral("The X11 display lacks the XTest or XInput 2 extension: the global shortcut is "
                              "unavailable and text is delivered through the clipboard.");
    // allowsInput() accepts this state although it covers X11 applications only, so the sentence
    // has to carry the limit.
    case AccessibilityTrust::limitedToX11Applications:
        return QStringLiteral("This is a Wayland session: the hotkey and typing reach X11 applications only (through "
                              "XWayland); in other applications the hotkey does nothing.");
    case AccessibilityTrust::connectionLost:
        return QStringLiteral("The connection to the X11 display or to the desktop's keyboard portal was lost: the "
                              "global shortcut is unavailable and text is delivered through the clipboard until it "
                              "answers again.");
    case AccessibilityTrust::noPortal:
        return QStringLiteral("This Wayland desktop offers no remote-desktop portal "
                              "(org.freedesktop.portal.RemoteDesktop): Sayloren cannot press keys in other "
                              "applications, so text is left on the clipboard, and its global shortcut is off. "
                              "Bind a shortcut in your desktop's keyboard settings to the command "
                              "`sayloren --intent toggle` to start and stop dictation.");
    case AccessibilityTrust::notGranted:
        return QStringLiteral("This is a Wayland session: keyboard control through the desktop's remote-desktop "
                              "portal has not been granted (or was refused). Until it is, the global shortcut is off "
                              "and text is left on the clipboard; `sayloren --intent toggle` starts and stops "
                              "dictation from a shortcut of your desktop.");
    // allowsInput() is true here too, yet the desktop cannot deliver the shortcut, so the text
    // names the command to bind instead.
    case AccessibilityTrust::keysWithoutGlobalShortcut:
        return QStringLiteral("Keys reach other applications through the remote-desktop portal, but this desktop "
                              "offers no global-shortcut portal (org.freedesktop.portal.GlobalShortcuts): bind a "
                              "shortcut in your desktop's keyboard settings to the command "
                              "`sayloren --intent toggle` to start and stop dictation.");
    }
    // Reached only by a value outside the enumerators, which yields a null string.
    return {};
}
