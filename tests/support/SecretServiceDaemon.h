#pragma once

#include "support/MissingService.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class PrivateSessionBus;

// A real Secret Service for tests: gnome-keyring-daemon with a fresh, unlocked login keyring in a
// private folder, on the private session bus. Started once per process, after which this process's
// session bus is the private one.
class SecretServiceDaemon
{
public:
    // Null when none can start here (the reason is in startError()).
    static SecretServiceDaemon* shared();
    static QString startError();

    // Locks the login keyring through the Secret Service, as a locked screen would.
    bool lock();
    // Unlocks it again with its password, as logging in does.
    bool unlock();
    // Stops the daemon (SIGSTOP): requests reach it and wait, as they do with a hung secret store.
    bool pause();
    // Lets it run again; it then answers what waited.
    bool resume();
    // How many items of `service` the keyring holds for `account`.
    int itemCount(const QString& service, const QString& account);

    ~SecretServiceDaemon();

private:
    SecretServiceDaemon() = default;
    bool start(QString& error);
    QProcessEnvironment environment() const;

    PrivateSessionBus* m_bus = nullptr;
    QTemporaryDir m_home;
    QProcess m_daemon;
};

// Sets `daemon` to the shared Secret Service, or ends the test when none can start (a failure
// under CI).
#define REQUIRE_SECRET_SERVICE(daemon)                                                                                 \
    if (((daemon) = SecretServiceDaemon::shared())) {                                                                  \
    } else                                                                                                             \
        END_TEST_FOR_MISSING_SERVICE(                                                                                  \
            "No Secret Service could start here: " + SecretServiceDaemon::startError().toStdString())
