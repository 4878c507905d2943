/*
 * Looks up the model id held in the settings and hands a finished recording to that model's
 * backend, reporting one text or error through the completion. The Whisper and Parakeet routes
 * load the model first when the engine does not already hold it, while the Groq and Deepgram
 * routes share one upload path. A Parakeet failure, in loading or in decoding, moves on to a
 * usable Whisper model if one is installed. The engines and services come from provider functions
 * that are asked again for each use, so callers check the pointer each time. Callbacks and
 * coroutines that outlive a call guard themselves with QPointer.
 */
#include "services/recognition/TranscriptionRouter.h"

#include "services/models/ModelManager.h"
#include "services/recognition/DeepgramTranscriptionService.h"
#include "services/recognition/GroqTranscriptionService.h"
#include "services/recognition/ParakeetEngine.h"
#include "services/recognition/WhisperEngine.h"
#include "services/recognition/WhisperFallbackModel.h"
#include "services/settings/AppSettings.h"

#include <QPointer>

namespace {
using TranscriptionError = TranscriptionEngine::TranscriptionError;

Unexpected<TranscriptionError> routeFailure(TranscriptionError::Case kind)
{
    return unexpected(TranscriptionError(kind));
}
} // namespace

TranscriptionRouter::TranscriptionRouter(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{ }

// Used for Parakeet and cloud texts; the Whisper route passes the engine's text on as it came.
QString TranscriptionRouter::corrected(const QString& text) const
{
    return m_deps.spokenSelfCorrections ? m_deps.spokenSelfCorrections(text) : text;
}

// Returns a copy, so the result does not depend on the manager's list. Without a manager the
// answer is the same as for an unknown id.
std::optional<AIModel> TranscriptionRouter::catalogModel(const QString& id) const
{
    ModelManager* manager = m_deps.modelManager ? m_deps.modelManager() : nullptr;
    if (!manager)
        return std::nullopt;
    for (const AIModel& model : manager->availableModels()) {
        if (model.id == id)
            return model;
    }
    return std::nullopt;
}

void TranscriptionRouter::transcribe(const QByteArray& audio, TextCompletion completion)
{
    // Fails inside this call, so a caller must be ready for the completion to run before
    // transcribe returns.
    if (audio.isEmpty()) {
        completion(routeFailure(TranscriptionError::Case::noAudioData));
        return;
    }
    const QString selectedId = m_deps.settings().defaultTranscriptionModel();
    const std::optional<AIModel> model = catalogModel(selectedId);
    // An id the catalog does not know ends at system speech. The dereferences of model below are
    // sound because the whisper and parakeet values can only have come from a model that was
    // found.
    AIModelBackend backend = model ? model->backend : AIModelBackend::appleSpeech;
    // A Whisper model the manager reports as unavailable gives way to system speech. The provider
    // can be called unchecked, since a whisper backend means catalogModel has already gone through
    // it, but its pointer is fetched anew and so tested again.
    if (backend == AIModelBackend::whisper) {
        ModelManager* manager = m_deps.modelManager();
        if (!manager || !manager->isModelAvailable(*model))
            backend = AIModelBackend::appleSpeech;
    }
    switch (backend) {
    case AIModelBackend::whisper:
        transcribeWithWhisper(audio, model->id, std::move(completion));
        return;
    case AIModelBackend::parakeet:
        transcribeWithParakeet(audio, model->id, std::move(completion));
        return;
    case AIModelBackend::groq:
        transcribeWithGroq(audio, std::move(completion));
        return;
    case AIModelBackend::deepgram:
        transcribeWithDeepgram(audio, std::move(completion));
        return;
    // Backends without a route here share system speech. With no default label, a compiler that
    // checks switches over enums can point out a newly added backend.
    case AIModelBackend::appleSpeech:
    case AIModelBackend::senseVoice:
    case AIModelBackend::paraformer:
    case AIModelBackend::openAI:
        m_deps.systemSpeech(audio, std::move(completion));
        return;
    }
}

void TranscriptionRouter::transcribeWithWhisper(
    const QByteArray& audio, const QString& modelId, TextCompletion completion)
{
    // Looked up by id here because parakeetFallback also enters with a model that transcribe never
    // saw.
    const std::optional<AIModel> model = catalogModel(modelId);
    if (!model) {
        completion(routeFailure(TranscriptionError::Case::processingError));
        return;
    }
    WhisperEngine* whisper = m_deps.whisperEngine ? m_deps.whisperEngine() : nullptr;
    if (!whisper) {
        completion(routeFailure(TranscriptionError::Case::unavailable));
        return;
    }
    // Every Whisper failure is reported alike; the engine's own error is not passed on.
    auto finish = [completion](Expected<WhisperTranscriptionResult, WhisperEngine::WhisperError> result) {
        if (result.hasValue())
            completion(result->outputText);
        else
            completion(routeFailure(TranscriptionError::Case::processingError));
    };
    // The engine names its loaded model only by display name, so names are compared, not ids. With
    // nothing loaded the optional is empty and matches no name.
    if (whisper->isAvailable() && whisper->loadedModelName() == model->name) {
        whisper->transcribe(audio, finish);
        return;
    }
    // Loading ends on a later turn, by which time the engine may have been destroyed; the guarded
    // pointer then reads null.
    QPointer<WhisperEngine> engine(whisper);
    whisper->loadModel(*model, [engine, audio, finish](Expected<void, WhisperEngine::WhisperError> loaded) {
        if (!loaded.hasValue() || !engine) {
            // A load that succeeded for an engine now gone has no error of its own, so a default
            // one stands in. The caller sees processingError in both cases, because finish drops
            // the detail.
            finish(unexpected(loaded.hasValue() ? WhisperEngine::WhisperError() : loaded.error()));
            return;
        }
        engine->transcribe(audio, finish);
    });
}

void TranscriptionRouter::transcribeWithParakeet(
    const QByteArray& audio, const QString& modelId, TextCompletion completion)
{
    const std::optional<AIModel> model = catalogModel(modelId);
    if (!model) {
        completion(routeFailure(TranscriptionError::Case::processingError));
        return;
    }
    ParakeetEngine* parakeet = m_deps.parakeetEngine ? m_deps.parakeetEngine() : nullptr;
    if (!parakeet) {
        completion(routeFailure(TranscriptionError::Case::unavailable));
        return;
    }
    // Unlike Whisper, this engine reports the id of its loaded model, so ids are compared.
    if (parakeet->isAvailable() && parakeet->currentModelID() == model->id) {
        // The returned task is dropped on purpose: a QCoro task starts at once and runs on to its
        // end without an owner.
        static_cast<void>(runParakeet(audio, *model, std::move(completion)));
        return;
    }
    QPointer<TranscriptionRouter> self(this);
    parakeet->loadModel(*model, [self, audio, model = *model, completion](Expected<void> loaded) {
        // When the router has gone during the load, the completion is dropped without being
        // called.
        if (!self)
            return;
        if (loaded.hasValue())
            static_cast<void>(self->runParakeet(audio, model, completion));
        else
            self->parakeetFallback(audio, loaded.error(), completion);
    });
}

// The parameters are taken by value so that the coroutine owns them across its suspension, after
// the caller's references have ended.
QCoro::Task<> TranscriptionRouter::runParakeet(QByteArray audio, AIModel model, TextCompletion completion)
{
    Q_UNUSED(model)
    QPointer<TranscriptionRouter> self(this);
    // The provider itself was tested by transcribeWithParakeet, through which both calls to this
    // method pass; only the engine can have gone since.
    ParakeetEngine* parakeet = m_deps.parakeetEngine();
    if (!parakeet) {
        completion(routeFailure(TranscriptionError::Case::unavailable));
        co_return;
    }
    const Expected<WhisperTranscriptionResult> result = co_await parakeet->transcribe(audio);
    // Nothing of the router may be touched after the wait until this check has passed, as
    // corrected and parakeetFallback both read m_deps.
    if (!self)
        co_return;
    if (result.hasValue())
        completion(corrected(result->outputText));
    else
        parakeetFallback(audio, result.error(), completion);
}

// Reached with a load error or a decoding error. Once a Whisper model takes over, the Parakeet
// error is no longer reported: if Whisper fails too, the caller gets Whisper's failure. Only
// without such a model is the given error wrapped and passed on.
void TranscriptionRouter::parakeetFallback(const QByteArray& audio, const Error& error, TextCompletion completion)
{
    ModelManager* manager = m_deps.modelManager ? m_deps.modelManager() : nullptr;
    if (manager) {
        if (const std::optional<AIModel> fallback = firstUsableWhisperModel(*manager)) {
            transcribeWithWhisper(audio, fallback->id, std::move(completion));
            return;
        }
    }
    completion(unexpected(TranscriptionError::recognitionError(error)));
}

void TranscriptionRouter::transcribeWithGroq(const QByteArray& audio, TextCompletion completion)
{
    transcribeInCloud(AIModelBackend::groq, m_deps.settings().groqAPIKey(), audio, std::move(completion));
}

void TranscriptionRouter::transcribeWithDeepgram(const QByteArray& audio, TextCompletion completion)
{
    transcribeInCloud(AIModelBackend::deepgram, m_deps.settings().deepgramAPIKey(), audio, std::move(completion));
}

void TranscriptionRouter::transcribeInCloud(
    AIModelBackend backend, const QString& key, const QByteArray& audio, TextCompletion completion)
{
    // Only the chosen backend's service is ever filled in, so the test below for both being null
    // really asks whether the chosen one is missing.
    CloudBatchTranscription::Services services;
    if (backend == AIModelBackend::groq && m_deps.groqService)
        services.groq = m_deps.groqService();
    if (backend == AIModelBackend::deepgram && m_deps.deepgramService)
        services.deepgram = m_deps.deepgramService();
    // An empty key ends here as unavailable, before any upload is begun.
    if (key.isEmpty() || (!services.groq && !services.deepgram)) {
        completion(routeFailure(TranscriptionError::Case::unavailable));
        return;
    }
    static_cast<void>(runCloud(services, backend, audio, key, std::move(completion)));
}

QCoro::Task<> TranscriptionRouter::runCloud(CloudBatchTranscription::Services services, AIModelBackend backend,
    QByteArray audio, QString key, TextCompletion completion)
{
    QPointer<TranscriptionRouter> self(this);
    // The settings are read before the first suspension, so a change made during the upload does
    // not affect it and the reference is not used afterwards.
    AppSettings& settings = m_deps.settings();
    const auto language
        = CloudBatchTranscription::languageCode(settings.autoDetectLanguage(), settings.preferredLanguage());
    Expected<QString> result = QString();
    result = co_await CloudBatchTranscription::transcribe(services, backend, audio, language, key);
    if (!self)
        co_return;
    if (result.hasValue())
        completion(corrected(*result));
    else
        completion(unexpected(TranscriptionError::recognitionError(result.error())));
}
