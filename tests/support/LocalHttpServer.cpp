/*
 * Answers HTTP requests on a loopback port with responses set beforehand by path. accept ties each
 * socket to read, which gathers bytes until a request is complete, records it and picks its
 * response; answer then sends it whole, cut off or slowly, or closes without one. Everything runs
 * through signals of the event loop, so a client that blocks the server's thread gets no answer.
 * formParts stands apart and takes a recorded multipart body to pieces.
 */
#include "support/LocalHttpServer.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>
#include <utility>

LocalHttpServer::LocalHttpServer(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    // Port 0 lets the system pick a free port, so servers running side by side do not collide.
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, &LocalHttpServer::accept);
}

LocalHttpServer::~LocalHttpServer() = default;

void LocalHttpServer::setResponse(const QString& path, Response response)
{
    m_responses.insert(path, std::move(response));
}

void LocalHttpServer::serveFile(const QString& path, const QString& filePath, const QByteArray& contentType)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("LocalHttpServer: missing fixture %s", qPrintable(filePath));
    setResponse(path, { 200, file.readAll(), contentType, {} });
}

quint16 LocalHttpServer::port() const
{
    return m_server->serverPort();
}

QUrl LocalHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

QUrl LocalHttpServer::unreachableUrl(const QString& path)
{
    // Listening for a moment finds a port that was free; once the probe is closed, a connection to
    // it is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
}

void LocalHttpServer::accept()
{
    // One newConnection signal can stand for several waiting sockets, so all of them are taken.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void LocalHttpServer::read(QTcpSocket* socket)
{
    // A request can arrive in pieces. The buffer keeps them for each socket, and parsing starts
    // again from its beginning with each new piece.
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;

    const QList<QByteArray> lines = buffer.left(end).split('\n');
    // Splitting at the line feed leaves a carriage return at the end of the line, which trimming
    // removes.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    Request request;
    request.method = requestLine.value(0);
    request.path = QString::fromUtf8(requestLine.value(1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) {
            const QByteArray name = lines[i].left(colon).trimmed().toLower();
            request.headers.insert(name, lines[i].mid(colon + 1).trimmed());
            request.headerNames.append(name);
        }
    }
    const qsizetype bodyStart = end + 4;
    // Without the header this is 0, and the request is complete at its blank line.
    const qsizetype bodyLength = request.headers.value("content-length").toLongLong();
    if (buffer.size() - bodyStart < bodyLength)
        return; // the rest of the body is still on its way
    request.body = buffer.mid(bodyStart, bodyLength);
    buffer.clear();
    // Recorded before the response is chosen, so requests that are held, unanswered or unknown are
    // counted too.
    m_requests.append(request);

    const QString pathOnly = request.path.section(u'?', 0, 0);
    // The exact path with its query wins, then the path alone, then 404. So "/list?cursor=2" can
    // have a response of its own, while "/list?x=1" falls back to the one for "/list".
    const Response response
        = m_responses.value(request.path, m_responses.value(pathOnly, Response { 404, "not found", "text/plain", {} }));
    if (response.neverAnswer)
        return;
    if (response.held) {
        m_held.append({ socket, response });
        return;
    }
    answer(socket, response);
}

void LocalHttpServer::releaseHeld()
{
    // The list is emptied first, so a request held from now on waits for the next release.
    const auto held = std::exchange(m_held, {});
    for (const auto& [socket, response] : held) {
        // A socket that is gone by now is skipped.
        if (socket)
            answer(socket, response);
    }
}

void LocalHttpServer::answer(QTcpSocket* socket, const Response& response)
{
    if (response.closeWithoutAnswer) {
        socket->disconnectFromHost();
        return;
    }
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    answer += "Content-Type: " + response.contentType + "\r\n";
    // The length is that of the full body even when less is sent, which lets the client notice a
    // cut-off answer.
    answer += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (auto it = response.headers.constBegin(); it != response.headers.constEnd(); ++it)
        answer += it.key() + ": " + it.value() + "\r\n";
    answer += "Connection: close\r\n\r\n";
    if (response.dropAfterBytes >= 0) {
        socket->write(answer + response.body.left(response.dropAfterBytes));
        // Qt sends what is already written before it closes, so the client does get these bytes.
        socket->disconnectFromHost();
        return;
    }
    if (response.bytesPerSecond > 0) {
        socket->write(answer);
        trickle(socket, response.body, response.bytesPerSecond);
        return;
    }
    answer += response.body;
    socket->write(answer);
    socket->disconnectFromHost();
}

void LocalHttpServer::trickle(QTcpSocket* socket, const QByteArray& body, int bytesPerSecond)
{
    // As a child of the socket the timer goes with it, so no tick reaches a deleted socket.
    auto* timer = new QTimer(socket);
    // Shared, because connect keeps a copy of the lambda and the direct call below must advance
    // the same count.
    auto sent = std::make_shared<qsizetype>(0);
    const auto sendNext = [socket, timer, body, sent] {
        if (*sent >= body.size()) {
            timer->stop();
            socket->disconnectFromHost();
            return;
        }
        socket->write(body.mid(*sent, 1));
        ++*sent;
    };
    connect(timer, &QTimer::timeout, socket, sendNext);
    // At 10 bytes a second one byte leaves every 100 ms; above 1000 the interval becomes 0 and the
    // pace is that of the event loop.
    timer->start(1000 / bytesPerSecond);
    // The first byte goes out at once. The timer must be running already, since for an empty body
    // this call stops it.
    sendNext();
}

std::optional<QList<LocalHttpServer::FormPart>> LocalHttpServer::formParts(const Request& request)
{
    const QByteArray contentType = request.headers.value("content-type");
    const QByteArray marker = "multipart/form-data; boundary=";
    if (!contentType.startsWith(marker))
        return std::nullopt;
    const QByteArray delimiter = "--" + contentType.mid(marker.size());
    const QByteArray closing = delimiter + "--\r\n";
    const QByteArray& body = request.body;
    // The body must begin with a delimiter line and end with the closing one; text before or after
    // them makes it invalid.
    if (!body.startsWith(delimiter + "\r\n") || !body.endsWith(closing))
        return std::nullopt;
    QList<FormPart> parts;
    // Skips the first delimiter and its line end; for boundary "b" that is 3 + 2 = 5.
    qsizetype position = delimiter.size() + 2;
    const qsizetype end = body.size() - closing.size();
    while (position < end) {
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", position);
        if (headersEnd < 0)
            return std::nullopt;
        FormPart part;
        part.headerLines = body.mid(position, headersEnd - position).split('\n');
        for (QByteArray& line : part.headerLines)
            line = line.trimmed();
        const qsizetype valueStart = headersEnd + 4;
        // A value ends with CR LF before the next delimiter line.
        const qsizetype next = body.indexOf("\r\n" + delimiter, valueStart);
        if (next < 0)
            return std::nullopt;
        part.value = body.mid(valueStart, next - valueStart);
        parts.append(part);
        // Now just behind the delimiter: two dashes mark the end of the form, a line end the start
        // of another part, and other text makes the body invalid.
        position = next + 2 + delimiter.size();
        if (body.mid(position, 2) == "--")
            break;
        if (body.mid(position, 2) != "\r\n")
            return std::nullopt;
        position += 2;
    }
    return parts;
}
