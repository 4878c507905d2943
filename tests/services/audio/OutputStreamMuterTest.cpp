/*
 * Runs the muter against a live PulseAudio server and checks each mute in two places: the flag
 * that pactl reports for a stream, and the journal file that outlives the muter. Silent players
 * stand in for other programs, and a stream is found by the process that plays it, so a test waits
 * until the stream is listed before it mutes. The tests follow a mute through a plain restore, a
 * restore that gets no answer, a process killed in mid-take, a journal that fits no playing
 * stream, and a server that isn't there.
 */
#include "services/audio/OutputStreamMuter.h"

#include "platform/pulse/PulsePlaybackStreams.h"
#include "support/HelperProcess.h"
#include "support/PulseAudioServer.h"
#include "support/WaitUntil.h"

#include <QAudioSink>
#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

// Muting runs against a real PulseAudio server: other programs' streams are paplay children playing
// silence, and our own stream is a Qt Multimedia sink of this process, as the start sound is.
class OutputStreamMuterTest : public testing::Test
{
protected:
    struct StreamState
    {
        quint32 index = 0;
        bool muted = false;
    };

    void SetUp() override
    {
        server = PulseAudioServer::shared();
        ASSERT_NE(server, nullptr) << PulseAudioServer::sharedStartError().toStdString();
        ASSERT_TRUE(dir.isValid());
        // A fresh directory for each test: no journal exists until a muter or the test writes one,
        // so a new muter can't pick up entries of another test.
        journal = dir.filePath(QStringLiteral("muted-streams.json"));
    }

    // The server's streams by the process that plays them, as pactl sees them.
    std::map<qint64, StreamState> streamsByProcess() const
    {
        // A failed pactl gives an empty map, just like a server with no streams, so a caller that
        // waits simply asks again.
        std::map<qint64, StreamState> result;
        const auto output = server->pactl({ "-f", "json", "list", "sink-inputs" });
        if (!output)
            return result;
        for (const QJsonValue& value : QJsonDocument::fromJson(*output).array()) {
            const QJsonObject stream = value.toObject();
            // The process id comes as text among the stream's properties; a stream without one is
            // filed under 0. Of several streams of one process, the last listed wins.
            const qint64 pid = stream["properties"].toObject()["application.process.id"].toString().toLongLong();
            result[pid] = { quint32(stream["index"].toInteger()), stream["mute"].toBool() };
        }
        return result;
    }
    std::optional<StreamState> streamOf(qint64 pid) const
    {
        const auto streams = streamsByProcess();
        const auto found = streams.find(pid);
        return found == streams.end() ? std::nullopt : std::optional(found->second);
    }
    bool isMuted(qint64 pid) const
    {
        // A vanished stream is a failure of its own. Returning false alone would let a check that
        // something is not muted pass with no stream there.
        const auto stream = streamOf(pid);
        EXPECT_TRUE(stream) << "no stream of process " << pid;
        return stream && stream->muted;
    }

    // Another program playing silence until the test ends.
    qint64 startOtherPlayer()
    {
        auto player = std::make_unique<QProcess>();
        player->setProcessEnvironment(server->clientEnvironment());
        // Raw input has no header, so the sample format is spelled out. /dev/zero never ends, so
        // the stream lasts until TearDown kills the player.
        player->start(
            QStringLiteral("paplay"), { "--raw", "--format=s16le", "--rate=48000", "--channels=1", "/dev/zero" });
        EXPECT_TRUE(player->waitForStarted());
        // Read before the move, which leaves the local pointer null.
        const qint64 pid = player->processId();
        players.push_back(std::move(player));
        // The process runs before the server lists its stream; a muter called in between would
        // find nothing to mute.
        EXPECT_TRUE(waitUntil([&] { return streamOf(pid).has_value(); }));
        return pid;
    }
    void muteAsTheUser(qint64 pid)
    {
        // A failed assertion ends only this helper, not the test that called it.
        const auto stream = streamOf(pid);
        ASSERT_TRUE(stream);
        ASSERT_TRUE(server->pactl({ "set-sink-input-mute", QString::number(stream->index), "1" }));
    }

    void TearDown() override
    {
        // The players never end by themselves. Nothing here uses the server, because a test's own
        // server is already gone by now.
        for (auto& player : players) {
            player->kill();
            player->waitForFinished();
        }
    }

    PulseAudioServer* server = nullptr;
    QTemporaryDir dir;
    QString journal;
    std::vector<std::unique_ptr<QProcess>> players;
};

TEST_F(OutputStreamMuterTest, ATakeMutesOtherProgramsStreamsAndGivesBackOnlyThoseItMuted)
{
    const qint64 playing = startOtherPlayer();
    const qint64 mutedByUser = startOtherPlayer();
    muteAsTheUser(mutedByUser);

    // Our own stream, as the start sound plays it while the take begins.
    QByteArray silence(48000 * 2 * 10, '\0');
    // The buffer reads the array in place and the sink pulls from the buffer, so both are declared
    // before the sink and outlive it. 48000 frames of 2 bytes for 10 seconds make 960000 bytes of
    // sound.
    QBuffer source(&silence);
    source.open(QIODevice::ReadOnly);
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    QAudioSink ownSound(QMediaDevices::defaultAudioOutput(), format);
    ownSound.start(&source);
    const qint64 own = QCoreApplication::applicationPid();
    ASSERT_TRUE(waitUntil([&] { return streamOf(own).has_value(); }));

    // Three streams are now playing: one to mute, one muted already and one of this process. Only
    // the first may enter the list and the journal.
    OutputStreamMuter muter(std::make_unique<PulsePlaybackStreams>(), journal);
    muter.muteOutputDevices();
    EXPECT_TRUE(isMuted(playing));
    EXPECT_TRUE(isMuted(mutedByUser));
    EXPECT_FALSE(isMuted(own)) << "our own sounds stay audible";
    ASSERT_EQ(muter.mutedDeviceIDs().size(), 1) << "only what this take muted is remembered";
    EXPECT_EQ(muter.mutedDeviceIDs()[0].processId, playing);
    EXPECT_TRUE(QFile::exists(journal));

    muter.restoreOutputDevices();
    EXPECT_FALSE(isMuted(playing));
    EXPECT_TRUE(isMuted(mutedByUser)) << "the user's own mute stays";
    EXPECT_FALSE(isMuted(own));
    EXPECT_TRUE(muter.mutedDeviceIDs().isEmpty());
    EXPECT_FALSE(QFile::exists(journal));

    // A restore with nothing muted writes nothing: the user's next mute is not undone.
    muteAsTheUser(playing);
    muter.restoreOutputDevices();
    EXPECT_TRUE(isMuted(playing));
    ownSound.stop();
}

