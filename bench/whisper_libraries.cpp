// Whisper's speed on this computer, in two parts.
//
// WhisperDecode: the library the program loads (WhisperCppLibrary::builtLibrary(), opened by the
// program's own loader, with the processor code ggml chose for this processor) against the prebuilt
// library of package.json, on the same 10 s of speech, with models of Whisper's tiny, base and small
// dimensions and random weights (no real weights can be fetched here; what the encoder and a
// decoder step cost does not depend on the weights' values). Each decode is one segment of 30
// tokens, no timestamps and no fallback, so both libraries do the same work; the "tokens" counter
// shows they did. "realtime_factor" is decode time over audio time. The loaded library runs on 4
// threads and on the program's own thread count here when that differs; the prebuilt one on 4 (it has no AVX
// code and computes on one thread whatever it is given). Flash attention is each library's default.
// The prebuilt library takes minutes per decode of the small model, so that case runs only when
// SAYLOREN_BENCH_BUNDLED_SMALL=1 is set or the benchmark filter names both "bundled" and "small".
//
// WhisperOwnPath: what the program adds to the library's own time. The Whisper engine
// (PackageWhisperEngine) transcribes a finished 10 s recording, a float file at 48 kHz as the capture
// writes it: it converts it, cuts it into speech windows with Silero and decodes each through the
// Whisper package (WhisperCppPackage). Then a live stream of the same audio ends with all of it
// still undecoded, so its tail is converted, cut and settled in three decodes. Each decode the
// package runs is also run straight through the library, on the same samples with the same
// parameters (WhisperCppPackage::decodeParams), and that time is the library's own.
// "overhead_percent" is the recording's time beyond it as a share of it, "tail_overhead_percent"
// the same for the stream's end; "conversion_ms" (the engine's own work but the speech windows),
// "windows_ms" (Silero) and "package_ms" (the package's time beyond the library's) split the
// recording's share. All are medians of five runs, and the package's of every decode's pair: on a
// shared machine one decode now and then waits for the processor many times over. The first
// transcription, which prepares Silero, is not timed.
// A model with random weights fails every quality check of a decode and scatters timestamps that
// send the library back over the audio again and again, which speech does not; so the retries at
// higher temperatures and the timestamps are turned off for both the package and the library. Its
// windows then decode to the library's limit of 220 tokens, more than 10 s of speech makes: the
// shares are of a longer library time than speech takes (the milliseconds of the split do not depend
// on it).
#include "WhisperEngineSetup.h"
#include "platform/AudioFile.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemInfo.h"
#include "platform/UserDefaults.h"
#include "platform/WhisperPackage.h"
#include "platform/sherpa/SherpaAudioMLPackage.h"
#include "platform/whisper/WhisperCppLibrary.h"
#include "platform/whisper/WhisperCppPackage.h"
#include "services/audio/FluidVADEngine.h"
#include "services/audio/VADManager.h"
#include "services/recognition/PackageWhisperEngine.h"
#include "services/settings/AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <numeric>
#include <signal.h>
#include <unistd.h>

namespace {

constexpr double kAudioSeconds = 10.0;
constexpr int kTokens = 30;
// The rate sound servers record at by default.
constexpr double kRecordingRate = 48000.0;
constexpr double kBufferSeconds = 0.1;

struct WhisperDimensions
{
    const char* name;
    int state;
    int layers;
    int heads;
};
constexpr WhisperDimensions kSizes[] = { { "tiny", 384, 4, 6 }, { "base", 512, 6, 8 }, { "small", 768, 12, 12 } };

// The run's files, removed also when a signal ends the run (Ctrl-C, a timeout), which skips the
// temporary folder's own removal: the models alone take hundreds of megabytes. Each path is noted
// before it is made, and the handler only unlinks files and removes folders, which is safe there.
class RemovedOnSignal
{
public:
    static void install()
    {
        struct sigaction action = {};
        action.sa_handler = removeAndEnd;
        sigemptyset(&action.sa_mask);
        for (const int signal : { SIGINT, SIGTERM, SIGHUP })
            sigaction(signal, &action, nullptr);
    }

