#pragma once

#include "platform/UserDefaultsFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <optional>

class Clock;

// Keyed preferences in one JSON file. Values are spelled and read as UserDefaultsCodec says (tagged
// dates and data, the reading rules the stored settings rely on); UserDefaultsFile keeps them on disk,
// with large data values (the history) in files of their own beside the preferences file.
//
// Only a change marks the store for writing, and the changes of one burst reach the disk in one
// atomic write after `kWriteDelayMs`; what is still pending is written when the application quits or
// the store is destroyed. When the file cannot be written the values stay in memory for the run.
class UserDefaults : public QObject
{
    Q_OBJECT
public:
    // Long enough to gather the assignments of one start-up or one settings change, short enough
    // that a crash or a kill loses little.
    static constexpr qint64 kWriteDelayMs = 500;
    // Unreadable files kept aside as "<file>.corrupt-<time>"; older ones are deleted.
    static constexpr int kKeptUnreadableFiles = UserDefaultsFile::kKeptUnreadableFiles;
    // Data values from this size on live in a file of their own.
    static constexpr qsizetype kSeparateFileBytes = 16 * 1024;

    // The app's shared store, which the composition root registers; before that, a store in
    // AppPaths::configDir().
    static UserDefaults& standard();
    static void setStandard(UserDefaults* defaults);
    // The shared store's file.
    static QString standardFilePath();

    // The write delay and the time in names of files kept aside come from `clock` when one is
    // given, else from the system (this layer sits below the shared clock).
    explicit UserDefaults(QString filePath, QObject* parent = nullptr);
    UserDefaults(QString filePath, Clock& clock, QObject* parent = nullptr);
    ~UserDefaults() override;

    QString filePath() const { return m_file.filePath(); }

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
    // The key keepAside() copies an unreadable value of `key` to when it is given none.
    static QString setAsideKey(const QString& key) { return key + QStringLiteral(".corrupt"); }
    // Copies the value under `key` to `asideKey` ("<key>.corrupt" when empty; when that already
    // holds another value, `asideKey` + "-<seconds>"), so a value a reader cannot decode survives the
    // reader's next save. Returns the key used; empty when `key` holds nothing.
    QString keepAside(const QString& key, QString asideKey = {});
    // The file a data value of `key` is kept in once it is large.
    QString separateFilePath(const QString& key) const;
    // Deletes the unreadable copies of `key`'s value file kept aside when it could not be read: an
    // erase of what the key held leaves none of it on disk.
    void removeSetAsideFiles(const QString& key) const;
    // The unreadable preferences files and value files kept aside, and still there.
    QList<UserDefaultsFile::SetAsideFile> setAsideFiles() const;

    // Writes pending changes now (before the process ends abruptly, or when a caller must know they
    // are on disk). True when the file then holds every value: none is left in memory only, and the
    // file is not one that could be neither read nor moved aside, which keeps whatever it held.
    bool flush();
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
    void markChangedLocked(const QString& key);
    QDateTime now() const;

    Clock* m_clock = nullptr;
    mutable QMutex m_mutex;
    UserDefaultsFile m_file;
    QJsonObject m_values;
    // Large data values as their bytes; `m_values` holds the reference to their file in their place.
    QHash<QString, QByteArray> m_largeData;
    // Keys changed since their last write.
    QSet<QString> m_changedKeys;
    // The memory holds changes the file does not.
    bool m_dirty = false;
    bool m_writeScheduled = false;
};
