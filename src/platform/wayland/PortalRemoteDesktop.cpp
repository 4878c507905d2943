/*
 * Runs one keyboard-sharing session with the desktop portal as a chain of asynchronous D-Bus
 * steps: read the interface versions, create the session, select devices, ask for the clipboard,
 * start. Each step launches the next from its reply. A failed step, except the clipboard one, goes
 * to fail(), which returns the state to idle. The state is starting from the first step, so a
 * second start() does nothing meanwhile. Session handle, failure and cached availability are
 * shared under m_mutex, which is held just long enough to copy or swap them: bus calls and signals
 * run outside it.
 */
#include "platform/wayland/PortalRemoteDesktop.h"

#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"
#include "platform/wayland/PortalOwnKeys.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <utility>

// The dependencies have been moved from by the time the watcher is built, so it takes its
// connection from m_deps; this relies on m_deps being declared before m_serviceWatcher.
PortalRemoteDesktop::PortalRemoteDesktop(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_serviceWatcher(DesktopPortal::service, m_deps.connection,
          QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration)
{
    connect(&m_serviceWatcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        {
            // The inner scope must let go of the lock before endSession(), which locks the same
            // non-recursive mutex and would deadlock.
            QMutexLocker locker(&m_mutex);
            m_portalAvailable.reset();
        }
        // Pending requests say so themselves; a running session is gone with the service.
        if (state() == State::active) {
            m_restoreWhenBack = true;
            endSession(QStringLiteral("the desktop portal left the session bus"));
        }
    });
    connect(&m_serviceWatcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        {
            QMutexLocker locker(&m_mutex);
            m_portalAvailable.reset();
        }
        // A restarted portal ended the grant, not the user: the kept token brings it back unasked.
        const std::optional<QString> token = m_deps.defaults.string(restoreTokenKey);
        // The exchange clears the flag whatever the token holds, so one departure of the portal
        // leads to at most one automatic start. Without a token nothing starts, since the user
        // would get an unexpected dialog.
        if (std::exchange(m_restoreWhenBack, false) && token && !token->isEmpty())
            start();
    });
}

// Also closes a session still being set up, since its handle is stored as soon as CreateSession
// answers. The restore token stays in the defaults for a later run.
PortalRemoteDesktop::~PortalRemoteDesktop()
{
    QString handle;
    {
        QMutexLocker locker(&m_mutex);
        handle = m_sessionHandle;
    }
    DesktopPortal::closeSession(m_deps.connection, handle);
}

QString PortalRemoteDesktop::lastFailure() const
{
    QMutexLocker locker(&m_mutex);
    return m_lastFailure;
}

std::optional<DesktopPortal::Failure> PortalRemoteDesktop::lastFailureKind() const
{
    QMutexLocker locker(&m_mutex);
    return m_lastFailureKind;
}

// A "no" is cached like a "yes"; both last until the watcher's handlers clear them when the portal
// appears or leaves. The bus is asked without the lock, so other threads needing the handle don't
// wait for the answer.
bool PortalRemoteDesktop::portalAvailable()
{
    {
        QMutexLocker locker(&m_mutex);
        if (m_portalAvailable)
            return *m_portalAvailable;
    }
    const bool available
        = DesktopPortal::hasInterface(m_deps.connection, DesktopPortal::remoteDesktopInterface, keyCallTimeoutMs);
    QMutexLocker locker(&m_mutex);
    m_portalAvailable = available;
    return available;
}

QString PortalRemoteDesktop::sessionHandle() const
{
    // The handle is already set while the session is starting, so the state decides whether
    // callers may see it.
    if (!isActive())
        return {};
    QMutexLocker locker(&m_mutex);
    return m_sessionHandle;
}

void PortalRemoteDesktop::start()
{
    if (state() != State::idle)
        return;
    m_state = State::starting;
    emit stateChanged();
    // What the session may ask for depends on the versions; a portal restarted since may have others.
    DesktopPortal::readInterfaceVersion(
        m_deps.connection, this, DesktopPortal::remoteDesktopInterface, keyCallTimeoutMs, [this](uint version) {
            m_remoteDesktopVersion = version;
            if (version == 0) {
                fail({ DesktopPortal::Failure::missing,
                    QStringLiteral("the desktop portal has no remote-desktop interface") });
                return;
            }
            DesktopPortal::readInterfaceVersion(
                m_deps.connection, this, DesktopPortal::clipboardInterface, keyCallTimeoutMs, [this](uint version) {
                    // A missing clipboard is no failure: with version 0, requestClipboard() goes
                    // straight on to startSession().
                    m_clipboardVersion = version;
                    createSession();
                });
        });
}

