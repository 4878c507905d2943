#include "services/enhancement/LangfuseTracer.h"

#include "services/enhancement/JsonPost.h"
#include "services/network/ServiceAddress.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QUrl>

namespace {

// White space of a line, not line breaks.
QString trimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(begin, end - begin).toString();
}

QCoro::Task<> send(QNetworkAccessManager& network, QUrl url, QByteArray authorization, QByteArray body)
{
    // Named before the co_await: GCC 12 cannot keep a braced list's array alive across a suspension.
    QList<std::pair<QByteArray, QByteArray>> headers { { "Content-Type", "application/json" },
        { "Authorization", authorization } };
    // The answer is of no interest; the request only has to go out.
    static_cast<void>(co_await postJson(
        network, url, std::move(headers), body, { LangfuseTracer::timeoutMs, LangfuseTracer::deadlineMs }));
}

} // namespace

QString LangfuseTracer::defaultConfigPath()
{
    return QDir::homePath() + QStringLiteral("/.config/sayloren/langfuse.env");
}

LangfuseTracer::LangfuseTracer(QNetworkAccessManager& network, QString configPath, QObject* parent)
    : QObject(parent)
    , m_network(network)
    , m_configPath(std::move(configPath))
{ }

LangfuseConfig LangfuseTracer::currentConfig()
{
    if (!m_config)
        m_config = loadConfig();
    return *m_config;
}

LangfuseConfig LangfuseTracer::loadConfig() const
{
    QFile file(m_configPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(file.readAll());
    if (decoder.hasError())
        return {};
    return parseConfig(text);
}

LangfuseConfig LangfuseTracer::parseConfig(const QString& text)
{
    LangfuseConfig config;
    for (QStringView line : QStringView(text).split(u'\n', Qt::SkipEmptyParts)) {
        // A file saved with CR LF line ends reads like one saved with LF.
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString trimmed = trimBlanks(line);
        const qsizetype equals = trimmed.indexOf(u'=');
        // No "=", or nothing before or after the first one.
        if (equals <= 0 || equals == trimmed.size() - 1)
            continue;
        const QString key = trimBlanks(QStringView(trimmed).left(equals));
        const QString value = trimBlanks(QStringView(trimmed).mid(equals + 1));
        if (key == u"LANGFUSE_PUBLIC_KEY")
            config.publicKey = value;
        else if (key == u"LANGFUSE_SECRET_KEY")
            config.secretKey = value;
        else if (key == u"LANGFUSE_BASE_URL")
            config.baseURL = value;
    }
    return config;
}

std::optional<QUrl> LangfuseTracer::endpoint(const LangfuseConfig& config, const QString& path)
{
    // Joined as plain text: a base address ending in "/" gives a double slash.
    const QUrl url(config.baseURL + QStringLiteral("/api/public/") + path, QUrl::StrictMode);
    if (!ServiceAddress::isUsable(url))
        return std::nullopt;
    return url;
}

void LangfuseTracer::post(const QString& path, const QJsonObject& body)
{
    const LangfuseConfig config = currentConfig();
    const std::optional<QUrl> url = endpoint(config, path);
    if (!url)
        return;
    const QByteArray authorization = "Basic " + (config.publicKey + u':' + config.secretKey).toUtf8().toBase64();
    static_cast<void>(send(m_network, *url, authorization, QJsonDocument(body).toJson(QJsonDocument::Compact)));
}

void LangfuseTracer::traceGeneration(const QJsonObject& record)
{
    if (currentConfig().isConfigured())
        post(QStringLiteral("generations"), record);
}
