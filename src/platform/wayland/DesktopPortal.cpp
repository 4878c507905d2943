/*
 * Turns portal methods that answer later by signal into a single callback, with a few plain bus
 * calls beside them for versions, sessions and registration. request() makes a PortalRequest,
 * which subscribes to the Response path it predicts, sends the call and then arms a timer. A
 * Response, an error reply, the timeout, a lost service or an absent bus lead to finish(), where
 * the first outcome wins. finish() drops the timer and the subscription, schedules the object's
 * deletion and calls back last.
 */
#include "platform/wayland/DesktopPortal.h"

#include "platform/wayland/PortalRequest.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QUuid>

namespace DesktopPortal {

namespace {
// The Request object the portal makes for `token`: announced ahead, so that a Response sent before
// the method's reply arrives is not missed.
QString expectedRequestPath(const QDBusConnection& connection, const QString& token)
{
    // The path holds the connection's unique name without its colon and with dots as underscores:
    // ":1.42" becomes "1_42", so token "t" gives /org/freedesktop/portal/desktop/request/1_42/t.
    QString sender = connection.baseService();
    sender.remove(0, sender.startsWith(u':') ? 1 : 0);
    sender.replace(u'.', u'_');
    return objectPath + QStringLiteral("/request/") + sender + u'/' + token;
}

QDBusMessage versionQuery(const QString& interface)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, objectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interface << QStringLiteral("version");
    return get;
}

// Properties.Get wraps its value in a D-Bus variant, hence the two steps to the number. An error
// reply, a timeout among them, or an empty one reads as 0, the same as an interface that is not
// there.
uint versionOf(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toUInt();
}

// Separates a desktop that lacks the portal from a portal that failed: the unknown-name errors
// become Failure::missing, while others, such as a timeout or a denied access, become
// Failure::failed.
bool meansMissing(const QDBusError& error)
{
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownProperty:
        return true;
    default:
        return false;
    }
}
} // namespace

QString newToken()
{
    // The Id128 form is 32 hex digits without braces or hyphens. Those would not be valid in an
    // object path, and the token becomes the last element of one.
    return QStringLiteral("sayloren_") + QUuid::createUuid().toString(QUuid::Id128);
}

void request(QDBusConnection connection, Clock& clock, QObject* context, const QString& interface,
    const QString& method, QVariantList arguments, QVariantMap options, Clock::Milliseconds timeout,
    std::function<void(Result)> done)
{
    // Nobody keeps this pointer: the request is a child of `context` and dies with it, or deletes
    // itself once it has an outcome.
    auto* pending = new PortalRequest(std::move(connection), clock, context, std::move(done));
    pending->start(interface, method, std::move(arguments), std::move(options), timeout);
}

uint interfaceVersion(QDBusConnection connection, const QString& interface, int timeoutMs)
{
    if (!connection.isConnected())
        return 0;
    const QDBusMessage reply = connection.call(versionQuery(interface), QDBus::Block, timeoutMs);
    return versionOf(reply);
}

void readInterfaceVersion(QDBusConnection connection, QObject* context, const QString& interface, int timeoutMs,
    std::function<void(uint)> done)
{
    if (!connection.isConnected()) {
        // Queued even though the answer is known, so that `done` does not run inside this call,
        // before the caller has finished its own setup.
        QMetaObject::invokeMethod(
            context, [done = std::move(done)] { done(0); }, Qt::QueuedConnection);
        return;
    }
    // As a child of `context` the watcher goes when the context goes, and the pending callback
    // with it.
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(versionQuery(interface), timeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
        [done = std::move(done)](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            done(versionOf(finished->reply()));
        });
}

QString sessionHandle(const QVariantMap& results)
{
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    // The exact type is checked besides convertibility, so that only a real object path takes this
    // branch. A string handle goes through toString(), and a missing entry comes out as an empty
    // string.
    if (handle.canConvert<QDBusObjectPath>() && handle.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return handle.value<QDBusObjectPath>().path();
    return handle.toString();
}

void registerApplication(QDBusConnection connection, const QString& appId, int timeoutMs)
{
    if (!connection.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, objectPath, QStringLiteral("org.freedesktop.host.portal.Registry"), QStringLiteral("Register"));
    call << appId << QVariantMap();
    // Blocks so that the registry has answered, or the time has run out, before the caller's next
    // portal call. The reply is dropped, as a portal without the registry answers with an error
    // that changes nothing.
    connection.call(call, QDBus::Block, timeoutMs);
}

void closeSession(QDBusConnection connection, const QString& sessionHandle)
{
    if (sessionHandle.isEmpty() || !connection.isConnected())
        return;
    connection.call(QDBusMessage::createMethodCall(service, sessionHandle, sessionInterface, QStringLiteral("Close")),
        QDBus::NoBlock);
}

} // namespace DesktopPortal

PortalRequest::PortalRequest(
    QDBusConnection connection, Clock& clock, QObject* context, std::function<void(DesktopPortal::Result)> done)
    : QObject(context)
    , m_connection(std::move(connection))
    , m_clock(clock)
    , m_done(std::move(done))
    , m_serviceWatcher(DesktopPortal::service, m_connection, QDBusServiceWatcher::WatchForUnregistration)
{
    // Without this a portal that quits after replying, but before its Response, would leave the
    // caller waiting for the whole timeout.
    connect(&m_serviceWatcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        finish(unexpected(DesktopPortal::PortalError {
            DesktopPortal::Failure::serviceGone, QStringLiteral("the desktop portal left the session bus") }));
    });
}

