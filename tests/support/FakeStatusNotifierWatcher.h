#pragma once

#include <QDBusConnection>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <optional>

// The desktop panel's tray host as a program's tray icon meets it on the session bus: it owns
// org.kde.StatusNotifierWatcher, says a host is there, records every icon that registers, and can
// click an item of an icon's exported menu as the panel does when the user picks it.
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

    // The labels of the menu `item` exports, with their ids; none when it cannot be read.
    std::optional<QMap<QString, int>> menuLabels(const QString& item) const;
    // Clicks the menu entry labelled `label` of `item`'s menu; false when there is no such entry.
    bool clickMenuEntry(const QString& item, const QString& label) const;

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
