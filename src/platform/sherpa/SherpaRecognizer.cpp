/*
 * Loads speech models through the sherpa-onnx C interface and turns samples or recordings into
 * text. A load first tries the files in a forked child process and then creates the recognizer in
 * this one. The resulting handle is shared by reference count between the wrapper classes and the
 * queued work that uses it. The wrappers implement the audio package's interfaces by running each
 * transcription on a SerialQueue, where recognize() makes a stream, feeds it, decodes it and reads
 * the JSON result. Loading and recognizing block their thread, so they belong on a worker.
 * Exceptions from the library come back as Expected errors.
 */
#include "platform/sherpa/SherpaRecognizer.h"

#include "platform/AudioFile.h"
#include "platform/Resampler.h"
#include "platform/SerialQueue.h"
#include "platform/sherpa/SherpaFailures.h"
#include "platform/sherpa/SherpaOnnxLibrary.h"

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
#include <limits>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using sherpa::kSampleRate;
using SherpaFailures::exceptionText;
using SherpaFailures::failure;

// Between 1 and 4 threads: a machine with 16 cores gives 4, one with 2 gives 2, and a count that
// could not be found out still gives at least 1.
int libraryThreads()
{
    return std::clamp(QThread::idealThreadCount(), 1, 4);
}

// The library's configuration for the model files of `kind`, with the strings it points to.
class RecognizerConfig
{
public:
    // The library takes paths as C strings, so each one is encoded into a member that lives as
    // long as the configuration pointing at it. The object must therefore outlive the library call
    // that is given get().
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
        // Only the part that belongs to `kind` is filled. The others stay zero from the
        // initializer of m_config, which tells the library that they are not used.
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
    // m_config holds raw pointers into the byte arrays of this very object, so it is not to be
    // copied apart from them.
    RecognizerConfig(const RecognizerConfig&) = delete;
    RecognizerConfig& operator=(const RecognizerConfig&) = delete;

    const sherpa::OfflineRecognizerConfig* get() const { return &m_config; }

private:
    const QByteArray m_encoder;
    const QByteArray m_decoder;
    const QByteArray m_joiner;
    const QByteArray m_model;
    const QByteArray m_tokens;
    // The braces zero every field, including the many that the constructor never names.
    sherpa::OfflineRecognizerConfig m_config {};
};

// The kind the files loaded as and their identity, size and times, as the record of a folder that
// loaded. The status-change time is in it because the system sets it on every write and rename, where
// the modification time can be put back ("cp -p", a restore) on a file that is no longer the one that
// loaded.
QByteArray filesSignature(SherpaAudioMLPackage::ModelKind kind, const SherpaAudioMLPackage::ModelFiles& files)
{
    // A Parakeet folder gives "kind 0" and then a line each for encoder, decoder, joiner and
    // tokens; a SenseVoice folder gives "kind 1", model and tokens. The number is the enumerator's
    // position, so reordering ModelKind changes what the records already on disk mean.
    QByteArray signature = "kind " + QByteArray::number(int(kind)) + '\n';
    for (const QString& path : { files.encoder, files.decoder, files.joiner, files.model, files.tokens }) {
        if (path.isEmpty())
            continue;
        struct stat info = {};
        // One unreadable file empties the whole signature, and the caller never takes an empty
        // signature as a match.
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
    // The folder is taken from the tokens file because every kind has one, whereas the other paths
    // may be empty.
    const QDir folder = QFileInfo(files.tokens).absoluteDir();
    const QByteArray signature = filesSignature(kind, files);
    QFile record(folder.filePath(kLoadedRecord));
    // The record holds a single signature. A folder used in turn with its int8 and its
    // full-precision files is thus checked again at each switch, since the file names differ.
    if (!signature.isEmpty() && record.open(QIODevice::ReadOnly) && record.readAll() == signature)
        return {};
    record.close();

    // Built before the fork, so that the child has nothing left to prepare and goes straight into
    // the library call.
    const RecognizerConfig config(kind, files);
    // One message serves every way the check can fail: a null recognizer, an exception, a process
    // that ended early, a lost child and a load that took too long.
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
        // The exit code starts as 1 and turns 0 only when a recognizer was really made, so an
        // exception or a null result reads as failure in the parent. The recognizer is not
        // destroyed, because its memory goes with the process.
        try {
            if (library.api().CreateOfflineRecognizer(config.get()))
                code = 0;
        } catch (...) { }
        // A plain exit() would run the exit handlers and static destructors inherited from the
        // parent and write out its buffered output a second time.
        _exit(code);
    }
    QElapsedTimer timer;
    timer.start();
    int status = 0;
    for (;;) {
        // With WNOHANG the call returns 0 while the child still runs, which leaves room for the
        // time limit below. The loop looks every 20 ms, so a load of one second takes about 50
        // rounds, and the calling thread is held throughout.
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        // An interrupted wait is simply tried again. After any other error the child's outcome
        // cannot be learned, so the model is not accepted.
        if (done < 0 && errno != EINTR)
            return broken();
        if (timer.elapsed() > kCheckLimitMs) {
            // The second, blocking wait collects the killed child, which would otherwise stay
            // behind as a zombie process.
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return broken();
        }
        QThread::msleep(20);
    }
    // A child that ended by a signal fails the first test, and one that the library ended with an
    // error code fails the second.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return broken();
    // QSaveFile puts the record in place only on commit, so a half-written one is never read. A
    // failure to save is ignored, as it costs no more than another check next time. The signature
    // dates from before the child ran, so a file replaced during the check will not match it
    // later.
    QSaveFile save(folder.filePath(kLoadedRecord));
    if (save.open(QIODevice::WriteOnly)) {
        save.write(signature);
        save.commit();
    }
    return {};
}

