/*
 * Feeds an event tap from the desktop's GlobalShortcuts portal, turning a shortcut's Activated and
 * Deactivated signals into key events for the tap's callback. Setup is a chain in which the answer
 * to one step starts the next: version query, CreateSession, then BindShortcuts for a single
 * shortcut. An empty m_sessionHandle means there is no session, and then signals are ignored and
 * nothing is bound. m_boundId tells which shortcut's signals count, m_held whether a press is
 * under way, and an empty m_key stands for a modifier-only shortcut.
 */
#include "platform/wayland/PortalEventTap.h"

#include "platform/SystemLog.h"
#include "platform/wayland/DesktopPortal.h"
#include "platform/wayland/PortalShortcutPort.h"
#include "platform/x11/X11EventTap.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <X11/Xlib.h>

namespace {
// One entry of BindShortcuts' a(sa{sv}).
struct PortalShortcut
{
    QString id;
    QVariantMap properties;
};

// Writes the fields in the order of the D-Bus signature (sa{sv}). The reading operator below must
// keep the same order, and Qt uses both once the type is registered with qDBusRegisterMetaType.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// Modifier-only shortcuts have no key the portal could report; the press is replayed as each
// modifier such a shortcut can be (Fn, then Super, then Option, then Control), which matches whichever
// one the tap watches exactly once, and the release as each of them let go: watchers that follow a key by its
// own code would otherwise keep it held.
const EventTapEvent kModifierPresses[] = {
    { EventTapEventType::flagsChanged, VirtualKey::function, EventFlags::secondaryFn, false, true },
    { EventTapEventType::flagsChanged, VirtualKey::command, EventFlags::secondaryFn | EventFlags::command, false,
        true },
    { EventTapEventType::flagsChanged, VirtualKey::option, EventFlags::secondaryFn | EventFlags::option, false, true },
    { EventTapEventType::flagsChanged, VirtualKey::control, EventFlags::secondaryFn | EventFlags::control, false,
        true },
};
// The same four keys as in the presses, each with flags 0, so that a watcher that looks at the
// flags sees no modifier left down.
const EventTapEvent kModifierReleases[] = {
    { EventTapEventType::flagsChanged, VirtualKey::control, 0, false, true },
    { EventTapEventType::flagsChanged, VirtualKey::option, 0, false, true },
    { EventTapEventType::flagsChanged, VirtualKey::function, 0, false, true },
    { EventTapEventType::flagsChanged, VirtualKey::command, 0, false, true },
};

// Cannot clash with the id of a real key, as those start with "key-".
const QString kModifierShortcutId = QStringLiteral("modifier-key");
} // namespace

Q_DECLARE_METATYPE(PortalShortcut)

std::unique_ptr<EventTapPort> PortalEventTap::createTap(quint64 eventMask, Callback callback)
{
    return std::make_unique<PortalShortcutPort>(m_connection, m_clock, eventMask, std::move(callback));
}

// Builds the portal's trigger text with modifiers first and the X11 key name last: the A key with
// control and shift gives "CTRL+SHIFT+a". Flags other than these four are left out. A key without
// a keysym or a keysym name gives an empty string, and bind() then suggests no trigger.
QString PortalEventTap::preferredTrigger(const SwallowedKey& key)
{
    const unsigned long keysym = X11KeyTranslation::keysymForVirtualKey(key.keyCode);
    const char* name = keysym == 0 ? nullptr : XKeysymToString(keysym);
    // The name belongs to Xlib and must not be freed.
    if (!name)
        return {};
    QStringList parts;
    if (key.flags & EventFlags::control)
        parts << QStringLiteral("CTRL");
    if (key.flags & EventFlags::option)
        parts << QStringLiteral("ALT");
    if (key.flags & EventFlags::shift)
        parts << QStringLiteral("SHIFT");
    if (key.flags & EventFlags::command)
        parts << QStringLiteral("LOGO");
    parts << QString::fromLatin1(name);
    return parts.join(u'+');
}

QString PortalEventTap::shortcutId(const std::optional<SwallowedKey>& key)
{
    if (!key)
        return kModifierShortcutId;
    // The flags are part of the id, in hex, so one key with different modifiers gives different
    // ids: key code 49 with flags 0x40000 is "key-49-40000".
    return QStringLiteral("key-%1-%2").arg(key->keyCode).arg(key->flags, 0, 16);
}