void PortalRemoteDesktop::createSession()
{
    QVariantMap options { { QStringLiteral("session_handle_token"), DesktopPortal::newToken() } };
    DesktopPortal::request(m_deps.connection, m_deps.clock, this, DesktopPortal::remoteDesktopInterface,
        QStringLiteral("CreateSession"), {}, options, setupTimeoutMs, [this](DesktopPortal::Result result) {
            if (!result) {
                fail(result.error());
                return;
            }
            const QString handle = DesktopPortal::sessionHandle(*result);
            if (handle.isEmpty()) {
                fail({ DesktopPortal::Failure::failed, QStringLiteral("the portal made no session") });
                return;
            }
            {
                QMutexLocker locker(&m_mutex);
                m_sessionHandle = handle;
            }
            // The session's path is known only from this reply. fail() and endSession() must pass
            // the same arguments to undo the connection, and onSessionClosed must remain a slot
            // for the string-based form to find it.
            m_deps.connection.connect(DesktopPortal::service, handle, DesktopPortal::sessionInterface,
                QStringLiteral("Closed"), this, SLOT(onSessionClosed()));
            selectDevices();
        });
}

void PortalRemoteDesktop::selectDevices()
{
    QString handle;
    {
        QMutexLocker locker(&m_mutex);
        handle = m_sessionHandle;
    }
    QVariantMap options { { QStringLiteral("types"), keyboardDevice } };
    // An older portal would ask the user at every start whatever we pass.
    if (m_remoteDesktopVersion >= persistingVersion) {
        // Version 1 gets just the device types; from version 2 on, this mode makes the portal hand
        // out a token at the start, even when there is none to pass yet.
        options.insert(QStringLiteral("persist_mode"), persistUntilRevoked);
        if (const std::optional<QString> token = m_deps.defaults.string(restoreTokenKey); token && !token->isEmpty())
            options.insert(QStringLiteral("restore_token"), *token);
    }
    DesktopPortal::request(m_deps.connection, m_deps.clock, this, DesktopPortal::remoteDesktopInterface,
        QStringLiteral("SelectDevices"), { QVariant::fromValue(QDBusObjectPath(handle)) }, options, setupTimeoutMs,
        [this](DesktopPortal::Result result) {
            if (!result) {
                fail(result.error());
                return;
            }
            requestClipboard();
        });
}

void PortalRemoteDesktop::requestClipboard()
{
    if (m_clipboardVersion < clipboardVersion) {
        startSession();
        return;
    }
    // Only a session that asked before its start gets the clipboard.
    QDBusMessage call = QDBusMessage::createMethodCall(DesktopPortal::service, DesktopPortal::objectPath,
        DesktopPortal::clipboardInterface, QStringLiteral("RequestClipboard"));
    QString handle;
    {
        QMutexLocker locker(&m_mutex);
        handle = m_sessionHandle;
    }
    call << QVariant::fromValue(QDBusObjectPath(handle)) << QVariantMap();
    // RequestClipboard answers its own call, with no Request object to wait for, so a plain
    // pending call does. An error is merely logged, and the session starts without the clipboard.
    auto* watcher = new QDBusPendingCallWatcher(m_deps.connection.asyncCall(call, keyCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, handle](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        if (finished->isError()) {
            qCWarning(permissionsLog).noquote()
                << "The desktop portal did not take the request for its clipboard:" << finished->error().message();
        }
        // The session may have ended meanwhile, and the next one be on its way without this answer.
        QString current;
        {
            QMutexLocker locker(&m_mutex);
            current = m_sessionHandle;
        }
        // The state alone is not enough: if this session failed and a second start() is under way,
        // the state is starting again, but m_sessionHandle is empty or holds the second path, so
        // the late answer is dropped.
        if (state() == State::starting && current == handle)
            startSession();
    });
}

void PortalRemoteDesktop::startSession()
{
    QString handle;
    {
        QMutexLocker locker(&m_mutex);
        handle = m_sessionHandle;
    }
    DesktopPortal::request(m_deps.connection, m_deps.clock, this, DesktopPortal::remoteDesktopInterface,
        QStringLiteral("Start"), { QVariant::fromValue(QDBusObjectPath(handle)), QString() }, {}, startTimeoutMs,
        [this, handle](DesktopPortal::Result result) {
            if (!result) {
                // A refused start leaves nothing to restore: the next start asks the user again.
                if (result.error().failure == DesktopPortal::Failure::denied)
                    m_deps.defaults.remove(restoreTokenKey);
                fail(result.error());
                return;
            }
            // The devices are a bit mask: 3 (keyboard and pointer) & 1 gives 1 and passes, while 2
            // (pointer alone) or a missing entry, read as 0, gives 0. fail() then closes the
            // session that was just started.
            if (!(result->value(QStringLiteral("devices")).toUInt() & keyboardDevice)) {
                fail({ DesktopPortal::Failure::denied, QStringLiteral("the keyboard was not shared") });
                return;
            }
            // Settled before setActive(), so that listeners to stateChanged() find the clipboard
            // access already valid.
            if (m_clipboardVersion < clipboardVersion)
                m_clipboardAccess = ClipboardAccess::notOffered;
            else if (result->value(QStringLiteral("clipboard_enabled")).toBool())
                m_clipboardAccess = ClipboardAccess::shared;
            else
                m_clipboardAccess = ClipboardAccess::notShared;
            // Each token restores once; the start hands out the next one.
            const QString token = result->value(QStringLiteral("restore_token")).toString();
            if (!token.isEmpty())
                m_deps.defaults.setString(restoreTokenKey, token);
            setActive(handle);
        });
}

