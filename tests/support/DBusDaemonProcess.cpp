#include "support/DBusDaemonProcess.h"

#include <QUuid>
#include <gtest/gtest.h>

DBusDaemonProcess::DBusDaemonProcess()
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
            QStringLiteral("--address=unix:dir=") + m_dir.path(), QStringLiteral("--print-address=1") });
    if (!m_process.waitForStarted()) {
        ADD_FAILURE() << "dbus-daemon could not be started";
        return;
    }
    while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) { }
    m_address = QString::fromUtf8(m_process.readLine()).trimmed();
    if (m_address.isEmpty())
        ADD_FAILURE() << "dbus-daemon printed no address";
}

DBusDaemonProcess::~DBusDaemonProcess()
{
    for (const QString& name : m_connections)
        QDBusConnection::disconnectFromBus(name);
    m_process.terminate();
    if (!m_process.waitForFinished())
        m_process.kill();
}

QDBusConnection DBusDaemonProcess::connect(const QString& name)
{
    // Names are process-wide in QtDBus; a suffix keeps those of different daemons apart.
    const QString unique = name + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_connections.append(unique);
    return QDBusConnection::connectToBus(m_address, unique);
}