PortalShortcutPort::PortalShortcutPort(
    QDBusConnection connection, Clock& clock, quint64 eventMask, EventTap::Callback callback)
    : m_connection(std::move(connection))
    , m_clock(clock)
    , m_eventMask(eventMask)
    , m_callback(std::move(callback))
    , m_serviceWatcher(DesktopPortal::service, m_connection, QDBusServiceWatcher::WatchForUnregistration)
{
    // Both the entry and its list must be registered before bind() sends them or reads them back,
    // or Qt cannot marshal them.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    connect(&m_serviceWatcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        // Without a session there is nothing to lose: a CreateSession still waiting reports the
        // departure through its own result.
        if (!m_sessionHandle.isEmpty())
            loseSession(QStringLiteral("the desktop portal left the session bus"));
    });
    // These signals come from the portal's one desktop object, not from the session, so the
    // handlers must pick out ours with isOurShortcut(). Subscribing before the session exists
    // misses nothing.
    m_connection.connect(DesktopPortal::service, DesktopPortal::objectPath, DesktopPortal::globalShortcutsInterface,
        QStringLiteral("Activated"), this, SLOT(onActivated(QDBusMessage)));
    m_connection.connect(DesktopPortal::service, DesktopPortal::objectPath, DesktopPortal::globalShortcutsInterface,
        QStringLiteral("Deactivated"), this, SLOT(onDeactivated(QDBusMessage)));
    createSession();
}

PortalShortcutPort::~PortalShortcutPort()
{
    DesktopPortal::closeSession(m_connection, m_sessionHandle);
}

bool PortalShortcutPort::setSwallowedKey(std::optional<SwallowedKey> key)
{
    // The same key again causes no new request. Until the session is open the key is only stored,
    // and openSession() binds whichever key is stored when its answer arrives.
    const bool changed = key != m_key;
    m_key = key;
    if (changed && !m_sessionHandle.isEmpty())
        bind();
    // The desktop keeps a bound shortcut from the focused application.
    return true;
}

void PortalShortcutPort::createSession()
{
    DesktopPortal::readInterfaceVersion(m_connection, this, DesktopPortal::globalShortcutsInterface,
        PortalEventTap::versionTimeoutMs, [this](uint version) {
            // A missing portal or a failed query arrives here as version 0, the lowest value the
            // comparison can see.
            if (version < PortalEventTap::shortcutsVersion) {
                warnNoShortcutPortal();
                return;
            }
            openSession();
        });
}

void PortalShortcutPort::warnNoShortcutPortal()
{
    qCWarning(permissionsLog).noquote()
        << "The desktop offers no global-shortcut portal (org.freedesktop.portal.GlobalShortcuts): "
           "the dictation shortcut cannot work here. Bind a shortcut in your desktop's keyboard "
           "settings to the command `sayloren --intent toggle` instead.";
}

void PortalShortcutPort::openSession()
{
    // This token names the session; request() adds a separate handle token that names the Request
    // object.
    QVariantMap options { { QStringLiteral("session_handle_token"), DesktopPortal::newToken() } };
    DesktopPortal::request(m_connection, m_clock, this, DesktopPortal::globalShortcutsInterface,
        QStringLiteral("CreateSession"), {}, options, PortalEventTap::setupTimeoutMs,
        [this](DesktopPortal::Result result) {
            if (!result) {
                // The version query can succeed and the call still find no such service or method,
                // so this case gets the same advice as a desktop without the portal.
                if (result.error().failure == DesktopPortal::Failure::missing) {
                    warnNoShortcutPortal();
                } else {
                    qCWarning(permissionsLog).noquote()
                        << "The global-shortcut portal made no session:" << result.error().message;
                }
                return;
            }
            // Stored before bind(), which sends the handle as its first argument. An empty handle
            // counts as no session, so setup stops there.
            m_sessionHandle = DesktopPortal::sessionHandle(*result);
            if (m_sessionHandle.isEmpty())
                return;
            m_connection.connect(DesktopPortal::service, m_sessionHandle, DesktopPortal::sessionInterface,
                QStringLiteral("Closed"), this, SLOT(onSessionClosed()));
            bind();
        });
}

