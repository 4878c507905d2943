/*
 * Counts dictations and errors, in total and for each day in the clock's time zone, and keeps the
 * figures as one JSON string in the user defaults. Recording a dictation or an error updates
 * m_statistics, emits statisticsChanged and then saves; construction loads the stored value.
 * Writing refuses a record with a figure that is not finite, and reading accepts the record whole
 * or not at all. A stored value that does not decode is kept aside and replaced by the statistics
 * in memory.
 */
#include "services/records/UsageAnalytics.h"

#include "core/Clock.h"
#include "platform/UserDefaults.h"
#include "services/records/RecordLogFile.h"

#include <QJsonDocument>
#include <cmath>

namespace {

double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

// Collects type mismatches in one flag that never returns to true, so fromJson() can read field
// after field and test ok() once at the end. Values returned after a mismatch are mere fallbacks
// such as 0 and must not be used unless ok() holds.
class StatisticsReader
{
public:
    bool ok() const { return m_ok; }

    qint64 integer(const QJsonValue& value)
    {
        // JSON does not set integers apart from other numbers, so a whole number is told by its
        // missing fraction: 3.0 passes, 3.5 truncates to 3 and fails. A missing key is undefined
        // and fails too.
        const double number = value.toDouble();
        if (!value.isDouble() || std::trunc(number) != number)
            m_ok = false;
        // Read again as an integer because a double holds whole numbers exactly only up to 2^53.
        return value.toInteger();
    }
    double number(const QJsonValue& value)
    {
        if (!value.isDouble())
            m_ok = false;
        return value.toDouble();
    }
    QJsonObject object(const QJsonValue& value)
    {
        if (!value.isObject())
            m_ok = false;
        return value.toObject();
    }
    std::optional<QDateTime> optionalDate(const QJsonValue& value)
    {
        // Absent and null are valid here and leave m_ok alone; a wrong type or text that does not
        // parse clears it.
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        const std::optional<QDateTime> date = value.isString() ? RecordDates::parse(value.toString()) : std::nullopt;
        if (!date)
            m_ok = false;
        return date;
    }

private:
    bool m_ok = true;
};

} // namespace

