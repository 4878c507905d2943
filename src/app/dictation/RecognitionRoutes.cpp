/*
 * Maps a model, a take or a recorded session to one of the route objects built once here and
 * handed out by reference. A take is resolved from its own route first, then its session's engine,
 * then the current model, so a take that holds its route keeps it when the user picks another
 * model. Starting, preloading and re-transcribing have separate lookups because they treat a
 * Whisper model that cannot run differently. Discarding a take resolves its route the same way and
 * then chooses between the cloud and the local clean-up.
 */
#include "app/dictation/RecognitionRoutes.h"

#include "app/dictation/DictationTake.h"
#include "core/TextMetrics.h"
#include "services/settings/AppSettings.h"

namespace {
CloudBatchRoute::Provider groqProvider()
{
    using Provider = GroqTranscriptionService::Provider;
    return { AIModelBackend::groq, [](const AppSettings& settings) { return settings.groqAPIKey(); },
        QStringLiteral("Cloud transcription API key not configured. Add a Groq (")
            + GroqTranscriptionService::keyPrefix(Provider::groq) + QStringLiteral("…) or xAI Grok (")
            + GroqTranscriptionService::keyPrefix(Provider::xai) + QStringLiteral("…) key in Settings > API Keys."),
        // A Groq-compatible key of xAI goes to xAI: the labels name who really transcribes.
        [](const QString& key) -> CloudBatchRoute::Labels {
            // Trimmed first, so that white space around a pasted key cannot sway the choice of
            // provider.
            const Provider kind = GroqTranscriptionService::providerFor(TextMetrics::trimmed(key));
            return { GroqTranscriptionService::displayName(kind),
                kind == Provider::xai ? QStringLiteral("stt") : QStringLiteral("whisper-large-v3-turbo") };
        } };
}

CloudBatchRoute::Provider deepgramProvider()
{
    return { AIModelBackend::deepgram, [](const AppSettings& settings) { return settings.deepgramAPIKey(); },
        QStringLiteral("Deepgram API key not configured. Please add your API key in Settings > API Keys."),
        [](const QString&) -> CloudBatchRoute::Labels {
            return { QStringLiteral("Deepgram"), QStringLiteral("nova-2") };
        } };
}
} // namespace

// Members are initialised in the order the header declares them, so m_systemSpeech must stay
// declared ahead of the three on-device batch routes that receive it. The engine pointers are
// passed on as they are, null included.
RecognitionRoutes::RecognitionRoutes(const SessionDependencies& session, RouteHost& host, TranscriptSink& sink)
    : m_session(session)
    , m_systemSpeech(session, host, sink)
    , m_whisper(session, host, sink)
    , m_parakeet(session, host, sink,
          { QStringLiteral("parakeet"), QStringLiteral("Parakeet"), session.parakeetEngine, session.parakeetEngine,
              true },
          m_systemSpeech)
    , m_senseVoice(session, host, sink,
          { QStringLiteral("senseVoice"), QStringLiteral("SenseVoice"), session.senseVoiceEngine, nullptr, false },
          m_systemSpeech)
    , m_paraformer(session, host, sink,
          { QStringLiteral("paraformer"), QStringLiteral("Paraformer"), session.paraformerEngine, nullptr, false },
          m_systemSpeech)
    , m_groq(session, host, sink, groqProvider())
    , m_deepgram(session, host, sink, deepgramProvider())
    , m_unknownCloud(session, host, sink, std::nullopt)
{ }

bool RecognitionRoutes::runsWhisper(const std::optional<AIModel>& model) const
{
    // An empty optional ends the test before it is dereferenced.
    return model && model->backend == AIModelBackend::whisper && m_session.modelManager.isModelAvailable(*model);
}

bool RecognitionRoutes::fallsBackToSystemSpeech(const AIModel& model) const
{
    return model.backend == AIModelBackend::whisper && !runsWhisper(model);
}

RecognitionRoute& RecognitionRoutes::cloudRouteFor(AIModelBackend backend) const
{
    switch (backend) {
    case AIModelBackend::groq:
        return m_groq;
    case AIModelBackend::deepgram:
        return m_deepgram;
    default:
        // openAI lands here, and so does an on-device backend listed under the cloud category: the
        // caller gets a route in every case.
        return m_unknownCloud;
    }
}

