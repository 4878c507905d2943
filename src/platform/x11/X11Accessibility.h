#pragma once

#include "platform/Accessibility.h"

#include <QByteArray>

// Opens the display for each check, so an X server (or XWayland) that appears later is noticed by the
// permission poll.
class X11Accessibility final : public Accessibility
{
public:
    // An empty name means $DISPLAY.
    explicit X11Accessibility(QByteArray displayName = {})
        : m_displayName(std::move(displayName))
    { }

    AccessibilityTrust checkTrust() override;
    AccessibilityTrust requestTrust() override { return checkTrust(); }

private:
    QByteArray m_displayName;
};
