/*
 * Turns the metrics of a finished dictation into a record, keeps the newest records in memory and
 * mirrors them to a JSON log. The constructor loads the log once; after that the list in memory
 * leads, and each append writes the whole list out again. The mutex guards the list and the file
 * work of loading and appending, while the statistics run on a copy outside it. Decoding is
 * strict, so one bad record makes the whole log unreadable, and the log is then set aside before
 * new records are written.
 */
#include "services/records/PerfStore.h"

#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

namespace {

// NaN has to go before the sort: it compares false with everything, which breaks the ordering
// std::sort relies on.
QList<double> finiteSorted(QList<double> values)
{
    values.removeIf([](double value) { return !std::isfinite(value); });
    std::sort(values.begin(), values.end());
    return values;
}

// An absent value stays absent; only a negative one is raised to zero.
std::optional<double> nonNegative(std::optional<double> value)
{
    if (value && *value < 0)
        return 0.0;
    return value;
}

// Infinity, NaN and negative values all become 0. One non-finite number would make encode refuse
// the whole list, so it must not get into a record.
double finiteNonNegativeOrZero(double value)
{
    return (std::isfinite(value) && value >= 0) ? value : 0.0;
}

// Reading helpers: a missing or mistyped required member makes the whole file unreadable.
class PerfRecordReader
{
public:
    explicit PerfRecordReader(const QJsonObject& object)
        : m_object(object)
    { }
    // Failure is sticky: a getter that meets a bad member clears the flag and still returns some
    // value, so a caller can read all the fields and ask once at the end.
    bool ok() const { return m_ok; }

    QString text(const char* key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (!value.isString())
            m_ok = false;
        return value.toString();
    }
    double number(const char* key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (!value.isDouble())
            m_ok = false;
        return value.toDouble();
    }
    // Accepts a number only when it has no fraction: 3.0 passes, while 3.5 truncates to 3, differs
    // and fails the record.
    qint64 integer(const QJsonValue& value)
    {
        const double number = value.toDouble();
        if (!value.isDouble() || std::trunc(number) != number)
            m_ok = false;
        return value.toInteger();
    }
    qint64 integer(const char* key) { return integer(m_object.value(QLatin1String(key))); }
    bool boolean(const char* key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (!value.isBool())
            m_ok = false;
        return value.toBool();
    }
    // Missing and null both mean absent, but a member of the wrong type still fails the record,
    // through number().
    std::optional<double> optionalNumber(const char* key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return number(key);
    }
    std::optional<QString> optionalText(const char* key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return text(key);
    }
    QDateTime date(const char* key)
    {
        const std::optional<QDateTime> parsed = RecordDates::parse(text(key));
        if (!parsed)
            m_ok = false;
        return parsed.value_or(QDateTime());
    }
    // QUuid::fromString answers malformed text with the nil identifier, so a nil id in the file is
    // refused as well.
    QUuid uuid(const char* key)
    {
        const QUuid id = QUuid::fromString(text(key));
        if (id.isNull())
            m_ok = false;
        return id;
    }
    // An empty object is valid and gives an empty map; one value that is not a whole number fails
    // the record.
    QMap<QString, qint64> counts(const char* key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (!value.isObject()) {
            m_ok = false;
            return {};
        }
        QMap<QString, qint64> result;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            result.insert(it.key(), integer(it.value()));
        return result;
    }

private:
    QJsonObject m_object;
    bool m_ok = true;
};

} // namespace

// Fields with no counterpart set here, such as modelPath, transcript and cpuPercent, keep the
// defaults of SessionRecord.
PerfStore::SessionRecord PerfStore::SessionRecord::fromMetrics(
    const PerformanceMonitor::TranscriptionMetrics& metrics, const QDateTime& now)
{
    SessionRecord record;
    record.id = QUuid::createUuid();
    record.recordedAt = now;
    record.fixtureDurationSeconds = finiteNonNegativeOrZero(metrics.recordingDuration);
    record.modelID = metrics.modelUsed;
    record.transcriptionSeconds = finiteNonNegativeOrZero(metrics.transcriptionProcessingTime);
    record.engine = metrics.engineUsed;
    // Latencies arrive in seconds and are stored in milliseconds: 0.25 becomes 250.
    QList<double> ticks;
    for (double latency : metrics.liveTickLatencies)
        ticks.append(latency * 1000.0);
    // The median of a single value is that value, or nothing when it is not finite. A non-finite
    // first tick therefore leaves the field absent; the next tick does not take its place.
    if (!ticks.isEmpty())
        record.firstTickMs = nonNegative(median({ ticks.first() }));
    record.p50TickMs = nonNegative(median(ticks));
    record.p95TickMs = nonNegative(percentile95(ticks));
    // The same duration as transcriptionSeconds, in milliseconds. The check comes after the
    // multiplication, so a product that overflows to infinity also becomes 0.
    record.decodeMs = finiteNonNegativeOrZero(metrics.transcriptionProcessingTime * 1000.0);
    const double enhancementMs = metrics.enhancementProcessingTime * 1000.0;
    // A time of zero leaves the field absent, so aggregate() skips this dictation in the
    // enhancement figures instead of pulling them towards 0.
    if (metrics.enhancementProcessingTime > 0 && std::isfinite(enhancementMs))
        record.enhancementMs = enhancementMs;
    if (!metrics.enhancementEngine.isEmpty())
        record.provider = metrics.enhancementEngine;
    return record;
}

