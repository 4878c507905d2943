#pragma once

#include "core/Clock.h"
#include "core/RecordingState.h"

#include <QObject>
#include <QString>

class AppState;

// The one writer of the session's recording state: each change is a named step, so the state moves
// only along the session's own road (idle → loading → idle → recording → processing → idle, or an
// error shown for 2 s on the way back to idle).
class RecordingStateMachine : public QObject
{
    Q_OBJECT
public:
    RecordingStateMachine(AppState& appState, Clock& clock, QObject* parent = nullptr);

    RecordingState state() const;
    bool is(RecordingState::Case kind) const { return state().is(kind); }

    // A model is being made ready before a take can record.
    void loadModel(const QString& name);
    // The model's preparation ended, ready or not.
    void modelLoadEnded();
    void startRecording();
    // The capture has ended and the take waits for its transcript.
    void stopRecording();
    // Shows the error, then returns to idle after 2 s unless a take has moved the state on meanwhile.
    void fail(const QString& message);
    void returnToIdle();

    static constexpr Clock::Milliseconds failureIdleDelay = 2000;

private:
    void set(const RecordingState& state);

    AppState& m_appState;
    Clock& m_clock;
    TimerHandle m_failureIdleReturn;
};
