// Re-transcription: a stored recording transcribed again with the current model, beside the
// dictation session and without touching it. The caller stores the result in the history.

#include "app/AppCoordinator.h"
#include "core/TextMetrics.h"
#include "services/notices/NotificationManager.h"
#include "services/records/RecordingFiles.h"
#include "services/settings/AppSettings.h"

#include <QFile>
#include <QFileInfo>

namespace {
const QString kRetranscriptionFailedTitle = QStringLiteral("Re-Transcription Failed");
const QString kRetranscriptionCompleteTitle = QStringLiteral("Re-Transcription Complete");
} // namespace

// What one request carries from its start to its completion.
struct AppCoordinator::RetranscriptionRequest
{
    TranscriptionHistoryItem item;
    AIModel model;
    QByteArray audio;
    QDateTime start;
    RetranscriptionCompletion completion;
};

void AppCoordinator::retranscribe(const TranscriptionHistoryItem& item, RetranscriptionCompletion completion)
{
    if (!item.audioFilePath) {
        completion(std::nullopt);
        return;
    }
    // The path comes from stored data: only a recording of ours is read, as only one is deleted.
    TranscriptionHistoryManager* history = resolveService(m_deps.historyManager);
    if (!history || !RecordingFiles::isInside(history->recordingsDirectory(), *item.audioFilePath)) {
        showRetranscriptionFailure(
            QStringLiteral("The recording is not in Sayloren's recordings folder, so it was not read."));
        completion(std::nullopt);
        return;
    }
    if (!QFileInfo::exists(*item.audioFilePath)) {
        completion(std::nullopt);
        return;
    }
    const std::optional<AIModel> model
        = m_deps.modelManager ? m_deps.modelManager->currentModel() : std::optional<AIModel>();
    if (!model) {
        showRetranscriptionFailure(QStringLiteral("Please select a transcription model first."));
        completion(std::nullopt);
        return;
    }
    QFile file(*item.audioFilePath);
    if (!file.open(QIODevice::ReadOnly)) {
        completion(std::nullopt);
        return;
    }
    auto request = std::make_shared<RetranscriptionRequest>();
    request->item = item;
    request->model = *model;
    request->audio = file.readAll();
    request->start = m_deps.clock.now();
    request->completion = std::move(completion);

    if (model->category == ModelCategory::cloud)
        retranscribeInCloud(std::move(request));
    else if (model->backend == AIModelBackend::whisper && !model->isBuiltIn)
        retranscribeWithWhisper(std::move(request));
    else if (model->backend == AIModelBackend::parakeet)
        retranscribeWithParakeet(std::move(request));
    else
        retranscribeWithEngine(std::move(request));
}

void AppCoordinator::showRetranscriptionFailure(const QString& body)
{
    m_deps.notificationManager.showNotification(kRetranscriptionFailedTitle, body, false);
}

void AppCoordinator::completeRetranscription(const std::shared_ptr<RetranscriptionRequest>& request,
    Expected<QString> transcript, const QString& provider, const QString& modelLabel,
    const std::optional<QString>& successNotice, bool notices)
{
    if (!transcript) {
        if (notices)
            showRetranscriptionFailure(transcript.error().message);
        request->completion(std::nullopt);
        return;
    }
    // A blank transcript would replace the stored text with nothing: it counts as a failure.
    if (TextMetrics::trimmed(*transcript).isEmpty()) {
        if (notices)
            showRetranscriptionFailure(QStringLiteral("No speech was recognised."));
        request->completion(std::nullopt);
        return;
    }
    const double latency = Clock::secondsBetween(request->start, m_deps.clock.now());
    TranscriptionProcessingMetadata metadata;
    metadata.transcriptionProvider = provider;
    metadata.transcriptionModel = modelLabel;
    metadata.audioByteCount = request->audio.size();
    metadata.recordingDuration = request->item.duration;
    metadata.transcriptionLatency = latency;
    metadata.totalLatency = latency;
    if (request->item.processingMetadata)
        metadata.qualityFeedback = request->item.processingMetadata->qualityFeedback;
    if (successNotice)
        m_deps.notificationManager.showNotification(kRetranscriptionCompleteTitle, *successNotice, false);
    request->completion(RetranscriptionResult { *transcript, *transcript, metadata });
}

void AppCoordinator::retranscribeInCloud(std::shared_ptr<RetranscriptionRequest> request)
{
    const AIModelBackend backend = request->model.backend;
    QString key;
    if (backend == AIModelBackend::groq)
        key = m_deps.settings.groqAPIKey();
    else if (backend == AIModelBackend::deepgram)
        key = m_deps.settings.deepgramAPIKey();
    if (key.isEmpty()) {
        request->completion(std::nullopt);
        return;
    }
    QString provider = QStringLiteral("Deepgram");
    QString modelLabel = QStringLiteral("nova-2");
    if (backend == AIModelBackend::groq) {
        // Labelled by who really transcribes: an xAI key goes to xAI.
        using Provider = GroqTranscriptionService::Provider;
        const Provider kind = GroqTranscriptionService::providerFor(TextMetrics::trimmed(key));
        provider = GroqTranscriptionService::displayName(kind);
        modelLabel = kind == Provider::xai ? QStringLiteral("stt") : QStringLiteral("whisper-large-v3-turbo");
    }
    auto run = [](QPointer<AppCoordinator> self, std::shared_ptr<RetranscriptionRequest> request,
                   CloudBatchTranscription::Services services, std::optional<QString> language, QString key,
                   QString provider, QString modelLabel) -> QCoro::Task<> {
        Expected<QString> transcript = QString();
        transcript = co_await CloudBatchTranscription::transcribe(
            services, request->model.backend, request->audio, language, key);
        if (!self)
            co_return;
        self->completeRetranscription(request, std::move(transcript), provider, modelLabel,
            QStringLiteral("Transcription updated with ") + request->model.name + QLatin1Char('.'), true);
    };
    static_cast<void>(run(QPointer<AppCoordinator>(this), std::move(request), cloudBatchServices(), cloudLanguage(),
        key, provider, modelLabel));
}

