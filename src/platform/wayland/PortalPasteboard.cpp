#include "platform/wayland/PortalPasteboard.h"

#include "platform/SystemLog.h"
#include "platform/wayland/DesktopPortal.h"
#include "platform/wayland/PortalRemoteDesktop.h"

#include <QDBusError>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDeadlineTimer>
#include <QScopedValueRollback>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

const QString kSelectionOwnerChanged = QStringLiteral("SelectionOwnerChanged");
const QString kSelectionTransfer = QStringLiteral("SelectionTransfer");

QDBusMessage clipboardCall(const QString& method, const QString& session)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        DesktopPortal::service, DesktopPortal::objectPath, DesktopPortal::clipboardInterface, method);
    call << QVariant::fromValue(QDBusObjectPath(session));
    return call;
}

QString sessionOf(const QDBusMessage& message)
{
    return qdbus_cast<QDBusObjectPath>(message.arguments().value(0)).path();
}

// Writes to a pipe whose reader may have gone without the SIGPIPE that would end the program: the
// signal is held back on this thread and a pending one taken away.
ssize_t writeToPipe(int fd, const char* bytes, size_t size)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t written = ::write(fd, bytes, size);
    const int writeError = errno;
    if (written < 0 && writeError == EPIPE) {
        const timespec noWait { 0, 0 };
        while (sigtimedwait(&pipeSignal, nullptr, &noWait) == SIGPIPE) { }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = writeError;
    return written;
}

// Everything until the writer closes its end, or nothing when it fails or takes longer than
// `timeoutMs` (then `timedOut` is set).
std::optional<QByteArray> readAll(int fd, int timeoutMs, bool& timedOut)
{
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        pollfd readable { fd, POLLIN, 0 };
        const int ready = ::poll(&readable, 1, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        timedOut = ready == 0;
        if (ready <= 0)
            return std::nullopt;
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            return bytes;
        bytes.append(buffer, count);
    }
}

} // namespace

struct PortalPasteboard::Transfer
{
    QString session;
    int fd = -1;
    QByteArray bytes;
    qsizetype written = 0;
    QPointer<QSocketNotifier> notifier;
    TimerHandle timeout;
};

PortalPasteboard::PortalPasteboard(Dependencies dependencies, QObject* parent)
    : Pasteboard(parent)
    , m_deps(dependencies)
    , m_connection(m_deps.session.connection())
{
    connect(&m_deps.fallback, &Pasteboard::changed, this, [this] {
        // Our own writes are counted when made; while the portal holds the clipboard, the portal
        // reports its changes (XWayland's copy follows them, or does not).
        if (!m_writingFallback && m_session.isEmpty())
            countChange();
    });
    connect(&m_deps.session, &PortalRemoteDesktop::stateChanged, this, &PortalPasteboard::followSession);
    m_connection.connect(DesktopPortal::service, DesktopPortal::objectPath, DesktopPortal::clipboardInterface,
        kSelectionOwnerChanged, this, SLOT(onSelectionOwnerChanged(QDBusMessage)));
    m_connection.connect(DesktopPortal::service, DesktopPortal::objectPath, DesktopPortal::clipboardInterface,
        kSelectionTransfer, this, SLOT(onSelectionTransfer(QDBusMessage)));
    followSession();
}

PortalPasteboard::~PortalPasteboard()
{
    endTransfers();
}

QString PortalPasteboard::portalSession() const
{
    if (m_deps.session.clipboardAccess() != PortalRemoteDesktop::ClipboardAccess::shared)
        return {};
    return m_deps.session.sessionHandle();
}

void PortalPasteboard::followSession()
{
    const QString session = portalSession();
    if (session == m_session)
        return;
    endTransfers();
    m_awaitingPipe.clear();
    m_session = session;
    m_owned.reset();
    m_offered.reset();
    // The clipboard seen from here is another one now (or ours is gone with the session).
    countChange();
}

void PortalPasteboard::countChange()
{
    ++m_changeCount;
    emit changed();
}

std::optional<QString> PortalPasteboard::string() const
{
    if (m_session.isEmpty())
        return m_deps.fallback.string();
    for (const QString& type : { utf8TextType, textType }) {
        if (const std::optional<QByteArray> bytes = data(type))
            return QString::fromUtf8(*bytes);
    }
    return std::nullopt;
}

std::optional<QByteArray> PortalPasteboard::data(const QString& mimeType) const
{
    if (m_session.isEmpty())
        return m_deps.fallback.data(mimeType);
    if (m_owned) {
        for (const Format& format : *m_owned) {
            if (format.mimeType == mimeType)
                return format.data;
        }
        return std::nullopt;
    }
    // Until the portal names the owner's formats, the portal itself says whether it has this one.
    if (m_offered && !m_offered->contains(mimeType))
        return std::nullopt;
    return readFromOwner(mimeType);
}

