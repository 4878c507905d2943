#include "services/audio/AudioPlayerManager.h"

#include "platform/AudioFile.h"
#include "support/AudioFixtures.h"
#include "support/PulseAudioServer.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeAudioPlayer.h"

#include <QCoreApplication>
#include <QFile>
#include <cmath>
#include <fcntl.h>
#include <gtest/gtest.h>

namespace {

// Writes a float file whose channels hold exactly `channels`.
QUrl writeClip(const QString& path, const std::vector<std::vector<float>>& channels)
{
    // The flags create the file or empty one already there, so no samples of an earlier clip under
    // that name remain behind the new ones.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Float samples keep values such as 0.125 and -1.0 exact. A 16-bit file would round some of
    // them, and the peaks could no longer be compared at float precision.
    auto writer = AudioFileWriter::open(fd, AudioFileWriter::Kind::cafFloat32, 16000, int(channels.size()));
    AudioBuffer buffer;
    buffer.format = { 16000, int(channels.size()) };
    buffer.channels = channels;
    // The chain stops at the first failure, so a writer that did not open is not written to.
    // EXPECT is used because ASSERT needs a function that returns void.
    EXPECT_TRUE(writer && writer->write(buffer) && writer->close());
    return QUrl::fromLocalFile(path);
}

std::vector<float> silence(std::size_t frames)
{
    return std::vector<float>(frames, 0.0f);
}

// A step is the frame count divided by the bins, rounded down but at least 1. A bin is the largest
// absolute sample of its step raised to the power 0.6, then divided by the loudest bin.
TEST(AudioPlayerManagerTest, theWaveformHoldsTheShapedPeakOfEachStepOfTheFirstChannel)
{
    TestEnvironment env;
    struct Case
    {
        const char* name;
        std::vector<std::vector<float>> channels;
        // The expected bins before the division by the loudest; the rest are 0.
        std::vector<float> raw;
    };
    std::vector<Case> cases;
    {
        // Fewer frames than bins: one frame a bin, the other bins stay 0.
        std::vector<float> ramp(50);
        std::vector<float> raw(50);
        for (int i = 0; i < 50; ++i) {
            // Odd frames are negative, so a peak taken without its absolute value would show.
            // Frame 1 is -0.04 and must give 0.04 to the power 0.6, about 0.145.
            ramp[i] = (i % 2 ? -1.0f : 1.0f) * float(i + 1) / 50.0f;
            raw[i] = std::pow(float(i + 1) / 50.0f, 0.6f);
        }
        cases.push_back({ "50 frames", { ramp }, raw });
    }
    {
        // 1050 frames: a step of 10; the last 50 frames, however loud, are not looked at.
        std::vector<float> frames = silence(1050);
        // Frame 9 is the last of bin 0 and frame 995 lies in bin 99, which covers 990 to 999. Were
        // the tail of 1.0 samples read, it would become the loudest and scale both bins down.
        frames[9] = 0.5f;
        frames[995] = -0.125f;
        for (int i = 1000; i < 1050; ++i)
            frames[i] = 1.0f;
        std::vector<float> raw(100, 0.0f);
        raw[0] = std::pow(0.5f, 0.6f);
        raw[99] = std::pow(0.125f, 0.6f);
        cases.push_back({ "1050 frames", { frames }, raw });
    }
    {
        // A step of 2 puts frames 0 and 1 in bin 0 and frames 2 and 3 in bin 1. The two peaks sit
        // on either side of that border, so a step shifted by one frame would merge them.
        std::vector<float> frames = silence(200);
        frames[1] = 0.25f;
        frames[2] = -1.0f;
        cases.push_back({ "two peaks", { frames }, { std::pow(0.25f, 0.6f), 1.0f } });
    }
    {
        std::vector<float> left = silence(100);
        std::vector<float> right = silence(100);
        // After the division bin 3 is 1, as the loudest of the left channel. Mixing in the right
        // channel would fill bin 7 and lower bin 3.
        left[3] = 0.5f;
        right[7] = 1.0f;
        std::vector<float> raw(100, 0.0f);
        raw[3] = std::pow(0.5f, 0.6f);
        cases.push_back({ "stereo", { left, right }, raw });
    }
    // With no raw values the loudest is 0 and the expected bins are 0. Dividing by that peak would
    // give NaN instead.
    cases.push_back({ "silence", { silence(300) }, {} });

    int index = 0;
    for (const Case& c : cases) {
        const QUrl url = writeClip(env.path(QStringLiteral("clip%1.caf").arg(index++)), c.channels);
        const QList<float> peaks = AudioPlayerManager::computeWaveformPeaks(url, 100);
        // A shorter list has to end the test here, since the loop below indexes 100 bins.
        ASSERT_EQ(peaks.size(), 100) << c.name;
        const float loudest = c.raw.empty() ? 0.0f : *std::max_element(c.raw.begin(), c.raw.end());
        for (int bin = 0; bin < 100; ++bin) {
            const float raw = bin < int(c.raw.size()) ? c.raw[bin] : 0.0f;
            EXPECT_FLOAT_EQ(peaks[bin], loudest > 0.0f ? raw / loudest : 0.0f) << c.name << " bin " << bin;
        }
    }
    // A figure worked out by hand, so the check does not lean on the same power function as the
    // cases above: 0.25 to the power 0.6 is about 0.435, and the loudest is 1.
    EXPECT_NEAR(AudioPlayerManager::computeWaveformPeaks(
                    writeClip(env.path(QStringLiteral("pair.caf")), { { 0.25f, 1.0f } }), 100)[0],
        0.435f, 0.001f);

    // Nothing to draw: no bins asked for, an empty clip, a file that is no audio.
    const QUrl tone = writeClip(env.path(QStringLiteral("tone.caf")), { { 0.5f, -0.5f } });
    EXPECT_TRUE(AudioPlayerManager::computeWaveformPeaks(tone, 0).isEmpty());
    // A clip without frames gives an empty list, unlike the silent clip above, which gives 100
    // zeros.
    EXPECT_TRUE(AudioPlayerManager::computeWaveformPeaks(writeClip(env.path(QStringLiteral("empty.caf")), { {} }), 100)
                    .isEmpty());
    QFile text(env.path(QStringLiteral("notes.caf")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a sound");
    text.close();
    EXPECT_TRUE(AudioPlayerManager::computeWaveformPeaks(QUrl::fromLocalFile(text.fileName()), 100).isEmpty());
}

TEST(AudioPlayerManagerTest, aClipWhoseHeaderGivesNoLengthOrAWrongOneOpensWithWhatItHolds)
{
    TestEnvironment env;
    // A FLAC stream may leave its total length unknown (0); a damaged one may claim 2^36 - 1 frames.
    // The count sits in the low 36 bits of the eight bytes at offset 18.
    for (const quint64 claimed : { quint64(0), (quint64(1) << 36) - 1 }) {
        const QString path = env.path(QStringLiteral("clip-%1.flac").arg(claimed));
        ASSERT_TRUE(AudioFixtures::makeTone(path, 440.0, 0.5, 0.4, 16000, 1, QStringLiteral("16")));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The 26 bytes are the 4-byte marker, a 4-byte block header and the first 18 bytes of the
        // stream information, which end with the frame count.
        QByteArray header = file.read(26);
        ASSERT_TRUE(header.startsWith("fLaC"));
        // The high half of this byte belongs to the bits per sample and must survive, or the
        // samples would be decoded wrongly. The low half takes the top 4 of the 36 bits.
        header[21] = char((header[21] & 0xf0) | int((claimed >> 32) & 0x0f));
        for (int i = 0; i < 4; ++i)
            header[22 + i] = char((claimed >> (24 - 8 * i)) & 0xff);
        // Reading left the position at 26. Without the seek the header would be written over what
        // follows it, and the old count would stay.
        ASSERT_TRUE(file.seek(0));
        ASSERT_EQ(file.write(header), header.size());
        file.close();

        QString error;
        const std::unique_ptr<AudioPlayer> player = AudioPlayer::open(path, &error);
        ASSERT_TRUE(player) << claimed << ": " << error.toStdString();
        // The tone holds 0.4 s at 16000 Hz, 6400 frames. The duration must come from those, not
        // from the 0 or the 2^36 - 1 in the header.
        EXPECT_DOUBLE_EQ(player->duration(), 0.4) << claimed;
    }
}

// Playback on the output of a real sound server.
class PlaybackTest : public testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so without a server each test
    // ends here with the reason.
    void SetUp() override
    {
        ASSERT_TRUE(PulseAudioServer::shared()) << PulseAudioServer::sharedStartError().toStdString();
    }

    QUrl tone(const QString& name, double seconds)
    {
        const QString path = env.path(name);
        EXPECT_TRUE(AudioFixtures::makeTone(path, 440.0, 0.5, seconds, 16000, 1, QStringLiteral("16")));
        return QUrl::fromLocalFile(path);
    }

    // A fixture member outlives the managers, which are locals of the test bodies and hold a
    // pointer to its clock.
    TestEnvironment env;
};

TEST_F(PlaybackTest, aClipLoadsPlaysToItsEndAndPlaysAgainWithoutReloading)
{
    AudioPlayerManager player(
        { [](const QString& path, QString* error) { return AudioPlayer::open(path, error); }, &env.clock() });
    const QUrl clip = tone(QStringLiteral("clip.wav"), 0.4);

    player.loadAudio(clip);
    EXPECT_EQ(player.currentlyPlayingUrl(), clip);
    EXPECT_DOUBLE_EQ(player.duration(), 0.4);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(player.isRenderingWaveform());
    // Loading returns while the waveform is still being computed, so the peaks can be read only
    // after this wait.
    ASSERT_TRUE(waitUntil([&] { return !player.isRenderingWaveform(); }));
    ASSERT_EQ(player.waveformPeaks().size(), 100);
    const QList<float> peaks = player.waveformPeaks();

    player.play(clip);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_FALSE(player.isRenderingWaveform()) << "the loaded clip is not loaded again";
    EXPECT_EQ(player.waveformPeaks(), peaks);
    // The position follows the player on each tick.
    ASSERT_TRUE(waitUntil([&] {
        // The sound plays in real time but the ticker follows the test clock, so each poll moves
        // it one interval. The second condition ends the wait if this short clip finishes between
        // two polls, when the position is back at 0.
        env.clock().advance(AudioPlayerManager::kProgressIntervalMs);
        return player.currentTime() > 0.0 || !player.isPlaying();
    }));

    ASSERT_TRUE(waitUntil([&] { return !player.isPlaying(); }));
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.0);
    EXPECT_DOUBLE_EQ(player.duration(), 0.4);
    EXPECT_EQ(player.waveformPeaks(), peaks);
    EXPECT_EQ(player.currentlyPlayingUrl(), clip);
    env.clock().advance(AudioPlayerManager::kProgressIntervalMs * 3);
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.0) << "the ticker ended with the clip";

