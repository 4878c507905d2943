/*
 * Turns a transcript into a request for one of three cloud services and the service's answer into
 * plain text or an error. Each request method builds its JSON body and headers, sends them through
 * post and passes the status and body to the matching reply reader. Transport failures are mapped
 * in post, so the readers deal just with answers that arrived. Groq and Gemini get the composed
 * system prompt and the tagged dictation, while the hosted function gets the raw pieces as
 * separate fields. The readers are static and use no members, so they can be called without a
 * network.
 */
#include "services/enhancement/EnhancementRequests.h"

#include "core/TextMetrics.h"
#include "platform/UserDefaults.h"
#include "services/enhancement/JsonPost.h"
#include "services/network/ServerText.h"
#include "services/network/ServiceAddress.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <utility>

namespace {

using EnhancementError = AIEnhancementEngine::EnhancementError;
using ErrorCase = EnhancementError::Case;

// Sent to Groq and Gemini alike; the hosted request carries neither this nor the token limit.
constexpr double kRequestTemperature = 0.3;
// Caps the length of the reply. Text cut off at the cap comes back marked as such, and the reply
// readers turn that mark into a truncated error.
constexpr int kRequestMaxTokens = 4000;
EnhancementError enhancementFailure(ErrorCase kind, QString payload = {})
{
    return EnhancementError(kind, std::move(payload));
}

// The user's message: the transcript between the dictation tags, nothing escaped.
QString wrappedDictation(const QString& text)
{
    // The tag must be spelled as in the editing rules of buildSystemPrompt, which tell the model
    // where the dictation is. The text hi becomes <DICTATION>, hi and </DICTATION> on three lines.
    return QStringLiteral("<DICTATION>\n") + text + QStringLiteral("\n</DICTATION>");
}

// Absent for an empty body, for broken JSON and for valid JSON whose top level is something else,
// such as an array.
std::optional<QJsonObject> jsonObjectOf(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QString httpStatusMessage(int status)
{
    return QStringLiteral("HTTP ") + QString::number(status);
}

// A failed Groq or Gemini call: the service's error.message, else the bare status.
EnhancementError chatServiceFailure(int status, const QByteArray& body)
{
    // Each level is checked for its type, and the first mismatch falls through to the status. With
    // status 401, an error object whose message is Bad key gives an excerpt of that message, while
    // an error that is itself a string gives HTTP 401.
    if (const auto object = jsonObjectOf(body)) {
        const QJsonValue error = object->value(QStringLiteral("error"));
        if (error.isObject()) {
            const QJsonValue message = error.toObject().value(QStringLiteral("message"));
            if (message.isString())
                return enhancementFailure(ErrorCase::apiError, ServerText::excerpt(message.toString()));
        }
    }
    return enhancementFailure(ErrorCase::apiError, httpStatusMessage(status));
}

// A key that cannot travel in a header is as good as none; the reason says what is wrong with it.
EnhancementError unusableKey(const Error& reason)
{
    return enhancementFailure(ErrorCase::noAPIKey, reason.message);
}

// The first element of a non-empty array member, when it is an object.
std::optional<QJsonObject> firstObjectOf(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    // The emptiness test has to come before first(), which must not be called on an empty array.
    if (!value.isArray() || value.toArray().isEmpty())
        return std::nullopt;
    const QJsonValue first = value.toArray().first();
    if (!first.isObject())
        return std::nullopt;
    return first.toObject();
}

} // namespace

// The body is parsed before the status is looked at, so a 502 with an HTML page is an invalid
// response, while a 502 with a JSON object is an API error. The Groq and Gemini readers check the
// status first.
EnhancementRequests::Result EnhancementRequests::hostedReplyText(int status, const QByteArray& body)
{
    const auto object = jsonObjectOf(body);
    if (!object)
        return unexpected(enhancementFailure(ErrorCase::invalidResponse));
    if (status != 200) {
        // The hosted function reports its error as a plain string, not as an object with a message
        // as the other two services do. Without such a string the user gets the status, for
        // example HTTP 500.
        const QJsonValue error = object->value(QStringLiteral("error"));
        return unexpected(enhancementFailure(
            ErrorCase::apiError, error.isString() ? ServerText::excerpt(error.toString()) : httpStatusMessage(status)));
    }
    const QJsonValue enhanced = object->value(QStringLiteral("enhanced"));
    // A missing or non-string member is an error, but an empty string is a valid reply and is
    // returned as empty text.
    if (!enhanced.isString())
        return unexpected(enhancementFailure(ErrorCase::invalidResponse));
    return TextMetrics::trimmed(enhanced.toString());
}

// Reads choices[0].message.content. A level that is missing or has the wrong type makes the reply
// invalid.
EnhancementRequests::Result EnhancementRequests::groqReplyText(int status, const QByteArray& body)
{
    if (status != 200)
        return unexpected(chatServiceFailure(status, body));
    const auto object = jsonObjectOf(body);
    // The conditional keeps an absent object from being dereferenced, so a body that is not JSON
    // and one without choices end in the same error below.
    const auto choice = object ? firstObjectOf(*object, QStringLiteral("choices")) : std::nullopt;
    if (!choice)
        return unexpected(enhancementFailure(ErrorCase::invalidResponse));
    const QJsonValue message = choice->value(QStringLiteral("message"));
    const QJsonValue content = message.isObject() ? message.toObject().value(QStringLiteral("content")) : QJsonValue();
    if (!content.isString())
        return unexpected(enhancementFailure(ErrorCase::invalidResponse));
    const QJsonValue finishReason = choice->value(QStringLiteral("finish_reason"));
    // Text cut off at the token limit is refused rather than returned in part, since the end of
    // the dictation would be lost unnoticed. A reply without a finish reason is accepted.
    if (finishReason.isString() && finishReason.toString() == u"length")
        return unexpected(enhancementFailure(ErrorCase::truncated));
    return TextMetrics::trimmed(content.toString());
}

// Follows the same steps as groqReplyText along Gemini's own path,
// candidates[0].content.parts[0].text.
EnhancementRequests::Result EnhancementRequests::geminiReplyText(int status, const QByteArray& body)
{
    if (status != 200)
        return unexpected(chatServiceFailure(status, body));
    const auto object = jsonObjectOf(body);
    const auto candidate = object ? firstObjectOf(*object, QStringLiteral("candidates")) : std::nullopt;
    if (!candidate)
        return unexpected(enhancementFailure(ErrorCase::invalidResponse));
    const QJsonValue content = candidate->value(QStringLiteral("content"));
    const auto part = content.isObject() ? firstObjectOf(content.toObject(), QStringLiteral("parts")) : std::nullopt;
    // A missing part gives a null value, so the one string test below covers an absent content
    // object, an empty parts array and a part without text.
    const QJsonValue text = part ? part->value(QStringLiteral("text")) : QJsonValue();
    if (!text.isString())
        return unexpected(enhancementFailure(ErrorCase::invalidResponse));
    const QJsonValue finishReason = candidate->value(QStringLiteral("finishReason"));
    // Compared in upper case, so the spelling max_tokens counts as well; the Groq reason is
    // compared exactly as sent.
    if (finishReason.isString() && finishReason.toString().toUpper() == u"MAX_TOKENS")
        return unexpected(enhancementFailure(ErrorCase::truncated));
    return TextMetrics::trimmed(text.toString());
}

// Works on its own copy of the options. Each address already in them is the fallback for its key,
// and the user id, version and time limits pass through unchanged.
EnhancementRequests::Options EnhancementRequests::hostsFrom(const UserDefaults& defaults, Options options)
{
    const auto apply = [&defaults](const QString& key, QUrl& target) {
        target = ServiceAddress::fromDefaults(defaults, key, target);
    };
    apply(hostedBaseURLKey, options.hostedBaseURL);
    apply(groqBaseURLKey, options.groqBaseURL);
    apply(geminiBaseURLKey, options.geminiBaseURL);
    return options;
}

// The network manager is held by reference and must outlive this object and any request still
// running.
EnhancementRequests::EnhancementRequests(QNetworkAccessManager& network, Options options, QObject* parent)
    : QObject(parent)
    , m_network(network)
    , m_options(std::move(options))
{ }

// The status is not examined here: a 401 or 500 that arrived over HTTP is returned as a reply, and
// the readers decide what it means.
QCoro::Task<Expected<JsonPostReply, AIEnhancementEngine::EnhancementError>> EnhancementRequests::post(
    QUrl url, QList<std::pair<QByteArray, QByteArray>> headers, QJsonObject body)
{
    // Starting the call and awaiting it are kept apart for the GCC 12 reason given in
    // requestHostedEnhancement; the other two request methods do the same.
    auto sending = postJson(m_network, std::move(url), std::move(headers),
        QJsonDocument(body).toJson(QJsonDocument::Compact), { m_options.timeoutMs, m_options.deadlineMs });
    const Expected<JsonPostReply, JsonPostFailure> reply = co_await std::move(sending);
    if (reply)
        co_return *reply;
    // For these two kinds there was an answer that cannot be used, so they are reported as an
    // invalid response and the transport's text is dropped. Other kinds keep that text as a
    // network error.
    if (reply.error().kind == JsonPostFailure::Kind::notHttp || reply.error().kind == JsonPostFailure::Kind::tooLarge)
        co_return unexpected(enhancementFailure(ErrorCase::invalidResponse));
    co_return unexpected(enhancementFailure(ErrorCase::networkError, reply.error().message));
}

// Needs no API key; the installation id goes along in the body instead. The transcript is sent
// without dictation tags and the optional texts as members of their own, so buildSystemPrompt
// plays no part here.
QCoro::Task<EnhancementRequests::Result> EnhancementRequests::requestHostedEnhancement(QString text,
    std::optional<QString> customPrompt, std::optional<QString> vocabulary, std::optional<QString> screenContext)
{
    QJsonObject body {
        { QStringLiteral("userId"), m_options.userID },
        { QStringLiteral("transcript"), text },
    };
    // Only a value with no characters at all is left out; one of spaces is still sent.
    const auto addIfPresent = [&body](const QString& key, const std::optional<QString>& value) {
        // Writes into body through a reference, so the calls below have to come before body is
        // moved into post.
        if (value && !value->isEmpty())
            body.insert(key, *value);
    };
    addIfPresent(QStringLiteral("prompt"), customPrompt);
    addIfPresent(QStringLiteral("vocab"), vocabulary);
    addIfPresent(QStringLiteral("screenContext"), screenContext);

    // Keeps the client header from ending in a bare slash when no version is set.
    const QString version = m_options.appVersion.isEmpty() ? QStringLiteral("Unknown") : m_options.appVersion;
    QList<std::pair<QByteArray, QByteArray>> headers {
        { "Content-Type", "application/json" },
        { "X-Sayloren-Client", "Sayloren-Linux/" + version.toUtf8() },
    };
    const QUrl url = ServiceAddress::endpoint(m_options.hostedBaseURL, QStringLiteral("/.netlify/functions/enhance"));
    // The call and its await are two statements: GCC 12 destroys by-value arguments of a call
    // inside a co_await expression twice.
    auto sending = post(url, std::move(headers), std::move(body));
    const Expected<JsonPostReply, EnhancementError> reply = co_await std::move(sending);
    if (!reply)
        co_return unexpected(reply.error());
    co_return hostedReplyText(reply->status, reply->body);
}

// The instructions go in a system message and the tagged dictation in a user message after it,
// which keeps the dictated words out of the instructions.
QCoro::Task<EnhancementRequests::Result> EnhancementRequests::requestGroqEnhancement(QString text,
    EnhancementModel model, QString apiKey, std::optional<QString> customPrompt, std::optional<QString> vocabulary,
    std::optional<QString> screenContext)
{
    const QString systemPrompt = AIEnhancementEngine::buildSystemPrompt(customPrompt, vocabulary, screenContext);
    const QJsonObject body {
        { QStringLiteral("model"), EnhancementModels::rawValue(model) },
        { QStringLiteral("messages"),
            QJsonArray {
                QJsonObject {
                    { QStringLiteral("role"), QStringLiteral("system") }, { QStringLiteral("content"), systemPrompt } },
                QJsonObject { { QStringLiteral("role"), QStringLiteral("user") },
                    { QStringLiteral("content"), wrappedDictation(text) } },
            } },
        { QStringLiteral("temperature"), kRequestTemperature },
        { QStringLiteral("max_tokens"), kRequestMaxTokens },
    };
    const Expected<QByteArray> authorization
        = ServiceAddress::authorization("Bearer", apiKey, EnhancementModels::providerLabel(model));
    // Returning here means nothing is sent with an unusable key; the caller gets noAPIKey with the
    // reason and not a network error.
    if (!authorization)
        co_return unexpected(unusableKey(authorization.error()));
    QList<std::pair<QByteArray, QByteArray>> headers {
        { "Authorization", *authorization },
        { "Content-Type", "application/json" },
    };
    const QUrl url = ServiceAddress::endpoint(m_options.groqBaseURL, QStringLiteral("/openai/v1/chat/completions"));
    auto sending = post(url, std::move(headers), body);
    const Expected<JsonPostReply, EnhancementError> reply = co_await std::move(sending);
    if (!reply)
        co_return unexpected(reply.error());
    co_return groqReplyText(reply->status, reply->body);
}

// Carries the same prompt, dictation and limits as the Groq request in Gemini's layout: the
// instructions have their own systemInstruction member instead of a message, and the limits sit
// under generationConfig.
QCoro::Task<EnhancementRequests::Result> EnhancementRequests::requestGeminiEnhancement(QString text,
    EnhancementModel model, QString apiKey, std::optional<QString> customPrompt, std::optional<QString> vocabulary,
    std::optional<QString> screenContext)
{
    const QString systemPrompt = AIEnhancementEngine::buildSystemPrompt(customPrompt, vocabulary, screenContext);
    const QJsonObject body {
        { QStringLiteral("systemInstruction"),
            QJsonObject { { QStringLiteral("parts"),
                QJsonArray { QJsonObject { { QStringLiteral("text"), systemPrompt } } } } } },
        { QStringLiteral("contents"),
            QJsonArray { QJsonObject {
                { QStringLiteral("role"), QStringLiteral("user") },
                { QStringLiteral("parts"),
                    QJsonArray { QJsonObject { { QStringLiteral("text"), wrappedDictation(text) } } } },
            } } },
        { QStringLiteral("generationConfig"),
            QJsonObject {
                { QStringLiteral("temperature"), kRequestTemperature },
                { QStringLiteral("maxOutputTokens"), kRequestMaxTokens },
            } },
    };
    // The key travels in a header, never in the address.
    const Expected<QByteArray> key = ServiceAddress::headerKey(apiKey, EnhancementModels::providerLabel(model));
    if (!key)
        co_return unexpected(unusableKey(key.error()));
    QList<std::pair<QByteArray, QByteArray>> headers {
        { "x-goog-api-key", *key },
        { "Content-Type", "application/json" },
    };
    // Gemini takes the model from the path and not from the body: a raw value of gemini-2.5-flash
    // gives /v1beta/models/gemini-2.5-flash:generateContent.
    const QUrl url = ServiceAddress::endpoint(m_options.geminiBaseURL,
        QStringLiteral("/v1beta/models/") + EnhancementModels::rawValue(model) + QStringLiteral(":generateContent"));
    auto sending = post(url, std::move(headers), body);
    const Expected<JsonPostReply, EnhancementError> reply = co_await std::move(sending);
    if (!reply)
        co_return unexpected(reply.error());
    co_return geminiReplyText(reply->status, reply->body);
}
