/*
 * Answers desktop portal calls on a test bus and records them, so that a test can check what its
 * client asked for. DesktopPortalEndpoint::handleMessage receives the messages on m_thread and
 * sorts them by interface: session and request methods such as CreateSession get a request path as
 * reply and then a Response signal, while clipboard calls are answered directly. Test code,
 * handlers and pipe threads share fields guarded by m_mutex, which is released before a message is
 * sent or a pipe thread started. Clipboard bytes go through pipes, each served by its own thread
 * until the destructor joins it.
 */
#include "support/FakeDesktopPortal.h"

#include "support/DesktopPortalEndpoint.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QUuid>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// One entry of the shortcuts BindShortcuts answers with, a(sa{sv}).
struct FakeBoundShortcut
{
    QString id;
    QVariantMap properties;
};
Q_DECLARE_METATYPE(FakeBoundShortcut)

QDBusArgument& operator<<(QDBusArgument& argument, const FakeBoundShortcut& shortcut)
{
    // The reading operator below must take the fields in this same order, or the two sides
    // disagree on the structure (sa{sv}).
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, FakeBoundShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

namespace {
const QString kServiceName = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPrefix = QStringLiteral("org.freedesktop.portal.");

QString senderPart(const QString& sender)
{
    // Makes a unique bus name fit for an object path, which allows neither colon nor dot: ":1.42"
    // becomes "1_42".
    QString part = sender;
    part.remove(0, part.startsWith(u':') ? 1 : 0);
    return part.replace(u'.', u'_');
}

// "name=value" pairs in key order, tokens left out (they are random).
QString describeOptions(const QVariantMap& options)
{
    // QVariantMap iterates sorted by key, so the text does not depend on how the client filled the
    // map: types 1 and persist_mode 2 give "persist_mode=2, types=1".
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
    // A received map arrives packed in a QDBusArgument, which qdbus_cast unpacks; a missing
    // argument gives an empty map.
    return qdbus_cast<QVariantMap>(argument);
}

// Waits up to a tenth of a second for `events` on `fd`; false once the fake stops.
bool waitFor(int fd, short events, const std::atomic<bool>& stopping)
{
    while (!stopping) {
        pollfd ready { fd, events, 0 };
        // The 100 ms limit sets how often `stopping` is looked at, not how long the wait may last.
        // A hang-up also ends the wait with true, and the caller then learns of it from its own
        // read or write.
        if (::poll(&ready, 1, 100) != 0)
            return true;
    }
    return false;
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
    // The structure and its list both need registering before BindShortcuts can unpack its
    // argument or put the list into a Response.
    qDBusRegisterMetaType<FakeBoundShortcut>();
    qDBusRegisterMetaType<QList<FakeBoundShortcut>>();
    m_thread.setObjectName(QStringLiteral("desktop-portal"));
    m_thread.start();
    // Registering gives the object a helper child, which moves with it to the service's thread.
    QDBusConnection connection = QDBusConnection::connectToBus(busAddress, m_connectionName);
    // SubPath brings in messages for the paths below kPortalPath too. Session and request paths
    // are made up per call and have no object of their own.
    m_registered = connection.isConnected()
        && connection.registerVirtualObject(kPortalPath, m_endpoint.get(), QDBusConnection::SubPath);
    m_endpoint->moveToThread(&m_thread);
    // The name is claimed last, and only if the object was registered, so a client that sees the
    // name finds the object already behind it.
    m_registered = m_registered && connection.registerService(kServiceName);
}

FakeDesktopPortal::~FakeDesktopPortal()
{
    // The order matters. Once the fake is off the bus and m_thread has ended, no handler can start
    // another pipe thread while the loop below walks m_pipeThreads without the lock. Setting
    // m_stopping then lets threads waiting in poll leave within about 100 ms.
    leaveBus();
    m_thread.quit();
    m_thread.wait();
    m_stopping = true;
    for (std::thread& thread : m_pipeThreads)
        thread.join();
}

void FakeDesktopPortal::leaveBus()
{
    QDBusConnection connection(m_connectionName);
    // A test may leave the bus early; when the destructor calls this again, the connection is gone
    // and nothing is left to do.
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
    // calls() returns a copy taken under the lock, so the search runs without holding it. The
    // prefix "Clipboard." picks out the clipboard calls.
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
    // Kept by the bare method name, so an answer for CreateSession holds whatever the interface.
    // It stays until it is set again; a method without an entry is granted.
    m_answers[method] = answer;
}

void FakeDesktopPortal::setNextRestoreToken(const QString& token)
{
    QMutexLocker locker(&m_mutex);
    m_nextRestoreToken = token;
}

void FakeDesktopPortal::setAssignsTriggers(bool assigns)
{
    QMutexLocker locker(&m_mutex);
    m_assignsTriggers = assigns;
}

QString FakeDesktopPortal::lastSession(const QString& interface) const
{
    QMutexLocker locker(&m_mutex);
    // The key is the interface without kPrefix, such as "RemoteDesktop". The result is empty until
    // a CreateSession on that interface has been granted.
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
    // Goes to the session created last for GlobalShortcuts. The timestamp is a fixed 1000, so it
    // tells nothing about the order of two signals.
    signal << QVariant::fromValue(QDBusObjectPath(lastSession(QStringLiteral("GlobalShortcuts")))) << shortcutId
           << qulonglong(1000) << QVariantMap();
    QDBusConnection(m_connectionName).send(signal);
}

void FakeDesktopPortal::closeSession(const QString& session)
{
    // Only sends the signal: lastSession() and m_clipboardSessions go on naming the session
    // afterwards.
    QDBusMessage signal
        = QDBusMessage::createSignal(session, kPrefix + QStringLiteral("Session"), QStringLiteral("Closed"));
    signal << QVariantMap();
    QDBusConnection(m_connectionName).send(signal);
}

void FakeDesktopPortal::emitOwnerChanged(const QString& session, const QStringList& types, bool sessionIsOwner)
{
    QDBusMessage signal = QDBusMessage::createSignal(
        kPortalPath, kPrefix + QStringLiteral("Clipboard"), QStringLiteral("SelectionOwnerChanged"));
    signal << QVariant::fromValue(QDBusObjectPath(session))
           << QVariantMap { { QStringLiteral("mime_types"), types },
                  { QStringLiteral("session_is_owner"), sessionIsOwner } };
    QDBusConnection(m_connectionName).send(signal);
}

void FakeDesktopPortal::copyFromOtherApplication(const QList<QPair<QString, QByteArray>>& contents)
{
    QStringList types;
    for (const auto& [type, bytes] : contents)
        types << type;
    {
        // The content is stored before the signal goes out, so a client that reads as soon as it
        // hears of the change gets the new bytes. The block ends the lock because lastSession()
        // takes it again.
        QMutexLocker locker(&m_mutex);
        m_otherContent = contents;
    }
    emitOwnerChanged(lastSession(QStringLiteral("RemoteDesktop")), types, false);
}

void FakeDesktopPortal::setEarlierCopy(const QList<QPair<QString, QByteArray>>& contents)
{
    // Unlike copyFromOtherApplication this sends no signal: the content is there to read, but the
    // client is not told of it.
    QMutexLocker locker(&m_mutex);
    m_otherContent = contents;
}

uint FakeDesktopPortal::pasteFromSession(const QString& mimeType, std::optional<uint> repeatedSerial)
{
    uint serial = 0;
    {
        QMutexLocker locker(&m_mutex);
        // A repeated serial leaves m_nextSerial alone, so a test can ask twice for one transfer by
        // passing the serial it got the first time. Otherwise each request takes the next number.
        serial = repeatedSerial ? *repeatedSerial : m_nextSerial++;
    }
    QDBusMessage signal = QDBusMessage::createSignal(
        kPortalPath, kPrefix + QStringLiteral("Clipboard"), QStringLiteral("SelectionTransfer"));
    signal << QVariant::fromValue(QDBusObjectPath(lastSession(QStringLiteral("RemoteDesktop")))) << mimeType << serial;
    QDBusConnection(m_connectionName).send(signal);
    return serial;
}

std::optional<QByteArray> FakeDesktopPortal::transferred(uint serial) const
{
    QMutexLocker locker(&m_mutex);
    // No value means that the transfer has not ended, which differs from an empty array, where the
    // client closed the pipe without writing.
    if (!m_transferred.contains(serial))
        return std::nullopt;
    return m_transferred.value(serial);
}

void FakeDesktopPortal::readPipe(int fd, uint serial)
{
    // Takes over `fd`: the new thread reads until the end and closes it. The lock guards
    // m_pipeThreads, since handlers add to it on m_thread, so callers must have released m_mutex
    // first.
    QMutexLocker locker(&m_mutex);
    m_pipeThreads.emplace_back([this, fd, serial] {
        QByteArray bytes;
        char buffer[4096];
        while (waitFor(fd, POLLIN, m_stopping)) {
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            // End of file and a failed read both finish the transfer with the bytes gathered so
            // far. If the fake stops first, nothing is stored and transferred() stays without a
            // value.
            if (count <= 0) {
                QMutexLocker locker(&m_mutex);
                m_transferred.insert(serial, bytes);
                break;
            }
            bytes.append(buffer, count);
        }
        ::close(fd);
    });
}

void FakeDesktopPortal::writePipe(int fd, QByteArray bytes)
{
    QMutexLocker locker(&m_mutex);
    m_pipeThreads.emplace_back([this, fd, bytes = std::move(bytes)] {
        // A reader that gave up must not end the test program.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        // The mask applies to this thread alone. Writing to a pipe nobody reads then fails with
        // EPIPE and leaves the loop below.
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        qsizetype written = 0;
        while (written < bytes.size() && waitFor(fd, POLLOUT, m_stopping)) {
            const ssize_t count = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                break;
            // A write may take only part of the bytes; the next one goes on from here.
            written += count;
        }
        ::close(fd);
    });
}

void FakeDesktopPortal::holdPipe(int fd)
{
    // Keeps one end open without reading or writing, so the client sees a transfer that makes no
    // progress. The thread closes its end once the client lets go or the fake stops.
    QMutexLocker locker(&m_mutex);
    m_pipeThreads.emplace_back([this, fd] {
        // Asking for no event still hears of the far end's close.
        while (!m_stopping) {
            pollfd hangUp { fd, 0, 0 };
            if (::poll(&hangUp, 1, 100) > 0)
                break;
        }
        ::close(fd);
    });
}

QString DesktopPortalEndpoint::introspect(const QString&) const
{
    return {};
}

// Returns true on every path, so QtDBus adds no error reply of its own, even where a handler
// leaves a call unanswered on purpose.
bool DesktopPortalEndpoint::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    const QString interface = message.interface();
    FakeDesktopPortal& portal = m_portal;
    // Version 0 stands for an interface this portal does not have: reading its version fails and
    // calls to it are refused. Other versions are reported just as the test set them.
    const auto versionOf = [&portal](const QString& name) -> uint {
        if (name == kPrefix + QStringLiteral("GlobalShortcuts"))
            return portal.m_interfaces.globalShortcuts;
        if (name == kPrefix + QStringLiteral("RemoteDesktop"))
            return portal.m_interfaces.remoteDesktop;
        if (name == kPrefix + QStringLiteral("Clipboard"))
            return portal.m_interfaces.clipboard;
        return 0;
    };
    if (interface == u"org.freedesktop.DBus.Properties" && message.member() == u"Get") {
        const uint version = versionOf(message.arguments().value(0).toString());
        if (version == 0 || message.arguments().value(1).toString() != u"version") {
            connection.send(message.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"), QStringLiteral("No such interface")));
            return true;
        }
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(version))));
        return true;
    }
    if (interface == kPrefix + QStringLiteral("Session") || interface == kPrefix + QStringLiteral("Request")) {
        {
            QMutexLocker locker(&portal.m_mutex);
            // These are recorded with their object path, as in "Session.Close(/org/...)", so a
            // test can tell which session or request was meant.
            portal.m_calls << interface.mid(kPrefix.size()) + u'.' + message.member() + u'(' + message.path() + u')';
        }
        connection.send(message.createReply());
        return true;
    }
    if (versionOf(interface) > 0) {
        if (interface == kPrefix + QStringLiteral("Clipboard"))
            handleClipboardCall(message, connection);
        else
            handlePortalCall(interface.mid(kPrefix.size()), message, connection);
        return true;
    }
    // A portal interface that is switched off is still recorded before the refusal, so a test can
    // see that the client tried it.
    if (interface.startsWith(kPrefix)) {
        QMutexLocker locker(&portal.m_mutex);
        portal.m_calls << interface.mid(kPrefix.size()) + u'.' + message.member();
    }
    connection.send(message.createErrorReply(
        QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), QStringLiteral("No such interface")));
    return true;
}

