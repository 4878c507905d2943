#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <optional>

class QNetworkAccessManager;

// Where enhancement traces go and with which credentials.
struct LangfuseConfig
{
    QString baseURL = QStringLiteral("http://localhost:3000");
    QString publicKey;
    QString secretKey;

    // Both credentials are set; the address plays no part.
    bool isConfigured() const { return !publicKey.isEmpty() && !secretKey.isEmpty(); }
    bool operator==(const LangfuseConfig&) const = default;
};

// Reports each enhancement to an optional Langfuse tracing server. The address and the credentials
// come from a small settings file read once per run; without both credentials nothing is sent.
// Posts go out in the background, and their answers and failures are ignored: tracing never
// changes an enhancement, and nothing of it is logged (the secret least of all).
class LangfuseTracer : public QObject
{
    Q_OBJECT
public:
    static constexpr int timeoutMs = 5'000;
    static constexpr qint64 deadlineMs = 15'000;

    // "~/.config/sayloren/langfuse.env".
    static QString defaultConfigPath();

    LangfuseTracer(QNetworkAccessManager& network, QString configPath, QObject* parent = nullptr);

    // The configuration, read from the file on the first call and kept for the life of the process.
    LangfuseConfig currentConfig();
    // Reads the settings file; a missing, unreadable or non-UTF-8 file gives the defaults.
    LangfuseConfig loadConfig() const;
    // Lines of KEY=VALUE; other keys and malformed lines are skipped, the last of a repeated key counts.
    static LangfuseConfig parseConfig(const QString& text);

    // Sends `body` to the server's `path` below "/api/public/" and returns at once. The address must
    // be https, or plain http to this computer or the local network, so the credentials and the
    // traced texts never cross the internet in clear text; any other address drops the record.
    void post(const QString& path, const QJsonObject& body);
    // Posts one enhancement's record to "generations" when tracing is configured.
    void traceGeneration(const QJsonObject& record);

    // The address of `path` for `config`; absent when the address may not be used.
    static std::optional<QUrl> endpoint(const LangfuseConfig& config, const QString& path);

private:
    QNetworkAccessManager& m_network;
    QString m_configPath;
    std::optional<LangfuseConfig> m_config;
};
