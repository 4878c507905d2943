#pragma once

#include "services/records/StoreFileRead.h"
#include "services/records/TranscriptionHistoryItem.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

// The dictation history on disk as a journal of JSON lines, so that saving one dictation writes one
// line instead of the whole history.
//
// A line holding an item appends that item to the list; a rewrite writes the whole list so, newest
// first. A line {"edits":[{"at":i,"remove":[ids],"insert":[items]}, ...]} holds the changes of one
// save, applied in order: the items at `at` with the listed ids are replaced by the inserted ones.
// One save is one line written by one call, so a crash mid-write leaves at most a torn last line,
// which reading drops; every other line still counts.
//
// Not locked: the store calls the writing functions from one thread at a time.
class HistoryJournal
{
public:
    // Copies of an unreadable journal kept beside it; each holds the whole history.
    static constexpr int kKeptUnreadableCopies = 3;

    struct Edit
    {
        qsizetype at = 0;
        QList<QUuid> removed;
        QList<TranscriptionHistoryItem> inserted;

        bool operator==(const Edit&) const = default;
    };

    struct Contents
    {
        QList<TranscriptionHistoryItem> items;
        // A line or an item could not be read, or a change did not fit the items before it. A last
        // line cut short before its line end (a crash mid-write) is only dropped.
        bool damaged = false;
        // The last line has no line end, so nothing may be appended before a rewrite.
        bool unterminated = false;
        // Items written by lines of changes: what a rewrite would save on the next start.
        qsizetype editedItems = 0;
    };

    // The list the journal's bytes describe. Damage costs only what it touches: an unreadable line
    // is skipped, and a change whose items are no longer where it says is applied by their ids.
    static Contents parse(const QByteArray& bytes);

    // The changes that turn `before` into `after`: the unchanged items at both ends are kept, and
    // in between, when both have the same length, only the items that differ are written.
    static QList<Edit> diff(
        const QList<TranscriptionHistoryItem>& before, const QList<TranscriptionHistoryItem>& after);
    // Whether applying `edits` drops an item rather than replacing it.
    static bool removesItems(const QList<Edit>& edits);

    static QByteArray encodeEdits(const QList<Edit>& edits);
    static QByteArray encodeItems(const QList<TranscriptionHistoryItem>& items);

    explicit HistoryJournal(QString filePath);

    QString filePath() const { return m_filePath; }

    using ReadOutcome = StoreFileRead;
    ReadOutcome read(QByteArray& contents) const { return readStoreFile(m_filePath, contents); }

    // Appends one save's line and syncs it to the disk. On a failure the file is cut back to where
    // it was, so no half line stays in the way of the next one.
    bool append(const QList<Edit>& edits);
    // Replaces the journal by the whole list, atomically and synced.
    bool rewrite(const QList<TranscriptionHistoryItem>& items);
    // Copies the journal to "<name>.corrupt-<n>" beside it and deletes all but the newest
    // kKeptUnreadableCopies copies; the path of the copy, absent when it could not be made.
    std::optional<QString> keepUnreadableCopy() const;
    // Deletes every copy `keepUnreadableCopy` made: they hold the history's words as well.
    void removeUnreadableCopies() const;
    bool hasUnreadableCopies() const { return !unreadableCopies().isEmpty(); }
    // The copies kept aside, oldest first, with their numbers.
    QList<std::pair<qint64, QString>> unreadableCopies() const;

private:
    // Makes the folder (owner-only) when missing; false when it cannot be had.
    bool prepareFolder() const;

    QString m_filePath;
};
