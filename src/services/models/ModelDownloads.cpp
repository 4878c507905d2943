/*
 * Downloads models along two roads and reports through signals, stored figures and completions.
 * download() finishes at once for a built-in model, hands package backends to runPackageDownload,
 * and passes Whisper models through its checks to runWhisperDownload, which fetches into a staging
 * folder and then installs. One Whisper download runs at a time, while package downloads may run
 * beside it, counted by model id. Both roads write the same progress figure, but a package
 * download leaves it alone while a Whisper download is running. Each coroutine guards this object
 * with a QPointer and tests it after a wait before using any member.
 */
#include "services/models/ModelDownloads.h"

#include "core/Clock.h"
#include "platform/AppPaths.h"
#include "platform/DiskSpace.h"
#include "platform/SystemLog.h"
#include "services/models/AudioModelPackage.h"
#include "services/models/ModelFiles.h"
#include "services/models/WhisperModelFolderValidator.h"
#include "services/models/WhisperModelStorage.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>

namespace {

void downloadNote(const QString& text)
{
    Q_UNUSED(text);
    debugPrint("%s", qUtf8Printable(text));
}

// Compact JSON with sorted keys and "\/" for every slash, as the staging record has always been written.
QByteArray stagingRecordBytes(const QJsonObject& record)
{
    // A slash can only stand inside a JSON string, where "\/" reads back as "/", so replacing over
    // the whole text leaves the meaning unchanged: "a/b" becomes "a\/b".
    return QJsonDocument(record).toJson(QJsonDocument::Compact).replace("/", "\\/");
}

} // namespace

