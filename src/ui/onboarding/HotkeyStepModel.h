#pragma once

#include "core/Clock.h"
#include "platform/EventTap.h"

#include <QObject>
#include <QString>

class ShortcutManager;

// The onboarding's last step: shows the dictation shortcut, lights it while it is held so the user
// sees it works, and captures another one from the keys this program's windows receive. A captured
// shortcut goes into the shortcut manager and its defaults at once; the manager's tap takes it up when
// onboarding completes. Sounds are asked for, not played.
class HotkeyStepModel : public QObject
{
    Q_OBJECT
public:
    static constexpr Clock::Milliseconds savedFlashMs = 2000;
    static constexpr Clock::Milliseconds shakeMs = 120;

    HotkeyStepModel(ShortcutManager& shortcuts, Clock& clock, QObject* parent = nullptr);

    // The step appeared: shows the manager's shortcut. Fn, which no desktop path here delivers, is
    // replaced by the default shortcut and said so.
    void appear();
    // One key event of this program's windows.
    void handleEvent(const EventTapEvent& event);
    void startCapture();
    void cancelCapture();

    bool isKeyPressed() const { return m_isKeyPressed; }
    bool didTestKey() const { return m_didTestKey; }
    bool isCapturing() const { return m_isCapturing; }
    bool savedFlash() const { return m_savedFlash; }
    bool shakeKeycap() const { return m_shakeKeycap; }
    quint32 currentKeyCode() const { return m_currentKeyCode; }
    quint32 currentModifiers() const { return m_currentModifiers; }

    QString subtitle() const;
    QString keycapText() const;
    // Under "Change key" while not capturing.
    QString note() const;
    // The hint while capturing.
    QString captureHint() const;

    static QString title();
    // The shortcut's name in the subtitle ("Alt key", "Shift+K").
    static QString keyDisplayName(quint32 keyCode, quint32 modifiers);
    static QString keycapLabel(quint32 keyCode, quint32 modifiers);
    static bool isModifierKey(quint32 keyCode);

    static inline const QString rejectHint = QStringLiteral("Add a modifier key (Ctrl, Alt, Shift or Super).");
    static inline const QString functionKeyHint
        = QStringLiteral("Fn cannot be used on this computer; choose another key.");
    static inline const QString unknownKeyHint
        = QStringLiteral("This key cannot be used for the shortcut; choose another.");

signals:
    // Any shown state or text changed.
    void changed();
    void confirmSoundRequested();
    void popSoundRequested();

private:
    void handleFlagsChanged(const EventTapEvent& event);
    void testKeyDown(const EventTapEvent& event);
    void captureKeyDown(const EventTapEvent& event);
    void captureModifierKey(const EventTapEvent& event);
    void saveShortcut(quint32 keyCode, quint32 modifiers);
    void rejectShortcut(const QString& hint);
    void markTested();
    void setKeyPressed(bool pressed);

    ShortcutManager& m_shortcuts;
    Clock& m_clock;
    bool m_isKeyPressed = false;
    bool m_didTestKey = false;
    bool m_isCapturing = false;
    QString m_captureHint;
    bool m_savedFlash = false;
    quint32 m_currentKeyCode = VirtualKey::option;
    quint32 m_currentModifiers = quint32(EventFlags::option);
    bool m_shakeKeycap = false;
    // The stored Fn shortcut was replaced when the step appeared; said until the next change.
    bool m_functionKeyReplaced = false;
};
