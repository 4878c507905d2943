#include "platform/whisper/WhisperCppPackage.h"

#include "platform/OnDemandLibrary.h"
#include "platform/SerialQueue.h"
#include "platform/SystemInfo.h"
#include "platform/whisper/WhisperCppLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <sched.h>

namespace {

// A loaded model; freed with the last pipeline or decode that holds it.
class WhisperModel
{
public:
    WhisperModel(std::shared_ptr<const WhisperCppLibrary> library, whisper_context* context)
        : m_library(std::move(library))
        , m_context(context)
    { }
    ~WhisperModel() { m_library->api().free(m_context); }
    WhisperModel(const WhisperModel&) = delete;
    WhisperModel& operator=(const WhisperModel&) = delete;

    const whispercpp::Api& api() const { return m_library->api(); }
    const WhisperCppLibrary& library() const { return *m_library; }
    whisper_context* context() const { return m_context; }

private:
    std::shared_ptr<const WhisperCppLibrary> m_library;
    whisper_context* m_context;
};

void suppressListedTokens(
    whisper_context*, whisper_state*, const whisper_token_data*, int, float* logits, void* userData)
{
    for (const whisper_token token : *static_cast<const std::vector<whisper_token>*>(userData))
        logits[token] = -std::numeric_limits<float>::infinity();
}

// The words of a segment: a token that begins with a space begins a word, every other one continues
// the word before it. Special and timestamp tokens are no text. A word's probability is the mean of
// its tokens' probabilities; its times are those of its first and last token, in seconds.
QList<WhisperPackage::WordTiming> whisperSegmentWords(const whispercpp::Api& api, whisper_context* context, int segment)
{
    QList<WhisperPackage::WordTiming> words;
    const whisper_token endOfText = api.tokenEot(context);
    QByteArray bytes;
    float probabilities = 0.0f;
    int tokens = 0;
    double start = 0.0;
    double end = 0.0;
    auto finish = [&] {
        const QString word = QString::fromUtf8(bytes).trimmed();
        if (!word.isEmpty())
            words.append(WhisperPackage::WordTiming { word, probabilities / float(tokens), start, end });
        bytes.clear();
        probabilities = 0.0f;
        tokens = 0;
    };
    const int count = api.fullNTokens(context, segment);
    for (int i = 0; i < count; ++i) {
        const whisper_token_data data = api.fullGetTokenData(context, segment, i);
        if (data.id >= endOfText)
            continue;
        const char* text = api.fullGetTokenText(context, segment, i);
        const QByteArray piece(text ? text : "");
        if (piece.startsWith(' ') && tokens > 0)
            finish();
        if (tokens == 0)
            start = double(data.t0) / 100.0;
        bytes += piece;
        probabilities += data.p;
        ++tokens;
        end = double(data.t1) / 100.0;
    }
    if (tokens > 0)
        finish();
    return words;
}

Expected<QList<WhisperPackage::Result>> decodeWithWhisper(
    const WhisperModel& model, const QList<float>& samples, const WhisperPackage::DecodingOptions& options)
{
    const whispercpp::Api& api = model.api();
    whisper_context* context = model.context();
    // Less than a tenth of a second is no speech to decode: the library would refuse it.
    if (samples.size() < 1600)
        return QList<WhisperPackage::Result>();
    const bool multilingual = api.isMultilingual(context) != 0;
    const std::unique_ptr<WhisperCppDecodeParams> params
        = WhisperCppPackage::decodeParams(model.library(), multilingual, options);
    int status = 0;
    // The library is C++ underneath: running out of memory raises through its C functions.
    try {
        status = api.full(context, params->params, samples.constData(), int(samples.size()));
    } catch (const std::exception& error) {
        return unexpected(
            Error(QStringLiteral("Whisper could not decode the audio: %1").arg(QString::fromLocal8Bit(error.what()))));
    }
    if (status != 0)
        return unexpected(Error(QStringLiteral("Whisper could not decode the audio (error %1).").arg(status)));

    WhisperPackage::Result result;
    const char* language = multilingual ? api.langStr(api.fullLangId(context)) : "en";
    result.language = QString::fromLatin1(language ? language : "");
    const int segments = api.fullNSegments(context);
    for (int i = 0; i < segments; ++i) {
        const char* text = api.fullGetSegmentText(context, i);
        WhisperPackage::Segment segment { QString::fromUtf8(text ? text : ""), std::nullopt };
        if (options.wordTimestamps)
            segment.words = whisperSegmentWords(api, context, i);
        result.text += segment.text;
        result.segments.append(segment);
    }
    result.text = result.text.trimmed();
    return QList<WhisperPackage::Result> { result };
}

class WhisperCppPipeline final : public WhisperPackage::Pipeline
{
public:
    WhisperCppPipeline(std::shared_ptr<const WhisperModel> model, std::shared_ptr<SerialQueue> queue)
        : m_model(std::move(model))
        , m_queue(std::move(queue))
    { }

