// Decoding speed of whisper.cpp libraries, side by side: the same audio (10 s, 16 kHz mono) and the
// same model through each library, on 1 and 4 threads, without and with flash attention. The model
// has the dimensions of Whisper "tiny" and random weights (no real weights can be fetched here):
// what the encoder and a decoder step cost does not depend on the weights' values. The decode is
// one segment of a fixed number of tokens, no timestamps and no fallback, so every library does the
// same work; the "tokens" counter shows it did. "realtime_factor" is decode time over audio time.
//
// The bundled library is always measured. Another one is measured when the build is configured with
// SAYLOREN_BENCH_OTHER_WHISPER_LIBRARY (its libwhisper.so) and SAYLOREN_BENCH_OTHER_WHISPER_HEADERS
// (the whisper.cpp folder its header comes from); one that cannot be opened is reported with why.
#include "whisper_libraries/BenchDecoder.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kSampleRate = 16000;
constexpr double kAudioSeconds = 10.0;
constexpr int kTokens = 30;

// Speech-like without a voice: a rising and falling pitch with harmonics, its loudness changing
// four times a second, and a little noise.
std::vector<float> audio()
{
    std::vector<float> samples(std::size_t(kAudioSeconds * kSampleRate));
    unsigned noise = 12345;
    double phase = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / kSampleRate;
        phase += 2.0 * M_PI * (140.0 + 40.0 * std::sin(2.0 * M_PI * 0.3 * t)) / kSampleRate;
        const double voiced = std::sin(phase) + 0.5 * std::sin(2.0 * phase) + 0.25 * std::sin(3.0 * phase);
        noise = noise * 1103515245u + 12345u;
        const double hiss = (double((noise >> 16) & 0x7fff) / 0x7fff - 0.5) * 0.02;
        samples[i] = float(0.2 * (0.6 + 0.4 * std::sin(2.0 * M_PI * 4.0 * t)) * voiced + hiss);
    }
    return samples;
}

bool writeModel(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral(SAYLOREN_TINY_WHISPER_MODEL_SCRIPT), path, QStringLiteral("n_state=384"),
            QStringLiteral("n_layer=4"), QStringLiteral("n_audio_head=6"), QStringLiteral("n_text_head=6"),
            QStringLiteral("ftype=1"), QStringLiteral("random=1") });
    if (!python.waitForFinished(120000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        std::fprintf(stderr, "the model could not be written: %s\n", python.readAllStandardError().constData());
        return false;
    }
    return true;
}

void registerLibrary(const std::string& label, std::shared_ptr<BenchDecoder> decoder, const std::string& error,
    std::shared_ptr<const std::vector<float>> samples)
{
    const std::string name = "WhisperDecode/" + label + (decoder ? "-" + decoder->version() : "");
    benchmark::RegisterBenchmark(name.c_str(),
        [decoder, error, samples](benchmark::State& state) {
            if (!decoder) {
                state.SkipWithError(("cannot be opened here: " + error).c_str());
                return;
            }
            const int threads = int(state.range(0));
            const bool flashAttention = state.range(1) != 0;
            int tokens = 0;
            for (auto _ : state) {
                tokens = decoder->decode(*samples, threads, kTokens, flashAttention);
                if (tokens < 0) {
                    state.SkipWithError("the decode failed");
                    return;
                }
            }
            state.counters["tokens"] = tokens;
            // Audio seconds decoded per second, inverted: decode time per second of audio.
            state.counters["realtime_factor"] = benchmark::Counter(
                double(state.iterations()) * kAudioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        })
        ->ArgNames({ "threads", "flash_attn" })
        ->ArgsProduct({ { 1, 4 }, { 0, 1 } })
        ->Iterations(2)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    const QString model = dir.filePath(QStringLiteral("ggml-tiny-random.bin"));
    if (!dir.isValid() || !writeModel(model))
        return 1;
    const auto samples = std::make_shared<const std::vector<float>>(audio());
    const std::string modelPath = model.toStdString();

    benchmark::AddCustomContext("bundled library", SAYLOREN_WHISPER_NPM_LIBRARY);
#ifdef SAYLOREN_BENCH_OTHER_WHISPER_LIBRARY
    benchmark::AddCustomContext("other library", SAYLOREN_BENCH_OTHER_WHISPER_LIBRARY);
#endif
    benchmark::AddCustomContext("model", "Whisper tiny dimensions, random f16 weights");
    benchmark::AddCustomContext("audio", "10 s, 16 kHz mono; 30 tokens, one segment, no timestamps, no fallback");

    std::string error;
    std::shared_ptr<BenchDecoder> bundled = openBundledDecoder(SAYLOREN_WHISPER_NPM_LIBRARY, modelPath, &error);
    registerLibrary("bundled", bundled, error, samples);
#ifdef SAYLOREN_BENCH_OTHER_WHISPER_LIBRARY
    error.clear();
    std::shared_ptr<BenchDecoder> other = openOtherDecoder(SAYLOREN_BENCH_OTHER_WHISPER_LIBRARY, modelPath, &error);
    registerLibrary("other", other, error, samples);
#endif
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
