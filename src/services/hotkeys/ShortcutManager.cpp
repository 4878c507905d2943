#include "services/hotkeys/ShortcutManager.h"

#include "platform/Accessibility.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/settings/OnboardingStateStore.h"

#include <QHash>
#include <QMetaObject>
#include <QStringList>
#include <cmath>
#include <limits>

namespace {
// Shift, Control, Option and Command; Caps Lock and the numeric-pad bit never disturb a match.
constexpr quint64 kOrdinaryModifierMask = 0x1E0000;
// Control and Option, the only modifiers a modifier-only shortcut compares.
constexpr quint64 kModifierOnlyMask = 0xC0000;

std::optional<quint32> storedUInt32(const UserDefaults& defaults, const QString& key)
{
    const QJsonValue value = defaults.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number < 0 || number > double(std::numeric_limits<quint32>::max()) || std::trunc(number) != number)
        return std::nullopt;
    return quint32(number);
}

const QHash<quint32, QString>& keyNames()
{
    static const QHash<quint32, QString> names {
        { 0, QStringLiteral("A") },
        { 1, QStringLiteral("S") },
        { 2, QStringLiteral("D") },
        { 3, QStringLiteral("F") },
        { 4, QStringLiteral("H") },
        { 5, QStringLiteral("G") },
        { 6, QStringLiteral("Z") },
        { 7, QStringLiteral("X") },
        { 8, QStringLiteral("C") },
        { 9, QStringLiteral("V") },
        { 11, QStringLiteral("B") },
        { 12, QStringLiteral("Q") },
        { 13, QStringLiteral("W") },
        { 14, QStringLiteral("E") },
        { 15, QStringLiteral("R") },
        { 16, QStringLiteral("Y") },
        { 17, QStringLiteral("T") },
        { 31, QStringLiteral("O") },
        { 32, QStringLiteral("U") },
        { 34, QStringLiteral("I") },
        { 35, QStringLiteral("P") },
        { 37, QStringLiteral("L") },
        { 38, QStringLiteral("J") },
        { 40, QStringLiteral("K") },
        { 45, QStringLiteral("N") },
        { 46, QStringLiteral("M") },
        { 96, QStringLiteral("F5") },
        { 97, QStringLiteral("F6") },
        { 98, QStringLiteral("F7") },
        { 99, QStringLiteral("F3") },
        { 100, QStringLiteral("F8") },
        { 101, QStringLiteral("F9") },
        { 103, QStringLiteral("F11") },
        { 109, QStringLiteral("F10") },
        { 111, QStringLiteral("F12") },
        { 118, QStringLiteral("F4") },
        { 120, QStringLiteral("F2") },
        { 122, QStringLiteral("F1") },
    };
    return names;
}
} // namespace

ShortcutManager& ShortcutManager::shared()
{
    static ShortcutManager* manager = new ShortcutManager(
        UserDefaults::standard(), EventTap::shared(), Accessibility::shared(), OnboardingStateStore::shared());
    return *manager;
}