    QCoro::Task<Expected<QList<WhisperPackage::Result>>> transcribe(
        QList<float> samples, WhisperPackage::DecodingOptions options) override
    {
        // The decode holds the model, so the model outlives it even when the pipeline goes first.
        std::shared_ptr<SerialQueue> queue = m_queue;
        co_return co_await queue->run([model = m_model, samples = std::move(samples), options = std::move(options)] {
            return decodeWithWhisper(*model, samples, options);
        });
    }

private:
    std::shared_ptr<const WhisperModel> m_model;
    std::shared_ptr<SerialQueue> m_queue;
};

bool isGgmlModelFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The magic number "ggml" as a little-endian 32-bit word.
    return file.read(4) == QByteArrayLiteral("lmgg");
}

// Whether the model keeps all its weights in 32-bit floats (ftype 0): whisper.cpp then builds its
// convolutions in 32 bits, which its processor code asserts against at the first decode, ending the
// program. The published models are 16-bit or quantized.
bool hasFullPrecisionWeights(const QString& path)
{
    QFile file(path);
    // The ftype follows the magic number and ten header fields.
    if (!file.open(QIODevice::ReadOnly) || !file.seek(44))
        return false;
    quint32 ftype = 0;
    return file.read(reinterpret_cast<char*>(&ftype), 4) == 4 && qint32(ftype) % 1000 == 0;
}

// The type of a model's weight matrices for its header's ftype, as the library maps it; none for an
// ftype it has no type for, which it asserts on.
std::optional<ggml_type> whisperWeightType(qint64 ftype)
{
    switch (ftype) {
    case GGML_FTYPE_ALL_F32:
        return GGML_TYPE_F32;
    case GGML_FTYPE_MOSTLY_F16:
        return GGML_TYPE_F16;
    case GGML_FTYPE_MOSTLY_Q4_0:
        return GGML_TYPE_Q4_0;
    case GGML_FTYPE_MOSTLY_Q4_1:
        return GGML_TYPE_Q4_1;
    case GGML_FTYPE_MOSTLY_Q8_0:
        return GGML_TYPE_Q8_0;
    case GGML_FTYPE_MOSTLY_Q5_0:
        return GGML_TYPE_Q5_0;
    case GGML_FTYPE_MOSTLY_Q5_1:
        return GGML_TYPE_Q5_1;
    case GGML_FTYPE_MOSTLY_Q2_K:
        return GGML_TYPE_Q2_K;
    case GGML_FTYPE_MOSTLY_Q3_K:
        return GGML_TYPE_Q3_K;
    case GGML_FTYPE_MOSTLY_Q4_K:
        return GGML_TYPE_Q4_K;
    case GGML_FTYPE_MOSTLY_Q5_K:
        return GGML_TYPE_Q5_K;
    case GGML_FTYPE_MOSTLY_Q6_K:
        return GGML_TYPE_Q6_K;
    case GGML_FTYPE_MOSTLY_IQ2_XXS:
        return GGML_TYPE_IQ2_XXS;
    case GGML_FTYPE_MOSTLY_IQ2_XS:
        return GGML_TYPE_IQ2_XS;
    case GGML_FTYPE_MOSTLY_IQ3_XXS:
        return GGML_TYPE_IQ3_XXS;
    case GGML_FTYPE_MOSTLY_IQ1_S:
        return GGML_TYPE_IQ1_S;
    case GGML_FTYPE_MOSTLY_IQ4_NL:
        return GGML_TYPE_IQ4_NL;
    case GGML_FTYPE_MOSTLY_IQ3_S:
        return GGML_TYPE_IQ3_S;
    case GGML_FTYPE_MOSTLY_IQ2_S:
        return GGML_TYPE_IQ2_S;
    case GGML_FTYPE_MOSTLY_IQ4_XS:
        return GGML_TYPE_IQ4_XS;
    case GGML_FTYPE_MOSTLY_IQ1_M:
        return GGML_TYPE_IQ1_M;
    case GGML_FTYPE_MOSTLY_BF16:
        return GGML_TYPE_BF16;
    case GGML_FTYPE_MOSTLY_MXFP4:
        return GGML_TYPE_MXFP4;
    case GGML_FTYPE_MOSTLY_NVFP4:
        return GGML_TYPE_NVFP4;
    case GGML_FTYPE_MOSTLY_Q1_0:
        return GGML_TYPE_Q1_0;
    default:
        return std::nullopt;
    }
}

