#include "support/DBusDaemonProcess.h"

#include <QStandardPaths>
#include <QUuid>

namespace {
// Only a guard against a hang; nothing here measures time.
constexpr int kSafetyLimitMs = 20000;
} // namespace

DBusDaemonProcess::DBusDaemonProcess()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        m_errorText = QStringLiteral("dbus-daemon is not installed");
        return;
    }
    if (!m_dir.isValid()) {
        m_errorText = QStringLiteral("no private folder for the bus socket");
        return;
    }
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(program,
        { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
            QStringLiteral("--print-address=1"), QStringLiteral("--address=unix:dir=") + m_dir.path() });
    if (!m_process.waitForStarted(kSafetyLimitMs)) {
        m_errorText = QStringLiteral("dbus-daemon did not start: ") + m_process.errorString();
        return;
    }
    while (!m_process.canReadLine() && m_process.state() == QProcess::Running)
        m_process.waitForReadyRead(kSafetyLimitMs);
    m_address = QString::fromUtf8(m_process.readLine()).trimmed();
    if (m_address.isEmpty())
        m_errorText
            = QStringLiteral("dbus-daemon printed no address: ") + QString::fromUtf8(m_process.readAllStandardError());
}

DBusDaemonProcess::~DBusDaemonProcess()
{
    for (const QString& name : m_connections)
        QDBusConnection::disconnectFromBus(name);
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(kSafetyLimitMs))
            m_process.kill();
        m_process.waitForFinished(kSafetyLimitMs);
    }
}

QDBusConnection DBusDaemonProcess::connect(const QString& name)
{
    const QString unique = name + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_connections.append(unique);
    return QDBusConnection::connectToBus(m_address, unique);
}
