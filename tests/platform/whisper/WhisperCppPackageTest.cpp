#include "platform/whisper/WhisperCppPackage.h"

#include "ProgramWhisperLibrary.h"
#include "platform/SystemInfo.h"
#include "platform/whisper/WhisperCppLibrary.h"
#include "support/Await.h"
#include "support/SynthesizedSpeech.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <gtest/gtest.h>
#include <sched.h>

namespace {

using Options = WhisperPackage::DecodingOptions;

std::shared_ptr<const WhisperCppLibrary> loadedProgramLibrary()
{
    static Expected<std::shared_ptr<const WhisperCppLibrary>> library = loadProgramWhisperLibrary();
    return library ? *library : nullptr;
}

// The options of a final decode and of a live tick, as the Whisper engine builds them.
Options finalOptions(std::optional<QString> language, bool detect)
{
    Options options;
    options.language = std::move(language);
    options.detectLanguage = detect;
    options.temperatureFallbackCount = 5;
    options.wordTimestamps = false;
    return options;
}
Options liveOptions(std::optional<QString> language, bool detect)
{
    Options options = finalOptions(std::move(language), detect);
    options.temperatureFallbackCount = 0;
    options.wordTimestamps = true;
    return options;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class WhisperCppPackageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        library = loadedProgramLibrary();
        ASSERT_TRUE(library) << "the whisper.cpp library this build opens did not load";
        ASSERT_TRUE(dir.isValid());
    }

    Expected<std::shared_ptr<WhisperPackage::Pipeline>> load(WhisperPackage& package, const QString& folder)
    {
        WhisperPackage::PipelineOptions options;
        options.modelName = QStringLiteral("openai_whisper-tiny");
        options.modelFolder = folder;
        return await(package.loadPipeline(options));
    }

    // A folder holding the tiny generated model (see make_tiny_whisper_model.py), which transcribes
    // any audio as "Hello tiny model" and detects German.
    // `overrides` ("name=value") change fields of its header, as the script describes.
    QString tinyModelFolder(const QStringList& overrides = {}, const QString& name = QStringLiteral("tiny"))
    {
        const QString folder = dir.filePath(name);
        writeTinyWhisperModel(folder + QStringLiteral("/ggml-tiny.bin"), overrides);
        return folder;
    }

    std::shared_ptr<const WhisperCppLibrary> library;
    QTemporaryDir dir;
};

