#pragma once

#include "core/Clock.h"

#include <QDateTime>
#include <QObject>
#include <optional>

class AppSettings;
class AppState;

// The dictation shortcut only says that its key went down or went up, or that a modifier-only
// shortcut's key was joined by another key (Alt+Tab); this turns those signals into toggles,
// push-to-talk holds, quietly discarded quick taps and double presses.
class HotkeyGestures : public QObject
{
    Q_OBJECT
public:
    // A push-to-talk release this long after its press ends a hold; a shorter one is a quick tap.
    static constexpr Clock::Milliseconds holdThreshold = 300;
    // How long after a quick tap's release a second press still makes a double press; also when the
    // tap's accidental take is stopped.
    static constexpr Clock::Milliseconds tapResolutionDelay = 250;

    HotkeyGestures(const AppSettings& settings, const AppState& state, Clock& clock, QObject* parent = nullptr);

    // `decidedAtRelease`: the press may still be cancelled (a modifier-only shortcut), so what it
    // would change for good waits for its release.
    void handlePress(bool decidedAtRelease = false);
    void handleRelease();
    // The press was part of a key combination: it counts for nothing, and a take it began is dropped.
    void handleCancel();

    std::optional<QDateTime> lastPressAt() const { return m_lastPressAt; }
    bool isQuickTapPending() const { return m_pendingBlipStop.isActive(); }
    bool consumesNextRelease() const { return m_consumedRelease; }

    // What a gesture asks of the session.
signals:
    // Starts when idle, stops when recording.
    void toggleRequested();
    // Stops a recording take without its stop sound or "No Speech Detected" notice.
    void quietStopRequested();
    void doublePressed();

private:
    // The quick tap had no second press: its accidental take is stopped without a notice.
    void discardQuickTap();

    const AppSettings& m_settings;
    const AppState& m_state;
    Clock& m_clock;
    std::optional<QDateTime> m_lastPressAt;
    TimerHandle m_pendingBlipStop;
    // The release that follows a double press belongs to it.
    bool m_consumedRelease = false;
    // Toggle mode: a press waiting for its release to count.
    bool m_pressAwaitsRelease = false;
    // Push-to-talk: a second press waiting for its release to make a double press.
    bool m_doublePressAwaitsRelease = false;
    // Push-to-talk: the held press started a take.
    bool m_pressStartedTake = false;
};
