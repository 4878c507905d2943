#include "platform/sherpa/SherpaAudioMLPackage.h"

#include "platform/AppPaths.h"
#include "platform/AudioFile.h"
#include "platform/EngineFiles.h"
#include "platform/HubClient.h"
#include "platform/OnDemandLibrary.h"
#include "platform/Resampler.h"
#include "platform/SerialQueue.h"
#include "platform/sherpa/SherpaOnnxLibrary.h"
#include "sherpa/SherpaLocations.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <exception>
#include <limits>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kSampleRate = 16000;
// The Silero model's frame at 16 kHz.
constexpr int kVadWindow = 512;
// The detector is handed one frame at a time: given several, it places the segments it finds in
// them late. Its finished segments are taken out after each frame.
constexpr qsizetype kVadChunk = kVadWindow;

int libraryThreads()
{
    return std::clamp(QThread::idealThreadCount(), 1, 4);
}

Unexpected<Error> failure(const QString& message)
{
    return unexpected(Error(message));
}

// What a request fails with when the library does not open, as the package that stands in for a
// missing library says it.
QString unavailableMessage(const Error& why)
{
    return UnavailableAudioMLPackage::unavailableMessage() + QLatin1Char(' ') + why.message;
}

QString exceptionText(std::exception_ptr thrown)
{
    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception& error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// --- voice activity -------------------------------------------------------------------------------

// The detector lives on the package's worker thread; this state is only touched there.
class VadState
{
public:
    VadState(std::shared_ptr<const SherpaOnnxLibrary> library, QByteArray model, float threshold)
        : m_library(std::move(library))
        , m_model(std::move(model))
        , m_threshold(threshold)
    { }
    ~VadState() { destroyDetector(); }

    // A detector with the settings of `config`; the library takes its segmentation rules at creation.
    Expected<void> prepare(const AudioMLPackage::SegmentationConfig& config)
    {
        if (m_detector && m_detectorConfig == config)
            return {};
        destroyDetector();
        sherpa::VadModelConfig settings {};
        settings.sileroVad.model = m_model.constData();
        settings.sileroVad.threshold = m_threshold;
        settings.sileroVad.minSilenceDuration = float(config.minSilenceDuration);
        settings.sileroVad.minSpeechDuration = float(config.minSpeechDuration);
        settings.sileroVad.windowSize = kVadWindow;
        settings.sileroVad.maxSpeechDuration = float(config.maxSpeechDuration);
        settings.sampleRate = kSampleRate;
        settings.numThreads = 1;
        settings.provider = "cpu";
        settings.debug = 0;
        try {
            const float bufferSeconds = float(std::max(30.0, config.maxSpeechDuration * 2.0));
            m_detector = m_library->api().CreateVoiceActivityDetector(&settings, bufferSeconds);
        } catch (...) {
            return failure(QStringLiteral("The Silero voice-activity model could not be loaded: %1")
                               .arg(exceptionText(std::current_exception())));
        }
        if (!m_detector)
            return failure(QStringLiteral("The Silero voice-activity model could not be loaded."));
        m_detectorConfig = config;
        return {};
    }

    Expected<QList<AudioMLPackage::SpeechSegment>> segment(
        const QList<float>& samples, const AudioMLPackage::SegmentationConfig& config)
    {
        if (const Expected<void> ready = prepare(config); !ready)
            return unexpected(ready.error());
        const sherpa::Api& api = m_library->api();
        // Stretches of speech as the library decides them, in samples from the start of `samples`.
        std::vector<std::pair<qint64, qint64>> decided;
        const auto takeFinished = [&] {
            while (!api.VoiceActivityDetectorEmpty(m_detector)) {
                const sherpa::SpeechSegment* segment = api.VoiceActivityDetectorFront(m_detector);
                if (segment) {
                    decided.emplace_back(segment->start, qint64(segment->start) + segment->n);
                    api.DestroySpeechSegment(segment);
                }
                api.VoiceActivityDetectorPop(m_detector);
            }
        };
        try {
            api.VoiceActivityDetectorReset(m_detector);
            for (qsizetype offset = 0; offset < samples.size(); offset += kVadChunk) {
                const qsizetype count = std::min(kVadChunk, samples.size() - offset);
                api.VoiceActivityDetectorAcceptWaveform(m_detector, samples.constData() + offset, int32_t(count));
                takeFinished();
            }
            api.VoiceActivityDetectorFlush(m_detector);
            takeFinished();
            api.VoiceActivityDetectorReset(m_detector);
        } catch (...) {
            // A detector that failed halfway is not trusted again.
            destroyDetector();
            return failure(QStringLiteral("The Silero voice-activity model failed: %1")
                               .arg(exceptionText(std::current_exception())));
        }
        return spans(decided, samples.size(), config.speechPadding);
    }

private:
    // The library decides speech per frame and gives whole segments, no probabilities. Each is widened
    // by the padding on both sides and kept inside the samples, and segments the padding makes overlap
    // are joined, so no speech is ever cut off at a segment's edge.
    static QList<AudioMLPackage::SpeechSegment> spans(
        const std::vector<std::pair<qint64, qint64>>& decided, qsizetype count, double padding)
    {
        const double total = double(count) / kSampleRate;
        QList<AudioMLPackage::SpeechSegment> result;
        for (const auto& [start, end] : decided) {
            const double from = std::clamp(double(start) / kSampleRate - padding, 0.0, total);
            const double to = std::clamp(double(end) / kSampleRate + padding, 0.0, total);
            if (to <= from)
                continue;
            if (!result.isEmpty() && from <= result.last().endTime)
                result.last().endTime = std::max(result.last().endTime, to);
            else
                result.append({ from, to });
        }
        return result;
    }

    void destroyDetector()
    {
        if (m_detector)
            m_library->api().DestroyVoiceActivityDetector(m_detector);
        m_detector = nullptr;
        m_detectorConfig.reset();
    }

    std::shared_ptr<const SherpaOnnxLibrary> m_library;
    const QByteArray m_model;
    const float m_threshold;
    const sherpa::VoiceActivityDetector* m_detector = nullptr;
    std::optional<AudioMLPackage::SegmentationConfig> m_detectorConfig;
};

class SherpaVoiceActivityManager final : public AudioMLPackage::VoiceActivityManager
{
public:
    SherpaVoiceActivityManager(std::shared_ptr<VadState> state, std::shared_ptr<SerialQueue> queue)
        : m_state(std::move(state))
        , m_queue(std::move(queue))
    { }
    ~SherpaVoiceActivityManager() override
    {
        // The detector is released on the thread that uses it, after any segmentation still queued.
        m_queue->dispatch([state = std::move(m_state)]() mutable { state.reset(); });
    }

    bool isModelLoaded() const override { return true; }

    QCoro::Task<Expected<QList<AudioMLPackage::SpeechSegment>>> segmentSpeech(
        QList<float> samples, AudioMLPackage::SegmentationConfig config) override
    {
        if (samples.isEmpty())
            co_return QList<AudioMLPackage::SpeechSegment>();
        std::shared_ptr<SerialQueue> queue = m_queue;
        co_return co_await queue->run(
            [state = m_state, samples = std::move(samples), config] { return state->segment(samples, config); });
    }

private:
    std::shared_ptr<VadState> m_state;
    std::shared_ptr<SerialQueue> m_queue;
};

// --- recognizers ----------------------------------------------------------------------------------

// A loaded offline recognizer, destroyed through the library that made it.
class RecognizerHandle
{
public:
    RecognizerHandle(std::shared_ptr<const SherpaOnnxLibrary> library, const sherpa::OfflineRecognizer* recognizer)
        : m_library(std::move(library))
        , m_recognizer(recognizer)
    { }
    ~RecognizerHandle() { m_library->api().DestroyOfflineRecognizer(m_recognizer); }
    RecognizerHandle(const RecognizerHandle&) = delete;
    RecognizerHandle& operator=(const RecognizerHandle&) = delete;

    // The text of 16 kHz mono samples. Worker thread only.
    Expected<QString> recognize(const std::vector<float>& samples, bool withLanguageTag) const
    {
        if (samples.size() > std::size_t(std::numeric_limits<int32_t>::max()))
            return failure(QStringLiteral("The recording is too long to transcribe on this computer."));
        const sherpa::Api& api = m_library->api();
        const sherpa::OfflineStream* stream = nullptr;
        QByteArray json;
        try {
            stream = api.CreateOfflineStream(m_recognizer);
            if (!stream)
                return failure(QStringLiteral("The speech model could not start a transcription."));
            api.AcceptWaveformOffline(stream, kSampleRate, samples.data(), int32_t(samples.size()));
            api.DecodeOfflineStream(m_recognizer, stream);
            if (const char* result = api.GetOfflineStreamResultAsJson(stream)) {
                json = QByteArray(result);
                api.DestroyOfflineStreamResultJson(result);
            }
            api.DestroyOfflineStream(stream);
        } catch (...) {
            if (stream)
                api.DestroyOfflineStream(stream);
            return failure(QStringLiteral("The speech model failed: %1").arg(exceptionText(std::current_exception())));
        }
        const QJsonObject result = QJsonDocument::fromJson(json).object();
        if (!result.contains(QLatin1String("text")))
            return failure(QStringLiteral("The speech model gave no result."));
        QString text = result.value(QLatin1String("text")).toString();
        // SenseVoice names the language it heard as a tag such as "<|zh|>", which the engine reads.
        if (withLanguageTag)
            text.prepend(result.value(QLatin1String("lang")).toString());
        return text;
    }

private:
    std::shared_ptr<const SherpaOnnxLibrary> m_library;
    const sherpa::OfflineRecognizer* m_recognizer;
};

// The library's configuration for the model files of `kind`, with the strings it points to.
class RecognizerConfig
{
public:
    RecognizerConfig(SherpaAudioMLPackage::ModelKind kind, const SherpaAudioMLPackage::ModelFiles& files)
        : m_encoder(QFile::encodeName(files.encoder))
        , m_decoder(QFile::encodeName(files.decoder))
        , m_joiner(QFile::encodeName(files.joiner))
        , m_model(QFile::encodeName(files.model))
        , m_tokens(QFile::encodeName(files.tokens))
    {
        using Kind = SherpaAudioMLPackage::ModelKind;
        m_config.featConfig.sampleRate = kSampleRate;
        m_config.featConfig.featureDim = 80;
        sherpa::OfflineModelConfig& models = m_config.modelConfig;
        models.tokens = m_tokens.constData();
        models.numThreads = libraryThreads();
        models.debug = 0;
        models.provider = "cpu";
        switch (kind) {
        case Kind::parakeet:
            models.transducer = { m_encoder.constData(), m_decoder.constData(), m_joiner.constData() };
            models.modelType = "nemo_transducer";
            break;
        case Kind::senseVoice:
            models.senseVoice = { m_model.constData(), "auto", 1 };
            break;
        case Kind::paraformer:
            models.paraformer.model = m_model.constData();
            break;
        }
        m_config.decodingMethod = "greedy_search";
        m_config.maxActivePaths = 4;
        m_config.hotwordsScore = 1.5f;
    }
    RecognizerConfig(const RecognizerConfig&) = delete;
    RecognizerConfig& operator=(const RecognizerConfig&) = delete;

    const sherpa::OfflineRecognizerConfig* get() const { return &m_config; }

private:
    const QByteArray m_encoder;
    const QByteArray m_decoder;
    const QByteArray m_joiner;
    const QByteArray m_model;
    const QByteArray m_tokens;
    sherpa::OfflineRecognizerConfig m_config {};
};

// The kind the files loaded as and their identity, size and times, as the record of a folder that
// loaded. The status-change time is in it because the system sets it on every write and rename, where
// the modification time can be put back ("cp -p", a restore) on a file that is no longer the one that
// loaded.
QByteArray filesSignature(SherpaAudioMLPackage::ModelKind kind, const SherpaAudioMLPackage::ModelFiles& files)
{
    QByteArray signature = "kind " + QByteArray::number(int(kind)) + '\n';
    for (const QString& path : { files.encoder, files.decoder, files.joiner, files.model, files.tokens }) {
        if (path.isEmpty())
            continue;
        struct stat info = {};
        if (stat(QFile::encodeName(path).constData(), &info) != 0)
            return {};
        signature += QFile::encodeName(QFileInfo(path).fileName());
        for (const auto value :
            { qint64(info.st_dev), qint64(info.st_ino), qint64(info.st_size), qint64(info.st_mtim.tv_sec),
                qint64(info.st_mtim.tv_nsec), qint64(info.st_ctim.tv_sec), qint64(info.st_ctim.tv_nsec) })
            signature += ' ' + QByteArray::number(value);
        signature += '\n';
    }
    return signature;
}

// How long a model may take to load in the check before it counts as broken.
constexpr int kCheckLimitMs = 300'000;
const QString kLoadedRecord = QStringLiteral(".sayloren-loaded");

// The library ends the whole process on some faults of a model's files (metadata it needs and does
// not find, for one), where it cannot report them. So a model folder is first loaded in a child
// process of its own, and only one whose files loaded there is loaded here. The files that passed
// are recorded in the folder, so the check runs again only when they change. Worker thread only.
Expected<void> checkLoadsInChild(const SherpaOnnxLibrary& library, SherpaAudioMLPackage::ModelKind kind,
    const SherpaAudioMLPackage::ModelFiles& files)
{
    const QDir folder = QFileInfo(files.tokens).absoluteDir();
    const QByteArray signature = filesSignature(kind, files);
    QFile record(folder.filePath(kLoadedRecord));
    if (!signature.isEmpty() && record.open(QIODevice::ReadOnly) && record.readAll() == signature)
        return {};
    record.close();

    const RecognizerConfig config(kind, files);
    const auto broken = [&] {
        return failure(QStringLiteral("The speech model in %1 cannot be loaded: its files are damaged or belong to "
                                      "another kind of model.")
                           .arg(folder.path()));
    };
    const pid_t child = fork();
    if (child < 0)
        return failure(QStringLiteral("The speech model could not be checked: %1").arg(qt_error_string(errno)));
    if (child == 0) {
        // Only the library runs here, and nothing of the parent's is cleaned up on the way out.
        int code = 1;
        try {
            if (library.api().CreateOfflineRecognizer(config.get()))
                code = 0;
        } catch (...) { }
        _exit(code);
    }
    QElapsedTimer timer;
    timer.start();
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (done < 0 && errno != EINTR)
            return broken();
        if (timer.elapsed() > kCheckLimitMs) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return broken();
        }
        QThread::msleep(20);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return broken();
    QSaveFile save(folder.filePath(kLoadedRecord));
    if (save.open(QIODevice::WriteOnly)) {
        save.write(signature);
        save.commit();
    }
    return {};
}

