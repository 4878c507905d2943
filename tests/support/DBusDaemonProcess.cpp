/*
 * Runs a dbus-daemon child on a configuration written to a temporary folder, reads the address it
 * prints and opens connections to it. The constructor stops at the first failure with m_errorText
 * set and m_address empty, and isRunning() goes by that address alone. The destructor closes the
 * connections that connect() listed in m_connections before it stops the daemon.
 */
#include "support/DBusDaemonProcess.h"

#include "support/WaitUntil.h"

#include <QFile>
#include <QStandardPaths>
#include <QUuid>

namespace {
// Only a guard against a hang; nothing here measures time.
constexpr int kSafetyLimitMs = kEventWaitLimitMs;

// A session bus listening in the folder %1. The system's session configuration would also start the
// services installed on this machine (a real desktop portal, say) in place of the fakes that tests
// put on the bus; this one starts none.
constexpr char kConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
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
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile configFile(config);
    // The path goes into XML, so its special characters are escaped before it replaces %1.
    const QByteArray configText = QString::fromLatin1(kConfig).arg(m_dir.path().toHtmlEscaped()).toUtf8();
    if (!configFile.open(QIODevice::WriteOnly) || configFile.write(configText) != configText.size()) {
        m_errorText = QStringLiteral("no configuration for the bus: ") + configFile.errorString();
        return;
    }
    // Closing flushes QFile's buffer; the daemon must find the whole configuration when it starts.
    configFile.close();
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // With --nofork the daemon stays the direct child, so m_process can watch and end it. The
    // address comes on standard output, which the separate channels keep free of warnings.
    m_process.start(program,
        { QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
            QStringLiteral("--print-address=1") });
    if (!m_process.waitForStarted(kSafetyLimitMs)) {
        m_errorText = QStringLiteral("dbus-daemon did not start: ") + m_process.errorString();
        return;
    }
    // Output may arrive in pieces, so this waits for a whole line. A daemon that exits early also
    // ends the loop and leaves the address empty.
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
        // Waits once more so that a killed daemon is gone before m_process and m_dir are
        // destroyed.
        m_process.waitForFinished(kSafetyLimitMs);
    }
}

QDBusConnection DBusDaemonProcess::connect(const QString& name)
{
    const QString unique = name + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_connections.append(unique);
    return QDBusConnection::connectToBus(m_address, unique);
}