    player.play(clip);
    EXPECT_TRUE(player.isPlaying());
    player.pause();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.currentlyPlayingUrl(), clip);
    EXPECT_EQ(player.waveformPeaks(), peaks);

    // The end of the clip and a pause both kept the address and the peaks. A stop lets go of them,
    // so the duration returns to 0 as well.
    player.stop();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(player.currentlyPlayingUrl());
    EXPECT_DOUBLE_EQ(player.duration(), 0.0);
    EXPECT_TRUE(player.waveformPeaks().isEmpty());
}

TEST_F(PlaybackTest, aWaveformOvertakenByAStopOrAnotherClipIsThrownAway)
{
    AudioPlayerManager player(
        { [](const QString& path, QString* error) { return AudioPlayer::open(path, error); }, &env.clock() });
    const QUrl first = tone(QStringLiteral("first.wav"), 0.2);
    const QUrl second = tone(QStringLiteral("second.wav"), 1.0);

    player.loadAudio(first);
    player.stop();
    // Gives a result of the stopped load that is already queued the chance to arrive, and it must
    // not fill in the peaks.
    QCoreApplication::processEvents();
    EXPECT_TRUE(player.waveformPeaks().isEmpty());
    EXPECT_FALSE(player.isRenderingWaveform());

    player.loadAudio(first);
    player.play(second);
    EXPECT_EQ(player.currentlyPlayingUrl(), second);
    EXPECT_DOUBLE_EQ(player.duration(), 1.0);
    ASSERT_TRUE(waitUntil([&] { return !player.isRenderingWaveform(); }));
    // The result for the first clip may come before or after the second's, so the final peaks are
    // compared with a fresh computation. The bins of the two clips cover 32 and 160 frames.
    EXPECT_EQ(player.waveformPeaks(), AudioPlayerManager::computeWaveformPeaks(second, 100));
    player.stop();
}