// Loads the model files as `kind` on the calling (worker) thread, with the library as it opened.
Expected<std::shared_ptr<const RecognizerHandle>> loadRecognizer(
    const Expected<std::shared_ptr<const SherpaOnnxLibrary>>& opened, SherpaAudioMLPackage::ModelKind kind,
    SherpaAudioMLPackage::ModelFiles files)
{
    if (!opened)
        return failure(unavailableMessage(opened.error()));
    std::shared_ptr<const SherpaOnnxLibrary> library = *opened;
    if (const Expected<void> loads = checkLoadsInChild(*library, kind, files); !loads)
        return unexpected(loads.error());
    const RecognizerConfig config(kind, files);
    const sherpa::OfflineRecognizer* recognizer = nullptr;
    try {
        recognizer = library->api().CreateOfflineRecognizer(config.get());
    } catch (...) {
        return failure(
            QStringLiteral("The speech model could not be loaded: %1").arg(exceptionText(std::current_exception())));
    }
    if (!recognizer)
        return failure(
            QStringLiteral("The speech model in %1 could not be loaded.").arg(QFileInfo(files.tokens).absolutePath()));
    return std::shared_ptr<const RecognizerHandle>(std::make_shared<RecognizerHandle>(std::move(library), recognizer));
}

// A recording's samples at 16 kHz mono.
Expected<std::vector<float>> recognizerSamples(const QString& path)
{
    QString error;
    std::unique_ptr<AudioFileReader> reader = AudioFileReader::open(path, &error);
    if (!reader)
        return failure(error.isEmpty() ? QStringLiteral("The recording could not be opened.") : error);
    const AudioFormat format = reader->format();
    const qint64 frames = reader->frameCount();
    std::unique_ptr<Resampler> resampler = Resampler::create(format.sampleRate, kSampleRate);
    if (!resampler || format.channelCount < 1 || frames < 0)
        return failure(QStringLiteral("The recording's audio format cannot be converted."));
    AudioBuffer input;
    if (reader->read(input, frames) < 0)
        return failure(QStringLiteral("The recording could not be read."));
    std::vector<float> mono;
    mixDownToMono(input.channels, input.frameLength(), mono);
    input.channels.clear();
    if (format.sampleRate == kSampleRate)
        return mono;
    std::vector<float> converted;
    converted.reserve(std::size_t(std::ceil(double(mono.size()) * kSampleRate / format.sampleRate)) + 1);
    if (!resampler->process(mono.data(), mono.size(), converted) || !resampler->flush(converted))
        return failure(QStringLiteral("The recording's audio format cannot be converted."));
    return converted;
}