    // Folders before what they hold.
    static void note(const QString& path)
    {
        const QByteArray bytes = QFile::encodeName(path);
        const int at = s_count.load();
        if (at == int(s_paths.size()) || bytes.size() >= PATH_MAX)
            return;
        std::memcpy(s_paths[std::size_t(at)].data(), bytes.constData(), std::size_t(bytes.size()) + 1);
        s_count.store(at + 1);
    }

private:
    static void removeAndEnd(int signal)
    {
        for (int at = s_count.load() - 1; at >= 0; --at) {
            const char* path = s_paths[std::size_t(at)].data();
            if (unlink(path) != 0)
                rmdir(path);
        }
        ::signal(signal, SIG_DFL);
        raise(signal);
    }

    static inline std::array<std::array<char, PATH_MAX>, 16> s_paths {};
    static inline std::atomic<int> s_count { 0 };
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

QList<float> readFloats(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QList<float> samples(bytes.size() / qsizetype(sizeof(float)));
    memcpy(samples.data(), bytes.constData(), std::size_t(samples.size()) * sizeof(float));
    return samples;
}

// Three sentences spoken by flite, with quiet after them up to 10 s, at 16 kHz and at the recording
// rate (both made by sox from the same speech).
struct Speech
{
    QList<float> at16k;
    QList<float> recorded;
};

std::optional<Speech> makeSpeech(const QTemporaryDir& folder)
{
    const QString wav = folder.filePath(QStringLiteral("speech.wav"));
    RemovedOnSignal::note(wav);
    const QString text = QStringLiteral("please send the quarterly report to the finance team before friday. the "
                                        "meeting moved to thursday at three, so book the large room. remind "
                                        "everyone to bring their laptops.");
    if (QProcess::execute(QStringLiteral("flite"),
            { QStringLiteral("-voice"), QStringLiteral("slt"), QStringLiteral("-t"), text, QStringLiteral("-o"), wav })
        != 0)
        return std::nullopt;
    Speech speech;
    for (const double rate : { 16000.0, kRecordingRate }) {
        const QString raw = folder.filePath(QStringLiteral("speech-%1.f32").arg(rate));
        RemovedOnSignal::note(raw);
        if (QProcess::execute(QStringLiteral("sox"),
                { wav, QStringLiteral("-r"), QString::number(rate), QStringLiteral("-c"), QStringLiteral("1"),
                    QStringLiteral("-e"), QStringLiteral("floating-point"), QStringLiteral("-b"), QStringLiteral("32"),
                    raw })
            != 0)
            return std::nullopt;
        QList<float> samples = readFloats(raw);
        if (samples.isEmpty())
            return std::nullopt;
        samples.resize(qsizetype(kAudioSeconds * rate), 0.0f);
        (rate == kRecordingRate ? speech.recorded : speech.at16k) = std::move(samples);
    }
    return speech;
}

// The recording as the capture writes it: 32-bit float CAF, mono.
QByteArray recordingFile(const QTemporaryDir& folder, const QList<float>& samples)
{
    const QString path = folder.filePath(QStringLiteral("take.caf"));
    RemovedOnSignal::note(path);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::unique_ptr<AudioFileWriter> writer
        = AudioFileWriter::open(fd, AudioFileWriter::Kind::cafFloat32, kRecordingRate, 1);
    if (!writer || !writer->writeInterleaved(samples.constData(), samples.size()) || !writer->close())
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each size's model in a folder of its own, written when first asked for (the small one is large).
class ModelFiles
{
public:
    explicit ModelFiles(const QTemporaryDir& folder)
        : m_folder(folder)
    { }

    // The folder holding the model; empty when it could not be written.
    QString folder(const WhisperDimensions& size)
    {
        const QString folder = m_folder.filePath(QString::fromLatin1(size.name));
        const QString file = modelFile(folder);
        if (QFile::exists(file))
            return folder;
        RemovedOnSignal::note(folder);
        RemovedOnSignal::note(file);
        QDir().mkpath(folder);
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral(SAYLOREN_TINY_WHISPER_MODEL_SCRIPT), file, QStringLiteral("n_state=%1").arg(size.state),
                QStringLiteral("n_layer=%1").arg(size.layers), QStringLiteral("n_audio_head=%1").arg(size.heads),
                QStringLiteral("n_text_head=%1").arg(size.heads), QStringLiteral("ftype=1"),
                QStringLiteral("random=1") });
        if (!python.waitForFinished(600000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
            std::fprintf(stderr, "the %s model could not be written: %s\n", size.name,
                python.readAllStandardError().constData());
            QFile::remove(file);
            return {};
        }
        return folder;
    }

    static QString modelFile(const QString& folder) { return folder + QStringLiteral("/ggml-random.bin"); }

private:
    const QTemporaryDir& m_folder;
};

// A model of a folder of ModelFiles loaded straight through a library.
class LoadedModel
{
public:
    LoadedModel(std::shared_ptr<const WhisperCppLibrary> library, const QString& folder, bool useGpu)
        : m_library(std::move(library))
        , m_folder(folder)
    {
        const whispercpp::Api& api = m_library->api();
        whisper_context_params* defaults = api.contextDefaultParamsByRef();
        whisper_context_params params = *defaults;
        api.freeContextParams(defaults);
        params.use_gpu = useGpu;
        m_context = api.initFromFileWithParams(QFile::encodeName(ModelFiles::modelFile(folder)).constData(), params);
    }
    ~LoadedModel()
    {
        if (m_context)
            m_library->api().free(m_context);
    }
    LoadedModel(const LoadedModel&) = delete;
    LoadedModel& operator=(const LoadedModel&) = delete;

