#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <optional>

// Keyed preferences in one JSON file, written atomically after every change. Dates and binary data
// are stored tagged ({"$date": seconds since 2001-01-01} and {"$data": base64}). The reading rules
// follow what the stored settings rely on: Booleans read from numbers and strings, integers from
// numbers, Booleans and numeric strings, strings from numbers.
class UserDefaults : public QObject
{
    Q_OBJECT
public:
    // The app's shared store, in AppPaths::configDir().
    static UserDefaults& standard();
    // Drops the shared store so the next standard() reloads from the current paths (tests).
    static void resetStandard();

    explicit UserDefaults(QString filePath, QObject* parent = nullptr);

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

    // Reads the file again (another writer, or a test that edited it).
    void reload();
    // True when the last write reached the disk.
    bool lastWriteSucceeded() const;

    static QJsonValue taggedDate(const QDateTime& value);
    static QJsonValue taggedData(const QByteArray& value);

signals:
    void valueChanged(const QString& key);

private:
    void load();
    bool write();

    QString m_filePath;
    mutable QMutex m_mutex;
    QJsonObject m_values;
    bool m_lastWriteOk = true;
};