class SherpaParakeetModels final : public AudioMLPackage::ParakeetModels
{
public:
    explicit SherpaParakeetModels(std::shared_ptr<const RecognizerHandle> recognizer)
        : handle(std::move(recognizer))
    { }
    std::shared_ptr<const RecognizerHandle> handle;
};

// The library keeps a transducer's decoder state inside each transcription, so the state carries nothing.
class SherpaDecoderState final : public AudioMLPackage::ParakeetDecoderState
{ };

class SherpaParakeetRecognizer final : public AudioMLPackage::ParakeetRecognizer
{
public:
    SherpaParakeetRecognizer(std::shared_ptr<const RecognizerHandle> handle, std::shared_ptr<SerialQueue> queue)
        : m_handle(std::move(handle))
        , m_queue(std::move(queue))
    { }
    bool isAvailable() const override { return m_handle != nullptr; }
    std::shared_ptr<AudioMLPackage::ParakeetDecoderState> makeDecoderState(int) override
    {
        return std::make_shared<SherpaDecoderState>();
    }
    // The language is the model's own: Parakeet models are single-language or detect it themselves.
    QCoro::Task<Expected<QString>> transcribe(
        QList<float> samples, std::shared_ptr<AudioMLPackage::ParakeetDecoderState>, std::optional<QString>) override
    {
        if (!m_handle)
            co_return failure(QStringLiteral("The Parakeet model is not loaded."));
        std::shared_ptr<SerialQueue> queue = m_queue;
        co_return co_await queue->run([handle = m_handle, samples = std::move(samples)] {
            return handle->recognize(std::vector<float>(samples.cbegin(), samples.cend()), false);
        });
    }

private:
    std::shared_ptr<const RecognizerHandle> m_handle;
    std::shared_ptr<SerialQueue> m_queue;
};

