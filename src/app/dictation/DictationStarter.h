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

// The start of a take: its route makes the model ready, then the take begins recording with the
// live engine its route feeds.
class DictationStarter : public QObject
{
    Q_OBJECT
public:
    template <typename T> using ServiceProvider = SessionDependencies::ServiceProvider<T>;

    // What the start works with of the session that owns the takes.
    struct Dependencies
    {
        const SessionDependencies& session;
        // The session's services it caches once found.
        ServiceProvider<AudioManager> audioManager = {};
        // Makes a new take the session's own.
        std::function<DictationTake&()> beginTake = {};
        std::function<DictationTake*()> runningTake = {};
        std::function<void(const RecordingState&)> redrawIcon = {};
        std::function<void(bool visible)> setRecordingWindowVisible = {};
        // The running take has recorded for as long as a take may.
        std::function<void()> reachedMaximumDuration = {};
    };

    DictationStarter(
        Dependencies dependencies, RecognitionRoutes& routes, RecordingStateMachine& states, QObject* parent = nullptr);

    // Tells the user when `model` cannot run and which model transcribes instead, then makes the
    // model ready when it is not and begins recording.
    void prepareAndBegin(const AIModel& model);
    // Begins a take of the current model: sounds, mute, overlay, capture and its route's live engine.
    void beginRecording();

private:
    template <typename T> static T* resolveService(const ServiceProvider<T>& provider)
    {
        return provider ? provider() : nullptr;
    }

    // Tells the user, once, when the model they chose cannot run and `current` transcribes instead.
    void announceStandIn(const AIModel& current);

    Dependencies m_deps;
    RecognitionRoutes& m_routes;
    RecordingStateMachine& m_states;
    // The chosen model and reason last announced as standing aside; empty while none does.
    QString m_announcedStandIn;
};
