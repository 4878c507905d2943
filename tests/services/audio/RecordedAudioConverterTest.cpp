/*
 * Turns generated tones into recordings, converts them for each engine and reads the resulting
 * bytes back. The system recognizer gets a 16-bit CAF at the source rate, the cloud a 16 kHz mono
 * wave, and Whisper the file as it is. Length, level and pitch show whether audio was lost or
 * distorted, and the private directory must be empty after a conversion, failed ones included. The
 * last test drives the resampler directly, without files.
 */
#include "services/audio/RecordedAudioConverter.h"

#include "CaptureTestSupport.h"
#include "platform/PrivateFiles.h"
#include "platform/Resampler.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

class RecordedAudioConverterTest : public testing::Test
{
protected:
    // A take as the capture leaves it: a float CAF at the device's rate, made from a sox tone.
    QString recordingOf(double frequency, double seconds, int rate, int channels)
    {
        const QString wave = env.path(QStringLiteral("tone.wav"));
        EXPECT_TRUE(AudioFixtures::makeTone(wave, frequency, 0.5, seconds, rate, channels, QStringLiteral("float")));
        auto source = AudioFileReader::open(wave);
        EXPECT_TRUE(source);
        const QString recording = env.path(QStringLiteral("recording.caf"));
        auto writer = AudioFileWriter::open(::open(QFile::encodeName(recording).constData(), O_WRONLY | O_CREAT, 0600),
            AudioFileWriter::Kind::cafFloat32, rate, channels);
        EXPECT_TRUE(writer);
        EXPECT_TRUE(writer->write(readAllFrames(*source)));
        // Closed before the path is handed out, because the converter opens the recording by name.
        EXPECT_TRUE(writer->close());
        return recording;
    }

    QStringList privateFiles() const
    {
        // Hidden and system entries are listed too, so a leftover with a dot name is not missed.
        return QDir(PrivateFiles::directory()).entryList(QDir::Files | QDir::System | QDir::Hidden);
    }

    TestEnvironment env;
};

TEST_F(RecordedAudioConverterTest, systemRecognizerGetsSixteenBitCafAtTheSourceRateAndLength)
{
    // Two chunks and a bit: frames must survive the chunk boundaries.
    const QString recording = recordingOf(440.0, 1.5, 48000, 2);
    const QByteArray bytes = RecordedAudioConverter::convert(AudioManager::AudioEngine::appleSpeech, recording);

    ASSERT_TRUE(bytes.startsWith("caff"));
    auto result = readAudioBytes(env.root(), bytes, "caf");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->format(), (AudioFormat { 48000.0, 2 }));
    EXPECT_TRUE(result->isInt16());
    // 1.5 seconds at 48000 frames per second; a frame counts once, however many channels it has.
    EXPECT_EQ(result->frameCount(), 72000);
    const AudioBuffer samples = readAllFrames(*result);
    // A sine with a peak of 0.5 has a root mean square of 0.5 / √2, about 0.354. Looking at the
    // second channel shows that it was carried over as well.
    EXPECT_NEAR(rootMeanSquare(samples.channels[1]), 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_TRUE(privateFiles().isEmpty()) << privateFiles().join(QLatin1Char(' ')).toStdString();
}

TEST_F(RecordedAudioConverterTest, cloudGetsSixteenKilohertzMonoWaveOfTheWholeTake)
{
    struct Case
    {
        int rate;
        int channels;
    };
    // The rates cover a whole ratio to 16000 (3 to 1, with two channels to mix down), an uneven
    // one (44100 to 16000), and a source already at the target rate.
    for (const Case c : { Case { 48000, 2 }, Case { 44100, 1 }, Case { 16000, 1 } }) {
        SCOPED_TRACE(c.rate);
        const QString recording = recordingOf(1000.0, 2.0, c.rate, c.channels);
        const QByteArray bytes = RecordedAudioConverter::convert(AudioManager::AudioEngine::cloud, recording);

        ASSERT_TRUE(bytes.startsWith("RIFF"));
        EXPECT_EQ(bytes.mid(8, 4), QByteArray("WAVE"));
        auto result = readAudioBytes(env.root(), bytes, "wav");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->format(), (AudioFormat { 16000.0, 1 }));
        EXPECT_TRUE(result->isInt16());
        // Nothing the resampler held back is lost at the end.
        EXPECT_NEAR(result->frameCount(), 32000, 2);
        const AudioBuffer samples = readAllFrames(*result);
        // A sine crosses zero upwards once a cycle: 1000 Hz for 2 seconds gives 2000 crossings.
        // Samples left at a wrong rate would change the pitch and miss this.
        EXPECT_NEAR(upwardZeroCrossings(samples.channels[0]), 2000, 2);
        // The level expected from two channels is the same as from one, so mixing down must not
        // make the take louder or quieter.
        EXPECT_NEAR(rootMeanSquare(samples.channels[0], 200), 0.5 / std::sqrt(2.0), 0.01);
        EXPECT_TRUE(privateFiles().isEmpty());
    }
}