class SherpaFileRecognizer final : public AudioMLPackage::FileRecognizer
{
public:
    SherpaFileRecognizer(
        std::shared_ptr<const RecognizerHandle> handle, std::shared_ptr<SerialQueue> queue, bool withLanguageTag)
        : m_handle(std::move(handle))
        , m_queue(std::move(queue))
        , m_withLanguageTag(withLanguageTag)
    { }
    QCoro::Task<Expected<QString>> transcribeFile(QString path) override
    {
        std::shared_ptr<SerialQueue> queue = m_queue;
        co_return co_await queue->run([handle = m_handle, path, tagged = m_withLanguageTag]() -> Expected<QString> {
            const Expected<std::vector<float>> samples = recognizerSamples(path);
            if (!samples)
                return unexpected(samples.error());
            return handle->recognize(*samples, tagged);
        });
    }

private:
    std::shared_ptr<const RecognizerHandle> m_handle;
    std::shared_ptr<SerialQueue> m_queue;
    bool m_withLanguageTag;
};

QStringList partsOf(SherpaAudioMLPackage::ModelKind kind)
{
    if (kind == SherpaAudioMLPackage::ModelKind::parakeet)
        return { QStringLiteral("encoder"), QStringLiteral("decoder"), QStringLiteral("joiner") };
    return { QStringLiteral("model") };
}

