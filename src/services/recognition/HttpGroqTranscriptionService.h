#pragma once

#include "services/recognition/GroqTranscriptionService.h"

#include <QUrl>

class AppSettings;
class QNetworkAccessManager;
class UserDefaults;

// Groq's and xAI's speech-to-text over HTTPS: one multipart upload of the whole recording.
class HttpGroqTranscriptionService final : public GroqTranscriptionService
{
    Q_OBJECT
public:
    struct Options
    {
        QUrl groqBaseURL = QUrl(QStringLiteral("https://api.groq.com"));
        QUrl xaiBaseURL = QUrl(QStringLiteral("https://api.x.ai"));
        int timeoutMs = 300'000;
        // The whole upload and answer, however slowly the bytes arrive.
        qint64 deadlineMs = 600'000;
    };
    // The same Groq host setting as the enhancement requests use.
    static inline const QString groqBaseURLKey = QStringLiteral("groqAPIBaseURL");
    static inline const QString xaiBaseURLKey = QStringLiteral("xaiAPIBaseURL");
    static Options hostsFrom(const UserDefaults& defaults, Options options);
    static Options hostsFrom(const UserDefaults& defaults) { return hostsFrom(defaults, Options {}); }

    // Larger recordings are refused before anything is uploaded.
    static constexpr qsizetype maximumAudioBytes = 24 * 1024 * 1024;

    HttpGroqTranscriptionService(
        QNetworkAccessManager& network, AppSettings& settings, Options options, QObject* parent = nullptr);

    QCoro::Task<Expected<QString, GroqError>> transcribe(
        QByteArray audio, std::optional<QString> language, QString apiKey) override;

    // The multipart form of one request; xAI receives the file alone.
    static QByteArray makeMultipartBody(const QByteArray& audio, const std::optional<QString>& language,
        const QByteArray& boundary, Provider provider, bool translate);
    // The trimmed transcript of a successful reply, or why there is none.
    static Expected<QString, GroqError> transcriptOf(const QByteArray& body, Provider provider);
    // The detail text of a failed reply, or none.
    static std::optional<QString> extractErrorMessage(const QByteArray& body);

private:
    QCoro::Task<Expected<QString, GroqError>> sendTranscriptionRequest(
        QByteArray audio, std::optional<QString> language, QByteArray authorization, Provider provider);

    QNetworkAccessManager& m_network;
    AppSettings& m_settings;
    Options m_options;
};
