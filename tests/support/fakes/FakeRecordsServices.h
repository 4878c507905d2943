/*
 * Test doubles for the services that keep statistics, recordings, timings, history and usage. Most
 * calls only leave a line with their arguments in the call log, and queries answer from fields
 * that the test sets. Logging a change therefore does not perform it: deleting or editing a
 * transcription leaves the list as it was. The exceptions are the insertion latency, which is
 * written into the stored item, and usage records, which are kept whole.
 */
#pragma once

#include "services/records/AnalyticsManager.h"
#include "services/records/AudioCleanupManager.h"
#include "services/records/PerformanceMonitor.h"
#include "services/records/TranscriptionHistoryManager.h"
#include "services/records/TranscriptionStats.h"
#include "services/records/UsageMeter.h"
#include "support/fakes/CallRecorder.h"

class FakeAnalyticsManager : public AnalyticsManager, public CallRecorder
{
public:
    void recordTranscription(qint64 wordCount, double recordingDuration, double processingTime) override
    {
        // Numbers are written in arg()'s default form, without trailing zeros: a count of 12 with
        // 3.5 and 2.0 seconds is logged as (12, 3.5, 2). Expected strings in tests have to match
        // that.
        record(QStringLiteral("AnalyticsManager.recordTranscription(%1, %2, %3)")
                   .arg(wordCount)
                   .arg(recordingDuration)
                   .arg(processingTime));
    }
    void recordError(const QString& errorType) override
    {
        record(QStringLiteral("AnalyticsManager.recordError(%1)").arg(errorType));
    }
    // Returns a reference to the member, so a caller that keeps it sees later publishStatistics
    // calls and must not outlive this object.
    const UsageStatistics& statistics() const override { return m_statistics; }
    void publishStatistics(const UsageStatistics& statistics)
    {
        // Recording a transcription does not feed these numbers; they change only here.
        m_statistics = statistics;
        emit statisticsChanged();
    }

private:
    UsageStatistics m_statistics;
};

class FakeAudioCleanupManager : public AudioCleanupManager, public CallRecorder
{
public:
    // How many recordings deleteAllArchivedAudio says it could not remove.
    int recordingsLeft = 0;

    void startSweepTimer() override { record(QStringLiteral("AudioCleanupManager.startSweepTimer")); }
    DeletedAudio deleteAllArchivedAudio() override
    {
        record(QStringLiteral("AudioCleanupManager.deleteAllArchivedAudio"));
        // Nothing is deleted, so the first two fields are zero whatever recordingsLeft says.
        return { 0, 0, recordingsLeft };
    }
    std::optional<QDateTime> lastSweepDate() const override { return std::nullopt; }
};

// Holds no state and checks no order: marks are logged as they come, so a test verifies the
// sequence of a session from the log.
class FakePerformanceMonitor : public PerformanceMonitor, public CallRecorder
{
public:
    void markRecordingStarted() override { record(QStringLiteral("PerformanceMonitor.markRecordingStarted")); }
    void markRecordingEnded(int bufferCount, double duration) override
    {
        record(QStringLiteral("PerformanceMonitor.markRecordingEnded(%1, %2)").arg(bufferCount).arg(duration));
    }
    void markAudioConversionStarted(qint64 dataSize) override
    {
        record(QStringLiteral("PerformanceMonitor.markAudioConversionStarted(%1)").arg(dataSize));
    }
    void markAudioConversionCompleted() override
    {
        record(QStringLiteral("PerformanceMonitor.markAudioConversionCompleted"));
    }
    void recordLiveTickLatency(double latency) override
    {
        record(QStringLiteral("PerformanceMonitor.recordLiveTickLatency(%1)").arg(latency));
    }
    void markTranscriptionStarted(const QString& engine, const QString& model) override
    {
        // Both names go into one arg() call, so a percent sequence in the engine name cannot
        // swallow the model.
        record(QStringLiteral("PerformanceMonitor.markTranscriptionStarted(%1, %2)").arg(engine, model));
    }
    void markTranscriptionCompleted(int wordCount) override
    {
        record(QStringLiteral("PerformanceMonitor.markTranscriptionCompleted(%1)").arg(wordCount));
    }
    void markEnhancementStarted(const QString& engine, const QString& model) override
    {
        record(QStringLiteral("PerformanceMonitor.markEnhancementStarted(%1, %2)").arg(engine, model));
    }
    void markEnhancementCompleted(bool fallbackUsed, const std::optional<QString>& fallbackReason) override
    {
        // A missing reason is logged as none: (false, nullopt) gives "(false, none)".
        record(QStringLiteral("PerformanceMonitor.markEnhancementCompleted(%1, %2)")
                   .arg(fallbackUsed ? "true" : "false", fallbackReason.value_or(QStringLiteral("none"))));
    }
    void markTextInsertionStarted() override { record(QStringLiteral("PerformanceMonitor.markTextInsertionStarted")); }
    void markTextInsertionCompleted() override
    {
        record(QStringLiteral("PerformanceMonitor.markTextInsertionCompleted"));
    }
    void finishSession() override { record(QStringLiteral("PerformanceMonitor.finishSession")); }
};

class FakeTranscriptionHistoryManager : public TranscriptionHistoryManager, public CallRecorder
{
public:
    // False plays a history whose file could not be read at start.
    bool wholeHistory = true;
    bool holdsWholeHistory() const override { return wholeHistory; }
    // What writesSettled answers.
    bool writesReachDisk = true;
    // Completes without suspending, so a caller awaiting it goes straight on.
    QCoro::Task<bool> writesSettled() override { co_return writesReachDisk; }
    // The path saveAudio answers; absent: the write failed.
    std::optional<QString> savedAudioPath = QStringLiteral("/recordings/take.caf");
    // The file id of the last saveAudio.
    std::optional<QUuid> lastAudioFileId;
    // What recordingsDirectory answers.
    QString recordingsFolder = QStringLiteral("/recordings");