// A part's file names, the precision's own form first.
QStringList candidateNames(const QString& part, AudioMLPackage::EncoderPrecision precision)
{
    const QString quantized = part + QStringLiteral(".int8.onnx");
    const QString full = part + QStringLiteral(".onnx");
    if (precision == AudioMLPackage::EncoderPrecision::int8)
        return { quantized, full };
    return { full, quantized };
}

const QString kTokens = QStringLiteral("tokens.txt");

} // namespace

SherpaAudioMLPackage::Locations SherpaAudioMLPackage::defaultLocations()
{
    return { EngineFiles::locate(
                 QStringLiteral("libsherpa-onnx-c-api.so"), QString::fromUtf8(SAYLOREN_SHERPA_ONNX_LIBRARY)),
        EngineFiles::locate(QStringLiteral("silero_vad_v5.onnx"), QString::fromUtf8(SAYLOREN_SILERO_VAD_MODEL)) };
}

std::optional<SherpaAudioMLPackage::ModelFiles> SherpaAudioMLPackage::findModelFiles(
    const QString& folder, ModelKind kind, EncoderPrecision precision)
{
    const QDir dir(folder);
    ModelFiles files;
    if (!QFileInfo(dir.filePath(kTokens)).isFile())
        return std::nullopt;
    files.tokens = dir.filePath(kTokens);
    for (const QString& part : partsOf(kind)) {
        QString found;
        for (const QString& name : candidateNames(part, precision)) {
            if (QFileInfo(dir.filePath(name)).isFile()) {
                found = dir.filePath(name);
                break;
            }
        }
        if (found.isEmpty())
            return std::nullopt;
        if (part == QLatin1String("encoder"))
            files.encoder = found;
        else if (part == QLatin1String("decoder"))
            files.decoder = found;
        else if (part == QLatin1String("joiner"))
            files.joiner = found;
        else
            files.model = found;
    }
    return files;
}