ModelDownloads::ModelDownloads(Dependencies deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{ }

bool ModelDownloads::isDownloading(const QString& modelId) const
{
    return (m_whisperDownload && m_whisperDownload->id == modelId) || m_packageDownloads.contains(modelId);
}

std::optional<QString> ModelDownloads::failure(const QString& modelId) const
{
    const auto found = m_failures.constFind(modelId);
    return found == m_failures.constEnd() ? std::nullopt : std::optional<QString>(*found);
}

std::optional<qint64> ModelDownloads::availableDiskSpace() const
{
    if (m_deps.availableDiskSpace)
        return m_deps.availableDiskSpace();
    // The leading :: reaches the free function; the plain name would find this method, which takes
    // no argument.
    return ::availableDiskSpace(AppPaths::dataDir());
}

std::optional<AIModel> ModelDownloads::currentModel() const
{
    // The Whisper download comes first, as the byte and speed figures belong to it. Among several
    // package downloads the hash order decides, so callers can't rely on getting the oldest or
    // newest.
    if (m_whisperDownload)
        return m_whisperDownload;
    if (!m_packageDownloads.isEmpty())
        return m_packageDownloads.constBegin()->model;
    return std::nullopt;
}

void ModelDownloads::download(const AIModel& model, ProgressHandler progress, DownloadCompletion completion)
{
    if (model.isBuiltIn) {
        completion(model);
        return;
    }
    // Package backends leave before the Whisper checks, so the id check, the one-at-a-time rule
    // and the free-space test below don't apply to them.
    if (AudioModelPackage::runs(model.backend)) {
        runPackageDownload(model, std::move(progress), std::move(completion));
        return;
    }
    if (!WhisperModelStorage::isSupportedWhisperDownloadID(model.id)) {
        downloadNote(QStringLiteral("❌ Download not supported for model: ") + model.id);
        completion(unexpected(ModelError { ModelError::Case::invalidModel }));
        return;
    }
    // The second request is refused without an entry in m_failures and without touching the
    // figures, which belong to the download still running.
    if (m_whisperDownload) {
        completion(unexpected(ModelError { ModelError::Case::downloadFailed }));
        return;
    }
    // A model of 1,000,000,000 bytes needs 1,536,870,912 free, which the note shows as 1465 MB.
    // When the free space can't be read, the download goes ahead.
    const qint64 required = model.size + kFreeSpaceMargin;
    if (const std::optional<qint64> available = availableDiskSpace(); available && *available < required) {
        downloadNote(QStringLiteral("❌ Insufficient disk for %1: need %2 MB, have %3 MB")
                         .arg(model.name)
                         .arg(required / (1024 * 1024))
                         .arg(*available / (1024 * 1024)));
        completion(unexpected(ModelError::insufficientStorage(required, *available)));
        return;
    }
    // Set before the coroutine starts, because isDownloading and the refusal of a second download
    // rest on it. Zero sample bytes and the present time give the first progress report a base to
    // measure its speed from.
    m_whisperDownload = model;
    m_progress = 0;
    m_bytesCompleted = 0;
    m_bytesTotal = model.size;
    m_speed = 0;
    m_sampleBytes = 0;
    m_sampleDate = m_deps.clock.now();
    emit stateChanged();
    downloadNote(QStringLiteral("📥 Starting download for %1 (%2)").arg(model.name, model.id));
    runWhisperDownload(model, std::move(progress), std::move(completion));
}

// The arguments are taken by value because the coroutine goes on after download() has returned,
// when references to the caller's objects might no longer hold.
QCoro::Task<> ModelDownloads::runPackageDownload(AIModel model, ProgressHandler progress, DownloadCompletion completion)
{
    QPointer<ModelDownloads> self(this);
    // Each road keeps its own running mark, so the end of one never hides the other.
    PackageDownload& running = m_packageDownloads[model.id];
    running.model = model;
    // The count lets the same model be prepared twice at once: at 2, the first to end lowers it to
    // 1 and the entry stays, so the model still reads as downloading until the second ends.
    ++running.count;
    if (!m_whisperDownload)
        m_progress = 0;
    emit stateChanged();

    QCoro::Task<Expected<void>> preparing = m_deps.audioPackage.prepareModel(model);
    const Expected<void> prepared = co_await std::move(preparing);
    if (!self)
        co_return;
    // Looked up afresh and not through `running`, since other downloads may have changed the hash
    // during the wait and left that reference dangling.
    if (auto it = m_packageDownloads.find(model.id); it != m_packageDownloads.end() && --it->count <= 0)
        m_packageDownloads.erase(it);
    if (!prepared) {
        downloadNote(QStringLiteral("❌ Download failed: ") + prepared.error().message);
        // failure() keeps the engine's own message, while the completion gets only the general
        // downloadFailed case.
        m_failures.insert(model.id, prepared.error().message);
        emit stateChanged();
        completion(unexpected(ModelError { ModelError::Case::downloadFailed }));
        co_return;
    }
    m_failures.remove(model.id);
    if (progress)
        progress(1.0);
    if (!m_whisperDownload)
        m_progress = 1.0;
    AIModel installed = model;
    installed.isInstalled = true;
    emit packageModelInstalled(installed);
    emit stateChanged();
    completion(installed);
}

void ModelDownloads::handleProgress(double fraction, const ProgressHandler& progress)
{
    m_progress = fraction;
    // The handler is given only a fraction, so the bytes are worked out from it: 0.25 of 200 gives
    // 50. A total of 0 counts as 1 in the product, and the minimum then brings the result back to
    // 0, so the completed bytes don't pass the total.
    const double scaled = static_cast<double>(std::max<qint64>(m_bytesTotal, 1)) * fraction;
    m_bytesCompleted = std::min(m_bytesTotal, static_cast<qint64>(scaled));
    updateSpeed(m_bytesCompleted);
    emit stateChanged();
    if (progress)
        progress(fraction);
    downloadNote(QStringLiteral("⏬ Download progress: %1% · %2")
                     .arg(static_cast<int>(fraction * 100))
                     .arg(ModelManager::downloadStatusText(m_bytesCompleted, m_bytesTotal, m_speed)));
}

void ModelDownloads::updateSpeed(qint64 bytesCompleted)
{
    const QDateTime now = m_deps.clock.now();
    const QDateTime previous = m_sampleDate;
    const qint64 delta = bytesCompleted - m_sampleBytes;
    m_sampleBytes = bytesCompleted;
    m_sampleDate = now;
    // Without an earlier sample there is nothing to measure against.
    if (!previous.isValid())
        return;
    const qint64 elapsedMs = previous.msecsTo(now);
    if (elapsedMs < kSpeedIntervalMs)
        return;
    const double instant = static_cast<double>(delta) / (static_cast<double>(elapsedMs) / 1000.0);
    // New samples weigh 0.3 so the shown speed doesn't jump. At 1,000,000 bytes per second, a
    // sample of 500,000 bytes in 250 ms is 2,000,000 per second and gives 600,000 + 700,000 =
    // 1,300,000. While the speed is still 0 the sample is taken whole.
    m_speed = m_speed > 0 ? 0.3 * instant + 0.7 * m_speed : instant;
}

// Each attempt lists the repository again, picks the entry whose path equals the model's file name
// and fetches it into the same candidate folder. The files on disk decide success, even after a
// failed transfer. When no attempt gives usable files, the reason of the last one is returned.
QCoro::Task<Expected<QString, ModelDownloads::VariantFailure>> ModelDownloads::downloadWhisperVariant(
    QString modelId, QString variantFolder, QString staging, ProgressHandler progress)
{
    QPointer<ModelDownloads> self(this);
    const WhisperModelStorage::Repository repository = WhisperModelStorage::whisperModelRepository();
    const QString candidate = QDir(WhisperModelStorage::modelsRepositoryFolder(staging)).filePath(variantFolder);
    const QString fileName = WhisperModelStorage::whisperModelFileName(modelId);

    VariantFailure outcome;
    for (int attempt = 1; attempt <= kDownloadAttempts; ++attempt) {
        QCoro::Task<Expected<QList<HubFile>, HubError>> listingTask = m_deps.hub.listFiles(repository.id());
        Expected<QList<HubFile>, HubError> listing = co_await std::move(listingTask);
        // runWhisperDownload makes the same test after its own wait and returns, so this result is
        // not reported to the user.
        if (!self)
            co_return unexpected(VariantFailure { HubError {}, QStringLiteral("cancelled") });
        Expected<void, HubError> fetched;
        if (!listing) {
            fetched = unexpected(listing.error());
        } else {
            QList<HubFile> wanted;
            for (const HubFile& file : *listing) {
                if (file.path == fileName)
                    wanted.append(file);
            }
            if (wanted.isEmpty()) {
                fetched = unexpected(HubError {
                    HubError::Kind::transfer, QStringLiteral("The model repository has no %1.").arg(fileName) });
            } else {
                // The callback captures the guarded pointer and not `this`, so a progress report
                // that comes after this object is destroyed is dropped.
                QCoro::Task<Expected<void, HubError>> fetching
                    = m_deps.hub.downloadFiles(repository.id(), wanted, candidate, [self, progress](double fraction) {
                          if (self)
                              self->handleProgress(fraction, progress);
                      });
                fetched = co_await std::move(fetching);
                if (!self)
                    co_return unexpected(VariantFailure { HubError {}, QStringLiteral("cancelled") });
            }
        }
        if (fetched) {
            if (WhisperModelFolderValidator::isCompleteModelFolder(candidate)
                || WhisperModelFolderValidator::hasCoreArtifacts(candidate))
                co_return candidate;
            downloadNote(QStringLiteral("⚠️ Download attempt %1 produced incomplete model files for %2")
                             .arg(attempt)
                             .arg(variantFolder));
            // The hub error is left empty, which is how runWhisperDownload tells unusable files
            // from a failed transfer.
            outcome = VariantFailure { std::nullopt, QStringLiteral("Downloaded model files were incomplete.") };
        } else {
            // Staging may hold usable files even though this fetch failed, for instance from an
            // earlier run, so they are tested before the error counts.
            if (WhisperModelFolderValidator::hasCoreArtifacts(candidate)) {
                downloadNote(QStringLiteral("✅ Recovering usable staged model after download error for %1: %2")
                                 .arg(variantFolder, candidate));
                co_return candidate;
            }
            downloadNote(QStringLiteral("⚠️ Download attempt %1 failed for %2: %3")
                             .arg(attempt)
                             .arg(variantFolder, fetched.error().message));
            outcome = VariantFailure { fetched.error(), fetched.error().message };
        }
    }
    if (WhisperModelFolderValidator::hasCoreArtifacts(candidate)) {
        downloadNote(
            QStringLiteral("✅ Recovering usable staged model after retries for %1: %2").arg(variantFolder, candidate));
        co_return candidate;
    }
    co_return unexpected(outcome);
}

// The steps run in a fixed order: create the downloads folder, write the record, fetch into
// staging, install, then delete the record and staging. A failed fetch leaves both on disk, so a
// later download of the same model works in the same staging folder.
QCoro::Task<> ModelDownloads::runWhisperDownload(AIModel model, ProgressHandler progress, DownloadCompletion completion)
{
    QPointer<ModelDownloads> self(this);
    const QString variantFolder = WhisperModelStorage::whisperVariantName(model.id);
    const QString variant = WhisperModelStorage::whisperDownloadVariant(model.id);
    const QDir downloads(QDir(WhisperModelStorage::storageFolder()).filePath(QStringLiteral("Downloads")));
    const QString staging = downloads.filePath(variantFolder + QStringLiteral(".staging"));
    const QString record = downloads.filePath(model.id + QStringLiteral(".resumeData"));

    // Transfer failures say so; only files that arrived unusable, or could not be put in place,
    // count as an installation failure.
    const auto fail = [&](ModelError::Case kind, const QString& why) {
        downloadNote(QStringLiteral("❌ Download failed: ") + why);
        // Stored before finishWhisperDownload, whose stateChanged may make listeners ask for the
        // reason. The completion comes last, when m_whisperDownload is empty, so it can start
        // another download without being refused.
        m_failures.insert(model.id, ModelError { kind }.description());
        finishWhisperDownload();
        completion(unexpected(ModelError { kind }));
    };

    if (!QDir().mkpath(downloads.path())) {
        fail(ModelError::Case::installationFailed, downloads.path() + QStringLiteral(" could not be created"));
        co_return;
    }
    // QSaveFile replaces the target only on commit, so a write that fails midway leaves an earlier
    // record whole.
    QSaveFile recordFile(record);
    const QJsonObject recordObject { { QStringLiteral("modelID"), model.id },
        { QStringLiteral("stagingBase"), staging },
        { QStringLiteral("updatedAt"), m_deps.clock.now().toUTC().toString(Qt::ISODate) },
        { QStringLiteral("variant"), variant } };
    if (!recordFile.open(QIODevice::WriteOnly) || recordFile.write(stagingRecordBytes(recordObject)) < 0
        || !recordFile.commit()) {
        fail(ModelError::Case::installationFailed, record + QStringLiteral(" could not be written"));
        co_return;
    }
    // Only the note depends on this test; the fetch uses the staging folder either way.
    if (QFileInfo::exists(staging))
        downloadNote(QStringLiteral("↻ Resuming model download from staged files: ") + staging);

    QCoro::Task<Expected<QString, VariantFailure>> downloading
        = downloadWhisperVariant(model.id, variantFolder, staging, progress);
    const Expected<QString, VariantFailure> staged = co_await std::move(downloading);
    if (!self)
        co_return;
    if (!staged) {
        const VariantFailure& failure = staged.error();
        // Two kinds of listing error join the hub's own transfer failures and end as
        // downloadFailed. Incomplete files carry no hub error, so they end as installationFailed.
        const bool transfer = failure.transfer
            && (failure.transfer->isTransferFailure() || failure.transfer->kind == HubError::Kind::invalidListing
                || failure.transfer->kind == HubError::Kind::unsafeListing);
        if (!transfer)
            downloadNote(QStringLiteral("⚠️ Model installation rejected: incomplete or corrupted model files"));
        fail(transfer ? ModelError::Case::downloadFailed : ModelError::Case::installationFailed, failure.message);
        co_return;
    }

    const QString destination = WhisperModelStorage::installedVariantFolder(model.id);
    const Expected<QString, ModelFiles::InstallError> installed
        = ModelFiles::installStagedModel(*staged, destination, m_deps.clock.now().toSecsSinceEpoch());
    if (!installed) {
        fail(ModelError::Case::installationFailed, installed.error().message);
        co_return;
    }
    QFile::remove(record);
    // The model folder itself has already been moved out by the installation; this clears what is
    // left around it.
    QDir(staging).removeRecursively();

    downloadNote(QStringLiteral("✅ Model downloaded successfully: ") + model.name);
    AIModel updated = model;
    updated.isInstalled = true;
    // The path comes from the installation's result and not from `destination`, because the model
    // may sit in a subfolder of it.
    updated.localPath = QUrl::fromLocalFile(*installed);
    m_failures.remove(updated.id);
    emit whisperModelInstalled(updated);
    finishWhisperDownload();
    completion(updated);
}

// Needed at each end of a Whisper download, since a filled m_whisperDownload blocks the next one.
// The progress figure is left as it is until another download starts and sets it to 0.
void ModelDownloads::finishWhisperDownload()
{
    m_whisperDownload.reset();
    m_bytesCompleted = 0;
    m_bytesTotal = 0;
    m_speed = 0;
    emit stateChanged();
}
