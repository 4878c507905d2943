/*
 * Runs whole recordings from sound files in place of a microphone and checks what a stop returns
 * for each target, along with the notices, the sleep hold, the duration and the files left behind.
 * The usual take starts, waits until the input has handed over its file, and stops; only then are
 * its samples, speech decision and duration read. A clock moved by hand sets the durations, so
 * they do not depend on the length of the audio. Smaller tests cover the private folder, the text
 * of a duration and the input chosen by an environment variable.
 */
#include "services/audio/CaptureAudioManager.h"

#include "CaptureTestSupport.h"
#include "platform/AppPaths.h"
#include "platform/AudioMLPackage.h"
#include "platform/PrivateFiles.h"
#include "platform/UserDefaults.h"
#include "support/AudioFixtures.h"
#include "support/Await.h"
#include "support/ScopedVariable.h"
#include "support/SignalCounter.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeSleepInhibitor.h"
#include "support/fakes/UnpacedFileAudioInput.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An input whose device answers as it is told: a format or why there is none, and a start error.
class ScriptedInput final : public AudioInput
{
public:
    // No value in `startError` means the start succeeds, and a text is the reason it failed.
    ScriptedInput(Expected<CaptureFormat, Unavailable> format, std::optional<QString> startError)
        : m_format(std::move(format))
        , m_startError(std::move(startError))
    { }
    Expected<CaptureFormat, Unavailable> deviceFormat() override { return m_format; }
    // The handler is dropped, so no block arrives from this input even when the start succeeds.
    std::optional<QString> start(int, Handler) override { return m_startError; }
    void stop() override { }

private:
    Expected<CaptureFormat, Unavailable> m_format;
    std::optional<QString> m_startError;
};

class CaptureAudioManagerTest : public testing::Test
{
protected:
    struct Counts
    {
        // Atomic, because blocks may be delivered on another thread than the one that reads the
        // totals.
        std::atomic<qint64> liveFrames { 0 };
        std::atomic<qint64> streamFrames { 0 };
    };

    // The callbacks point into the fixture, so the manager must end before it, as a local of the
    // test body does. The file name is copied, and each start opens that file anew.
    std::unique_ptr<CaptureAudioManager> makeManager(const QString& inputFile)
    {
        CaptureAudioManager::Dependencies deps;
        deps.makeInput = [this, inputFile]() -> std::unique_ptr<AudioInput> {
            auto input = std::make_unique<UnpacedFileAudioInput>(inputFile);
            // The manager owns the input. The fixture keeps a plain pointer to wait on, to be used
            // during the take it was made for.
            lastInput = input.get();
            return input;
        };
        deps.vadManager = [this] { return &vad; };
        deps.sleepPreventer = [this] { return &sleepPreventer; };
        deps.notify = [this](const QString& title, const QString& body) { notices.append(title + " / " + body); };
        deps.conversionStarted = [this] { conversionMarks.append(QStringLiteral("started")); };
        deps.conversionCompleted = [this] { conversionMarks.append(QStringLiteral("completed")); };
        deps.clock = &env.clock();
        return std::make_unique<CaptureAudioManager>(std::move(deps));
    }

    // Runs a whole take over `inputFile` and returns what the stop gave for `target`.
    std::optional<QByteArray> recordWholeFile(CaptureAudioManager& manager, AudioManager::AudioEngine target)
    {
        EXPECT_TRUE(manager.startRecording().isStarted());
        // Stopping sooner would cut the take at a point that depends on timing, and the frame
        // counts the tests compare would vary.
        EXPECT_TRUE(lastInput && lastInput->waitUntilFinished(kEventWaitLimitMs));
        return manager.stopRecording(target);
    }

    QStringList privateFiles() const
    {
        // The extra filters also list dotfiles and special files such as pipes, so that these
        // leftovers count too.
        return QDir(PrivateFiles::directory()).entryList(QDir::Files | QDir::System | QDir::Hidden);
    }

