#include "services/recognition/DeepgramStreamingService.h"

#include "core/TextMetrics.h"
#include "platform/SystemLog.h"
#include "services/network/ServiceAddress.h"
#include "services/recognition/HttpDeepgramTranscriptionService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QUrlQuery>
#include <QWebSocket>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using StreamingCase = DeepgramStreamingService::StreamingError::Case;

constexpr double kStreamSampleRate = 16000.0;
// A socket that was asked to close but whose peer never completes the close is dropped after this.
constexpr Clock::Milliseconds kCloseGraceMs = 5'000;
const QString kDegradedMessage = QStringLiteral("connection degraded after reconnect attempts");
const QString kInterruptedMessage
    = QStringLiteral("the connection was interrupted and re-opened, so part of the audio is missing");
const QString kClosingLostMessage = QStringLiteral("the connection was lost before the last results arrived");
const QString kOversizedMessage
    = QStringLiteral("the service sent a message larger than %1 MiB, so the stream was closed")
          .arg(DeepgramStreamingService::maximumIncomingMessageBytes / (1024 * 1024));

Error streamingFailure(StreamingCase kind, QString message = {})
{
    return DeepgramStreamingService::StreamingError(kind, std::move(message)).toError();
}

} // namespace

QString DeepgramStreamingService::StreamingError::description() const
{
    switch (m_case) {
    case Case::providerError:
        return QStringLiteral("Deepgram streaming error: ") + m_message;
    case Case::invalidConfiguration:
        return QStringLiteral("Deepgram streaming requires 16 kHz mono audio and an API key.");
    case Case::notStarted:
        return QStringLiteral("Deepgram streaming has not started.");
    case Case::socketClosed:
        return QStringLiteral("Deepgram streaming socket closed unexpectedly.");
    }
    return {};
}

DeepgramStreamingService::Options DeepgramStreamingService::hostsFrom(const UserDefaults& defaults, Options options)
{
    options.baseURL
        = ServiceAddress::fromDefaults(defaults, HttpDeepgramTranscriptionService::baseURLKey, options.baseURL);
    return options;
}