void DesktopPortalEndpoint::handleClipboardCall(const QDBusMessage& message, const QDBusConnection& connection)
{
    FakeDesktopPortal& portal = m_portal;
    const QString method = message.member();
    const QVariantList arguments = message.arguments();
    const QString session = qdbus_cast<QDBusObjectPath>(arguments.value(0)).path();
    const auto refuse = [&](const QString& why) {
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), why));
    };

    // Each branch below unlocks before it sends or calls readPipe, writePipe or holdPipe, as those
    // three take m_mutex themselves.
    QMutexLocker locker(&portal.m_mutex);
    const FakeDesktopPortal::Answer answer = portal.m_answers.value(method, FakeDesktopPortal::Answer::grant);
    if (method == u"RequestClipboard") {
        portal.m_calls << QStringLiteral("Clipboard.RequestClipboard");
        // Without a grant the call still gets an ordinary reply, unless the answer is `never`. The
        // client finds out later: the session is missing from m_clipboardSessions, so its
        // SetSelection, SelectionWrite and SelectionRead are refused and Start reports
        // clipboard_enabled as false.
        if (answer == FakeDesktopPortal::Answer::grant)
            portal.m_clipboardSessions << session;
        locker.unlock();
        if (answer != FakeDesktopPortal::Answer::never)
            connection.send(message.createReply());
        return;
    }
    const bool shared = portal.m_clipboardSessions.contains(session);
    if (method == u"SetSelection") {
        const QStringList types
            = qdbus_cast<QStringList>(optionsOf(arguments.value(1)).value(QStringLiteral("mime_types")));
        portal.m_calls << QStringLiteral("Clipboard.SetSelection(%1)").arg(types.join(QStringLiteral(", ")));
        locker.unlock();
        if (!shared) {
            refuse(QStringLiteral("the session has no clipboard"));
            return;
        }
        connection.send(message.createReply());
        // The client hears of its own copy as well, with session_is_owner true to tell it from
        // another application's.
        portal.emitOwnerChanged(session, types, true);
        return;
    }
    if (method == u"SelectionWrite") {
        const uint serial = arguments.value(1).toUInt();
        portal.m_calls << QStringLiteral("Clipboard.SelectionWrite(%1)").arg(serial);
        locker.unlock();
        int ends[2];
        // `shared` is tested first, so a refused session creates no pipe. O_CLOEXEC keeps both
        // ends out of child processes, where a stray write end would hold back the end of file
        // that readPipe waits for.
        if (!shared || ::pipe2(ends, O_CLOEXEC) != 0) {
            refuse(QStringLiteral("no transfer"));
            return;
        }
        if (answer == FakeDesktopPortal::Answer::silentPipe)
            portal.holdPipe(ends[0]);
        else
            portal.readPipe(ends[0], serial);
        // QDBusUnixFileDescriptor holds a duplicate, so the local write end is closed as well;
        // while it stayed open, readPipe would see no end of file after the client closed its own.
        connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))));
        ::close(ends[1]);
        return;
    }
    if (method == u"SelectionWriteDone") {
        portal.m_calls << QStringLiteral("Clipboard.SelectionWriteDone(%1, %2)")
                              .arg(arguments.value(1).toUInt())
                              .arg(arguments.value(2).toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        locker.unlock();
        connection.send(message.createReply());
        return;
    }
    if (method == u"SelectionRead") {
        const QString type = arguments.value(1).toString();
        portal.m_calls << QStringLiteral("Clipboard.SelectionRead(%1)").arg(type);
        std::optional<QByteArray> bytes;
        // With a type listed twice the last entry counts. A listed type with empty bytes can still
        // be read; only an unlisted one leaves `bytes` without a value and is refused below.
        for (const auto& [offered, data] : portal.m_otherContent) {
            if (offered == type)
                bytes = data;
        }
        locker.unlock();
        // The call is on record by now, but the client gets neither a reply nor an error.
        if (answer == FakeDesktopPortal::Answer::never)
            return;
        int ends[2];
        if (!shared || !bytes || ::pipe2(ends, O_CLOEXEC) != 0) {
            refuse(QStringLiteral("nothing to read"));
            return;
        }
        // The fake keeps the write end here and the client gets the read end, the reverse of
        // SelectionWrite.
        if (answer == FakeDesktopPortal::Answer::silentPipe)
            portal.holdPipe(ends[1]);
        else
            portal.writePipe(ends[1], *bytes);
        connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[0]))));
        ::close(ends[0]);
        return;
    }
    locker.unlock();
    connection.send(message.createErrorReply(
        QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), QStringLiteral("No such method")));
}

