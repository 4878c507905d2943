/*
 * Prepares and reads the parts of a chat exchange with an OpenAI-compatible server, but sends
 * nothing itself. normalizedBaseURL turns typed text into a base address, and the checks for local
 * hosts and for keys over plain http start from its result, so they judge the address and not the
 * raw text. chatRequestBody and requestHeaders make the request, and parseChatContent reads the
 * reply. Unusable input comes back as an empty optional, an error or false.
 */
#include "services/enhancement/CustomOpenAICompatibleService.h"

#include "core/TextMetrics.h"
#include "services/network/ServiceAddress.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>

namespace {

const QString kKeyNeedsSecureAddress = QStringLiteral("The API key was not sent: keys go only to https addresses, or "
                                                      "over http to this computer or the local network.");

// Only a dotted-quad IPv4 literal in 10.0.0.0/8 or 192.168.0.0/16 counts as a private address: a
// host name that merely starts with "10." or "192.168." is a public name.
bool isPrivateIPv4Literal(const QString& host)
{
    static const QRegularExpression dottedQuad(QStringLiteral("^\\d{1,3}(?:\\.\\d{1,3}){3}$"));
    if (!dottedQuad.match(host).hasMatch())
        return false;
    const QHostAddress address(host);
    if (address.protocol() != QHostAddress::IPv4Protocol)
        return false;
    return address.isInSubnet(QHostAddress(QStringLiteral("10.0.0.0")), 8)
        || address.isInSubnet(QHostAddress(QStringLiteral("192.168.0.0")), 16);
}

bool isLoopbackOrAnyHost(const QString& host)
{
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("0.0.0.0")
        || host == QLatin1String("[::1]") || host == QLatin1String("::1");
}

// The host a text written without a scheme names, as a URL parser reads it: whatever precedes an
// "@" is a user name and password, not the host.
QString hostOfSchemelessText(const QString& text)
{
    return QUrl(QStringLiteral("http://") + text, QUrl::StrictMode).host().toLower();
}

} // namespace

const QList<CustomOpenAICompatibleService::Preset>& CustomOpenAICompatibleService::presets()
{
    // Built on the first call and kept, so the returned reference stays valid. Two entries share
    // one address, so an address alone does not identify a preset.
    static const QList<Preset> list {
        { QStringLiteral("lmstudio"), QStringLiteral("LM Studio"), QStringLiteral("http://localhost:1234/v1"),
            QStringLiteral("Start the local server in LM Studio (Developer tab).") },
        { QStringLiteral("ollama"), QStringLiteral("Ollama (HTTP)"), QStringLiteral("http://localhost:11434/v1"),
            QStringLiteral("Works even when the Ollama CLI is not on PATH.") },
        { QStringLiteral("vllm"), QStringLiteral("vLLM"), QStringLiteral("http://localhost:8000/v1"),
            QStringLiteral("vLLM's OpenAI-compatible server.") },
        { QStringLiteral("whisper-server"), QStringLiteral("faster-whisper-server"),
            QStringLiteral("http://localhost:8000/v1"), QStringLiteral("Self-hosted speech-to-text.") },
        { QStringLiteral("openrouter"), QStringLiteral("OpenRouter"), QStringLiteral("https://openrouter.ai/api/v1"),
            QStringLiteral("Needs an OpenRouter key.") },
    };
    return list;
}