QString SherpaAudioMLPackage::parakeetRepository(ParakeetVersion version)
{
    switch (version) {
    case ParakeetVersion::v2:
        return QStringLiteral("csukuangfj/sherpa-onnx-nemo-parakeet-tdt-0.6b-v2-int8");
    case ParakeetVersion::v3:
        return QStringLiteral("csukuangfj/sherpa-onnx-nemo-parakeet-tdt-0.6b-v3-int8");
    case ParakeetVersion::tdtCtc110m:
        return QStringLiteral("csukuangfj/sherpa-onnx-nemo-parakeet_tdt_transducer_110m-en-36000-int8");
    case ParakeetVersion::japanese:
        return QStringLiteral("csukuangfj/sherpa-onnx-nemo-parakeet-tdt_ctc-0.6b-ja-35000-int8");
    }
    return {};
}

QString SherpaAudioMLPackage::fileModelRepository(bool paraformer)
{
    return paraformer ? QStringLiteral("csukuangfj/sherpa-onnx-paraformer-zh-2023-09-14")
                      : QStringLiteral("csukuangfj/sherpa-onnx-sense-voice-zh-en-ja-ko-yue-2024-07-17");
}

Expected<std::unique_ptr<SherpaAudioMLPackage>> SherpaAudioMLPackage::create(
    const Locations& locations, HubClient* hub, QObject* parent)
{
    Expected<std::shared_ptr<const SherpaOnnxLibrary>> library = SherpaOnnxLibrary::load(locations.library);
    if (!library)
        return unexpected(library.error());
    return std::unique_ptr<SherpaAudioMLPackage>(new SherpaAudioMLPackage(
        std::make_shared<OnDemandLibrary<SherpaOnnxLibrary>>(std::move(library)), locations, hub, parent));
}

std::unique_ptr<SherpaAudioMLPackage> SherpaAudioMLPackage::createOpeningOnFirstUse(
    const Locations& locations, HubClient* hub, QObject* parent)
{
    auto library = std::make_shared<OnDemandLibrary<SherpaOnnxLibrary>>(
        [path = locations.library] { return SherpaOnnxLibrary::load(path); });
    return std::unique_ptr<SherpaAudioMLPackage>(new SherpaAudioMLPackage(std::move(library), locations, hub, parent));
}

SherpaAudioMLPackage::SherpaAudioMLPackage(std::shared_ptr<OnDemandLibrary<SherpaOnnxLibrary>> library,
    const Locations& locations, HubClient* hub, QObject* parent)
    : AudioMLPackage(parent)
    , m_library(std::move(library))
    , m_libraryPath(locations.library)
    , m_sileroModel(locations.sileroModel)
    , m_hub(hub)
    , m_queue(std::make_shared<SerialQueue>(QStringLiteral("com.sayloren.audio-models")))
    , m_vadQueue(std::make_shared<SerialQueue>(QStringLiteral("com.sayloren.voice-activity")))
{ }

SherpaAudioMLPackage::~SherpaAudioMLPackage() = default;

