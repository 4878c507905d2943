#pragma once

#include "platform/wayland/PortalEventTap.h"
#include "platform/wayland/PortalOwnKeys.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QVariantMap>

// One GlobalShortcuts session with one bound shortcut; closing it (destruction) unbinds the shortcut.
class PortalShortcutPort final : public QObject, public EventTapPort
{
    Q_OBJECT
public:
    PortalShortcutPort(QDBusConnection connection, Clock& clock, quint64 eventMask, EventTap::Callback callback);
    ~PortalShortcutPort() override;

    void setEnabled(bool enabled) override { m_enabled = enabled; }
    bool isEnabled() const override { return m_enabled; }
    bool setSwallowedKey(std::optional<SwallowedKey> key) override;

private slots:
    // Signals are taken as whole messages: typed slots need D-Bus types registered before the
    // first connection is made, and fail to connect otherwise.
    void onActivated(const QDBusMessage& message);
    void onDeactivated(const QDBusMessage& message);
    void onSessionClosed();

private:
    // Whether a signal names our session and our shortcut.
    bool isOurShortcut(const QDBusMessage& message) const;
    void createSession();
    void openSession();
    void warnNoShortcutPortal();
    void bind();
    void press();
    void release();
    void deliver(const EventTapEvent& event);
    // The session is gone: a held shortcut is let go, since its release can no longer arrive.
    void loseSession(const QString& reason);

    QDBusConnection m_connection;
    Clock& m_clock;
    quint64 m_eventMask = 0;
    EventTap::Callback m_callback;
    QDBusServiceWatcher m_serviceWatcher;
    std::optional<SwallowedKey> m_key;
    QString m_sessionHandle;
    QString m_boundId;
    bool m_enabled = false;
    bool m_held = false;
    PortalOwnKeys::Listener m_ownKeys;
};