ShortcutManager::ShortcutManager(UserDefaults& defaults, EventTap& eventTap, Accessibility& accessibility,
    OnboardingStateStore& onboarding, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_eventTapLayer(eventTap)
    , m_accessibility(accessibility)
    , m_onboarding(onboarding)
{
    loadCustomShortcut();
    NotificationCenter& center = NotificationCenter::shared();
    center.addObserver(QStringLiteral("AccessibilityPermissionGranted"), this,
        [this](const Notification&) { onAccessibilityPermissionGranted(); });
    center.addObserver(
        QStringLiteral("OnboardingCompleted"), this, [this](const Notification&) { onOnboardingCompleted(); });
    center.addObserver(
        Accessibility::connectionLostNotification, this, [this](const Notification&) { onDisplayConnectionLost(); });
    if (m_onboarding.hasCompletedOnboarding())
        registerGlobalShortcut();
}

ShortcutManager::~ShortcutManager()
{
    unregisterGlobalShortcut();
    NotificationCenter::shared().removeObservers(this);
}

void ShortcutManager::setShortcutKeyCode(quint32 keyCode)
{
    m_shortcutKeyCode = keyCode;
    updateSwallowedKey();
}

void ShortcutManager::setShortcutModifiers(quint32 modifiers)
{
    m_shortcutModifiers = modifiers;
    updateSwallowedKey();
}

void ShortcutManager::loadCustomShortcut()
{
    // Both values or neither: a lone key code would pair with the wrong modifiers.
    const auto keyCode = storedUInt32(m_defaults, customShortcutKeyCodeKey);
    if (!keyCode)
        return;
    const auto modifiers = storedUInt32(m_defaults, customShortcutModifiersKey);
    if (!modifiers)
        return;
    m_shortcutKeyCode = *keyCode;
    m_shortcutModifiers = *modifiers;
    updateSwallowedKey();
}

void ShortcutManager::saveCustomShortcut()
{
    m_defaults.setInteger(customShortcutKeyCodeKey, m_shortcutKeyCode);
    m_defaults.setInteger(customShortcutModifiersKey, m_shortcutModifiers);
}

void ShortcutManager::registerGlobalShortcut()
{
    if (!m_onboarding.hasCompletedOnboarding())
        return;
    // Without trust the "AccessibilityPermissionGranted" notification registers the tap later.
    if (!m_accessibility.isProcessTrusted())
        return;
    auto tap
        = m_eventTapLayer.createTap(tapEventMask, [this](const EventTapEvent& event) { return handleEventTap(event); });
    if (!tap)
        return;
    m_eventTap = std::move(tap);
    m_eventTap->setEnabled(true);
    updateSwallowedKey();
}

void ShortcutManager::unregisterGlobalShortcut()
{
    if (!m_eventTap)
        return;
    m_eventTap->setEnabled(false);
    m_eventTap.reset();
}

bool ShortcutManager::isModifierOnly(quint32 keyCode)
{
    // Shift alone is no shortcut: it would fire with every capital letter typed.
    switch (keyCode) {
    case VirtualKey::option:
    case VirtualKey::rightOption:
    case VirtualKey::control:
    case VirtualKey::rightControl:
    case VirtualKey::command:
    case VirtualKey::rightCommand:
    case VirtualKey::function:
        return true;
    default:
        return false;
    }
}

std::optional<SwallowedKey> ShortcutManager::swallowedKey() const
{
    // A modifier-only shortcut is never swallowed, and modifiers outside the compared four never match.
    if (isModifierOnly(m_shortcutKeyCode) || (m_shortcutModifiers & ~kOrdinaryModifierMask))
        return std::nullopt;
    return SwallowedKey { m_shortcutKeyCode, m_shortcutModifiers };
}

void ShortcutManager::updateSwallowedKey()
{
    if (m_eventTap)
        m_eventTap->setSwallowedKey(swallowedKey());
}

void ShortcutManager::onOnboardingCompleted()
{
    unregisterGlobalShortcut();
    registerGlobalShortcut();
}

void ShortcutManager::onAccessibilityPermissionGranted()
{
    if (!m_onboarding.hasCompletedOnboarding())
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            unregisterGlobalShortcut();
            registerGlobalShortcut();
        },
        Qt::QueuedConnection);
}

void ShortcutManager::onDisplayConnectionLost()
{
    if (!m_eventTap)
        return;
    // The key's release can no longer arrive: end a held shortcut, or a push-to-talk take would run on.
    m_hold.end();
    if (m_isShortcutPressed)
        reportRelease();
    // The tap is dead; the grant that follows the reconnection registers a new one.
    unregisterGlobalShortcut();
}

void ShortcutManager::reportPress()
{
    m_isShortcutPressed = true;
    // The tap returns at once; the callbacks run on a later turn of the main loop.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (onShortcutTriggered)
                onShortcutTriggered();
        },
        Qt::QueuedConnection);
}

void ShortcutManager::reportRelease()
{
    m_isShortcutPressed = false;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (onShortcutReleased)
                onShortcutReleased();
        },
        Qt::QueuedConnection);
}

