#pragma once

#include "core/Expected.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <sys/types.h>

class QLocalServer;
class QLocalSocket;

// The single-instance rule. The first launch of a user's session listens on an owner-only local
// socket in the private runtime folder; a later launch finds it there, asks it to activate and
// learns that it must exit. Only processes of the same user are heard (checked with SO_PEERCRED),
// and only the messages registered here are accepted.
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

    // `allowedPeerUid` is the only user whose processes are heard (this process's own user).
    explicit InstanceLock(
        QString serverPath = defaultServerPath(), uid_t allowedPeerUid = currentUid(), QObject* parent = nullptr);
    ~InstanceLock() override;

    static QString defaultServerPath();
    static uid_t currentUid();

    QString serverPath() const { return m_serverPath; }
    bool isPrimary() const;

    // Becomes the running instance or, when one answers on the socket, asks it to activate. A socket
    // file that nobody answers on (left by a crashed instance) is replaced.
    Expected<Role> acquire();

    // Makes the running instance accept `message` from later launches and run `handler` for it.
    void addMessageHandler(const QString& message, std::function<void()> handler);

    // Sends one message to the instance listening at `serverPath`; fails when nobody listens or
    // when it was not accepted.
    static Expected<void> sendMessage(const QString& serverPath, const QString& message);

    // The user id of the process at the other end of a connected local socket.
    static std::optional<uid_t> peerUid(qintptr socketDescriptor);
    // The process that listens at `serverPath`, found without sending it anything; nothing when
    // nobody listens there.
    static std::optional<pid_t> listenerPid(const QString& serverPath);

signals:
    // A later launch asked this instance to come to the front.
    void activationRequested();

private:
    static Expected<void> exchange(QLocalSocket& socket, const QString& message);
    void accept();
    void readMessage(QLocalSocket* socket, bool allowed);

    QString m_serverPath;
    uid_t m_allowedPeerUid;
    QLocalServer* m_server = nullptr;
    QHash<QString, std::function<void()>> m_handlers;
};
