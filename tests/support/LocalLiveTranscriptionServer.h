#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

class QWebSocket;
class QWebSocketServer;

// A WebSocket server on 127.0.0.1 that plays a live transcription provider for tests: it records
// every connection (request address and query, the authorization header, each binary audio frame,
// each text message, the close code the client sent) and sends result messages when a test asks.
// On the end-of-audio message it can answer with closing results and close the stream itself.
class LocalLiveTranscriptionServer : public QObject
{
    Q_OBJECT
public:
    struct Connection
    {
        QUrl requestUrl; // path and query as the client sent them
        QByteArray authorization;
        QList<QByteArray> audioFrames;
        QStringList textMessages;
        // Every message in arrival order: "audio <bytes>" or the text itself.
        QStringList messageLog;
        std::optional<int> closeCodeFromClient; // set once the connection has ended
        bool ended = false;
        // Pongs the client sent back: its side of the connection is open once one has come.
        int pongs = 0;
        QPointer<QWebSocket> socket;

        // Every audio frame read as 16-bit little-endian samples, in order.
        std::vector<qint16> samples() const;
    };

    explicit LocalLiveTranscriptionServer(QObject* parent = nullptr);
    ~LocalLiveTranscriptionServer() override;

    // The http form of the server's address, as a provider host setting takes it.
    QUrl baseUrl() const;
    const std::vector<std::unique_ptr<Connection>>& connections() const { return m_connections; }
    const Connection& connection(int index) const { return *m_connections.at(static_cast<size_t>(index)); }

    // The text of the provider's result message; `isFinal` none leaves the key out.
    static QByteArray resultMessage(const QString& transcript, std::optional<bool> isFinal);
    void sendText(int connection, const QByteArray& message);
    void sendBinary(int connection, const QByteArray& message);
    void sendResult(int connection, const QString& transcript, std::optional<bool> isFinal);
    // Pings the client. The server counts a connection as soon as it has answered the handshake, before
    // the client has read that answer; a pong shows the client's side is open too.
    void pingClient(int connection);
    // Ends the connection without a close handshake, as a network that goes away.
    void drop(int connection);
    // Closes the connection with `code`, as the provider ending a stream.
    void close(int connection, int code);

    // Sent in order when a connection receives the end-of-audio message.
    QList<QByteArray> closingMessages;
    // After the closing messages the server closes the stream itself with code 1000.
    bool closeAfterCloseStream = false;
    // Every new connection is dropped as soon as it opens (a provider that keeps failing).
    bool dropNewConnections = false;

private:
    void accept();

    QWebSocketServer* m_server;
    std::vector<std::unique_ptr<Connection>> m_connections;
};
