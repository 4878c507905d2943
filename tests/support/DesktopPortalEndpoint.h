#pragma once

#include <QDBusVirtualObject>

class FakeDesktopPortal;

// Every object under the portal's path (the portal itself, its requests and sessions); lives on the
// fake's thread.
class DesktopPortalEndpoint : public QDBusVirtualObject
{
    Q_OBJECT
public:
    explicit DesktopPortalEndpoint(FakeDesktopPortal& portal)
        : m_portal(portal)
    { }

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    void handlePortalCall(const QString& interface, const QDBusMessage& message, const QDBusConnection& connection);
    void handleClipboardCall(const QDBusMessage& message, const QDBusConnection& connection);

    FakeDesktopPortal& m_portal;
};
