#pragma once

#include "core/Clock.h"
#include "core/SharedInstance.h"
#include "services/recognition/CloudStreamingSession.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <coroutine>

class QWebSocket;
class UserDefaults;

// The live transcription at Deepgram: the take's 16 kHz audio goes out over one WebSocket while
// recognised results come back. A lost connection is re-opened at most twice per session, but the
// audio sent meanwhile is gone, so such a session's finish fails and the caller falls back to the
// batch upload of the whole recording.
class DeepgramStreamingService final : public QObject, public CloudStreamingSession
{
    Q_OBJECT
public:
    class StreamingError
    {
    public:
        enum class Case
        {
            providerError,
            invalidConfiguration,
            notStarted,
            socketClosed
        };
        explicit StreamingError(Case c, QString message = {})
            : m_case(c)
            , m_message(std::move(message))
        { }

        Case kind() const { return m_case; }
        QString description() const;
        // As the session interface reports it: the text, with the case as its code.
        Error toError() const { return Error(description(), static_cast<int>(m_case)); }

    private:
        Case m_case;
        QString m_message;
    };

    struct Options
    {
        // Deepgram's host; the live endpoint is its WebSocket form (wss for https, ws for http).
        QUrl baseURL = QUrl(QStringLiteral("https://api.deepgram.com"));
        // A connection that has not opened by then counts as lost.
        Clock::Milliseconds connectTimeoutMs = 60'000;
        // How long finish waits for the closing results after the end of audio.
        Clock::Milliseconds closingWaitMs = 900;
    };
    static Options hostsFrom(const UserDefaults& defaults, Options options);
    static Options hostsFrom(const UserDefaults& defaults) { return hostsFrom(defaults, Options {}); }

    // Reconnections a session may make before it is degraded.
    static constexpr int maximumReconnects = 2;
    // Far beyond any result message (a few kilobytes): a larger frame or message is a broken or
    // hostile server, and taking it whole would hold all of it in memory.
    static constexpr qint64 maximumIncomingMessageBytes = 1024 * 1024;

    DeepgramStreamingService(Options options, Clock& clock, QObject* parent = nullptr);
    ~DeepgramStreamingService() override;

    QString providerName() const override { return QStringLiteral("Deepgram"); }
    QCoro::Task<Expected<void>> start(CloudStreamingConfig config) override;
    QCoro::Task<> send(std::vector<float> samples) override;
    std::shared_ptr<CloudPartialStream> interim() override;
    QCoro::Task<Expected<QString>> finish() override;
    void cancel() override;

    // The live endpoint for a configuration; none when no valid address results.
    static std::optional<QUrl> listenURL(const QUrl& baseURL, const CloudStreamingConfig& config);
    // Samples as 16-bit little-endian integers: limited to -1...1, scaled by 32767, rounded half away
    // from zero.
    static QByteArray linear16(const std::vector<float>& samples);
    // A provider message that carries a non-empty result, or none.
    static std::optional<CloudPartial> parsePartial(const QByteArray& bytes, const QDateTime& receivedAt);

    bool isActive() const { return m_active; }
    bool isDegraded() const { return m_degraded; }
    int reconnectCount() const { return m_reconnectFailures; }

private:
    QWebSocket* makeSocket(const CloudStreamingConfig& config);
    void open(QWebSocket* socket, const CloudStreamingConfig& config);
    void onConnected(QWebSocket* socket);
    void onMessage(QWebSocket* socket, const QByteArray& bytes);
    void onConnectionLost(QWebSocket* socket);
    // Stops listening to a socket we are done with and lets it go once it has closed.
    void release(QWebSocket* socket, std::optional<int> closeCode);
    void teardown(bool dropStream);
    bool isConnecting() const;

    // finish waits on one of these at a time: the connection settling, or the closing results.
    auto waitForWakeup()
    {
        struct Awaiter
        {
            DeepgramStreamingService* service;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) noexcept { service->m_waiter = handle; }
            void await_resume() const noexcept { }
        };
        return Awaiter { this };
    }
    void wake();

    Options m_options;
    Clock& m_clock;
    QPointer<QWebSocket> m_socket;
    QList<QByteArray> m_pendingFrames; // audio sent while the connection was still opening
    std::shared_ptr<CloudPartialStream> m_interim;
    QStringList m_finalSegments;
    QString m_latestTranscript;
    int m_receivedResultCount = 0;
    bool m_active = false;
    int m_reconnectFailures = 0;
    std::optional<CloudStreamingConfig> m_configuration;
    bool m_degraded = false;
    // A reconnection happened: audio sent to the lost connection is missing from the transcript.
    bool m_lossy = false;
    // The end of audio has been sent; the provider closing the connection now is the normal end.
    bool m_closing = false;
    // The connection ended after the end of audio without the provider closing the stream normally.
    bool m_closingLost = false;
    // The provider sent more than maximumIncomingMessageBytes at once; the session has failed.
    bool m_oversized = false;
    TimerHandle m_connectTimer;
    TimerHandle m_closingTimer;
    std::coroutine_handle<> m_waiter;
};

// Makes the live stream of each cloud take, at the Deepgram host the composition root gave it.
class DeepgramStreamingSessions : public SharedInstance<DeepgramStreamingSessions>
{
public:
    DeepgramStreamingSessions(DeepgramStreamingService::Options options, Clock& clock)
        : m_options(std::move(options))
        , m_clock(clock)
    { }

    // A new session, on the calling (main) thread.
    std::unique_ptr<CloudStreamingSession> makeSession() const
    {
        return std::make_unique<DeepgramStreamingService>(m_options, m_clock);
    }

private:
    DeepgramStreamingService::Options m_options;
    Clock& m_clock;
};