// A recording's samples at 16 kHz mono.
Expected<std::vector<float>> recognizerSamples(const QString& path)
{
    QString error;
    std::unique_ptr<AudioFileReader> reader = AudioFileReader::open(path, &error);
    if (!reader)
        return failure(error.isEmpty() ? QStringLiteral("The recording could not be opened.") : error);
    const AudioFormat format = reader->format();
    // The recording is read in one piece, so memory use grows with its length.
    const qint64 frames = reader->frameCount();
    std::unique_ptr<Resampler> resampler = Resampler::create(format.sampleRate, kSampleRate);
    if (!resampler || format.channelCount < 1 || frames < 0)
        return failure(QStringLiteral("The recording's audio format cannot be converted."));
    AudioBuffer input;
    if (reader->read(input, frames) < 0)
        return failure(QStringLiteral("The recording could not be read."));
    std::vector<float> mono;
    mixDownToMono(input.channels, input.frameLength(), mono);
    // Only the mono mix is needed from here on, so the channels are let go before the conversion
    // asks for more memory.
    input.channels.clear();
    if (format.sampleRate == kSampleRate)
        return mono;
    std::vector<float> converted;
    // Room for the expected output, so that the vector need not grow step by step: 10 seconds at
    // 44100 Hz are 441000 samples, which gives 160000 plus 1. It is only an estimate, and the
    // vector can still grow beyond it.
    converted.reserve(std::size_t(std::ceil(double(mono.size()) * kSampleRate / format.sampleRate)) + 1);
    // flush() has to follow process(), since it delivers the samples that the resampler still
    // holds back; without it the end of the recording could be cut off.
    if (!resampler->process(mono.data(), mono.size(), converted) || !resampler->flush(converted))
        return failure(QStringLiteral("The recording's audio format cannot be converted."));
    return converted;
}

// Carries a loaded recognizer through the package's interface. parakeetRecognizer() casts back to
// this class to take the handle out again, and holding the object keeps the model in memory.
class SherpaParakeetModels final : public AudioMLPackage::ParakeetModels
{
public:
    explicit SherpaParakeetModels(std::shared_ptr<const SherpaRecognizer> recognizer)
        : handle(std::move(recognizer))
    { }
    std::shared_ptr<const SherpaRecognizer> handle;
};

// The library keeps a transducer's decoder state inside each transcription, so the state carries nothing.
class SherpaDecoderState final : public AudioMLPackage::ParakeetDecoderState
{ };

