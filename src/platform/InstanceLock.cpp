#include "platform/InstanceLock.h"

#include "platform/AppPaths.h"
#include "platform/SystemLog.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace {
// A message is one short line; anything longer is not ours. An answer's text is a short sentence.
constexpr qint64 kMaximumMessageLength = 256;
constexpr qint64 kMaximumReplyLength = 1024;
// Waits of a launch talking to the running instance. They only bound a hung peer.
constexpr int kConnectTimeoutMs = 2000;
constexpr int kStartLockTimeoutMs = 10000;
// How often a launch looks again whether the launch ahead of it has let go of the start lock.
constexpr int kStartLockPollMs = 10;

const QByteArray kAccepted = "ok";
const QByteArray kFailed = "failed";
const QByteArray kUnknown = "unknown";
const QByteArray kDenied = "denied";

// An answer's line: its word, then the text when there is one, kept to one bounded line.
QByteArray replyLine(const QByteArray& word, const QString& text)
{
    const QString oneLine = text.simplified();
    QByteArray line = word;
    if (!oneLine.isEmpty())
        line += ' ' + oneLine.toUtf8();
    if (line.size() > kMaximumReplyLength - 1)
        line = QString::fromUtf8(line.left(kMaximumReplyLength - 1)).toUtf8();
    return line + '\n';
}

Error sendFailure(InstanceLock::SendFailure failure, const QString& message)
{
    return Error(message, static_cast<int>(failure));
}

// Nothing of the peer's line has arrived, neither read nor waiting in the kernel.
bool hasSentNothing(QLocalSocket* peer)
{
    int pending = 0;
    return peer->bytesAvailable() == 0 && ::ioctl(static_cast<int>(peer->socketDescriptor()), FIONREAD, &pending) == 0
        && pending == 0;
}

// The lock that makes two launches take turns. It is an flock() on the file, which the kernel drops
// when its holder ends in any way, so whatever text a killed launch or a full disk left in the file
// never counts: the file is only a handle and is never read, written or removed.
class StartLock
{
public:
    explicit StartLock(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
        if (m_fd < 0)
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~StartLock()
    {
        // Closing the only descriptor releases the lock.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;

    // Empty when taken; else why not.
    QString tryLock(int timeoutMs)
    {
        if (m_fd < 0)
            return m_error;
        const QDeadlineTimer deadline(timeoutMs);
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK)
                return QString::fromLocal8Bit(std::strerror(errno));
            if (deadline.hasExpired())
                return InstanceLock::tr("another launch holds it");
            QThread::msleep(kStartLockPollMs);
        }
        return {};
    }

private:
    int m_fd = -1;
    QString m_error;
};
} // namespace

InstanceLock::InstanceLock(QString serverPath, uid_t allowedPeerUid, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_serverPath(std::move(serverPath))
    , m_allowedPeerUid(allowedPeerUid)
    , m_clock(clock)
{
    addMessageHandler(QString::fromLatin1(kActivateMessage), [this](const Reply& reply) {
        emit activationRequested();
        reply(QString());
    });
}

InstanceLock::~InstanceLock()
{
    stopListening();
    for (QLocalSocket* peer : findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly)) {
        disconnect(peer, nullptr, this, nullptr);
        delete peer;
    }
}

QString InstanceLock::defaultServerPath()
{
    return AppPaths::runtimeDir() + QStringLiteral("/instance");
}

uid_t InstanceLock::currentUid()
{
    return ::geteuid();
}

bool InstanceLock::isPrimary() const
{
    return m_listener >= 0;
}

void InstanceLock::addMessageHandler(const QString& message, MessageHandler handler)
{
    m_handlers.insert(message, std::move(handler));
}

void InstanceLock::removeMessageHandler(const QString& message)
{
    m_handlers.remove(message);
}

Expected<InstanceLock::Role> InstanceLock::acquire()
{
    if (isPrimary())
        return Role::primary;

    // Two launches at the same moment take turns, so one of them cannot delete the socket that the
    // other has just started to listen on. A dead launch holds nothing.
    const QString startLockPath = m_serverPath + QStringLiteral(".lock");
    StartLock startLock(startLockPath);
    if (const QString failure = startLock.tryLock(kStartLockTimeoutMs); !failure.isEmpty()) {
        return unexpected(Error(
            tr("Could not tell whether Sayloren is already running (start lock %1: %2).").arg(startLockPath, failure)));
    }

    QLocalSocket socket;
    socket.connectToServer(m_serverPath);
    if (socket.waitForConnected(kConnectTimeoutMs)) {
        const Expected<QString> sent = exchange(socket, QString::fromLatin1(kActivateMessage));
        if (!sent)
            qCWarning(launchLog) << "The running instance did not accept the activation:" << sent.error().message;
        return Role::secondary;
    }
    if (socket.error() != QLocalSocket::ConnectionRefusedError && socket.error() != QLocalSocket::ServerNotFoundError) {
        // Something may still be listening there (a busy instance): never delete its socket.
        return unexpected(
            Error(tr("Could not reach the running instance at %1: %2").arg(m_serverPath, socket.errorString())));
    }

    // Nobody answers: any socket file there was left by an instance that ended without closing it.
    QFile::remove(m_serverPath);
    if (const Expected<void> listening = listen(); !listening)
        return unexpected(listening.error());
    return Role::primary;
}

