#include "platform/UserDefaults.h"
#include "services/audio/VADManager.h"
#include "support/QtPrinters.h"
#include "support/SynthesizedSpeech.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Runs a sound tool; a failure names the command and what it said.
::testing::AssertionResult runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(kEventWaitLimitMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return ::testing::AssertionFailure()
            << program.toStdString() << " " << arguments.join(' ').toStdString() << ": "
            << process.errorString().toStdString() << " " << process.readAllStandardError().toStdString();
    return ::testing::AssertionSuccess();
}

// A mono 48 kHz float recording cut into the 1024-frame buffers capture hands over.
QList<AudioBuffer> captureBuffers(const QString& rawFloatFile)
{
    QFile file(rawFloatFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const qsizetype total = bytes.size() / qsizetype(sizeof(float));
    QList<AudioBuffer> buffers;
    for (qsizetype start = 0; start < total; start += 1024) {
        AudioBuffer buffer;
        buffer.format = { 48000.0, 1 };
        std::vector<float> samples(std::min<qsizetype>(1024, total - start));
        std::memcpy(samples.data(), bytes.constData() + start * sizeof(float), samples.size() * sizeof(float));
        buffer.channels.push_back(std::move(samples));
        buffers.append(std::move(buffer));
    }
    return buffers;
}

class VADOnRecordedSoundTest : public testing::Test
{
protected:
    // What the take's analysis says about a sound, fed buffer by buffer as during capture.
    VADManager::AnalysisResult analyseTake(const QString& rawFloatFile)
    {
        VADManager vad(UserDefaults::standard(), nullptr, env.clock());
        vad.reset();
        QList<VADManager::SpeechProbability> take;
        for (const AudioBuffer& buffer : captureBuffers(rawFloatFile))
            take.append(vad.processAudioBuffer(buffer));
        return vad.analyzeSpeech(take, 48000);
    }

    // `input` (a file, or -n for a generated sound) through sox into the capture format, then `effects`.
    QString toCaptureFormat(const QString& name, const QString& input, const QStringList& effects = {})
    {
        const QString raw = env.path(name + QStringLiteral(".f32"));
        const QStringList arguments = QStringList { input, QStringLiteral("-r"), QStringLiteral("48000"),
            QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-t"), QStringLiteral("f32"), raw }
            + effects;
        EXPECT_TRUE(runTool(QStringLiteral("sox"), arguments));
        return raw;
    }

    TestEnvironment env;
};

} // namespace

TEST_F(VADOnRecordedSoundTest, EnergyFindsSpeechInSpeechAndNoneInSilenceOrFaintNoise)
{
    // Only the presence of speech matters here, so any synthetic voice will do.
    const QString wav = env.path(QStringLiteral("speech.wav"));
    ASSERT_TRUE(runTool(QStringLiteral("espeak-ng"),
        { QStringLiteral("-w"), wav, QStringLiteral("Please send the quarterly report to the finance team") }));

    const VADManager::AnalysisResult speech = analyseTake(toCaptureFormat(QStringLiteral("speech"), wav));
    EXPECT_TRUE(speech.hasSignificantSpeech) << speech.summary().toStdString();
    EXPECT_GT(speech.speechDuration, 1.0);
    EXPECT_FALSE(speech.speechSegments.isEmpty());

    const QString silence
        = toCaptureFormat(QStringLiteral("silence"), QStringLiteral("-n"), QString("trim 0 3").split(' '));
    const VADManager::AnalysisResult quiet = analyseTake(silence);
    EXPECT_DOUBLE_EQ(quiet.totalDuration, 3.0);
    EXPECT_FALSE(quiet.hasSignificantSpeech) << quiet.summary().toStdString();
    EXPECT_EQ(quiet.speechDuration, 0.0);

    // A hiss of about -58 dBFS, like a quiet room through a laptop microphone.
    const QString hiss = toCaptureFormat(
        QStringLiteral("hiss"), QStringLiteral("-n"), QString("synth 3 whitenoise vol 0.002").split(' '));
    const VADManager::AnalysisResult noise = analyseTake(hiss);
    EXPECT_DOUBLE_EQ(noise.totalDuration, 3.0);
    EXPECT_FALSE(noise.hasSignificantSpeech) << noise.summary().toStdString();
}

TEST_F(VADOnRecordedSoundTest, AShortSentenceFollowedByALongPauseIsSpeechAndABriefSoundIsNot)
{
    const QString wav = env.path(QStringLiteral("testing.wav"));
    ASSERT_TRUE(SynthesizedSpeech::writeFile(QStringLiteral("Testing one two three"), wav, 48000));

    // About 1.5 s of words in a take of almost 15 s, as when the user pauses before stopping.
    const VADManager::AnalysisResult paused = analyseTake(toCaptureFormat(
        QStringLiteral("paused"), wav, { QStringLiteral("pad"), QStringLiteral("0"), QStringLiteral("13") }));
    EXPECT_GT(paused.totalDuration, 13.0);
    EXPECT_LT(paused.speechPercentage, 10.0f);
    EXPECT_TRUE(paused.hasSignificantSpeech) << paused.summary().toStdString();

    // A loud sound of 0.2 s, most of a short take but less than the 0.3 s of speech a take needs.
    const VADManager::AnalysisResult brief = analyseTake(toCaptureFormat(
        QStringLiteral("brief"), QStringLiteral("-n"), QString("synth 0.2 sine 440 vol 0.3 pad 0 0.5").split(' ')));
    EXPECT_GT(brief.speechDuration, 0.1);
    EXPECT_FALSE(brief.hasSignificantSpeech) << brief.summary().toStdString();
}
