#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

class Clock;

// Where the user defaults live on disk: the preferences file, and beside it one file for each large
// data value ("<name>.<key>.data"), which the preferences file only refers to, so changing a setting
// never rewrites the history and storing the history never rewrites the settings. Each file is
// written atomically and a value's own file is written before the reference to it, so a crash
// between two writes leaves every file readable. A value file that cannot be read reads like a bad
// value: present, but no data; it is moved aside, never replaced, as is a value file found in the way
// that the preferences file did not refer to. An unreadable preferences file is moved aside too; one
// that can be neither read nor moved is never overwritten.
//
// Not thread-safe: the user defaults call it under their own lock.
class UserDefaultsFile
{
public:
    // Unreadable files kept aside as "<file>.corrupt-<time>"; older ones are deleted.
    static constexpr int kKeptUnreadableFiles = 3;

    struct Contents
    {
        // The values, with a reference to its file in place of each large value.
        QJsonObject values;
        // The large values' bytes.
        QHash<QString, QByteArray> largeData;
    };

    // The time in names of files kept aside comes from `clock` when one is given, else from the system.
    UserDefaultsFile(QString filePath, Clock* clock);

    const QString& filePath() const { return m_filePath; }
    // The file a data value of `key` is kept in once it is large.
    QString separateFilePath(const QString& key) const;
    // Deletes the unreadable copies of `key`'s own value file that a read moved aside.
    void removeAsideFiles(const QString& key) const;

    // A file moved aside: the preferences file itself (no key) or the value file of `key`.
    struct SetAsideFile
    {
        QString path;
        QString key;
    };
    // Every file moved aside from this store's place and still there.
    QList<SetAsideFile> setAsideFiles() const;
    // What the preferences file holds in place of the large value of `key`.
    QJsonObject fileReference(const QString& key) const;

    // Reads the preferences file and the value files it refers to; what an earlier read learnt is forgotten.
    Contents read();
    // Writes the `changed` keys of `values` (a large one's bytes from `largeData`) and keeps what the
    // files held before for the others. Returns the keys that could not be written.
    QSet<QString> write(
        const QJsonObject& values, const QHash<QString, QByteArray>& largeData, const QSet<QString>& changed);
    // False when the preferences file could be neither read nor moved aside.
    bool isWritable() const { return !m_keepFileUntouched; }
    // True when the last write reached the disk.
    bool lastWriteSucceeded() const { return m_lastWriteOk; }

private:
    void readSeparateValue(const QString& key, Contents& contents);
    // Moves aside the value files beside a preferences file that was moved aside: nothing refers
    // to them any longer, and a later value of their key would otherwise take their place.
    void keepOrphanedValueFilesAside();
    // Moves a value file that this store did not read or write out of the way of a new one.
    void keepForeignValueFile(const QString& key);
    // The name the file at `path` was moved to; empty, with `cause` set, when it cannot be moved.
    QString moveAside(const QString& path, QString* cause);
    void pruneAsideFiles(const QString& path) const;
    QDateTime now() const;

    QString m_filePath;
    Clock* m_clock = nullptr;
    // What the preferences file holds, as last read or written (references to value files included).
    QJsonObject m_onDisk;
    // Value files that could not be read or moved aside: never written, never removed.
    QSet<QString> m_untouchableKeys;
    // Keys whose value file this store read or wrote; only those it replaces or removes.
    QSet<QString> m_ownValueFiles;
    // An existing file that could not be read or moved aside is never overwritten.
    bool m_keepFileUntouched = false;
    bool m_lastWriteOk = true;
    bool m_writeFailureReported = false;
};