// Transcribes samples with a shared handle on the queue it was given. The handle is null when the
// models did not come from this package; the object then reports itself unavailable and each
// transcription fails.
class SherpaParakeetRecognizer final : public AudioMLPackage::ParakeetRecognizer
{
public:
    SherpaParakeetRecognizer(std::shared_ptr<const SherpaRecognizer> handle, std::shared_ptr<SerialQueue> queue)
        : m_handle(std::move(handle))
        , m_queue(std::move(queue))
    { }
    bool isAvailable() const override { return m_handle != nullptr; }
    std::shared_ptr<AudioMLPackage::ParakeetDecoderState> makeDecoderState(int) override
    {
        // The argument is ignored, as there is no state here for it to shape.
        return std::make_shared<SherpaDecoderState>();
    }
    // The language is the model's own: Parakeet models are single-language or detect it themselves.
    QCoro::Task<Expected<QString>> transcribe(
        QList<float> samples, std::shared_ptr<AudioMLPackage::ParakeetDecoderState>, std::optional<QString>) override
    {
        if (!m_handle)
            co_return failure(QStringLiteral("The Parakeet model is not loaded."));
        // The queue is copied into the coroutine and the handle into the task, so neither depends
        // on this object still being there when the work runs or the coroutine resumes.
        std::shared_ptr<SerialQueue> queue = m_queue;
        co_return co_await queue->run([handle = m_handle, samples = std::move(samples)] {
            // The samples must already be 16 kHz mono, because recognize() passes them on at that
            // rate without converting them.
            return handle->recognize(std::vector<float>(samples.cbegin(), samples.cend()), false);
        });
    }

private:
    std::shared_ptr<const SherpaRecognizer> m_handle;
    std::shared_ptr<SerialQueue> m_queue;
};

// Transcribes whole recordings. Whether the language tag goes in front of the text is fixed when
// the object is made, as it depends on the kind of model behind the handle.
class SherpaFileRecognizer final : public AudioMLPackage::FileRecognizer
{
public:
    SherpaFileRecognizer(
        std::shared_ptr<const SherpaRecognizer> handle, std::shared_ptr<SerialQueue> queue, bool withLanguageTag)
        : m_handle(std::move(handle))
        , m_queue(std::move(queue))
        , m_withLanguageTag(withLanguageTag)
    { }
    QCoro::Task<Expected<QString>> transcribeFile(QString path) override
    {
        std::shared_ptr<SerialQueue> queue = m_queue;
        // Reading and converting the file happen inside the task as well, so the calling thread
        // does none of that work.
        co_return co_await queue->run([handle = m_handle, path, tagged = m_withLanguageTag]() -> Expected<QString> {
            const Expected<std::vector<float>> samples = recognizerSamples(path);
            if (!samples)
                return unexpected(samples.error());
            return handle->recognize(*samples, tagged);
        });
    }

private:
    std::shared_ptr<const SherpaRecognizer> m_handle;
    std::shared_ptr<SerialQueue> m_queue;
    bool m_withLanguageTag;
};

} // namespace

// Takes ownership of `recognizer`, which must not be null and must come from the same library.
SherpaRecognizer::SherpaRecognizer(
    std::shared_ptr<const SherpaOnnxLibrary> library, const sherpa::OfflineRecognizer* recognizer)
    : m_library(std::move(library))
    , m_recognizer(recognizer)
{ }

SherpaRecognizer::~SherpaRecognizer()
{
    // Runs on whichever thread drops the last reference. A queued task holds one of its own, so
    // the model is never destroyed under a running transcription. m_library is still valid here
    // because members are destroyed after this body.
    m_library->api().DestroyOfflineRecognizer(m_recognizer);
}

