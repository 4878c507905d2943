/*
 * Records what it is given and answers at once, inside the call: authorization is refused each
 * time, and add() reports the planned error or none. Requests stay in the list, which is what lets
 * respond() find one later and send its userInfo back with the chosen action.
 */
#include "support/fakes/RecordingUserNotifications.h"

void RecordingUserNotifications::requestAuthorization(std::function<void(bool, const std::optional<QString>&)> answer)
{
    ++authorizationRequests;
    if (answer)
        answer(false, QStringLiteral("Notifications are not allowed."));
}

void RecordingUserNotifications::setNotificationCategories(const QList<NotificationCategory>& categories)
{
    categorySets.append(categories);
}

void RecordingUserNotifications::add(const NotificationRequest& request, Completion completion)
{
    requests.append(request);
    // Taking the error also clears it, so one planned error fails one add(). The request is
    // recorded either way.
    const std::optional<QString> error = std::exchange(nextAddError, std::nullopt);
    if (completion)
        completion(error);
}

void RecordingUserNotifications::respond(const QString& requestIdentifier, const QString& actionIdentifier)
{
    for (const NotificationRequest& request : std::as_const(requests)) {
        // The loop goes on after a match: an identifier recorded twice emits twice, each time with
        // that request's own userInfo.
        if (request.identifier == requestIdentifier)
            emit actionInvoked(requestIdentifier, actionIdentifier, request.content.userInfo);
    }
}
