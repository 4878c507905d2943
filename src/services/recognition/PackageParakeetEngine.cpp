/*
 * Turns a Parakeet model id into a working recognizer and recordings into text, both through the
 * on-device audio package. A load queues its completion, then runs download, load and check as one
 * coroutine that publishes the new recognizer and ends in finishPreparation, where the queued
 * callers are answered. Recorded bytes pass through a temporary file, a mono mix and a 16 kHz
 * conversion before they join the path for ready samples. Loading and transcription meet in the
 * recognizer, its version and the current model id, which change together once a preparation
 * succeeds.
 */
#include "services/recognition/PackageParakeetEngine.h"

#include "platform/AudioFile.h"
#include "platform/Resampler.h"
#include "platform/SystemLog.h"
#include "services/recognition/TemporaryAudioFile.h"

#include <QPointer>
#include <cmath>

namespace {

constexpr double kRecognizerRate = 16000.0;
// The download and the cache check must use the same precision, or isModelCached would answer for
// other files than the ones prepare fetches.
constexpr auto kEncoderPrecision = AudioMLPackage::EncoderPrecision::int8;

// The payload stays empty here, so cases whose text needs a model id or a detail are built at
// their own call sites.
Unexpected<Error> parakeetFailure(ParakeetError::Case kind)
{
    return unexpected(ParakeetError(kind).toError());
}

// The recording's samples at 16 kHz mono; the converter's failure is audioFormatError.
Expected<QList<float>> recognizerSamples(const QString& path)
{
    QString error;
    std::unique_ptr<AudioFileReader> reader = AudioFileReader::open(path, &error);
    if (!reader)
        return unexpected(Error(error));
    const AudioFormat format = reader->format();
    const qint64 frames = reader->frameCount();
    std::unique_ptr<Resampler> resampler = Resampler::create(format.sampleRate, kRecognizerRate);
    if (!resampler || format.channelCount < 1 || frames < 0)
        return parakeetFailure(ParakeetError::Case::audioFormatError);

    AudioBuffer input;
    if (reader->read(input, frames) < 0)
        return unexpected(Error(QStringLiteral("The recording could not be read.")));
    std::vector<float> mono;
    mixDownToMono(input.channels, input.frameLength(), mono);
    // The per-channel samples are dropped once the mono mix exists, so they are not held in memory
    // beside the converted copy.
    input.channels.clear();

    // The expected output length, rounded up: 44101 frames at 44100 Hz give 16000.36, so 16001
    // samples. An empty recording still reserves room for one.
    const auto capacity = std::max<qint64>(1, qint64(std::ceil(double(frames) * kRecognizerRate / format.sampleRate)));
    std::vector<float> converted;
    converted.reserve(std::size_t(capacity));
    if (!resampler->process(mono.data(), mono.size(), converted) || !resampler->flush(converted))
        return parakeetFailure(ParakeetError::Case::audioFormatError);
    // Whatever process and flush deliver beyond the expected length is cut off, so the result
    // never outlasts the recording by more than the rounding.
    if (qint64(converted.size()) > capacity)
        converted.resize(std::size_t(capacity));
    return QList<float>(converted.begin(), converted.end());
}

} // namespace

PackageParakeetEngine::PackageParakeetEngine(AudioMLPackage& package, QObject* parent)
    : ParakeetEngine(parent)
    , m_package(package)
{
    qCInfo(parakeetLog) << "ParakeetEngine initialized";
}

// Loading, the cache check and the choice of result language all go through this exact,
// case-sensitive match. An id missing here is refused by loadModel and reported as not cached.
std::optional<PackageParakeetEngine::ModelVersion> PackageParakeetEngine::modelVersion(const QString& modelId)
{
    if (modelId == QLatin1String("parakeet-tdt-0.6b-v2"))
        return ModelVersion::v2;
    if (modelId == QLatin1String("parakeet-tdt-0.6b-v3"))
        return ModelVersion::v3;
    if (modelId == QLatin1String("parakeet-tdt-ctc-110m"))
        return ModelVersion::tdtCtc110m;
    if (modelId == QLatin1String("parakeet-ja-0.6b"))
        return ModelVersion::japanese;
    return std::nullopt;
}

