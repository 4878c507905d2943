#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <QUrl>
#include <optional>

class QTcpServer;

// A small HTTP/1.1 server on 127.0.0.1 for tests: serves fixed answers by path and records every
// request it receives, body included (it answers once the announced Content-Length has arrived).
// Unknown paths answer 404.
class LocalHttpServer : public QObject
{
    Q_OBJECT
public:
    struct Response
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/octet-stream";
        QHash<QByteArray, QByteArray> headers; // extra headers, such as Location
        // Above zero: the body goes out this many bytes a second, the first at once (a slow server).
        int bytesPerSecond = 0;
        // Zero or more: the connection drops after this many bytes of the body (the full length
        // announced), as when a network goes away mid-transfer.
        qsizetype dropAfterBytes = -1;
        // The request is read and recorded but never answered; the connection stays open (a hung
        // server, for time-outs).
        bool neverAnswer = false;
        // The request is read and recorded, then the connection closes without a word of answer.
        bool closeWithoutAnswer = false;
        // The request is read and recorded; the answer goes out when releaseHeld() is called (a reply
        // a test holds back while it acts meanwhile).
        bool held = false;
    };
    struct Request
    {
        QByteArray method;
        QString path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QList<QByteArray> headerNames; // lower case, in the order they were sent
        QByteArray body; // the Content-Length bytes after the headers
    };
    // One part of a multipart/form-data body.
    struct FormPart
    {
        QList<QByteArray> headerLines; // as sent, in order
        QByteArray value;
    };

    explicit LocalHttpServer(QObject* parent = nullptr);
    ~LocalHttpServer() override;

    // Answers requests for `path`; a path without a query also answers requests that carry one.
    void setResponse(const QString& path, Response response);
    void serveFile(const QString& path, const QString& filePath, const QByteArray& contentType);

    quint16 port() const;
    QUrl url(const QString& path) const;
    const QList<Request>& requests() const { return m_requests; }
    // Sends the answers held back so far; each as it was when its request arrived.
    void releaseHeld();
    qsizetype heldCount() const { return m_held.size(); }

    // The parts of a multipart/form-data request in order, split at the boundary its Content-Type
    // names; none when the body does not follow the form's layout to the letter (CR LF line ends,
    // the closing boundary last).
    static std::optional<QList<FormPart>> formParts(const Request& request);

    // An http://127.0.0.1 address where nothing listens (a port that was just released).
    static QUrl unreachableUrl(const QString& path);

private:
    void accept();
    void read(QTcpSocket* socket);
    void trickle(QTcpSocket* socket, const QByteArray& body, int bytesPerSecond);
    void answer(QTcpSocket* socket, const Response& response);

    QTcpServer* m_server;
    QHash<QString, Response> m_responses;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<Request> m_requests;
    QList<std::pair<QPointer<QTcpSocket>, Response>> m_held;
};
