/*
 * Finds, downloads and loads speech models for the sherpa-onnx library. findModelFiles() looks in
 * a folder for the files a model kind needs, ensureModelFiles() fetches them from a hub repository
 * when they are not complete, and SherpaRecognizer::load() opens them. For Parakeet the caller
 * downloads first and then loads from the folder it got back; SenseVoice and Paraformer do both in
 * loadFileModel(). All of it shares one OnDemandLibrary, and the recognizer loads run on m_queue,
 * away from the caller's thread of control.
 */
#include "platform/sherpa/SherpaAudioMLPackage.h"

#include "platform/AppPaths.h"
#include "platform/EngineFiles.h"
#include "platform/HubClient.h"
#include "platform/OnDemandLibrary.h"
#include "platform/SerialQueue.h"
#include "platform/sherpa/SherpaFailures.h"
#include "platform/sherpa/SherpaOnnxLibrary.h"
#include "platform/sherpa/SherpaRecognizer.h"
#include "platform/sherpa/SherpaVoiceActivity.h"
#include "sherpa/SherpaLocations.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace {

using SherpaFailures::failure;
using SherpaFailures::unavailableMessage;

// These names are both the stems of the file names and the keys by which findModelFiles() fills
// its fields. A new part needs a branch there too, or its path ends up in `model`.
QStringList partsOf(SherpaAudioMLPackage::ModelKind kind)
{
    if (kind == SherpaAudioMLPackage::ModelKind::parakeet)
        return { QStringLiteral("encoder"), QStringLiteral("decoder"), QStringLiteral("joiner") };
    return { QStringLiteral("model") };
}

// A part's file names, the precision's own form first.
QStringList candidateNames(const QString& part, AudioMLPackage::EncoderPrecision precision)
{
    // Both forms are returned, so the precision is a preference: asked for int8, a part with only
    // "encoder.onnx" is still found.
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

// Gives the full paths of a complete model, or nothing when the token table or a part is missing.
// Each part is looked up on its own, so one model may mix precisions: with int8 asked for,
// encoder.int8.onnx, decoder.onnx and joiner.int8.onnx together count as complete.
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
        // Neither form of this part is there, and a model with a part missing is no use to the
        // caller.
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
    // Reached only by a value that none of the cases names. Without a default case, compilers can
    // warn when a new version has no repository.
    return {};
}

// The choice must match the folder and the model kind that loadFileModel() derives from the same
// flag.
QString SherpaAudioMLPackage::fileModelRepository(bool paraformer)
{
    return paraformer ? QStringLiteral("csukuangfj/sherpa-onnx-paraformer-zh-2023-09-14")
                      : QStringLiteral("csukuangfj/sherpa-onnx-sense-voice-zh-en-ja-ko-yue-2024-07-17");
}

// Opens the library at once, so a library that cannot be loaded is reported here and no package is
// made.
Expected<std::unique_ptr<SherpaAudioMLPackage>> SherpaAudioMLPackage::create(
    const Locations& locations, HubClient* hub, QObject* parent)
{
    Expected<std::shared_ptr<const SherpaOnnxLibrary>> library = SherpaOnnxLibrary::load(locations.library);
    if (!library)
        return unexpected(library.error());
    return std::unique_ptr<SherpaAudioMLPackage>(new SherpaAudioMLPackage(
        std::make_shared<OnDemandLibrary<SherpaOnnxLibrary>>(std::move(library)), locations, hub, parent));
}

// Hands over a function that opens the library in place of an opened one, so this cannot report a
// load failure; that shows up later, in unavailableReason() or when a model is asked for. The
// lambda has its own copy of the path because it outlives `locations`.
std::unique_ptr<SherpaAudioMLPackage> SherpaAudioMLPackage::createOpeningOnFirstUse(
    const Locations& locations, HubClient* hub, QObject* parent)
{
    auto library = std::make_shared<OnDemandLibrary<SherpaOnnxLibrary>>(
        [path = locations.library] { return SherpaOnnxLibrary::load(path); });
    return std::unique_ptr<SherpaAudioMLPackage>(new SherpaAudioMLPackage(std::move(library), locations, hub, parent));
}

// Voice activity has a queue apart from the one for models, so its work does not line up behind a
// long model load.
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

// Starts no download: the voice activity model is a file at a fixed location, and the progress
// handler is left unused.
QCoro::Task<Expected<std::shared_ptr<AudioMLPackage::VoiceActivityManager>>>
SherpaAudioMLPackage::makeVoiceActivityManager(VoiceActivityOptions options, ProgressHandler)
{
    return SherpaVoiceActivity::load(m_library, m_sileroModel, options.threshold, m_vadQueue);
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
    // The file is there but has not been opened yet, so this means "no reason known so far";
    // opening it may still fail.
    return std::nullopt;
}

