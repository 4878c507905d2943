#pragma once

#include "platform/SerialQueue.h"
#include "services/records/ListJournal.h"

#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <atomic>
#include <qcoro/qcorotask.h>

// A store's list kept in a ListJournal and written on a writer thread of its own: a save writes only
// what changed since the last one, in the order of the saves, so the thread that saves never waits
// for the disk. The journal is rewritten whole once its lines of changes hold more items than
// editedItemsBeforeRewrite allows, and when items were deleted, so deleted text does not stay on the
// disk.
//
// A journal with a line or an item that cannot be read is first copied aside, so no later save loses
// what it held; one that cannot be read at all is never written over during the run.
//
// Its own functions are called from one thread, the store's.
template <typename Item, typename Codec> class JournaledList
{
public:
    using Journal = ListJournal<Item, Codec>;
    using LogCategory = const QLoggingCategory& (*)();

    // How many items lines of changes may hold before the journal is rewritten: an eighth of the
    // list and a few more, so a start reads little beyond the list itself.
    static constexpr qsizetype editedItemsBeforeRewrite(qsizetype listSize) { return listSize / 8 + 256; }

    struct Loaded
    {
        StoreFileRead outcome = StoreFileRead::missing;
        QList<Item> items;
        // Some of the journal could not be read; it is being copied aside.
        bool damaged = false;
    };

    // `what` names the list in log lines ("history"), `queueName` the writer thread.
    JournaledList(QString filePath, QString what, LogCategory category, const QString& queueName)
        : m_journal(std::move(filePath))
        , m_what(std::move(what))
        , m_category(category)
        , m_writer(queueName)
    { }

    // Writes what is still pending.
    ~JournaledList()
    {
        waitForWrites();
        // A last try for a write that failed during the run.
        if (m_rewriteNeeded && !m_writesSuspended && !m_journal.rewrite(m_saved))
            reportWriteFailure();
    }

    JournaledList(const JournaledList&) = delete;
    JournaledList& operator=(const JournaledList&) = delete;

    QString filePath() const { return m_journal.filePath(); }

    // Blocks until every save so far has reached the disk (or failed).
    void waitForWrites() { m_writer.waitUntilIdle(); }

    // Whether every save so far is on the disk and no copy of an unreadable journal is kept.
    QCoro::Task<bool> writesSettled()
    {
        // Asked on the writer, after what is queued: only the writer knows whether the file is behind.
        const bool settled = co_await m_writer.run([this] {
            return !m_fileBehind && !m_rewriteNeeded && !m_writesSuspended && !m_journal.hasUnreadableCopies();
        });
        co_return settled;
    }

    // False while the file could not be read (or kept aside when damaged): it is left as it is.
    bool writesSuspended() const { return m_writesSuspended; }

    // Reads the journal. A file that is there but cannot be read suspends the writes for the run; a
    // damaged one is copied aside before anything is written to it, and one whose last line a crash
    // left torn or unterminated is rewritten whole before the next line.
    Loaded load()
    {
        waitForWrites();
        Loaded loaded;
        QByteArray bytes;
        loaded.outcome = m_journal.read(bytes);
        m_saved.clear();
        m_editedItems = 0;
        if (loaded.outcome == StoreFileRead::failed)
            m_writesSuspended = true;
        if (loaded.outcome != StoreFileRead::read)
            return loaded;
        typename Journal::Contents contents = Journal::parse(bytes);
        m_saved = contents.items;
        m_editedItems = contents.editedItems;
        if (contents.damaged) {
            m_writer.dispatch([this] {
                if (const std::optional<QString> copy = m_journal.keepUnreadableCopy()) {
                    qCInfo(m_category).noquote()
                        << QStringLiteral("Parts of the %1 could not be read; the file was copied to %2.")
                               .arg(m_what, *copy);
                    return;
                }
                m_writesSuspended = true;
                qCWarning(m_category).noquote()
                    << QStringLiteral("Parts of the %1 in %2 could not be read, nor could it be copied aside; nothing "
                                      "is saved to it until the next start.")
                           .arg(m_what, m_journal.filePath());
            });
        }
        // A torn or unterminated last line (a crash mid-write) must not be in the way of the next line.
        if (contents.damaged || contents.unterminated)
            scheduleRewrite();
        loaded.items = std::move(contents.items);
        loaded.damaged = contents.damaged;
        return loaded;
    }

    // Starts the journal with the whole list at once, on this thread: a list moved in from where an
    // earlier version kept it. False when it could not be written; the next save tries again.
    bool adopt(const QList<Item>& items)
    {
        waitForWrites();
        m_saved = items;
        m_editedItems = 0;
        if (m_journal.rewrite(items))
            return true;
        m_rewriteNeeded = true;
        reportWriteFailure();
        return false;
    }

    // Saves `items`, the list as it now stands.
    void save(const QList<Item>& items)
    {
        if (m_writesSuspended)
            return;
        const QList<typename Journal::Edit> edits = Journal::diff(m_saved, items);
        if (edits.isEmpty() && !m_rewriteNeeded)
            return;
        m_saved = items;
        for (const typename Journal::Edit& edit : edits)
            m_editedItems += edit.inserted.size();
        if (m_rewriteNeeded || Journal::removesItems(edits)
            || m_editedItems > editedItemsBeforeRewrite(m_saved.size())) {
            scheduleRewrite();
            return;
        }
        m_writer.dispatch([this, edits] {
            if (m_fileBehind || m_writesSuspended)
                return;
            if (!m_journal.append(edits)) {
                m_fileBehind = true;
                m_rewriteNeeded = true;
                reportWriteFailure();
            }
        });
    }

    // Deletes the copies of unreadable journals, after the writes queued so far.
    void removeUnreadableCopies()
    {
        m_writer.dispatch([this] { m_journal.removeUnreadableCopies(); });
    }

    // Deletes the journal and its copies now, once the queued writes are done, whether the file
    // could be read or not: the list starts again empty. False when a file could not be removed; an
    // empty list then takes the journal's place as soon as it can be written.
    bool erase()
    {
        waitForWrites();
        m_saved.clear();
        m_editedItems = 0;
        m_journal.removeUnreadableCopies();
        bool gone = m_journal.remove();
        if (gone)
            m_writesSuspended = false;
        else
            gone = !m_writesSuspended && m_journal.rewrite({});
        m_fileBehind = !gone;
        m_rewriteNeeded = !gone;
        if (!gone)
            reportWriteFailure();
        return gone && !m_journal.hasUnreadableCopies();
    }

private:
    // Queues a rewrite of the journal with everything saved so far.
    void scheduleRewrite()
    {
        m_editedItems = 0;
        const quint64 generation = ++m_rewriteGeneration;
        m_writer.dispatch([this, generation, items = m_saved] {
            if (generation != m_rewriteGeneration || m_writesSuspended) {
                m_fileBehind = true;
                return;
            }
            if (m_journal.rewrite(items)) {
                m_fileBehind = false;
                m_rewriteNeeded = false;
            } else {
                m_fileBehind = true;
                m_rewriteNeeded = true;
                reportWriteFailure();
            }
        });
    }

    void reportWriteFailure()
    {
        if (m_failureReported.exchange(true))
            return;
        qCWarning(m_category).noquote() << QStringLiteral(
            "The %1 could not be written to %2; it is kept in memory and written again with the "
            "next change.")
                                               .arg(m_what, m_journal.filePath());
    }

    Journal m_journal;
    QString m_what;
    LogCategory m_category;
    // The list as the queued writes leave the journal.
    QList<Item> m_saved;
    // Items written by lines of changes since the journal was last written whole.
    qsizetype m_editedItems = 0;
    // Set by the writer when a write failed: the next save rewrites the journal whole.
    std::atomic<bool> m_rewriteNeeded = false;
    // The file could not be read or kept aside: it is never written over.
    std::atomic<bool> m_writesSuspended = false;
    std::atomic<bool> m_failureReported = false;
    // The newest rewrite queued; an older one still queued is skipped, as the newer holds it all.
    std::atomic<quint64> m_rewriteGeneration = 0;
    // Writer thread only (or with the writer idle): the file lacks a rewrite that was skipped or
    // failed, so lines of changes (relative to that rewrite) wait for the next one.
    bool m_fileBehind = false;
    // Declared last: destroyed first, once its queue has run out.
    SerialQueue m_writer;
};