TEST_F(WhisperCppPackageTest, LoadErrorsNameWhatIsWrongWithTheFolder)
{
    WhisperCppPackage package(library);
    const QString empty = dir.filePath(QStringLiteral("empty"));
    const QString text = dir.filePath(QStringLiteral("text"));
    const QString truncated = dir.filePath(QStringLiteral("truncated"));
    ASSERT_TRUE(QDir().mkpath(empty) && QDir().mkpath(text) && QDir().mkpath(truncated));
    ASSERT_TRUE(writeFile(text + QStringLiteral("/ggml-base.bin"), QByteArray(4096, 'x')));
    ASSERT_TRUE(writeFile(empty + QStringLiteral("/ggml-base.bin.part"), QByteArray(4096, 'x')));
    // The magic number and half a header: a download cut short.
    ASSERT_TRUE(writeFile(truncated + QStringLiteral("/ggml-base.bin"), QByteArrayLiteral("lmgg\x01\x02\x03\x04\x05")));

    // The generated model cut inside its tensors, and one whose first tensor has another name: sound
    // in structure, but not a model the library knows.
    const QString tiny = tinyModelFolder();
    const QString fullPrecision = tinyModelFolder({ QStringLiteral("ftype=0") }, QStringLiteral("f32"));
    QFile model(tiny + QStringLiteral("/ggml-tiny.bin"));
    ASSERT_TRUE(model.open(QIODevice::ReadOnly));
    const QByteArray bytes = model.readAll();
    const QString cut = dir.filePath(QStringLiteral("cut"));
    const QString wrongTensor = dir.filePath(QStringLiteral("renamed"));
    ASSERT_TRUE(QDir().mkpath(cut) && QDir().mkpath(wrongTensor));
    ASSERT_TRUE(writeFile(cut + QStringLiteral("/ggml-tiny.bin"), bytes.left(bytes.size() / 2)));
    QByteArray renamed = bytes;
    const qsizetype name = renamed.indexOf("encoder.positional_embedding");
    ASSERT_GT(name, 0);
    renamed[name] = 'X';
    ASSERT_TRUE(writeFile(wrongTensor + QStringLiteral("/ggml-tiny.bin"), renamed));

    const struct
    {
        QString folder;
        QString message;
    } cases[] = {
        { dir.filePath(QStringLiteral("absent")),
            QStringLiteral("The Whisper model folder %1 does not exist.").arg(dir.filePath(QStringLiteral("absent"))) },
        { empty, QStringLiteral("The Whisper model folder %1 holds no ggml model file.").arg(empty) },
        { text, QStringLiteral("The file %1/ggml-base.bin is not a Whisper model in ggml format.").arg(text) },
        { truncated,
            QStringLiteral("The Whisper model %1/ggml-base.bin is damaged or incomplete; download it again.")
                .arg(truncated) },
        { cut,
            QStringLiteral("The Whisper model %1/ggml-tiny.bin is damaged or incomplete; download it again.")
                .arg(cut) },
        { wrongTensor, QStringLiteral("Whisper could not load the model %1/ggml-tiny.bin.").arg(wrongTensor) },
        // Loaded, it would end the program at its first decode.
        { fullPrecision,
            QStringLiteral("The Whisper model %1/ggml-tiny.bin keeps its weights as 32-bit floats, which whisper.cpp "
                           "cannot decode; use a 16-bit or quantized model.")
                .arg(fullPrecision) },
    };
    for (const auto& c : cases) {
        Expected<std::shared_ptr<WhisperPackage::Pipeline>> loaded = load(package, c.folder);
        ASSERT_FALSE(loaded) << c.folder.toStdString();
        EXPECT_EQ(loaded.error().message, c.message);
    }
}

// Files whose sections hold together but whose header the library would act on unchecked: it
// asserts (ending the program) or reads and writes past its buffers at load or at the first decode.
TEST_F(WhisperCppPackageTest, HeadersTheLibraryWouldMisreadAreRefusedBeforeItReadsThem)
{
    const QStringList cases[] = {
        { QStringLiteral("n_vocab=1000") }, // special tokens beyond the vocabulary
        { QStringLiteral("n_audio_head=3") }, // 32 states across 3 heads
        { QStringLiteral("n_text_head=5") }, { QStringLiteral("ftype=4") }, // an ftype with no type
        { QStringLiteral("ftype=-1") }, { QStringLiteral("ftype=10") }, // blocks of 256 in rows of 32
        { QStringLiteral("filter_mels=81") }, // one band more than the encoder's input holds
        { QStringLiteral("filter_fft=1700") }, // more bins than the spectrum has
    };
    WhisperCppPackage package(library);
    for (const QStringList& overrides : cases) {
        const QString folder = tinyModelFolder(overrides, overrides.join(QLatin1Char('_')));
        Expected<std::shared_ptr<WhisperPackage::Pipeline>> loaded = load(package, folder);
        ASSERT_FALSE(loaded) << overrides.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(loaded.error().message,
            QStringLiteral("The Whisper model %1/ggml-tiny.bin is damaged or incomplete; download it again.")
                .arg(folder));
    }
}

TEST_F(WhisperCppPackageTest, WithoutTheLibraryEveryLoadSaysWhy)
{
    UnavailableWhisperPackage package(QStringLiteral("The Whisper library is not installed (looked for x)."));
    Expected<std::shared_ptr<WhisperPackage::Pipeline>> loaded = load(package, dir.path());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message,
        QStringLiteral("The Whisper library is not available on this computer. The Whisper library is not installed "
                       "(looked for x)."));
}

