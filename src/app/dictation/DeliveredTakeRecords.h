#pragma once

#include "app/dictation/DeliveredTake.h"

class AnalyticsManager;
class AppState;
class Clock;
class CommitmentMemoryManager;
class SaylorenMemoryManager;
class TranscriptionHistoryManager;
class TranscriptionStats;

// What each store keeps of a delivered take: the subscribers of the coordinator's takeDelivered,
// which the composition root connects. Each keeps its own record, whatever the others do.
namespace DeliveredTakeRecords {

// The history item under the take's id, at the front, with the recording when the take keeps one; a
// recording that cannot be written leaves the item without it.
void keepInHistory(TranscriptionHistoryManager& history, const DeliveredTake& take);
// The memory entry under the same id, at the front; then the profile and the coach's hint again.
void keepInMemory(SaylorenMemoryManager& memory, const DeliveredTake& take);
// Tasks searched for in the engine's original text, only when it was transcribed on this computer,
// with the take's id as their source.
void findTasks(CommitmentMemoryManager& tasks, const Clock& clock, const DeliveredTake& take);
// The lifetime totals, and a session of the statistics for a take typed in word groups. The counts
// take only what was inserted: not a take kept while the program quit.
void countInStatistics(TranscriptionStats& stats, AppState& appState, const DeliveredTake& take);
void countInAnalytics(AnalyticsManager& analytics, const DeliveredTake& take);

} // namespace DeliveredTakeRecords
