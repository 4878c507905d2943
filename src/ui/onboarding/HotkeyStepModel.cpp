/*
 * Turns key events into one of two things: a test of the current shortcut, or, while capturing, a
 * new shortcut. handleEvent() sorts them by type and by m_isCapturing. A captured shortcut is
 * written to the ShortcutManager and to the model's own copy together, and later tests compare
 * against that copy. State is changed first and changed() emitted after, so a listener that reads
 * everything back sees a consistent whole.
 */
#include "ui/onboarding/HotkeyStepModel.h"

#include "services/hotkeys/ShortcutManager.h"

namespace {
// Shift, Control, Option and Command: the modifiers a key shortcut is made of (fn is not one).
constexpr quint64 kShortcutModifierMask = 0x1E0000;
constexpr quint32 kEscape = 53;

// The keys that can be captured alone, in the order they are looked for; Shift alone never is.
struct ModifierOnlyKey
{
    quint64 flag;
    quint32 keyCode;
};
constexpr ModifierOnlyKey kModifierOnlyKeys[] = {
    { EventFlags::option, VirtualKey::option },
    { EventFlags::control, VirtualKey::control },
    { EventFlags::command, VirtualKey::command },
    { EventFlags::secondaryFn, VirtualKey::function },
};

// The name ShortcutManager gives a modifier key.
QString modifierName(quint32 keyCode)
{
    // Fn is not one of the shortcut modifiers, so it is named as a key; the others are named by
    // the symbol of their flag.
    if (keyCode == VirtualKey::function)
        return ShortcutManager::displayString(keyCode, 0);
    return ShortcutManager::modifierSymbols(quint32(VirtualKey::modifierFlag(keyCode)));
}
} // namespace

