#include "support/FakeDesktopPortal.h"

#include "support/DesktopPortalEndpoint.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QUuid>

namespace {
const QString kServiceName = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPrefix = QStringLiteral("org.freedesktop.portal.");

QString senderPart(const QString& sender)
{
    QString part = sender;
    part.remove(0, part.startsWith(u':') ? 1 : 0);
    return part.replace(u'.', u'_');
}

// "name=value" pairs in key order, tokens left out (they are random).
QString describeOptions(const QVariantMap& options)
{
    QStringList parts;
    for (auto it = options.cbegin(); it != options.cend(); ++it) {
        if (it.key() == u"handle_token" || it.key() == u"session_handle_token")
            continue;
        parts << it.key() + u'=' + it.value().toString();
    }
    return parts.join(QStringLiteral(", "));
}

QVariantMap optionsOf(const QVariant& argument)
{
    return qdbus_cast<QVariantMap>(argument);
}
} // namespace

FakeDesktopPortal::FakeDesktopPortal(const QString& busAddress)
    : FakeDesktopPortal(busAddress, Interfaces {})
{ }

FakeDesktopPortal::FakeDesktopPortal(const QString& busAddress, Interfaces interfaces)
    : m_connectionName(QStringLiteral("desktop-portal-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_interfaces(interfaces)
    , m_endpoint(std::make_unique<DesktopPortalEndpoint>(*this))
{
    m_thread.setObjectName(QStringLiteral("desktop-portal"));
    m_thread.start();
    // Registering gives the object a helper child, which moves with it to the service's thread.
    QDBusConnection connection = QDBusConnection::connectToBus(busAddress, m_connectionName);
    m_registered = connection.isConnected()
        && connection.registerVirtualObject(kPortalPath, m_endpoint.get(), QDBusConnection::SubPath);
    m_endpoint->moveToThread(&m_thread);
    m_registered = m_registered && connection.registerService(kServiceName);
}

FakeDesktopPortal::~FakeDesktopPortal()
{
    leaveBus();
    m_thread.quit();
    m_thread.wait();
}

void FakeDesktopPortal::leaveBus()
{
    QDBusConnection connection(m_connectionName);
    if (!connection.isConnected())
        return;
    connection.unregisterService(kServiceName);
    connection.unregisterObject(kPortalPath, QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

QStringList FakeDesktopPortal::calls() const
{
    QMutexLocker locker(&m_mutex);
    return m_calls;
}

QStringList FakeDesktopPortal::calls(const QString& prefix) const
{
    QStringList matching;
    for (const QString& call : calls()) {
        if (call.startsWith(prefix))
            matching << call;
    }
    return matching;
}

void FakeDesktopPortal::clearCalls()
{
    QMutexLocker locker(&m_mutex);
    m_calls.clear();
}

void FakeDesktopPortal::setAnswer(const QString& method, Answer answer)
{
    QMutexLocker locker(&m_mutex);
    m_answers[method] = answer;
}

void FakeDesktopPortal::setNextRestoreToken(const QString& token)
{
    QMutexLocker locker(&m_mutex);
    m_nextRestoreToken = token;
}

QString FakeDesktopPortal::lastSession(const QString& interface) const
{
    QMutexLocker locker(&m_mutex);
    return m_lastSession.value(interface);
}

void FakeDesktopPortal::activate(const QString& shortcutId)
{
    emitShortcutSignal(QStringLiteral("Activated"), shortcutId);
}

void FakeDesktopPortal::deactivate(const QString& shortcutId)
{
    emitShortcutSignal(QStringLiteral("Deactivated"), shortcutId);
}

void FakeDesktopPortal::emitShortcutSignal(const QString& name, const QString& shortcutId)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPortalPath, kPrefix + QStringLiteral("GlobalShortcuts"), name);
    signal << QVariant::fromValue(QDBusObjectPath(lastSession(QStringLiteral("GlobalShortcuts")))) << shortcutId
           << qulonglong(1000) << QVariantMap();
    QDBusConnection(m_connectionName).send(signal);
}

void FakeDesktopPortal::closeSession(const QString& session)
{
    QDBusMessage signal
        = QDBusMessage::createSignal(session, kPrefix + QStringLiteral("Session"), QStringLiteral("Closed"));
    signal << QVariantMap();
    QDBusConnection(m_connectionName).send(signal);
}

QString DesktopPortalEndpoint::introspect(const QString&) const
{
    return {};
}

bool DesktopPortalEndpoint::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    const QString interface = message.interface();
    FakeDesktopPortal& portal = m_portal;
    if (interface == u"org.freedesktop.DBus.Properties" && message.member() == u"Get") {
        const QString asked = message.arguments().value(0).toString();
        const bool offered
            = (asked == kPrefix + QStringLiteral("GlobalShortcuts") && portal.m_interfaces.globalShortcuts)
            || (asked == kPrefix + QStringLiteral("RemoteDesktop") && portal.m_interfaces.remoteDesktop);
        if (!offered || message.arguments().value(1).toString() != u"version") {
            connection.send(message.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"), QStringLiteral("No such interface")));
            return true;
        }
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(2)))));
        return true;
    }
    if (interface == kPrefix + QStringLiteral("Session") || interface == kPrefix + QStringLiteral("Request")) {
        {
            QMutexLocker locker(&portal.m_mutex);
            portal.m_calls << interface.mid(kPrefix.size()) + u'.' + message.member() + u'(' + message.path() + u')';
        }
        connection.send(message.createReply());
        return true;
    }
    if ((interface == kPrefix + QStringLiteral("GlobalShortcuts") && portal.m_interfaces.globalShortcuts)
        || (interface == kPrefix + QStringLiteral("RemoteDesktop") && portal.m_interfaces.remoteDesktop)) {
        handlePortalCall(interface.mid(kPrefix.size()), message, connection);
        return true;
    }
    connection.send(message.createErrorReply(
        QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), QStringLiteral("No such interface")));
    return true;
}

