#pragma once

#include "services/memory/SaylorenMemoryManager.h"
#include "services/records/TranscriptionHistoryItem.h"

#include <QList>
#include <QObject>
#include <QUuid>

class CommitmentMemoryManager;
class TranscriptionHistoryManager;

// When dictations leave the history, what the delivery made of them goes too: their memory entries,
// which hold the text, the window title and the application's name (so the profile's topics lose
// their words), and the task proposals from them still waiting for the user. Tasks the user accepted
// are the user's own and stay.
class DeletedDictationsCleanup : public QObject
{
    Q_OBJECT
public:
    struct Dependencies
    {
        TranscriptionHistoryManager& history;
        SaylorenMemoryManager& memory;
        // Null while the program keeps no tasks.
        CommitmentMemoryManager* tasks = nullptr;
    };

    explicit DeletedDictationsCleanup(Dependencies dependencies, QObject* parent = nullptr);

    // The ids of the entries made from the `deleted` items: an entry takes its item's id; one made
    // before it did is known by the moment both were stamped with. Every entry once `historyEmptied`,
    // as each was made from a dictation of the history, some perhaps deleted before they were linked.
    static QList<QUuid> entriesMadeFrom(
        const QList<SaylorenMemoryEntry>& entries, const QList<TranscriptionHistoryItem>& deleted, bool historyEmptied);

private:
    void forget(const QList<TranscriptionHistoryItem>& deleted);

    Dependencies m_deps;
};