TEST_F(PlaybackTest, aClipThatCannotBeOpenedLeavesNothingLoadedOrPlaying)
{
    AudioPlayerManager player(
        { [](const QString& path, QString* error) { return AudioPlayer::open(path, error); }, &env.clock() });
    const QUrl loaded = tone(QStringLiteral("loaded.wav"), 0.2);
    // A good clip is loaded first, so the failed open has an address and a duration to clear. With
    // a new manager the checks would pass without any clearing.
    player.loadAudio(loaded);
    player.play(QUrl::fromLocalFile(env.path(QStringLiteral("gone.wav"))));
    EXPECT_FALSE(player.currentlyPlayingUrl());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_DOUBLE_EQ(player.duration(), 0.0);
}

TEST_F(PlaybackTest, aSeekMovesTheRealPlayerWhetherPausedOrPlaying)
{
    AudioPlayerManager player(
        { [](const QString& path, QString* error) { return AudioPlayer::open(path, error); }, &env.clock() });
    const QUrl clip = tone(QStringLiteral("long.wav"), 3.0);

    player.loadAudio(clip);
    player.seek(1.5);
    EXPECT_DOUBLE_EQ(player.currentTime(), 1.5);
    EXPECT_FALSE(player.isPlaying());
    // Played after the seek, the clip starts where the seek left it.
    player.play(clip);
    ASSERT_TRUE(player.isPlaying());
    env.clock().advance(AudioPlayerManager::kProgressIntervalMs);
    EXPECT_GE(player.currentTime(), 1.5);

    // While playing, a seek backwards goes on playing from there.
    player.seek(0.25);
    EXPECT_TRUE(player.isPlaying());
    // The margin allows for sound played between the seek and the reading.
    EXPECT_NEAR(player.currentTime(), 0.25, 0.01);
    ASSERT_TRUE(waitUntil([&] {
        env.clock().advance(AudioPlayerManager::kProgressIntervalMs);
        return player.currentTime() > 0.3;
    }));
    // Passing 0.3 is not enough by itself: a player that had fallen back to the old place at 1.5
    // would pass it too.
    EXPECT_LT(player.currentTime(), 1.5);
    player.stop();
}

