#pragma once

#include "app/dictation/DictationResultPipeline.h"
#include "app/dictation/DictationStarter.h"
#include "app/dictation/DictationTake.h"
#include "app/dictation/RecognitionRoute.h"
#include "app/dictation/SessionDependencies.h"
#include "app/dictation/SessionPresenter.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class DictationStopper;
class RecordingStateMachine;

// The session's one running take, and what the steps of a take report back while it runs: its
// beginning and end, the recording window and the icon. The starter, the stopper, the routes and the
// result pipeline are given it, so a take goes from the press to its delivered text without passing
// through the coordinator again.
class TakeSlot : public QObject, public RouteHost, public TakeOwner, public ResultOwner
{
    Q_OBJECT
public:
    // `stopper` ends the capture of a take that failed while recording; it may be made after the slot.
    TakeSlot(const SessionDependencies& session, RecordingStateMachine& states, DictationStopper& stopper,
        QObject* parent = nullptr);

    // The ui's presenter; held weakly. Without one, icon redraws, overlays and alerts are skipped.
    void setPresenter(SessionPresenter* presenter) { m_presenter = presenter; }
    SessionPresenter* presenter() const { return m_presenter; }

    // The running take: from the start of its recording until it ends, or, once its text has been
    // handed over, until its insertion has finished or the next take begins.
    DictationTake* runningTake() const override { return m_take; }
    // Makes a new take the session's own; a previous one still delivering is let go.
    DictationTake& beginTake() override;
    void releaseTake(DictationTake* take) override;
    // `take` is still the session's running take, waiting for its transcript.
    bool isAwaitingTranscript(const QPointer<DictationTake>& take) const override;

    // The session's one return to idle, for a take that ended and for a state without a take.
    void returnToIdle();

    // Both return at once and do their work on the next turn of the event loop.
    void showRecordingWindow() override;
    void hideRecordingWindow() override;
    void redrawIcon(const RecordingState& state) override;
    RecordingStateMachine& recordingStates() override { return m_states; }
    // Observers may be called on another thread; the session's state lives on the main thread.
    void runOnMainThread(std::function<void()> work) override;

    // The common end of a failed transcription: error state for 2 s, then idle.
    void failTranscription(const QString& message) override;
    void failTranscription(const QString& message, const QString& noticeBody) override;
    // Logs a recording that failed to start and shows the "Recording Error" alert.
    void reportStartFailure(const QString& message) override;
    void endCaptureOfFailedTake(DictationTake& take) override;
    void stopAtMaximumDuration() override { emit maximumDurationReached(); }

signals:
    // A take could not start, for the reason the user is shown.
    void recordingStartFailed(const QString& message);
    // The running take reached the longest recording allowed.
    void maximumDurationReached();

private:
    void handleTakeFinished(DictationTake* take, DictationTake::Outcome outcome, const QString& message);
    // The error state for 2 s, then idle.
    void showErrorThenIdle(const QString& message);
    // Forgets a typed-ahead prologue that no delivery took.
    void clearStreamedPrologue();

    const SessionDependencies& m_session;
    RecordingStateMachine& m_states;
    DictationStopper& m_stopper;
    QPointer<SessionPresenter> m_presenter;
    QPointer<DictationTake> m_take;
};
