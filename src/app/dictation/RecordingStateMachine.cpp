#include "app/dictation/RecordingStateMachine.h"

#include "services/settings/AppState.h"

RecordingStateMachine::RecordingStateMachine(AppState& appState, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_appState(appState)
    , m_clock(clock)
{ }

RecordingState RecordingStateMachine::state() const
{
    return m_appState.recordingState();
}

void RecordingStateMachine::set(const RecordingState& state)
{
    m_appState.setRecordingState(state);
}

void RecordingStateMachine::loadModel(const QString& name)
{
    set(RecordingState::loadingModel(name));
}

void RecordingStateMachine::modelLoadEnded()
{
    set(RecordingState::idle());
}

void RecordingStateMachine::startRecording()
{
    set(RecordingState::recording());
}

void RecordingStateMachine::stopRecording()
{
    set(RecordingState::processing());
}

void RecordingStateMachine::fail(const QString& message)
{
    const RecordingState failed = RecordingState::error(message);
    set(failed);
    m_appState.setRecordingStatusDetail(std::nullopt);
    // A take started within the delay has moved the state on; only the error shown here ends, and a
    // later failure restarts the delay of its own error.
    m_failureIdleReturn.cancel();
    m_failureIdleReturn = m_clock.callAfter(failureIdleDelay, this, [this, failed] {
        if (state() == failed)
            set(RecordingState::idle());
    });
}

void RecordingStateMachine::returnToIdle()
{
    set(RecordingState::idle());
    m_appState.setRecordingStatusDetail(std::nullopt);
}
