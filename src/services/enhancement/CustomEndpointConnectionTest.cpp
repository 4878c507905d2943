/*
 * Sends one chat request to a custom endpoint and turns the outcome into a status and a message.
 * run() takes the address, body and headers from CustomOpenAICompatibleService, posts them with
 * postJson and reports through publish(). It shares a generation counter with reset(): a run that
 * finds the counter moved on after its wait ends without publishing.
 */
#include "services/enhancement/CustomEndpointConnectionTest.h"

#include "core/TextMetrics.h"
#include "services/enhancement/CustomOpenAICompatibleService.h"
#include "services/enhancement/JsonPost.h"
#include "services/network/ServerText.h"

#include <QPointer>
#include <QStringDecoder>

namespace {

// Error pages can be long and full of markup: the line shows the start of their text.
constexpr qsizetype kShownBodyLength = 120;

// The body as UTF-8, or nothing when it is not valid UTF-8.
QString utf8OrEmpty(const QByteArray& body)
{
    // Stateless makes a sequence cut off at the end of the body an error. Decoding happens when
    // the result becomes a QString, so hasError() must be read after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    return decoder.hasError() ? QString() : text;
}

} // namespace

CustomEndpointConnectionTest::CustomEndpointConnectionTest(
    QNetworkAccessManager& network, RequestTimeouts timeouts, QObject* parent)
    : QObject(parent)
    , m_network(network)
    , m_timeouts(timeouts)
{ }

void CustomEndpointConnectionTest::reset()
{
    // A test still under way ends unseen: its outcome belongs to the address it was sent to.
    ++m_generation;
    publish(Status::idle, QString());
}

QCoro::Task<> CustomEndpointConnectionTest::run(QString baseURLText, QString chatModel, QString apiKey)
{
    const std::optional<QUrl> base = CustomOpenAICompatibleService::normalizedBaseURL(baseURLText);
    const std::optional<QByteArray> body = CustomOpenAICompatibleService::chatRequestBody(
        { { QStringLiteral("user"), QStringLiteral("ping") } }, chatModel, 0.2);
    if (!base || !body)
        co_return;

    QUrl url = *base;
    url.setPath(url.path() + QStringLiteral("/chat/completions"));
    Expected<QList<CustomOpenAICompatibleService::Header>> headers
        = CustomOpenAICompatibleService::requestHeaders(url, apiKey);
    if (!headers) {
        publish(Status::failed, headers.error().message);
        co_return;
    }

    // The object may be deleted while the request is under way, so self is tested before
    // m_generation is read.
    QPointer<CustomEndpointConnectionTest> self(this);
    const quint64 generation = ++m_generation;
    publish(Status::running, QString());
    auto sending = postJson(m_network, url, std::move(*headers), *body, m_timeouts);
    const Expected<JsonPostReply, JsonPostFailure> reply = co_await std::move(sending);
    if (!self || generation != m_generation)
        co_return;
    if (!reply) {
        publish(Status::failed, reply.error().message);
        co_return;
    }
    if (reply->status < 200 || reply->status > 299) {
        // The server's text is inserted last, so a "%1" inside it is not taken for a placeholder.
        publish(Status::failed,
            QStringLiteral("HTTP %1 %2")
                .arg(reply->status)
                .arg(ServerText::excerpt(utf8OrEmpty(reply->body), kShownBodyLength)));
        co_return;
    }
    if (const std::optional<QString> content = CustomOpenAICompatibleService::parseChatContent(reply->body)) {
        publish(Status::ok,
            QStringLiteral("Connected — replied “") + TextMetrics::graphemePrefix(*content, 40) + QStringLiteral("”"));
        co_return;
    }
    // A 2xx reply without readable chat content still counts as connected; status 204 gives
    // "Connected (HTTP 204)".
    publish(Status::ok, QStringLiteral("Connected (HTTP %1)").arg(reply->status));
}

void CustomEndpointConnectionTest::publish(Status status, QString message)
{
    // Both fields are set before the signal, so a slot reads a matching pair.
    m_status = status;
    m_message = std::move(message);
    emit statusChanged();
}