    QList<TranscriptionHistoryItem> transcriptions() const override { return m_items; }
    void setTranscriptions(const QList<TranscriptionHistoryItem>& items) override
    {
        // Replaces the whole list and emits even if it is equal; the call itself is not logged.
        m_items = items;
        emit transcriptionsChanged();
    }
    void saveHistory() override { record(QStringLiteral("TranscriptionHistoryManager.saveHistory")); }
    std::optional<QString> saveAudio(const QByteArray& audio, const QUuid& fileId) override
    {
        // The id is kept here because the log line holds only the size. It is set even when
        // savedAudioPath is absent and the save counts as failed.
        lastAudioFileId = fileId;
        record(QStringLiteral("TranscriptionHistoryManager.saveAudio(%1 bytes)").arg(audio.size()));
        return savedAudioPath;
    }
    void recordInsertionLatency(const QUuid& itemId, const LatencyRecorder& recorder, double latency) override
    {
        // The log holds the latency but not the item, and is written even if no item has that id.
        record(QStringLiteral("TranscriptionHistoryManager.recordInsertionLatency(%1)").arg(latency));
        for (auto& item : m_items) {
            if (item.id != itemId)
                continue;
            // Works on a copy, starting from default metadata when the item has none, lets the
            // recorder put the latency in the field it chooses, and stores the copy back. Without
            // that last step the change would be lost. No transcriptionsChanged follows, so a test
            // reads the list again to see it.
            TranscriptionProcessingMetadata metadata
                = item.processingMetadata.value_or(TranscriptionProcessingMetadata {});
            recorder(metadata, latency);
            item.processingMetadata = metadata;
            return;
        }
    }
    QString recordingsDirectory() override { return recordingsFolder; }
    qint64 totalAudioSize() const override { return 0; }
    void deleteTranscription(const TranscriptionHistoryItem& item) override
    {
        // The item stays in the list; a test that needs it gone calls setTranscriptions.
        record(QStringLiteral("TranscriptionHistoryManager.deleteTranscription(%1)").arg(item.id.toString()));
    }
    void deleteAudio(const TranscriptionHistoryItem& item) override
    {
        record(QStringLiteral("TranscriptionHistoryManager.deleteAudio(%1)").arg(item.id.toString()));
    }
    void updateText(const TranscriptionHistoryItem& item, const QString& newText) override
    {
        record(QStringLiteral("TranscriptionHistoryManager.updateText(%1, %2)").arg(item.id.toString(), newText));
    }
    void clearAll() override { record(QStringLiteral("TranscriptionHistoryManager.clearAll")); }
    void applyRetranscription(
        const QUuid& itemId, const QString& text, const QString&, const TranscriptionProcessingMetadata&) override
    {
        // The two unnamed arguments, a string and the metadata, are not logged, and the stored
        // item keeps its old text.
        record(QStringLiteral("TranscriptionHistoryManager.applyRetranscription(%1, %2)").arg(itemId.toString(), text));
    }
    void clearAudioPath(const QUuid& itemId) override
    {
        record(QStringLiteral("TranscriptionHistoryManager.clearAudioPath(%1)").arg(itemId.toString()));
    }
    void clearAudioPaths(const QList<QUuid>& itemIds) override
    {
        // Only the number of ids is logged, unlike the single-item call above, which logs the id.
        record(QStringLiteral("TranscriptionHistoryManager.clearAudioPaths(%1 items)").arg(itemIds.size()));
    }
    void loadHistory() override { record(QStringLiteral("TranscriptionHistoryManager.loadHistory")); }

private:
    QList<TranscriptionHistoryItem> m_items;
};

class FakeUsageMeter : public UsageMeter, public CallRecorder
{
public:
    QList<UsageRecord> recorded;

    void record(const UsageRecord& usage) override
    {
        // The qualification is needed: this class's own record(const UsageRecord&) hides the
        // logging function of the same name, so an unqualified call would not find it.
        CallRecorder::record(
            QStringLiteral("UsageMeter.record(%1, %2, %3)").arg(usage.provider, usage.model, usage.disposition));
        // Keeps the full record, since the log line shows only provider, model and disposition.
        recorded << usage;
    }
    QList<UsageRecord> records() const override { return recorded; }
};

class FakeTranscriptionStats : public TranscriptionStats, public CallRecorder
{
public:
    void recordSession(qint64 wordCount, double duration) override
    {
        // Does not add to the totals below; a test sets the figures to show with publishTotals.
        record(QStringLiteral("TranscriptionStats.recordSession(%1, %2)").arg(wordCount).arg(duration));
    }
    double totalSpeakingTime() const override { return m_totalSpeakingTime; }
    double timeSaved() const override { return m_timeSaved; }
    double averageWordsPerMinute() const override { return m_averageWordsPerMinute; }
    void publishTotals(double timeSaved, double averageWordsPerMinute)
    {
        // Both figures are stored before the single signal, so a slot reads them as a pair.
        m_timeSaved = timeSaved;
        m_averageWordsPerMinute = averageWordsPerMinute;
        emit statsChanged();
    }
    void loadStats() override { record(QStringLiteral("TranscriptionStats.loadStats")); }

private:
    double m_totalSpeakingTime = 0.0;
    double m_timeSaved = 0.0;
    double m_averageWordsPerMinute = 0.0;
};
