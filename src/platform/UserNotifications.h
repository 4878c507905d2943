#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

struct NotificationAction
{
    QString identifier;
    QString title;
    // The action brings the application forward.
    bool foreground = false;

    bool operator==(const NotificationAction&) const = default;
};

struct NotificationCategory
{
    QString identifier;
    QList<NotificationAction> actions;

    bool operator==(const NotificationCategory&) const = default;
};

enum class NotificationSound
{
    none,
    defaultSound,
    defaultCriticalSound
};

struct NotificationContent
{
    QString title;
    QString body;
    NotificationSound sound = NotificationSound::none;
    // Empty: no category, so no actions.
    QString categoryIdentifier;
    QVariantMap userInfo;
};

struct NotificationRequest
{
    QString identifier;
    NotificationContent content;
};

// The desktop's user-notification center: shows notices at once, offers the actions of the notice's
// registered category, and reports the user's choice of an action.
class UserNotifications : public QObject
{
    Q_OBJECT
public:
    using Completion = std::function<void(const std::optional<QString>& error)>;

    using QObject::QObject;

    // The desktop's notification center, for the life of the process.
    static UserNotifications& shared();

    // `granted` false or an error changes nothing for the caller; notices are posted regardless.
    virtual void requestAuthorization(std::function<void(bool granted, const std::optional<QString>& error)> answer)
        = 0;
    // Replaces the whole set of registered categories.
    virtual void setNotificationCategories(const QList<NotificationCategory>& categories) = 0;
    virtual void add(const NotificationRequest& request, Completion completion) = 0;

signals:
    // The user chose `actionIdentifier` on the notice made from the request `requestIdentifier`.
    void actionInvoked(const QString& requestIdentifier, const QString& actionIdentifier, const QVariantMap& userInfo);
};