DeepgramStreamingService::DeepgramStreamingService(Options options, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_clock(clock)
{ }

DeepgramStreamingService::~DeepgramStreamingService()
{
    // A suspended finish is not resumed: its caller goes away with the take that owns this object.
    m_waiter = {};
    m_connectTimer.cancel();
    m_closingTimer.cancel();
    // The owner may let this object go from code that one of its sockets is running (a finish that
    // answered from the socket's own signal), so no socket is deleted here: each leaves our
    // ownership and goes once control is back in the event loop. Sockets already let go are on
    // their way out; the current one is cut off now.
    for (QWebSocket* socket : findChildren<QWebSocket*>(Qt::FindDirectChildrenOnly)) {
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->setParent(nullptr);
    }
    if (m_socket) {
        m_socket->abort();
        m_socket->deleteLater();
    }
    if (m_interim)
        m_interim->finish();
}

std::optional<QUrl> DeepgramStreamingService::listenURL(const QUrl& baseURL, const CloudStreamingConfig& config)
{
    if (!ServiceAddress::isUsable(baseURL))
        return std::nullopt;
    QUrl url = ServiceAddress::endpoint(baseURL, QStringLiteral("/v1/listen"));
    url.setScheme(url.scheme().toLower() == u"https" ? QStringLiteral("wss") : QStringLiteral("ws"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("model"), config.model);
    query.addQueryItem(QStringLiteral("encoding"), QStringLiteral("linear16"));
    query.addQueryItem(QStringLiteral("sample_rate"), QStringLiteral("16000"));
    query.addQueryItem(QStringLiteral("channels"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("punctuate"), QStringLiteral("true"));
    query.addQueryItem(QStringLiteral("interim_results"), QStringLiteral("true"));
    query.addQueryItem(QStringLiteral("endpointing"), QStringLiteral("300"));
    query.addQueryItem(QStringLiteral("smart_format"), QStringLiteral("true"));
    if (config.language && !config.language->isEmpty())
        query.addQueryItem(QStringLiteral("language"), *config.language);
    url.setQuery(query);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QByteArray DeepgramStreamingService::linear16(const std::vector<float>& samples)
{
    QByteArray bytes(static_cast<qsizetype>(samples.size() * 2), Qt::Uninitialized);
    char* out = bytes.data();
    for (const float sample : samples) {
        // NaN carries no sound; it must not reach the integer conversion.
        const double limited = std::isnan(sample) ? 0.0 : std::clamp(static_cast<double>(sample), -1.0, 1.0);
        const auto value = static_cast<qint16>(std::round(limited * 32767.0));
        const auto bits = static_cast<quint16>(value);
        *out++ = static_cast<char>(bits & 0xff);
        *out++ = static_cast<char>(bits >> 8);
    }
    return bytes;
}

std::optional<CloudPartial> DeepgramStreamingService::parsePartial(const QByteArray& bytes, const QDateTime& receivedAt)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject message = document.object();
    const QJsonValue type = message.value(QStringLiteral("type"));
    if (!type.isString() || type.toString() != u"Results")
        return std::nullopt;
    const QJsonValue channel = message.value(QStringLiteral("channel"));
    if (!channel.isObject())
        return std::nullopt;
    const QJsonValue alternatives = channel.toObject().value(QStringLiteral("alternatives"));
    if (!alternatives.isArray() || alternatives.toArray().isEmpty())
        return std::nullopt;
    const QJsonArray list = alternatives.toArray();
    if (!std::all_of(list.begin(), list.end(), [](const QJsonValue& item) { return item.isObject(); }))
        return std::nullopt;
    const QJsonValue transcript = list.first().toObject().value(QStringLiteral("transcript"));
    if (!transcript.isString())
        return std::nullopt;
    const QString text = TextMetrics::trimmed(transcript.toString());
    if (text.isEmpty())
        return std::nullopt;
    const QJsonValue isFinal = message.value(QStringLiteral("is_final"));
    return CloudPartial { text, isFinal.isBool() && isFinal.toBool(), receivedAt };
}

QCoro::Task<Expected<void>> DeepgramStreamingService::start(CloudStreamingConfig config)
{
    // The key goes into a header: a key of white space or one with control characters is refused
    // before anything is built from it.
    if (!ServiceAddress::authorization("Token", config.apiKey) || config.sampleRate != kStreamSampleRate)
        co_return unexpected(streamingFailure(StreamingCase::invalidConfiguration));
    teardown(true);
    QWebSocket* socket = makeSocket(config);
    if (!socket)
        co_return unexpected(streamingFailure(StreamingCase::invalidConfiguration));
    m_configuration = config;
    m_active = true;
    m_degraded = false;
    m_lossy = false;
    m_closing = false;
    m_closingLost = false;
    m_oversized = false;
    m_finalSegments.clear();
    m_latestTranscript.clear();
    m_receivedResultCount = 0;
    m_reconnectFailures = 0;
    open(socket, config);
    co_return {};
}

QCoro::Task<> DeepgramStreamingService::send(std::vector<float> samples)
{
    if (samples.empty() || !m_active || !m_socket)
        co_return;
    QByteArray frame = linear16(samples);
    if (isConnecting())
        m_pendingFrames.append(std::move(frame));
    else if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->sendBinaryMessage(frame);
    // Otherwise the connection is gone; the missing audio shows only as missing text.
}

std::shared_ptr<CloudPartialStream> DeepgramStreamingService::interim()
{
    if (!m_interim)
        m_interim = std::make_shared<CloudPartialStream>();
    return m_interim;
}

QCoro::Task<Expected<QString>> DeepgramStreamingService::finish()
{
    QPointer<DeepgramStreamingService> self(this);
    for (;;) {
        if (!m_socket || !m_active)
            co_return unexpected(streamingFailure(StreamingCase::notStarted));
        if (m_oversized) {
            cancel();
            co_return unexpected(streamingFailure(StreamingCase::providerError, kOversizedMessage));
        }
        if (m_degraded)
            co_return unexpected(streamingFailure(StreamingCase::providerError, kDegradedMessage));
        if (m_lossy) {
            // Audio went to a lost connection; the caller transcribes the whole recording instead.
            cancel();
            co_return unexpected(streamingFailure(StreamingCase::providerError, kInterruptedMessage));
        }
        if (!isConnecting())
            break;
        // The queued audio can go out only once the connection is open (or has failed).
        co_await waitForWakeup();
        if (!self)
            co_return unexpected(streamingFailure(StreamingCase::notStarted));
    }

    QWebSocket* socket = m_socket;
    m_closing = true;
    if (socket->state() == QAbstractSocket::ConnectedState)
        socket->sendTextMessage(QStringLiteral(R"({"type":"CloseStream"})"));
    m_closingTimer = m_clock.callAfter(m_options.closingWaitMs, this, [this] { wake(); });
    co_await waitForWakeup();
    if (!self)
        co_return unexpected(streamingFailure(StreamingCase::notStarted));
    m_closingTimer.cancel();
    if (m_oversized) {
        cancel();
        co_return unexpected(streamingFailure(StreamingCase::providerError, kOversizedMessage));
    }
    if (m_closingLost) {
        // The last words may be missing; the caller transcribes the whole recording instead.
        cancel();
        co_return unexpected(streamingFailure(StreamingCase::providerError, kClosingLostMessage));
    }

    if (m_socket == socket) {
        release(socket, QWebSocketProtocol::CloseCodeNormal);
        m_socket = nullptr;
    }
    m_active = false;
    m_configuration.reset();
    const QString joined = m_finalSegments.join(u' ');
    const QString text = TextMetrics::trimmed(joined.isEmpty() ? m_latestTranscript : joined);
    qCInfo(debugLog, "Deepgram stream closed: results=%d finalSegments=%d chars=%d", m_receivedResultCount,
        static_cast<int>(m_finalSegments.size()), TextMetrics::graphemeCount(text));
    if (m_interim)
        m_interim->finish();
    co_return text;
}

void DeepgramStreamingService::cancel()
{
    teardown(false);
}

void DeepgramStreamingService::teardown(bool dropStream)
{
    m_active = false;
    m_degraded = false;
    m_configuration.reset();
    m_pendingFrames.clear();
    m_connectTimer.cancel();
    if (m_socket) {
        release(m_socket, QWebSocketProtocol::CloseCodeGoingAway);
        m_socket = nullptr;
    }
    if (m_interim) {
        m_interim->finish();
        if (dropStream)
            m_interim.reset();
    }
    // A finish waiting for the connection or for the closing results goes on at once.
    m_closingTimer.cancel();
    wake();
}

QWebSocket* DeepgramStreamingService::makeSocket(const CloudStreamingConfig& config)
{
    if (!listenURL(m_options.baseURL, config))
        return nullptr;
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // Qt reads a frame's announced length before its payload, so a frame beyond the cap is refused
    // unread and the connection closes with "too much data".
    socket->setMaxAllowedIncomingFrameSize(maximumIncomingMessageBytes);
    socket->setMaxAllowedIncomingMessageSize(maximumIncomingMessageBytes);
    connect(socket, &QWebSocket::connected, this, [this, socket] { onConnected(socket); });
    connect(socket, &QWebSocket::textMessageReceived, this,
        [this, socket](const QString& message) { onMessage(socket, message.toUtf8()); });
    connect(socket, &QWebSocket::binaryMessageReceived, this,
        [this, socket](const QByteArray& message) { onMessage(socket, message); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { onConnectionLost(socket); });
    connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
        [this, socket](QAbstractSocket::SocketError) { onConnectionLost(socket); });
    if (m_socket)
        release(m_socket, std::nullopt);
    m_socket = socket;
    m_pendingFrames.clear();
    return socket;
}

void DeepgramStreamingService::open(QWebSocket* socket, const CloudStreamingConfig& config)
{
    QNetworkRequest request(*listenURL(m_options.baseURL, config));
    request.setRawHeader("Authorization", *ServiceAddress::authorization("Token", config.apiKey));
    m_connectTimer.cancel();
    m_connectTimer = m_clock.callAfter(m_options.connectTimeoutMs, socket, [this, socket] {
        if (socket == m_socket && isConnecting())
            onConnectionLost(socket);
    });
    socket->open(request);
}

bool DeepgramStreamingService::isConnecting() const
{
    if (!m_socket)
        return false;
    const QAbstractSocket::SocketState state = m_socket->state();
    return state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState;
}

void DeepgramStreamingService::onConnected(QWebSocket* socket)
{
    if (socket != m_socket)
        return;
    m_connectTimer.cancel();
    for (const QByteArray& frame : std::as_const(m_pendingFrames))
        socket->sendBinaryMessage(frame);
    m_pendingFrames.clear();
    if (!m_closing)
        wake();
}

void DeepgramStreamingService::onMessage(QWebSocket* socket, const QByteArray& bytes)
{
    if (socket != m_socket || !m_active)
        return;
    std::optional<CloudPartial> partial = parsePartial(bytes, m_clock.now());
    if (!partial)
        return;
    ++m_receivedResultCount;
    m_latestTranscript = partial->text;
    if (partial->isFinal)
        m_finalSegments.append(partial->text);
    if (m_interim)
        m_interim->yield(std::move(*partial));
}

void DeepgramStreamingService::onConnectionLost(QWebSocket* socket)
{
    if (socket != m_socket)
        return;
    m_connectTimer.cancel();
    // Reconnecting after an oversized message would only invite the next one.
    if (socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData) {
        qCInfo(debugLog, "Deepgram stream closed: the service sent a message beyond the size limit");
        m_oversized = true;
    }
    // After the end of audio the provider ends the stream with a normal close once its closing
    // results are out; a connection that ends any other way may have lost them.
    if (m_closing
        && (socket->closeCode() != QWebSocketProtocol::CloseCodeNormal
            || socket->error() != QAbstractSocket::UnknownSocketError))
        m_closingLost = true;
    // The dead socket stays current until it is replaced, so finish can still tell a degraded
    // session from one that never started; it no longer reports anything.
    QObject::disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    m_pendingFrames.clear();
    if (m_active && !m_closing && !m_oversized && m_reconnectFailures < maximumReconnects && m_configuration) {
        ++m_reconnectFailures;
        m_lossy = true;
        qCInfo(debugLog, "Deepgram stream lost its connection; reconnecting (%d of %d)", m_reconnectFailures,
            maximumReconnects);
        const CloudStreamingConfig config = *m_configuration;
        if (QWebSocket* next = makeSocket(config))
            open(next, config);
        else
            m_degraded = true;
    } else if (!m_closing) {
        m_degraded = m_active;
    }
    if (!m_closing)
        wake();
}

void DeepgramStreamingService::release(QWebSocket* socket, std::optional<int> closeCode)
{
    QObject::disconnect(socket, nullptr, this, nullptr);
    if (!closeCode || socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    m_clock.callAfter(kCloseGraceMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->close(static_cast<QWebSocketProtocol::CloseCode>(*closeCode));
}

void DeepgramStreamingService::wake()
{
    if (m_waiter)
        std::exchange(m_waiter, {}).resume();
}
