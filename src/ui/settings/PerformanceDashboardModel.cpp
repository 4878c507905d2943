/*
 * Turns the two stores into label/value rows in two steps. load copies the records and works out
 * the totals; the row functions then format only what they are handed and read no store, clock or
 * setting themselves. The caller therefore picks the record, the locale and the time zone.
 * Measurements that were never taken are worded as such and not shown as zero.
 */
#include "ui/settings/PerformanceDashboardModel.h"

#include "core/MediumDate.h"

namespace {

const QString kPerfNotRecorded = QStringLiteral("Not recorded");

// asprintf writes a point as the decimal sign in every locale: 12.34 gives "12.3ms". Only the cost
// and the date follow the locale.
QString perfMilliseconds(double value)
{
    return QString::asprintf("%.1fms", value);
}

// Tests for presence, not for zero: a recorded 0 shows "0.0ms", and only a missing value shows the
// text.
QString perfOptionalMilliseconds(const std::optional<double>& value)
{
    return value ? perfMilliseconds(*value) : kPerfNotRecorded;
}

QString perfNamedOrUnknown(const QString& name)
{
    return name.isEmpty() ? QStringLiteral("Unknown") : name;
}

} // namespace

namespace PerformanceDashboardModel {

Figures load(const PerfStore& store, const UsageMeter& meter, const QDateTime& now)
{
    Figures figures;
    figures.records = store.records();
    // The cutoff is now less 2,592,000 s, that is 30 × 86,400. It bounds the aggregate alone;
    // figures.records keeps the full list, so the last session can be older than the window. Both
    // come from the same copy of the records.
    figures.aggregate = PerfStore::aggregate(figures.records, now.addSecs(-kWindowSeconds));
    const QList<UsageRecord> usage = meter.records();
    figures.usageRecordCount = usage.size();
    figures.estimatedCloudCost = UsageMeter::estimatedTotal(usage);
    return figures;
}

QList<MetricRow> lastSessionRows(const PerfStore::SessionRecord& record, const QLocale& locale, const QTimeZone& zone)
{
    // Date and time are both taken from the converted value, so they agree across midnight: 23:30
    // UTC shows as 01:30 of the next day in a zone two hours ahead.
    const QDateTime recorded = record.recordedAt.toTimeZone(zone);
    qint64 decisions = 0;
    for (const qint64 count : record.vadDecisionCounts)
        decisions += count;
    // The two-argument arg fills both places in one pass, so a "%2" inside the VAD method's name
    // would stay as it is. The decision count is the sum over all kinds: 40, 2 and 8 give "50
    // decisions".
    QList<MetricRow> rows = {
        { QStringLiteral("Recorded"),
            QStringLiteral("%1, %2").arg(
                formatMediumDate(recorded.date(), locale), locale.toString(recorded.time(), QLocale::ShortFormat)) },
        { QStringLiteral("Engine / model"),
            perfNamedOrUnknown(record.engine) + QStringLiteral(" / ") + perfNamedOrUnknown(record.modelID) },
        { QStringLiteral("Recording"), QString::asprintf("%.2fs", record.fixtureDurationSeconds) },
        { QStringLiteral("Decode wall time"), perfMilliseconds(record.decodeMs) },
        { QStringLiteral("First tick"), perfOptionalMilliseconds(record.firstTickMs) },
        { QStringLiteral("Tick p50 / p95"),
            perfOptionalMilliseconds(record.p50TickMs) + QStringLiteral(" / ")
                + perfOptionalMilliseconds(record.p95TickMs) },
        { QStringLiteral("VAD"),
            QStringLiteral("%1 (%2 decisions)").arg(record.vadMethod, QString::number(decisions)) },
        { QStringLiteral("Agreement"), record.agreementDisposition.value_or(kPerfNotRecorded) },
    };
    // A recorded time of 0 still adds the line; a missing provider alone does not drop it.
    if (record.enhancementMs)
        rows.append({ QStringLiteral("Enhancement"),
            perfMilliseconds(*record.enhancementMs) + QStringLiteral(" via ")
                + record.provider.value_or(QStringLiteral("unknown provider")) });
    return rows;
}

// The decode figures are plain numbers and are printed as they come; the enhancement figures are
// optional, and each falls back to "Not recorded" by itself.
QList<MetricRow> lastThirtyDaysRows(const PerfStore::Aggregate& aggregate)
{
    return {
        { QStringLiteral("Sessions"), QString::number(aggregate.count) },
        { QStringLiteral("Decode median / p95"),
            perfMilliseconds(aggregate.medianDecodeMs) + QStringLiteral(" / ")
                + perfMilliseconds(aggregate.p95DecodeMs) },
        { QStringLiteral("Enhancement median / p95"),
            perfOptionalMilliseconds(aggregate.medianEnhancementMs) + QStringLiteral(" / ")
                + perfOptionalMilliseconds(aggregate.p95EnhancementMs) },
    };
}

QList<MetricRow> cloudRows(const Decimal& estimatedCost, const QLocale& locale)
{
    return {
        { QStringLiteral("Estimated total"), formatCost(estimatedCost, locale) },
        { QStringLiteral("Basis"), QStringLiteral("Local UsageMeter seconds × configured provider estimate") },
    };
}

QString formatCost(const Decimal& amount, const QLocale& locale)
{
    // The sum stays exact until here; only the shown text goes through a double.
    const double value = amount.toString().toDouble();
    // Rounded to four digits: 1.23456 reads "$1.2346 estimated" in an English locale.
    return QStringLiteral("$%1 estimated").arg(locale.toString(value, 'f', 4));
}

} // namespace PerformanceDashboardModel