Pasteboard::Contents PortalPasteboard::contents() const
{
    if (m_session.isEmpty())
        return m_deps.fallback.contents();
    if (m_owned)
        return *m_owned;
    // Content copied before the session began was never announced: the formats a restore needs
    // most are asked for. XWayland's copy may be stale or empty, and put back it would replace the
    // user's content.
    static const QStringList likelyTypes { utf8TextType, textType, QStringLiteral("text/html"),
        QStringLiteral("image/png") };
    Contents contents;
    for (const QString& type : m_offered ? *m_offered : likelyTypes) {
        if (ownerIsSilent())
            break;
        if (const std::optional<QByteArray> bytes = readFromOwner(type))
            contents.append({ type, *bytes });
    }
    return contents;
}

std::optional<Pasteboard::Contents> PortalPasteboard::backup() const
{
    if (m_session.isEmpty())
        return m_deps.fallback.backup();
    // What we hold costs no read; an owner that named no formats is asked only the likely ones.
    if (m_owned || !m_offered)
        return Pasteboard::backup();
    return readBackup(*m_offered, [this](const QString& type) { return readFromOwner(type); });
}

std::optional<QByteArray> PortalPasteboard::readFromOwner(const QString& mimeType) const
{
    if (ownerIsSilent())
        return std::nullopt;
    QDBusMessage call = clipboardCall(QStringLiteral("SelectionRead"), m_session);
    call << mimeType;
    const QDBusMessage reply = m_connection.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage && QDBusError(reply).type() == QDBusError::NoReply)
        m_silentOwnerChange = m_changeCount;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QDBusUnixFileDescriptor pipe = qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
    if (!pipe.isValid())
        return std::nullopt;
    bool timedOut = false;
    std::optional<QByteArray> bytes = readAll(pipe.fileDescriptor(), readTimeoutMs, timedOut);
    if (timedOut)
        m_silentOwnerChange = m_changeCount;
    // An owner that had nothing to give hands an empty pipe.
    if (bytes && bytes->isEmpty())
        return std::nullopt;
    return bytes;
}

void PortalPasteboard::setString(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (m_session.isEmpty()) {
        writeThroughFallback({ { textType, bytes } });
        return;
    }
    write({ { utf8TextType, bytes }, { textType, bytes } });
}

void PortalPasteboard::setContents(const Contents& contents)
{
    if (m_session.isEmpty()) {
        writeThroughFallback(contents);
        return;
    }
    write(contents);
}

void PortalPasteboard::write(const Contents& contents)
{
    QStringList types;
    for (const Format& format : contents)
        types << format.mimeType;
    QDBusMessage call = clipboardCall(QStringLiteral("SetSelection"), m_session);
    // Without formats the desktop empties the clipboard.
    QVariantMap options;
    if (!types.isEmpty())
        options.insert(QStringLiteral("mime_types"), types);
    call << options;
    const QDBusMessage reply = m_connection.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        writeThroughFallback(contents);
        logFallback(QStringLiteral("the desktop portal did not take the clipboard (%1)").arg(reply.errorMessage()));
        return;
    }
    m_loggedFallback.clear();
    m_owned = contents;
    m_offered.reset();
    countChange();
    // The portal's reports that came in while we waited for its reply are queued before this call;
    // they tell of owners our write has replaced.
    m_reportsPredateWrite = true;
    QMetaObject::invokeMethod(
        this,
        [this, write = ++m_writes] {
            if (write == m_writes)
                m_reportsPredateWrite = false;
        },
        Qt::QueuedConnection);
}

void PortalPasteboard::writeThroughFallback(const Contents& contents)
{
    {
        const QScopedValueRollback writing(m_writingFallback, true);
        // Plain text as text, so that the fallback offers it under every name X11 clients ask by.
        if (contents.size() == 1 && contents.constFirst().mimeType == textType)
            m_deps.fallback.setString(QString::fromUtf8(contents.constFirst().data));
        else
            m_deps.fallback.setContents(contents);
    }
    countChange();
    switch (m_deps.session.clipboardAccess()) {
    case PortalRemoteDesktop::ClipboardAccess::unknown:
        logFallback(QStringLiteral("no remote-desktop session with the desktop portal runs"));
        break;
    case PortalRemoteDesktop::ClipboardAccess::notOffered:
        logFallback(QStringLiteral("the desktop portal has no clipboard (org.freedesktop.portal.Clipboard, version %1)")
                        .arg(PortalRemoteDesktop::clipboardVersion));
        break;
    case PortalRemoteDesktop::ClipboardAccess::notShared:
        logFallback(QStringLiteral("the desktop did not share its clipboard with the remote-desktop session"));
        break;
    case PortalRemoteDesktop::ClipboardAccess::shared:
        break;
    }
}

