/*
 * Runs a WebSocket server on a loopback port and keeps a record for each socket it accepts.
 * accept() creates the record and connects the socket's signals to it; after that the handlers
 * fill it in as the event loop runs. Tests refer to a connection by its index in m_connections,
 * which is the order of acceptance. Records stay there after their socket has ended, so an index
 * keeps its meaning for the server's lifetime.
 */
#include "support/LocalLiveTranscriptionServer.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {
const QString kCloseStream = QStringLiteral(R"({"type":"CloseStream"})");
}

// Joins byte pairs low byte first: 0x34 0x12 gives 0x1234 (4660), and 0xFF 0xFF gives 65535, which
// becomes -1 as a signed sample. Pairs do not cross frames, so an odd last byte is left out.
std::vector<qint16> LocalLiveTranscriptionServer::Connection::samples() const
{
    std::vector<qint16> result;
    for (const QByteArray& frame : audioFrames) {
        for (qsizetype i = 0; i + 1 < frame.size(); i += 2) {
            // Without the unsigned cast, a byte of 0x80 or more could be sign-extended and its set
            // upper bits would swamp the high byte.
            const auto low = static_cast<quint8>(frame[i]);
            const auto high = static_cast<quint8>(frame[i + 1]);
            result.push_back(static_cast<qint16>(static_cast<quint16>(low | (high << 8))));
        }
    }
    return result;
}

LocalLiveTranscriptionServer::LocalLiveTranscriptionServer(QObject* parent)
    : QObject(parent)
    , m_server(new QWebSocketServer(QStringLiteral("live transcription"), QWebSocketServer::NonSecureMode, this))
{
    // Port 0 lets the system pick a free port; baseUrl() reads back the one chosen.
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QWebSocketServer::newConnection, this, &LocalLiveTranscriptionServer::accept);
}

LocalLiveTranscriptionServer::~LocalLiveTranscriptionServer()
{
    for (const auto& connection : m_connections) {
        if (connection->socket) {
            // The handlers write to the records and abort() can set them off, so they are
            // disconnected first.
            connection->socket->disconnect(this);
            connection->socket->abort();
        }
    }
}

QUrl LocalLiveTranscriptionServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort()));
}

// An empty isFinal leaves the key out altogether, which a client can tell apart from false.
QByteArray LocalLiveTranscriptionServer::resultMessage(const QString& transcript, std::optional<bool> isFinal)
{
    QJsonObject message {
        { QStringLiteral("type"), QStringLiteral("Results") },
        { QStringLiteral("channel_index"), QJsonArray { 0, 1 } },
        { QStringLiteral("speech_final"), false },
        { QStringLiteral("channel"),
            QJsonObject { { QStringLiteral("alternatives"),
                QJsonArray { QJsonObject {
                    { QStringLiteral("transcript"), transcript }, { QStringLiteral("confidence"), 0.98 } } } } } },
    };
    if (isFinal)
        message.insert(QStringLiteral("is_final"), *isFinal);
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

void LocalLiveTranscriptionServer::sendText(int connection, const QByteArray& message)
{
    // at() throws for an index out of range, a negative one included, since the cast makes it
    // huge. The QPointer is null once the socket has been deleted, and the call then does nothing.
    if (QWebSocket* socket = m_connections.at(static_cast<size_t>(connection))->socket)
        socket->sendTextMessage(QString::fromUtf8(message));
}

void LocalLiveTranscriptionServer::sendBinary(int connection, const QByteArray& message)
{
    if (QWebSocket* socket = m_connections.at(static_cast<size_t>(connection))->socket)
        socket->sendBinaryMessage(message);
}

void LocalLiveTranscriptionServer::sendResult(int connection, const QString& transcript, std::optional<bool> isFinal)
{
    sendText(connection, resultMessage(transcript, isFinal));
}

void LocalLiveTranscriptionServer::drop(int connection)
{
    if (QWebSocket* socket = m_connections.at(static_cast<size_t>(connection))->socket)
        socket->abort();
}

void LocalLiveTranscriptionServer::close(int connection, int code)
{
    if (QWebSocket* socket = m_connections.at(static_cast<size_t>(connection))->socket)
        socket->close(static_cast<QWebSocketProtocol::CloseCode>(code));
}

void LocalLiveTranscriptionServer::pingClient(int connection)
{
    // The answer comes back later through the event loop, where the pong handler counts it.
    if (QWebSocket* socket = m_connections.at(static_cast<size_t>(connection))->socket)
        socket->ping();
}

void LocalLiveTranscriptionServer::accept()
{
    // Several clients may be waiting by the time the signal is handled, so the queue is emptied.
    while (QWebSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        auto record = std::make_unique<Connection>();
        // The handlers keep this raw pointer. It stays valid when the vector grows, because only
        // the unique_ptr moves and not the record it owns.
        Connection* connection = record.get();
        connection->requestUrl = socket->requestUrl();
        connection->authorization = socket->request().rawHeader("Authorization");
        connection->socket = socket;
        m_connections.push_back(std::move(record));

        connect(socket, &QWebSocket::binaryMessageReceived, this, [connection](const QByteArray& frame) {
            connection->audioFrames.append(frame);
            connection->messageLog.append(QStringLiteral("audio %1").arg(frame.size()));
        });
        // The message is recorded before it is compared, so the closing request shows up in the
        // log too. The comparison is on the exact text: the same JSON with an extra space would
        // not match.
        connect(socket, &QWebSocket::textMessageReceived, this, [this, connection, socket](const QString& text) {
            connection->textMessages.append(text);
            connection->messageLog.append(text);
            if (text != kCloseStream)
                return;
            // Read when the request arrives, so a test may still set the messages after the client
            // has connected.
            for (const QByteArray& message : std::as_const(closingMessages))
                socket->sendTextMessage(QString::fromUtf8(message));
            if (closeAfterCloseStream)
                socket->close(QWebSocketProtocol::CloseCodeNormal);
        });
        connect(socket, &QWebSocket::pong, this, [connection] { ++connection->pongs; });
        connect(socket, &QWebSocket::disconnected, this, [connection, socket] {
            connection->ended = true;
            connection->closeCodeFromClient = static_cast<int>(socket->closeCode());
            // The socket is still emitting this signal, so its deletion has to wait for the event
            // loop.
            socket->deleteLater();
        });
        // Comes after the connects, so that the disconnected handler can mark the record as ended.
        // The record stays in the list, which lets a test count the attempts.
        if (dropNewConnections)
            socket->abort();
    }
}
