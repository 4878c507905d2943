#pragma once

#include <QString>

// Why the process may or may not watch global keys and synthesize input in other applications.
enum class AccessibilityTrust
{
    trusted,
    // No X11 display could be opened: a Wayland session without XWayland, or no desktop at all.
    noDisplay,
    // An X11 display answered but lacks the XTest or XInput 2.1 extension.
    missingExtensions,
    // A Wayland session with XWayland: its X server sees keys only while one of its own windows has
    // focus, so the hotkey and typing reach X11 applications only.
    limitedToX11Applications,
    // A connection we held to the display broke (the server went away); the next check connects anew.
    connectionLost,
    // A Wayland session whose desktop offers no RemoteDesktop portal: no keys reach other applications.
    noPortal,
    // A Wayland session whose RemoteDesktop portal has not granted keyboard control (yet, or was refused).
    notGranted,
    // Keys reach other applications through the RemoteDesktop portal, but the desktop has no
    // GlobalShortcuts portal for the dictation shortcut.
    keysWithoutGlobalShortcut,
};

// Accessibility trust of the process. On X11 any client may read and inject input, so trust means an
// X11 display with XTest and XInput 2 is reachable. On a Wayland session it means the desktop's
// RemoteDesktop portal granted keyboard control.
class Accessibility
{
public:
    static Accessibility& shared();
    virtual ~Accessibility() = default;

    // Checks trust without asking the user.
    virtual AccessibilityTrust checkTrust() = 0;
    // Checks trust and raises the desktop's trust prompt where it has one (X11 has none).
    virtual AccessibilityTrust requestTrust() = 0;

    bool isProcessTrusted() { return allowsInput(checkTrust()); }
    // Whether the global shortcut and synthesized keys work at all (perhaps in some applications only).
    static bool allowsInput(AccessibilityTrust trust)
    {
        return trust == AccessibilityTrust::trusted || trust == AccessibilityTrust::limitedToX11Applications
            || trust == AccessibilityTrust::keysWithoutGlobalShortcut;
    }

    // Posted on the main thread when a connection of ours to the display server broke: the global
    // shortcut has stopped, and the next check that finds the display again grants trust anew.
    static inline const QString connectionLostNotification = QStringLiteral("AccessibilityConnectionLost");

    // A sentence for the log and the permission views.
    static QString describe(AccessibilityTrust trust);
};
