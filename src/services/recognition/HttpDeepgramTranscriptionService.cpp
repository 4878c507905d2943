/*
 * Uploads one recording to Deepgram and turns the answer into a DeepgramResponse or a
 * DeepgramError. transcribe checks the key and the audio, raises the flag, builds the URL and
 * awaits send, which posts the bytes and sorts the outcome. Only failures inside send are stored
 * as the last error; those found earlier are just returned. The service may be destroyed during a
 * wait, so both coroutines touch it afterwards only through a QPointer.
 */
#include "services/recognition/HttpDeepgramTranscriptionService.h"

#include "platform/SystemLog.h"
#include "services/enhancement/JsonPost.h"
#include "services/network/ServerText.h"
#include "services/network/ServiceAddress.h"

#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

namespace {
using DeepgramError = DeepgramTranscriptionService::DeepgramError;
using DeepgramErrorCase = DeepgramError::Case;
} // namespace

// Only the host is looked up in the defaults; both time limits in options pass through unchanged.
HttpDeepgramTranscriptionService::Options HttpDeepgramTranscriptionService::hostsFrom(
    const UserDefaults& defaults, Options options)
{
    options.baseURL = ServiceAddress::fromDefaults(defaults, baseURLKey, options.baseURL);
    return options;
}

// The network manager is held by reference, so it must outlive the service.
HttpDeepgramTranscriptionService::HttpDeepgramTranscriptionService(
    QNetworkAccessManager& network, Options options, QObject* parent)
    : DeepgramTranscriptionService(parent)
    , m_network(network)
    , m_options(std::move(options))
{ }

// The parameters are taken by value because the coroutine frame must own them across the wait;
// references could dangle once the caller moves on.
QCoro::Task<Expected<DeepgramResponse, DeepgramError>> HttpDeepgramTranscriptionService::transcribe(QByteArray audio,
    DeepgramModel model, std::optional<QString> language, bool punctuate, bool diarize, QString apiKey)
{
    // A key of white space is as good as none; one that cannot travel in a header is refused, and the
    // user learns why.
    const Expected<QByteArray> authorization
        = ServiceAddress::authorization("Token", apiKey, QStringLiteral("Deepgram"));
    if (!authorization) {
        co_return unexpected(
            DeepgramError(DeepgramErrorCase::noAPIKey, ServiceAddress::unsafeKeyReason(authorization.error())));
    }
    // Both checks come before the flag is raised, so these early returns have nothing to reset.
    if (audio.isEmpty())
        co_return unexpected(DeepgramError(DeepgramErrorCase::invalidAudioData));

    QPointer<HttpDeepgramTranscriptionService> self(this);
    setTranscribing(true);
    debugPrint("Starting Deepgram transcription...");
    // The second figure divides by 1024 * 1024, so 3,145,728 bytes print as 3.00 MB.
    debugPrint("   Audio size: %lld bytes (%.2f MB)", static_cast<long long>(audio.size()),
        static_cast<double>(audio.size()) / 1'048'576.0);
    debugPrint("   Model: %s", qPrintable(displayName(model)));

    QUrlQuery query;
    query.addQueryItem(QStringLiteral("model"), queryValue(model));
    query.addQueryItem(QStringLiteral("punctuate"), punctuate ? QStringLiteral("true") : QStringLiteral("false"));
    // An empty language counts as none and the parameter is left out. diarize is likewise sent
    // only when on, whereas punctuate is sent either way: with punctuation on, language "en" and
    // no diarizing, the query is the model, then punctuate=true, language=en and
    // smart_format=true.
    if (language && !language->isEmpty())
        query.addQueryItem(QStringLiteral("language"), *language);
    if (diarize)
        query.addQueryItem(QStringLiteral("diarize"), QStringLiteral("true"));
    query.addQueryItem(QStringLiteral("smart_format"), QStringLiteral("true"));
    QUrl url = ServiceAddress::endpoint(m_options.baseURL, QStringLiteral("/v1/listen"));
    url.setQuery(query);

    // A placeholder, since the result needs some value; both branches below replace it.
    Expected<DeepgramResponse, DeepgramError> result = unexpected(DeepgramError());
    // Nothing is sent for an invalid URL, so the error carries 0 where a reply's HTTP status would
    // stand.
    if (!url.isValid())
        result = unexpected(DeepgramError(DeepgramErrorCase::apiError, QStringLiteral("Invalid URL"), 0));
    else
        result = co_await send(url, std::move(audio), *authorization);
    // Observers may see the flag drop just after the caller has its result.
    QTimer::singleShot(0, self, [self] {
        // The service may have been destroyed during the upload or before this turn of the event
        // loop.
        if (self)
            self->setTranscribing(false);
    });
    co_return result;
}

QCoro::Task<Expected<DeepgramResponse, DeepgramError>> HttpDeepgramTranscriptionService::send(
    QUrl url, QByteArray audio, QByteArray authorization)
{
    QPointer<HttpDeepgramTranscriptionService> self(this);
    // The members are read here, before the wait, and not again after it.
    auto sending
        = postJson(m_network, std::move(url), { { "Authorization", authorization }, { "Content-Type", "audio/wav" } },
            std::move(audio), { m_options.timeoutMs, m_options.deadlineMs });
    const Expected<JsonPostReply, JsonPostFailure> reply = co_await std::move(sending);

    Expected<DeepgramResponse, DeepgramError> result = unexpected(DeepgramError());
    if (!reply) {
        const QString reason = reply.error().kind == JsonPostFailure::Kind::notHttp ? QStringLiteral("Invalid response")
                                                                                    : reply.error().message;
        result = unexpected(DeepgramError(DeepgramErrorCase::networkError, reason));
    } else {
        debugPrint("   Response status: %d", reply->status);
        // Only 200 counts as success; a 201 or 204 ends as an apiError like any other status.
        if (reply->status == 200) {
            Expected<DeepgramResponse, QString> decoded = DeepgramResponse::decode(reply->body);
            if (decoded) {
                debugPrint("Deepgram transcription successful");
                result = std::move(decoded).value();
            } else {
                result = unexpected(DeepgramError(DeepgramErrorCase::decodingError, decoded.error()));
            }
        } else if (const auto error = DeepgramErrorResponse::decode(reply->body)) {
            // The error body can decode and still lack err_msg, which gives the fixed text. A body
            // that does not decode falls to the last branch, where status 502 reads "HTTP 502".
            result = unexpected(DeepgramError(DeepgramErrorCase::apiError,
                error->err_msg ? ServerText::excerpt(*error->err_msg) : QStringLiteral("Unknown error"),
                reply->status));
        } else {
            result = unexpected(DeepgramError(
                DeepgramErrorCase::apiError, QStringLiteral("HTTP %1").arg(reply->status), reply->status));
        }
    }
    // A success leaves an earlier error in place. If the service is gone, the caller still gets
    // the result.
    if (!result && self)
        self->setLastError(result.error());
    co_return result;
}