TEST_F(RecordedAudioConverterTest, whisperGetsTheRecordingUnchanged)
{
    const QString recording = recordingOf(440.0, 0.2, 48000, 1);
    QFile file(recording);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(RecordedAudioConverter::convert(AudioManager::AudioEngine::whisper, recording), file.readAll());
}

TEST_F(RecordedAudioConverterTest, missingUnreadableOrEmptySourceGivesNothing)
{
    // Three ways to have no audio: no file, a wave without frames, and bytes that are no audio at
    // all. Whisper is tried too: although it gets its recording unchanged, a bad source must not
    // be passed through.
    const QString empty = env.path(QStringLiteral("empty.wav"));
    ASSERT_TRUE(writeEmptyWave(empty, 48000));
    const QString garbage = env.path(QStringLiteral("garbage.caf"));
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not audio at all");
    file.close();

    for (const QString& source : { env.path(QStringLiteral("missing.caf")), empty, garbage }) {
        for (const auto target : { AudioManager::AudioEngine::whisper, AudioManager::AudioEngine::appleSpeech,
                 AudioManager::AudioEngine::cloud })
            EXPECT_TRUE(RecordedAudioConverter::convert(target, source).isEmpty()) << source.toStdString();
    }
    EXPECT_TRUE(privateFiles().isEmpty());
}

TEST(ResamplerTest, aStreamCutIntoBuffersComesOutAsWhole)
{
    // 72000 samples, 1.5 seconds. Both tones added below lie under 8000 Hz, half the output rate,
    // so both belong in the output.
    std::vector<float> input(48000 * 3 / 2);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = 0.3f * std::sin(2.0 * M_PI * 700.0 * static_cast<double>(i) / 48000.0)
            + 0.1f * std::sin(2.0 * M_PI * 3100.0 * static_cast<double>(i) / 48000.0);

    auto whole = Resampler::create(48000, 16000);
    std::vector<float> once;
    ASSERT_TRUE(whole->process(input.data(), input.size(), once));
    // The resampler holds back some of the end until it is flushed. Both calls append to the same
    // vector.
    ASSERT_TRUE(whole->flush(once));

    auto streamed = Resampler::create(48000, 16000);
    // The steps run 1, 8, 57, 400, 1301, 108 and so on. The added 1 keeps a step from being 0,
    // which would never reach the end, and the last block is cut to what is left.
    std::vector<float> pieces;
    // Uneven block lengths, as a sound server delivers them.
    for (std::size_t at = 0, step = 1; at < input.size(); at += step, step = step * 7 % 1500 + 1)
        ASSERT_TRUE(streamed->process(input.data() + at, std::min(step, input.size() - at), pieces));
    ASSERT_TRUE(streamed->flush(pieces));

    // Equal sizes are required first, because the loop below indexes both vectors.
    ASSERT_EQ(pieces.size(), once.size());
    EXPECT_NEAR(static_cast<double>(once.size()), 24000.0, 2.0);
    for (std::size_t i = 0; i < once.size(); ++i)
        ASSERT_NEAR(pieces[i], once[i], 1e-5f) << i;
    // A rate of zero yields no resampler.
    EXPECT_FALSE(Resampler::create(0.0, 16000));
}

} // namespace
