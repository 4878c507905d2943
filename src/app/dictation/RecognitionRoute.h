#pragma once

#include "app/dictation/SessionDependencies.h"
#include "core/AIModel.h"
#include "core/Expected.h"
#include "core/RecordingSession.h"
#include "core/RecordingState.h"
#include "core/WhisperTranscriptionResult.h"
#include "services/audio/AudioManager.h"
#include "services/recognition/CloudStreamingSession.h"
#include "services/recognition/TranscriptionEngine.h"
#include "services/recognition/WhisperEngine.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class DictationTake;
class RecordingStateMachine;

// What a route hands back to the session that runs the takes.
// Where a route's preparation of the model hands the take's start on.
class TakeStart
{
public:
    virtual ~TakeStart() = default;

    // The model is ready: the take begins recording.
    virtual void beginRecording() = 0;
    virtual void reportStartFailure(const QString& message) = 0;
    // The user still holds the shortcut that asked for the take.
    virtual bool isShortcutHeld() const = 0;
};

class RouteHost
{
public:
    virtual ~RouteHost() = default;

    virtual void redrawIcon(const RecordingState& state) = 0;
    // Hides the recording overlays on the next turn of the event loop.
    virtual void hideRecordingWindow() = 0;
    // The one writer of the session's recording state.
    virtual RecordingStateMachine& recordingStates() = 0;
    // Engines may answer on their own threads; the take is looked at on the main thread only.
    virtual void runOnMainThread(std::function<void()> work) = 0;
    // `take` is still the session's running take, waiting for its transcript.
    virtual bool isAwaitingTranscript(const QPointer<DictationTake>& take) const = 0;

    // The common end of a failed transcription.
    virtual void failTranscription(const QString& message) = 0;
};

// Where a take's transcript goes: the result pipeline takes it from the routes directly.
class TranscriptSink
{
public:
    virtual ~TranscriptSink() = default;

    virtual void handleWhisperResult(
        Expected<WhisperTranscriptionResult, WhisperEngine::WhisperError> result, DictationTake* take)
        = 0;
    virtual void handleAppleSpeechResult(
        Expected<QString, TranscriptionEngine::TranscriptionError> result, DictationTake* take)
        = 0;
    // A cloud service's transcript of `take`, recorded with `model` for `duration` seconds.
    virtual void handleCloudResult(Expected<QString> result, const AIModel& model, double duration, DictationTake* take)
        = 0;
};

// What a stored recording's new transcription came to; none when it ends without a word to the user.
struct RetranscriptionAnswer
{
    Expected<QString> transcript;
    QString provider;
    QString model;
    std::optional<QString> successNotice;
    // The route tells the user of a failure.
    bool notices = true;
};
using RetranscriptionDone = std::function<void(std::optional<RetranscriptionAnswer>)>;

// How a take is recognised: the model made ready, the live engine fed while the capture runs, the
// stopped recording turned into a transcript, and what is let go when the take ends early. Routes live
// as long as the session and serve every take of their road.
class RecognitionRoute
{
public:
    RecognitionRoute(const SessionDependencies& session, RouteHost& host, TranscriptSink& sink)
        : m_session(session)
        , m_host(host)
        , m_sink(sink)
    { }
    virtual ~RecognitionRoute() = default;
    RecognitionRoute(const RecognitionRoute&) = delete;
    RecognitionRoute& operator=(const RecognitionRoute&) = delete;

    // The engine recorded in a take's session.
    virtual RecordingEngineKind engineKind() const = 0;

    // Makes `model` ready when it is not, then has `start` begin recording; `start` outlives the
    // routes.
    virtual void prepareAndBegin(const AIModel& model, TakeStart& start);
    // Loads `model` in the background when that is useful; a failure stays silent.
    virtual void preload(const AIModel& model);
    // A take whose model is still being prepared begins once it is ready, however long that takes.
    virtual bool beginsAfterAnyPreparation() const { return false; }

    // The format the capture's conversion makes at the stop.
    virtual AudioManager::AudioEngine captureTarget() const { return AudioManager::AudioEngine::whisper; }
    // The capture keeps the whole take's samples for the engine.
    virtual bool accumulatesSamples() const { return false; }
    // Acquires what the take needs before the capture starts.
    virtual void willStartCapture(DictationTake& take, const AIModel& model);
    // Connects the live engine to the capture that now records; false when the engine failed at once
    // and its failure has already ended the take.
    virtual bool startLive(DictationTake& take, AudioManager& audio);

    // The voice-activity check decides whether the stopped take held speech.
    virtual bool checksSpeech(const DictationTake& take) const;
    // Turns the stopped take's recording into its transcript, which reaches the host.
    virtual void transcribe(DictationTake& take, std::optional<QByteArray> bytes, double duration) = 0;
    // Drops what the live engine still holds for a take that ends without a transcript.
    virtual void cancel(DictationTake& take);

    // Transcribes a stored recording again with `model`.
    virtual void retranscribe(const AIModel& model, const QByteArray& audio, RetranscriptionDone done) = 0;

protected:
    // An engine completion that hands its result to `deliver` on the main thread, for `take` only while
    // it exists.
    template <typename Result>
    std::function<void(Result)> resultCallback(
        DictationTake& take, void (TranscriptSink::*deliver)(Result, DictationTake*));

    // The engine of `model` is not part of this build: the take cannot run.
    static QString engineUnavailableMessage(const AIModel& model);

    // Held weakly by the completions of engines, which may answer after the session has gone.
    QPointer<QObject> lifetime() { return &m_lifetime; }

    const SessionDependencies& m_session;
    RouteHost& m_host;
    TranscriptSink& m_sink;
    // Also the context of work queued for a later turn.
    QObject m_lifetime;
};

template <typename Result>
std::function<void(Result)> RecognitionRoute::resultCallback(
    DictationTake& take, void (TranscriptSink::*deliver)(Result, DictationTake*))
{
    // The take is the session's child: while it exists, so does the host.
    return [host = &m_host, sink = &m_sink, owner = QPointer<DictationTake>(&take), deliver](Result result) {
        if (!owner)
            return;
        host->runOnMainThread([sink, owner, deliver, result = std::move(result)]() mutable {
            if (owner)
                (sink->*deliver)(std::move(result), owner.data());
        });
    };
}
