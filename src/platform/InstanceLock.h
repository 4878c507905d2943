#pragma once

#include "core/Clock.h"
#include "core/Expected.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <sys/types.h>

class QLocalSocket;
class QSocketNotifier;

// The single-instance rule. The first launch of a user's session listens on an owner-only local
// socket in the private runtime folder; a later launch finds it there, asks it to activate and
// learns that it must exit. Only processes of the same user are heard (checked with SO_PEERCRED),
// and only the messages registered here are accepted. A message is one short line; the answer is one
// line too, and may carry a text for the sender to show.
//
// The socket must outlive anything a peer can do, or the next launch would start a second instance
// over the same stores: the listener is our own rather than QLocalServer, which closes and deletes
// its socket when an accept fails (as it does once the process has no descriptor left). Here a
// failed accept only pauses accepting, the peers held at once are few, and the socket file is
// removed only by the instance that made it, when it ends.
class InstanceLock : public QObject
{
    Q_OBJECT
public:
    enum class Role
    {
        // This process is the running instance and listens for later launches.
        primary,
        // Another instance runs and was asked to activate; this process must exit.
        secondary,
    };

    static constexpr const char* kActivateMessage = "activate";
    // A peer that has not sent its whole line by then is dropped.
    static constexpr Clock::Milliseconds kPeerTimeoutMs = 5000;
    // The connections held at once. A launch or an intent sends its line as it connects, so a few are
    // plenty; beyond them the oldest peer that has sent nothing yet is dropped for the newcomer.
    static constexpr int kMaximumPeers = 16;
    // How long accepting pauses after an accept failed for want of descriptors or memory.
    static constexpr Clock::Milliseconds kAcceptRetryMs = 250;

    // Why a message sent to the running instance did not succeed; the Error's code.
    enum class SendFailure
    {
        // Nobody listens at the path: no instance runs.
        notRunning = 1,
        // The instance does not hear this user.
        refused,
        // The instance does not know the message.
        unknownMessage,
        // The instance took the message and answered that it failed; the Error's text is its answer.
        failed,
        // No answer, or one that is not ours.
        noAnswer,
    };

    // Answers a message: with a text (may be empty), or a failure whose message is the answer.
    using Reply = std::function<void(Expected<QString>)>;
    // What the running instance does for a message. It replies once, at once or when the work it
    // started has an outcome, within kReplyTimeoutMs; a reply after the sender hung up goes nowhere.
    using MessageHandler = std::function<void(Reply)>;
    // How long a sender waits for the reply to its message.
    static constexpr Clock::Milliseconds kReplyTimeoutMs = 15000;

    // `allowedPeerUid` is the only user whose processes are heard (this process's own user).
    explicit InstanceLock(QString serverPath = defaultServerPath(), uid_t allowedPeerUid = currentUid(),
        Clock& clock = Clock::shared(), QObject* parent = nullptr);
    ~InstanceLock() override;

    static QString defaultServerPath();
    static uid_t currentUid();

    QString serverPath() const { return m_serverPath; }
    bool isPrimary() const;

    // Becomes the running instance or, when one answers on the socket, asks it to activate. A socket
    // file that nobody answers on (left by a crashed instance) is replaced.
    Expected<Role> acquire();

    // Makes the running instance accept `message` from later launches and answer it with what
    // `handler` gives.
    void addMessageHandler(const QString& message, MessageHandler handler);
    // The instance no longer accepts `message`.
    void removeMessageHandler(const QString& message);

    // Sends one message to the instance listening at `serverPath` and gives its answer's text; fails
    // (with a SendFailure as the code) when nobody listens or the message was not accepted.
    static Expected<QString> sendMessage(const QString& serverPath, const QString& message);

    // The user id of the process at the other end of a connected local socket.
    static std::optional<uid_t> peerUid(qintptr socketDescriptor);
    // The process that listens at `serverPath`, found without sending it anything; nothing when
    // nobody listens there.
    static std::optional<pid_t> listenerPid(const QString& serverPath);

signals:
    // A later launch asked this instance to come to the front.
    void activationRequested();

private:
    static Expected<QString> exchange(QLocalSocket& socket, const QString& message);
    Expected<void> listen();
    void stopListening();
    void accept();
    void pauseAccepting(int error);
    void admit(int descriptor);
    void forget(QLocalSocket* socket);
    void readMessage(QLocalSocket* socket, bool allowed, TimerHandle deadline);

    QString m_serverPath;
    uid_t m_allowedPeerUid;
    Clock& m_clock;
    int m_listener = -1;
    QSocketNotifier* m_acceptNotifier = nullptr;
    // Which file the listener made, so that only it is ever removed.
    dev_t m_socketDevice = 0;
    ino_t m_socketInode = 0;
    bool m_acceptPaused = false;
    // Connected peers, oldest first: those still to send their line, and those being answered.
    QList<QLocalSocket*> m_waitingPeers;
    QList<QLocalSocket*> m_answeringPeers;
    QHash<QString, MessageHandler> m_handlers;
};
