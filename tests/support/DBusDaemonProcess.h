#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A private D-Bus daemon of the session type that starts no installed service, listening in a private
// temporary folder, started in the constructor and stopped in the destructor. Connections made
// through it are closed first.
class DBusDaemonProcess
{
public:
    DBusDaemonProcess();
    ~DBusDaemonProcess();
    DBusDaemonProcess(const DBusDaemonProcess&) = delete;
    DBusDaemonProcess& operator=(const DBusDaemonProcess&) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    // Why the daemon did not start.
    QString errorText() const { return m_errorText; }
    QString address() const { return m_address; }
    // A new connection to this bus; `name` gets a unique suffix, as QtDBus names are process-wide.
    QDBusConnection connect(const QString& name);

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_address;
    QString m_errorText;
    QStringList m_connections;
};
