#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

// The desktop panel's tray host as a program's tray icon meets it on the session bus: it owns
// org.kde.StatusNotifierWatcher, says a host is there, records every icon that registers, and can
// click an icon as the panel does when the user clicks it.
class FakeStatusNotifierWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)

public:
    explicit FakeStatusNotifierWatcher(QDBusConnection connection);
    ~FakeStatusNotifierWatcher() override;

    bool isRegistered() const { return m_registered; }
    bool isStatusNotifierHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    // The bus names of the icons that registered, in order.
    QStringList registeredItems() const { return m_items; }

    // Clicks `item`'s icon as the panel does on a left click; false when the call could not be sent.
    bool activate(const QString& item) const;

public slots:
    void RegisterStatusNotifierItem(const QString& service);
    void RegisterStatusNotifierHost(const QString& service);

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    QDBusConnection m_connection;
    bool m_registered = false;
    QStringList m_items;
};
