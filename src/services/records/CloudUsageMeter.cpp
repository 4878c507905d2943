/*
 * Keeps a bounded list of usage records in memory and writes it to a JSON file. The constructor
 * loads the file, and each new record rewrites the whole array. One mutex covers both the list and
 * the file access in loading, reading and recording. The keys and types written by encode must
 * match those decode demands, or the next start rejects the log.
 */
#include "services/records/CloudUsageMeter.h"

#include "platform/AppPaths.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {

// Absent keys and values of another type give nothing, while an empty string is accepted.
std::optional<QString> meterString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

QString CloudUsageMeter::defaultFilePath()
{
    return QDir(AppPaths::dataDir()).filePath(QStringLiteral("usage-meter.json"));
}

// A limit of 0 or less becomes 1, so the newest record always fits.
CloudUsageMeter::CloudUsageMeter(const QString& filePath, int maximumRecords, Clock& clock, QObject* parent)
    : UsageMeter(parent)
    , m_file(filePath.isEmpty() ? defaultFilePath() : filePath, clock)
    , m_maximumRecords(std::max(1, maximumRecords))
{
    loadRecords();
}

QList<UsageRecord> CloudUsageMeter::records() const
{
    // The caller gets its own copy, which it can read after the lock is released.
    QMutexLocker locker(&m_lock);
    return m_records;
}

void CloudUsageMeter::loadRecords()
{
    QMutexLocker locker(&m_lock);
    QByteArray bytes;
    const RecordLogFile::ReadOutcome outcome = m_file.read(bytes);
    if (outcome == RecordLogFile::ReadOutcome::missing)
        return;
    std::optional<QList<UsageRecord>> decoded;
    if (outcome == RecordLogFile::ReadOutcome::read)
        decoded = decode(bytes);
    if (!decoded) {
        // Comes before the list starts empty, because the next record() writes the file anew from
        // that list.
        m_file.keepUnreadableAside();
        m_records.clear();
        return;
    }
    // The newest records are at the end: with a limit of 100 and 130 read, the first 30 are
    // skipped. The lower bound of 0 covers shorter logs.
    m_records = decoded->mid(std::max<qsizetype>(0, decoded->size() - m_maximumRecords));
}

void CloudUsageMeter::record(const UsageRecord& usage)
{
    QMutexLocker locker(&m_lock);
    UsageRecord entry = usage;
    // JSON has no NaN or infinity; such a record would make every later write of the log fail.
    if (!std::isfinite(entry.seconds))
        entry.seconds = 0.0;
    QList<UsageRecord> next = m_records;
    next.append(entry);
    // Once the list is full, each call backs up first, since the write below drops the oldest
    // entry. With a limit of 3 and 3 stored, next holds 4 and mid(1) keeps the last 3.
    if (m_records.size() >= m_maximumRecords) {
        m_file.backUp();
        next = next.mid(next.size() - m_maximumRecords);
    }
    m_records = next;
    m_file.write(encode(m_records));
}

QByteArray CloudUsageMeter::encode(const QList<UsageRecord>& records)
{
    QJsonArray array;
    for (const UsageRecord& usage : records) {
        array.append(QJsonObject {
            { QStringLiteral("provider"), usage.provider },
            { QStringLiteral("model"), usage.model },
            { QStringLiteral("seconds"), usage.seconds },
            { QStringLiteral("startedAt"), RecordDates::format(usage.startedAt) },
            { QStringLiteral("disposition"), usage.disposition },
        });
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

std::optional<QList<UsageRecord>> CloudUsageMeter::decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<UsageRecord> records;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject())
            return std::nullopt;
        const QJsonObject object = element.toObject();
        const auto provider = meterString(object, QStringLiteral("provider"));
        const auto model = meterString(object, QStringLiteral("model"));
        const auto disposition = meterString(object, QStringLiteral("disposition"));
        const auto startedAt = meterString(object, QStringLiteral("startedAt"));
        const QJsonValue seconds = object.value(QStringLiteral("seconds"));
        // One bad entry rejects the whole log. Skipping it would lose it for good, as the next
        // record() would write back only the entries that were understood.
        if (!provider || !model || !disposition || !startedAt || !seconds.isDouble())
            return std::nullopt;
        const std::optional<QDateTime> date = RecordDates::parse(*startedAt);
        if (!date)
            return std::nullopt;
        records.append({ *provider, *model, seconds.toDouble(), *date, *disposition });
    }
    return records;
}