void ShortcutManager::reportCancel()
{
    m_isShortcutPressed = false;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (onShortcutCancelled)
                onShortcutCancelled();
        },
        Qt::QueuedConnection);
}

bool ShortcutManager::handleEventTap(const EventTapEvent& event)
{
    constexpr bool passThrough = true;
    constexpr bool swallow = false;

    if (event.type == EventTapEventType::tapDisabledByTimeout
        || event.type == EventTapEventType::tapDisabledByUserInput) {
        if (m_eventTap)
            m_eventTap->setEnabled(true);
        return swallow;
    }

    if (!isModifierOnly(m_shortcutKeyCode)) {
        if (event.type != EventTapEventType::keyDown && event.type != EventTapEventType::keyUp)
            return passThrough;
        // The held shortcut ends with its key's release whatever modifiers were let go first, or a
        // push-to-talk take would record on and later presses be ignored.
        if (event.type == EventTapEventType::keyUp && m_isShortcutPressed && event.keyCode == m_shortcutKeyCode) {
            reportRelease();
            return swallow;
        }
        const bool matches
            = event.keyCode == m_shortcutKeyCode && (event.flags & kOrdinaryModifierMask) == m_shortcutModifiers;
        if (!matches)
            return passThrough;
        if (event.type == EventTapEventType::keyDown && !m_isShortcutPressed) {
            reportPress();
            return swallow;
        }
        return passThrough;
    }

    // Another key while the modifier is held makes it a combination for another application.
    if (m_hold.joins(event) && m_isShortcutPressed)
        reportCancel();
    if (event.type != EventTapEventType::flagsChanged)
        return passThrough;
    const bool isFunction = m_shortcutKeyCode == VirtualKey::function;
    // A Super shortcut also compares Super; Control and Option shortcuts keep ignoring it.
    const quint64 compared = kModifierOnlyMask | VirtualKey::modifierFlag(m_shortcutKeyCode);
    const quint64 ownFlags = isFunction ? EventFlags::secondaryFn : (m_shortcutModifiers & compared);
    const bool down
        = isFunction ? bool(event.flags & EventFlags::secondaryFn) : (event.flags & compared) == m_shortcutModifiers;
    const bool up = isFunction ? !down : (event.flags & compared) == 0;
    // A joined hold stays spoilt until the key is let go, whatever other modifiers come and go.
    if (down && !m_hold.isHeld()) {
        m_hold.begin(ownFlags);
        reportPress();
    } else if (up && m_hold.isHeld()) {
        m_hold.end();
        if (m_isShortcutPressed)
            reportRelease();
    }
    // Modifier changes always reach the application.
    return passThrough;
}

QString ShortcutManager::shortcutDisplayString() const
{
    return displayString(m_shortcutKeyCode, m_shortcutModifiers);
}

QString ShortcutManager::displayString(quint32 keyCode, quint32 modifiers)
{
    // Either side's key fires a modifier-only shortcut, so neither side is named.
    switch (keyCode) {
    case VirtualKey::option:
    case VirtualKey::rightOption:
        return QStringLiteral("Alt");
    case VirtualKey::control:
    case VirtualKey::rightControl:
        return QStringLiteral("Ctrl");
    case VirtualKey::command:
    case VirtualKey::rightCommand:
        return QStringLiteral("Super");
    case VirtualKey::function:
        return QStringLiteral("Fn");
    default: {
        const QString key = keyNames().value(keyCode, QStringLiteral("?"));
        const QString names = modifierSymbols(modifiers);
        return names.isEmpty() ? key : names + u'+' + key;
    }
    }
}

QString ShortcutManager::modifierSymbols(quint32 flags)
{
    // The names and the order a Linux desktop shows in its own shortcuts; Command is the Super key here.
    QStringList names;
    if (flags & EventFlags::control)
        names << QStringLiteral("Ctrl");
    if (flags & EventFlags::option)
        names << QStringLiteral("Alt");
    if (flags & EventFlags::shift)
        names << QStringLiteral("Shift");
    if (flags & EventFlags::command)
        names << QStringLiteral("Super");
    return names.join(u'+');
}