void PortalShortcutPort::bind()
{
    // A press under the old binding ends here: its release would come under an id we no longer watch.
    if (m_held)
        release();
    // Set before the request goes out, so signals for the new shortcut are recognised as soon as
    // the desktop sends them, even ahead of the answer to BindShortcuts.
    m_boundId = PortalEventTap::shortcutId(m_key);
    PortalShortcut shortcut { m_boundId, {} };
    const QString trigger = m_key ? PortalEventTap::preferredTrigger(*m_key) : QString();
    shortcut.properties.insert(QStringLiteral("description"),
        trigger.isEmpty() ? QStringLiteral("Sayloren dictation (hold to talk)")
                          : QStringLiteral("Sayloren shortcut %1").arg(trigger));
    // Only a suggestion to the desktop. A modifier-only shortcut, or a key without a name, is sent
    // without one, which leaves the choice of keys to the desktop or its user.
    if (!trigger.isEmpty())
        shortcut.properties.insert(QStringLiteral("preferred_trigger"), trigger);
    const QVariantList arguments { QVariant::fromValue(QDBusObjectPath(m_sessionHandle)),
        QVariant::fromValue(QList<PortalShortcut> { shortcut }), QString() };
    DesktopPortal::request(m_connection, m_clock, this, DesktopPortal::globalShortcutsInterface,
        QStringLiteral("BindShortcuts"), arguments, {}, PortalEventTap::bindTimeoutMs,
        [id = m_boundId](DesktopPortal::Result result) {
            if (!result) {
                // A portal that left took the session along, and that loss is said once, by the port.
                if (result.error().failure == DesktopPortal::Failure::serviceGone)
                    return;
                qCWarning(permissionsLog).noquote()
                    << "The desktop did not bind the dictation shortcut:" << result.error().message
                    << "- `sayloren --intent toggle` bound in the desktop's keyboard settings works instead.";
                return;
            }
            // The desktop says which keys it gave the shortcut; it may have given none (taken by
            // another application, or left for the user to choose).
            QString assigned;
            // A result without "shortcuts" gives an empty list, so `assigned` stays empty and the
            // warning below covers that case too.
            const QList<PortalShortcut> bound
                = qdbus_cast<QList<PortalShortcut>>(result->value(QStringLiteral("shortcuts")));
            for (const PortalShortcut& shortcut : bound) {
                if (shortcut.id == id)
                    assigned = shortcut.properties.value(QStringLiteral("trigger_description")).toString();
            }
            if (assigned.trimmed().isEmpty()) {
                qCWarning(permissionsLog).noquote()
                    << "The desktop bound the dictation shortcut without assigning it any keys: choose them in "
                       "the desktop's keyboard settings, or bind `sayloren --intent toggle` there instead.";
                return;
            }
            // Quoted: the text is the desktop's.
            qCInfo(permissionsLog) << "The desktop assigned the dictation shortcut to" << assigned;
        });
}

void PortalShortcutPort::onActivated(const QDBusMessage& message)
{
    // While a press is held, a repeated Activated is dropped, so the callback does not get a
    // second press without a release between them.
    if (!isOurShortcut(message) || m_held || !m_enabled)
        return;
    // Fired by our own keys (a paste's Control): its Deactivated then finds nothing held either.
    if (m_ownKeys.sentRecently(m_clock.now()))
        return;
    press();
}

void PortalShortcutPort::onDeactivated(const QDBusMessage& message)
{
    // m_enabled is not asked here, unlike in onActivated(), so a press that began before the tap
    // was disabled can still end.
    if (!isOurShortcut(message) || !m_held)
        return;
    release();
}

bool PortalShortcutPort::isOurShortcut(const QDBusMessage& message) const
{
    // The signals carry the session's path first and the shortcut's id second. Comparing both
    // drops signals of other sessions as well as late ones for an id that bind() has since
    // replaced.
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2 || m_sessionHandle.isEmpty())
        return false;
    return qdbus_cast<QDBusObjectPath>(arguments.at(0)).path() == m_sessionHandle
        && arguments.at(1).toString() == m_boundId;
}

void PortalShortcutPort::onSessionClosed()
{
    loseSession(QStringLiteral("the desktop closed the global-shortcut session"));
}

void PortalShortcutPort::loseSession(const QString& reason)
{
    // The handle is needed to unsubscribe, so it is cleared only afterwards. It must be empty
    // before release(), so that a callback that calls setSwallowedKey() from there finds no
    // session to bind in.
    m_connection.disconnect(DesktopPortal::service, m_sessionHandle, DesktopPortal::sessionInterface,
        QStringLiteral("Closed"), this, SLOT(onSessionClosed()));
    m_sessionHandle.clear();
    qCWarning(permissionsLog).noquote() << "The dictation shortcut stopped:" << reason;
    if (m_held)
        release();
}

void PortalShortcutPort::press()
{
    // Set before the events go out, so code the callback reaches in this port already sees the
    // press as held.
    m_held = true;
    if (m_key) {
        deliver({ EventTapEventType::keyDown, m_key->keyCode, m_key->flags, false });
        return;
    }
    for (const EventTapEvent& event : kModifierPresses)
        deliver(event);
}

void PortalShortcutPort::release()
{
    // Cleared first, so that a bind() reached from the callback does not release a second time.
    m_held = false;
    if (m_key) {
        deliver({ EventTapEventType::keyUp, m_key->keyCode, m_key->flags, false });
        return;
    }
    // With no key to name, the whole table is replayed in its order, and a watcher has to pass
    // over the modifiers it does not follow.
    for (const EventTapEvent& event : kModifierReleases)
        deliver(event);
}

void PortalShortcutPort::deliver(const EventTapEvent& event)
{
    // A release is delivered even after the tap was disabled, so that no press stays held.
    if (m_callback && (m_eventMask & eventMaskBit(event.type)))
        m_callback(event);
}
