/*
 * Tells gestures apart by timing. In toggle mode a press calls the toggle action and releases are
 * ignored; otherwise a press starts an idle session, and its release either stops a hold or arms a
 * timer. A second press before that timer fires becomes a double press.
 */
#include "app/HotkeyGestures.h"

#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"

HotkeyGestures::HotkeyGestures(
    const AppSettings& settings, const AppState& state, Clock& clock, Actions actions, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_state(state)
    , m_clock(clock)
    , m_actions(std::move(actions))
{ }

void HotkeyGestures::handlePress()
{
    if (m_settings.recordingMode() == RecordingMode::toggle) {
        m_actions.toggle();
        return;
    }

    if (m_pendingBlipStop.isActive()) {
        // Cancelling keeps the first tap's take from being stopped; the flag below keeps the
        // second key-up from being read as a hold or a tap.
        m_pendingBlipStop.cancel();
        m_pendingBlipStop = TimerHandle();
        m_consumedRelease = true;
        m_lastPressAt.reset();
        m_actions.doublePress();
        return;
    }

    m_lastPressAt = m_clock.now();
    if (m_state.recordingState() == RecordingState::idle())
        m_actions.toggle();
}

void HotkeyGestures::handleRelease()
{
    if (m_settings.recordingMode() == RecordingMode::toggle)
        return;

    if (m_consumedRelease) {
        m_consumedRelease = false;
        m_lastPressAt.reset();
        return;
    }

    if (m_state.recordingState() != RecordingState::recording())
        return;

    // A release after 299 ms is a tap, after 300 ms a hold; without a recorded press it counts as
    // a hold.
    if (!m_lastPressAt || m_lastPressAt->msecsTo(m_clock.now()) >= holdThreshold) {
        m_actions.toggle();
        return;
    }

    // Too short for a hold: wait whether a second press makes it a double press.
    m_pendingBlipStop.cancel();
    m_pendingBlipStop = m_clock.callAfter(tapResolutionDelay, this, [this] { discardQuickTap(); });
}

void HotkeyGestures::discardQuickTap()
{
    m_pendingBlipStop = TimerHandle();
    m_lastPressAt.reset();
    m_actions.quietStop();
}
