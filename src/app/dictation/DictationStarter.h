#pragma once

#include "app/dictation/DictationTake.h"
#include "app/dictation/RecognitionRoutes.h"
#include "app/dictation/RecordingStateMachine.h"
#include "app/dictation/SessionDependencies.h"
#include "core/AIModel.h"
#include "core/RecordingSession.h"
#include "core/RecordingState.h"

#include <QObject>
#include <QString>
#include <functional>

// What the start of a take asks of the session that owns the takes.
class TakeOwner
{
public:
    virtual ~TakeOwner() = default;

    // Makes a new take the session's own; a previous one still delivering is let go.
    virtual DictationTake& beginTake() = 0;
    virtual DictationTake* runningTake() const = 0;
    // Both return at once and do their work on the next turn of the event loop.
    virtual void showRecordingWindow() = 0;
    virtual void hideRecordingWindow() = 0;
    virtual void redrawIcon(const RecordingState& state) = 0;
    // The running take has recorded for as long as a take may.
    virtual void stopAtMaximumDuration() = 0;
    // A take could not start, for the reason the user is shown.
    virtual void reportStartFailure(const QString& message) = 0;
};

// The start of a take: its route makes the model ready, then the take begins recording with the
// live engine its route feeds.
class DictationStarter : public QObject, private TakeStart
{
    Q_OBJECT
public:
    DictationStarter(const SessionDependencies& session, TakeOwner& owner, RecognitionRoutes& routes,
        RecordingStateMachine& states, QObject* parent = nullptr);

    // Tells the user when `model` cannot run and which model transcribes instead, then makes the
    // model ready when it is not and begins recording.
    void prepareAndBegin(const AIModel& model);
    // Begins a take of the current model: sounds, mute, overlay, capture and its route's live engine.
    void beginRecording() override;

private:
    void reportStartFailure(const QString& message) override { m_owner.reportStartFailure(message); }
    bool isShortcutHeld() const override;
    // Tells the user, once, when the model they chose cannot run and `current` transcribes instead.
    void announceStandIn(const AIModel& current);

    const SessionDependencies& m_session;
    TakeOwner& m_owner;
    RecognitionRoutes& m_routes;
    RecordingStateMachine& m_states;
    // The chosen model and reason last announced as standing aside; empty while none does.
    QString m_announcedStandIn;
};
