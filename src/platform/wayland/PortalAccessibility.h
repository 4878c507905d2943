#pragma once

#include "platform/Accessibility.h"

#include <QDBusConnection>
#include <atomic>

class PortalRemoteDesktop;

// Accessibility on a Wayland session: trusted once the RemoteDesktop portal's keyboard session runs.
// The request starts that session, which shows the desktop's dialog the first time.
class PortalAccessibility final : public Accessibility
{
public:
    static constexpr int probeTimeoutMs = 1000;

    PortalAccessibility(PortalRemoteDesktop& session, QDBusConnection connection);

    AccessibilityTrust checkTrust() override;
    AccessibilityTrust requestTrust() override;

private:
    bool hasGlobalShortcuts();

    PortalRemoteDesktop& m_session;
    QDBusConnection m_connection;
    // -1 until asked, then 0 or 1; checks may come from any thread.
    std::atomic<int> m_globalShortcuts { -1 };
};
