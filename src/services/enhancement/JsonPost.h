#pragma once

#include "core/Expected.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

class QNetworkAccessManager;

// The answer of a server to one request: any status, with its body and headers.
struct JsonPostReply
{
    int status = 0;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;

    // The value of a header, its name compared without regard to case; absent when it was not sent.
    std::optional<QByteArray> header(const QByteArray& name) const;
};

// Why a POST got no HTTP answer.
struct JsonPostFailure
{
    enum class Kind
    {
        // The connection failed, was refused or timed out; `message` says which.
        transport,
        // Something answered, but not with an HTTP status.
        notHttp,
        // The body grew beyond `maxJsonReplyBytes`; it was not read further.
        tooLarge
    };
    Kind kind = Kind::transport;
    QString message;
};

// Far beyond any answer these requests expect (a rewrite of 4000 tokens is a few dozen kilobytes):
// a longer body is a broken or hostile server, and reading on would hold all of it in memory.
inline constexpr qint64 maxJsonReplyBytes = 8 * 1024 * 1024;

QString description(const JsonPostFailure& failure);

// How long one request may take: `stallMs` of silence between two bytes, `deadlineMs` in all, however
// the bytes arrive.
struct RequestTimeouts
{
    int stallMs = 0;
    qint64 deadlineMs = 0;
};

// Sends one POST with the headers in the given order. A redirect is followed only on the same
// host, so a key or a transcript never reaches another server; a request that passes either of its
// time-outs fails as a transport failure that says which.
QCoro::Task<Expected<JsonPostReply, JsonPostFailure>> postJson(QNetworkAccessManager& network, QUrl url,
    QList<std::pair<QByteArray, QByteArray>> headers, QByteArray body, RequestTimeouts timeouts);
// The same for a GET (a list a service offers), under the same rules.
QCoro::Task<Expected<JsonPostReply, JsonPostFailure>> getJson(QNetworkAccessManager& network, QUrl url,
    QList<std::pair<QByteArray, QByteArray>> headers, RequestTimeouts timeouts);
