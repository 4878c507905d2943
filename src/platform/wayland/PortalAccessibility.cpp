#include "platform/wayland/PortalAccessibility.h"

#include "platform/wayland/DesktopPortal.h"
#include "platform/wayland/PortalRemoteDesktop.h"

#include <QMetaObject>

PortalAccessibility::PortalAccessibility(PortalRemoteDesktop& session, QDBusConnection connection)
    : m_session(session)
    , m_connection(std::move(connection))
{ }

bool PortalAccessibility::hasGlobalShortcuts()
{
    // Asked once the session runs; a desktop does not gain the portal while we run.
    if (m_globalShortcuts < 0)
        m_globalShortcuts
            = DesktopPortal::hasInterface(m_connection, DesktopPortal::globalShortcutsInterface, probeTimeoutMs) ? 1
                                                                                                                 : 0;
    return m_globalShortcuts == 1;
}

AccessibilityTrust PortalAccessibility::checkTrust()
{
    if (m_session.isActive())
        return hasGlobalShortcuts() ? AccessibilityTrust::trusted : AccessibilityTrust::keysWithoutGlobalShortcut;
    if (m_session.state() == PortalRemoteDesktop::State::idle && !m_session.portalAvailable())
        return AccessibilityTrust::noPortal;
    return AccessibilityTrust::notGranted;
}

AccessibilityTrust PortalAccessibility::requestTrust()
{
    const AccessibilityTrust trust = checkTrust();
    if (trust == AccessibilityTrust::notGranted) {
        // The session lives on the main thread; the answer comes later, and the permission poll sees it.
        QMetaObject::invokeMethod(&m_session, [session = &m_session] { session->start(); });
    }
    return trust;
}
