#pragma once

#include "services/records/AnalyticsManager.h"

#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QString>
#include <QTimeZone>
#include <array>
#include <optional>

// What the "Usage Over Time" card shows: the words of each calendar day of the chosen period, the
// bars' heights and labels, and the two figures under the chart.
namespace UsageGraph {

enum class TimePeriod
{
    oneDay,
    fiveDays,
    twoWeeks,
    oneMonth
};

// In the picker's order.
inline constexpr std::array<TimePeriod, 4> allPeriods { TimePeriod::oneDay, TimePeriod::fiveDays, TimePeriod::twoWeeks,
    TimePeriod::oneMonth };

// The picker's text ("1D", "5D", "2W", "1M"), and the period of such a text.
QString periodTitle(TimePeriod period);
std::optional<TimePeriod> periodFromTitle(const QString& title);
int dayCount(TimePeriod period);
// Every how many bars one is labelled; 1 labels them all.
int labelInterval(TimePeriod period);

struct Bucket
{
    QString date; // "yyyy-MM-dd", the key of the statistics' day
    qint64 wordCount = 0;
    bool operator==(const Bucket&) const = default;
};

// Heights in points.
inline constexpr double tallestBar = 140.0;
inline constexpr double shortestBarWithWords = 20.0;
inline constexpr double emptyBar = 10.0;

} // namespace UsageGraph

class UsageGraphModel
{
public:
    // The period's days end with the day of `now` in `zone`.
    UsageGraphModel(
        const UsageStatistics& stats, UsageGraph::TimePeriod period, const QDateTime& now, const QTimeZone& zone);

    UsageGraph::TimePeriod period() const { return m_period; }
    // Oldest first; the last is today.
    const QList<UsageGraph::Bucket>& buckets() const { return m_buckets; }
    // The busiest day's words, or 100 when no day has any.
    qint64 scaleMaximum() const { return m_scaleMaximum; }
    int activeDays() const { return m_activeDays; }
    bool hasData() const { return m_activeDays > 0; }
    double barHeight(qint64 wordCount) const;
    // The bar's place within the period counted from 1, or empty for a bar left unlabelled.
    QString barLabel(int index) const;
    // The words of the period's days over the days with words, so the figure belongs to the period
    // on show rather than to all time.
    qint64 averagePerDay() const;
    QString totalWordsText() const;
    QString averagePerDayText() const;

private:
    UsageGraph::TimePeriod m_period;
    qint64 m_totalWords = 0;
    QList<UsageGraph::Bucket> m_buckets;
    qint64 m_periodWords = 0;
    qint64 m_scaleMaximum = 100;
    int m_activeDays = 0;
};

namespace UsageGraph {

struct BarShape
{
    QRectF bar;
    QRectF label; // empty for a bar without a label
    QString labelText;
    bool hasWords = false;
};

// Bars sharing `row`'s width 4 points apart, standing on its bottom edge; a labelled bar stands on
// its label (`labelHeight` high, 4 points below the bar), an unlabelled one on the edge itself.
QList<BarShape> layoutBars(const UsageGraphModel& model, const QRectF& row, double labelHeight);

} // namespace UsageGraph
