/*
 * Sends a recording to the service that belongs to the backend and turns that service's own error
 * type into the common Error, so callers handle one result type.
 */
#include "services/recognition/CloudBatchTranscription.h"

#include "services/recognition/DeepgramTranscriptionService.h"
#include "services/recognition/GroqTranscriptionService.h"

namespace CloudBatchTranscription {

std::optional<QString> languageCode(bool autoDetect, const QString& preferredLanguage)
{
    if (autoDetect)
        return std::nullopt;
    const qsizetype hyphen = preferredLanguage.indexOf(QLatin1Char('-'));
    // Without a hyphen the text is returned unchanged, so an empty preference gives an empty
    // string, not none.
    return hyphen < 0 ? preferredLanguage : preferredLanguage.left(hyphen);
}

QCoro::Task<Expected<QString>> transcribe(
    Services services, AIModelBackend backend, QByteArray audio, std::optional<QString> language, QString apiKey)
{
    // The pointer is tested as well as the backend, so a service that has been destroyed leads to
    // the error at the end instead of a call through null.
    if (backend == AIModelBackend::groq && services.groq) {
        Expected<QString, GroqTranscriptionService::GroqError> result
            = unexpected(GroqTranscriptionService::GroqError());
        result = co_await services.groq->transcribe(std::move(audio), std::move(language), std::move(apiKey));
        if (!result)
            co_return unexpected(Error(result.error().description(), static_cast<int>(result.error().kind())));
        co_return *result;
    }
    if (backend == AIModelBackend::deepgram && services.deepgram) {
        Expected<DeepgramResponse, DeepgramTranscriptionService::DeepgramError> result
            = unexpected(DeepgramTranscriptionService::DeepgramError());
        result = co_await services.deepgram->transcribe(std::move(audio),
            DeepgramTranscriptionService::DeepgramModel::nova2, std::move(language), true, false, std::move(apiKey));
        if (!result)
            co_return unexpected(Error(result.error().description(), static_cast<int>(result.error().kind())));
        // A reply without any channel or alternative gives an empty transcript here, which counts
        // as success.
        co_return result->transcript();
    }
    co_return unexpected(Error(QStringLiteral("No cloud transcription service for this model")));
}

} // namespace CloudBatchTranscription
