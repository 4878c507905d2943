#pragma once

#include "services/records/StoreFileRead.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

// The file of a store kept as a journal of JSON lines, one save to a line (ListJournal says what the
// lines mean). A line is written by one call and synced, so a crash mid-write leaves at most a torn
// last line, which reading drops; every other line still counts.
//
// Not locked: the owning store calls the writing functions from one thread at a time.
class JournalFile
{
public:
    // Copies of an unreadable journal kept beside it; each holds the whole list.
    static constexpr int kKeptUnreadableCopies = 3;

    struct Lines
    {
        // A line was no JSON object, or `take` could not use it all. A last line cut short before its
        // line end (a crash mid-write) is only dropped.
        bool damaged = false;
        // The last line has no line end, so nothing may be appended before a rewrite.
        bool unterminated = false;
    };
    // Gives `take` each line's object in order; `take` answers false when it could not use all of it.
    static Lines readLines(const QByteArray& bytes, const std::function<bool(const QJsonObject&)>& take);

    explicit JournalFile(QString filePath);

    QString filePath() const { return m_filePath; }

    using ReadOutcome = StoreFileRead;
    ReadOutcome read(QByteArray& contents) const { return readStoreFile(m_filePath, contents); }

    // Appends `line` (with its line end) and syncs it to the disk. On a failure the file is cut back
    // to where it was, so no half line stays in the way of the next one.
    bool appendLine(const QByteArray& line);
    // Replaces the journal by `bytes`, atomically and synced.
    bool replaceAll(const QByteArray& bytes);
    // Deletes the journal; true once it is gone.
    bool remove();
    // Copies the journal to "<name>.corrupt-<n>" beside it and deletes all but the newest
    // kKeptUnreadableCopies copies; the path of the copy, absent when it could not be made.
    std::optional<QString> keepUnreadableCopy() const;
    // Deletes every copy `keepUnreadableCopy` made: they hold what the list held.
    void removeUnreadableCopies() const;
    bool hasUnreadableCopies() const { return !unreadableCopies().isEmpty(); }
    // The copies kept aside, oldest first, with their numbers.
    QList<std::pair<qint64, QString>> unreadableCopies() const;

private:
    // Makes the folder (owner-only) when missing; false when it cannot be had.
    bool prepareFolder() const;

    QString m_filePath;
};
