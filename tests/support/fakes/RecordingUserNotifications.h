#pragma once

#include "platform/UserNotifications.h"

// Stands in for the desktop's notification center in tests: keeps every call it receives.
class RecordingUserNotifications : public UserNotifications
{
    Q_OBJECT
public:
    using UserNotifications::UserNotifications;

    void requestAuthorization(std::function<void(bool, const std::optional<QString>&)> answer) override;
    void setNotificationCategories(const QList<NotificationCategory>& categories) override;
    void add(const NotificationRequest& request, Completion completion) override;

    // Plays the user's choice of an action on a recorded request.
    void respond(const QString& requestIdentifier, const QString& actionIdentifier);

    int authorizationRequests = 0;
    QList<QList<NotificationCategory>> categorySets;
    QList<NotificationRequest> requests;
    // What the next add() reports; empty means it was accepted.
    std::optional<QString> nextAddError;
};