    // Must stay above `vad`, which takes its clock: members are built in the order they are
    // declared and destroyed in reverse.
    TestEnvironment env;
    VADManager vad { UserDefaults::standard(), nullptr, env.clock() };
    // Handed to `sleepPreventer` on the next line, which then owns it, so the fixture must not
    // delete it. It has to be declared first for the pointer to be set by then.
    FakeSleepInhibitor* inhibitor = new FakeSleepInhibitor;
    ScreenSleepPreventer sleepPreventer { std::unique_ptr<SleepInhibitor>(inhibitor) };
    UnpacedFileAudioInput* lastInput = nullptr;
    Counts counts;
    QStringList notices;
    QStringList conversionMarks;
};

// Follows the same frames along their separate ways: the file, the live buffers, the speech
// history and the 16 kHz stream. The totals must agree, so a block lost on one of them shows up.
TEST_F(CaptureAudioManagerTest, aTakeFromSixteenBitStereoSpeechKeepsEveryFrameAndFeedsTheStream)
{
    const QString speech = env.path(QStringLiteral("speech.wav"));
    ASSERT_TRUE(AudioFixtures::makeSpeech(speech,
        QStringLiteral("please send the quarterly report to the finance team"), 48000, 2, QStringLiteral("16")));
    auto sourceReader = AudioFileReader::open(speech);
    ASSERT_TRUE(sourceReader);
    const AudioBuffer source = readAllFrames(*sourceReader);

    auto manager = makeManager(speech);
    manager->setAccumulateWhisperSamples(true);
    manager->setOnAudioBuffer([this](const AudioBuffer& buffer) {
        // The live consumer gets blocks at the device's rate and channels, while the other
        // consumer gets them converted to 16 kHz.
        EXPECT_EQ(buffer.format, (AudioFormat { 48000.0, 2 }));
        counts.liveFrames += static_cast<qint64>(buffer.frameLength());
    });
    manager->setOnWhisperAudioBuffer(
        [this](const AudioBuffer& buffer) { counts.streamFrames += static_cast<qint64>(buffer.frameLength()); });

    ASSERT_TRUE(manager->startRecording().isStarted());
    EXPECT_EQ(manager->recordingFormat(), (AudioFormat { 48000.0, 2 }));
    EXPECT_TRUE(manager->isRecording());
    EXPECT_EQ(sleepPreventer.holdCount(), 1);
    // The take's file is private while it is written.
    struct stat info
    { };
    // Unlike stat, lstat describes a link itself and not its target, so the next check proves that
    // the name is a regular file.
    ASSERT_EQ(::lstat(QFile::encodeName(PrivateFiles::path(QStringLiteral("recording.caf"))).constData(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    ASSERT_TRUE(lastInput->waitUntilFinished(kEventWaitLimitMs));
    // Stands for 2.5 seconds of recording, however long the speech is; `lastRecordingDuration`
    // must follow this clock.
    env.clock().advance(2500);
    const std::optional<QByteArray> bytes = manager->stopRecording(AudioManager::AudioEngine::whisper);

    ASSERT_TRUE(bytes);
    auto recorded = readAudioBytes(env.root(), *bytes, "caf");
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->format(), (AudioFormat { 48000.0, 2 }));
    // For this target the file keeps the device's rate and channels in float samples. The system
    // recognizer's file, tested further down, holds 16-bit ones.
    EXPECT_FALSE(recorded->isInt16());
    ASSERT_EQ(recorded->frameCount(), static_cast<qint64>(source.frameLength()));
    const AudioBuffer samples = readAllFrames(*recorded);
    for (int c = 0; c < 2; ++c) {
        // Checking one frame in 97 keeps a long take quick, and the margin is one step of a 16-bit
        // sample.
        for (std::size_t i = 0; i < source.frameLength(); i += 97)
            ASSERT_NEAR(samples.channels[c][i], source.channels[c][i], 1.0f / 32768.0f) << c << " " << i;
    }

    const auto frames = static_cast<qint64>(source.frameLength());
    EXPECT_EQ(counts.liveFrames, frames);
    qint64 historyFrames = 0;
    for (const auto& entry : manager->recordedVADHistory())
        historyFrames += entry.frameLength;
    EXPECT_EQ(historyFrames, frames);
    // The 16 kHz samples of the whole take, the drained remainder included.
    EXPECT_NEAR(static_cast<double>(manager->lastWhisperSamples().size()), frames / 3.0, 2.0);
    // The converter holds back some samples until the stop drains it. That rest must reach the
    // stream consumer as well as the kept samples, or the stream would lose the end of the speech.
    EXPECT_EQ(counts.streamFrames, manager->lastWhisperSamples().size());
    // The level is published through the event loop, so before this call it could still read 0.
    QCoreApplication::processEvents();
    EXPECT_GT(manager->audioLevel(), 0.0f);

    EXPECT_EQ(conversionMarks, (QStringList { "started", "completed" }));
    EXPECT_DOUBLE_EQ(manager->lastRecordingDuration(), 2.5);
    EXPECT_FALSE(manager->isRecording());
    EXPECT_EQ(sleepPreventer.holdCount(), 0);
    EXPECT_TRUE(privateFiles().isEmpty()) << privateFiles().join(QLatin1Char(' ')).toStdString();
}

TEST_F(CaptureAudioManagerTest, theTakesSpeechDecisionFindsSpeechOnlyInSpeech)
{
    struct Case
    {
        const char* name;
        std::function<bool(const QString&)> make;
        bool speech;
    };
    const QString encoding = QStringLiteral("16");
    const Case cases[] = {
        { "speech",
            [&](const QString& path) {
                return AudioFixtures::makeSpeech(
                    path, QStringLiteral("remind me to call the dentist tomorrow morning"), 48000, 1, encoding);
            },
            true },
        { "silence", [&](const QString& path) { return AudioFixtures::makeSilence(path, 2.0, 48000, 1, encoding); },
            false },
        // A quiet room: steady noise well below the speaking level.
        { "noise", [&](const QString& path) { return AudioFixtures::makeNoise(path, 0.002, 2.0, 48000, 1, encoding); },
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = env.path(QString::fromLatin1(c.name) + QStringLiteral(".wav"));
        ASSERT_TRUE(c.make(file));
        auto manager = makeManager(file);
        // The analysis needs a finished take, so the recording is stopped first; the returned
        // bytes are not needed here.
        ASSERT_TRUE(recordWholeFile(*manager, AudioManager::AudioEngine::whisper));
        const std::optional<VADManager::AnalysisResult> analysis = manager->analyzeRecordedSpeech();
        ASSERT_TRUE(analysis);
        EXPECT_EQ(analysis->hasSignificantSpeech, c.speech) << analysis->speechPercentage;
        // Guards the two negative answers: without it, a take that lost its audio would pass as
        // having no speech.
        EXPECT_GT(analysis->totalDuration, 1.0);
    }
}

TEST_F(CaptureAudioManagerTest, eachTargetGetsItsFileFromAFloatDevice)
{
    // A float device delivers planes already: no conversion before the take's file.
    const QString tone = env.path(QStringLiteral("tone.wav"));
    ASSERT_TRUE(AudioFixtures::makeTone(tone, 1000.0, 0.5, 1.0, 44100, 1, QStringLiteral("float")));
    auto manager = makeManager(tone);

    // One second at 44100 Hz comes back as 44100 frames: this target changes the sample type to 16
    // bits but not the rate.
    const std::optional<QByteArray> forRecognizer = recordWholeFile(*manager, AudioManager::AudioEngine::appleSpeech);
    ASSERT_TRUE(forRecognizer);
    auto caf = readAudioBytes(env.root(), *forRecognizer, "caf");
    ASSERT_TRUE(caf);
    EXPECT_EQ(caf->format(), (AudioFormat { 44100.0, 1 }));
    EXPECT_TRUE(caf->isInt16());
    EXPECT_EQ(caf->frameCount(), 44100);
    // Without the accumulation flag or a stream consumer no 16 kHz samples are kept.
    EXPECT_TRUE(manager->lastWhisperSamples().isEmpty());

    // A second take on the same manager, this time for the target that wants 16 kHz mono WAV.
    const std::optional<QByteArray> forCloud = recordWholeFile(*manager, AudioManager::AudioEngine::cloud);
    ASSERT_TRUE(forCloud);
    auto wave = readAudioBytes(env.root(), *forCloud, "wav");
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->format(), (AudioFormat { 16000.0, 1 }));
    // Resampling may gain or lose a frame or two at the ends, hence the margin.
    EXPECT_NEAR(wave->frameCount(), 16000, 2);
    // A 1000 Hz tone rises through zero about 1000 times in its second. Had 16000 of the original
    // samples just been relabelled as 16 kHz, the count would be near 363.
    EXPECT_NEAR(upwardZeroCrossings(readAllFrames(*wave).channels[0]), 1000, 2);
    EXPECT_TRUE(privateFiles().isEmpty());
}

TEST_F(CaptureAudioManagerTest, awaitedStopGivesTheSameFileOffTheMainThread)
{
    const QString tone = env.path(QStringLiteral("tone.wav"));
    ASSERT_TRUE(AudioFixtures::makeTone(tone, 1000.0, 0.5, 1.0, 48000, 2, QStringLiteral("16")));
    auto manager = makeManager(tone);
    ASSERT_TRUE(manager->startRecording().isStarted());
    ASSERT_TRUE(lastInput->waitUntilFinished(kEventWaitLimitMs));

    const std::optional<QByteArray> bytes = await(manager->stopRecordingAsync(AudioManager::AudioEngine::cloud));
    ASSERT_TRUE(bytes);
    auto wave = readAudioBytes(env.root(), *bytes, "wav");
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->format(), (AudioFormat { 16000.0, 1 }));
    EXPECT_NEAR(wave->frameCount(), 16000, 2);
    EXPECT_FALSE(manager->isRecording());
    EXPECT_TRUE(privateFiles().isEmpty());
    // The take is over, so a second awaited stop completes with no value, as the direct stop does.
    EXPECT_FALSE(await(manager->stopRecordingAsync(AudioManager::AudioEngine::cloud)));
}

TEST_F(CaptureAudioManagerTest, aStopWhileAnAwaitedConversionRunsGetsItsOwnFile)
{
    // A long take whose awaited conversion is still running when a short take is stopped at once
    // (as after an engine that failed): both are converted for the system recognizer, whose file
    // has one name, and each must get its own audio back. A minute of audio converts for far longer
    // than the short take lasts, without making the test slow under a sanitizer.
    const QString longTake = env.path(QStringLiteral("long.wav"));
    const QString shortTake = env.path(QStringLiteral("short.wav"));
    ASSERT_TRUE(AudioFixtures::makeTone(longTake, 440.0, 0.5, 60.0, 48000, 2, QStringLiteral("16")));
    ASSERT_TRUE(AudioFixtures::makeTone(shortTake, 440.0, 0.5, 0.1, 48000, 2, QStringLiteral("16")));
    // The input factory below holds this by reference, so changing it decides which file the next
    // start opens.
    QString next = longTake;
    CaptureAudioManager::Dependencies deps;
    deps.makeInput = [this, &next]() -> std::unique_ptr<AudioInput> {
        auto input = std::make_unique<UnpacedFileAudioInput>(next);
        lastInput = input.get();
        return input;
    };
    deps.vadManager = [this] { return &vad; };
    deps.clock = &env.clock();
    CaptureAudioManager capture(std::move(deps));

    ASSERT_TRUE(capture.startRecording().isStarted());
    ASSERT_TRUE(lastInput->waitUntilFinished(kEventWaitLimitMs));
    // The task begins at the call and runs on while the next take is recorded. It is awaited only
    // after that take has been stopped.
    QCoro::Task<std::optional<QByteArray>> first = capture.stopRecordingAsync(AudioManager::AudioEngine::appleSpeech);
    next = shortTake;
    const std::optional<QByteArray> second = recordWholeFile(capture, AudioManager::AudioEngine::appleSpeech);
    const std::optional<QByteArray> firstBytes = await(std::move(first));

    ASSERT_TRUE(firstBytes);
    ASSERT_TRUE(second);
    auto firstFile = readAudioBytes(env.root(), *firstBytes, "caf");
    ASSERT_TRUE(firstFile);
    // The lengths tell the two apart: 60 s at 48000 Hz is 2880000 frames and 0.1 s is 4800. A
    // swapped or overwritten result would have the wrong count.
    EXPECT_EQ(firstFile->frameCount(), 60 * 48000);
    auto secondFile = readAudioBytes(env.root(), *second, "caf");
    ASSERT_TRUE(secondFile);
    EXPECT_EQ(secondFile->frameCount(), 4800);
    EXPECT_TRUE(privateFiles().isEmpty());
}

TEST_F(CaptureAudioManagerTest, startAndStopOutsideTheirStates)
{
    const QString tone = env.path(QStringLiteral("tone.wav"));
    ASSERT_TRUE(AudioFixtures::makeTone(tone, 440.0, 0.5, 0.5, 48000, 1, QStringLiteral("16")));
    auto manager = makeManager(tone);
    EXPECT_FALSE(manager->stopRecording(AudioManager::AudioEngine::whisper));

    ASSERT_TRUE(manager->startRecording().isStarted());
    // Kept for comparison: had the refused second start made another input, `lastInput` would have
    // changed.
    UnpacedFileAudioInput* running = lastInput;
    EXPECT_EQ(manager->startRecording().kind(), AudioManager::StartOutcome::Case::alreadyRecording);
    EXPECT_EQ(lastInput, running);
    // The refused start must not take a second hold, since the one stop that follows would leave
    // it behind and the screen would stay awake.
    EXPECT_EQ(sleepPreventer.holdCount(), 1);
    ASSERT_TRUE(running->waitUntilFinished(kEventWaitLimitMs));
    EXPECT_TRUE(manager->stopRecording(AudioManager::AudioEngine::whisper));
    EXPECT_FALSE(manager->stopRecording(AudioManager::AudioEngine::whisper));
}

TEST_F(CaptureAudioManagerTest, aTakeWithoutFramesGivesNothing)
{
    const QString empty = env.path(QStringLiteral("empty.wav"));
    ASSERT_TRUE(writeEmptyWave(empty, 48000));
    auto manager = makeManager(empty);
    // Three targets, each marked at the start and the end of its conversion, make the six marks
    // checked at the end.
    for (const auto target : { AudioManager::AudioEngine::whisper, AudioManager::AudioEngine::appleSpeech,
             AudioManager::AudioEngine::cloud })
        EXPECT_FALSE(recordWholeFile(*manager, target));
    EXPECT_FALSE(manager->analyzeRecordedSpeech());
    EXPECT_TRUE(privateFiles().isEmpty());
    // The empty recording existed, so each failed conversion was still marked from start to end.
    EXPECT_EQ(conversionMarks.size(), 6);
}

// Every way the microphone fails to open ends the start with one notice that says what to check, and
// an outcome that says why for the log.
TEST_F(CaptureAudioManagerTest, aMicrophoneThatCannotOpenIsToldAndNothingRecords)
{
    using Case = AudioManager::StartOutcome::Case;
    // A format the manager can record, so the last row gets past the format check and fails at the
    // start of the device.
    const CaptureFormat usable { 48000, 1, CaptureFormat::SampleType::float32, true };
    struct Row
    {
        const char* name;
        std::function<std::unique_ptr<AudioInput>()> input;
        Case outcome;
        QString notice;
    };
    const std::vector<Row> rows {
        { "no input device",
            [] { return std::make_unique<ScriptedInput>(unexpected(AudioInput::Unavailable::noDevice), std::nullopt); },
            Case::noInputDevice, QStringLiteral("No Microphone Available") },
        { "a device with no usable format",
            [] {
                // The device does answer, but with a rate of 0, and that must be treated like
                // having no device.
                return std::make_unique<ScriptedInput>(CaptureFormat { 0.0, 2 }, std::nullopt);
            },
            Case::noInputDevice, QStringLiteral("No Microphone Available") },
        { "no input file",
            [this] { return std::make_unique<UnpacedFileAudioInput>(env.path(QStringLiteral("absent.wav"))); },
            Case::noInputDevice, QStringLiteral("No Microphone Available") },
        { "the sound server away",
            [] {
                return std::make_unique<ScriptedInput>(
                    unexpected(AudioInput::Unavailable::serverUnreachable), std::nullopt);
            },
            Case::failed, QStringLiteral("Sound Server Not Reachable") },
        { "a device that does not open",
            [usable] { return std::make_unique<ScriptedInput>(usable, QStringLiteral("Busy")); }, Case::failed,
            QStringLiteral("Microphone Could Not Start") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QList<QPair<QString, QString>> told;
        CaptureAudioManager::Dependencies deps;
        deps.notify = [&told](const QString& title, const QString& body) { told.append({ title, body }); };
        deps.sleepPreventer = [this] { return &sleepPreventer; };
        deps.vadManager = [this] { return &vad; };
        deps.clock = &env.clock();
        deps.makeInput = row.input;
        CaptureAudioManager manager(deps);

        // The failure comes back from the start itself; no event has to be processed before the
        // outcome and the notice are there.
        const AudioManager::StartOutcome outcome = manager.startRecording();
        EXPECT_EQ(outcome.kind(), row.outcome);
        EXPECT_FALSE(outcome.message().isEmpty());
        // Ends the test when nothing was told, because taking the first entry of an empty list is
        // not allowed.
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told.first().first, row.notice);
        // Where to look: the sound server by its name, and for a missing or failing device its settings.
        EXPECT_TRUE(told.first().second.contains(QStringLiteral("PipeWire/PulseAudio")))
            << told.first().second.toStdString();
        // Both conditions are needed: the title of the missing-device rows begins with "No", and
        // the outcome of the last row is `failed`. The row for the unreachable server meets
        // neither.
        if (row.outcome == Case::noInputDevice || row.notice.startsWith(QStringLiteral("Microphone"))) {
            EXPECT_TRUE(told.first().second.contains(QStringLiteral("sound settings")))
                << told.first().second.toStdString();
        }
        EXPECT_FALSE(manager.isRecording());
        EXPECT_EQ(sleepPreventer.holdCount(), 0);
        EXPECT_TRUE(privateFiles().isEmpty());
    }
}

TEST_F(CaptureAudioManagerTest, theCapCallsItsHandlerOnceAtThirtyMinutes)
{
    const QString silence = env.path(QStringLiteral("silence.wav"));
    ASSERT_TRUE(AudioFixtures::makeSilence(silence, 0.1, 16000, 1, QStringLiteral("16")));
    auto manager = makeManager(silence);
    int reached = 0;
    manager->setOnMaxDurationReached([&reached] { ++reached; });
    ASSERT_TRUE(manager->startRecording().isStarted());

    // Stops 100 ms short of 30 minutes, so the next advance lands exactly on the cap. The audio
    // lasts 0.1 s, which shows that the clock and not the frames decides.
    env.clock().advance(1799900);
    EXPECT_EQ(reached, 0);
    EXPECT_DOUBLE_EQ(manager->recordingDuration(), 1799.9);
    env.clock().advance(100);
    EXPECT_EQ(reached, 1);
    EXPECT_DOUBLE_EQ(manager->recordingDuration(), 1800.0);
    env.clock().advance(5000);
    EXPECT_EQ(reached, 1);
    // The displayed duration stays at the cap although the take goes on, since this handler does
    // not stop it. The duration noted at the stop counts the 5 extra seconds and gives 1805.
    EXPECT_DOUBLE_EQ(manager->recordingDuration(), 1800.0);
    EXPECT_TRUE(manager->isRecording());
    ASSERT_TRUE(lastInput->waitUntilFinished(kEventWaitLimitMs));
    EXPECT_TRUE(manager->stopRecording(AudioManager::AudioEngine::whisper));
    EXPECT_DOUBLE_EQ(manager->lastRecordingDuration(), 1805.0);
}

TEST_F(CaptureAudioManagerTest, levelMeterSmoothsAndSkipsEmptyBlocks)
{
    // No recording is started, so no file is needed; the blocks are passed to the meter directly.
    auto manager = makeManager(QString());
    // Read as the overlays read it, through the interface: one publication per measured block.
    const AudioManager& published = *manager;
    SignalCounter levelChanges(&published, &AudioManager::audioLevelChanged);
    const auto constant = [](std::size_t channels, std::size_t frames, float value) {
        AudioBuffer buffer;
        buffer.format = { 48000.0, static_cast<int>(channels) };
        buffer.channels.assign(channels, std::vector<float>(frames, value));
        return buffer;
    };
    // Empty blocks (no frames, or no channels) would divide by zero and keep the meter at NaN.
    manager->updateAudioLevel(constant(1, 0, 0.0f));
    manager->updateAudioLevel(constant(0, 0, 0.0f));
    manager->updateAudioLevel(constant(2, 1024, 0.5f));
    QCoreApplication::processEvents();
    // The meter keeps nine tenths of its old value and adds a tenth of the block's level: 0.1 x
    // 0.5 = 0.05, then 0.045 + 0.05 = 0.095, then 0.0855 + 0.05 = 0.1355.
    EXPECT_FLOAT_EQ(published.audioLevel(), 0.05f);
    EXPECT_EQ(levelChanges.count(), 1);
    manager->updateAudioLevel(constant(1, 0, 0.0f));
    manager->updateAudioLevel(constant(1, 512, 0.5f));
    QCoreApplication::processEvents();
    EXPECT_FLOAT_EQ(published.audioLevel(), 0.095f);
    // A block with a NaN or an infinity (a broken device, a float overflow) is not measured either;
    // the meter goes on from where it was.
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() }) {
        AudioBuffer broken = constant(2, 256, 0.5f);
        // One bad sample among 512, and in the second channel, must be enough to drop the block. A
        // check of the first channel alone would miss it.
        broken.channels[1][100] = bad;
        manager->updateAudioLevel(broken);
    }
    manager->updateAudioLevel(constant(1, 512, 0.5f));
    QCoreApplication::processEvents();
    EXPECT_FLOAT_EQ(published.audioLevel(), 0.1355f);
    // Eight blocks were given and three were measurable, so there are three publications. A
    // skipped block does not announce the old value again.
    EXPECT_EQ(levelChanges.count(), 3);
}

