/*
 * Starts one D-Bus daemon on the first shared() call and keeps the result for the rest of the
 * process. startError() is empty until such a start has failed.
 */
#include "support/PrivateSessionBus.h"

#include <memory>

namespace {
QString& lastError()
{
    static QString error;
    return error;
}
} // namespace

PrivateSessionBus* PrivateSessionBus::shared()
{
    // A failure is kept as null, so later calls do not try again.
    static std::unique_ptr<PrivateSessionBus> bus = [] {
        std::unique_ptr<PrivateSessionBus> candidate(new PrivateSessionBus);
        if (!candidate->m_daemon.isRunning()) {
            lastError() = candidate->m_daemon.errorText();
            candidate.reset();
        }
        return candidate;
    }();
    return bus.get();
}

QString PrivateSessionBus::startError()
{
    return lastError();
}

QDBusConnection PrivateSessionBus::connect(const QString& name) const
{
    return QDBusConnection::connectToBus(address(), name);
}

void PrivateSessionBus::becomeSessionBus() const
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", address().toUtf8());
}
