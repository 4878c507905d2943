/*
 * Sends one JSON request over Qt's network stack and turns the outcome into either a reply or a
 * typed failure. The POST and GET entry points both hand their arguments to one coroutine, which
 * starts the request, suspends until it finishes and then sorts the result. An HTTP error such as
 * 404 counts as a reply, so callers must check the status themselves. The network manager is held
 * by reference and has to outlive the wait.
 */
#include "services/enhancement/JsonPost.h"

#include "platform/RequestDeadline.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <qcoro/qcoronetworkreply.h>

namespace {

// Qt reports an HTTP error status as a reply error too; only errors of the connection itself are
// transport failures, everything else is for the caller to read from the status and the body.
bool isConnectionFailure(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::NoError)
        return false;
    // Relies on the numeric order of Qt's enum: connection and proxy errors come before
    // ContentAccessDenied, content and server errors after it. A 404 (ContentNotFoundError)
    // therefore gives false.
    return error < QNetworkReply::ContentAccessDenied || error == QNetworkReply::ProtocolUnknownError
        || error == QNetworkReply::ProtocolFailure;
}

// One request: a POST with `body`, a GET without.
QCoro::Task<Expected<JsonPostReply, JsonPostFailure>> sendJsonRequest(QNetworkAccessManager& network, QUrl url,
    QList<std::pair<QByteArray, QByteArray>> headers, std::optional<QByteArray> body, RequestTimeouts timeouts);

} // namespace

QString description(const JsonPostFailure& failure)
{
    return failure.message;
}

std::optional<QByteArray> JsonPostReply::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        // With a repeated header the first match wins; a header sent empty gives an empty value,
        // not nullopt.
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

QCoro::Task<Expected<JsonPostReply, JsonPostFailure>> postJson(QNetworkAccessManager& network, QUrl url,
    QList<std::pair<QByteArray, QByteArray>> headers, QByteArray body, RequestTimeouts timeouts)
{
    return sendJsonRequest(network, std::move(url), std::move(headers), std::move(body), timeouts);
}

QCoro::Task<Expected<JsonPostReply, JsonPostFailure>> getJson(QNetworkAccessManager& network, QUrl url,
    QList<std::pair<QByteArray, QByteArray>> headers, RequestTimeouts timeouts)
{
    // The missing body is what selects GET; an empty but present one would still be a POST.
    return sendJsonRequest(network, std::move(url), std::move(headers), std::nullopt, timeouts);
}

namespace {

QCoro::Task<Expected<JsonPostReply, JsonPostFailure>> sendJsonRequest(QNetworkAccessManager& network, QUrl url,
    QList<std::pair<QByteArray, QByteArray>> headers, std::optional<QByteArray> body, RequestTimeouts timeouts)
{
    using Kind = JsonPostFailure::Kind;
    QNetworkRequest request(url);
    request.setTransferTimeout(timeouts.stallMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);

    QNetworkReply* raw = body ? network.post(request, *body) : network.get(request);
    const QPointer<QNetworkReply> reply(raw);
    // Runs on every exit from the coroutine. Deletion is deferred because the coroutine may be
    // resumed from within the reply's own signal.
    const auto release = qScopeGuard([reply] {
        if (reply)
            reply->deleteLater();
    });
    const RequestDeadline deadline(raw, timeouts.deadlineMs);
    bool tooLarge = false;
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw, &tooLarge](qint64 received, qint64 total) {
        // An unknown total is -1 and never trips the limit. A declared length of 8388609 aborts
        // early, while exactly 8388608 passes.
        if (received > maxJsonReplyBytes || total > maxJsonReplyBytes) {
            tooLarge = true;
            raw->abort();
        }
    });
    co_await qCoro(raw).waitForFinished();
    // The reply can be destroyed during the suspension, so this comes before any use of it.
    if (!reply)
        co_return unexpected(JsonPostFailure { Kind::transport, QStringLiteral("The request was cancelled.") });
    // Tested ahead of the error code, since abort() also sets OperationCanceledError and would
    // read as a time-out.
    if (tooLarge)
        co_return unexpected(JsonPostFailure { Kind::tooLarge, QStringLiteral("The reply is too large.") });
    if (deadline.hasPassed()) {
        co_return unexpected(JsonPostFailure { Kind::transport,
            QStringLiteral("The server did not finish answering within %1 s.")
                .arg(RequestDeadline::seconds(timeouts.deadlineMs)) });
    }
    // Nothing else here aborts a request, so a cancellation is the transfer time-out, which Qt
    // reports as "Operation canceled".
    if (reply->error() == QNetworkReply::OperationCanceledError)
        co_return unexpected(JsonPostFailure { Kind::transport, QStringLiteral("The request timed out.") });
    if (isConnectionFailure(reply->error()))
        co_return unexpected(JsonPostFailure { Kind::transport, reply->errorString() });
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        co_return unexpected(JsonPostFailure { Kind::notHttp, QStringLiteral("No HTTP response") });
    co_return JsonPostReply { status.toInt(), reply->readAll(), reply->rawHeaderPairs() };
}

} // namespace