// Makes sure `folder` holds a complete model, downloading it if needed. The order is library,
// local files, listing, download, so a model already on disk needs neither hub nor network.
// Success means that findModelFiles() found every part.
QCoro::Task<Expected<void>> SherpaAudioMLPackage::ensureModelFiles(
    QString repository, QString folder, ModelKind kind, EncoderPrecision precision, ProgressHandler progress)
{
    // No model is fetched for a library that cannot run it.
    std::shared_ptr<SerialQueue> queue = m_queue;
    // Runs on the queue because the first get() may have to open the library. The local `queue`
    // keeps the queue alive while this coroutine is suspended.
    const Expected<std::shared_ptr<const SherpaOnnxLibrary>> opened
        = co_await queue->run([library = m_library] { return library->get(); });
    if (!opened)
        co_return failure(unavailableMessage(opened.error()));
    if (findModelFiles(folder, kind, precision))
        co_return Expected<void>();
    // A QPointer turns null when the client is deleted, which can happen during the listing; hence
    // the second test of `hub` before the download.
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
            // The whole path is compared, so a file of the same name in a subfolder of the
            // repository does not count. The first listed form wins, which leaves the other
            // precision out of the download.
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
    // Two gaps are caught here. Parakeet needs 3 parts and the token table, 4 files. If the joiner
    // is listed in neither form, `wanted` has 3 names and fails the second test; if tokens.txt is
    // not listed, `wanted` has 4 names but `files` only 3, which fails the first.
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
    // Looks at the disk again, so that success rests on the files being there and not on the
    // download's own report.
    if (!findModelFiles(folder, kind, precision))
        co_return failure(QStringLiteral("The model's files are not complete in %1.").arg(folder));
    co_return Expected<void>();
}

// Returns the folder, which the caller then passes to loadParakeetModels(); nothing is loaded here
// beyond the library itself.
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

// Loads from disk only and never downloads, so an incomplete folder is an error. The version is
// not needed, since the file names are the same for each Parakeet model.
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
    // The job gets its own copies of the library handle and the paths, so it does not reach back
    // into this object while it runs. get() opens the library here if nothing has done so before.
    const Expected<std::shared_ptr<const SherpaRecognizer>> loaded
        = co_await queue->run([library = m_library, files = *files] {
              return SherpaRecognizer::load(library->get(), ModelKind::parakeet, files);
          });
    if (!loaded)
        co_return unexpected(loaded.error());
    co_return SherpaRecognizer::parakeetModels(*loaded);
}

// Passes on the queue that also runs the model loads.
std::shared_ptr<AudioMLPackage::ParakeetRecognizer> SherpaAudioMLPackage::makeParakeetRecognizer(
    std::shared_ptr<ParakeetModels> models)
{
    return SherpaRecognizer::parakeetRecognizer(models, m_queue);
}

// The precision sets only the order of the search, so a folder with just the int8 files also
// counts when another precision is asked for.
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

// Expects the files to be in place already; loadFileModel() sees to that before it calls this.
QCoro::Task<Expected<std::shared_ptr<AudioMLPackage::FileRecognizer>>> SherpaAudioMLPackage::loadFileRecognizer(
    QString folder, ModelKind kind, EncoderPrecision precision)
{
    const std::optional<ModelFiles> files = findModelFiles(folder, kind, precision);
    if (!files)
        co_return failure(QStringLiteral("The model's files are not complete in %1.").arg(folder));
    std::shared_ptr<SerialQueue> queue = m_queue;
    const Expected<std::shared_ptr<const SherpaRecognizer>> loaded = co_await queue->run(
        [library = m_library, kind, files = *files] { return SherpaRecognizer::load(library->get(), kind, files); });
    if (!loaded)
        co_return unexpected(loaded.error());
    // The last argument is true for SenseVoice and false for Paraformer.
    co_return SherpaRecognizer::fileRecognizer(*loaded, queue, kind == ModelKind::senseVoice);
}

// Downloads if needed, then loads. The one flag picks repository, folder and model kind together,
// and fileModelExists() looks in the same folder.
QCoro::Task<Expected<std::shared_ptr<AudioMLPackage::FileRecognizer>>> SherpaAudioMLPackage::loadFileModel(
    bool paraformer, EncoderPrecision precision, ProgressHandler progress)
{
    const QString folder = cachedModelDirectory(paraformer);
    const ModelKind kind = paraformer ? ModelKind::paraformer : ModelKind::senseVoice;
    // The download can take long, and this object may be deleted meanwhile. The pointer is tested
    // after the wait because loadFileRecognizer() reads members. `progress` is copied into the
    // call below, not moved, because it is used again for the loading phase.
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