// Whether the ggml file's sections hold together: counts and sizes in range and every section inside
// the file. The library trusts them and, given a file cut short or damaged, allocates whatever a
// garbage length asks for, which ends the program; so such a file never reaches it.
bool hasSoundGgmlStructure(const QString& path, const whispercpp::Api& api)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    auto readInt = [&file](qint64* value) {
        quint32 raw = 0;
        if (file.read(reinterpret_cast<char*>(&raw), 4) != 4)
            return false;
        *value = qint32(raw);
        return true;
    };
    auto skip = [&file, size](
                    qint64 bytes) { return bytes >= 0 && file.pos() + bytes <= size && file.seek(file.pos() + bytes); };
    constexpr qint64 kLargeCount = 1 << 24;
    auto inRange = [](qint64 value, qint64 low, qint64 high) { return value >= low && value <= high; };

    qint64 magic = 0;
    if (!readInt(&magic))
        return false;
    qint64 hparams[11] = {};
    for (qint64& value : hparams) {
        if (!readInt(&value))
            return false;
    }
    // n_vocab, the audio and text contexts, states, heads and layers, and n_mels; then the ftype.
    for (int i = 0; i < 10; ++i) {
        if (!inRange(hparams[i], 1, kLargeCount))
            return false;
    }
    // Values the library asserts on (ending the program) or indexes by without a bound: the special
    // and timestamp tokens lie up to the smallest real vocabulary's end, each attention splits its
    // state evenly across its heads, and the weights' rows hold whole blocks of their ftype's type.
    const qint64 vocabulary = hparams[0];
    const qint64 audioState = hparams[2];
    const qint64 textState = hparams[6];
    if (vocabulary < 51864 || audioState % hparams[3] != 0 || textState % hparams[7] != 0)
        return false;
    const std::optional<ggml_type> weightType = whisperWeightType(hparams[10] % 1000);
    if (!weightType)
        return false;
    const qint64 weightBlock = api.blockSize(*weightType);
    if (weightBlock <= 0 || audioState % weightBlock != 0 || textState % weightBlock != 0)
        return false;
    // The mel filters must fit the spectrum the library computes (1 + 400 / 2 bins) and give the
    // encoder as many bands as the header says; it copies them into buffers of those sizes.
    qint64 mels = 0;
    qint64 fft = 0;
    if (!readInt(&mels) || !readInt(&fft) || mels != hparams[9] || fft != 201 || !skip(mels * fft * 4))
        return false;
    qint64 words = 0;
    if (!readInt(&words) || !inRange(words, 0, hparams[0]))
        return false;
    for (qint64 i = 0; i < words; ++i) {
        qint64 length = 0;
        if (!readInt(&length) || !inRange(length, 0, 4096) || !skip(length))
            return false;
    }
    int tensors = 0;
    while (file.pos() < size) {
        qint64 dims = 0;
        qint64 nameLength = 0;
        qint64 type = 0;
        if (!readInt(&dims) || !readInt(&nameLength) || !readInt(&type) || !inRange(dims, 1, 4)
            || !inRange(nameLength, 1, 1024) || !inRange(type, 0, GGML_TYPE_COUNT - 1))
            return false;
        const qint64 typeBytes = qint64(api.typeSize(ggml_type(type)));
        const qint64 block = api.blockSize(ggml_type(type));
        if (typeBytes <= 0 || block <= 0)
            return false;
        qint64 elements = 1;
        for (qint64 d = 0; d < dims; ++d) {
            qint64 extent = 0;
            if (!readInt(&extent) || !inRange(extent, 1, kLargeCount))
                return false;
            elements *= extent;
            if (elements > size * block)
                return false;
        }
        if (elements % block != 0 || !skip(nameLength + elements / block * typeBytes))
            return false;
        ++tensors;
    }
    return tensors > 0;
}

} // namespace