TEST_F(OutputStreamMuterTest, StreamsStayNotedWhenTheServerDoesNotAnswerTheRestore)
{
    // A server of this test alone: it is paused, which the shared one must never be.
    PulseAudioServer paused;
    QString error;
    ASSERT_TRUE(paused.start(&error)) << error.toStdString();
    // The helpers of the fixture go through this pointer, so the player and the pactl checks now
    // use the server that will be paused.
    server = &paused;
    const qint64 playing = startOtherPlayer();
    OutputStreamMuter muter(std::make_unique<PulsePlaybackStreams>(paused.serverAddress().toUtf8()), journal);
    muter.muteOutputDevices();
    ASSERT_TRUE(isMuted(playing));

    // The restore meets a server that does not answer: the stream is still there, still muted.
    ASSERT_EQ(::kill(pid_t(paused.processId()), SIGSTOP), 0);
    muter.restoreOutputDevices();
    // Resumed before the checks below, since isMuted asks this same server through pactl.
    ASSERT_EQ(::kill(pid_t(paused.processId()), SIGCONT), 0);
    EXPECT_EQ(muter.mutedDeviceIDs().size(), 1);
    EXPECT_TRUE(QFile::exists(journal)) << "a crash now must still give it back";
    EXPECT_TRUE(isMuted(playing));

    // The same muter tries again from the entry it kept, and only an answered restore clears the
    // list and the journal.
    muter.restoreOutputDevices();
    EXPECT_FALSE(isMuted(playing));
    EXPECT_TRUE(muter.mutedDeviceIDs().isEmpty());
    EXPECT_FALSE(QFile::exists(journal));
    // The local server ends with this scope, so the fixture must not keep pointing at it.
    server = nullptr;
}

TEST_F(OutputStreamMuterTest, TheNextStartGivesBackWhatARunKilledDuringATakeHadMuted)
{
    const qint64 playing = startOtherPlayer();
    const qint64 mutedByUser = startOtherPlayer();
    muteAsTheUser(mutedByUser);

    HelperProcess crashed(QStringLiteral("output_mute_helper"), { journal }, server->clientEnvironment());
    // Waiting for this line makes sure the mute is done before the kill. The count is 1 because
    // the user had already muted the other stream.
    EXPECT_EQ(crashed.readLine(), QStringLiteral("muted 1"));
    crashed.kill();
    ASSERT_TRUE(isMuted(playing));
    ASSERT_TRUE(QFile::exists(journal));

    // Constructing the muter is enough to give the stream back; no restore is called.
    OutputStreamMuter nextStart(std::make_unique<PulsePlaybackStreams>(), journal);
    EXPECT_FALSE(isMuted(playing));
    EXPECT_TRUE(isMuted(mutedByUser));
    EXPECT_FALSE(QFile::exists(journal));
}

TEST_F(OutputStreamMuterTest, AJournalEntryCountsOnlyForTheSameStreamOfTheSameProcess)
{
    const qint64 mutedByUser = startOtherPlayer();
    muteAsTheUser(mutedByUser);
    const quint32 index = streamOf(mutedByUser)->index;

    // The index of a stream now playing, noted for another process (a server restarted since), and
    // an entry with no process at all.
    QFile file(journal);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Both entries carry the real index of the muted stream, so a muter that matched by index
    // alone would undo the user's mute.
    file.write(QJsonDocument(QJsonObject { { "streams",
                                 QJsonArray { QJsonObject { { "index", qint64(index) }, { "processId", 999999 } },
                                     QJsonObject { { "index", qint64(index) } } } } })
                   .toJson());
    file.close();

    OutputStreamMuter nextStart(std::make_unique<PulsePlaybackStreams>(), journal);
    EXPECT_TRUE(isMuted(mutedByUser));
    // Entries that match nothing are dropped with the file, not kept for a later start.
    EXPECT_FALSE(QFile::exists(journal));
}

TEST_F(OutputStreamMuterTest, WithNoSoundServerNothingIsMutedAndNothingWaits)
{
    // Nothing listens at this path in the test's empty directory, so there is no server to connect
    // to.
    OutputStreamMuter muter(std::make_unique<PulsePlaybackStreams>(
                                QFile::encodeName(QStringLiteral("unix:") + dir.filePath(QStringLiteral("no-server")))),
        journal);
    muter.muteOutputDevices();
    EXPECT_TRUE(muter.mutedDeviceIDs().isEmpty());
    EXPECT_FALSE(QFile::exists(journal));
    muter.restoreOutputDevices();
}
