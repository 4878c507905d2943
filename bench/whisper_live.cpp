// The Whisper engine's own work around the decoder, on a 30-minute take: converting the take to
// 16 kHz mono, and a live stream's ticks (buffer intake, window choice, conversion, silence gate,
// overlap removal, word agreement, updates) and its end. The decoder answers at once with the words
// of its window, so what is measured is everything but decoding. The engine's share must stay under
// 1% of real time; the "percent_of_realtime" counter reports it.
#include "WhisperEngineSetup.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/WhisperPackage.h"
#include "services/recognition/PackageWhisperEngine.h"
#include "services/recognition/WhisperAudio.h"
#include "services/settings/AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QUrl>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>

namespace {

constexpr double kTakeSeconds = 1800.0;
constexpr double kBufferSeconds = 0.1;
// The speaker says one word every 0.4 s.
constexpr double kWordSeconds = 0.4;

// Makes a mono 220 Hz sine with a peak of 0.3. The frame count is rounded, not cut, so a product
// just below a whole number does not lose a frame: 0.1 s at 16000 Hz gives 1600.
AudioBuffer toneBuffer(double seconds, double rate)
{
    AudioBuffer buffer;
    buffer.format = { rate, 1 };
    const auto frames = std::size_t(std::llround(seconds * rate));
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] = 0.3f * float(std::sin(2.0 * M_PI * 220.0 * double(i) / rate));
    buffer.channels.push_back(std::move(samples));
    return buffer;
}

// Answers with the words spoken in the last 5 seconds of the stream (or one final text).
class InstantPackage final : public WhisperPackage
{
public:
    // Only a reference to the clock is kept, here and in the pipelines, so the clock must outlive
    // both.
    explicit InstantPackage(const BenchClock& clock)
        : m_clock(clock)
    { }
    class InstantPipeline final : public Pipeline
    {
    public:
        explicit InstantPipeline(const BenchClock& clock)
            : m_clock(clock)
        { }
        // Ignores the samples and works from the clock alone. Words are numbered from the start of
        // the stream, so overlapping windows repeat the same names for the same moments, as a real
        // decoder would repeat the same speech.
        QCoro::Task<Expected<QList<Result>>> transcribe(QList<float>, DecodingOptions options) override
        {
            Segment segment;
            QStringList text;
            if (options.wordTimestamps) {
                segment.words.emplace();
                // At 12 s the window starts at 7 s: 7 / 0.4 = 17.5 gives first = 18, and 12 / 0.4
                // gives last = 30, so the answer is w18 to w29. At 2 s the start would be negative
                // and is held at 0, which gives w0 to w4.
                const int first = std::max(0, int(std::ceil((m_clock.seconds - 5.0) / kWordSeconds)));
                const int last = int(std::floor(m_clock.seconds / kWordSeconds));
                for (int k = first; k < last; ++k) {
                    const QString word = QStringLiteral("w%1").arg(k);
                    text << word;
                    segment.words->append(WordTiming { word, 0.9f, 0.0, 0.0 });
                }
            } else {
                text << QStringLiteral("the end");
            }
            segment.text = text.join(QLatin1Char(' '));
            co_return QList<Result> { Result { segment.text, QStringLiteral("en"), { segment } } };
        }

    private:
        const BenchClock& m_clock;
    };
    QCoro::Task<Expected<std::shared_ptr<Pipeline>>> loadPipeline(PipelineOptions) override
    {
        co_return std::shared_ptr<Pipeline>(std::make_shared<InstantPipeline>(m_clock));
    }

private:
    const BenchClock& m_clock;
};

// The order of the members matters: later ones take references to earlier ones, and destruction
// runs in reverse, so the folder is removed after everything that was given a path in it.
struct LiveSetup
{
    QTemporaryDir folder;
    BenchClock clock;
    UserDefaults defaults { folder.filePath(QStringLiteral("defaults.json")) };
    NoKeychain keychain;
    AppSettings settings { defaults, keychain, clock };
    NotificationCenter notifications;
    InstantPackage package { clock };
    FolderModels models { folder.path() };
};

double percentOfRealTime(double seconds, double takeSeconds)
{
    return 100.0 * seconds / takeSeconds;
}

