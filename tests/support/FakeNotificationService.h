#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// A desktop notification service of our own: owns org.freedesktop.Notifications on the bus it is
// given, records every Notify call and can play the user's click on an action.
class FakeNotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct NotifyCall
    {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        uint id = 0;
    };

    explicit FakeNotificationService(QDBusConnection connection);
    ~FakeNotificationService() override;

    // False when the name or the object could not be registered.
    bool isRegistered() const { return m_registered; }
    QList<NotifyCall> calls;
    // What GetCapabilities answers; add "body-markup" to play a server that reads bodies as markup.
    QStringList capabilities { QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("sound") };
    int capabilityRequests = 0;

    void invokeAction(uint id, const QString& actionKey);

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
        const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    QStringList GetCapabilities();
    void CloseNotification(uint id);

signals:
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    QDBusConnection m_connection;
    bool m_registered = false;
    uint m_nextId = 1;
};
