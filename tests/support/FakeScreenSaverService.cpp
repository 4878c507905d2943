/*
 * Plays the screen-saver service from a second thread, over a bus connection of its own. D-Bus
 * calls arrive at ScreenSaverEndpoint on that thread and change the state of
 * FakeScreenSaverService, which the test reads and sets from its own thread. One mutex guards all
 * that shared state.
 */
#include "support/FakeScreenSaverService.h"

#include <QUuid>

namespace {
const QString kScreenSaverName = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverObjectPath = QStringLiteral("/org/freedesktop/ScreenSaver");
} // namespace

FakeScreenSaverService::FakeScreenSaverService(const QString& busAddress)
    : m_connectionName(QStringLiteral("screensaver-service-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_endpoint(std::make_unique<ScreenSaverEndpoint>(*this))
{
    m_thread.setObjectName(QStringLiteral("screensaver-service"));
    m_thread.start();
    // Qt delivers D-Bus calls on the thread the object lives on, so the move must come before
    // registerObject makes it reachable.
    m_endpoint->moveToThread(&m_thread);
    QDBusConnection connection = QDBusConnection::connectToBus(busAddress, m_connectionName);
    m_registered = connection.isConnected()
        && connection.registerObject(kScreenSaverObjectPath, m_endpoint.get(), QDBusConnection::ExportAllSlots)
        && connection.registerService(kScreenSaverName);
}

FakeScreenSaverService::~FakeScreenSaverService()
{
    // Calls are cut off first, then the thread is stopped and waited for; only after that are the
    // members destroyed, so no slot runs on a dead endpoint.
    QDBusConnection connection(m_connectionName);
    connection.unregisterService(kScreenSaverName);
    connection.unregisterObject(kScreenSaverObjectPath);
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_thread.quit();
    m_thread.wait();
}

QStringList FakeScreenSaverService::calls() const
{
    QMutexLocker locker(&m_mutex);
    return m_calls;
}

QList<uint> FakeScreenSaverService::heldCookies() const
{
    QMutexLocker locker(&m_mutex);
    return m_held;
}

void FakeScreenSaverService::setRefusing(bool refusing)
{
    QMutexLocker locker(&m_mutex);
    m_refusing = refusing;
}

uint ScreenSaverEndpoint::Inhibit(const QString& applicationName, const QString& reason)
{
    QMutexLocker locker(&m_service.m_mutex);
    if (m_service.m_refusing) {
        m_service.m_calls.append(QStringLiteral("Inhibit(%1, %2) -> refused").arg(applicationName, reason));
        // The error is the whole reply: Qt then does not send the 0 returned below.
        sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), QStringLiteral("not now"));
        return 0;
    }
    // The first hold gets 7, the next 8; a refused call uses up no number.
    const uint cookie = m_service.m_nextCookie++;
    m_service.m_held.append(cookie);
    m_service.m_calls.append(QStringLiteral("Inhibit(%1, %2) -> %3").arg(applicationName, reason).arg(cookie));
    return cookie;
}

void ScreenSaverEndpoint::UnInhibit(uint cookie)
{
    QMutexLocker locker(&m_service.m_mutex);
    // An unknown cookie removes nothing, but the call is still recorded.
    m_service.m_held.removeOne(cookie);
    m_service.m_calls.append(QStringLiteral("UnInhibit(%1)").arg(cookie));
}
