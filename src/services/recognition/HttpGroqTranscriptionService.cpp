/*
 * Sends a recording as a multipart form to Groq or xAI and reduces the reply to a trimmed
 * transcript or a GroqError. transcribe derives the provider from the key, and that choice then
 * fixes the endpoint, the form fields and the name in messages. sendTranscriptionRequest builds
 * the body, waits for the reply and has transcriptOf read a 200 and extractErrorMessage the rest.
 * Its failures are stored as the last error, while recordings and keys refused beforehand are only
 * returned to the caller.
 */
#include "services/recognition/HttpGroqTranscriptionService.h"

#include "core/TextMetrics.h"
#include "services/enhancement/JsonPost.h"
#include "services/network/ServerText.h"
#include "services/network/ServiceAddress.h"
#include "services/settings/AppSettings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QUuid>

namespace {

using GroqError = GroqTranscriptionService::GroqError;
using GroqErrorCase = GroqError::Case;

// Appends one part: boundary line, headers, blank line, value. The headers must already end in a
// line break, because the one added after them forms the blank line that separates them from the
// value. The value goes in as raw bytes, so the boundary must not occur in it.
void appendPart(QByteArray& body, const QByteArray& boundary, const QByteArray& headers, const QByteArray& value)
{
    body += "--" + boundary + "\r\n";
    body += headers;
    body += "\r\n";
    body += value;
    body += "\r\n";
}

// The name is inserted without escaping, so it must hold no quotes or line breaks; the callers
// here pass fixed literals.
void appendField(QByteArray& body, const QByteArray& boundary, const QByteArray& name, const QByteArray& value)
{
    appendPart(body, boundary, "Content-Disposition: form-data; name=\"" + name + "\"\r\n", value);
}

} // namespace

// Each way of having no transcript gets its own error: malformed JSON, a reply that is not an
// object, a missing or non-text "text", and a text that is empty once trimmed.
Expected<QString, GroqError> HttpGroqTranscriptionService::transcriptOf(
    const QByteArray& body, GroqTranscriptionService::Provider provider)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return unexpected(GroqError(GroqErrorCase::decodingError, parseError.errorString()));
    if (!document.isObject())
        return unexpected(GroqError(GroqErrorCase::decodingError, QStringLiteral("The reply is not a JSON object.")));
    const QJsonValue text = document.object().value(QStringLiteral("text"));
    // Undefined means the key is missing. A JSON null is a value of its own and is caught by the
    // next check, so {} and {"text":null} give different messages.
    if (text.isUndefined())
        return unexpected(GroqError(GroqErrorCase::decodingError, QStringLiteral("No value for the key \"text\".")));
    if (!text.isString())
        return unexpected(
            GroqError(GroqErrorCase::decodingError, QStringLiteral("The value of \"text\" is not text.")));
    const QString transcript = TextMetrics::trimmed(text.toString());
    // The payload is the provider's name because description() puts it in front of " returned an
    // empty transcript".
    if (transcript.isEmpty())
        return unexpected(
            GroqError(GroqErrorCase::emptyTranscription, GroqTranscriptionService::displayName(provider)));
    return transcript;
}

// Each provider's host has its own key in the defaults; the time limits pass through unchanged.
HttpGroqTranscriptionService::Options HttpGroqTranscriptionService::hostsFrom(
    const UserDefaults& defaults, Options options)
{
    options.groqBaseURL = ServiceAddress::fromDefaults(defaults, groqBaseURLKey, options.groqBaseURL);
    options.xaiBaseURL = ServiceAddress::fromDefaults(defaults, xaiBaseURLKey, options.xaiBaseURL);
    return options;
}

// The network manager and the settings are held by reference and must outlive the service.
HttpGroqTranscriptionService::HttpGroqTranscriptionService(
    QNetworkAccessManager& network, AppSettings& settings, Options options, QObject* parent)
    : GroqTranscriptionService(parent)
    , m_network(network)
    , m_settings(settings)
    , m_options(std::move(options))
{ }

QCoro::Task<Expected<QString, GroqError>> HttpGroqTranscriptionService::transcribe(
    QByteArray audio, std::optional<QString> language, QString apiKey)
{
    // Trimming comes before the provider is chosen: with a leading space, " xai-abc" would miss
    // the prefix and be taken for a Groq key.
    const QString key = TextMetrics::trimmed(apiKey);
    const Provider provider = providerFor(key);
    // Nothing is built from a key that cannot travel in a header; the user learns why it was refused.
    const Expected<QByteArray> authorization = ServiceAddress::authorization("Bearer", key, displayName(provider));
    if (!authorization)
        co_return unexpected(
            GroqError(GroqErrorCase::noAPIKey, ServiceAddress::unsafeKeyReason(authorization.error())));
    // Up to here the flag is still down, so these returns need no resetFlag.
    if (audio.isEmpty())
        co_return unexpected(GroqError(GroqErrorCase::invalidAudioData));

    QPointer<HttpGroqTranscriptionService> self(this);
    setTranscribing(true);
    // Observers may see the flag drop just after the caller has its result.
    const auto resetFlag = [self] {
        // The inner lambda copies self because it runs after this coroutine may have finished and
        // its frame is gone.
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->setTranscribing(false);
        });
    };

    // The limit is 24 * 1024 * 1024 = 25,165,824 bytes; a recording of exactly that size is still
    // sent. The flag is already up, so this return has to reset it.
    if (audio.size() > maximumAudioBytes) {
        resetFlag();
        co_return unexpected(GroqError(GroqErrorCase::apiError,
            QStringLiteral("Recording too large for %1 (%2 bytes). ").arg(displayName(provider)).arg(audio.size())
                + QStringLiteral("Try a shorter recording or use a different transcription engine.")));
    }
    // After this wait the service may no longer exist; resetFlag copes with that and the result
    // belongs to the frame.
    Expected<QString, GroqError> result
        = co_await sendTranscriptionRequest(std::move(audio), std::move(language), *authorization, provider);
    resetFlag();
    co_return result;
}