// Each iteration plays a whole take through a new engine, moving the clock by hand instead of
// waiting. `measured` covers only the stream, from its start to the turn that sees its end, while
// the benchmark's own time also includes creating the engine and loading the model.
void BM_LiveStreamOfTake(benchmark::State& state)
{
    LiveSetup setup;
    setup.settings.setPreviewTier(PreviewTier(state.range(0)));
    const double interval = setup.settings.previewTier() == PreviewTier::classic ? 4.0
        : setup.settings.previewTier() == PreviewTier::balanced                  ? 2.0
                                                                                 : 1.0;
    const AudioBuffer buffer = toneBuffer(kBufferSeconds, 16000.0);
    // An interval of 4 s means 40 buffers a tick and 450 ticks, 2 s means 20 and 900, and 1 s
    // means 10 and 1800. Each tier thus receives the same 1800 s of audio.
    const int buffersPerTick = int(std::lround(interval / kBufferSeconds));
    const int ticks = int(kTakeSeconds / interval);
    double measured = 0.0;
    int finished = 0;
    int iteration = 0;

    for (auto _ : state) {
        PackageWhisperEngine engine(
            { setup.package, setup.clock, setup.settings, setup.notifications, [&setup] { return &setup.models; },
                [] { return static_cast<PerformanceMonitor*>(nullptr); }, [] { return false; }, {},
                [](const QString& text) { return text; }, setup.folder.filePath(QStringLiteral("WhisperModels")) });
        AIModel model;
        model.id = QStringLiteral("whisper-base");
        model.name = QStringLiteral("Whisper Base");
        engine.loadModel(model, [](Expected<void, WhisperEngine::WhisperError>) {});
        // Gives the load a turn of the event loop to finish before availability is checked.
        QCoreApplication::processEvents();
        if (!engine.isAvailable()) {
            state.SkipWithError("the model did not load");
            break;
        }
        // The pipeline numbers words by this clock, so each iteration must start again from zero.
        setup.clock.seconds = 0.0;

        const auto start = std::chrono::steady_clock::now();
        engine.startStreamingTranscription([](Expected<WhisperTranscriptionResult, WhisperEngine::WhisperError>) {});
        for (int t = 0; t < ticks; ++t) {
            // The audio of a tick goes in before the clock moves and fires, so the work set off by
            // the tick finds its whole interval already buffered.
            for (int b = 0; b < buffersPerTick; ++b)
                engine.appendAudioBuffer(buffer);
            setup.clock.seconds += interval;
            setup.clock.fire();
        }
        engine.endStreamingTranscription(
            [&finished](Expected<WhisperTranscriptionResult, WhisperEngine::WhisperError>) { ++finished; });
        // `iteration` counts the streams before this one, so equality means this stream's callback
        // has not run: in the second pass it waits for `finished` to go from 1 to 2. The limit of
        // 10 turns keeps a stream that does not end from hanging the run.
        for (int turn = 0; turn < 10 && finished == iteration; ++turn)
            QCoreApplication::processEvents();
        ++iteration;
        measured += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (finished != int(state.iterations()))
        state.SkipWithError("the stream did not end");
    // Both sums cover all iterations: two takes are 3600 s of audio, so 18 s of work would report
    // 0.5.
    state.counters["percent_of_realtime"] = percentOfRealTime(measured, kTakeSeconds * double(state.iterations()));
}
BENCHMARK(BM_LiveStreamOfTake)
    ->ArgName("tier")
    ->Arg(int(PreviewTier::classic))
    ->Arg(int(PreviewTier::balanced))
    ->Arg(int(PreviewTier::reactive))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// A finished take in 1-second buffers at `rate`, converted as a recording is.
void resampleTake(benchmark::State& state, double rate)
{
    // The take is built before the loop, and the clock is read right around the conversion, so
    // making the tone is not counted.
    const AudioBuffer second = toneBuffer(1.0, rate);
    const QList<AudioBuffer> take(qsizetype(kTakeSeconds), second);
    double measured = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto samples = WhisperAudio::resampleTo16kMono(take);
        measured += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!samples)
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(samples->constData());
    }
    state.counters["percent_of_realtime"] = percentOfRealTime(measured, kTakeSeconds * double(state.iterations()));
}

// Three input frames go into each output frame, 86.4 million in for 28.8 million out.
void BM_ResampleTakeFrom48k(benchmark::State& state)
{
    resampleTake(state, 48000.0);
}
BENCHMARK(BM_ResampleTakeFrom48k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The input is already at the target rate, so comparing this with the 48 kHz run shows what
// changing the rate costs.
void BM_ResampleTakeAt16k(benchmark::State& state)
{
    resampleTake(state, 16000.0);
}
BENCHMARK(BM_ResampleTakeAt16k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    // Must exist before the benchmarks run, since they turn its event loop.
    QCoreApplication app(argc, argv);
    // The engine's per-tick diagnostics are not part of what is measured.
    QLoggingCategory::setFilterRules(QStringLiteral("com.sayloren.*=false"));
    benchmark::Initialize(&argc, argv);
    // Initialize has taken its own flags out of argv by now; whatever is left is unknown and stops
    // the run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
