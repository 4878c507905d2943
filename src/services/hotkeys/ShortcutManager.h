#pragma once

#include "platform/EventTap.h"
#include "services/hotkeys/LoneModifierHold.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class Accessibility;
class OnboardingStateStore;
class UserDefaults;

// The one global dictation shortcut: an ordinary key with modifiers, or a single modifier key (Alt,
// Ctrl, Super, Fn). Watches the session's key events through an event tap, reports the shortcut's
// press and release on the main thread, keeps it in the defaults and gives its display text. The tap
// exists only once onboarding is complete and accessibility is trusted.
class ShortcutManager : public QObject
{
    Q_OBJECT
public:
    using Callback = std::function<void()>;

    static inline const QString customShortcutKeyCodeKey = QStringLiteral("customShortcutKeyCode");
    static inline const QString customShortcutModifiersKey = QStringLiteral("customShortcutModifiers");
    static constexpr quint32 defaultKeyCode = VirtualKey::option;
    static constexpr quint32 defaultModifiers = quint32(EventFlags::option);
    static constexpr quint64 tapEventMask = eventMaskBit(EventTapEventType::keyDown)
        | eventMaskBit(EventTapEventType::keyUp) | eventMaskBit(EventTapEventType::flagsChanged);

    static ShortcutManager& shared();

    ShortcutManager(UserDefaults& defaults, EventTap& eventTap, Accessibility& accessibility,
        OnboardingStateStore& onboarding, QObject* parent = nullptr);
    ~ShortcutManager() override;

    Callback onShortcutTriggered;
    Callback onShortcutReleased;
    // A modifier-only shortcut's key was joined by another key while held (Alt+Tab): its press does not
    // count after all, and no release follows.
    Callback onShortcutCancelled;

    quint32 shortcutKeyCode() const { return m_shortcutKeyCode; }
    // Takes effect at the next event; a registered tap keeps running.
    void setShortcutKeyCode(quint32 keyCode);
    quint32 shortcutModifiers() const { return m_shortcutModifiers; }
    void setShortcutModifiers(quint32 modifiers);

    bool isShortcutPressed() const { return m_isShortcutPressed; }
    // A press of a modifier-only shortcut may still be cancelled until its release.
    bool isModifierOnlyShortcut() const { return isModifierOnly(m_shortcutKeyCode); }
    bool isRegistered() const { return m_eventTap != nullptr; }

    virtual void loadCustomShortcut();
    virtual void saveCustomShortcut();
    virtual void registerGlobalShortcut();
    virtual void unregisterGlobalShortcut();
    // "Ctrl+Shift+A", or the lone modifier key's name.
    virtual QString shortcutDisplayString() const;
    // The same text for any shortcut.
    static QString displayString(quint32 keyCode, quint32 modifiers);
    // The held modifiers' names joined by "+", empty for none.
    static QString modifierSymbols(quint32 flags);

    virtual void onAccessibilityPermissionGranted();
    void onOnboardingCompleted();

    // The tap's verdict for one event: true lets it continue, false swallows it.
    bool handleEventTap(const EventTapEvent& event);

private:
    // The keys a shortcut can be alone, pressed and released through modifier changes.
    static bool isModifierOnly(quint32 keyCode);
    // The key an ordinary shortcut takes from other applications; none for a modifier-only shortcut.
    std::optional<SwallowedKey> swallowedKey() const;
    void updateSwallowedKey();
    void onDisplayConnectionLost();
    void reportPress();
    void reportRelease();
    void reportCancel();

    UserDefaults& m_defaults;
    EventTap& m_eventTapLayer;
    Accessibility& m_accessibility;
    OnboardingStateStore& m_onboarding;
    quint32 m_shortcutKeyCode = defaultKeyCode;
    quint32 m_shortcutModifiers = defaultModifiers;
    std::unique_ptr<EventTapPort> m_eventTap;
    bool m_isShortcutPressed = false;
    // The modifier-only shortcut's key while held, joined by another key or not.
    LoneModifierHold m_hold;
};