    const WhisperCppLibrary& library() const { return *m_library; }
    QString folder() const { return m_folder; }
    whisper_context* context() const { return m_context; }

private:
    std::shared_ptr<const WhisperCppLibrary> m_library;
    QString m_folder;
    whisper_context* m_context = nullptr;
};

using OpenedLibrary = Expected<std::shared_ptr<const WhisperCppLibrary>>;

// The model of `size` loaded through `library`, written first if need be; none, with the benchmark
// skipped and why, when any step fails.
std::unique_ptr<const LoadedModel> openModel(benchmark::State& state, const OpenedLibrary& library,
    const WhisperDimensions& size, ModelFiles& models, bool useGpu)
{
    if (!library) {
        state.SkipWithError(("cannot be opened here: " + library.error().message.toStdString()).c_str());
        return nullptr;
    }
    const QString folder = models.folder(size);
    if (folder.isEmpty()) {
        state.SkipWithError("the model could not be written");
        return nullptr;
    }
    auto model = std::make_unique<const LoadedModel>(*library, folder, useGpu);
    if (!model->context()) {
        state.SkipWithError("the model did not load");
        return nullptr;
    }
    return model;
}

// A model with random weights may end its text at any step; never letting it makes every decode
// take the same number of steps.
void neverEndText(whisper_context* context, whisper_state*, const whisper_token_data*, int, float* logits, void* user)
{
    logits[static_cast<const whispercpp::Api*>(user)->tokenEot(context)] = -INFINITY;
}

// The samples as one segment of kTokens tokens; the number of tokens made, or -1 when the decode failed.
int decodeFixedTokens(const LoadedModel& model, const QList<float>& samples, int threads)
{
    const whispercpp::Api& api = model.library().api();
    whisper_full_params* defaults = api.fullDefaultParamsByRef(WHISPER_SAMPLING_GREEDY);
    whisper_full_params params = *defaults;
    api.freeParams(defaults);
    params.n_threads = threads;
    params.language = "en";
    params.single_segment = true;
    params.no_timestamps = true;
    params.max_tokens = kTokens;
    params.temperature = 0.0f;
    params.temperature_inc = 0.0f; // no fallback: one pass whatever the result
    params.entropy_thold = 0.0f;
    params.print_progress = false;
    params.print_timestamps = false;
    params.logits_filter_callback = neverEndText;
    params.logits_filter_callback_user_data = const_cast<whispercpp::Api*>(&api);
    if (api.full(model.context(), params, samples.constData(), int(samples.size())) != 0)
        return -1;
    int made = 0;
    for (int segment = 0; segment < api.fullNSegments(model.context()); ++segment)
        made += api.fullNTokens(model.context(), segment);
    return made;
}

void registerDecode(const std::string& label, const OpenedLibrary& library, const WhisperDimensions& size,
    ModelFiles& models, std::shared_ptr<const QList<float>> samples, const std::vector<int64_t>& threads,
    bool onRequestOnly)
{
    const std::string name = "WhisperDecode/" + label + "/" + size.name;
    benchmark::RegisterBenchmark(name.c_str(),
        [library, size, &models, samples, onRequestOnly](benchmark::State& state) {
            if (library && onRequestOnly) {
                state.SkipWithError("minutes per decode: set SAYLOREN_BENCH_BUNDLED_SMALL=1 or name it in the "
                                    "benchmark filter");
                return;
            }
            const std::unique_ptr<const LoadedModel> model = openModel(state, library, size, models, false);
            if (!model)
                return;
            int tokens = 0;
            for (auto _ : state) {
                tokens = decodeFixedTokens(*model, *samples, int(state.range(0)));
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
        ->ArgName("threads")
        ->ArgsProduct({ threads })
        ->Iterations(2)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

// One decode straight through the library, with the parameters the package makes of `options`; its
// seconds, or -1 when it failed.
double libraryDecode(
    const LoadedModel& model, const QList<float>& samples, const WhisperPackage::DecodingOptions& options)
{
    const whispercpp::Api& api = model.library().api();
    const std::unique_ptr<WhisperCppDecodeParams> params
        = WhisperCppPackage::decodeParams(model.library(), api.isMultilingual(model.context()) != 0, options);
    const auto start = std::chrono::steady_clock::now();
    if (api.full(model.context(), params->params, samples.constData(), int(samples.size())) != 0)
        return -1.0;
    return secondsSince(start);
}

// The Whisper package with every decode timed, and each run also straight through the library on
// the same samples with the same parameters: the two in turn first, so that neither gains from the
// other's warmed caches, and next to each other, so that a change in the machine's load between
// them stays small.
class TimedPackage final : public WhisperPackage
{
public:
    struct Decode
    {
        double packageSeconds = 0.0;
        double librarySeconds = 0.0;
    };

    TimedPackage(WhisperPackage& package, const LoadedModel& library)
        : m_package(package)
        , m_library(library)
    { }

    QList<Decode> decodes;
    bool libraryFailed = false;

    QCoro::Task<Expected<std::shared_ptr<Pipeline>>> loadPipeline(PipelineOptions options) override
    {
        Expected<std::shared_ptr<Pipeline>> pipeline = co_await m_package.loadPipeline(std::move(options));
        if (!pipeline)
            co_return pipeline;
        co_return std::shared_ptr<Pipeline>(std::make_shared<TimedPipeline>(*this, std::move(*pipeline)));
    }

private:
    class TimedPipeline final : public Pipeline
    {
    public:
        TimedPipeline(TimedPackage& package, std::shared_ptr<Pipeline> pipeline)
            : m_package(package)
            , m_pipeline(std::move(pipeline))
        { }
        QCoro::Task<Expected<QList<Result>>> transcribe(QList<float> samples, DecodingOptions options) override
        {
            options.temperatureFallbackCount = 0;
            options.withoutTimestamps = true;
            const bool libraryFirst = m_package.m_turn++ % 2 == 0;
            double library = libraryFirst ? libraryDecode(m_package.m_library, samples, options) : 0.0;
            const auto start = std::chrono::steady_clock::now();
            Expected<QList<Result>> results = co_await m_pipeline->transcribe(samples, options);
            const double package = secondsSince(start);
            if (!libraryFirst)
                library = libraryDecode(m_package.m_library, samples, options);
            m_package.libraryFailed = m_package.libraryFailed || library < 0.0;
            m_package.decodes.append(Decode { package, library });
            co_return results;
        }

    private:
        TimedPackage& m_package;
        std::shared_ptr<Pipeline> m_pipeline;
    };

    WhisperPackage& m_package;
    const LoadedModel& m_library;
    int m_turn = 0;
};

QCoro::Task<Expected<QList<SpeechSpan>, FluidVADError>> timedSpeechSpans(
    VADManager* voiceActivity, double* seconds, QList<float> samples)
{
    const auto start = std::chrono::steady_clock::now();
    Expected<QList<SpeechSpan>, FluidVADError> spans
        = co_await voiceActivity->detectSpeechSpans(std::move(samples), 16000.0);
    *seconds += secondsSince(start);
    co_return spans;
}

template <typename Done> void runEventsUntil(const Done& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// One run of the engine: the time of the library's decodes (in the package and alone), of the
// speech windows and of the rest, which is the engine's own.
struct EngineRun
{
    double library = 0.0;
    double windows = 0.0;
    double own = 0.0;
    // Per decode, the package's time less the library's.
    QList<double> packageBeyondLibrary;
    bool succeeded = false;
};

// The middle value, which one decode slowed by the machine's other work does not move.
double median(QList<double> values)
{
    if (values.isEmpty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

// The engine's runs in medians: the library's own time, the engine's own work (the speech windows
// apart) and the package's beyond the library's, from the median of every decode of `allRuns`.
struct EngineShare
{
    double library = 0.0;
    double own = 0.0;
    double windows = 0.0;
    double package = 0.0;

    EngineShare(const QList<EngineRun>& runs, const QList<EngineRun>& allRuns)
    {
        QList<double> libraries, owns, windowTimes, beyond;
        for (const EngineRun& run : runs) {
            libraries << run.library;
            owns << run.own;
            windowTimes << run.windows;
        }
        for (const EngineRun& run : allRuns)
            beyond += run.packageBeyondLibrary;
        library = median(libraries);
        own = median(owns);
        windows = median(windowTimes);
        package = median(beyond) * double(runs.constFirst().packageBeyondLibrary.size());
    }
    // Everything beyond whisper_full as a share of the library's own time.
    double overheadPercent() const { return 100.0 * (own + windows + package) / library; }
};

void registerOwnPath(const OpenedLibrary& library, const WhisperDimensions& size, ModelFiles& models,
    std::shared_ptr<const Speech> speech, std::shared_ptr<const QByteArray> recording)
{
    const std::string name = std::string("WhisperOwnPath/") + size.name;
    benchmark::RegisterBenchmark(name.c_str(),
        [library, size, &models, speech, recording](benchmark::State& state) {
            // As the package loads it.
            const std::unique_ptr<const LoadedModel> direct = openModel(state, library, size, models, true);
            if (!direct)
                return;
            QTemporaryDir folder;
            BenchClock clock;
            UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
            NoKeychain keychain;
            AppSettings settings(defaults, keychain, clock);
            NotificationCenter notifications;
            FolderModels modelManager(direct->folder());
            WhisperCppPackage whisper(*library);
            TimedPackage package(whisper, *direct);
            Expected<std::unique_ptr<SherpaAudioMLPackage>> audioPackage
                = SherpaAudioMLPackage::create(SherpaAudioMLPackage::defaultLocations(), nullptr);
            if (!audioPackage) {
                state.SkipWithError(qPrintable(audioPackage.error().message));
                return;
            }
            FluidVADEngine silero(**audioPackage);
            VADManager voiceActivity(defaults, &silero, clock);
            double windowSeconds = 0.0;
            PackageWhisperEngine engine({ package, clock, settings, notifications,
                [&modelManager] { return &modelManager; }, [] { return static_cast<PerformanceMonitor*>(nullptr); },
                [&voiceActivity] { return voiceActivity.config().enabled; },
                [&voiceActivity, &windowSeconds](QList<float> samples) {
                    return timedSpeechSpans(&voiceActivity, &windowSeconds, std::move(samples));
                },
                [](const QString& text) { return text; }, folder.filePath(QStringLiteral("WhisperModels")) });

            AIModel model;
            model.id = QStringLiteral("whisper-bench");
            model.name = QStringLiteral("Whisper (random weights)");
            std::optional<Expected<void, WhisperEngine::WhisperError>> loaded;
            engine.loadModel(model, [&loaded](Expected<void, WhisperEngine::WhisperError> result) { loaded = result; });
            runEventsUntil([&loaded] { return loaded.has_value(); });
            if (!*loaded) {
                state.SkipWithError(qPrintable(loaded->error().description()));
                return;
            }

            QList<AudioBuffer> buffers;
            const auto frames = qsizetype(kBufferSeconds * kRecordingRate);
            for (qsizetype at = 0; at < speech->recorded.size(); at += frames) {
                const QList<float> part = speech->recorded.mid(at, frames);
                buffers.append(AudioBuffer { { kRecordingRate, 1 }, { std::vector<float>(part.begin(), part.end()) } });
            }

            using Result = Expected<WhisperTranscriptionResult, WhisperEngine::WhisperError>;
            auto finish = [&](std::chrono::steady_clock::time_point start, const std::optional<Result>& result) {
                runEventsUntil([&result] { return result.has_value(); });
                EngineRun run;
                double packageSeconds = 0.0;
                for (const TimedPackage::Decode& decode : std::as_const(package.decodes)) {
                    run.library += decode.librarySeconds;
                    packageSeconds += decode.packageSeconds;
                    run.packageBeyondLibrary << decode.packageSeconds - decode.librarySeconds;
                }
                run.windows = windowSeconds;
                run.own = secondsSince(start) - run.library - packageSeconds - run.windows;
                run.succeeded = bool(*result) && !package.libraryFailed && !package.decodes.isEmpty();
                package.decodes.clear();
                windowSeconds = 0.0;
                return run;
            };
            auto transcribeRecording = [&] {
                std::optional<Result> result;
                const auto start = std::chrono::steady_clock::now();
                engine.transcribe(*recording, [&result](Result answer) { result = std::move(answer); });
                return finish(start, result);
            };
            // A stream that ends before any tick ran: all of it is the tail.
            auto endStream = [&] {
                std::optional<Result> result;
                engine.startStreamingTranscription([](Result) {});
                for (const AudioBuffer& buffer : std::as_const(buffers))
                    engine.appendAudioBuffer(buffer);
                const auto start = std::chrono::steady_clock::now();
                engine.endStreamingTranscription([&result](Result answer) { result = std::move(answer); });
                return finish(start, result);
            };

            // The first transcription prepares Silero and makes the first decodes of both models, as
            // the program's first dictation does; it is not timed.
            if (!transcribeRecording().succeeded) {
                state.SkipWithError("the engine found no speech to decode, or a decode failed");
                return;
            }
            QList<EngineRun> recordingRuns;
            QList<EngineRun> tailRuns;
            for (auto _ : state) {
                EngineRun recordingRun = transcribeRecording();
                EngineRun tailRun = endStream();
                if (!recordingRun.succeeded || !tailRun.succeeded) {
                    state.SkipWithError("the engine found no speech to decode, or a decode failed");
                    return;
                }
                state.SetIterationTime(recordingRun.own + recordingRun.windows + recordingRun.library
                    + std::accumulate(
                        recordingRun.packageBeyondLibrary.begin(), recordingRun.packageBeyondLibrary.end(), 0.0));
                recordingRuns << std::move(recordingRun);
                tailRuns << std::move(tailRun);
            }
            const EngineShare recordingShare(recordingRuns, recordingRuns + tailRuns);
            const EngineShare tailShare(tailRuns, recordingRuns + tailRuns);
            state.counters["library_s"] = recordingShare.library;
            state.counters["overhead_percent"] = recordingShare.overheadPercent();
            state.counters["conversion_ms"] = 1000.0 * recordingShare.own;
            state.counters["windows_ms"] = 1000.0 * recordingShare.windows;
            state.counters["package_ms"] = 1000.0 * recordingShare.package;
            state.counters["windows"] = double(recordingRuns.constFirst().packageBeyondLibrary.size());
            state.counters["tail_overhead_percent"] = tailShare.overheadPercent();
            state.counters["tail_decodes"] = double(tailRuns.constFirst().packageBeyondLibrary.size());
            state.counters["silero"] = silero.isReady() ? 1 : 0;
        })
        ->Iterations(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The libraries' and the engine's log lines are not part of what is measured.
    QLoggingCategory::setFilterRules(QStringLiteral("com.sayloren.*=false"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RemovedOnSignal::install();
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    RemovedOnSignal::note(folder.path());
    const std::optional<Speech> madeSpeech = makeSpeech(folder);
    if (!madeSpeech) {
        std::fprintf(stderr, "flite or sox could not make the speech\n");
        return 1;
    }
    const auto speech = std::make_shared<const Speech>(*madeSpeech);
    const auto samples = std::make_shared<const QList<float>>(speech->at16k);
    const auto recording = std::make_shared<const QByteArray>(recordingFile(folder, speech->recorded));
    if (recording->isEmpty()) {
        std::fprintf(stderr, "the recording could not be written\n");
        return 1;
    }
    ModelFiles models(folder);

    const OpenedLibrary built = WhisperCppLibrary::load(WhisperCppLibrary::builtLibrary());
    const OpenedLibrary bundled = WhisperCppLibrary::load(WhisperCppLibrary::bundledLibrary());
    auto describe = [](const OpenedLibrary& library) {
        if (!library)
            return library.error().message.toStdString();
        whisper_context_params* defaults = (*library)->api().contextDefaultParamsByRef();
        const bool flashAttention = defaults->flash_attn;
        (*library)->api().freeContextParams(defaults);
        return QStringLiteral("%1 (whisper.cpp %2), processor code %3, flash attention %4")
            .arg((*library)->path(), (*library)->version(), (*library)->processorCode(),
                flashAttention ? QStringLiteral("on") : QStringLiteral("off"))
            .toStdString();
    };
    benchmark::AddCustomContext("loaded library", describe(built));
    benchmark::AddCustomContext("bundled library", describe(bundled));
    const int cores = SystemInfo::shared().coreCount();
    benchmark::AddCustomContext("processor",
        QStringLiteral("%1, %2 cores").arg(SystemInfo::shared().cpuBrandString()).arg(cores).toStdString());
    benchmark::AddCustomContext("audio", "10 s of speech, 16 kHz mono; 30 tokens, one segment");

    // 4, and the count the program decodes on here (its physical cores it may run on, at most 6).
    const int programThreads = WhisperCppPackage::decodingThreads(cores, WhisperCppPackage::usableProcessors());
    std::vector<int64_t> threads { 4 };
    if (programThreads != 4)
        threads.push_back(programThreads);
    const std::string filter = benchmark::GetBenchmarkFilter();
    const char* bundledSmall = std::getenv("SAYLOREN_BENCH_BUNDLED_SMALL");
    const bool runBundledSmall = (bundledSmall && std::string(bundledSmall) == "1")
        || (filter.find("bundled") != std::string::npos && filter.find("small") != std::string::npos);
    // The prebuilt library last: it takes longest.
    for (const WhisperDimensions& size : kSizes)
        registerDecode("loaded", built, size, models, samples, threads, false);
    for (const WhisperDimensions& size : kSizes)
        registerOwnPath(built, size, models, speech, recording);
    for (const WhisperDimensions& size : kSizes) {
        registerDecode(
            "bundled", bundled, size, models, samples, { 4 }, std::string(size.name) == "small" && !runBundledSmall);
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