// The completion runs inside this call for an unsupported id or a model that is already usable;
// otherwise it is queued until the running preparation ends.
void PackageParakeetEngine::loadModel(const AIModel& model, LoadCompletion completion)
{
    const std::optional<ModelVersion> version = modelVersion(model.id);
    if (!version) {
        completion(unexpected(ParakeetError::unsupportedModel(model.id).toError()));
        return;
    }
    // After a failed preparation m_isAvailable is false while the earlier recognizer and id
    // remain, so asking for that same model prepares it again.
    if (m_currentModelID == model.id && m_isAvailable && m_recognizer) {
        completion(Expected<void>());
        return;
    }
    m_pendingCompletions[model.id] << std::move(completion);
    // A repeated id keeps its first place in the order; its further completions join the list
    // under that id.
    if (!m_pendingOrder.contains(model.id))
        m_pendingOrder << model.id;
    if (m_loadTaskRunning)
        return;
    // Set before prepare is called, because the coroutine runs at once up to its first real wait.
    // If it ended without waiting, setting the flag afterwards would leave it true and block later
    // loads.
    m_loadTaskRunning = true;
    setLoading(true);
    setLoadingProgress(0.0);
    setLoadingStage(QStringLiteral("Preparing Parakeet…"));
    static_cast<void>(prepare(model, *version));
}

// Model and version are taken by value because the coroutine outlives the caller's references. Any
// failure leaves through finishPreparation, which must run once per preparation while the engine
// exists.
QCoro::Task<> PackageParakeetEngine::prepare(AIModel model, ModelVersion version)
{
    QPointer<PackageParakeetEngine> self(this);
    const AudioMLPackage::ProgressHandler progress = [self](const AudioMLPackage::Progress& report) {
        // Reports come from the package's threads; each is applied on the main thread on its own.
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, report] {
                if (self)
                    self->applyProgress(report);
            },
            Qt::QueuedConnection);
    };

    const Expected<QString> folder = co_await m_package.downloadParakeetModels(version, kEncoderPrecision, progress);
    // The engine may have been destroyed during the wait. Its members are then off limits, and the
    // queued completions have gone with it unanswered.
    if (!self)
        co_return;
    if (!folder) {
        finishPreparation(model.id, unexpected(folder.error()));
        co_return;
    }
    const Expected<std::shared_ptr<AudioMLPackage::ParakeetModels>> models
        = co_await m_package.loadParakeetModels(*folder, version, progress);
    if (!self)
        co_return;
    if (!models) {
        finishPreparation(model.id, unexpected(models.error()));
        co_return;
    }
    std::shared_ptr<AudioMLPackage::ParakeetRecognizer> recognizer = m_package.makeParakeetRecognizer(*models);
    // Checked before any member changes, so an unusable recognizer does not replace an earlier
    // one.
    if (!recognizer || !recognizer->isAvailable()) {
        finishPreparation(model.id,
            unexpected(ParakeetError(ParakeetError::Case::modelLoadFailed,
                QStringLiteral("The on-device audio package returned an unavailable Parakeet model."))
                           .toError()));
        co_return;
    }

    // The whole state is in place before finishPreparation answers the callers, so a completion
    // can transcribe straight away. m_loadTaskRunning is still true during these signals, so a
    // request for another model made from one of them is queued instead of starting a second
    // preparation.
    m_recognizer = std::move(recognizer);
    m_loadedVersion = version;
    m_currentModelID = model.id;
    emit currentModelIDChanged();
    setLoadedModelName(model.name);
    setAvailable(true);
    setLoading(false);
    setLoadingProgress(1.0);
    setLoadingStage(QStringLiteral("Ready"));
    finishPreparation(model.id, Expected<void>());
}

void PackageParakeetEngine::finishPreparation(const QString& modelId, const Expected<void>& result)
{
    if (!result) {
        qCInfo(parakeetLog).noquote() << "Parakeet preparation failed:" << result.error().message;
        // An earlier recognizer, its id and its progress stay as they were.
        setAvailable(false);
        setLoading(false);
        setLoadingStage(QStringLiteral("Parakeet unavailable — Whisper fallback"));
    }
    // Cleared before the callers hear the outcome, so one that asks again from its completion starts
    // a new preparation instead of waiting for one that has ended.
    m_loadTaskRunning = false;
    resolvePendingCompletions(modelId, result);
}

