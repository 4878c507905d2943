#pragma once

#include "app/dictation/RecognitionRoutes.h"
#include "app/dictation/RecordingStateMachine.h"
#include "app/dictation/SessionDependencies.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <optional>
#include <qcoro/qcorotask.h>

class DictationTake;

// The stop of a take, the same for every route: the capture ends and the take lets go of its hooks
// and muting, a take without speech is dropped, and the take's route turns the recording into its
// transcript while a safety timer guards the wait.
class DictationStopper : public QObject
{
    Q_OBJECT
public:
    DictationStopper(const SessionDependencies& session, RecognitionRoutes& routes, RecordingStateMachine& states,
        RouteHost& host, QObject* parent = nullptr);

    // Stops the recording `take`; a `discarded` take (a quick tap's) ends without its stop sound,
    // notice or transcript.
    void stop(DictationTake& take, bool discarded);
    // A take that fails while it still records: the capture ends and what the start changed is undone.
    void endCaptureOfFailedTake(DictationTake& take);

    // Seconds the safety timer gives a take of `duration` seconds to produce its transcript.
    static double processingTimeout(double duration);

private:
    // The part of a stop that needs the take's audio: it runs once the capture's conversion returns,
    // and only while the take is still the session's running one.
    static QCoro::Task<> finishStopAfterConversion(QCoro::Task<std::optional<QByteArray>> conversion,
        QPointer<DictationStopper> stopper, QPointer<DictationTake> take, bool discarded);
    void handOffStoppedTake(DictationTake& take, std::optional<QByteArray> bytes, bool discarded);
    // Ends the capture at once and releases the take's buffer hooks, length cap and muting; the
    // returned task yields the take's audio in the format `target` needs, when there is any, once the
    // capture's conversion queue has made it.
    QCoro::Task<std::optional<QByteArray>> endCapture(DictationTake& take, AudioManager::AudioEngine target);
    void armProcessingTimeout(DictationTake& take, double duration);
    // The safety timer of `take`: it has waited too long for its transcript.
    void handleProcessingTimeout(double timeout, DictationTake* take);

    const SessionDependencies& m_session;
    RecognitionRoutes& m_routes;
    RecordingStateMachine& m_states;
    RouteHost& m_host;
};