QString PerfStore::defaultFilePath(const QProcessEnvironment& environment)
{
    const QString fileName = QStringLiteral("performance-sessions.json");
    const QString resultsDir = environment.value(QStringLiteral("SAYLOREN_RESULTS_DIR"));
    if (!resultsDir.isEmpty())
        return QDir(resultsDir).filePath(fileName);
    return QDir(AppPaths::dataDir()).filePath(fileName);
}

// With a cap of at least 1, append() always keeps the record it was just given.
PerfStore::PerfStore(const QString& filePath, int maximumRecords, UserDefaults& defaults, Clock& clock)
    : m_file(filePath.isEmpty() ? defaultFilePath() : filePath, clock)
    , m_maximumRecords(std::max(1, maximumRecords))
    , m_defaults(defaults)
{
    loadRecords();
}

void PerfStore::loadRecords()
{
    QMutexLocker locker(&m_lock);
    QByteArray bytes;
    const RecordLogFile::ReadOutcome outcome = m_file.read(bytes);
    if (outcome == RecordLogFile::ReadOutcome::missing)
        return;
    // Stays empty both when the file exists but could not be read and when its bytes do not
    // decode; the two cases are handled alike below.
    std::optional<QList<SessionRecord>> decoded;
    if (outcome == RecordLogFile::ReadOutcome::read)
        decoded = decode(bytes);
    if (!decoded) {
        // The recovery path names a file that really holds the unreadable log, or nothing.
        if (const std::optional<QString> kept = m_file.keepUnreadableAside())
            m_defaults.setString(recoveryPathKey, *kept);
        // The store starts empty. If the old log could not be kept aside, m_file refuses writes,
        // and new records live only in memory.
        m_records.clear();
        return;
    }
    // Records are in the order they were appended, so the newest are at the end: with 1200 in the
    // file and a cap of 1000, the first 200 are skipped. The file itself is trimmed only by the
    // next append.
    m_records = decoded->mid(std::max<qsizetype>(0, decoded->size() - m_maximumRecords));
}

QList<PerfStore::SessionRecord> PerfStore::records() const
{
    QMutexLocker locker(&m_lock);
    return m_records;
}

// The lock is held through the file write, so two threads cannot write their lists in the wrong
// order. As the whole list is written each time, a later write also carries records an earlier
// failed one missed.
void PerfStore::append(const SessionRecord& record)
{
    QMutexLocker locker(&m_lock);
    QList<SessionRecord> next = m_records;
    next.append(record);
    if (next.size() > m_maximumRecords) {
        // The backup must precede the write: the file still holds the records about to be dropped.
        // Once the list is full, this happens on each append.
        m_file.backUp();
        next = next.mid(next.size() - m_maximumRecords);
    }
    m_records = next;
    // When encode returns nothing, the file keeps its previous contents.
    if (const std::optional<QByteArray> bytes = encode(m_records))
        m_file.write(*bytes);
}

// records() takes the lock and releases it before the figures are computed. Do not lock here as
// well: QMutex is not recursive, and the call would deadlock.
PerfStore::Aggregate PerfStore::aggregate(const QDateTime& since) const
{
    return aggregate(records(), since);
}

PerfStore::Aggregate PerfStore::aggregate(const QList<SessionRecord>& all, const QDateTime& since)
{
    QList<double> decode;
    QList<double> enhancement;
    Aggregate result;
    for (const SessionRecord& record : all) {
        // A record made exactly at `since` counts.
        if (record.recordedAt < since)
            continue;
        ++result.count;
        decode.append(record.decodeMs);
        if (record.enhancementMs)
            enhancement.append(*record.enhancementMs);
    }
    // With no matching records the decode figures are 0 while the enhancement figures are absent,
    // so check count before reading a 0 as a measurement.
    result.medianDecodeMs = median(decode).value_or(0.0);
    result.p95DecodeMs = percentile95(decode).value_or(0.0);
    result.medianEnhancementMs = median(enhancement);
    result.p95EnhancementMs = percentile95(enhancement);
    return result;
}

