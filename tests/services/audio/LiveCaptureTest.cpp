#include "CaptureTestSupport.h"
#include "platform/PrivateFiles.h"
#include "platform/pulse/PulseAudioDevices.h"
#include "platform/pulse/PulseAudioInput.h"
#include "services/audio/CaptureAudioManager.h"
#include "support/AudioFixtures.h"
#include "support/PulseAudioServer.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// Descriptors and threads this process holds: a capture that ends gives back what it took.
struct ProcessResources
{
    qsizetype descriptors
        = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
    qsizetype threads
        = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
};

// The real desktop path: the capture records a microphone of a PulseAudio server that hears what
// paplay plays into its null sink.
TEST(LiveCaptureTest, speechPlayedIntoTheSoundServerIsRecorded)
{
    PulseAudioServer* server = PulseAudioServer::shared();
    ASSERT_TRUE(server) << PulseAudioServer::sharedStartError().toStdString();
    // A monitor is never taken for a microphone, so the monitor is offered as a microphone of its
    // own, as a loopback device would be.
    QString error;
    ASSERT_TRUE(server->pactl({ QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                                  QStringLiteral("master=") + server->monitorSourceName(),
                                  QStringLiteral("source_name=sayloren_test_microphone") },
        &error))
        << error.toStdString();
    ASSERT_TRUE(
        server->pactl({ QStringLiteral("set-default-source"), QStringLiteral("sayloren_test_microphone") }, &error))
        << error.toStdString();

    TestEnvironment env;
    const QString speech = env.path(QStringLiteral("speech.wav"));
    ASSERT_TRUE(AudioFixtures::makeSpeech(
        speech, QStringLiteral("the meeting moved to thursday afternoon"), 44100, 1, QStringLiteral("16")));

    std::atomic<qint64> liveFrames { 0 };
    std::atomic<bool> onInputThread { true };
    const Qt::HANDLE mainThread = QThread::currentThreadId();
    CaptureAudioManager::Dependencies deps;
    deps.makeInput = [] { return std::make_unique<PulseAudioInput>(); };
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
    ASSERT_TRUE(waitUntil([&] { return player.state() == QProcess::NotRunning; }));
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

// A capture of a private sound server of its own, recording whatever source that server offers.
class PrivateServerCaptureTest : public testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
    }

    // A null source: a microphone of the server that hears silence, block after block.
    void addMicrophone()
    {
        QString error;
        ASSERT_TRUE(server.pactl({ QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                                     QStringLiteral("source_name=sayloren_quiet_microphone") },
            &error))
            << error.toStdString();
    }

    std::unique_ptr<CaptureAudioManager> makeManager()
    {
        CaptureAudioManager::Dependencies deps;
        const QByteArray address = server.serverAddress().toUtf8();
        deps.makeInput = [address] { return std::make_unique<PulseAudioInput>(address); };
        deps.clock = &env.clock();
        deps.vadManager = [] { return static_cast<VADManager*>(nullptr); };
        deps.sleepPreventer = [] { return static_cast<ScreenSleepPreventer*>(nullptr); };
        deps.notify = [this](const QString& title, const QString&) { notices.append(title); };
        devices = std::make_unique<PulseAudioDevices>(address);
        deps.devices = devices.get();
        auto manager = std::make_unique<CaptureAudioManager>(std::move(deps));
        manager->setOnAudioBuffer([this](const AudioBuffer& buffer) { frames += qint64(buffer.frameLength()); });
        return manager;
    }

    // A take that records until blocks have come, then stops; whether it gave a recording.
    bool recordsATake(CaptureAudioManager& manager)
    {
        frames = 0;
        const AudioManager::StartOutcome outcome = manager.startRecording();
        EXPECT_TRUE(outcome.isStarted()) << outcome.message().toStdString();
        if (!outcome.isStarted())
            return false;
        EXPECT_TRUE(waitUntil([this] { return frames > 4096; }));
        return manager.stopRecording(AudioManager::AudioEngine::whisper).has_value();
    }

    PulseAudioServer server;
    std::unique_ptr<PulseAudioDevices> devices;
    TestEnvironment env;
    std::atomic<qint64> frames { 0 };
    QStringList notices;
};

// A server whose only source is the monitor of its output has no microphone: the monitor would
// record what the computer plays, so it is never chosen, and the press is told so.
TEST_F(PrivateServerCaptureTest, theMonitorOfAnOutputIsNoMicrophone)
{
    auto manager = makeManager();
    const AudioManager::StartOutcome outcome = manager->startRecording();
    EXPECT_EQ(outcome.kind(), AudioManager::StartOutcome::Case::noInputDevice);
    EXPECT_EQ(notices, QStringList { QStringLiteral("No Microphone Available") });
    EXPECT_FALSE(manager->isRecording());

    // Even as the server's default source, the monitor gives way to a microphone.
    addMicrophone();
    ASSERT_TRUE(server.pactl({ QStringLiteral("set-default-source"), server.monitorSourceName() }));
    PulseAudioInput input(server.serverAddress().toUtf8());
    ASSERT_TRUE(input.deviceFormat());
    EXPECT_EQ(input.sourceName(), QByteArray("sayloren_quiet_microphone"));
    input.stop();
    EXPECT_TRUE(recordsATake(*manager));
}

