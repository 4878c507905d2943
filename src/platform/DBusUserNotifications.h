#pragma once

#include "platform/UserNotifications.h"

#include <QDBusConnection>
#include <QHash>

// Notices through the desktop's org.freedesktop.Notifications service on the session bus. A
// category's actions become the notice's action buttons; the chosen action comes back through the
// service's ActionInvoked signal.
class DBusUserNotifications : public UserNotifications
{
    Q_OBJECT
public:
    static constexpr const char* kAppName = "Sayloren";

    explicit DBusUserNotifications(
        QDBusConnection connection = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    void requestAuthorization(std::function<void(bool, const std::optional<QString>&)> answer) override;
    void setNotificationCategories(const QList<NotificationCategory>& categories) override;
    void add(const NotificationRequest& request, Completion completion) override;

private slots:
    void onActionInvoked(uint notificationId, const QString& actionKey);
    void onNotificationClosed(uint notificationId, uint reason);

private:
    struct Delivered
    {
        QString requestIdentifier;
        QVariantMap userInfo;
    };

    QDBusConnection m_connection;
    QList<NotificationCategory> m_categories;
    QHash<uint, Delivered> m_delivered;
};