TEST_F(WhisperCppPackageTest, DecodingOptionsMapOntoTheLibrarysParameters)
{
    const auto final = WhisperCppPackage::decodeParams(*library, true, finalOptions(QStringLiteral("de"), false));
    const whisper_full_params& f = final->params;
    EXPECT_STREQ(f.language, "de");
    EXPECT_FALSE(f.detect_language);
    EXPECT_FALSE(f.translate);
    EXPECT_FALSE(f.no_timestamps);
    EXPECT_FALSE(f.token_timestamps);
    EXPECT_FLOAT_EQ(f.temperature, 0.0f);
    EXPECT_FLOAT_EQ(f.temperature_inc, 0.2f);
    EXPECT_FLOAT_EQ(f.entropy_thold, 2.4f);
    EXPECT_FLOAT_EQ(f.logprob_thold, -1.0f);
    EXPECT_FLOAT_EQ(f.no_speech_thold, 0.6f);
    EXPECT_FALSE(f.suppress_blank);
    EXPECT_FALSE(f.print_progress || f.print_realtime || f.print_timestamps || f.print_special);
    EXPECT_EQ(f.prompt_tokens, nullptr);
    EXPECT_EQ(f.logits_filter_callback, nullptr);
    EXPECT_FALSE(f.vad);

    // A live tick: no fallback, word timings.
    const auto live = WhisperCppPackage::decodeParams(*library, true, liveOptions(QStringLiteral("en"), false));
    EXPECT_FLOAT_EQ(live->params.temperature_inc, 0.0f);
    EXPECT_TRUE(live->params.token_timestamps);

    // Which language each model and choice decodes in.
    const struct
    {
        bool multilingual;
        std::optional<QString> language;
        bool detect;
        const char* expected;
    } languages[] = {
        { true, QStringLiteral("fr"), true, "auto" },
        { true, std::nullopt, false, "en" },
        { true, QStringLiteral("xx"), false, "auto" },
        { false, QStringLiteral("de"), true, "en" },
    };
    for (const auto& c : languages) {
        const auto params
            = WhisperCppPackage::decodeParams(*library, c.multilingual, finalOptions(c.language, c.detect));
        EXPECT_STREQ(params->params.language, c.expected) << c.language.value_or(QStringLiteral("-")).toStdString();
        EXPECT_FALSE(params->params.detect_language);
    }

    // Without a worker count, a decode runs on the physical cores, up to the most that still help,
    // and never on more threads than the processors it may run on.
    EXPECT_EQ(final->params.n_threads,
        WhisperCppPackage::decodingThreads(SystemInfo::shared().coreCount(), WhisperCppPackage::usableProcessors()));
    const struct
    {
        int cores;
        int usable;
        int threads;
    } threadCases[] = { { 0, 0, 4 }, { 1, 8, 1 }, { 2, 0, 2 }, { 4, 8, 4 }, { 6, 12, 6 }, { 8, 16, 6 }, { 64, 128, 6 },
        { 8, 2, 2 }, { 0, 1, 1 } };
    for (const auto& c : threadCases)
        EXPECT_EQ(WhisperCppPackage::decodingThreads(c.cores, c.usable), c.threads) << c.cores << " " << c.usable;
    // Held to one processor (as by taskset), a decode takes one thread.
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int heldThreads
        = WhisperCppPackage::decodeParams(*library, true, finalOptions(QStringLiteral("de"), false))->params.n_threads;
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(heldThreads, 1);

    // The translation pass, a prompt, suppressed tokens and thresholds turned off.
    Options other = finalOptions(QStringLiteral("de"), true);
    other.task = WhisperPackage::DecodingTask::translate;
    other.withoutTimestamps = true;
    other.promptTokens = QList<int> { 7, 8, 9 };
    other.suppressTokens = { 2, 4 };
    other.maxInitialTimestamp = 0.5f;
    other.compressionRatioThreshold = std::nullopt;
    other.logProbThreshold = std::nullopt;
    other.noSpeechThreshold = std::nullopt;
    other.concurrentWorkerCount = 2;
    const auto params = WhisperCppPackage::decodeParams(*library, true, other);
    const whisper_full_params& p = params->params;
    EXPECT_TRUE(p.translate);
    EXPECT_TRUE(p.no_timestamps);
    ASSERT_EQ(p.prompt_n_tokens, 3);
    EXPECT_EQ(
        std::vector<whisper_token>(p.prompt_tokens, p.prompt_tokens + 3), (std::vector<whisper_token> { 7, 8, 9 }));
    EXPECT_FLOAT_EQ(p.max_initial_ts, 0.5f);
    EXPECT_FLOAT_EQ(p.entropy_thold, 0.0f);
    EXPECT_TRUE(std::isinf(p.logprob_thold) && p.logprob_thold < 0);
    EXPECT_GT(p.no_speech_thold, 1.0f);
    EXPECT_EQ(p.n_threads, 2);
    ASSERT_NE(p.logits_filter_callback, nullptr);
    std::vector<float> logits(6, 1.0f);
    p.logits_filter_callback(nullptr, nullptr, nullptr, 0, logits.data(), p.logits_filter_callback_user_data);
    EXPECT_EQ(logits, (std::vector<float> { 1.0f, 1.0f, -INFINITY, 1.0f, -INFINITY, 1.0f }));
}

