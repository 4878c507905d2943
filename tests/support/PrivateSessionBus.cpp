#include "support/PrivateSessionBus.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QStandardPaths>

namespace {
// Only a guard against a hang; nothing here measures time.
constexpr int kSafetyLimitMs = 20000;

QString& lastError()
{
    static QString error;
    return error;
}
} // namespace

PrivateSessionBus* PrivateSessionBus::shared()
{
    static std::unique_ptr<PrivateSessionBus> bus = [] {
        std::unique_ptr<PrivateSessionBus> candidate(new PrivateSessionBus);
        if (!candidate->start(lastError()))
            candidate.reset();
        return candidate;
    }();
    return bus.get();
}

QString PrivateSessionBus::startError()
{
    return lastError();
}

bool PrivateSessionBus::start(QString& error)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        error = QStringLiteral("dbus-daemon is not installed");
        return false;
    }
    if (!m_dir.isValid()) {
        error = QStringLiteral("no private folder for the bus socket");
        return false;
    }
    m_daemon.setProgram(program);
    m_daemon.setArguments({ QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
        QStringLiteral("--print-address=1"), QStringLiteral("--address=unix:dir=") + m_dir.path() });
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon.start();
    if (!m_daemon.waitForStarted(kSafetyLimitMs)) {
        error = QStringLiteral("dbus-daemon did not start: ") + m_daemon.errorString();
        return false;
    }
    while (!m_daemon.canReadLine() && m_daemon.state() == QProcess::Running)
        m_daemon.waitForReadyRead(kSafetyLimitMs);
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (m_address.isEmpty()) {
        error = QStringLiteral("dbus-daemon printed no address: ") + QString::fromUtf8(m_daemon.readAllStandardError());
        return false;
    }
    return true;
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(kSafetyLimitMs))
            m_daemon.kill();
        m_daemon.waitForFinished(kSafetyLimitMs);
    }
}

QDBusConnection PrivateSessionBus::connect(const QString& name) const
{
    return QDBusConnection::connectToBus(m_address, name);
}

void PrivateSessionBus::becomeSessionBus() const
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
}
