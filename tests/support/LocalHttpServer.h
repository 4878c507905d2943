#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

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
    };
    struct Request
    {
        QByteArray method;
        QString path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QList<QByteArray> headerNames; // lower case, in the order they were sent
        QByteArray body; // the Content-Length bytes after the headers
    };

    explicit LocalHttpServer(QObject* parent = nullptr);
    ~LocalHttpServer() override;

    void setResponse(const QString& path, Response response);
    void serveFile(const QString& path, const QString& filePath, const QByteArray& contentType);

    quint16 port() const;
    QUrl url(const QString& path) const;
    const QList<Request>& requests() const { return m_requests; }

    // An http://127.0.0.1 address where nothing listens (a port that was just released).
    static QUrl unreachableUrl(const QString& path);

private:
    void accept();
    void read(QTcpSocket* socket);
    void trickle(QTcpSocket* socket, const QByteArray& body, int bytesPerSecond);

    QTcpServer* m_server;
    QHash<QString, Response> m_responses;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<Request> m_requests;
};