TEST(AudioPlayerManagerTest, aSeekIsKeptWithinTheClipAndNeedsAnOpenClip)
{
    TestEnvironment env;
    // Watches the player that the manager owns, so it may be used only while that clip stays open.
    // It is null until the first play.
    FakeAudioPlayer* current = nullptr;
    AudioPlayerManager player({ [&current](const QString&, QString*) {
                                   auto made = std::make_unique<FakeAudioPlayer>(2.0);
                                   current = made.get();
                                   return made;
                               },
        &env.clock() });
    player.seek(1.0);
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.0) << "no clip open";

    const QUrl clip = QUrl::fromLocalFile(env.path(QStringLiteral("clip.wav")));
    player.play(clip);
    const struct
    {
        double asked;
        double landed;
    } cases[] = { { 0.75, 0.75 }, { -3.0, 0.0 }, { 5.0, 2.0 }, { std::nan(""), 0.0 }, { 2.0, 2.0 } };
    // The cases share one open clip of 2 seconds: -3 lands on 0 and 5 on 2. NaN needs its own
    // handling, because it compares false with both ends and would slip through a plain clamp.
    for (const auto& c : cases) {
        player.seek(c.asked);
        EXPECT_DOUBLE_EQ(player.currentTime(), c.landed) << c.asked;
        // The shown position and the player's own must agree, or the sound would go on from
        // another place than the one displayed.
        EXPECT_DOUBLE_EQ(current->position, c.landed) << c.asked;
        EXPECT_TRUE(player.isPlaying()) << "a seek does not pause";
    }
    player.pause();
    player.seek(1.0);
    EXPECT_FALSE(player.isPlaying()) << "nor does it play";
    EXPECT_DOUBLE_EQ(player.currentTime(), 1.0);
}

