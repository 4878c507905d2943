#include "platform/InstanceLock.h"

#include "platform/AppPaths.h"
#include "support/HelperProcess.h"
#include "support/QtWarnings.h"
#include "support/SignalCounter.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
const QString kHelper = QStringLiteral("instance_lock_helper");
}

class InstanceLockTest : public testing::Test
{
protected:
    QString socketPath() const { return InstanceLock::defaultServerPath(); }

    TestEnvironment env;
};

TEST_F(InstanceLockTest, SocketLivesOwnerOnlyInThePrivateRuntimeFolder)
{
    InstanceLock lock;
    ASSERT_EQ(lock.acquire().valueOr(InstanceLock::Role::secondary), InstanceLock::Role::primary);
    EXPECT_TRUE(lock.serverPath().startsWith(AppPaths::runtimeDir() + '/'));
    const QFileInfo socket(lock.serverPath());
    ASSERT_TRUE(socket.exists());
    EXPECT_EQ(socket.ownerId(), InstanceLock::currentUid());
    const QFileInfo folder(AppPaths::runtimeDir());
    const auto groupOrOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    const auto owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    EXPECT_EQ(folder.permissions() & (owner | groupOrOthers), owner); // 0700
    EXPECT_EQ(socket.permissions() & (owner | groupOrOthers), QFile::ReadOwner | QFile::WriteOwner); // 0600
}

TEST_F(InstanceLockTest, SecondProcessActivatesTheFirstAndLearnsToExit)
{
    HelperProcess first(kHelper, { socketPath() });
    ASSERT_EQ(first.readLine(), "primary");

    HelperProcess second(kHelper, { socketPath() });
    EXPECT_EQ(second.readLine(), "secondary");
    ASSERT_TRUE(second.waitForExit());
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.readLine(), "activated");

    // A clean exit of the first frees the place for the next launch.
    first.closeInput();
    ASSERT_TRUE(first.waitForExit());
    InstanceLock next(socketPath());
    EXPECT_EQ(next.acquire().valueOr(InstanceLock::Role::secondary), InstanceLock::Role::primary);
}

TEST_F(InstanceLockTest, RunningInstanceInThisProcessIsActivatedByAChild)
{
    InstanceLock lock(socketPath());
    ASSERT_EQ(lock.acquire().valueOr(InstanceLock::Role::secondary), InstanceLock::Role::primary);
    SignalCounter activations(&lock, &InstanceLock::activationRequested);

    HelperProcess child(kHelper, { socketPath() });
    EXPECT_EQ(child.readLine(), "secondary");
    EXPECT_TRUE(activations.waitFor(1));
}

TEST_F(InstanceLockTest, SocketLeftByACrashedInstanceIsTakenOver)
{
    {
        HelperProcess crashed(kHelper, { socketPath() });
        ASSERT_EQ(crashed.readLine(), "primary");
        crashed.kill();
    }
    ASSERT_TRUE(QFileInfo::exists(socketPath())); // nobody cleaned up

    InstanceLock lock(socketPath());
    ASSERT_EQ(lock.acquire().valueOr(InstanceLock::Role::secondary), InstanceLock::Role::primary);
    SignalCounter activations(&lock, &InstanceLock::activationRequested);
    HelperProcess next(kHelper, { socketPath() });
    EXPECT_EQ(next.readLine(), "secondary");
    EXPECT_TRUE(activations.waitFor(1));
}

TEST_F(InstanceLockTest, WhateverAKilledLaunchLeftInTheStartLockNeverHoldsLaterLaunches)
{
    // What a kill or a full disk at the wrong moment leaves, and the record of a launch long gone.
    const QByteArray leftovers[] = {
        "",
        QByteArray("\x00\xff\xfe garbage \n\n", 14),
        "999999999\nsayloren\nsome-host\n",
        QByteArray(4096, 'x'),
    };
    for (const QByteArray& leftover : leftovers) {
        SCOPED_TRACE(leftover.left(20).toStdString());
        {
            QFile lockFile(socketPath() + ".lock");
            ASSERT_TRUE(lockFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(lockFile.write(leftover), leftover.size());
        }

        HelperProcess first(kHelper, { socketPath() });
        ASSERT_EQ(first.readLine(), "primary");
        // The single-instance rule still holds: the next launch gives way.
        HelperProcess second(kHelper, { socketPath() });
        EXPECT_EQ(second.readLine(), "secondary");
        ASSERT_TRUE(second.waitForExit());
        EXPECT_EQ(first.readLine(), "activated");
        first.closeInput();
        ASSERT_TRUE(first.waitForExit());
    }
}

TEST_F(InstanceLockTest, AcceptsOnlyKnownMessages)
{
    InstanceLock lock(socketPath());
    ASSERT_TRUE(lock.acquire());
    SignalCounter activations(&lock, &InstanceLock::activationRequested);

    struct Case
    {
        QString message;
        QString reply;
    };
    const Case cases[] = {
        { "quit", "failed: The running instance does not know the message \"quit\"." },
        { "", "failed: The running instance does not know the message \"\"." },
        { "activate now", "failed: The running instance does not know the message \"activate now\"." },
        { QString(1000, 'a'), "failed: The running instance did not answer." },
        { "activate", "ok" },
    };
    ExpectQtWarning ignored("Ignored an unknown message");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.left(20).toStdString());
        HelperProcess sender(kHelper, { socketPath(), "--send", c.message });
        EXPECT_EQ(sender.readLine(), c.reply);
        ASSERT_TRUE(sender.waitForExit());
    }
    EXPECT_EQ(activations.count(), 1);
    EXPECT_EQ(ignored.matched(), 3);
}