RecognitionRoute& RecognitionRoutes::routeFor(const std::optional<AIModel>& model) const
{
    if (!model)
        return m_systemSpeech;
    // Order matters: a Whisper model that cannot run falls back to the system recognizer even when
    // it is listed as a cloud model.
    if (model->backend == AIModelBackend::whisper)
        return runsWhisper(model) ? static_cast<RecognitionRoute&>(m_whisper) : m_systemSpeech;
    // The category outranks the backend from here on: a Parakeet model listed as cloud goes to
    // cloudRouteFor and ends at m_unknownCloud, not at m_parakeet.
    if (model->category == ModelCategory::cloud)
        return cloudRouteFor(model->backend);
    switch (model->backend) {
    case AIModelBackend::parakeet:
        return m_parakeet;
    case AIModelBackend::senseVoice:
        return m_senseVoice;
    case AIModelBackend::paraformer:
        return m_paraformer;
    case AIModelBackend::groq:
    case AIModelBackend::deepgram:
    case AIModelBackend::openAI:
        // Reached by a model with a cloud backend that is not listed in the cloud category.
        return cloudRouteFor(model->backend);
    case AIModelBackend::appleSpeech:
    case AIModelBackend::whisper:
        break;
    }
    return m_systemSpeech;
}

RecognitionRoute& RecognitionRoutes::routeFor(const DictationTake& take) const
{
    if (take.route)
        return *take.route;
    if (take.session())
        return routeFor(*take.session());
    return routeFor(m_session.modelManager.currentModel());
}

RecognitionRoute& RecognitionRoutes::routeFor(const RecordingSession& session) const
{
    // The recorded engine kind is taken as it stands. A Whisper session gets m_whisper even if the
    // model's files have since become unusable, where the lookup by model would give
    // m_systemSpeech.
    switch (session.kind.kind()) {
    case RecordingEngineKind::Case::whisper:
        return m_whisper;
    case RecordingEngineKind::Case::appleSpeech:
        return m_systemSpeech;
    case RecordingEngineKind::Case::fluidBatch:
        if (session.kind.backend() == QLatin1String("senseVoice"))
            return m_senseVoice;
        if (session.kind.backend() == QLatin1String("paraformer"))
            return m_paraformer;
        // Any other backend string of a batch session counts as Parakeet.
        return m_parakeet;
    case RecordingEngineKind::Case::cloud:
        break;
    }
    // The provider of a cloud session is found through its model's id. If that model has left the
    // list, the current model's backend decides; when the current model is an on-device one,
    // cloudRouteFor answers with m_unknownCloud.
    for (const AIModel& model : m_session.modelManager.availableModels()) {
        if (model.id == session.modelID)
            return cloudRouteFor(model.backend);
    }
    if (const std::optional<AIModel> current = m_session.modelManager.currentModel())
        return cloudRouteFor(current->backend);
    return m_unknownCloud;
}

RecognitionRoute& RecognitionRoutes::preloadRouteFor(const AIModel& model) const
{
    if (model.backend == AIModelBackend::whisper)
        return m_whisper;
    return routeFor(model);
}

RecognitionRoute& RecognitionRoutes::retranscriptionRouteFor(const AIModel& model) const
{
    // Cloud is tested before Whisper, the reverse of routeFor: a Whisper model listed as cloud
    // ends at m_unknownCloud here.
    if (model.category == ModelCategory::cloud)
        return cloudRouteFor(model.backend);
    // A stored recording is worth a load attempt even when the model's files look unusable now.
    if (model.backend == AIModelBackend::whisper && !model.isBuiltIn)
        return m_whisper;
    if (model.backend == AIModelBackend::parakeet)
        return m_parakeet;
    // SenseVoice, Paraformer and built-in Whisper models outside the cloud category end here too.
    return m_systemSpeech;
}

void RecognitionRoutes::discard(DictationTake& take) const
{
    RecognitionRoute& route = routeFor(take);
    // The routes are told apart by address. A new cloud route must join this test, or its takes
    // would go down the local branch and its own cancel would not run.
    if (&route == &m_groq || &route == &m_deepgram || &route == &m_unknownCloud) {
        route.cancel(take);
        return;
    }
    m_whisper.cancel(take);
    m_systemSpeech.cancel(take);
}