Expected<void> InstanceLock::listen()
{
    const QByteArray path = QFile::encodeName(m_serverPath);
    sockaddr_un address {};
    if (path.size() >= static_cast<qsizetype>(sizeof address.sun_path)) {
        return unexpected(
            Error(tr("Could not listen for later launches at %1: the path is too long.").arg(m_serverPath)));
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));

    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const auto failure = [this, listener](int error) {
        if (listener >= 0)
            ::close(listener);
        return unexpected(Error(tr("Could not listen for later launches at %1: %2")
                                    .arg(m_serverPath, QString::fromLocal8Bit(std::strerror(error)))));
    };
    if (listener < 0)
        return failure(errno);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return failure(errno);
    // Read and write for the owner is all a socket needs, set before anyone can connect. The file's
    // identity tells it apart from one that another instance may put there after this one.
    struct stat made = {};
    if (::chmod(path.constData(), 0600) != 0 || ::lstat(path.constData(), &made) != 0
        || ::listen(listener, SOMAXCONN) != 0) {
        const int error = errno;
        ::unlink(path.constData());
        return failure(error);
    }
    m_listener = listener;
    m_socketDevice = made.st_dev;
    m_socketInode = made.st_ino;
    m_acceptNotifier = new QSocketNotifier(m_listener, QSocketNotifier::Read, this);
    connect(m_acceptNotifier, &QSocketNotifier::activated, this, &InstanceLock::accept);
    return {};
}

void InstanceLock::stopListening()
{
    if (m_listener < 0)
        return;
    delete std::exchange(m_acceptNotifier, nullptr);
    // Only the file this instance made: should it have been replaced, it is another instance's now.
    const QByteArray path = QFile::encodeName(m_serverPath);
    struct stat now = {};
    if (::lstat(path.constData(), &now) == 0 && now.st_dev == m_socketDevice && now.st_ino == m_socketInode)
        ::unlink(path.constData());
    ::close(std::exchange(m_listener, -1));
}

void InstanceLock::accept()
{
    // A bounded batch, so that a flood of connections cannot hold the event loop; the notifier fires
    // again for the rest.
    for (int accepted = 0; accepted < kMaximumPeers;) {
        const int descriptor = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                pauseAccepting(errno);
            return;
        }
        if (std::exchange(m_acceptPaused, false))
            qCInfo(launchLog) << "Accepting later launches again";
        admit(descriptor);
        ++accepted;
    }
}

void InstanceLock::pauseAccepting(int error)
{
    // Whatever failed (no descriptor or memory left, most likely), the socket stays: closing it would
    // let the next launch start a second instance. The connection waits in the kernel's queue until
    // the retry, and the notifier, which would fire at once again, rests until then.
    if (!std::exchange(m_acceptPaused, true)) {
        qCWarning(launchLog).nospace() << "Could not accept a later launch (" << std::strerror(error)
                                       << "); trying again in " << kAcceptRetryMs << " ms";
    }
    m_acceptNotifier->setEnabled(false);
    m_clock.callAfter(kAcceptRetryMs, m_acceptNotifier, [notifier = m_acceptNotifier] { notifier->setEnabled(true); });
}

void InstanceLock::admit(int descriptor)
{
    if (m_waitingPeers.size() + m_answeringPeers.size() >= kMaximumPeers) {
        if (m_waitingPeers.isEmpty()) {
            // Every place holds a peer that is being answered: the newcomer sees its connection close.
            ::close(descriptor);
            return;
        }
        // A launch sends its line as it connects, so the oldest peer that has sent nothing is the least
        // likely to be one; a flood of silent connections then never pushes a launch out.
        const auto silent = std::find_if(m_waitingPeers.cbegin(), m_waitingPeers.cend(), hasSentNothing);
        QLocalSocket* dropped
            = m_waitingPeers.takeAt(silent == m_waitingPeers.cend() ? 0 : silent - m_waitingPeers.cbegin());
        dropped->abort();
        dropped->deleteLater();
    }
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(descriptor);
        delete socket;
        return;
    }
    m_waitingPeers.append(socket);
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
        forget(socket);
        socket->deleteLater();
    });
    connect(socket, &QObject::destroyed, this, [this, socket] { forget(socket); });

    const std::optional<uid_t> uid = peerUid(descriptor);
    const bool allowed = uid && *uid == m_allowedPeerUid;
    if (!allowed) {
        qCWarning(launchLog) << "Refused a connection from another user"
                             << (uid ? QString::number(*uid) : QStringLiteral("(unknown)"));
    }
    // A peer that connects and never finishes its line would hold the connection for ever.
    const TimerHandle deadline = m_clock.callAfter(kPeerTimeoutMs, socket, [socket] {
        if (socket->state() != QLocalSocket::UnconnectedState)
            socket->abort();
    });
    // The answer waits for the peer's line, so a refused peer reads it instead of a broken pipe.
    connect(socket, &QLocalSocket::readyRead, this,
        [this, socket, allowed, deadline] { readMessage(socket, allowed, deadline); });
    if (socket->bytesAvailable() > 0)
        readMessage(socket, allowed, deadline);
}

