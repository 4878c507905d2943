#pragma once

#include "platform/Accessibility.h"

#include <QByteArray>

// Opens the display for each check, so an X server (or XWayland) that appears later, or comes back
// after a lost connection, is noticed by the permission poll.
class X11Accessibility final : public Accessibility
{
public:
    // An empty name means $DISPLAY.
    explicit X11Accessibility(QByteArray displayName = {})
        : m_displayName(std::move(displayName))
    { }

    AccessibilityTrust checkTrust() override;
    AccessibilityTrust requestTrust() override { return checkTrust(); }

    // XDG_SESSION_TYPE is "wayland" or WAYLAND_DISPLAY is set.
    static bool isWaylandSession();

private:
    QByteArray m_displayName;
};
