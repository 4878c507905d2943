/*
 * Sends notices over D-Bus and turns the server's signals back into the identifiers of the
 * requests behind them. The first answer to GetCapabilities, asked for by requestAuthorization()
 * or by add(), settles whether send() escapes bodies. The id in the Notify reply links a notice to
 * its request in m_delivered, which onActionInvoked() reads and onNotificationClosed() clears. All
 * calls are asynchronous, and their watchers are children of this object, so destroying it drops
 * the pending callbacks.
 */
#include "platform/DBusUserNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The server's own expiry.
constexpr int kDefaultTimeout = -1;

QVariantMap hintsFor(const NotificationContent& content)
{
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(DBusUserNotifications::kDesktopEntry));
    switch (content.sound) {
    case NotificationSound::none:
        hints.insert(QStringLiteral("suppress-sound"), true);
        break;
    case NotificationSound::defaultSound:
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
        break;
    case NotificationSound::defaultCriticalSound:
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("dialog-warning"));
        break;
    }
    return hints;
}
} // namespace

DBusUserNotifications::DBusUserNotifications(QDBusConnection connection, QObject* parent)
    : UserNotifications(parent)
    , m_connection(std::move(connection))
{
    // The signal is known only by name at run time, so the string form of the slot is needed; its
    // parameter types must match the D-Bus arguments or the slot is not called.
    m_connection.connect(
        kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    m_connection.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
        SLOT(onNotificationClosed(uint, uint)));
}

void DBusUserNotifications::requestAuthorization(std::function<void(bool, const std::optional<QString>&)> answer)
{
    // The desktop asks for no permission; a reachable notification service is the grant.
    const QDBusMessage message
        = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, answer = std::move(answer)] {
        watcher->deleteLater();
        const QDBusPendingReply<QStringList> reply = *watcher;
        if (reply.isError()) {
            answer(false, reply.error().message());
            return;
        }
        learnCapabilities(reply.value());
        answer(true, std::nullopt);
    });
}

void DBusUserNotifications::learnCapabilities(const QStringList& capabilities)
{
    // From here on the optional holds a value, even when it is false, so later add() calls send
    // without asking again.
    m_bodyMarkup = capabilities.contains(QStringLiteral("body-markup"));
}

void DBusUserNotifications::setNotificationCategories(const QList<NotificationCategory>& categories)
{
    // Replaces the whole list. send() reads it when the notice goes out, so a category has to be
    // set before then for its buttons to appear.
    m_categories = categories;
}

void DBusUserNotifications::add(const NotificationRequest& request, Completion completion)
{
    if (m_bodyMarkup.has_value()) {
        send(request, *m_bodyMarkup, std::move(completion));
        return;
    }
    // Ask first how the server reads bodies. Replies come back in call order, so notices keep theirs.
    const QDBusMessage question
        = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(question), this);
    // The request is copied because the caller's reference may be gone when the reply arrives;
    // mutable lets the handler move the completion on to send().
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, watcher, request, completion = std::move(completion)]() mutable {
            watcher->deleteLater();
            const QDBusPendingReply<QStringList> reply = *watcher;
            if (!reply.isError())
                learnCapabilities(reply.value());
            // A server that would not say is treated as one that reads markup.
            send(request, m_bodyMarkup.value_or(true), std::move(completion));
        });
}

void DBusUserNotifications::send(const NotificationRequest& request, bool escapeBody, Completion completion)
{
    // A flat list of pairs, key then label: an action "open" titled "Open it" adds "open", "Open
    // it", and "open" is what ActionInvoked brings back. An unknown category leaves the list
    // empty, so the notice has no buttons.
    QStringList actions;
    if (!request.content.categoryIdentifier.isEmpty()) {
        for (const NotificationCategory& category : std::as_const(m_categories)) {
            if (category.identifier != request.content.categoryIdentifier)
                continue;
            for (const NotificationAction& action : category.actions)
                actions << action.identifier << action.title;
        }
    }

    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // For a markup server "a < b" becomes "a &lt; b"; a plain-text server would show that entity
    // literally, so it gets the body unchanged.
    const QString body = escapeBody ? request.content.body.toHtmlEscaped() : request.content.body;
    // Order and types must match the Notify signature. The uint 0 replaces no earlier notice, and
    // a plain int there would be marshalled as another D-Bus type; the empty string is the icon.
    message << QString::fromLatin1(kAppName) << uint(0) << QString() << request.content.title << body << actions
            << hintsFor(request.content) << kDefaultTimeout;
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, watcher, request, completion = std::move(completion)] {
            watcher->deleteLater();
            QDBusPendingReply<uint> reply = *watcher;
            if (reply.isError()) {
                if (completion)
                    completion(reply.error().message());
                return;
            }
            // The id exists only once the server has replied, so a failed notice leaves no entry.
            // It is stored before the completion runs.
            remember(reply.value(), { request.identifier, request.content.userInfo });
            if (completion)
                completion(std::nullopt);
        });
}

void DBusUserNotifications::onActionInvoked(uint notificationId, const QString& actionKey)
{
    const auto it = m_delivered.constFind(notificationId);
    // Other applications' notices share the signal.
    if (it == m_delivered.constEnd())
        return;
    // The entry stays after an action, so a further action on the same notice is reported too,
    // until closing or eviction removes it.
    emit actionInvoked(it->requestIdentifier, actionKey, it->userInfo);
}

void DBusUserNotifications::remember(uint notificationId, Delivered delivered)
{
    // A server may hand out an id again once its notice is gone.
    m_deliveryOrder.removeOne(notificationId);
    // Overwrites the entry of a reused id. With order 5, 6 a new notice 5 gives 6, 5; had the old
    // 5 stayed in front, evicting it would drop the live entry.
    m_delivered.insert(notificationId, std::move(delivered));
    m_deliveryOrder.append(notificationId);
    while (m_deliveryOrder.size() > kMaximumRememberedNotices)
        m_delivered.remove(m_deliveryOrder.takeFirst());
}

void DBusUserNotifications::onNotificationClosed(uint notificationId, uint)
{
    // Both containers must lose the id together. For another application's notice neither holds
    // it, and both removals do nothing.
    m_delivered.remove(notificationId);
    m_deliveryOrder.removeOne(notificationId);
}
