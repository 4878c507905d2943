#include "app/dictation/HotkeyGestures.h"

#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"

#include <utility>

HotkeyGestures::HotkeyGestures(const AppSettings& settings, const AppState& state, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_state(state)
    , m_clock(clock)
{ }

void HotkeyGestures::handlePress(bool decidedAtRelease)
{
    if (m_settings.recordingMode() == RecordingMode::toggle) {
        // A stop cannot be taken back, so a press that may still be cancelled toggles at its release.
        if (decidedAtRelease)
            m_pressAwaitsRelease = true;
        else
            emit toggleRequested();
        return;
    }

    if (m_pendingBlipStop.isActive()) {
        m_pendingBlipStop.cancel();
        m_pendingBlipStop = TimerHandle();
        if (decidedAtRelease) {
            m_doublePressAwaitsRelease = true;
            return;
        }
        m_consumedRelease = true;
        m_lastPressAt.reset();
        emit doublePressed();
        return;
    }

    m_lastPressAt = m_clock.now();
    // A push-to-talk take starts at once, even when the press may be cancelled: the words come first.
    m_pressStartedTake = m_state.recordingState() == RecordingState::idle();
    if (m_pressStartedTake)
        emit toggleRequested();
}

void HotkeyGestures::handleCancel()
{
    if (m_settings.recordingMode() == RecordingMode::toggle) {
        m_pressAwaitsRelease = false;
        return;
    }
    m_lastPressAt.reset();
    // The first press was a quick tap whose take was waiting to be discarded: that happens now.
    if (std::exchange(m_doublePressAwaitsRelease, false)) {
        emit quietStopRequested();
        return;
    }
    if (std::exchange(m_pressStartedTake, false))
        emit quietStopRequested();
}

void HotkeyGestures::handleRelease()
{
    if (m_settings.recordingMode() == RecordingMode::toggle) {
        if (std::exchange(m_pressAwaitsRelease, false))
            emit toggleRequested();
        return;
    }

    m_pressStartedTake = false;
    if (std::exchange(m_doublePressAwaitsRelease, false)) {
        m_lastPressAt.reset();
        emit doublePressed();
        return;
    }

    if (m_consumedRelease) {
        m_consumedRelease = false;
        m_lastPressAt.reset();
        return;
    }

    if (m_state.recordingState() != RecordingState::recording())
        return;

    if (!m_lastPressAt || m_lastPressAt->msecsTo(m_clock.now()) >= holdThreshold) {
        emit toggleRequested();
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
    emit quietStopRequested();
}
