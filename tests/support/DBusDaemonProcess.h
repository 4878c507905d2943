#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A private D-Bus daemon started for one test (`dbus-daemon --session`), listening in a private
// temporary folder. Connections made through it are closed when it stops.
class DBusDaemonProcess
{
public:
    DBusDaemonProcess();
    ~DBusDaemonProcess();
    DBusDaemonProcess(const DBusDaemonProcess&) = delete;
    DBusDaemonProcess& operator=(const DBusDaemonProcess&) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }
    // A new named connection to this bus.
    QDBusConnection connect(const QString& name);

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_address;
    QStringList m_connections;
};
