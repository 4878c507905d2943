#include "CaptureTestSupport.h"
#include "platform/PrivateFiles.h"
#include "platform/audio/QtAudioInput.h"
#include "services/audio/CaptureAudioManager.h"
#include "support/AudioFixtures.h"
#include "support/PulseAudioServer.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QMediaDevices>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// The real desktop path: Qt Multimedia's QAudioSource records the monitor of a PulseAudio null sink
// while paplay plays speech into that sink.
TEST(LiveCaptureTest, speechPlayedIntoTheSoundServerIsRecordedThroughQAudioSource)
{
    PulseAudioServer* server = PulseAudioServer::shared();
    ASSERT_TRUE(server) << PulseAudioServer::sharedStartError().toStdString();
    // Qt lists no monitor sources, so the monitor is offered as a microphone of its own, as a
    // loopback device would be.
    QString error;
    ASSERT_TRUE(server->pactl({ QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                                  QStringLiteral("master=") + server->monitorSourceName(),
                                  QStringLiteral("source_name=sayloren_test_microphone") },
        &error))
        << error.toStdString();
    ASSERT_TRUE(
        server->pactl({ QStringLiteral("set-default-source"), QStringLiteral("sayloren_test_microphone") }, &error))
        << error.toStdString();
    ASSERT_TRUE(waitUntil([] { return QMediaDevices::defaultAudioInput().id() == "sayloren_test_microphone"; }));

    TestEnvironment env;
    const QString speech = env.path(QStringLiteral("speech.wav"));
    ASSERT_TRUE(AudioFixtures::makeSpeech(
        speech, QStringLiteral("the meeting moved to thursday afternoon"), 44100, 1, QStringLiteral("16")));

    std::atomic<qint64> liveFrames { 0 };
    std::atomic<bool> onInputThread { true };
    const Qt::HANDLE mainThread = QThread::currentThreadId();
    CaptureAudioManager::Dependencies deps;
    deps.makeInput = [] { return std::make_unique<QtAudioInput>(); };
    deps.clock = &env.clock();
    deps.vadManager = [] { return static_cast<VADManager*>(nullptr); };
    CaptureAudioManager manager(std::move(deps));
    manager.setAccumulateWhisperSamples(true);
    manager.setOnAudioBuffer([&](const AudioBuffer& buffer) {
        liveFrames += static_cast<qint64>(buffer.frameLength());
        if (QThread::currentThreadId() == mainThread)
            onInputThread = false;
    });

    const AudioManager::StartOutcome outcome = manager.startRecording();
    ASSERT_TRUE(outcome.isStarted()) << static_cast<int>(outcome.kind()) << " " << outcome.message().toStdString();
    const std::optional<AudioFormat> format = manager.recordingFormat();
    ASSERT_TRUE(format);
    EXPECT_GT(format->sampleRate, 0.0);

    QProcess player;
    player.setProcessEnvironment(server->clientEnvironment());
    player.start(QStringLiteral("paplay"), { QStringLiteral("--device=") + server->sinkName(), speech });
    ASSERT_TRUE(waitUntil([&] { return player.state() == QProcess::NotRunning; }, 30000));
    ASSERT_EQ(player.exitCode(), 0) << player.readAllStandardError().toStdString();
    // The tail of the speech is still on its way through the server.
    const qint64 wanted = static_cast<qint64>(format->sampleRate * 1.0);
    waitUntil([&] { return liveFrames >= wanted; }, 10000);
    QThread::msleep(300);

    const std::optional<QByteArray> bytes = manager.stopRecording(AudioManager::AudioEngine::whisper);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(onInputThread);
    auto recorded = readAudioBytes(env.root(), *bytes, "caf");
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->format(), *format);
    EXPECT_EQ(recorded->frameCount(), liveFrames.load());

    // The speech is in the recording: its loudest part is far above the null sink's silence.
    const AudioBuffer samples = readAllFrames(*recorded);
    double loudest = 0.0;
    const std::size_t window = static_cast<std::size_t>(format->sampleRate / 10);
    for (std::size_t at = 0; at + window <= samples.frameLength(); at += window) {
        const std::vector<float> part(samples.channels[0].begin() + at, samples.channels[0].begin() + at + window);
        loudest = std::max(loudest, rootMeanSquare(part));
    }
    EXPECT_GT(loudest, 0.02);
    EXPECT_NEAR(static_cast<double>(manager.lastWhisperSamples().size()),
        static_cast<double>(recorded->frameCount()) * 16000.0 / format->sampleRate, 3.0);
}

} // namespace
