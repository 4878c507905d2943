/*
 * Removes what was derived from dictations when they are deleted from the history. The history's
 * signal runs forget, which lets entriesMadeFrom pick the memory entries concerned and uses their
 * ids both to withdraw task proposals and to drop the entries.
 */
#include "app/dictation/DeletedDictationsCleanup.h"

#include "services/memory/CommitmentMemoryManager.h"
#include "services/records/TranscriptionHistoryManager.h"

#include <QDateTime>
#include <QSet>

DeletedDictationsCleanup::DeletedDictationsCleanup(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(dependencies)
{
    connect(
        &m_deps.history, &TranscriptionHistoryManager::transcriptionsDeleted, this, &DeletedDictationsCleanup::forget);
}

QList<QUuid> DeletedDictationsCleanup::entriesMadeFrom(
    const QList<SaylorenMemoryEntry>& entries, const QList<TranscriptionHistoryItem>& deleted, bool historyEmptied)
{
    QSet<QUuid> ids;
    QSet<qint64> moments;
    for (const TranscriptionHistoryItem& item : deleted) {
        ids.insert(item.id);
        moments.insert(item.date.toMSecsSinceEpoch());
    }
    QList<QUuid> made;
    for (const SaylorenMemoryEntry& entry : entries) {
        // One match is enough. An entry stamped 12:00:00.250 goes with an item of the same
        // millisecond although their ids differ; one stamped 12:00:00.251 stays unless its id
        // matches.
        if (historyEmptied || ids.contains(entry.id) || moments.contains(entry.date.toMSecsSinceEpoch()))
            made.append(entry.id);
    }
    return made;
}

void DeletedDictationsCleanup::forget(const QList<TranscriptionHistoryItem>& deleted)
{
    // A history that was not read whole still has dictations on disk, whose entries stay.
    const bool emptied = m_deps.history.transcriptions().isEmpty() && m_deps.history.holdsWholeHistory();
    const QList<QUuid> made = entriesMadeFrom(m_deps.memory.entries(), deleted, emptied);
    if (made.isEmpty())
        return;
    if (m_deps.tasks)
        m_deps.tasks->withdrawProposals(made);
    m_deps.memory.forgetEntries(made);
}