std::optional<QByteArray> UsageStatistics::toJson() const
{
    // Qt writes a double that is not finite as null, which number() refuses on reading, so one
    // such figure withholds the whole record.
    bool finite = std::isfinite(totalRecordingTime) && std::isfinite(averageTranscriptionTime);
    QJsonObject days;
    for (auto it = dailyStats.begin(); it != dailyStats.end(); ++it) {
        finite = finite && std::isfinite(it->recordingTime);
        days.insert(it.key(),
            QJsonObject { { QStringLiteral("transcriptionCount"), it->transcriptionCount },
                { QStringLiteral("wordCount"), it->wordCount }, { QStringLiteral("recordingTime"), it->recordingTime },
                { QStringLiteral("errorCount"), it->errorCount } });
    }
    if (!finite)
        return std::nullopt;
    QJsonObject errors;
    for (auto it = errorBreakdown.begin(); it != errorBreakdown.end(); ++it)
        errors.insert(it.key(), it.value());
    QJsonObject object {
        { QStringLiteral("totalTranscriptions"), totalTranscriptions },
        { QStringLiteral("totalWords"), totalWords },
        { QStringLiteral("totalRecordingTime"), totalRecordingTime },
        { QStringLiteral("averageTranscriptionTime"), averageTranscriptionTime },
        { QStringLiteral("errorCount"), errorCount },
        { QStringLiteral("dailyStats"), days },
        { QStringLiteral("errorBreakdown"), errors },
    };
    if (lastUsedDate)
        object.insert(QStringLiteral("lastUsedDate"), RecordDates::format(*lastUsedDate));
    if (firstUsedDate)
        object.insert(QStringLiteral("firstUsedDate"), RecordDates::format(*firstUsedDate));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<UsageStatistics> UsageStatistics::fromJson(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    StatisticsReader read;
    UsageStatistics statistics;
    statistics.totalTranscriptions = read.integer(object.value(QStringLiteral("totalTranscriptions")));
    statistics.totalWords = read.integer(object.value(QStringLiteral("totalWords")));
    statistics.totalRecordingTime = read.number(object.value(QStringLiteral("totalRecordingTime")));
    statistics.averageTranscriptionTime = read.number(object.value(QStringLiteral("averageTranscriptionTime")));
    statistics.errorCount = read.integer(object.value(QStringLiteral("errorCount")));
    statistics.lastUsedDate = read.optionalDate(object.value(QStringLiteral("lastUsedDate")));
    statistics.firstUsedDate = read.optionalDate(object.value(QStringLiteral("firstUsedDate")));
    const QJsonObject days = read.object(object.value(QStringLiteral("dailyStats")));
    for (auto it = days.begin(); it != days.end(); ++it) {
        const QJsonObject day = read.object(it.value());
        statistics.dailyStats.insert(it.key(),
            DailyStats { read.integer(day.value(QStringLiteral("transcriptionCount"))),
                read.integer(day.value(QStringLiteral("wordCount"))),
                read.number(day.value(QStringLiteral("recordingTime"))),
                read.integer(day.value(QStringLiteral("errorCount"))) });
    }
    const QJsonObject errors = read.object(object.value(QStringLiteral("errorBreakdown")));
    for (auto it = errors.begin(); it != errors.end(); ++it)
        statistics.errorBreakdown.insert(it.key(), read.integer(it.value()));
    // A single bad field discards everything, for example one day's wordCount stored as text, so
    // no partly filled statistics reach the caller.
    if (!read.ok())
        return std::nullopt;
    return statistics;
}

UsageAnalytics::UsageAnalytics(UserDefaults& defaults, Clock& clock, QObject* parent)
    : AnalyticsManager(parent)
    , m_defaults(defaults)
    , m_clock(clock)
{
    loadStatistics();
}

// The zone decides the day: 23:30 UTC on 2026-01-01 gives "2026-01-02" in a zone one hour ahead.
QString UsageAnalytics::dayKey(const QDateTime& moment, const QTimeZone& zone)
{
    // QDateTime::toString formats in the C locale: Gregorian, ASCII digits.
    return moment.toTimeZone(zone).toString(QStringLiteral("yyyy-MM-dd"));
}

void UsageAnalytics::recordTranscription(qint64 wordCount, double recordingDuration, double processingTime)
{
    // A NaN or infinity would poison the sums and make the stored record unwritable.
    recordingDuration = finiteOrZero(recordingDuration);
    processingTime = finiteOrZero(processingTime);
    // One reading of the clock serves the dates and the day key, so they cannot fall on different
    // sides of midnight.
    const QDateTime now = m_clock.now();
    UsageStatistics& s = m_statistics;
    s.totalTranscriptions += 1;
    s.totalWords += wordCount;
    s.totalRecordingTime += recordingDuration;
    s.lastUsedDate = now;
    if (!s.firstUsedDate)
        s.firstUsedDate = now;
    const double n = static_cast<double>(s.totalTranscriptions);
    // Updates the mean without keeping a sum: a mean of 2 over 3 dictations and a new time of 6
    // give (6 + 3 * 2) / 4 = 3. The total must already include this dictation; for the first one n
    // is 1 and the old mean has no weight.
    s.averageTranscriptionTime = (processingTime + (n - 1) * s.averageTranscriptionTime) / n;
    // The operator inserts a default entry when the day has none yet.
    DailyStats& day = s.dailyStats[dayKey(now, m_clock.timeZone())];
    day.transcriptionCount += 1;
    day.wordCount += wordCount;
    day.recordingTime += recordingDuration;
    emit statisticsChanged();
    saveStatistics();
}

void UsageAnalytics::recordError(const QString& errorType)
{
    UsageStatistics& s = m_statistics;
    s.errorCount += 1;
    s.errorBreakdown[errorType] += 1;
    // A day with errors but no dictations gets an entry too. The first and last used dates stay as
    // they are, since only dictations set them.
    s.dailyStats[dayKey(m_clock.now(), m_clock.timeZone())].errorCount += 1;
    emit statisticsChanged();
    saveStatistics();
}

void UsageAnalytics::saveStatistics()
{
    // When toJson() gives nothing, the value stored last stays in place.
    if (const std::optional<QByteArray> json = m_statistics.toJson())
        m_defaults.setString(statsKey, QString::fromUtf8(*json));
}

void UsageAnalytics::loadStatistics()
{
    if (!m_defaults.contains(statsKey))
        return;
    const std::optional<QString> stored = m_defaults.string(statsKey);
    // A key that is present but gives no string is treated like text that does not decode.
    const std::optional<UsageStatistics> decoded
        = stored ? UsageStatistics::fromJson(stored->toUtf8()) : std::optional<UsageStatistics>();
    if (!decoded) {
        // Keep what the user had so it is not lost, beside a value kept by an earlier start rather
        // than over it; the key then holds the statistics in use, so the unreadable value is in one
        // place only, the copy.
        m_defaults.keepAside(statsKey);
        saveStatistics();
        return;
    }
    // Replaced only after a full decode, so a failed load leaves the figures in memory as they
    // were.
    m_statistics = *decoded;
    emit statisticsChanged();
}
