/*
 * Exercises VADManager at its three levels: a verdict per capture buffer, the analysis of a
 * finished take built from such verdicts, and the speech spans inside one decode window. Settings
 * go into the shared UserDefaults first and a manager is then built over them, with a test clock
 * that makes time stamps exact. The plain fixture builds managers without an engine, so they can
 * judge by energy alone; the derived fixture adds a Silero engine on top of a fake package that
 * records its calls. Those recorded calls show when the model is opened and which windows reach
 * it.
 */
#include "services/audio/VADManager.h"

#include "platform/UserDefaults.h"
#include "support/Await.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakeAudioMLPackage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace {

// One channel of `frames` samples alternating +amplitude and -amplitude, so its RMS is `amplitude`.
AudioBuffer toneBuffer(float amplitude, std::size_t frames = 1024, int channels = 1)
{
    // Only channel 0 carries the tone and later channels hold zeros. A level mixed from two
    // channels would come out below `amplitude`, so a stereo buffer shows which channel is
    // measured.
    AudioBuffer buffer;
    buffer.format = { 48000.0, channels };
    for (int c = 0; c < channels; ++c) {
        std::vector<float> samples(frames);
        for (std::size_t i = 0; i < frames; ++i)
            samples[i] = (i % 2 == 0 ? amplitude : -amplitude) * (c == 0 ? 1.0f : 0.0f);
        buffer.channels.push_back(std::move(samples));
    }
    return buffer;
}

// Makes a verdict by hand, so that analyzeSpeech can be tested with chosen lengths and levels
// without running detection. The time stamp is not set, and probability and level may stay 0 where
// a test looks at durations and shares.
VADManager::SpeechProbability entry(bool speech, quint32 frames, float probability = 0.0f, float rms = 0.0f)
{
    VADManager::SpeechProbability p;
    p.isSpeech = speech;
    p.frameLength = frames;
    p.probability = probability;
    p.rmsLevel = rms;
    return p;
}

class VADManagerTest : public testing::Test
{
protected:
    // The same store is handed to the manager, so a test writes its keys here before it builds
    // one.
    UserDefaults& defaults() { return UserDefaults::standard(); }

    // A manager over the current defaults, energy only.
    std::unique_ptr<VADManager> makeManager() { return std::make_unique<VADManager>(defaults(), nullptr, env.clock()); }

    // A manager with energy detection at `medium`, where the threshold is 0.005.
    std::unique_ptr<VADManager> mediumManager()
    {
        // Both keys are written before the manager is built. Sensitivity 1 is the stored form of
        // medium, and the method is named because an empty store would choose Silero.
        defaults().setInteger(QStringLiteral("vadSensitivity"), 1);
        defaults().setString(QStringLiteral("vadMethod"), QStringLiteral("energyBased"));
        return makeManager();
    }

    // Its clock moves only when a test advances it. Managers are locals of the test bodies, so
    // they are destroyed before this member, whose clock they were given.
    TestEnvironment env;
};

} // namespace