void InstanceLock::forget(QLocalSocket* socket)
{
    m_waitingPeers.removeOne(socket);
    m_answeringPeers.removeOne(socket);
}

void InstanceLock::readMessage(QLocalSocket* socket, bool allowed, TimerHandle deadline)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaximumMessageLength)
            socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(kMaximumMessageLength + 1);
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    if (!line.endsWith('\n')) {
        socket->abort();
        return;
    }
    // The line is in: the peer now waits for the answer, which its own time-out bounds.
    deadline.cancel();
    if (m_waitingPeers.removeOne(socket))
        m_answeringPeers.append(socket);
    // A handler does the session's work first; should that end this connection, nobody is answered.
    QPointer<QLocalSocket> peer(socket);
    auto answer = [peer](const QByteArray& word, const QString& text = QString()) {
        if (!peer || peer->state() != QLocalSocket::ConnectedState)
            return;
        peer->write(replyLine(word, text));
        peer->flush();
        peer->disconnectFromServer();
    };
    if (!allowed) {
        answer(kDenied);
        return;
    }

    const QString message = QString::fromUtf8(line).trimmed();
    const auto handler = m_handlers.constFind(message);
    if (handler == m_handlers.constEnd()) {
        qCWarning(launchLog) << "Ignored an unknown message from a later launch";
        answer(kUnknown);
        return;
    }
    // A copy: the handler may register or replace handlers.
    const MessageHandler handle = *handler;
    handle([answer, answered = false](const Expected<QString>& outcome) mutable {
        if (std::exchange(answered, true))
            return;
        if (outcome)
            answer(kAccepted, *outcome);
        else
            answer(kFailed, outcome.error().message);
    });
}

Expected<QString> InstanceLock::sendMessage(const QString& serverPath, const QString& message)
{
    QLocalSocket socket;
    socket.connectToServer(serverPath);
    if (!socket.waitForConnected(kConnectTimeoutMs)) {
        return unexpected(
            sendFailure(SendFailure::notRunning, tr("No running instance answers: %1").arg(socket.errorString())));
    }
    return exchange(socket, message);
}

Expected<QString> InstanceLock::exchange(QLocalSocket& socket, const QString& message)
{
    socket.write(message.toUtf8() + '\n');
    socket.flush();
    QByteArray reply;
    while (!reply.contains('\n') && reply.size() <= kMaximumReplyLength) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(kReplyTimeoutMs)))
            break;
        reply += socket.read(kMaximumReplyLength);
    }
    const qsizetype end = reply.indexOf('\n');
    if (end < 0)
        return unexpected(sendFailure(SendFailure::noAnswer, tr("The running instance did not answer.")));
    const QByteArray line = reply.left(end);
    const qsizetype space = line.indexOf(' ');
    const QByteArray word = space < 0 ? line : line.left(space);
    const QString text = space < 0 ? QString() : QString::fromUtf8(line.mid(space + 1));
    if (word == kAccepted)
        return text;
    if (word == kFailed)
        return unexpected(sendFailure(SendFailure::failed, text));
    if (line == kDenied)
        return unexpected(sendFailure(SendFailure::refused, tr("The running instance refused the message.")));
    if (line == kUnknown) {
        return unexpected(sendFailure(
            SendFailure::unknownMessage, tr("The running instance does not know the message \"%1\".").arg(message)));
    }
    return unexpected(sendFailure(SendFailure::noAnswer, tr("The running instance did not answer.")));
}

namespace {
std::optional<ucred> peerCredentials(qintptr socketDescriptor)
{
    if (socketDescriptor < 0)
        return std::nullopt;
    ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof(credentials))
        return std::nullopt;
    return credentials;
}
} // namespace

std::optional<uid_t> InstanceLock::peerUid(qintptr socketDescriptor)
{
    const std::optional<ucred> credentials = peerCredentials(socketDescriptor);
    if (!credentials)
        return std::nullopt;
    return credentials->uid;
}

std::optional<pid_t> InstanceLock::listenerPid(const QString& serverPath)
{
    QLocalSocket socket;
    socket.connectToServer(serverPath);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return std::nullopt;
    const std::optional<ucred> credentials = peerCredentials(socket.socketDescriptor());
    // Leaving without a line is not a message: the listener just drops the connection.
    socket.abort();
    if (!credentials || credentials->pid <= 0)
        return std::nullopt;
    return credentials->pid;
}
