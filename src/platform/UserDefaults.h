#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <optional>

class Clock;

// Keyed preferences in one JSON file. Dates and binary data are stored tagged ({"$date": seconds
// since 2001-01-01} and {"$data": base64}). The reading rules follow what the stored settings rely
// on: Booleans read from numbers and strings, integers and doubles from numbers, Booleans and
// numeric strings; any other type, and a number out of range, reads as absent.
//
// Only a change marks the store for writing, and the changes of one burst reach the disk in one
// atomic write after `kWriteDelayMs`; what is still pending is written when the application quits or
// the store is destroyed. When the file cannot be written the values stay in memory for the run.
//
// A data value of `kSeparateFileBytes` or more (the history) is kept as its raw bytes in a file of
// its own beside the preferences file ("<name>.<key>.data"), and the preferences file holds only a
// reference to it, so changing a setting never rewrites the history and storing the history never
// rewrites the settings. Each file is written atomically and a value's own file is written before
// the reference to it, so a crash between two writes leaves every file readable. A value file that
// cannot be read reads like a bad value: present, but no data; it is moved aside, never replaced,
// as is a value file found in the way that the preferences file did not refer to.
class UserDefaults : public QObject
{
    Q_OBJECT
public:
    // Long enough to gather the assignments of one start-up or one settings change, short enough
    // that a crash or a kill loses little.
    static constexpr qint64 kWriteDelayMs = 500;
    // Unreadable files kept aside as "<file>.corrupt-<time>"; older ones are deleted.
    static constexpr int kKeptUnreadableFiles = 3;
    // Data values from this size on live in a file of their own.
    static constexpr qsizetype kSeparateFileBytes = 16 * 1024;

    // The app's shared store, in AppPaths::configDir().
    static UserDefaults& standard();
    // Drops the shared store (writing what is pending) so the next standard() reloads from the
    // current paths (tests).
    static void resetStandard();

    // The write delay and the time in names of files kept aside come from `clock` when one is
    // given, else from the system (this layer sits below the shared clock).
    explicit UserDefaults(QString filePath, QObject* parent = nullptr);
    UserDefaults(QString filePath, Clock& clock, QObject* parent = nullptr);
    ~UserDefaults() override;

    QString filePath() const { return m_filePath; }

    bool contains(const QString& key) const;
    QJsonValue value(const QString& key) const;
    QStringList keys() const;

    bool boolValue(const QString& key) const;
    qint64 integerValue(const QString& key) const;
    double doubleValue(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<QDateTime> date(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<QStringList> stringArray(const QString& key) const;
    std::optional<QJsonArray> array(const QString& key) const;
    // A dictionary value (a plain JSON object, not a tagged date or data value).
    std::optional<QJsonObject> dictionary(const QString& key) const;

    void setValue(const QString& key, const QJsonValue& value);
    void setBool(const QString& key, bool value) { setValue(key, value); }
    void setInteger(const QString& key, qint64 value) { setValue(key, value); }
    void setDouble(const QString& key, double value) { setValue(key, value); }
    void setString(const QString& key, const QString& value) { setValue(key, value); }
    void setStringList(const QString& key, const QStringList& value);
    void setDate(const QString& key, const QDateTime& value);
    void setData(const QString& key, const QByteArray& value);
    void remove(const QString& key);
    // Copies the value under `key` to `asideKey` ("<key>.corrupt" when empty; when that already
    // holds another value, `asideKey` + "-<seconds>"), so a value a reader cannot decode survives the
    // reader's next save. Returns the key used; empty when `key` holds nothing.
    QString keepAside(const QString& key, QString asideKey = {});
    // The file a data value of `key` is kept in once it is large.
    QString separateFilePath(const QString& key) const;

    // Writes pending changes now (before the process ends abruptly).
    void flush();
    // Reads the file again (another writer, or a test that edited it); changes not yet written
    // are dropped.
    void reload();
    // True when the last write reached the disk.
    bool lastWriteSucceeded() const;

    static QJsonValue taggedDate(const QDateTime& value);
    static QJsonValue taggedData(const QByteArray& value);

signals:
    void valueChanged(const QString& key);

private:
    UserDefaults(Clock* clock, QString filePath, QObject* parent);
    void load();
    void scheduleWrite();
    bool writeLocked();
    // The name the file at `path` was moved to; empty, with `cause` set, when it cannot be moved.
    QString moveAsideLocked(const QString& path, QString* cause);
    void pruneAsideFilesLocked(const QString& path) const;
    bool writeFileLocked(const QString& path, const QByteArray& bytes, QString* cause);
    void loadSeparateValueLocked(const QString& key);
    // Moves a value file that this store did not read or write out of the way of a new one.
    void keepForeignValueFileLocked(const QString& key);
    void markChangedLocked(const QString& key);
    QJsonObject fileReference(const QString& key) const;
    QDateTime now() const;

    QString m_filePath;
    Clock* m_clock = nullptr;
    mutable QMutex m_mutex;
    QJsonObject m_values;
    // Large data values as their bytes; `m_values` holds the reference to their file in their place.
    QHash<QString, QByteArray> m_largeData;
    // What the preferences file holds, as last read or written (references to value files included).
    QJsonObject m_onDisk;
    // Keys changed since their last write.
    QSet<QString> m_changedKeys;
    // Value files that could not be read or moved aside: never written, never removed.
    QSet<QString> m_untouchableKeys;
    // Keys whose value file this store read or wrote; only those it replaces or removes.
    QSet<QString> m_ownValueFiles;
    // The memory holds changes the file does not.
    bool m_dirty = false;
    bool m_writeScheduled = false;
    // An existing file that could not be read or moved aside is never overwritten.
    bool m_keepFileUntouched = false;
    bool m_lastWriteOk = true;
    bool m_writeFailureReported = false;
};
