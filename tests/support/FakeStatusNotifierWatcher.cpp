/*
 * Plays the tray watcher on a given bus connection. Icons register through a slot, which records
 * their names and announces them by a signal; activate then uses such a name as the address for a
 * click sent the other way. Name and object are held from construction to destruction.
 */
#include "support/FakeStatusNotifierWatcher.h"

#include <QDBusMessage>

namespace {
const QString kWatcherName = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
} // namespace

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher(QDBusConnection connection)
    : m_connection(std::move(connection))
{
    // The properties are exported too, because programs read from them whether a tray host is
    // there.
    m_registered = m_connection.registerObject(kWatcherPath, this,
                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                           | QDBusConnection::ExportAllProperties)
        && m_connection.registerService(kWatcherName);
}

FakeStatusNotifierWatcher::~FakeStatusNotifierWatcher()
{
    m_connection.unregisterService(kWatcherName);
    m_connection.unregisterObject(kWatcherPath);
}

void FakeStatusNotifierWatcher::RegisterStatusNotifierItem(const QString& service)
{
    // An icon that registers twice is listed twice.
    m_items.append(service);
    emit StatusNotifierItemRegistered(service);
}

void FakeStatusNotifierWatcher::RegisterStatusNotifierHost(const QString&) { }

bool FakeStatusNotifierWatcher::activate(const QString& item) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(item, kItemPath, kItemInterface, QStringLiteral("Activate"));
    // Where the click was: the panel's own coordinates, which the program does not need.
    call << 0 << 0;
    // Sending does not wait for a reply, so true does not mean that the icon handled the click.
    return m_connection.send(call);
}
