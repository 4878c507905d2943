#pragma once

#include "core/Decimal.h"
#include "services/records/PerfStore.h"
#include "services/records/UsageMeter.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>

// The figures and texts of the Performance tab: read-only views of the performance records and the
// cloud usage meter, taken once each time the tab is shown.
namespace PerformanceDashboardModel {

inline const QString kTitle = QStringLiteral("Performance");
inline const QString kEmptyText
    = QStringLiteral("No performance sessions recorded yet. Complete a dictation to populate this panel.");
inline const QString kLastSessionHeading = QStringLiteral("Last session");
inline const QString kLastThirtyDaysHeading = QStringLiteral("Last 30 days");
inline const QString kCloudHeading = QStringLiteral("Cloud usage estimate");
inline const QString kFooter = QStringLiteral(
    "Performance data is stored locally on this computer and never transmitted. Cloud cost figures are local "
    "estimates based on UsageMeter records, not billing statements.");

// The window of the "Last 30 days" figures.
constexpr qint64 kWindowSeconds = 2'592'000;

// One label/value line of the tab.
struct MetricRow
{
    QString label;
    QString value;

    bool operator==(const MetricRow&) const = default;
};

// What one showing of the tab reads, each store's list copied once under its lock.
struct Figures
{
    QList<PerfStore::SessionRecord> records;
    PerfStore::Aggregate aggregate;
    // Over every record the meter holds, not only the window's.
    Decimal estimatedCloudCost;
    qsizetype usageRecordCount = 0;
};

Figures load(const PerfStore& store, const UsageMeter& meter, const QDateTime& now);

// The most recent record's lines; "Enhancement" only when the record has an enhancement time.
QList<MetricRow> lastSessionRows(const PerfStore::SessionRecord& record, const QLocale& locale = {},
    const QTimeZone& zone = QTimeZone::systemTimeZone());
QList<MetricRow> lastThirtyDaysRows(const PerfStore::Aggregate& aggregate);
QList<MetricRow> cloudRows(const Decimal& estimatedCost, const QLocale& locale = {});

// "$" then the amount with four fraction digits in the locale's separators, then " estimated"; the
// sign is a dollar in every locale.
QString formatCost(const Decimal& amount, const QLocale& locale = {});

} // namespace PerformanceDashboardModel
