#pragma once

#include "core/Clock.h"

#include <QDateTime>
#include <QObject>
#include <functional>
#include <optional>

class AppSettings;
class AppState;

// The dictation shortcut only says that its key went down or went up; this turns those two signals
// into toggles, push-to-talk holds, quietly discarded quick taps and double presses.
class HotkeyGestures : public QObject
{
    Q_OBJECT
public:
    // What a gesture asks of the session.
    struct Actions
    {
        // Starts when idle, stops when recording.
        std::function<void()> toggle;
        // Stops a recording take without its stop sound or "No Speech Detected" notice.
        std::function<void()> quietStop;
        std::function<void()> doublePress;
    };

    // A push-to-talk release this long after its press ends a hold; a shorter one is a quick tap.
    static constexpr Clock::Milliseconds holdThreshold = 300;
    // How long after a quick tap's release a second press still makes a double press; also when the
    // tap's accidental take is stopped.
    static constexpr Clock::Milliseconds tapResolutionDelay = 250;

    HotkeyGestures(
        const AppSettings& settings, const AppState& state, Clock& clock, Actions actions, QObject* parent = nullptr);

    void handlePress();
    void handleRelease();

    std::optional<QDateTime> lastPressAt() const { return m_lastPressAt; }
    bool isQuickTapPending() const { return m_pendingBlipStop.isActive(); }
    bool consumesNextRelease() const { return m_consumedRelease; }

private:
    // The quick tap had no second press: its accidental take is stopped without a notice.
    void discardQuickTap();

    const AppSettings& m_settings;
    const AppState& m_state;
    Clock& m_clock;
    Actions m_actions;
    std::optional<QDateTime> m_lastPressAt;
    TimerHandle m_pendingBlipStop;
    // The release that follows a double press belongs to it.
    bool m_consumedRelease = false;
};
