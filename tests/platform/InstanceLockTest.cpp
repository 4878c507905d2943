#include "platform/InstanceLock.h"

#include "platform/AppPaths.h"
#include "support/HelperProcess.h"
#include "support/QtWarnings.h"
#include "support/SignalCounter.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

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
    EXPECT_FALSE(folder.permissions() & groupOrOthers);
    EXPECT_FALSE(socket.permissions() & groupOrOthers);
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
