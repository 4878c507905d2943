/*
 * Plays the desktop's notification service on a given bus connection. The constructor exports the
 * object and claims the name, the slots record what clients send, and the signals go back over the
 * same connection. The destructor gives up both, so that another instance can take the name.
 */
#include "support/FakeNotificationService.h"

namespace {
const QString kName = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

FakeNotificationService::FakeNotificationService(QDBusConnection connection)
    : m_connection(std::move(connection))
{
    // The object comes first, so a client that sees the name appear finds it ready; if it fails,
    // the name is not claimed.
    m_registered
        = m_connection.registerObject(kPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
        && m_connection.registerService(kName);
}

FakeNotificationService::~FakeNotificationService()
{
    m_connection.unregisterService(kName);
    m_connection.unregisterObject(kPath);
}

uint FakeNotificationService::Notify(const QString& appName, uint replacesId, const QString& appIcon,
    const QString& summary, const QString& body, const QStringList& actions, const QVariantMap& hints,
    int expireTimeout)
{
    // A fresh id is given even when replacesId names an earlier notification; ids start at 1.
    const uint id = m_nextId++;
    calls.append({ appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout, id });
    return id;
}

QStringList FakeNotificationService::GetCapabilities()
{
    ++capabilityRequests;
    return capabilities;
}

void FakeNotificationService::CloseNotification(uint id)
{
    // Reason 3 is the specification's code for a notification closed by this very call.
    emit NotificationClosed(id, 3);
}

void FakeNotificationService::invokeAction(uint id, const QString& actionKey)
{
    emit ActionInvoked(id, actionKey);
}