TEST_F(WhisperCppPackageTest, DecodesSpeechWithTheGeneratedModelAndAnswersOnTheCallersThread)
{
    WhisperCppPackage package(library);
    Expected<std::shared_ptr<WhisperPackage::Pipeline>> pipeline = load(package, tinyModelFolder());
    ASSERT_TRUE(pipeline) << pipeline.error().message.toStdString();
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("speech"))));
    const std::vector<float> speech = SynthesizedSpeech::samples(
        QStringLiteral("please send the report"), dir.filePath(QStringLiteral("speech")), 16000, 1);
    ASSERT_FALSE(speech.empty());
    const QList<float> samples(speech.begin(), speech.end());

    // A final decode in a given language, with timestamps: the text, no words.
    QThread* resumedOn = nullptr;
    auto decode = [&](Options options) -> QCoro::Task<Expected<QList<WhisperPackage::Result>>> {
        Expected<QList<WhisperPackage::Result>> results = co_await (*pipeline)->transcribe(samples, options);
        resumedOn = QThread::currentThread();
        co_return results;
    };
    Expected<QList<WhisperPackage::Result>> final = await(decode(finalOptions(QStringLiteral("en"), false)));
    ASSERT_TRUE(final) << final.error().message.toStdString();
    EXPECT_EQ(resumedOn, QThread::currentThread());
    ASSERT_EQ(final->size(), 1);
    EXPECT_EQ(final->front().text, QStringLiteral("Hello tiny model"));
    EXPECT_EQ(final->front().language, QStringLiteral("en"));
    ASSERT_EQ(final->front().segments.size(), 1);
    EXPECT_FALSE(final->front().segments.front().words);

    // A live tick that leaves the language to detection, without timestamps: words with their
    // probabilities, " mod" + "el" joined into one word.
    Options live = liveOptions(std::nullopt, true);
    live.withoutTimestamps = true;
    Expected<QList<WhisperPackage::Result>> ticked = await((*pipeline)->transcribe(samples, live));
    ASSERT_TRUE(ticked) << ticked.error().message.toStdString();
    ASSERT_EQ(ticked->size(), 1);
    EXPECT_EQ(ticked->front().language, QStringLiteral("de"));
    ASSERT_TRUE(ticked->front().segments.front().words);
    const QList<WhisperPackage::WordTiming> words = *ticked->front().segments.front().words;
    QStringList texts;
    for (const WhisperPackage::WordTiming& word : words) {
        texts << word.word;
        EXPECT_GT(word.probability, 0.9f);
        EXPECT_LE(word.probability, 1.0f);
        EXPECT_LE(word.start, word.end);
    }
    EXPECT_EQ(texts, QStringList({ "Hello", "tiny", "model" }));

    // Too little audio to decode gives no result rather than an error.
    Expected<QList<WhisperPackage::Result>> blip = await((*pipeline)->transcribe(samples.mid(0, 800), live));
    ASSERT_TRUE(blip);
    EXPECT_TRUE(blip->isEmpty());
}

} // namespace
