/*
 * Starts a private sound server, asks it about itself through pactl, and plays a real client
 * stream into it before stopping it. The second test covers the shared instance, which is handed
 * out by pointer and announced to the whole process through PULSE_SERVER.
 */
#include "support/PulseAudioServer.h"

#include "support/WaitUntil.h"

#include <QProcess>
#include <gtest/gtest.h>

// The private sound server the audio tests stand on: its null sink is the default, a client's stream
// reaches it, and nothing of it is left once it stops.
TEST(PulseAudioServerTest, ServesAClientStreamOnItsNullSinkAndEndsOnStop)
{
    PulseAudioServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    EXPECT_TRUE(server.serverAddress().startsWith(QStringLiteral("unix:/")));

    const auto info = server.pactl({ QStringLiteral("info") }, &error);
    ASSERT_TRUE(info) << error.toStdString();
    EXPECT_TRUE(info->contains("Default Sink: " + server.sinkName().toLatin1()));
    EXPECT_TRUE(info->contains("Default Source: " + server.monitorSourceName().toLatin1()));

    QProcess player;
    player.setProcessEnvironment(server.clientEnvironment());
    player.start(QStringLiteral("paplay"),
        { QStringLiteral("--raw"), QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
            QStringLiteral("--channels=1"), QStringLiteral("/dev/zero") });
    ASSERT_TRUE(player.waitForStarted());
    // The process id ties the listed stream to this player, so a stream from another client cannot
    // satisfy the wait.
    const QByteArray playerPid = QByteArray::number(player.processId());
    EXPECT_TRUE(waitUntil([&] {
        const auto inputs = server.pactl({ QStringLiteral("list"), QStringLiteral("sink-inputs") });
        return inputs && inputs->contains("application.process.id = \"" + playerPid + "\"");
    }));

    // Drops the five characters of "unix:" and keeps the slash, leaving a plain file path to look
    // for after the stop.
    const QString socket = server.serverAddress().mid(5);
    server.stop();
    EXPECT_FALSE(server.isRunning());
    // /dev/zero has no end, so the player does not finish by running out of input.
    EXPECT_TRUE(player.waitForFinished()) << "the client noticed the server leave";
    EXPECT_FALSE(QFile::exists(socket));
}

TEST(PulseAudioServerTest, TheSharedServerIsThisProcesssDefault)
{
    PulseAudioServer* server = PulseAudioServer::shared();
    ASSERT_NE(server, nullptr) << PulseAudioServer::sharedStartError().toStdString();
    EXPECT_EQ(PulseAudioServer::shared(), server);
    EXPECT_EQ(qEnvironmentVariable("PULSE_SERVER"), server->serverAddress());
    EXPECT_TRUE(server->pactl({ QStringLiteral("info") }));
}