void AppCoordinator::retranscribeWithWhisper(std::shared_ptr<RetranscriptionRequest> request)
{
    WhisperEngine* engine = whisperEngine();
    if (!engine) {
        showRetranscriptionFailure(request->model.name + QStringLiteral(" is not available in this build."));
        request->completion(std::nullopt);
        return;
    }
    if (engine->isAvailable() && engine->loadedModelName() == request->model.name) {
        handleRetranscriptionModelLoad({}, std::move(request));
        return;
    }
    const AIModel model = request->model;
    engine->loadModel(
        model, [self = QPointer<AppCoordinator>(this), request](Expected<void, WhisperEngine::WhisperError> outcome) {
            if (self)
                self->handleRetranscriptionModelLoad(std::move(outcome), request);
        });
}

void AppCoordinator::handleRetranscriptionModelLoad(
    Expected<void, WhisperEngine::WhisperError> outcome, std::shared_ptr<RetranscriptionRequest> request)
{
    WhisperEngine* engine = whisperEngine();
    if (!outcome || !engine) {
        showRetranscriptionFailure(QStringLiteral("Failed to load model: ")
            + (outcome ? QStringLiteral("the Whisper engine is gone") : outcome.error().description()));
        request->completion(std::nullopt);
        return;
    }
    engine->transcribe(request->audio,
        [self = QPointer<AppCoordinator>(this), request](
            Expected<WhisperTranscriptionResult, WhisperEngine::WhisperError> result) {
            if (!self)
                return;
            Expected<QString> transcript = QString();
            if (result)
                transcript = result->outputText;
            else
                transcript = unexpected(Error(result.error().description()));
            self->completeRetranscription(request, std::move(transcript), QStringLiteral("Local Whisper"),
                request->model.name,
                QStringLiteral("Transcription updated with ") + request->model.name + QLatin1Char('.'), true);
        });
}

void AppCoordinator::retranscribeWithParakeet(std::shared_ptr<RetranscriptionRequest> request)
{
    ParakeetEngine* engine = resolveService(m_deps.parakeetEngine);
    if (!engine) {
        request->completion(std::nullopt);
        return;
    }
    // No notices on this route, neither for success nor for failure.
    auto transcribe = [](QPointer<AppCoordinator> self, QPointer<ParakeetEngine> engine,
                          std::shared_ptr<RetranscriptionRequest> request) -> QCoro::Task<> {
        Expected<WhisperTranscriptionResult> result = unexpected(Error());
        if (engine)
            result = co_await engine->transcribe(request->audio);
        if (!self)
            co_return;
        Expected<QString> transcript = QString();
        if (result)
            transcript = result->outputText;
        else
            transcript = unexpected(result.error());
        self->completeRetranscription(
            request, std::move(transcript), QStringLiteral("Parakeet"), request->model.name, std::nullopt, false);
    };
    const AIModel model = request->model;
    engine->loadModel(model,
        [self = QPointer<AppCoordinator>(this), engine = QPointer<ParakeetEngine>(engine), request, transcribe](
            Expected<void> prepared) {
            if (!self)
                return;
            if (!prepared) {
                request->completion(std::nullopt);
                return;
            }
            static_cast<void>(transcribe(self, engine, request));
        });
}

void AppCoordinator::retranscribeWithEngine(std::shared_ptr<RetranscriptionRequest> request)
{
    TranscriptionEngine* engine = transcriptionEngine();
    if (!engine) {
        showRetranscriptionFailure(QStringLiteral("No transcription engine is available."));
        request->completion(std::nullopt);
        return;
    }
    const QByteArray audio = request->audio;
    engine->transcribe(audio,
        [self = QPointer<AppCoordinator>(this), request](
            Expected<QString, TranscriptionEngine::TranscriptionError> result) {
            if (!self)
                return;
            // The engine may answer on its own thread; notices and the caller's completion run on the main one.
            self->runOnMainThread([self, request, result] {
                if (!self)
                    return;
                const QString provider = SpeechProviders::label(SpeechProvider::systemSpeech);
                Expected<QString> transcript = QString();
                if (result)
                    transcript = *result;
                else
                    transcript = unexpected(Error(result.error().description()));
                self->completeRetranscription(request, std::move(transcript), provider, QStringLiteral("Built-in"),
                    QStringLiteral("Transcription updated with ") + provider + QLatin1Char('.'), true);
            });
        });
}
