// The conversion of a finished take and the capture's 16 kHz stream, measured on a 30-minute take
// (48 kHz mono float: about 345 MB). Each must run at least 200 times faster than real time on one
// core; the "realtime" counter says how many times faster it ran.
#include "platform/AudioFile.h"
#include "platform/AudioInput.h"
#include "platform/Resampler.h"
#include "services/audio/RecordedAudioConverter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <fcntl.h>

namespace {

constexpr double kTakeSeconds = 1800.0;
constexpr int kRate = 48000;

// A tone with a little noise, so nothing in the path can take a shortcut on silence.
void fillBlock(std::vector<float>& block, qint64 start)
{
    quint32 noise = static_cast<quint32>(start) * 2654435761u + 1;
    for (std::size_t i = 0; i < block.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double t = static_cast<double>(start + static_cast<qint64>(i)) / kRate;
        block[i] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 220.0 * t)) + (noise >> 9) * 1e-8f;
    }
}

// The 30-minute recording, written once per run.
const QString& takeFile()
{
    static QTemporaryDir folder;
    static const QString path = [] {
        // The app's folders in the throw-away one, never the user's own.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder.filePath(QStringLiteral("data"))));
        QDir(folder.path()).mkdir(QStringLiteral("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.filePath(QStringLiteral("runtime"))));
        const QString file = folder.filePath(QStringLiteral("take.caf"));
        auto writer = AudioFileWriter::open(::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT, 0600),
            AudioFileWriter::Kind::cafFloat32, kRate, 1);
        std::vector<float> block(kRate);
        for (qint64 second = 0; second < static_cast<qint64>(kTakeSeconds); ++second) {
            fillBlock(block, second * kRate);
            writer->writeInterleaved(block.data(), kRate);
        }
        writer->close();
        return file;
    }();
    return path;
}

void convertTake(benchmark::State& state, AudioManager::AudioEngine target)
{
    const QString& file = takeFile();
    for (auto _ : state) {
        const QByteArray bytes = RecordedAudioConverter::convert(target, file);
        if (bytes.isEmpty())
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(bytes.constData());
    }
    state.counters["realtime"]
        = benchmark::Counter(kTakeSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ConvertTakeForCloud(benchmark::State& state)
{
    convertTake(state, AudioManager::AudioEngine::cloud);
}
BENCHMARK(BM_ConvertTakeForCloud)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_ConvertTakeForSystemRecognizer(benchmark::State& state)
{
    convertTake(state, AudioManager::AudioEngine::appleSpeech);
}
BENCHMARK(BM_ConvertTakeForSystemRecognizer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// What the capture does with each 1024-frame block of a 48 kHz stereo 16-bit device: bring it to
// float planes, mix it down and resample it into the 16 kHz stream, for a whole 30-minute take.
void BM_CaptureStreamOfTake(benchmark::State& state)
{
    const qint64 blockFrames = 1024;
    CapturedBuffer captured;
    captured.format = { static_cast<double>(kRate), 2, CaptureFormat::SampleType::int16, true };
    captured.frameLength = blockFrames;
    captured.data.resize(blockFrames * 2 * 2);
    auto* samples = reinterpret_cast<qint16*>(captured.data.data());
    for (qint64 i = 0; i < blockFrames * 2; ++i)
        samples[i] = static_cast<qint16>(8000.0 * std::sin(static_cast<double>(i) * 0.05));
    const qint64 blocks = static_cast<qint64>(kTakeSeconds) * kRate / blockFrames;

    for (auto _ : state) {
        auto resampler = Resampler::create(kRate, 16000);
        std::vector<float> mono;
        std::vector<float> stream;
        for (qint64 b = 0; b < blocks; ++b) {
            const std::optional<AudioBuffer> buffer = normalizeCapturedBuffer(captured);
            mixDownToMono(buffer->channels, buffer->frameLength(), mono);
            stream.clear();
            resampler->process(mono.data(), mono.size(), stream);
            benchmark::DoNotOptimize(stream.data());
        }
    }
    state.counters["realtime"]
        = benchmark::Counter(kTakeSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CaptureStreamOfTake)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

BENCHMARK_MAIN();
