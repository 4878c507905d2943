#include "core/RecordingSession.h"

#include "core/Clock.h"

RecordingEngineKind RecordingSession::engineKindFor(const AIModel& model, bool whisperUsable)
{
    // Order matters: a Whisper model that cannot run falls back to the system recognizer even when
    // it is listed as a cloud model.
    if (model.backend == AIModelBackend::whisper && !whisperUsable)
        return RecordingEngineKind::appleSpeech();
    if (model.category == ModelCategory::cloud)
        return RecordingEngineKind::cloud();
    switch (model.backend) {
    case AIModelBackend::appleSpeech:
        return RecordingEngineKind::appleSpeech();
    case AIModelBackend::whisper:
        return RecordingEngineKind::whisper();
    case AIModelBackend::parakeet:
        return RecordingEngineKind::fluidBatch(QStringLiteral("parakeet"));
    case AIModelBackend::senseVoice:
        return RecordingEngineKind::fluidBatch(QStringLiteral("senseVoice"));
    case AIModelBackend::paraformer:
        return RecordingEngineKind::fluidBatch(QStringLiteral("paraformer"));
    case AIModelBackend::groq:
    case AIModelBackend::deepgram:
    case AIModelBackend::openAI:
        return RecordingEngineKind::cloud();
    }
    return RecordingEngineKind::appleSpeech();
}

RecordingSession RecordingSession::make(const AIModel& model, bool whisperUsable)
{
    return make(model, engineKindFor(model, whisperUsable));
}

RecordingSession RecordingSession::make(const AIModel& model, RecordingEngineKind kind)
{
    return RecordingSession { QUuid::createUuid(), model.id, model.name, std::move(kind), Clock::shared().now() };
}