// Each row is written to an emptied store, read back through a new manager and compared field by
// field. Thresholds are compared exactly, so the table must hold the very float values the manager
// returns.
TEST_F(VADManagerTest, ConfigurationIsReadFromTheStoredKeys)
{
    // One row: the raw values to store, then the configuration expected from them. The sensitivity
    // is checked through the threshold it leads to.
    struct Case
    {
        QJsonObject stored;
        VADManager::DetectionMethod method;
        float threshold;
        double minimumSpeech;
        double minimumSilence;
        bool enabled;
    };
    using M = VADManager::DetectionMethod;
    // Odd values fall back instead of failing: sensitivity 7 gives the medium threshold, a
    // duration of 0 gives the default, and the method text "silero", which differs from the stored
    // spelling "sileroVAD", still gives Silero.
    const QList<Case> cases = {
        // Nothing stored: Silero, low sensitivity (an absent integer reads 0), default durations, on.
        { {}, M::sileroVAD, 0.002f, 0.3, 1.5, true },
        { { { "vadMethod", "energyBased" }, { "vadSensitivity", 1 } }, M::energyBased, 0.005f, 0.3, 1.5, true },
        { { { "vadMethod", "silero" }, { "vadSensitivity", 7 } }, M::sileroVAD, 0.005f, 0.3, 1.5, true },
        { { { "vadSensitivity", 2 }, { "vadMinimumSpeechDuration", 0.8 }, { "vadAutoStopDelay", 2.5 } }, M::sileroVAD,
            0.01f, 0.8, 2.5, true },
        { { { "vadMinimumSpeechDuration", 0 }, { "vadAutoStopDelay", 0 }, { "vadEnabled", false } }, M::sileroVAD,
            0.002f, 0.3, 1.5, false },
        // Only a stored Boolean switches detection off.
        { { { "vadEnabled", 0 } }, M::sileroVAD, 0.002f, 0.3, 1.5, true },
        { { { "vadEnabled", "false" } }, M::sileroVAD, 0.002f, 0.3, 1.5, true },
    };
    for (const Case& c : cases) {
        // Without this, keys of the previous row would carry over, and a row that leaves a key out
        // would no longer test its default.
        for (const QString& key : defaults().keys())
            defaults().remove(key);
        for (auto it = c.stored.begin(); it != c.stored.end(); ++it)
            defaults().setValue(it.key(), it.value());
        const VADManager::VADConfig config = makeManager()->config();
        // The rows have no names, so a failure is labelled with the stored JSON.
        SCOPED_TRACE(QJsonDocument(c.stored).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(config.method, c.method);
        EXPECT_EQ(VADManager::energyThreshold(config.sensitivity), c.threshold);
        EXPECT_EQ(config.minimumSpeechDuration, c.minimumSpeech);
        EXPECT_EQ(config.minimumSilenceDuration, c.minimumSilence);
        // No row changes this value, so it is checked against a constant.
        EXPECT_EQ(config.speechConfidenceThreshold, 0.5f);
        EXPECT_EQ(config.enabled, c.enabled);
    }
}

TEST_F(VADManagerTest, MethodChoiceIsStoredAndTakesEffectAtOnce)
{
    auto vad = makeManager();
    // The order matters as well as the content, since lists are compared element by element.
    EXPECT_EQ(VADManager::allDetectionMethods(),
        QList<VADManager::DetectionMethod>(
            { VADManager::DetectionMethod::energyBased, VADManager::DetectionMethod::sileroVAD }));
    EXPECT_EQ(VADManager::displayName(VADManager::DetectionMethod::energyBased), "Energy-based");
    EXPECT_EQ(VADManager::displayName(VADManager::DetectionMethod::sileroVAD), "Silero ML");

    // The choice must show in the live configuration and in the store. What is stored is the
    // identifier, not the display name checked above.
    vad->setDetectionMethod(VADManager::DetectionMethod::energyBased);
    EXPECT_EQ(vad->config().method, VADManager::DetectionMethod::energyBased);
    EXPECT_EQ(defaults().string(QStringLiteral("vadMethod")), "energyBased");
    vad->setDetectionMethod(VADManager::DetectionMethod::sileroVAD);
    EXPECT_EQ(defaults().string(QStringLiteral("vadMethod")), "sileroVAD");
    // A second manager over the same store starts with the choice made through the first.
    EXPECT_EQ(makeManager()->config().method, VADManager::DetectionMethod::sileroVAD);
}

// Feeds rising levels to one manager at medium sensitivity and checks the whole verdict for each.
TEST_F(VADManagerTest, EnergyDecisionFollowsTheThreshold)
{
    auto vad = mediumManager();
    struct Case
    {
        float rms;
        bool speech;
        float probability;
    };
    // The probability is the level divided by three times the threshold, capped at 1. With 0.005
    // that divisor is 0.015, so 0.0075 gives 0.5, 0.015 gives 1, and 0.2 stays at 1. Speech starts
    // above a probability of one third, not above one half.
    const QList<Case> cases = {
        { 0.0f, false, 0.0f },
        { 0.005f, false, 1.0f / 3.0f }, // exactly the threshold is not speech
        { 0.0075f, true, 0.5f },
        { 0.015f, true, 1.0f },
        { 0.2f, true, 1.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rms);
        // The second channel is silent, so getting `c.rms` back shows that the level comes from
        // the first channel alone.
        const VADManager::SpeechProbability result = vad->processAudioBuffer(toneBuffer(c.rms, 1024, 2));
        EXPECT_EQ(result.isSpeech, c.speech);
        EXPECT_FLOAT_EQ(result.rmsLevel, c.rms);
        EXPECT_FLOAT_EQ(result.probability, c.probability);
        // Frames are counted per channel: two channels of 1024 samples are 1024 frames, not 2048.
        EXPECT_EQ(result.frameLength, 1024u);
        EXPECT_EQ(result.timestamp, env.clock().now());
    }
    // Quiet buffers are recorded too, not only those judged to be speech.
    EXPECT_EQ(vad->speechHistory().size(), cases.size());
}

// A buffer can be empty in two ways, with no channel at all or with a channel that holds no
// samples. Both must give a plain silent verdict and not a division by zero.
TEST_F(VADManagerTest, BuffersWithoutSamplesAreSilentAndNotRecorded)
{
    auto vad = mediumManager();
    AudioBuffer noChannels;
    noChannels.format = { 48000.0, 0 };
    for (const AudioBuffer& buffer : { noChannels, toneBuffer(0.5f, 0) }) {
        const VADManager::SpeechProbability result = vad->processAudioBuffer(buffer);
        EXPECT_FALSE(result.isSpeech);
        EXPECT_EQ(result.probability, 0.0f);
        EXPECT_EQ(result.rmsLevel, 0.0f);
        // With a length of 0 the verdict adds nothing to a take's duration if it is analysed
        // later.
        EXPECT_EQ(result.frameLength, 0u);
    }
    EXPECT_TRUE(vad->speechHistory().isEmpty());
}

// Buffers arrive 100 ms apart on the test clock, so buffer number i carries the time `start` plus
// 100 times i milliseconds. The expected times below all follow from that.
TEST_F(VADManagerTest, TakeStateKeepsTheLastHundredBuffersAndTheSpeechMoments)
{
    auto vad = mediumManager();
    const QDateTime start = env.clock().now();
    vad->processAudioBuffer(toneBuffer(0.1f));
    EXPECT_EQ(vad->lastSpeechTimestamp(), start);
    // Silence is only timed once a quiet buffer has come, so there is no start yet.
    EXPECT_EQ(vad->silenceStartTimestamp(), std::nullopt);

    env.clock().advance(100);
    vad->processAudioBuffer(toneBuffer(0.0f));
    env.clock().advance(100);
    vad->processAudioBuffer(toneBuffer(0.0f)); // the silence began at the first quiet buffer
    EXPECT_EQ(vad->silenceStartTimestamp(), start.addMSecs(100));
    env.clock().advance(100);
    vad->processAudioBuffer(toneBuffer(0.1f));
    // Speech moves the last speech time to buffer 3 and also clears the running silence.
    EXPECT_EQ(vad->lastSpeechTimestamp(), start.addMSecs(300));
    EXPECT_EQ(vad->silenceStartTimestamp(), std::nullopt);

    // Four buffers came before, numbers 0 to 3. The loop adds numbers 4 to 100, which is 97 more
    // and makes 101 in all.
    for (int i = 4; i < 101; ++i) {
        env.clock().advance(100);
        vad->processAudioBuffer(toneBuffer(0.0f));
    }
    // The 101st buffer pushed the first one out.
    const QList<VADManager::SpeechProbability> history = vad->speechHistory();
    // The size must hold before `first()` and `last()` are read, as both need a list that is not
    // empty.
    ASSERT_EQ(history.size(), VADManager::kMaximumHistoryLength);
    EXPECT_EQ(history.first().timestamp, start.addMSecs(100));
    EXPECT_EQ(history.last().timestamp, start.addMSecs(10000));

    // A reset clears the history and both time stamps together, so nothing of one take reaches the
    // next.
    vad->reset();
    EXPECT_TRUE(vad->speechHistory().isEmpty());
    EXPECT_EQ(vad->lastSpeechTimestamp(), std::nullopt);
    EXPECT_EQ(vad->silenceStartTimestamp(), std::nullopt);
}

// With detection off, total silence still counts as speech with probability 1, and the buffer is
// not added to the history.
TEST_F(VADManagerTest, DisabledDetectionCountsEveryBufferAsSpeechOverItsRealLength)
{
    defaults().setBool(QStringLiteral("vadEnabled"), false);
    auto vad = makeManager();
    const VADManager::SpeechProbability result = vad->processAudioBuffer(toneBuffer(0.0f, 480));
    EXPECT_TRUE(result.isSpeech);
    EXPECT_EQ(result.probability, 1.0f);
    EXPECT_EQ(result.rmsLevel, 0.0f);
    // Its length counts, so the take's duration and speech share come out true.
    EXPECT_EQ(result.frameLength, 480u);
    EXPECT_TRUE(vad->speechHistory().isEmpty());

    // The caller keeps the verdicts itself and passes them in, so the empty history does not
    // matter. Two buffers of 480 frames are 960 frames, which at 48 kHz is 0.02 s.
    const VADManager::AnalysisResult analysis = vad->analyzeSpeech({ result, result }, 48000);
    EXPECT_DOUBLE_EQ(analysis.totalDuration, 0.02);
    EXPECT_DOUBLE_EQ(analysis.speechDuration, 0.02);
}

// The entries say "no speech" with probability 0, yet the disabled manager overrides them. The
// single segment runs from 0 to 24000 frames, 1.5 s at 16 kHz.
TEST_F(VADManagerTest, DisabledAnalysisReportsOneSegmentOverTheWholeTake)
{
    defaults().setBool(QStringLiteral("vadEnabled"), false);
    const VADManager::AnalysisResult result
        = makeManager()->analyzeSpeech({ entry(false, 16000), entry(false, 8000) }, 16000);
    EXPECT_EQ(result.speechPercentage, 100.0f);
    ASSERT_EQ(result.speechSegments.size(), 1);
    EXPECT_EQ(result.speechSegments[0].startTime, 0.0);
    EXPECT_EQ(result.speechSegments[0].endTime, 1.5);
    EXPECT_EQ(result.speechSegments[0].averageProbability, 1.0f);
    EXPECT_EQ(result.speechSegments[0].peakProbability, 1.0f);
    EXPECT_EQ(result.totalDuration, 1.5);
    EXPECT_EQ(result.speechDuration, 1.5);
    EXPECT_EQ(result.silenceDuration, 0.0);
    EXPECT_EQ(result.averageSpeechProbability, 1.0f);
    EXPECT_TRUE(result.hasSignificantSpeech);
}

// The five entries make 48000 frames, 3 s at 16 kHz. Speech covers frames 8000 to 32000 and 40000
// to 48000, and one silent buffer between them is enough to end the first segment.
TEST_F(VADManagerTest, AnalysisSplitsSegmentsAtEverySilentBuffer)
{
    auto vad = makeManager();
    const VADManager::AnalysisResult result = vad->analyzeSpeech(
        {
            entry(false, 8000, 0.1f, 0.001f),
            entry(true, 8000, 0.6f, 0.01f),
            entry(true, 16000, 1.0f, 0.03f),
            entry(false, 8000, 0.2f, 0.001f),
            entry(true, 8000, 0.8f, 0.02f),
        },
        16000);
    ASSERT_EQ(result.speechSegments.size(), 2);
    EXPECT_DOUBLE_EQ(result.speechSegments[0].startTime, 0.5);
    EXPECT_DOUBLE_EQ(result.speechSegments[0].endTime, 2.0); // where the silent buffer starts
    // Averages count each buffer once whatever its length: (0.6 + 1.0) / 2 is 0.8, while weighting
    // by frames would give about 0.87. The level below follows the same rule, (0.01 + 0.03) / 2.
    EXPECT_FLOAT_EQ(result.speechSegments[0].averageProbability, 0.8f);
    EXPECT_FLOAT_EQ(result.speechSegments[0].peakProbability, 1.0f);
    EXPECT_FLOAT_EQ(result.speechSegments[0].rmsLevel, 0.02f);
    EXPECT_DOUBLE_EQ(result.speechSegments[1].startTime, 2.5);
    EXPECT_DOUBLE_EQ(result.speechSegments[1].endTime, 3.0); // closed at the end of the take
    EXPECT_FLOAT_EQ(result.speechPercentage, 2.0f / 3.0f * 100.0f);
    EXPECT_DOUBLE_EQ(result.totalDuration, 3.0);
    EXPECT_DOUBLE_EQ(result.speechDuration, 2.0);
    EXPECT_DOUBLE_EQ(result.silenceDuration, 1.0);
    // This average takes in the silent buffers as well: 2.7 over five entries is 0.54.
    EXPECT_FLOAT_EQ(result.averageSpeechProbability, 0.54f);
    EXPECT_TRUE(result.hasSignificantSpeech);
    EXPECT_EQ(result.summary(),
        "VAD Analysis:\n  Speech: 66.7% (2.00s)\n  Silence: 33.3% (1.00s)\n  Segments: 2\n"
        "  Avg Confidence: 54.0%\n  Has Speech: ✅ Yes");
}

// Only the length of speech decides, not its share of the take. An empty take must give zeros
// rather than a division by zero.
TEST_F(VADManagerTest, SignificantSpeechNeedsTheMinimumSpeechDurationWhateverItsShare)
{
    auto vad = makeManager();
    const VADManager::AnalysisResult empty = vad->analyzeSpeech({}, 48000);
    EXPECT_EQ(empty.speechPercentage, 0.0f);
    EXPECT_TRUE(empty.speechSegments.isEmpty());
    EXPECT_EQ(empty.totalDuration, 0.0);
    EXPECT_EQ(empty.averageSpeechProbability, 0.0f);
    EXPECT_FALSE(empty.hasSignificantSpeech);
    EXPECT_TRUE(empty.summary().endsWith("Has Speech: ❌ No"));

    // One take of a speech entry followed by a silent one, with the minimum that is in the
    // settings when the manager is built.
    struct Case
    {
        const char* name;
        double storedMinimum; // 0: none stored
        quint32 speechFrames;
        quint32 silentFrames;
        bool significant;
    };
    // At 48 kHz the default 0.3 s is 14400 frames, and reaching it exactly is enough, while 14399
    // is not. The click holds 4801 frames, a tenth of its take but only 0.1 s. A stored 0.8 s
    // needs 38400 frames, so 36000, or 0.75 s, falls short.
    const Case cases[] = {
        // 0.3 s unless the settings say otherwise; the frames are at 48 kHz.
        { "a sentence, then fifteen seconds of pause", 0, 72000, 720000, true },
        { "just the minimum in a long take", 0, 14400, 720000, true },
        { "a frame short of the minimum, and nothing else", 0, 14399, 0, false },
        { "a click: a large share of a short take", 0, 4801, 43200, false },
        { "silence alone", 0, 0, 720000, false },
        { "below a stored minimum", 0.8, 36000, 0, false },
        { "at a stored minimum", 0.8, 38400, 720000, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The key is removed for rows without a minimum, because a value left from another row
        // would replace the default.
        if (c.storedMinimum > 0)
            defaults().setDouble(QStringLiteral("vadMinimumSpeechDuration"), c.storedMinimum);
        else
            defaults().remove(QStringLiteral("vadMinimumSpeechDuration"));
        const VADManager::AnalysisResult result
            = makeManager()->analyzeSpeech({ entry(true, c.speechFrames), entry(false, c.silentFrames) }, 48000);
        EXPECT_EQ(result.hasSignificantSpeech, c.significant) << result.summary().toStdString();
    }
    // The share stays in the analysis for diagnostics.
    EXPECT_FLOAT_EQ(vad->analyzeSpeech({ entry(true, 1024), entry(false, 9216) }, 48000).speechPercentage, 10.0f);

    // Without a known rate the share still holds, no duration turns infinite, and the speech there is
    // keeps the take, since nothing can be measured.
    const VADManager::AnalysisResult noRate = vad->analyzeSpeech({ entry(true, 1024), entry(false, 1024) }, 0);
    // The share needs frame counts only, 1024 of 2048, so it does not depend on the rate.
    EXPECT_EQ(noRate.speechPercentage, 50.0f);
    EXPECT_TRUE(noRate.hasSignificantSpeech);
    EXPECT_EQ(noRate.totalDuration, 0.0);
    EXPECT_EQ(noRate.silenceDuration, 0.0);
    // The segment is still reported, but its times stay at 0 because frames cannot be turned into
    // seconds.
    ASSERT_EQ(noRate.speechSegments.size(), 1);
    EXPECT_EQ(noRate.speechSegments[0].endTime, 0.0);
    // A rate that is not a number is no known rate either.
    EXPECT_TRUE(vad->analyzeSpeech({ entry(true, 1024), entry(false, 1024) }, std::nan("")).hasSignificantSpeech);
}

namespace {

// A 16 kHz window built from runs of constant-level samples.
QList<float> levelRuns(const QList<std::pair<qsizetype, float>>& runs)
{
    // Runs are joined in order, so a run starts at the sum of the counts before it. The
    // parentheses in the loop ask for `count` copies of `level`; braces would ask for a list of
    // those two values.
    QList<float> samples;
    for (const auto& [count, level] : runs)
        samples.append(QList<float>(count, level));
    return samples;
}

// Adds a Silero engine that runs on a fake package. The inherited makeManager still builds
// managers without it.
class VADManagerSpansTest : public VADManagerTest
{
protected:
    std::unique_ptr<VADManager> managerWithSilero()
    {
        // The manager gets a pointer to the fixture's engine and does not own it, so the test
        // reads the state of the same engine afterwards.
        return std::make_unique<VADManager>(defaults(), &engine, env.clock());
    }
    // Keeps only the calls that cut a window, leaving out the opening of the model. Their number
    // tells how many windows reached Silero.
    QList<QString> segmentations() const { return package.calls.filter(QStringLiteral("segmentSpeech")); }

    // Must stay above `engine`, which is built from it: members are constructed in the order they
    // are declared and destroyed in reverse.
    FakeAudioMLPackage package;
    FluidVADEngine engine { package };
};

} // namespace

TEST_F(VADManagerSpansTest, EnergyScanJudgesFramesOf32Milliseconds)
{
    defaults().setString(QStringLiteral("vadMethod"), QStringLiteral("energyBased"));
    auto vad = makeManager(); // low sensitivity: 0.002
    // 32 ms at 16 kHz is 512 samples. The 0.3 s minimum is 4800 samples, which lies between 9
    // frames (4608) and 10 frames (5120).
    const qsizetype frame = 512;
    const QList<float> window = levelRuns({
        { 2 * frame, 0.0f },
        { 9 * frame, 0.1f }, // 4608 samples: shorter than 0.3 s, dropped
        { 2 * frame, 0.0f },
        { 10 * frame, 0.1f }, // 5120 samples: kept
        { 2 * frame, 0.0f },
        { 10 * frame, 0.1f },
        // The last, short frame is judged on its own 100 samples, so it is speech and the span runs to
        // the end of the window.
        { 100, 0.003f },
    });
    // The kept runs start after 2 + 9 + 2 = 13 and 25 frames. Were the last 100 samples padded
    // with zeros to 512, their level would drop from 0.003 to about 0.0013, below the threshold,
    // and the second span would end at frame 35.
    EXPECT_EQ(vad->energySpeechSpans(window, 16000),
        QList<SpeechSpan>({ { 13 * frame, 23 * frame }, { 25 * frame, window.size() } }));

    // Frames follow the rate: 32 ms at 8 kHz is 256 samples, and 0.3 s is 2400 samples.
    const QList<float> slow = levelRuns({ { 256, 0.0f }, { 2560, 0.1f }, { 256, 0.0f }, { 2304, 0.1f } });
    // The run of 2560 samples passes the minimum of 2400 and the closing one of 2304 does not,
    // though it reaches the end of the window.
    EXPECT_EQ(vad->energySpeechSpans(slow, 8000), QList<SpeechSpan>({ { 256, 2816 } }));
}

// Follows one manager through several windows and counts the package calls after each step. The
// fake always reports speech from 0.5 s to 1.0 s, samples 8000 to 16000 at 16 kHz, so its answer
// differs from the energy scan's.
TEST_F(VADManagerSpansTest, DecodeWindowsUseSileroOnlyWhenChosenReadyAndAt16kHz)
{
    package.segments = { { 0.5, 1.0 } };
    // Nothing stored: Silero, whose model is not opened until a decode window needs it, and not for
    // windows of another rate.
    auto vad = managerWithSilero();
    EXPECT_TRUE(package.calls.isEmpty());
    const QList<float> window(32000, 0.1f);
    EXPECT_EQ(await(vad->detectSpeechSpans(window, 48000)).value(), QList<SpeechSpan>({ { 0, 32000 } }));
    EXPECT_TRUE(package.calls.isEmpty());

    // The first 16 kHz window waits for it and is cut by it, although loud throughout, where the
    // energy scan would give one span over the whole window.
    EXPECT_EQ(await(vad->detectSpeechSpans(window, 16000)).value(), QList<SpeechSpan>({ { 8000, 16000 } }));
    // The model is opened first and the same request then cuts the window, so one await covers
    // both.
    EXPECT_EQ(package.calls, QStringList({ "makeVoiceActivityManager(progress given)", "segmentSpeech(32000)" }));
    ASSERT_TRUE(engine.isReady());

    EXPECT_EQ(await(vad->detectSpeechSpans(window, 48000)).value(), QList<SpeechSpan>({ { 0, 32000 } }));
    EXPECT_EQ(segmentations().size(), 1);

    // Capture buffers are judged by energy even with Silero ready.
    EXPECT_TRUE(vad->processAudioBuffer(toneBuffer(0.1f)).isSpeech);
    EXPECT_EQ(segmentations().size(), 1);

    // A Silero failure reaches the caller; the energy scan does not stand in.
    package.segmentationFailure = Error(QStringLiteral("inference failed"));
    const Expected<QList<SpeechSpan>, FluidVADError> failed = await(vad->detectSpeechSpans(window, 16000));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().description(), "inference failed");

    vad->setDetectionMethod(VADManager::DetectionMethod::energyBased);
    EXPECT_EQ(await(vad->detectSpeechSpans(window, 16000)).value(), QList<SpeechSpan>({ { 0, 32000 } }));
    EXPECT_EQ(await(vad->detectSpeechSpans({}, 16000)).value(), QList<SpeechSpan>());
    // The two calls are the successful window and the failed one. Neither the energy method nor
    // the empty window added another.
    EXPECT_EQ(segmentations().size(), 2);
}

// A window of pure zeros comes back whole, but an empty one gives no span at all rather than one
// of length 0. Silero is the default method here and is still not asked.
TEST_F(VADManagerSpansTest, DisabledDetectionGivesTheWholeWindow)
{
    defaults().setBool(QStringLiteral("vadEnabled"), false);
    auto vad = managerWithSilero();
    EXPECT_EQ(
        await(vad->detectSpeechSpans(QList<float>(1000, 0.0f), 16000)).value(), QList<SpeechSpan>({ { 0, 1000 } }));
    EXPECT_EQ(await(vad->detectSpeechSpans({}, 16000)).value(), QList<SpeechSpan>());
    EXPECT_TRUE(segmentations().isEmpty());
}

// A model that cannot be opened is treated differently from one that fails on a window: the caller
// gets energy spans instead of an error.
TEST_F(VADManagerSpansTest, SileroIsPreparedWhenChosenAndItsFailureLeavesEnergyInForce)
{
    defaults().setString(QStringLiteral("vadMethod"), QStringLiteral("energyBased"));
    package.creationFailure = Error(QStringLiteral("no network"));
    auto vad = managerWithSilero();
    EXPECT_TRUE(package.calls.isEmpty());

    // Choosing Silero opens the model at once, without waiting for a window. The fake answers
    // immediately, so the outcome can be checked on the next line without an await.
    vad->setDetectionMethod(VADManager::DetectionMethod::sileroVAD);
    EXPECT_EQ(package.calls, QStringList({ "makeVoiceActivityManager(progress given)" }));
    EXPECT_FALSE(engine.isReady());
    // The failed preparation is not repeated by every window.
    const QList<float> window = levelRuns({ { 1024, 0.0f }, { 8192, 0.1f } });
    // The span starts at 1024, after two quiet frames of 512, and runs to the end at 1024 + 8192.
    EXPECT_EQ(await(vad->detectSpeechSpans(window, 16000)).value(), QList<SpeechSpan>({ { 1024, 9216 } }));
    EXPECT_EQ(package.calls.size(), 1);

    // Chosen again once the package can deliver.
    package.creationFailure.reset();
    // The method was already set to this value, so choosing it again is what triggers a new
    // attempt.
    vad->setDetectionMethod(VADManager::DetectionMethod::sileroVAD);
    EXPECT_TRUE(engine.isReady());
    EXPECT_EQ(package.calls.size(), 2);
}
