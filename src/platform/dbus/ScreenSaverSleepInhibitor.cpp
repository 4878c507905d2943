/*
 * Asks the desktop over D-Bus to hold off its screen saver and later releases that hold. inhibit()
 * waits for the desktop's answer and returns the cookie it hands out; uninhibit() sends the same
 * cookie back, so the caller has to keep it for as long as the hold lasts.
 */
#include "platform/dbus/ScreenSaverSleepInhibitor.h"

#include <QDBusMessage>
#include <QDBusReply>

namespace {
const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kScreenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");
} // namespace

std::unique_ptr<SleepInhibitor> SleepInhibitor::create()
{
    return std::make_unique<ScreenSaverSleepInhibitor>();
}

ScreenSaverSleepInhibitor::ScreenSaverSleepInhibitor(QDBusConnection connection)
    : m_connection(std::move(connection))
{ }

Expected<quint32> ScreenSaverSleepInhibitor::inhibit(const QString& reason)
{
    if (!m_connection.isConnected())
        return unexpected(Error(QStringLiteral("no session bus")));
    QDBusMessage call
        = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverInterface, "Inhibit");
    // Both arguments are strings, so D-Bus would not notice them swapped: the application comes
    // first, then the reason.
    call << QString::fromLatin1(kApplicationName) << reason;
    const QDBusReply<uint> reply = m_connection.call(call, QDBus::Block, kCallTimeoutMs);
    // Also reached when the call times out or the answer is not an unsigned integer.
    if (!reply.isValid())
        return unexpected(Error(reply.error().name() + QStringLiteral(": ") + reply.error().message()));
    return quint32(reply.value());
}

void ScreenSaverSleepInhibitor::uninhibit(quint32 cookie)
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverInterface, "UnInhibit");
    call << uint(cookie);
    // Nobody waits for the answer: a release that fails leaves nothing for us to do.
    m_connection.call(call, QDBus::NoBlock);
}
