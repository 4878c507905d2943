/*
 * Turns one delivered take into the records of the separate stores. The functions share no state
 * and read the take without changing it, so none depends on another having run. The history and
 * memory writers copy the store's list, put the new record in front, set the list back and save
 * it.
 */
#include "app/dictation/DeliveredTakeRecords.h"

#include "core/Clock.h"
#include "services/memory/CommitmentMemoryManager.h"
#include "services/memory/SaylorenMemoryManager.h"
#include "services/records/AnalyticsManager.h"
#include "services/records/TranscriptionHistoryManager.h"
#include "services/records/TranscriptionStats.h"
#include "services/settings/AppState.h"

#include <QList>

namespace DeliveredTakeRecords {

void keepInHistory(TranscriptionHistoryManager& history, const DeliveredTake& take)
{
    // The file is named after a fresh id, not the item's.
    std::optional<QString> audioFilePath;
    // Without a recording, or with an empty one, the item is stored with no path.
    if (take.audio && !take.audio->isEmpty())
        audioFilePath = history.saveAudio(*take.audio, QUuid::createUuid());
    // The values are matched to the fields by position, so neighbours of the same type could be
    // swapped without an error.
    const TranscriptionHistoryItem item { take.id, take.date, take.duration, take.text, audioFilePath,
        take.transcription.originalText, take.transcription.translatedText, take.transcription.detectedLanguage,
        take.rawTranscriptionText, take.metadata };
    QList<TranscriptionHistoryItem> items = history.transcriptions();
    items.prepend(item);
    history.setTranscriptions(items);
    history.saveHistory();
}

void keepInMemory(SaylorenMemoryManager& memory, const DeliveredTake& take)
{
    const SaylorenMemoryEntry entry { take.id, take.date, take.text, take.duration, take.metadata.transcriptionModel,
        take.metadata.transcriptionProvider, false, false, false, take.application, take.windowTitle };
    QList<SaylorenMemoryEntry> entries = memory.entries();
    entries.prepend(entry);
    memory.setEntries(entries);
    memory.saveEntries();
    // Follows setEntries, so that the profile is built with the new entry in it.
    memory.rebuildProfile();
    memory.refreshCoachInsight();
}

void findTasks(CommitmentMemoryManager& tasks, const Clock& clock, const DeliveredTake& take)
{
    if (take.transcribedOnDevice)
        tasks.ingest(take.transcription.originalText, take.id, take.date, clock.timeZone());
}

void countInStatistics(TranscriptionStats& stats, AppState& appState, const DeliveredTake& take)
{
    // A take kept at quit, never inserted, is not counted.
    if (take.insertion == DeliveredTake::Insertion::none)
        return;
    const qint64 words = take.wordCount();
    // Only the typed road counts a session here; the text pasted whole is counted by the analytics.
    if (take.insertion == DeliveredTake::Insertion::typed)
        stats.recordSession(words, take.duration);
    // Reached by typed and whole takes alike, so the lifetime totals count both.
    appState.recordTranscription(words);
}

void countInAnalytics(AnalyticsManager& analytics, const DeliveredTake& take)
{
    if (take.insertion == DeliveredTake::Insertion::none)
        return;
    analytics.recordTranscription(take.wordCount(), take.duration, take.processingTime);
}

} // namespace DeliveredTakeRecords
