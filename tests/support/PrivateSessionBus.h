#pragma once

#include "support/DBusDaemonProcess.h"
#include "support/MissingService.h"

#include <QDBusConnection>
#include <QString>

// One private D-Bus daemon for the whole test process, started on first use and kept until the
// process ends (libraries such as GDBus cache the session bus they first met).
class PrivateSessionBus
{
public:
    // Starts the daemon once; null when it cannot start (the reason is in startError()).
    static PrivateSessionBus* shared();
    static QString startError();

    QString address() const { return m_daemon.address(); }
    // A connection to the bus under exactly `name`, so a test can disconnect it by that name.
    QDBusConnection connect(const QString& name) const;
    // Points this process's session bus at the private one, for libraries that read the environment.
    void becomeSessionBus() const;

private:
    PrivateSessionBus() = default;

    DBusDaemonProcess m_daemon;
};

// Sets `bus` to the shared private session bus, or ends the test when none can start (a failure
// under CI).
#define REQUIRE_PRIVATE_SESSION_BUS(bus)                                                                               \
    if (((bus) = PrivateSessionBus::shared())) {                                                                       \
    } else                                                                                                             \
        END_TEST_FOR_MISSING_SERVICE(                                                                                  \
            "No private D-Bus session could start: " + PrivateSessionBus::startError().toStdString())