// A clip that opens but finds no output to play on.
class NoOutputPlayer final : public AudioPlayer
{
public:
    double duration() const override { return 2.0; }
    // Not 0 on purpose: a ticker started by mistake would copy 0.5 into the shown position, and
    // the test below would see it.
    double currentTime() const override { return 0.5; }
    bool play() override { return false; }
    void pause() override { }
    void stop() override { }
    void setCurrentTime(double) override { }
    void setOnFinished(std::function<void()>) override { }
};

TEST(AudioPlayerManagerTest, aClipWithNoOutputToPlayOnIsNotShownAsPlaying)
{
    TestEnvironment env;
    AudioPlayerManager player(
        { [](const QString&, QString*) { return std::make_unique<NoOutputPlayer>(); }, &env.clock() });
    const QUrl clip = QUrl::fromLocalFile(env.path(QStringLiteral("clip.wav")));
    player.play(clip);
    EXPECT_FALSE(player.isPlaying());
    // The clip did open, so its address and duration stay, unlike after a failed open, which
    // clears both.
    EXPECT_EQ(player.currentlyPlayingUrl(), clip);
    EXPECT_DOUBLE_EQ(player.duration(), 2.0);
    env.clock().advance(AudioPlayerManager::kProgressIntervalMs * 2);
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.0) << "no position ticker runs";
}

// A player whose end of clip the test announces.
class ScriptedPlayer final : public AudioPlayer
{
public:
    double duration() const override { return 2.0; }
    double currentTime() const override { return position; }
    bool play() override { return true; }
    void pause() override { }
    void stop() override { }
    void setCurrentTime(double seconds) override { position = seconds; }
    void setOnFinished(std::function<void()> onFinished) override { finish = std::move(onFinished); }

    // The manager's own callback, kept so that a test can call it at a chosen moment, as a real
    // player does at the end of a clip.
    std::function<void()> finish;
    double position = 0.0;
};

TEST(AudioPlayerManagerTest, anEndOfClipNoticeOvertakenByTheNextPlayLeavesThatPlayGoing)
{
    TestEnvironment env;
    ScriptedPlayer* current = nullptr;
    AudioPlayerManager player({ [&current](const QString&, QString*) {
                                   auto made = std::make_unique<ScriptedPlayer>();
                                   current = made.get();
                                   return made;
                               },
        &env.clock() });
    const QUrl first = QUrl::fromLocalFile(env.path(QStringLiteral("first.wav")));
    const QUrl second = QUrl::fromLocalFile(env.path(QStringLiteral("second.wav")));

    // The clip ends and, before the notice is handled, is played again; then another clip likewise.
    player.play(first);
    // The call only queues the notice, which is handled in processEvents. The play in between
    // makes it outdated, and acting on it would stop the new playback.
    current->finish();
    player.play(first);
    QCoreApplication::processEvents();
    EXPECT_TRUE(player.isPlaying()) << "the same clip again";
    current->finish();
    // Opening the second clip points `current` at its player, so the pending notice belongs to the
    // clip before.
    player.play(second);
    QCoreApplication::processEvents();
    EXPECT_TRUE(player.isPlaying()) << "another clip";
    current->position = 1.5;
    env.clock().advance(AudioPlayerManager::kProgressIntervalMs);
    EXPECT_DOUBLE_EQ(player.currentTime(), 1.5) << "the position ticker still runs";

    // A notice handled before anything else happens ends the clip.
    current->finish();
    QCoreApplication::processEvents();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.0);
    EXPECT_EQ(player.currentlyPlayingUrl(), second);
}

} // namespace