QCoro::Task<Expected<QString, GroqError>> HttpGroqTranscriptionService::sendTranscriptionRequest(
    QByteArray audio, std::optional<QString> language, QByteArray authorization, Provider provider)
{
    QPointer<HttpGroqTranscriptionService> self(this);
    // A fresh random UUID makes a clash with the audio bytes practically impossible. The braces
    // are dropped because they are not allowed in a multipart boundary.
    const QByteArray boundary = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
    const QUrl url = provider == Provider::xai
        ? ServiceAddress::endpoint(m_options.xaiBaseURL, QStringLiteral("/v1/stt"))
        : ServiceAddress::endpoint(m_options.groqBaseURL, QStringLiteral("/openai/v1/audio/transcriptions"));
    // The translation setting is read once, so changing it during the upload affects only later
    // requests.
    const QByteArray body = makeMultipartBody(audio, language, boundary, provider, m_settings.translateToEnglish());
    // The body has its own copy of the bytes by now; clearing this reference avoids keeping the
    // recording twice during the upload, unless the caller still holds it.
    audio.clear();

    // The content type must name the same boundary that the body was built with, or the server
    // cannot split the form.
    auto sending = postJson(m_network, url,
        { { "Authorization", authorization }, { "Content-Type", "multipart/form-data; boundary=" + boundary },
            { "Accept", "application/json" } },
        body, { m_options.timeoutMs, m_options.deadlineMs });
    const Expected<JsonPostReply, JsonPostFailure> reply = co_await std::move(sending);

    Expected<QString, GroqError> result = unexpected(GroqError());
    if (!reply) {
        const QString reason = reply.error().kind == JsonPostFailure::Kind::notHttp ? QStringLiteral("Invalid response")
                                                                                    : reply.error().message;
        result = unexpected(GroqError(GroqErrorCase::networkError, reason));
    } else if (reply->status == 200) {
        // A 200 can still end in an error, such as an empty transcript, and is then stored below
        // like the others.
        result = transcriptOf(reply->body, provider);
    } else {
        // When the body yields no text the status stands in for it: an empty 503 from Groq reads
        // "Groq API error: HTTP 503".
        const QString detail = extractErrorMessage(reply->body).value_or(QStringLiteral("HTTP %1").arg(reply->status));
        result = unexpected(
            GroqError(GroqErrorCase::apiError, displayName(provider) + QStringLiteral(" API error: ") + detail));
    }
    if (!result && self)
        self->setLastError(result.error());
    co_return result;
}

QByteArray HttpGroqTranscriptionService::makeMultipartBody(const QByteArray& audio,
    const std::optional<QString>& language, const QByteArray& boundary, Provider provider, bool translate)
{
    QByteArray body;
    // The extra 1024 bytes leave room for the boundaries, headers and short fields, so appending
    // the audio need not reallocate the buffer.
    body.reserve(audio.size() + 1024);
    if (provider == Provider::groq) {
        appendField(body, boundary, "model", "whisper-large-v3-turbo");
        // An empty language is left out rather than sent as a blank field.
        if (language && !language->isEmpty())
            appendField(body, boundary, "language", language->toUtf8());
        if (translate)
            appendField(body, boundary, "task", "translate");
        appendField(body, boundary, "response_format", "json");
        appendField(body, boundary, "temperature", "0");
    }
    appendPart(body, boundary,
        "Content-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\nContent-Type: audio/wav\r\n", audio);
    // The two closing dashes mark the end of the form; without them the last part has no proper
    // end.
    body += "--" + boundary + "--\r\n";
    return body;
}

// Looks from the most specific place to the least: "error" as text, its "message", a top-level
// "message", then "detail", then the raw body. A candidate that is not text is passed over, so
// {"error":{"code":1},"detail":"busy"} yields the detail.
std::optional<QString> HttpGroqTranscriptionService::extractErrorMessage(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject()) {
        const QJsonObject object = document.object();
        const QJsonValue error = object.value(QStringLiteral("error"));
        if (error.isString())
            return ServerText::excerpt(error.toString());
        if (error.isObject() && error.toObject().value(QStringLiteral("message")).isString())
            return ServerText::excerpt(error.toObject().value(QStringLiteral("message")).toString());
        for (const QString& key : { QStringLiteral("message"), QStringLiteral("detail") }) {
            if (object.value(key).isString())
                return ServerText::excerpt(object.value(key).toString());
        }
    }
    // Reached for bodies that are not JSON objects and for objects without any of those texts, so
    // {"code":5} is excerpted as it stands.
    const QString text = ServerText::excerpt(body);
    if (!text.isEmpty())
        return text;
    return std::nullopt;
}
