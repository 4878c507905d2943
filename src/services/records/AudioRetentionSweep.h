#pragma once

#include "core/Clock.h"
#include "platform/SerialQueue.h"
#include "services/records/AudioCleanupManager.h"

#include <functional>
#include <qcoro/qcorotask.h>

class AppSettings;
class TranscriptionHistoryManager;
class UserDefaults;

// Removes recordings older than the user's retention period once a day, and the program's own
// scratch audio files that were left behind for more than a day.
//
// Everything of the history and the settings is read and written on the main thread: a sweep
// collects the expired items and the retention period there, removes the files on its own queue,
// and comes back to clear the items' paths and store its completion.
class AudioRetentionSweep final : public AudioCleanupManager
{
    Q_OBJECT
public:
    static inline const QString lastSweepKey = QStringLiteral("lastAudioCleanupDate");
    // The first sweep of a run comes shortly after start-up, whenever the last one was.
    static constexpr Clock::Milliseconds kFirstSweepDelayMs = 5 * 1000;
    static constexpr Clock::Milliseconds kSweepIntervalMs = 24 * 60 * 60 * 1000;
    static constexpr qint64 kScratchFileMaxAgeSeconds = 24 * 60 * 60;

    struct Dependencies
    {
        TranscriptionHistoryManager& history;
        AppSettings& settings;
        UserDefaults& defaults;
        Clock& clock;
        // The private folder of our scratch files; empty when there is none.
        std::function<QString()> scratchFolder;
    };

    explicit AudioRetentionSweep(Dependencies deps, QObject* parent = nullptr);

    void startSweepTimer() override;
    DeletedAudio deleteAllArchivedAudio() override;
    std::optional<QDateTime> lastSweepDate() const override { return m_lastSweepDate; }

    // Removes the recordings of items stored before the retention period and clears their paths.
    QCoro::Task<> runRetentionSweep();
    QCoro::Task<> removeStaleTemporaryFiles();
    // Stores the moment under "lastAudioCleanupDate"; on the main thread, as every write of the defaults.
    void markSweepCompleted();

    // 0 when the size cannot be read.
    static qint64 fileSize(const QString& path);
    // False when nothing is at `path`; otherwise whether removing it succeeded.
    static bool removeFileIfPresent(const QString& path);
    // The names under which capture and recognition leave scratch files.
    static bool isScratchFileName(const QString& name);

private:
    QCoro::Task<> sweepAndClean();

    Dependencies m_deps;
    std::optional<QDateTime> m_lastSweepDate;
    TimerHandle m_firstSweep;
    TimerHandle m_dailySweep;
    SerialQueue m_queue { QStringLiteral("AudioRetentionSweep") };
};
