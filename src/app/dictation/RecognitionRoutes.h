#pragma once

#include "app/dictation/CloudRoutes.h"
#include "app/dictation/LocalRoutes.h"

#include <memory>

// Which route recognises a model: the one place that looks at a model's backend.
class RecognitionRoutes
{
public:
    RecognitionRoutes(const SessionDependencies& session, RouteHost& host, TranscriptSink& sink);

    // The route of a take of `model`; System Speech when no model is chosen, and when the chosen
    // Whisper model's files are not usable.
    RecognitionRoute& routeFor(const std::optional<AIModel>& model) const;
    // The route of `take`: the one it started with, else the one of its session's engine, else the
    // current model's.
    RecognitionRoute& routeFor(const DictationTake& take) const;
    // The route of a take whose session was recorded with `session`'s engine.
    RecognitionRoute& routeFor(const RecordingSession& session) const;
    // The route that loads `model` ahead of its first take; a Whisper model is worth a load attempt
    // even when its files look unusable now.
    RecognitionRoute& preloadRouteFor(const AIModel& model) const;
    // The route that transcribes a stored recording again with `model`.
    RecognitionRoute& retranscriptionRouteFor(const AIModel& model) const;
    // Drops the late live results of a discarded take: a local take ends both on-device live engines,
    // since a fallback may have fed either; a cloud take ends its own stream.
    void discard(DictationTake& take) const;
    // `model` is a Whisper model whose files are usable.
    bool runsWhisper(const std::optional<AIModel>& model) const;
    // `model`'s own engine cannot run it, and System Speech transcribes its takes instead.
    bool fallsBackToSystemSpeech(const AIModel& model) const;

private:
    RecognitionRoute& cloudRouteFor(AIModelBackend backend) const;

    const SessionDependencies& m_session;
    // Looking a route up leaves the registry as it is; the routes it hands out do the work.
    mutable SystemSpeechRoute m_systemSpeech;
    mutable WhisperRoute m_whisper;
    mutable OnDeviceBatchRoute m_parakeet;
    mutable OnDeviceBatchRoute m_senseVoice;
    mutable OnDeviceBatchRoute m_paraformer;
    mutable CloudBatchRoute m_groq;
    mutable CloudLiveRoute m_deepgram;
    // A cloud model of a provider without a route: its takes fail with what the user can do.
    mutable CloudBatchRoute m_unknownCloud;
};
