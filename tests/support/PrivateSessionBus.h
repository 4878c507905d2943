#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A dbus-daemon of our own with its socket in a private folder, started on first use and kept for
// the rest of the test process (libraries such as GDBus cache the session bus they first met).
class PrivateSessionBus
{
public:
    // Starts the daemon once; null when it cannot start (the reason is in startError()).
    static PrivateSessionBus* shared();
    static QString startError();

    QString address() const { return m_address; }
    // A new connection to the bus under `name`.
    QDBusConnection connect(const QString& name) const;
    // Points this process's session bus at the private one, for libraries that read the environment.
    void becomeSessionBus() const;

    ~PrivateSessionBus();

private:
    PrivateSessionBus() = default;
    bool start(QString& error);

    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};