// Blocks until the model is loaded, and for files without a matching record it loads them twice:
// once in the child and once here. A library that did not open arrives as the error in `opened`
// and is turned into the message for an unavailable package.
Expected<std::shared_ptr<const SherpaRecognizer>> SherpaRecognizer::load(
    const Expected<std::shared_ptr<const SherpaOnnxLibrary>>& opened, SherpaAudioMLPackage::ModelKind kind,
    SherpaAudioMLPackage::ModelFiles files)
{
    if (!opened)
        return failure(SherpaFailures::unavailableMessage(opened.error()));
    std::shared_ptr<const SherpaOnnxLibrary> library = *opened;
    // This has to come before the load below, since a fault on which the library ends the process
    // cannot be caught by the try block.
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
    return std::shared_ptr<const SherpaRecognizer>(std::make_shared<SherpaRecognizer>(std::move(library), recognizer));
}

// Each call makes a stream of its own and destroys it before returning, so nothing carries over
// from one transcription to the next.
Expected<QString> SherpaRecognizer::recognize(const std::vector<float>& samples, bool withLanguageTag) const
{
    // The library counts samples in an int32_t. The limit of 2147483647 samples is about 37 hours
    // at 16 kHz; beyond it the cast below would no longer hold the length.
    if (samples.size() > std::size_t(std::numeric_limits<int32_t>::max()))
        return failure(QStringLiteral("The recording is too long to transcribe on this computer."));
    const sherpa::Api& api = m_library->api();
    // Declared outside the try block so that the handler can destroy a stream that was made before
    // the fault.
    const sherpa::OfflineStream* stream = nullptr;
    QByteArray json;
    try {
        stream = api.CreateOfflineStream(m_recognizer);
        if (!stream)
            return failure(QStringLiteral("The speech model could not start a transcription."));
        api.AcceptWaveformOffline(stream, kSampleRate, samples.data(), int32_t(samples.size()));
        api.DecodeOfflineStream(m_recognizer, stream);
        if (const char* result = api.GetOfflineStreamResultAsJson(stream)) {
            // The text belongs to the library and is gone after the next call, so it is copied
            // first.
            json = QByteArray(result);
            api.DestroyOfflineStreamResultJson(result);
        }
        api.DestroyOfflineStream(stream);
    } catch (...) {
        if (stream)
            api.DestroyOfflineStream(stream);
        return failure(QStringLiteral("The speech model failed: %1").arg(exceptionText(std::current_exception())));
    }
    // A null result or malformed JSON ends up as an empty object here and so fails the test for
    // "text".
    const QJsonObject result = QJsonDocument::fromJson(json).object();
    if (!result.contains(QLatin1String("text")))
        return failure(QStringLiteral("The speech model gave no result."));
    // Text that is present but empty counts as a result, not as a failure. When a tag is wanted
    // and the JSON has no "lang", an empty string is put in front and the text stays as it was.
    QString text = result.value(QLatin1String("text")).toString();
    // SenseVoice names the language it heard as a tag such as "<|zh|>", which the engine reads.
    if (withLanguageTag)
        text.prepend(result.value(QLatin1String("lang")).toString());
    return text;
}

std::shared_ptr<AudioMLPackage::ParakeetModels> SherpaRecognizer::parakeetModels(
    std::shared_ptr<const SherpaRecognizer> recognizer)
{
    return std::make_shared<SherpaParakeetModels>(std::move(recognizer));
}

std::shared_ptr<AudioMLPackage::ParakeetRecognizer> SherpaRecognizer::parakeetRecognizer(
    const std::shared_ptr<AudioMLPackage::ParakeetModels>& models, std::shared_ptr<SerialQueue> queue)
{
    // The cast gives null both for null models and for models of another class. Either way the
    // caller gets a recognizer, one whose isAvailable() is false, rather than a null pointer.
    const auto* loaded = dynamic_cast<const SherpaParakeetModels*>(models.get());
    return std::make_shared<SherpaParakeetRecognizer>(loaded ? loaded->handle : nullptr, std::move(queue));
}

std::shared_ptr<AudioMLPackage::FileRecognizer> SherpaRecognizer::fileRecognizer(
    std::shared_ptr<const SherpaRecognizer> recognizer, std::shared_ptr<SerialQueue> queue, bool withLanguageTag)
{
    // The recognizer shares the caller's queue, so its transcriptions take turns with whatever
    // else runs there.
    return std::make_shared<SherpaFileRecognizer>(std::move(recognizer), std::move(queue), withLanguageTag);
}