// Callers of the prepared model get its result first, then the others get loadSuperseded whether
// or not the preparation succeeded. With requests A, B, C, B while A is prepared, A is answered,
// then both B callers, then C.
void PackageParakeetEngine::resolvePendingCompletions(const QString& modelId, const Expected<void>& result)
{
    const QList<LoadCompletion> served = m_pendingCompletions.take(modelId);
    m_pendingOrder.removeAll(modelId);
    // Both containers are emptied before any completion runs, because a completion may call
    // loadModel and add new entries that belong to the next preparation.
    const QMap<QString, QList<LoadCompletion>> superseded = std::exchange(m_pendingCompletions, {});
    const QStringList supersededOrder = std::exchange(m_pendingOrder, {});
    for (const LoadCompletion& completion : served)
        completion(result);
    for (const QString& id : supersededOrder) {
        for (const LoadCompletion& completion : superseded.value(id))
            completion(parakeetFailure(ParakeetError::Case::loadSuperseded));
    }
}

void PackageParakeetEngine::applyProgress(const AudioMLPackage::Progress& report)
{
    // A report that arrives after the preparation ended would undo its "Ready" or failure text.
    if (!m_loadTaskRunning)
        return;
    setLoadingProgress(report.fractionCompleted);
    switch (report.phase) {
    case AudioMLPackage::Progress::Phase::downloading:
        setLoadingStage(QStringLiteral("Downloading Parakeet model…"));
        break;
    case AudioMLPackage::Progress::Phase::compiling:
        setLoadingStage(QStringLiteral("Loading ") + report.modelName + QStringLiteral("…"));
        break;
    case AudioMLPackage::Progress::Phase::listingRepository:
        setLoadingStage(QStringLiteral("Finding Parakeet model…"));
        break;
    }
}

// Emits on each call, even when the value stays the same, so two failures in a row send the signal
// twice.
void PackageParakeetEngine::setAvailable(bool available)
{
    m_isAvailable = available;
    emit isAvailableChanged(available);
}

bool PackageParakeetEngine::isModelCached(const QString& modelId) const
{
    const std::optional<ModelVersion> version = modelVersion(modelId);
    return version
        && m_package.parakeetModelsExist(
            AudioMLPackage::parakeetRepositoryFolder(*version), *version, kEncoderPrecision);
}

QCoro::Task<Expected<WhisperTranscriptionResult>> PackageParakeetEngine::transcribeSamples(QList<float> samples)
{
    // The model is checked before the samples, so empty samples without a model give
    // modelNotLoaded, whereas transcribe reports empty audio first.
    if (!m_recognizer || !m_loadedVersion)
        co_return parakeetFailure(ParakeetError::Case::modelNotLoaded);
    if (samples.isEmpty())
        co_return parakeetFailure(ParakeetError::Case::noAudioData);
    // The language follows the model the engine was asked for, read before the wait.
    const bool japanese = m_currentModelID && modelVersion(*m_currentModelID) == ModelVersion::japanese;
    const int decoderLayers = *m_loadedVersion == ModelVersion::tdtCtc110m ? 1 : 2;
    // This copy keeps the recognizer alive if a new model replaces m_recognizer during the wait.
    // No member is used after the wait, so the engine's lifetime needs no check there.
    std::shared_ptr<AudioMLPackage::ParakeetRecognizer> recognizer = m_recognizer;
    const Expected<QString> text = co_await recognizer->transcribe(
        std::move(samples), recognizer->makeDecoderState(decoderLayers), std::nullopt);
    if (!text)
        co_return unexpected(text.error());
    WhisperTranscriptionResult result;
    result.outputText = text->trimmed();
    result.originalText = result.outputText;
    result.detectedLanguage = japanese ? QStringLiteral("ja") : QStringLiteral("en");
    co_return result;
}

QCoro::Task<Expected<WhisperTranscriptionResult>> PackageParakeetEngine::transcribe(QByteArray audio)
{
    if (audio.isEmpty())
        co_return parakeetFailure(ParakeetError::Case::noAudioData);
    const Expected<std::shared_ptr<TemporaryAudioFile>> file
        = TemporaryAudioFile::write(QStringLiteral("parakeet-input"), audio);
    if (!file)
        co_return unexpected(file.error());
    // Reading and converting happen on the calling thread before the first wait, so a long
    // recording holds that thread for as long as they take.
    Expected<QList<float>> samples = recognizerSamples((*file)->path());
    if (!samples)
        co_return unexpected(samples.error());
    co_return co_await transcribeSamples(std::move(*samples));
}
