/*
 * Deletes expired recordings and left-over scratch audio on a timer, or all recordings at once on
 * request. A timed pass takes copies of what it needs, deletes files on the serial queue, then
 * resumes to update the history; the scratch pass runs after it. Delete-all removes files directly
 * in the calling thread and defers only the clearing of paths. Both end by storing and announcing
 * the completion time.
 */
#include "services/records/AudioRetentionSweep.h"

#include "platform/UserDefaults.h"
#include "services/records/RecordingFiles.h"
#include "services/records/TranscriptionHistoryManager.h"
#include "services/settings/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <algorithm>

namespace {
constexpr qint64 kRetentionSecondsPerDay = 24 * 60 * 60;
// Any longer keeps everything; the cap keeps the cutoff's arithmetic from overflowing, which
// would move the cutoff close to now and remove recordings the user meant to keep.
constexpr qint64 kLongestRetentionDays = 100'000'000;
} // namespace

AudioRetentionSweep::AudioRetentionSweep(Dependencies deps, QObject* parent)
    : AudioCleanupManager(parent)
    , m_deps(std::move(deps))
{
    // Restored here so that lastSweepDate() answers before this run's first sweep.
    m_lastSweepDate = m_deps.defaults.date(lastSweepKey);
}

void AudioRetentionSweep::startSweepTimer()
{
    // Either timer may be active on a repeated call: the daily one is armed only when the first
    // one fires.
    m_firstSweep.cancel();
    m_dailySweep.cancel();
    m_firstSweep = m_deps.clock.callAfter(kFirstSweepDelayMs, this, [this] {
        static_cast<void>(sweepAndClean());
        // The sweep is started but not awaited, so the daily interval counts from its start:
        // sweeps come at 5 s, then 24 h later, and so on.
        m_dailySweep = m_deps.clock.callEvery(kSweepIntervalMs, this, [this] { static_cast<void>(sweepAndClean()); });
    });
}

QCoro::Task<> AudioRetentionSweep::sweepAndClean()
{
    // The object can be destroyed while the coroutine is suspended, so no member may be touched
    // after an await until this pointer has been checked.
    QPointer<AudioRetentionSweep> self(this);
    co_await runRetentionSweep();
    if (!self)
        co_return;
    co_await removeStaleTemporaryFiles();
}

QCoro::Task<> AudioRetentionSweep::runRetentionSweep()
{
    QPointer<AudioRetentionSweep> self(this);
    // Read here, on the main thread that owns the settings and the history.
    const qint64 days = std::clamp<qint64>(m_deps.settings.audioRetentionDays(), 1, kLongestRetentionDays);
    // The lower clamp turns a setting of 0 or less into one day; otherwise the cutoff would be now
    // or in the future and fresh recordings would expire. With 30 days it lies 2,592,000 seconds
    // back, and an item dated exactly at the cutoff stays.
    const QDateTime cutoff = m_deps.clock.now().addSecs(-days * kRetentionSecondsPerDay);
    const QString folder = m_deps.history.recordingsDirectory();
    QList<std::pair<QUuid, QString>> expired;
    for (const TranscriptionHistoryItem& item : m_deps.history.transcriptions()) {
        if (item.date < cutoff && item.audioFilePath)
            expired.append({ item.id, *item.audioFilePath });
    }

    // The job captures copies and calls only static functions, so it needs neither this object nor
    // the history while it runs. Only ids whose file was really removed come back; an item whose
    // file could not be deleted keeps its path and is tried again by the next sweep.
    const QList<QUuid> removed = co_await m_queue.run([expired, folder] {
        QList<QUuid> ids;
        for (const auto& [id, path] : expired) {
            if (RecordingFiles::isInside(folder, path) && removeFileIfPresent(path))
                ids.append(id);
        }
        return ids;
    });
    if (!self)
        co_return;
    if (!removed.isEmpty())
        m_deps.history.clearAudioPaths(removed);
    // Also reached when nothing had expired or some files could not be removed.
    markSweepCompleted();
}