void PortalRequest::start(const QString& interface, const QString& method, QVariantList arguments, QVariantMap options,
    Clock::Milliseconds timeout)
{
    if (!m_connection.isConnected()) {
        // Handed on a later turn, as every other outcome is.
        QMetaObject::invokeMethod(
            this,
            [this] {
                finish(unexpected(DesktopPortal::PortalError {
                    DesktopPortal::Failure::missing, QStringLiteral("there is no session bus") }));
            },
            Qt::QueuedConnection);
        return;
    }
    const QString token = DesktopPortal::newToken();
    options.insert(QStringLiteral("handle_token"), token);
    // Subscribed before the call is sent, and the token goes into the options for the same reason:
    // both sides then arrive at the same path without waiting for the reply.
    watch(DesktopPortal::expectedRequestPath(m_connection, token));

    QDBusMessage call
        = QDBusMessage::createMethodCall(DesktopPortal::service, DesktopPortal::objectPath, interface, method);
    // The options go last, after the method's own arguments, so callers must not put an options
    // map into `arguments` themselves.
    arguments.append(options);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, interface, method](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        // A good reply only names the Request object and ends nothing; the outcome is still to
        // come as a Response. An error reply means that no Response will follow, so it finishes
        // the request here.
        if (reply.isError()) {
            const QDBusError error = reply.error();
            finish(unexpected(DesktopPortal::PortalError {
                DesktopPortal::meansMissing(error) ? DesktopPortal::Failure::missing : DesktopPortal::Failure::failed,
                QStringLiteral("%1.%2: %3").arg(interface, method, error.message()) }));
            return;
        }
        // Portals older than the handle token make the Request under a path of their own.
        if (reply.value().path() != m_requestPath)
            watch(reply.value().path());
    });
    // One period covers both waits, for the method's reply and for the user's answer in a dialog,
    // so `timeout` has to leave time for a person.
    m_timeout = m_clock.callAfter(timeout, this, [this, interface, method] {
        // A dialog nobody answers is taken down, so that a late answer cannot act on a request we gave up.
        if (!m_requestPath.isEmpty()) {
            m_connection.call(QDBusMessage::createMethodCall(DesktopPortal::service, m_requestPath,
                                  DesktopPortal::requestInterface, QStringLiteral("Close")),
                QDBus::NoBlock);
        }
        finish(unexpected(DesktopPortal::PortalError { DesktopPortal::Failure::timedOut,
            QStringLiteral("%1.%2: the desktop did not answer").arg(interface, method) }));
    });
}

void PortalRequest::watch(const QString& requestPath)
{
    // Only one path is watched at a time. The old subscription has to go before m_requestPath is
    // overwritten, since disconnecting needs the path it was made with.
    if (!m_requestPath.isEmpty()) {
        m_connection.disconnect(DesktopPortal::service, m_requestPath, DesktopPortal::requestInterface,
            QStringLiteral("Response"), this, SLOT(onResponse(QDBusMessage)));
    }
    m_requestPath = requestPath;
    m_connection.connect(DesktopPortal::service, m_requestPath, DesktopPortal::requestInterface,
        QStringLiteral("Response"), this, SLOT(onResponse(QDBusMessage)));
}

void PortalRequest::onResponse(const QDBusMessage& response)
{
    const QVariantList arguments = response.arguments();
    // A signal without both a code and results is ignored, and the request goes on waiting.
    if (arguments.size() < 2)
        return;
    const uint code = arguments.at(0).toUInt();
    // The map can arrive still marshalled as a QDBusArgument, which qdbus_cast unpacks.
    const QVariantMap results = qdbus_cast<QVariantMap>(arguments.at(1));
    switch (code) {
    case 0:
        finish(results);
        return;
    case 1:
        finish(unexpected(DesktopPortal::PortalError {
            DesktopPortal::Failure::denied, QStringLiteral("the request was cancelled or refused") }));
        return;
    default:
        finish(unexpected(DesktopPortal::PortalError {
            DesktopPortal::Failure::failed, QStringLiteral("the desktop ended the request (code %1)").arg(code) }));
        return;
    }
}

void PortalRequest::finish(DesktopPortal::Result result)
{
    // Several outcomes can arrive for one request, such as a Response just before the service
    // leaves the bus. Setting the flag before anything else makes the later ones do nothing, which
    // keeps the callback to one call.
    if (m_finished)
        return;
    m_finished = true;
    m_timeout.cancel();
    if (!m_requestPath.isEmpty()) {
        m_connection.disconnect(DesktopPortal::service, m_requestPath, DesktopPortal::requestInterface,
            QStringLiteral("Response"), this, SLOT(onResponse(QDBusMessage)));
    }
    // Deferred, because finish() runs inside slots and callbacks of this very object. The callback
    // is moved to a local for a like reason: it must outlive the members if it destroys the
    // context, and no member may be touched after it is called.
    deleteLater();
    // The outcome may end our context, and this object with it.
    const std::function<void(DesktopPortal::Result)> done = std::move(m_done);
    if (done)
        done(std::move(result));
}
