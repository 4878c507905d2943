#pragma once

#include "platform/UserNotifications.h"

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <optional>

// Notices through the desktop's org.freedesktop.Notifications service on the session bus. A
// category's actions become the notice's action buttons; the chosen action comes back through the
// service's ActionInvoked signal. Bodies are plain text: for a server that reads them as markup they
// are escaped, so dictated or downloaded text can neither break the layout nor add links.
class DBusUserNotifications : public UserNotifications
{
    Q_OBJECT
public:
    static constexpr const char* kAppName = "Sayloren";
    // The installed desktop entry (com.sayloren.Sayloren.desktop) the desktop shows notices under.
    static constexpr const char* kDesktopEntry = "com.sayloren.Sayloren";
    // Notices whose action may still be chosen. Servers that keep notices may never report them
    // closed, so only the newest are remembered; an action on an older one is ignored.
    static constexpr int kMaximumRememberedNotices = 20;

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

    void learnCapabilities(const QStringList& capabilities);
    void remember(uint notificationId, Delivered delivered);
    void send(const NotificationRequest& request, bool escapeBody, Completion completion);

    QDBusConnection m_connection;
    QList<NotificationCategory> m_categories;
    // Whether the server reads bodies as markup; unknown until it answered GetCapabilities.
    std::optional<bool> m_bodyMarkup;
    QHash<uint, Delivered> m_delivered;
    // The ids of `m_delivered`, oldest first.
    QList<uint> m_deliveryOrder;
};