QCoro::Task<> AudioRetentionSweep::removeStaleTemporaryFiles()
{
    const QDateTime cutoff = m_deps.clock.now().addSecs(-kScratchFileMaxAgeSeconds);
    const QString folder = m_deps.scratchFolder ? m_deps.scratchFolder() : QString();
    // An empty path would make QDir list the current working directory.
    if (folder.isEmpty())
        co_return;
    co_await m_queue.run([folder, cutoff] {
        // Hidden entries are left out of the listing.
        const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) {
            if (!isScratchFileName(entry.fileName()))
                continue;
            // Not every file system keeps a birth time; the last write is the next best age.
            QDateTime created = entry.birthTime();
            if (!created.isValid())
                created = entry.lastModified();
            // A file whose age cannot be determined is kept.
            if (created.isValid() && created < cutoff)
                QFile::remove(entry.filePath());
        }
    });
}

AudioCleanupManager::DeletedAudio AudioRetentionSweep::deleteAllArchivedAudio()
{
    DeletedAudio deleted;
    const QString folder = m_deps.history.recordingsDirectory();
    QList<QUuid> cleared;
    for (const TranscriptionHistoryItem& item : m_deps.history.transcriptions()) {
        if (!item.audioFilePath || !RecordingFiles::isInside(folder, *item.audioFilePath))
            continue;
        // The size has to be read before the removal, and is added only if that succeeds.
        const qint64 size = fileSize(*item.audioFilePath);
        if (removeFileIfPresent(*item.audioFilePath)) {
            ++deleted.files;
            deleted.bytes += size;
            cleared.append(item.id);
        }
    }
    // Recordings no item refers to any more; folders inside are not ours and stay.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    // Files removed through their items are no longer listed, so they are not counted twice. One
    // that resisted the first loop is tried again here if it lies directly in the folder, and this
    // is the only place that counts it as remaining.
    for (const QFileInfo& entry : entries) {
        const qint64 size = fileSize(entry.filePath());
        if (removeFileIfPresent(entry.filePath())) {
            ++deleted.files;
            deleted.bytes += size;
        } else if (const QFileInfo left(entry.filePath()); left.exists() || left.isSymLink()) {
            // Not one a sweep removed meanwhile: it could not be removed.
            ++deleted.remaining;
        }
    }
    // After this returns, as the callers expect: erase-all empties the history right after.
    QPointer<AudioRetentionSweep> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, cleared] {
            if (self && !cleared.isEmpty())
                self->m_deps.history.clearAudioPaths(cleared);
        },
        Qt::QueuedConnection);
    // Runs before the queued clearing, so receivers of lastSweepDateChanged() can still see the
    // old paths in the history.
    markSweepCompleted();
    return deleted;
}

void AudioRetentionSweep::markSweepCompleted()
{
    const QDateTime now = m_deps.clock.now();
    m_deps.defaults.setDate(lastSweepKey, now);
    // Set before the signal, so a slot that calls lastSweepDate() gets the new time.
    m_lastSweepDate = now;
    emit lastSweepDateChanged();
}

qint64 AudioRetentionSweep::fileSize(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}

bool AudioRetentionSweep::removeFileIfPresent(const QString& path)
{
    const QFileInfo info(path);
    // A dangling link is still something there.
    if (!info.exists() && !info.isSymLink())
        return false;
    return QFile::remove(path);
}

bool AudioRetentionSweep::isScratchFileName(const QString& name)
{
    // The anchors demand the whole name: "transcription-aB3x9Z.caf" matches, "my-recording.caf"
    // does not. The last group of prefixes needs a UUID without braces after it. A new kind of
    // scratch file is never cleaned up until its name is added here.
    static const QRegularExpression pattern(
        QStringLiteral("^(?:recording\\.caf|apple_speech\\.caf|cloud_upload\\.wav|transcription\\.caf"
                       "|transcription-[A-Za-z0-9]{6}\\.caf"
                       "|(?:parakeet-input-|decode-|sensevoice-|paraformer-|recording-)"
                       "[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\.caf)$"));
    return pattern.match(name).hasMatch();
}