void DesktopPortalEndpoint::handlePortalCall(
    const QString& interface, const QDBusMessage& message, const QDBusConnection& connection)
{
    FakeDesktopPortal& portal = m_portal;
    const QString method = message.member();
    const QVariantList arguments = message.arguments();
    const QString sender = senderPart(message.service());

    if (method == u"NotifyKeyboardKeysym") {
        const QString session = qdbus_cast<QDBusObjectPath>(arguments.value(0)).path();
        QMutexLocker locker(&portal.m_mutex);
        portal.m_calls << QStringLiteral("%1.%2(%3, %4)")
                              .arg(interface, method)
                              .arg(arguments.value(2).toInt())
                              .arg(arguments.value(3).toUInt());
        if (session != portal.m_lastSession.value(interface)) {
            locker.unlock();
            connection.send(message.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), QStringLiteral("no such session")));
            return;
        }
        locker.unlock();
        connection.send(message.createReply());
        return;
    }

    const QVariantMap options = optionsOf(arguments.value(arguments.size() - 1));
    QString description;
    QVariantMap results;
    if (method == u"CreateSession") {
        const QString session = kPortalPath + QStringLiteral("/session/") + sender + u'/'
            + options.value(QStringLiteral("session_handle_token")).toString();
        results.insert(QStringLiteral("session_handle"), session);
    } else if (method == u"BindShortcuts") {
        QStringList shortcuts;
        const QDBusArgument list = arguments.value(1).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString id;
            QVariantMap properties;
            list.beginStructure();
            list >> id >> properties;
            list.endStructure();
            shortcuts << id + QStringLiteral(": ") + describeOptions(properties);
        }
        list.endArray();
        description = u'[' + shortcuts.join(QStringLiteral("; ")) + u']';
    } else if (method == u"SelectDevices") {
        description = describeOptions(options);
    }

    QMutexLocker locker(&portal.m_mutex);
    portal.m_calls << (description.isEmpty() ? QStringLiteral("%1.%2").arg(interface, method)
                                             : QStringLiteral("%1.%2(%3)").arg(interface, method, description));
    const FakeDesktopPortal::Answer answer = portal.m_answers.value(method, FakeDesktopPortal::Answer::grant);
    if (method == u"CreateSession" && answer == FakeDesktopPortal::Answer::grant)
        portal.m_lastSession[interface] = results.value(QStringLiteral("session_handle")).toString();
    if (method == u"Start") {
        results.insert(QStringLiteral("devices"), uint(1));
        results.insert(QStringLiteral("restore_token"), portal.m_nextRestoreToken);
    }
    locker.unlock();

    const QString request = kPortalPath + QStringLiteral("/request/") + sender + u'/'
        + options.value(QStringLiteral("handle_token")).toString();
    connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
    if (answer == FakeDesktopPortal::Answer::never)
        return;
    QDBusMessage response
        = QDBusMessage::createSignal(request, kPrefix + QStringLiteral("Request"), QStringLiteral("Response"));
    response << uint(answer == FakeDesktopPortal::Answer::grant ? 0 : 1)
             << (answer == FakeDesktopPortal::Answer::grant ? results : QVariantMap());
    connection.send(response);
}