std::optional<double> PerfStore::median(QList<double> values)
{
    values = finiteSorted(std::move(values));
    const qsizetype n = values.size();
    if (n == 0)
        return std::nullopt;
    if (n % 2 == 1)
        return values[n / 2];
    // An even count takes the mean of the middle two: for 10, 20, 30, 40 that is (20 + 30) / 2 =
    // 25.
    return (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

std::optional<double> PerfStore::percentile95(QList<double> values)
{
    values = finiteSorted(std::move(values));
    const qsizetype n = values.size();
    if (n == 0)
        return std::nullopt;
    // The rank is rounded up and then made zero-based: 30 values give 28.5, rank 29, index 28.
    // With 10 values the rank is 10, so the result is the largest.
    const qsizetype index = static_cast<qsizetype>(std::ceil(0.95 * static_cast<double>(n))) - 1;
    return values[std::clamp<qsizetype>(index, 0, n - 1)];
}

std::optional<QByteArray> PerfStore::encode(const QList<SessionRecord>& records)
{
    QJsonArray array;
    bool finite = true;
    // Notes a non-finite value in `finite` and carries on, so the object below can be built in one
    // expression and the check made once after the loop. Every double written must pass through
    // here.
    const auto number = [&finite](double value) {
        finite = finite && std::isfinite(value);
        return QJsonValue(value);
    };
    for (const SessionRecord& record : records) {
        QJsonObject counts;
        for (auto it = record.vadDecisionCounts.begin(); it != record.vadDecisionCounts.end(); ++it)
            counts.insert(it.key(), it.value());
        // The date format has whole seconds, so a record read back can differ from the one in
        // memory by its milliseconds.
        QJsonObject object {
            { QStringLiteral("id"), record.id.toString(QUuid::WithoutBraces).toUpper() },
            { QStringLiteral("recordedAt"), RecordDates::format(record.recordedAt) },
            { QStringLiteral("schemaVersion"), record.schemaVersion },
            { QStringLiteral("recordType"), record.recordType },
            { QStringLiteral("fixtureDurationSeconds"), number(record.fixtureDurationSeconds) },
            { QStringLiteral("modelID"), record.modelID },
            { QStringLiteral("modelPath"), record.modelPath },
            { QStringLiteral("loadSeconds"), number(record.loadSeconds) },
            { QStringLiteral("transcriptionSeconds"), number(record.transcriptionSeconds) },
            { QStringLiteral("peakRssKiB"), number(record.peakRssKiB) },
            { QStringLiteral("cpuPercent"), number(record.cpuPercent) },
            { QStringLiteral("transcript"), record.transcript },
            { QStringLiteral("success"), record.success },
            { QStringLiteral("engine"), record.engine },
            { QStringLiteral("decodeMs"), number(record.decodeMs) },
            { QStringLiteral("vadMethod"), record.vadMethod },
            { QStringLiteral("vadDecisionCounts"), counts },
            { QStringLiteral("cloudSeconds"), number(record.cloudSeconds) },
        };
        // Absent optionals are left out of the object, which decode() reads back as absent.
        if (record.firstTickMs)
            object.insert(QStringLiteral("firstTickMs"), number(*record.firstTickMs));
        if (record.p50TickMs)
            object.insert(QStringLiteral("p50TickMs"), number(*record.p50TickMs));
        if (record.p95TickMs)
            object.insert(QStringLiteral("p95TickMs"), number(*record.p95TickMs));
        if (record.agreementDisposition)
            object.insert(QStringLiteral("agreementDisposition"), *record.agreementDisposition);
        if (record.enhancementMs)
            object.insert(QStringLiteral("enhancementMs"), number(*record.enhancementMs));
        if (record.provider)
            object.insert(QStringLiteral("provider"), *record.provider);
        array.append(object);
    }
    if (!finite)
        return std::nullopt;
    // QJsonObject keeps its keys sorted, so the file has sorted keys as the log format asks.
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

// All or nothing: a single bad element discards the result, whereas an empty array is a valid,
// empty log. Members not named here are ignored. A new required member would make existing logs
// unreadable, so additions should be read as optional.
std::optional<QList<PerfStore::SessionRecord>> PerfStore::decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<SessionRecord> records;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject())
            return std::nullopt;
        PerfRecordReader read(element.toObject());
        SessionRecord record;
        record.id = read.uuid("id");
        record.recordedAt = read.date("recordedAt");
        record.schemaVersion = read.integer("schemaVersion");
        record.recordType = read.text("recordType");
        record.fixtureDurationSeconds = read.number("fixtureDurationSeconds");
        record.modelID = read.text("modelID");
        record.modelPath = read.text("modelPath");
        record.loadSeconds = read.number("loadSeconds");
        record.transcriptionSeconds = read.number("transcriptionSeconds");
        record.peakRssKiB = read.number("peakRssKiB");
        record.cpuPercent = read.number("cpuPercent");
        record.transcript = read.text("transcript");
        record.success = read.boolean("success");
        record.engine = read.text("engine");
        record.firstTickMs = read.optionalNumber("firstTickMs");
        record.p50TickMs = read.optionalNumber("p50TickMs");
        record.p95TickMs = read.optionalNumber("p95TickMs");
        record.decodeMs = read.number("decodeMs");
        record.vadMethod = read.text("vadMethod");
        record.vadDecisionCounts = read.counts("vadDecisionCounts");
        record.agreementDisposition = read.optionalText("agreementDisposition");
        record.cloudSeconds = read.number("cloudSeconds");
        record.enhancementMs = read.optionalNumber("enhancementMs");
        record.provider = read.optionalText("provider");
        // Checked only after the last field, since any getter above may have cleared the flag.
        if (!read.ok())
            return std::nullopt;
        records.append(record);
    }
    return records;
}
