#include "platform/multimedia/QtSoundPlayer.h"

#include "support/PulseAudioServer.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QProcess>
#include <cmath>
#include <gtest/gtest.h>

// The player against a real sound server: what it plays into the null sink is recorded from the
// sink's monitor. (Its own program, as Qt Multimedia keeps the first server it meets.)
class QtSoundPlayerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        server = PulseAudioServer::shared();
        ASSERT_NE(server, nullptr) << PulseAudioServer::sharedStartError().toStdString();
        recorder.setProcessEnvironment(server->clientEnvironment());
        recorder.start(QStringLiteral("parec"),
            { "--raw", "--format=s16le", "--rate=48000", "--channels=1", "--latency-msec=20",
                "--device=" + server->monitorSourceName() });
        ASSERT_TRUE(recorder.waitForStarted());
        // The monitor delivers once the recording stream runs.
        ASSERT_TRUE(waitUntil([&] { return recorder.bytesAvailable() > 0; }));
        recorder.readAllStandardOutput();
    }
    void TearDown() override
    {
        recorder.kill();
        recorder.waitForFinished();
    }

    // Peak of what the monitor recorded over the next `ms` milliseconds, 0…1.
    double recordedPeak(int ms)
    {
        QByteArray recorded;
        QElapsedTimer timer;
        timer.start();
        waitUntil([&] {
            recorded += recorder.readAllStandardOutput();
            return timer.elapsed() >= ms;
        });
        recorded += recorder.readAllStandardOutput();
        double peak = 0.0;
        const auto* samples = reinterpret_cast<const qint16*>(recorded.constData());
        for (qsizetype i = 0; i < recorded.size() / 2; ++i)
            peak = std::max(peak, std::abs(samples[i]) / 32768.0);
        return peak;
    }

    PulseAudioServer* server = nullptr;
    QProcess recorder;
};

TEST_F(QtSoundPlayerTest, PlaysTheSoundAtItsVolumeOnTheDefaultOutputAndThenClosesItsStream)
{
    AudioBuffer sound;
    sound.format = { 48000.0, 1 };
    std::vector<float> tone(4800);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(0.8 * std::sin(2.0 * M_PI * 1000.0 * double(i) / 48000.0));
    sound.channels.push_back(tone);

    auto player = SoundPlayer::create(sound);
    ASSERT_NE(player, nullptr);
    EXPECT_LT(recordedPeak(100), 0.01) << "the sink is silent before";

    player->setVolume(0.3f);
    player->play();
    // The tone lasts 0.1 s; a slow start (a sanitizer build on a loaded machine) still falls in this window.
    EXPECT_NEAR(recordedPeak(3000), 0.8 * 0.3, 0.03);

    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
    EXPECT_TRUE(waitUntil([&] {
        const auto inputs = server->pactl({ "list", "sink-inputs" });
        return inputs && !inputs->contains("application.process.id = \"" + pid + "\"");
    })) << "no stream stays open once the sound has played";
}

TEST(SoundPlayerTest, AnEmptySoundHasNoPlayer)
{
    EXPECT_EQ(SoundPlayer::create(AudioBuffer {}), nullptr);
}