std::optional<QUrl> CustomOpenAICompatibleService::normalizedBaseURL(const QString& input)
{
    QString text = TextMetrics::trimmed(input);
    if (text.isEmpty())
        return std::nullopt;

    // The query and fragment go first, because they would hide the endpoint path that the next
    // step looks for at the end.
    const qsizetype cut = text.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (cut >= 0)
        text.truncate(cut);

    // At most one suffix is removed. The first two take "/v1" along, which is added again below;
    // the shorter ones leave another version, such as "/v1beta", in place.
    for (const char* suffix :
        { "/v1/audio/transcriptions", "/v1/chat/completions", "/audio/transcriptions", "/chat/completions" }) {
        const QLatin1String s(suffix);
        if (text.endsWith(s)) {
            text.chop(s.size());
            break;
        }
    }

    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    // Input such as "/chat/completions" or "//" is used up by now.
    if (text.isEmpty())
        return std::nullopt;

    if (!text.contains(QLatin1String("://"))) {
        const QString host = hostOfSchemelessText(text);
        const bool plainHttp = isLoopbackOrAnyHost(host) || isPrivateIPv4Literal(host);
        text.prepend(plainHttp ? QStringLiteral("http://") : QStringLiteral("https://"));
    }

    const QString lower = text.toLower();
    if (!lower.endsWith(QLatin1String("/v1")) && !lower.endsWith(QLatin1String("/v1beta"))
        && !lower.endsWith(QLatin1String("/api/v1")))
        text.append(QStringLiteral("/v1"));

    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

bool CustomOpenAICompatibleService::isLocalEndpoint(const QString& text)
{
    const auto url = normalizedBaseURL(text);
    if (!url)
        return false;
    const QString host = url->host().toLower();
    if (host.isEmpty())
        return false;
    // The text alone decides and no name is looked up, so a name that resolves to a private
    // address is not local unless it ends in ".local".
    return isLoopbackOrAnyHost(host) || isPrivateIPv4Literal(host) || host.endsWith(QLatin1String(".local"));
}

std::optional<QByteArray> CustomOpenAICompatibleService::chatRequestBody(
    const QList<Message>& messages, const QString& model, double temperature)
{
    // JSON has no form for NaN or infinity; such a temperature cannot be serialised.
    if (messages.isEmpty() || model.isEmpty() || !std::isfinite(temperature))
        return std::nullopt;
    QJsonArray list;
    for (const auto& [role, content] : messages)
        list.append(QJsonObject { { QStringLiteral("role"), role }, { QStringLiteral("content"), content } });
    const QJsonObject body {
        { QStringLiteral("model"), model },
        { QStringLiteral("temperature"), temperature },
        { QStringLiteral("messages"), list },
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

std::optional<QString> CustomOpenAICompatibleService::parseChatContent(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue choices = document.object().value(QStringLiteral("choices"));
    if (!choices.isArray())
        return std::nullopt;
    const QJsonArray array = choices.toArray();
    if (array.isEmpty())
        return std::nullopt;
    // One entry that is not an object rejects the whole reply, although only the first entry is
    // read.
    for (const auto& choice : array) {
        if (!choice.isObject())
            return std::nullopt;
    }
    const QJsonValue message = array.first().toObject().value(QStringLiteral("message"));
    if (!message.isObject())
        return std::nullopt;
    const QJsonValue content = message.toObject().value(QStringLiteral("content"));
    if (!content.isString())
        return std::nullopt;
    // Content made of whitespace alone counts as no content.
    const QString trimmed = TextMetrics::trimmed(content.toString());
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

Expected<QList<CustomOpenAICompatibleService::Header>> CustomOpenAICompatibleService::requestHeaders(
    const QUrl& url, const QString& apiKey)
{
    QList<Header> headers { { "Content-Type", "application/json" } };
    // A blank key is no error: the request goes without an Authorization header, and the address
    // rule below does not apply.
    if (TextMetrics::trimmed(apiKey).isEmpty())
        return headers;
    // The same rules as for every cloud service: no key in clear text to a server elsewhere, and none
    // that could add headers of its own.
    if (!ServiceAddress::isUsable(url))
        return unexpected(Error(kKeyNeedsSecureAddress));
    const Expected<QByteArray> authorization = ServiceAddress::authorization("Bearer", apiKey);
    if (!authorization)
        return unexpected(authorization.error());
    headers.append({ "Authorization", *authorization });
    return headers;
}

bool CustomOpenAICompatibleService::withholdsKeyOverPlainHttp(const QString& baseURLText, const QString& apiKey)
{
    const std::optional<QUrl> url = normalizedBaseURL(baseURLText);
    // Uses the same address test as requestHeaders, so a caller can tell beforehand that an http
    // address will have its key refused.
    return url && !TextMetrics::trimmed(apiKey).isEmpty() && url->scheme().toLower() == u"http"
        && !ServiceAddress::isUsable(*url);
}

bool CustomOpenAICompatibleService::sendsKeyOverLocalPlainHttp(const QString& baseURLText, const QString& apiKey)
{
    const std::optional<QUrl> url = normalizedBaseURL(baseURLText);
    // Needs the opposite answer from isUsable to withholdsKeyOverPlainHttp, so the two are not
    // both true for the same input.
    if (!url || TextMetrics::trimmed(apiKey).isEmpty() || url->scheme().toLower() != u"http"
        || !ServiceAddress::isUsable(*url))
        return false;
    // Requests to this computer never reach the network.
    const QString host = url->host().toLower();
    // The second test adds the loopback addresses missing from the fixed list, such as 127.0.0.2.
    // A host name gives a null QHostAddress, which is not loopback, so "nas.local" passes as a
    // network host.
    return !isLoopbackOrAnyHost(host) && !QHostAddress(host).isLoopback();
}
