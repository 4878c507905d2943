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
};

// Accessibility trust of the process. On X11 any client may read and inject input, so trust means an
// X11 display with XTest and XInput 2 is reachable; on a Wayland-only session there is none.
class Accessibility
{
public:
    static Accessibility& shared();
    virtual ~Accessibility() = default;

    // Checks trust without asking the user.
    virtual AccessibilityTrust checkTrust() = 0;
    // Checks trust and raises the desktop's trust prompt where it has one (X11 has none).
    virtual AccessibilityTrust requestTrust() = 0;

    bool isProcessTrusted() { return checkTrust() == AccessibilityTrust::trusted; }

    // A sentence for the log and the permission views.
    static QString describe(AccessibilityTrust trust);
};