void PortalRemoteDesktop::setActive(const QString& sessionHandle)
{
    {
        QMutexLocker locker(&m_mutex);
        m_sessionHandle = sessionHandle;
        m_lastFailure.clear();
        m_lastFailureKind.reset();
    }
    // Set after the handle: sendKeysym() on another thread checks the state first and then reads
    // the handle, which must be in place by then.
    m_state = State::active;
    qCInfo(permissionsLog) << "keyboard control granted through the remote-desktop portal";
    emit stateChanged();
}

void PortalRemoteDesktop::fail(const DesktopPortal::PortalError& error)
{
    QString handle;
    {
        QMutexLocker locker(&m_mutex);
        handle = std::exchange(m_sessionHandle, QString());
        m_lastFailure = error.message;
        m_lastFailureKind = error.failure;
    }
    m_clipboardAccess = ClipboardAccess::unknown;
    if (!handle.isEmpty()) {
        // Disconnected before closing, so that a late Closed signal cannot replace the failure
        // just stored.
        m_deps.connection.disconnect(DesktopPortal::service, handle, DesktopPortal::sessionInterface,
            QStringLiteral("Closed"), this, SLOT(onSessionClosed()));
        DesktopPortal::closeSession(m_deps.connection, handle);
    }
    m_state = State::idle;
    qCWarning(permissionsLog).noquote() << "the remote-desktop portal gave no keyboard control:" << error.message;
    emit stateChanged();
}

void PortalRemoteDesktop::onSessionClosed()
{
    endSession(QStringLiteral("the desktop closed the remote-desktop session"));
}

// Unlike fail(), sends no close call, as the session is already gone on the portal's side. The
// restore token is kept, so a later start can still use it. Both callers are recorded as
// serviceGone, with the reason text telling them apart.
void PortalRemoteDesktop::endSession(const QString& reason)
{
    QString handle;
    {
        QMutexLocker locker(&m_mutex);
        handle = std::exchange(m_sessionHandle, QString());
        m_lastFailure = reason;
        m_lastFailureKind = DesktopPortal::Failure::serviceGone;
    }
    m_clipboardAccess = ClipboardAccess::unknown;
    if (!handle.isEmpty()) {
        m_deps.connection.disconnect(DesktopPortal::service, handle, DesktopPortal::sessionInterface,
            QStringLiteral("Closed"), this, SLOT(onSessionClosed()));
    }
    m_state = State::idle;
    qCWarning(permissionsLog).noquote() << "keyboard control ended:" << reason;
    emit stateChanged();
}

bool PortalRemoteDesktop::sendKeysym(int keysym, bool pressed)
{
    if (state() != State::active)
        return false;
    QString handle;
    {
        QMutexLocker locker(&m_mutex);
        handle = m_sessionHandle;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(DesktopPortal::service, DesktopPortal::objectPath,
        DesktopPortal::remoteDesktopInterface, QStringLiteral("NotifyKeyboardKeysym"));
    // The argument types must match the portal's signature: a signed keysym, then an unsigned
    // state, 1 for pressed and 0 for released. Pressing "a" sends 97 and 1.
    call << QVariant::fromValue(QDBusObjectPath(handle)) << QVariantMap() << keysym << uint(pressed ? 1 : 0);
    // Our shortcuts' ports ignore what the desktop reports for this key, from now until a while after.
    PortalOwnKeys::noteSent(m_deps.clock.now());
    const QDBusMessage reply = m_deps.connection.call(call, QDBus::Block, keyCallTimeoutMs);
    // Noted a second time because the call may have blocked for up to a second; the time to ignore
    // the key then counts from its end. The first note covers reports arriving while the call
    // still waits.
    PortalOwnKeys::noteSent(m_deps.clock.now());
    // A time-out comes back as an error message too, so it also gives false; the session stays
    // active.
    return reply.type() == QDBusMessage::ReplyMessage;
}