WhisperCppPackage::WhisperCppPackage(std::shared_ptr<const WhisperCppLibrary> library, QObject* parent)
    : WhisperPackage(parent)
    , m_library(std::make_shared<OnDemandLibrary<WhisperCppLibrary>>(std::move(library)))
    , m_queue(std::make_shared<SerialQueue>(QStringLiteral("com.sayloren.whisper.decoding")))
{ }

WhisperCppPackage::WhisperCppPackage(QStringList candidates, QObject* parent)
    : WhisperPackage(parent)
    , m_library(std::make_shared<OnDemandLibrary<WhisperCppLibrary>>(
          [candidates = std::move(candidates)] { return WhisperCppLibrary::loadFirst(candidates); }))
    , m_queue(std::make_shared<SerialQueue>(QStringLiteral("com.sayloren.whisper.decoding")))
{ }

WhisperCppPackage::~WhisperCppPackage() = default;

QString WhisperCppPackage::findModelFile(const QString& folder)
{
    for (const QString& pattern : { QStringLiteral("ggml-*.bin"), QStringLiteral("*.bin") }) {
        const QFileInfoList files
            = QDir(folder).entryInfoList({ pattern }, QDir::Files | QDir::CaseSensitive, QDir::Name);
        if (!files.isEmpty())
            return files.constFirst().filePath();
    }
    return {};
}

int WhisperCppPackage::decodingThreads(int physicalCores, int usableProcessors)
{
    // Measured on an 8-core processor: every thread up to 6 still shortens a decode (4 to 6 by 10 to
    // 30%). A thread beyond the cores, or beyond the processors this process may run on, slows the
    // whole decode down many times whenever one of them waits for its turn. Without a core count,
    // the library's own 4.
    constexpr int kMostUsefulThreads = 6;
    int threads = physicalCores > 0 ? std::min(physicalCores, kMostUsefulThreads) : 4;
    if (usableProcessors > 0)
        threads = std::min(threads, usableProcessors);
    return threads;
}

int WhisperCppPackage::usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    return CPU_COUNT(&set);
}

std::unique_ptr<WhisperCppDecodeParams> WhisperCppPackage::decodeParams(
    const WhisperCppLibrary& library, bool multilingual, const DecodingOptions& options)
{
    const whispercpp::Api& api = library.api();
    auto result = std::make_unique<WhisperCppDecodeParams>();
    whisper_full_params* defaults = api.fullDefaultParamsByRef(WHISPER_SAMPLING_GREEDY);
    result->params = *defaults;
    api.freeParams(defaults);
    whisper_full_params& p = result->params;

    // The library prints to the terminal unless told not to; its log goes through our channel.
    p.print_progress = false;
    p.print_realtime = false;
    p.print_timestamps = false;
    // Control and timestamp tokens never reach the text a user sees.
    p.print_special = false;
    // Each window is decoded on its own.
    p.no_context = true;

    p.translate = options.task == DecodingTask::translate;
    // Detecting is asking for the language "auto"; the library's own detect_language would stop
    // after the detection without transcribing. A language the library does not know is detected
    // rather than failing every decode.
    const QByteArray code = options.language.value_or(QStringLiteral("en")).toLatin1();
    if (!multilingual)
        result->language = QByteArrayLiteral("en");
    else if (options.detectLanguage || api.langId(code.constData()) < 0)
        result->language = QByteArrayLiteral("auto");
    else
        result->language = code;
    p.language = result->language.constData();
    p.detect_language = false;

    p.temperature = options.temperature;
    // The library retries with the temperature raised by the increment up to 1.0; an increment of 0
    // turns the retries off.
    p.temperature_inc = options.temperatureFallbackCount > 0 ? options.temperatureIncrementOnFallback : 0.0f;
    p.no_timestamps = options.withoutTimestamps;
    p.token_timestamps = options.wordTimestamps;
    if (options.maxInitialTimestamp)
        p.max_initial_ts = *options.maxInitialTimestamp;
    if (options.promptTokens && !options.promptTokens->isEmpty()) {
        result->promptTokens.assign(options.promptTokens->begin(), options.promptTokens->end());
        p.prompt_tokens = result->promptTokens.data();
        p.prompt_n_tokens = int(result->promptTokens.size());
    }
    p.suppress_blank = options.suppressBlank;
    if (!options.suppressTokens.isEmpty()) {
        result->suppressTokens.assign(options.suppressTokens.begin(), options.suppressTokens.end());
        p.logits_filter_callback = suppressListedTokens;
        p.logits_filter_callback_user_data = &result->suppressTokens;
    }
    // The library measures repetition by the entropy of the last tokens, with the same default
    // threshold as the compression ratio it stands for; an absent threshold turns the check off.
    p.entropy_thold = options.compressionRatioThreshold.value_or(0.0f);
    p.logprob_thold = options.logProbThreshold.value_or(-std::numeric_limits<float>::infinity());
    // A no-speech probability never exceeds 1, so 2 never calls a window silent.
    p.no_speech_thold = options.noSpeechThreshold.value_or(2.0f);
    if (options.concurrentWorkerCount && *options.concurrentWorkerCount > 0) {
        p.n_threads = *options.concurrentWorkerCount;
    } else {
        // The cores do not change while the program runs; the processors it may use can.
        static const int cores = SystemInfo::shared().coreCount();
        p.n_threads = decodingThreads(cores, usableProcessors());
    }
    // Speech windows are cut before decoding; the library's own voice activity stays off.
    p.vad = false;
    return result;
}