TEST_F(CaptureAudioManagerTest, servicesRegisteredAsSharedAreUnregisteredWhenTheyEnd)
{
    // At quit the composition root's services end before the windows and the coordinator that
    // reach them through shared(): what remains registered must not point at a destroyed object.
    {
        // The three objects end with this block, in reverse order, and each must clear its own
        // registration as it goes.
        auto manager = makeManager(QString());
        AudioManager::setShared(manager.get());
        FluidVADEngine engine(AudioMLPackage::shared());
        FluidVADEngine::setShared(&engine);
        VADManager ownVad(UserDefaults::standard(), nullptr, env.clock());
        VADManager::setShared(&ownVad);
    }
    EXPECT_EQ(AudioManager::shared(), nullptr);
    EXPECT_EQ(FluidVADEngine::shared(), nullptr);
    EXPECT_EQ(VADManager::shared(), nullptr);

    // One that is not the registered instance leaves the registration alone.
    auto registered = makeManager(QString());
    AudioManager::setShared(registered.get());
    // This manager ends at once while another one is registered. Clearing the pointer without
    // comparing it first would cut off the living one.
    makeManager(QString()).reset();
    EXPECT_EQ(AudioManager::shared(), registered.get());
    registered.reset();
    EXPECT_EQ(AudioManager::shared(), nullptr);
}

