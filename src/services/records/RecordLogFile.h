#pragma once

#include "services/records/StoreFileRead.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

class Clock;

// ISO 8601 internet date-times in UTC with whole seconds ("2026-01-01T12:00:00Z"), the date form
// of the usage statistics and the two record logs.
namespace RecordDates {

QString format(const QDateTime& moment);
// Only the internet date-time form without a fraction of a second; anything else is absent.
std::optional<QDateTime> parse(const QString& text);

} // namespace RecordDates

// The file of a bounded record log ("usage-meter.json", "performance-sessions.json") and its side
// files: "<name>.backup-<stamp>.json" before a trim, "<name>.corrupt-<stamp>.json" for an unreadable
// log, where the stamp is whole seconds since 1970, '-' and 8 characters of a new UUID.
// Not locked: the owning store holds its own lock around every call.
class RecordLogFile
{
public:
    // Backups kept of one log; each is a copy of the full log, so more would only fill the disk.
    static constexpr int kKeptBackups = 5;

    RecordLogFile(QString filePath, Clock& clock);

    QString filePath() const { return m_filePath; }

    using ReadOutcome = StoreFileRead;
    ReadOutcome read(QByteArray& contents) const { return readStoreFile(m_filePath, contents); }

    // Keeps an unreadable log under the corrupt name: moved there, or copied when it cannot be moved.
    // Gives the path that now holds it; when it could be kept nowhere, absent, and from then on
    // write() leaves the file alone for this run so the unreadable log is never replaced.
    std::optional<QString> keepUnreadableAside();

    // Copies the log to a new backup file (a failure is ignored), then deletes all but the newest
    // kKeptBackups backups of this log.
    void backUp();

    // Replaces the log atomically, owner-only in an owner-only folder (made when missing); false when
    // nothing was written. Its side files are owner-only too.
    bool write(const QByteArray& contents);

    // The unreadable logs kept aside beside the log at `logPath`, and still there.
    static QStringList unreadableCopies(const QString& logPath);

    bool writesSuspended() const { return m_writesSuspended; }
    QString sideFilePath(const QString& kind) const;

private:
    void pruneBackups() const;

    QString m_filePath;
    Clock& m_clock;
    bool m_writesSuspended = false;
};