QCoro::Task<Expected<std::shared_ptr<WhisperPackage::Pipeline>>> WhisperCppPackage::loadPipeline(
    PipelineOptions options)
{
    std::shared_ptr<SerialQueue> queue = m_queue;
    const Expected<std::shared_ptr<const WhisperCppLibrary>> opened
        = co_await queue->run([library = m_library] { return library->get(); });
    if (!opened) {
        co_return unexpected(
            Error(UnavailableWhisperPackage::unavailableMessage() + QLatin1Char(' ') + opened.error().message));
    }
    std::shared_ptr<const WhisperCppLibrary> library = *opened;

    if (!QFileInfo(options.modelFolder).isDir()) {
        co_return unexpected(
            Error(QStringLiteral("The Whisper model folder %1 does not exist.").arg(options.modelFolder)));
    }
    const QString file = findModelFile(options.modelFolder);
    if (file.isEmpty()) {
        co_return unexpected(
            Error(QStringLiteral("The Whisper model folder %1 holds no ggml model file.").arg(options.modelFolder)));
    }
    if (!isGgmlModelFile(file))
        co_return unexpected(Error(QStringLiteral("The file %1 is not a Whisper model in ggml format.").arg(file)));

    // Walking a large model's sections reads its headers only, but off the main thread all the same.
    const bool sound = co_await queue->run([library, file] { return hasSoundGgmlStructure(file, library->api()); });
    if (!sound) {
        co_return unexpected(
            Error(QStringLiteral("The Whisper model %1 is damaged or incomplete; download it again.").arg(file)));
    }
    if (hasFullPrecisionWeights(file)) {
        co_return unexpected(Error(QStringLiteral("The Whisper model %1 keeps its weights as 32-bit floats, which "
                                                  "whisper.cpp cannot decode; use a 16-bit or quantized model.")
                                       .arg(file)));
    }
    // Any component asked to run beyond the CPU lets the library use a GPU when its build has one.
    const bool useGpu = options.melCompute != ComputeUnits::cpuOnly
        || options.audioEncoderCompute != ComputeUnits::cpuOnly || options.textDecoderCompute != ComputeUnits::cpuOnly
        || options.prefillCompute != ComputeUnits::cpuOnly;
    std::shared_ptr<const WhisperModel> model
        = co_await queue->run([library, file, useGpu]() -> std::shared_ptr<const WhisperModel> {
              const whispercpp::Api& api = library->api();
              whisper_context_params* defaults = api.contextDefaultParamsByRef();
              whisper_context_params params = *defaults;
              api.freeContextParams(defaults);
              params.use_gpu = useGpu;
              // Measured on the processor code of every AVX2 and AVX-512 variant: a fifth to a third
              // faster at every model size and thread count.
              params.flash_attn = true;
              whisper_context* context = nullptr;
              try {
                  context = api.initFromFileWithParams(QFile::encodeName(file).constData(), params);
              } catch (const std::exception&) {
                  // Too little memory for the model: reported as a failed load.
                  return nullptr;
              }
              if (!context)
                  return nullptr;
              return std::make_shared<const WhisperModel>(library, context);
          });
    if (!model)
        co_return unexpected(Error(QStringLiteral("Whisper could not load the model %1.").arg(file)));
    co_return std::shared_ptr<Pipeline>(std::make_shared<WhisperCppPipeline>(std::move(model), std::move(queue)));
}