TEST_F(CaptureAudioManagerTest, aLinkPlantedUnderTheRecordingNameIsNotFollowed)
{
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("victim.txt"));
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    // The recording name now leads to the other file. Opening it for writing in the ordinary way
    // would follow the link and empty the target.
    ASSERT_TRUE(QFile::link(victim, PrivateFiles::path(QStringLiteral("recording.caf"))));

    const QString tone = env.path(QStringLiteral("tone.wav"));
    ASSERT_TRUE(AudioFixtures::makeTone(tone, 440.0, 0.5, 0.3, 48000, 1, QStringLiteral("16")));
    auto manager = makeManager(tone);
    // The take must succeed despite the link, so refusing to record is not an accepted way of
    // protecting the file.
    ASSERT_TRUE(recordWholeFile(*manager, AudioManager::AudioEngine::whisper));

    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("keep me"));
}

TEST(PrivateFilesTest, theFolderIsTheUsersRuntimeFolderAndOwnerOnly)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Must be set before the folder is asked for, since the path is built from this variable.
    const ScopedVariable runtimeVariable("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()).constData());

    const QString folder = PrivateFiles::directory();
    EXPECT_EQ(folder, runtime.path() + QStringLiteral("/sayloren"));
    struct stat info
    { };
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Files made there are new, owner-only and exclusively ours.
    const int fd = PrivateFiles::createExclusive(QStringLiteral("probe"));
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_EQ(::stat(QFile::encodeName(folder + QStringLiteral("/probe")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    PrivateFiles::remove(QStringLiteral("probe"));
}

} // namespace

namespace {

// Fractions are cut off and not rounded, so 59.9 stays 0:59 instead of becoming 1:00. Minutes are
// not carried into hours, so 3600 seconds read 60:00. Negative durations show as zero.
TEST(FormatDurationTest, minutesAndSeconds)
{
    const std::pair<double, const char*> cases[] = { { 0.0, "0:00" }, { 9.99, "0:09" }, { 59.9, "0:59" },
        { 61.0, "1:01" }, { 600.0, "10:00" }, { 1800.0, "30:00" }, { 3600.0, "60:00" },
        // A take timed across a step back of the wall clock.
        { -0.5, "0:00" }, { -75.0, "0:00" } };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(formatDuration(seconds), QString::fromLatin1(text)) << seconds;
}

} // namespace

namespace {

TEST(AudioInputTest, theEnvironmentVariableFeedsCaptureFromAFileInRealTime)
{
    TestEnvironment env;
    const QString tone = env.path(QStringLiteral("tone.wav"));
    ASSERT_TRUE(AudioFixtures::makeTone(tone, 440.0, 0.5, 0.3, 16000, 1, QStringLiteral("16")));
    // The variable is set just around `create`, which reads it, and removed before the first check
    // that could leave the test. Otherwise later tests in the process might record from this file.
    qputenv(AudioInput::kInputFileVariable, tone.toLocal8Bit());
    std::unique_ptr<AudioInput> input = AudioInput::create();
    qunsetenv(AudioInput::kInputFileVariable);

    ASSERT_TRUE(dynamic_cast<FileAudioInput*>(input.get()));
    const Expected<CaptureFormat, AudioInput::Unavailable> format = input->deviceFormat();
    ASSERT_TRUE(format);
    EXPECT_EQ(*format, (CaptureFormat { 16000, 1, CaptureFormat::SampleType::int16, true }));
    // Counted in the handler while the test thread polls it, hence atomic.
    std::atomic<qint64> frames { 0 };
    QElapsedTimer elapsed;
    elapsed.start();
    // A value here would be an error text, so a false result means the input started.
    ASSERT_FALSE(input->start(1024, [&frames](const CapturedBuffer& block) { frames += block.frameLength; }));
    ASSERT_TRUE(waitUntil([&frames] { return frames >= 4800; }));
    // Paced like a microphone: the last block comes no sooner than its place in the file.
    EXPECT_GE(elapsed.elapsed(), 250);
    // The handler refers to `frames`, which is destroyed before `input` because it was declared
    // later. The input is therefore stopped here, while the counter still exists.
    input->stop();
    EXPECT_EQ(frames, 4800);
}

} // namespace
