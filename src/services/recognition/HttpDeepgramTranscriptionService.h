#pragma once

#include "services/recognition/DeepgramTranscriptionService.h"

#include <QUrl>

class QNetworkAccessManager;
class UserDefaults;

// Deepgram's batch transcription over HTTPS: the whole recording in one upload.
class HttpDeepgramTranscriptionService final : public DeepgramTranscriptionService
{
    Q_OBJECT
public:
    struct Options
    {
        QUrl baseURL = QUrl(QStringLiteral("https://api.deepgram.com"));
        int timeoutMs = 300'000;
        // The whole upload and answer, however slowly the bytes arrive.
        qint64 deadlineMs = 600'000;
    };
    // Deepgram's host, for the batch upload and the live stream alike.
    static inline const QString baseURLKey = QStringLiteral("deepgramAPIBaseURL");
    static Options hostsFrom(const UserDefaults& defaults, Options options);
    static Options hostsFrom(const UserDefaults& defaults) { return hostsFrom(defaults, Options {}); }

    HttpDeepgramTranscriptionService(QNetworkAccessManager& network, Options options, QObject* parent = nullptr);

    QCoro::Task<Expected<DeepgramResponse, DeepgramError>> transcribe(QByteArray audio, DeepgramModel model,
        std::optional<QString> language, bool punctuate, bool diarize, QString apiKey) override;

private:
    QCoro::Task<Expected<DeepgramResponse, DeepgramError>> send(QUrl url, QByteArray audio, QByteArray authorization);

    QNetworkAccessManager& m_network;
    Options m_options;
};