void DesktopPortalEndpoint::handlePortalCall(
    const QString& interface, const QDBusMessage& message, const QDBusConnection& connection)
{
    FakeDesktopPortal& portal = m_portal;
    const QString method = message.member();
    const QVariantList arguments = message.arguments();
    const QString sender = senderPart(message.service());

    // Answered directly, without a request or a Response. The call is recorded before its session
    // is checked, so one for a wrong session shows up in calls() too. Keysym 65 with state 1 on
    // RemoteDesktop reads "RemoteDesktop.NotifyKeyboardKeysym(65, 1)".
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

    // The options are the last argument, however many come before them; with no arguments at all,
    // value(-1) gives an empty map.
    const QVariantMap options = optionsOf(arguments.value(arguments.size() - 1));
    QString description;
    QVariantMap results;
    if (method == u"CreateSession") {
        // Sender ":1.42" with the token "abc" gives
        // "/org/freedesktop/portal/desktop/session/1_42/abc".
        const QString session = kPortalPath + QStringLiteral("/session/") + sender + u'/'
            + options.value(QStringLiteral("session_handle_token")).toString();
        results.insert(QStringLiteral("session_handle"), session);
    } else if (method == u"BindShortcuts") {
        QStringList shortcuts;
        QList<FakeBoundShortcut> bound;
        for (const FakeBoundShortcut& shortcut : qdbus_cast<QList<FakeBoundShortcut>>(arguments.value(1))) {
            shortcuts << shortcut.id + QStringLiteral(": ") + describeOptions(shortcut.properties);
            // The desktop describes the keys in words of its own.
            QVariantMap properties { { QStringLiteral("description"),
                shortcut.properties.value(QStringLiteral("description")) } };
            const QString trigger = shortcut.properties.value(QStringLiteral("preferred_trigger")).toString();
            QMutexLocker locker(&portal.m_mutex);
            // A preferred trigger "CTRL+space" comes back as "Press CTRL + space", and a shortcut
            // without one as "Press Right Alt". When triggers are not assigned, the key is left
            // out altogether. The lock ends with each pass of the loop, so it can be taken again
            // below.
            if (portal.m_assignsTriggers) {
                properties.insert(QStringLiteral("trigger_description"),
                    trigger.isEmpty()
                        ? QStringLiteral("Press Right Alt")
                        : QStringLiteral("Press ") + QString(trigger).replace(u'+', QStringLiteral(" + ")));
            }
            bound << FakeBoundShortcut { shortcut.id, properties };
        }
        description = u'[' + shortcuts.join(QStringLiteral("; ")) + u']';
        results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(bound));
    } else if (method == u"SelectDevices") {
        description = describeOptions(options);
    }

    QMutexLocker locker(&portal.m_mutex);
    portal.m_calls << (description.isEmpty() ? QStringLiteral("%1.%2").arg(interface, method)
                                             : QStringLiteral("%1.%2(%3)").arg(interface, method, description));
    const FakeDesktopPortal::Answer answer = portal.m_answers.value(method, FakeDesktopPortal::Answer::grant);
    // Only a granted session becomes the last one. After a refusal the earlier session stays, and
    // signals and key events still go by it.
    if (method == u"CreateSession" && answer == FakeDesktopPortal::Answer::grant)
        portal.m_lastSession[interface] = results.value(QStringLiteral("session_handle")).toString();
    if (method == u"Start") {
        results.insert(QStringLiteral("devices"), uint(1));
        results.insert(QStringLiteral("restore_token"), portal.m_nextRestoreToken);
        const QString session = qdbus_cast<QDBusObjectPath>(arguments.value(0)).path();
        // True only if RequestClipboard was granted for this very session before Start was called.
        results.insert(QStringLiteral("clipboard_enabled"), portal.m_clipboardSessions.contains(session));
    }
    locker.unlock();

    // The client chose handle_token itself, so it can work out this path and listen for the
    // Response before it makes the call.
    const QString request = kPortalPath + QStringLiteral("/request/") + sender + u'/'
        + options.value(QStringLiteral("handle_token")).toString();
    connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
    // The client holds a request path by now but waits for a Response that does not come.
    if (answer == FakeDesktopPortal::Answer::never)
        return;
    QDBusMessage response
        = QDBusMessage::createSignal(request, kPrefix + QStringLiteral("Request"), QStringLiteral("Response"));
    // Code 0 goes with the results; any other answer gives code 1 and an empty map, so a refused
    // Start reveals no restore token.
    response << uint(answer == FakeDesktopPortal::Answer::grant ? 0 : 1)
             << (answer == FakeDesktopPortal::Answer::grant ? results : QVariantMap());
    connection.send(response);
}