QCoro::Task<Expected<std::shared_ptr<AudioMLPackage::VoiceActivityManager>>>
SherpaAudioMLPackage::makeVoiceActivityManager(VoiceActivityOptions options, ProgressHandler)
{
    std::shared_ptr<SerialQueue> queue = m_vadQueue;
    // Opened and loaded on the voice-activity worker, where the detector lives and, on a failure, ends.
    Expected<std::shared_ptr<VadState>> loaded
        = co_await queue->run([library = m_library, model = m_sileroModel,
                                  threshold = options.threshold]() -> Expected<std::shared_ptr<VadState>> {
              const Expected<std::shared_ptr<const SherpaOnnxLibrary>> opened = library->get();
              if (!opened)
                  return failure(unavailableMessage(opened.error()));
              // The model ships with the program: nothing to download, and loading it is quick.
              if (!QFileInfo(model).isFile()) {
                  return failure(
                      QStringLiteral("The Silero voice-activity model is not installed (looked for %1).").arg(model));
              }
              auto state = std::make_shared<VadState>(*opened, QFile::encodeName(model), threshold);
              if (const Expected<void> prepared = state->prepare(SegmentationConfig()); !prepared)
                  return unexpected(prepared.error());
              return state;
          });
    if (!loaded)
        co_return unexpected(loaded.error());
    co_return std::shared_ptr<VoiceActivityManager>(
        std::make_shared<SherpaVoiceActivityManager>(std::move(*loaded), queue));
}

std::optional<QString> SherpaAudioMLPackage::unavailableReason() const
{
    // Known once the library was opened; before that only a missing file is, without opening it.
    if (const std::optional<Expected<std::shared_ptr<const SherpaOnnxLibrary>>> opened = m_library->outcome()) {
        if (*opened)
            return std::nullopt;
        return unavailableMessage(opened->error());
    }
    // A missing file is refused before anything is opened.
    if (!QFileInfo(m_libraryPath).isFile())
        return unavailableMessage(SherpaOnnxLibrary::load(m_libraryPath).error());
    return std::nullopt;
}

QCoro::Task<Expected<void>> SherpaAudioMLPackage::ensureModelFiles(
    QString repository, QString folder, ModelKind kind, EncoderPrecision precision, ProgressHandler progress)
{
    // No model is fetched for a library that cannot run it.
    std::shared_ptr<SerialQueue> queue = m_queue;
    const Expected<std::shared_ptr<const SherpaOnnxLibrary>> opened
        = co_await queue->run([library = m_library] { return library->get(); });
    if (!opened)
        co_return failure(unavailableMessage(opened.error()));
    if (findModelFiles(folder, kind, precision))
        co_return Expected<void>();
    QPointer<HubClient> hub = m_hub;
    if (!hub)
        co_return failure(QStringLiteral("The model is not downloaded (looked in %1).").arg(folder));
    if (progress)
        progress(Progress(0.0, Progress::Phase::listingRepository));
    const Expected<QList<HubFile>, HubError> listing = co_await hub->listFiles(repository);
    if (!listing)
        co_return failure(description(listing.error()));

    // Only the files the library reads; a repository also holds test sounds and scripts.
    QStringList wanted { kTokens };
    for (const QString& part : partsOf(kind)) {
        for (const QString& name : candidateNames(part, precision)) {
            const bool listed = std::any_of(
                listing->cbegin(), listing->cend(), [&](const HubFile& file) { return file.path == name; });
            if (listed) {
                wanted << name;
                break;
            }
        }
    }
    QList<HubFile> files;
    for (const HubFile& file : *listing) {
        if (wanted.contains(file.path))
            files << file;
    }
    if (files.size() != wanted.size() || wanted.size() != partsOf(kind).size() + 1)
        co_return failure(QStringLiteral("The model repository %1 lacks some of the model's files.").arg(repository));
    if (!hub || !AppPaths::ensureDirectory(folder))
        co_return failure(QStringLiteral("The model folder %1 could not be made.").arg(folder));

    const HubClient::Progress downloaded = [progress](double fraction) {
        if (progress)
            progress(Progress(fraction, Progress::Phase::downloading));
    };
    const Expected<void, HubError> fetched = co_await hub->downloadFiles(repository, files, folder, downloaded);
    if (!fetched)
        co_return failure(description(fetched.error()));
    if (!findModelFiles(folder, kind, precision))
        co_return failure(QStringLiteral("The model's files are not complete in %1.").arg(folder));
    co_return Expected<void>();
}

QCoro::Task<Expected<QString>> SherpaAudioMLPackage::downloadParakeetModels(
    ParakeetVersion version, EncoderPrecision precision, ProgressHandler progress)
{
    const QString folder = parakeetRepositoryFolder(version);
    const Expected<void> ready = co_await ensureModelFiles(
        parakeetRepository(version), folder, ModelKind::parakeet, precision, std::move(progress));
    if (!ready)
        co_return unexpected(ready.error());
    co_return folder;
}