void PortalPasteboard::logFallback(const QString& reason)
{
    // Once per reason: every paste would say the same.
    if (reason == m_loggedFallback)
        return;
    m_loggedFallback = reason;
    qCWarning(permissionsLog).noquote()
        << "Text goes on the clipboard through XWayland because" << reason
        << "- the compositor may hide it from the window in front, so a paste may carry the clipboard's old content.";
}

void PortalPasteboard::onSelectionOwnerChanged(const QDBusMessage& message)
{
    if (m_session.isEmpty() || sessionOf(message) != m_session)
        return;
    const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(1));
    // Our own SetSelection is reported back; it was counted when made.
    if (options.value(QStringLiteral("session_is_owner")).toBool() || m_reportsPredateWrite)
        return;
    m_owned.reset();
    m_offered = qdbus_cast<QStringList>(options.value(QStringLiteral("mime_types")));
    countChange();
}

void PortalPasteboard::onSelectionTransfer(const QDBusMessage& message)
{
    if (m_session.isEmpty() || sessionOf(message) != m_session)
        return;
    const QString mimeType = message.arguments().value(1).toString();
    const uint serial = message.arguments().value(2).toUInt();
    // One transfer per serial, however often the portal announces it.
    if (m_transfers.contains(serial) || m_awaitingPipe.contains(serial))
        return;
    std::optional<QByteArray> bytes;
    if (m_owned) {
        for (const Format& format : *m_owned) {
            if (format.mimeType == mimeType)
                bytes = format.data;
        }
    }
    if (!bytes) {
        QDBusMessage done = clipboardCall(QStringLiteral("SelectionWriteDone"), m_session);
        done << serial << false;
        m_connection.call(done, QDBus::NoBlock);
        return;
    }
    sendTransfer(serial, *bytes);
}

void PortalPasteboard::sendTransfer(uint serial, const QByteArray& bytes)
{
    QDBusMessage call = clipboardCall(QStringLiteral("SelectionWrite"), m_session);
    call << serial;
    m_awaitingPipe.insert(serial);
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, serial, bytes, session = m_session](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            if (session == m_session)
                m_awaitingPipe.erase(serial);
            const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
            // The session may have ended meanwhile; its portal no longer waits.
            if (reply.isError() || !reply.value().isValid() || session != m_session)
                return;
            const int fd = fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
            if (fd < 0)
                return;
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            auto transfer = std::make_unique<Transfer>();
            transfer->session = session;
            transfer->fd = fd;
            transfer->bytes = bytes;
            // The window reads at its own pace: the rest goes whenever the pipe has room.
            transfer->notifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
            connect(
                transfer->notifier, &QSocketNotifier::activated, this, [this, serial] { continueTransfer(serial); });
            transfer->timeout
                = m_deps.clock.callAfter(transferTimeoutMs, this, [this, serial] { finishTransfer(serial, false); });
            m_transfers[serial] = std::move(transfer);
            continueTransfer(serial);
        });
}

void PortalPasteboard::continueTransfer(uint serial)
{
    const auto found = m_transfers.find(serial);
    if (found == m_transfers.end())
        return;
    Transfer& transfer = *found->second;
    while (transfer.written < transfer.bytes.size()) {
        const ssize_t count = writeToPipe(transfer.fd, transfer.bytes.constData() + transfer.written,
            size_t(transfer.bytes.size() - transfer.written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN)
            return;
        if (count < 0) {
            finishTransfer(serial, false);
            return;
        }
        transfer.written += count;
    }
    finishTransfer(serial, true);
}

void PortalPasteboard::finishTransfer(uint serial, bool success)
{
    const auto found = m_transfers.find(serial);
    if (found == m_transfers.end())
        return;
    const std::unique_ptr<Transfer> transfer = std::move(found->second);
    m_transfers.erase(found);
    transfer->timeout.cancel();
    // Deleted later: this may run inside the notifier's own signal.
    if (transfer->notifier) {
        transfer->notifier->setEnabled(false);
        transfer->notifier->deleteLater();
    }
    ::close(transfer->fd);
    QDBusMessage done = clipboardCall(QStringLiteral("SelectionWriteDone"), transfer->session);
    done << serial << success;
    m_connection.call(done, QDBus::NoBlock);
}

void PortalPasteboard::endTransfers()
{
    while (!m_transfers.empty())
        finishTransfer(m_transfers.begin()->first, false);
}