HotkeyStepModel::HotkeyStepModel(ShortcutManager& shortcuts, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_shortcuts(shortcuts)
    , m_clock(clock)
{ }

void HotkeyStepModel::appear()
{
    if (m_shortcuts.shortcutKeyCode() == VirtualKey::function) {
        m_shortcuts.setShortcutKeyCode(ShortcutManager::defaultKeyCode);
        m_shortcuts.setShortcutModifiers(ShortcutManager::defaultModifiers);
        m_shortcuts.saveCustomShortcut();
        m_functionKeyReplaced = true;
    }
    // Read back after a possible replacement, so both paths end with what the manager holds.
    m_currentKeyCode = m_shortcuts.shortcutKeyCode();
    m_currentModifiers = m_shortcuts.shortcutModifiers();
    emit changed();
}

bool HotkeyStepModel::isModifierKey(quint32 keyCode)
{
    return VirtualKey::modifierFlag(keyCode) != 0;
}

QString HotkeyStepModel::title()
{
    return QStringLiteral("Press to test your dictation key");
}

QString HotkeyStepModel::keyDisplayName(quint32 keyCode, quint32 modifiers)
{
    // A modifier key used alone is named by its key code; its modifiers argument is ignored.
    if (isModifierKey(keyCode))
        return modifierName(keyCode) + QStringLiteral(" key");
    return ShortcutManager::displayString(keyCode, modifiers);
}

QString HotkeyStepModel::keycapLabel(quint32 keyCode, quint32 modifiers)
{
    if (isModifierKey(keyCode))
        return modifierName(keyCode);
    return ShortcutManager::displayString(keyCode, modifiers);
}

QString HotkeyStepModel::subtitle() const
{
    if (m_isCapturing)
        return QStringLiteral("Press the key you want to use as your trigger — hold it to test.");
    // The name is filled in before the second sentence is joined on, so arg() only sees the first.
    return QStringLiteral("Hold %1 anywhere while this window is frontmost. ")
               .arg(keyDisplayName(m_currentKeyCode, m_currentModifiers))
        + (m_didTestKey ? QStringLiteral("Nice — that’s your key.")
                        : QStringLiteral("Do you see it turn purple while pressing?"));
}

QString HotkeyStepModel::keycapText() const
{
    return m_isCapturing ? QStringLiteral("···") : keycapLabel(m_currentKeyCode, m_currentModifiers);
}

QString HotkeyStepModel::note() const
{
    // A passed test outranks the message about Fn, which in turn outranks the general advice.
    if (m_didTestKey)
        return QStringLiteral("Tested and working.");
    if (m_functionKeyReplaced)
        return QStringLiteral("Fn cannot be used on this computer, so the shortcut is %1.")
            .arg(keyDisplayName(m_currentKeyCode, m_currentModifiers));
    return QStringLiteral("You can also change it later in Settings.");
}

QString HotkeyStepModel::captureHint() const
{
    return m_captureHint.isEmpty() ? QStringLiteral("Listening for a key…") : m_captureHint;
}

void HotkeyStepModel::handleEvent(const EventTapEvent& event)
{
    switch (event.type) {
    case EventTapEventType::flagsChanged:
        handleFlagsChanged(event);
        break;
    case EventTapEventType::keyDown:
        if (m_isCapturing)
            captureKeyDown(event);
        else
            testKeyDown(event);
        break;
    case EventTapEventType::keyUp:
        // Any key's release turns the light off, capturing or not; the key code is not compared.
        setKeyPressed(false);
        break;
    default:
        break;
    }
}

void HotkeyStepModel::handleFlagsChanged(const EventTapEvent& event)
{
    if (m_isCapturing) {
        captureModifierKey(event);
        return;
    }
    if (isModifierKey(m_currentKeyCode)) {
        // With a modifier stored, only its flag counts: for Option, pressing Control as well
        // changes nothing, and the light goes off when the Option flag clears. With none stored,
        // any flag lights it.
        const quint64 mask = m_currentModifiers != 0 ? m_currentModifiers : ~quint64(0);
        const bool pressed = (event.flags & mask) != 0;
        if (pressed)
            markTested();
        setKeyPressed(pressed);
        return;
    }
    // Holding a key shortcut's modifier lights the keycap, but only the whole shortcut is a test.
    setKeyPressed((event.flags & m_currentModifiers) != 0);
}

void HotkeyStepModel::testKeyDown(const EventTapEvent& event)
{
    // Flags outside the mask, such as fn, are dropped before comparing, but the four modifiers
    // must match exactly: Shift+K is not passed by Control+Shift+K.
    if (event.keyCode != m_currentKeyCode || (event.flags & kShortcutModifierMask) != m_currentModifiers)
        return;
    markTested();
    setKeyPressed(true);
}

void HotkeyStepModel::captureKeyDown(const EventTapEvent& event)
{
    // Checked before the modifiers, so Escape cancels even with one held and can never become the
    // shortcut.
    if (event.keyCode == kEscape) {
        cancelCapture();
        return;
    }
    // A key the desktop's shortcut paths cannot name would never fire.
    if (event.keyCode == VirtualKey::unknown) {
        rejectShortcut(unknownKeyHint);
        return;
    }
    const quint32 modifiers = quint32(event.flags & kShortcutModifierMask);
    // A plain key is refused and capturing goes on, so the user can try again at once.
    if (modifiers == 0) {
        rejectShortcut(rejectHint);
        return;
    }
    saveShortcut(event.keyCode, modifiers);
}

// Accepts a modifier as the whole shortcut when it is the only listed one held.
void HotkeyStepModel::captureModifierKey(const EventTapEvent& event)
{
    const ModifierOnlyKey* held = nullptr;
    for (const ModifierOnlyKey& key : kModifierOnlyKeys) {
        if (!(event.flags & key.flag))
            continue;
        // A second listed modifier makes the choice ambiguous, so nothing is saved and no hint is
        // shown.
        if (held)
            return;
        held = &key;
    }
    // Reached when the last modifier is released, or with Shift alone.
    if (!held)
        return;
    // No desktop path here reports Fn to the global shortcut.
    if (held->keyCode == VirtualKey::function) {
        rejectShortcut(functionKeyHint);
        return;
    }
    saveShortcut(held->keyCode, quint32(held->flag));
}

// The manager's two setters come before its save, so code and modifiers are stored as a pair.
void HotkeyStepModel::saveShortcut(quint32 keyCode, quint32 modifiers)
{
    m_shortcuts.setShortcutKeyCode(keyCode);
    m_shortcuts.setShortcutModifiers(modifiers);
    m_shortcuts.saveCustomShortcut();
    m_currentKeyCode = keyCode;
    m_currentModifiers = modifiers;
    m_isCapturing = false;
    m_captureHint.clear();
    // The test belonged to the old shortcut; clearing it makes the subtitle ask again and lets the
    // confirm sound be requested once more.
    m_didTestKey = false;
    m_functionKeyReplaced = false;
    m_savedFlash = true;
    emit changed();
    emit popSoundRequested();
    // Not cancelled by a later save: the first reset hides the label early.
    m_clock.callAfter(savedFlashMs, this, [this] {
        m_savedFlash = false;
        emit changed();
    });
}

// Capturing stays on. The shake flag drops after 120 ms, but the hint remains until the next hint,
// save, cancel or new capture.
void HotkeyStepModel::rejectShortcut(const QString& hint)
{
    m_captureHint = hint;
    m_shakeKeycap = true;
    emit changed();
    m_clock.callAfter(shakeMs, this, [this] {
        m_shakeKeycap = false;
        emit changed();
    });
}

void HotkeyStepModel::startCapture()
{
    m_isCapturing = true;
    m_captureHint.clear();
    // Takes down the mark of an earlier save; that save's timer may still fire and then finds the
    // flag already false.
    m_savedFlash = false;
    emit changed();
}

// The manager is not touched, so the previous shortcut and its test result stand.
void HotkeyStepModel::cancelCapture()
{
    m_isCapturing = false;
    m_captureHint.clear();
    emit changed();
}

void HotkeyStepModel::markTested()
{
    // The sound is asked for once per shortcut, not at each press.
    if (m_didTestKey)
        return;
    m_didTestKey = true;
    m_functionKeyReplaced = false;
    emit confirmSoundRequested();
    emit changed();
}

void HotkeyStepModel::setKeyPressed(bool pressed)
{
    // Held keys can repeat their events, so only a real change is announced.
    if (m_isKeyPressed == pressed)
        return;
    m_isKeyPressed = pressed;
    emit changed();
}