QCoro::Task<Expected<std::shared_ptr<AudioMLPackage::ParakeetModels>>> SherpaAudioMLPackage::loadParakeetModels(
    QString folder, ParakeetVersion, ProgressHandler progress)
{
    // Either precision that is there: the download brought the one that was asked for.
    const std::optional<ModelFiles> files = findModelFiles(folder, ModelKind::parakeet, EncoderPrecision::int8);
    if (!files)
        co_return failure(QStringLiteral("The Parakeet model's files are not complete in %1.").arg(folder));
    if (progress)
        progress(Progress(0.0, Progress::Phase::compiling, QFileInfo(folder).fileName()));
    std::shared_ptr<SerialQueue> queue = m_queue;
    const Expected<std::shared_ptr<const RecognizerHandle>> loaded = co_await queue->run(
        [library = m_library, files = *files] { return loadRecognizer(library->get(), ModelKind::parakeet, files); });
    if (!loaded)
        co_return unexpected(loaded.error());
    co_return std::shared_ptr<ParakeetModels>(std::make_shared<SherpaParakeetModels>(*loaded));
}

std::shared_ptr<AudioMLPackage::ParakeetRecognizer> SherpaAudioMLPackage::makeParakeetRecognizer(
    std::shared_ptr<ParakeetModels> models)
{
    const auto* loaded = dynamic_cast<const SherpaParakeetModels*>(models.get());
    return std::make_shared<SherpaParakeetRecognizer>(loaded ? loaded->handle : nullptr, m_queue);
}

bool SherpaAudioMLPackage::parakeetModelsExist(const QString& folder, ParakeetVersion, EncoderPrecision precision) const
{
    return findModelFiles(folder, ModelKind::parakeet, precision).has_value();
}

bool SherpaAudioMLPackage::fileModelExists(bool paraformer) const
{
    // Either precision that is there, as the load takes it.
    return findModelFiles(cachedModelDirectory(paraformer), paraformer ? ModelKind::paraformer : ModelKind::senseVoice,
        EncoderPrecision::float16)
        .has_value();
}

QCoro::Task<Expected<std::shared_ptr<AudioMLPackage::FileRecognizer>>> SherpaAudioMLPackage::loadFileRecognizer(
    QString folder, ModelKind kind, EncoderPrecision precision)
{
    const std::optional<ModelFiles> files = findModelFiles(folder, kind, precision);
    if (!files)
        co_return failure(QStringLiteral("The model's files are not complete in %1.").arg(folder));
    std::shared_ptr<SerialQueue> queue = m_queue;
    const Expected<std::shared_ptr<const RecognizerHandle>> loaded = co_await queue->run(
        [library = m_library, kind, files = *files] { return loadRecognizer(library->get(), kind, files); });
    if (!loaded)
        co_return unexpected(loaded.error());
    co_return std::shared_ptr<FileRecognizer>(
        std::make_shared<SherpaFileRecognizer>(*loaded, queue, kind == ModelKind::senseVoice));
}

QCoro::Task<Expected<std::shared_ptr<AudioMLPackage::FileRecognizer>>> SherpaAudioMLPackage::loadFileModel(
    bool paraformer, EncoderPrecision precision, ProgressHandler progress)
{
    const QString folder = cachedModelDirectory(paraformer);
    const ModelKind kind = paraformer ? ModelKind::paraformer : ModelKind::senseVoice;
    QPointer<SherpaAudioMLPackage> self(this);
    const Expected<void> ready
        = co_await ensureModelFiles(fileModelRepository(paraformer), folder, kind, precision, progress);
    if (!ready)
        co_return unexpected(ready.error());
    if (!self)
        co_return failure(QStringLiteral("The on-device audio models were closed."));
    if (progress)
        progress(Progress(0.0, Progress::Phase::compiling, QFileInfo(folder).fileName()));
    co_return co_await loadFileRecognizer(folder, kind, precision);
}

QCoro::Task<Expected<std::shared_ptr<AudioMLPackage::FileRecognizer>>> SherpaAudioMLPackage::loadSenseVoice(
    EncoderPrecision precision, ProgressHandler progress)
{
    return loadFileModel(false, precision, std::move(progress));
}

QCoro::Task<Expected<std::shared_ptr<AudioMLPackage::FileRecognizer>>> SherpaAudioMLPackage::loadParaformer(
    EncoderPrecision precision, ProgressHandler progress)
{
    return loadFileModel(true, precision, std::move(progress));
}