TEST_F(InstanceLockTest, RefusesPeersOfAnotherUser)
{
    // Ours is the only user that can reach the socket, so the peer check is shown by a lock that
    // expects someone else.
    InstanceLock lock(socketPath(), InstanceLock::currentUid() + 1);
    ASSERT_TRUE(lock.acquire());
    SignalCounter activations(&lock, &InstanceLock::activationRequested);
    ExpectQtWarning refused("Refused a connection from another user");

    HelperProcess sender(kHelper, { socketPath(), "--send", "activate" });
    EXPECT_EQ(sender.readLine(), "failed: The running instance refused the message.");
    ASSERT_TRUE(sender.waitForExit());
    EXPECT_EQ(activations.count(), 0);
    EXPECT_EQ(refused.matched(), 1);
}

TEST_F(InstanceLockTest, AnswerCarriesTheHandlersTextOrItsFailure)
{
    InstanceLock lock(socketPath(), InstanceLock::currentUid(), env.clock());
    ASSERT_TRUE(lock.acquire());
    int greeted = 0;
    lock.addMessageHandler("greet", [&greeted](const InstanceLock::Reply& reply) {
        ++greeted;
        // What the sender shows stays one line; a second reply goes nowhere.
        reply(QStringLiteral("Hello\nthere."));
        reply(QStringLiteral("again"));
    });
    lock.addMessageHandler(
        "break", [](const InstanceLock::Reply& reply) { reply(unexpected(Error("It did not work."))); });
    // A handler that answers once its work has an outcome, after the time-out that drops silent peers.
    InstanceLock::Reply held;
    lock.addMessageHandler("later", [&held](const InstanceLock::Reply& reply) { held = reply; });

    struct Case
    {
        QString message;
        QString reply;
    };
    const Case cases[] = {
        { "greet", "ok: Hello there." },
        { "break", "failed: It did not work." },
        { "activate", "ok" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        HelperProcess sender(kHelper, { socketPath(), "--send", c.message });
        EXPECT_EQ(sender.readLine(), c.reply);
        ASSERT_TRUE(sender.waitForExit());
        EXPECT_EQ(sender.exitCode(), c.reply.startsWith("ok") ? 0 : 1);
    }
    EXPECT_EQ(greeted, 1);

    HelperProcess waiting(kHelper, { socketPath(), "--send", "later" });
    ASSERT_TRUE(waitUntil([&held] { return bool(held); }));
    env.clock().advance(InstanceLock::kPeerTimeoutMs);
    held(unexpected(Error("The model could not be loaded.")));
    EXPECT_EQ(waiting.readLine(), "failed: The model could not be loaded.");
    ASSERT_TRUE(waiting.waitForExit());

    // A removed message is unknown again.
    lock.removeMessageHandler("greet");
    ExpectQtWarning ignored("Ignored an unknown message");
    HelperProcess sender(kHelper, { socketPath(), "--send", "greet" });
    EXPECT_EQ(sender.readLine(), "failed: The running instance does not know the message \"greet\".");
    EXPECT_EQ(greeted, 1);
}

TEST_F(InstanceLockTest, PeerThatNeverFinishesItsLineIsDroppedAfterTheTimeOut)
{
    InstanceLock lock(socketPath(), InstanceLock::currentUid(), env.clock());
    ASSERT_TRUE(lock.acquire());
    SignalCounter activations(&lock, &InstanceLock::activationRequested);

    QLocalSocket silent;
    QLocalSocket halfLine;
    for (QLocalSocket* peer : { &silent, &halfLine }) {
        peer->connectToServer(socketPath());
        ASSERT_TRUE(peer->waitForConnected(kEventWaitLimitMs));
    }
    halfLine.write("activ");
    halfLine.flush();
    ASSERT_TRUE(waitUntil([&] { return env.clock().pendingCount() == 2; }));

    env.clock().advance(InstanceLock::kPeerTimeoutMs - 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(silent.state(), QLocalSocket::ConnectedState);
    EXPECT_EQ(halfLine.state(), QLocalSocket::ConnectedState);

    env.clock().advance(1);
    EXPECT_TRUE(waitUntil([&] {
        return silent.state() == QLocalSocket::UnconnectedState && halfLine.state() == QLocalSocket::UnconnectedState;
    }));
    EXPECT_EQ(activations.count(), 0);

    // The instance still answers the next launch.
    HelperProcess next(kHelper, { socketPath(), "--send", "activate" });
    EXPECT_EQ(next.readLine(), "ok");
    EXPECT_TRUE(activations.waitFor(1));
}

TEST_F(InstanceLockTest, ProcessOfAnotherUserCannotReachTheSocket)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "Only root can run a process as another user";
    InstanceLock lock(socketPath());
    ASSERT_TRUE(lock.acquire());
    SignalCounter activations(&lock, &InstanceLock::activationRequested);

    const QByteArray path = QFile::encodeName(socketPath());
    ASSERT_LT(path.size(), static_cast<qsizetype>(sizeof(sockaddr_un::sun_path)));
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    // Only async-signal-safe calls between fork and _exit: the test process has threads.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0)
            ::_exit(4);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            static const char message[] = "activate\n";
            [[maybe_unused]] const ssize_t written = ::write(fd, message, sizeof message - 1);
            ::_exit(1);
        }
        ::_exit(errno == EACCES ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: connected, 2: another error, 3: could not become nobody";
    QCoreApplication::processEvents();
    EXPECT_EQ(activations.count(), 0);
}

namespace {
// A connection to the socket at `path` that sends nothing; -1 when it could not be made.
int connectSilently(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True once the other end has closed `fd`: it reads as ended.
bool closedByPeer(int fd)
{
    pollfd entry { fd, POLLIN, 0 };
    if (::poll(&entry, 1, kEventWaitLimitMs) != 1)
        return false;
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

class HeldConnections
{
public:
    ~HeldConnections()
    {
        for (const int fd : m_fds)
            ::close(fd);
    }
    void add(int fd) { m_fds.push_back(fd); }
    int first() const { return m_fds.front(); }

private:
    std::vector<int> m_fds;
};
} // namespace

// Many more connections than the instance has descriptors for, all held open without a word, as a
// stuck or hostile program of the same user could: the instance keeps only a few, dropping the oldest
// silent one for each newcomer, so it never runs out, keeps its socket and still answers launches.
TEST_F(InstanceLockTest, AFloodOfHeldConnectionsNeitherEndsNorBlocksTheRunningInstance)
{
    constexpr int kDescriptorLimit = 64;
    HelperProcess instance(kHelper, { socketPath(), "--descriptor-limit", QString::number(kDescriptorLimit) });
    ASSERT_EQ(instance.readLine(), "primary");

    HeldConnections held;
    for (int i = 0; i < 4 * kDescriptorLimit; ++i) {
        const int fd = connectSilently(socketPath());
        ASSERT_GE(fd, 0) << "connection " << i << ": " << std::strerror(errno);
        held.add(fd);
    }
    EXPECT_TRUE(closedByPeer(held.first()));

    HelperProcess intent(kHelper, { socketPath(), "--send", "activate" });
    EXPECT_EQ(intent.readLine(), "ok");
    EXPECT_EQ(instance.readLine(), "activated");
    HelperProcess second(kHelper, { socketPath() });
    EXPECT_EQ(second.readLine(), "secondary");
    EXPECT_EQ(instance.readLine(), "activated");
    EXPECT_TRUE(QFileInfo::exists(socketPath()));
}

// An accept that fails because the process has no descriptor left (opened elsewhere in the program)
// only pauses: the socket stays, the launch waiting in the queue is answered once one is free again,
// and later launches still find the instance.
TEST_F(InstanceLockTest, AnAcceptWithNoDescriptorLeftKeepsTheSocketAndAnswersLater)
{
    HelperProcess instance(kHelper, { socketPath(), "--descriptor-limit", "64", "--use-all-descriptors" });
    ASSERT_EQ(instance.readLine(), "primary");

    HelperProcess intent(kHelper, { socketPath(), "--send", "activate" });
    EXPECT_EQ(intent.readLine(), "ok");
    EXPECT_EQ(instance.readLine(), "accept paused");
    EXPECT_EQ(instance.readLine(), "activated");
    EXPECT_TRUE(QFileInfo::exists(socketPath()));

    HelperProcess second(kHelper, { socketPath() });
    EXPECT_EQ(second.readLine(), "secondary");
    EXPECT_EQ(instance.readLine(), "activated");
}

// The socket file is the running instance's alone: one that ends removes its own file, never another
// instance's that has taken the path since.
TEST_F(InstanceLockTest, AnInstanceThatEndsRemovesOnlyItsOwnSocketFile)
{
    auto first = std::make_unique<InstanceLock>(socketPath());
    ASSERT_EQ(first->acquire().valueOr(InstanceLock::Role::secondary), InstanceLock::Role::primary);
    // Someone deletes the file while the first instance runs; a second launch then finds nobody and
    // listens there itself.
    ASSERT_TRUE(QFile::remove(socketPath()));
    InstanceLock second(socketPath());
    ASSERT_EQ(second.acquire().valueOr(InstanceLock::Role::secondary), InstanceLock::Role::primary);

    first.reset();
    EXPECT_TRUE(QFileInfo::exists(socketPath()));
    SignalCounter activations(&second, &InstanceLock::activationRequested);
    HelperProcess next(kHelper, { socketPath() });
    EXPECT_EQ(next.readLine(), "secondary");
    EXPECT_TRUE(activations.waitFor(1));
}