// Take after take, each with a connection of its own: none leaves a descriptor or a thread behind,
// and a take whose server dies under it is told so at once and still gives what it recorded.
TEST_F(PrivateServerCaptureTest, takesGiveBackWhatTheyTookAndKeepTheirAudioWhenTheServerDies)
{
    addMicrophone();
    auto manager = makeManager();
    ASSERT_TRUE(recordsATake(*manager));
    const ProcessResources before;
    for (int take = 0; take < 12; ++take)
        ASSERT_TRUE(recordsATake(*manager)) << take;
    // A start given up (no microphone) gives back its connection as well.
    ASSERT_TRUE(server.pactl({ QStringLiteral("unload-module"), QStringLiteral("module-null-source") }));
    EXPECT_EQ(manager->startRecording().kind(), AudioManager::StartOutcome::Case::noInputDevice);
    const ProcessResources after;
    EXPECT_EQ(after.descriptors, before.descriptors);
    EXPECT_EQ(after.threads, before.threads);

    // The microphone unplugged, then the server gone: each is told at once. The take never goes on
    // from the server's next source, here the monitor of its output.
    for (const bool serverDies : { false, true }) {
        SCOPED_TRACE(serverDies ? "server dies" : "microphone removed");
        addMicrophone();
        notices.clear();
        frames = 0;
        ASSERT_TRUE(manager->startRecording().isStarted());
        ASSERT_TRUE(waitUntil([this] { return frames > 4096; }));
        if (serverDies)
            server.stop();
        else
            ASSERT_TRUE(server.pactl({ QStringLiteral("unload-module"), QStringLiteral("module-null-source") }));
        ASSERT_TRUE(waitUntil([this] { return notices.contains(QStringLiteral("Recording Interrupted")); }))
            << notices.join(", ").toStdString();
        EXPECT_TRUE(manager->isRecording());
        const std::optional<QByteArray> recorded = manager->stopRecording(AudioManager::AudioEngine::whisper);
        ASSERT_TRUE(recorded);
        EXPECT_GT(recorded->size(), 4096);
    }
    EXPECT_EQ(ProcessResources().threads, before.threads);
}

// A server that takes the connection but never answers (stopped, swapped out) holds no start
// for ever: each step is given up after its bound and the press is told the server cannot be reached.
TEST_F(PrivateServerCaptureTest, aServerThatNeverAnswersIsGivenUp)
{
    addMicrophone();
    PulseAudioInput input(server.serverAddress().toUtf8());
    ASSERT_TRUE(input.deviceFormat());
    ASSERT_EQ(::kill(pid_t(server.processId()), SIGSTOP), 0);
    // Connected but the stream never opens, then no connection at all.
    const std::optional<QString> startError = input.start(1024, [](const CapturedBuffer&) {});
    EXPECT_TRUE(startError);
    const Expected<CaptureFormat, AudioInput::Unavailable> format = input.deviceFormat();
    ASSERT_FALSE(format);
    EXPECT_EQ(format.error(), AudioInput::Unavailable::serverUnreachable);
    input.stop();
    ASSERT_EQ(::kill(pid_t(server.processId()), SIGCONT), 0);
}

// The sound server goes away for longer than a client library's one retry waits, and comes back:
// a press meanwhile is told that the server cannot be reached, and the next take records again.
TEST_F(PrivateServerCaptureTest, aTakeAfterTheServerCameBackRecords)
{
    addMicrophone();
    auto manager = makeManager();
    ASSERT_TRUE(recordsATake(*manager));
    ASSERT_FALSE(manager->listInputDevices().isEmpty());

    server.stop();
    QElapsedTimer away;
    away.start();
    const AudioManager::StartOutcome whileAway = manager->startRecording();
    EXPECT_EQ(whileAway.kind(), AudioManager::StartOutcome::Case::failed);
    EXPECT_EQ(notices, QStringList { QStringLiteral("Sound Server Not Reachable") });
    EXPECT_FALSE(manager->isRecording());
    EXPECT_TRUE(manager->listInputDevices().isEmpty());
    // Away for well over three seconds before it starts again at the same address.
    waitUntil([&away] { return away.elapsed() > 4000; }, 10000);

    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    addMicrophone();
    EXPECT_TRUE(recordsATake(*manager));
    EXPECT_FALSE(manager->listInputDevices().isEmpty());
}

} // namespace
