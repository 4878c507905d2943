#pragma once

#include "core/Expected.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>

// Helpers with which the settings window checks a user-configured OpenAI-compatible endpoint.
class CustomOpenAICompatibleService
{
public:
    CustomOpenAICompatibleService() = delete;

    struct Preset
    {
        QString id;
        QString name;
        QString baseURL;
        QString note;

        bool operator==(const Preset&) const = default;
    };

    static const QList<Preset>& presets();

    // The base URL endpoint paths are appended to, or nothing when the text cannot be made into a
    // URL with a host.
    static std::optional<QUrl> normalizedBaseURL(const QString& text);
    // Whether the endpoint is on this machine or the local network, so that no key is needed.
    static bool isLocalEndpoint(const QString& text);

    using Message = std::pair<QString, QString>; // role, content
    static std::optional<QByteArray> chatRequestBody(
        const QList<Message>& messages, const QString& model, double temperature);
    // The first choice's message content, trimmed; nothing when absent or empty.
    static std::optional<QString> parseChatContent(const QByteArray& body);

    using Header = std::pair<QByteArray, QByteArray>;
    // The headers of a JSON request to `url`, with the key as a bearer token when one is set. A key
    // goes only over https, or over plain http to this computer or the local network; elsewhere, or
    // when it holds a character no header may carry, it is refused with the reason for the user.
    static Expected<QList<Header>> requestHeaders(const QUrl& url, const QString& apiKey);
    // Whether a key is set for an address it cannot go to over plain http, so that it would be held
    // back; false while the address is unusable.
    static bool withholdsKeyOverPlainHttp(const QString& baseURLText, const QString& apiKey);
    // Whether a key goes unencrypted across the local network: plain http to a host on it that is
    // not this computer.
    static bool sendsKeyOverLocalPlainHttp(const QString& baseURLText, const QString& apiKey);
};
