/*
 * Turns the stored word counts per day into the bars of a usage graph. The constructor makes one
 * bucket for each calendar day of the period, oldest first and today last, and gathers the
 * period's words, its active days and the busiest day as it goes. Heights, labels and the average
 * are answered from these, and layoutBars turns them into rectangles. The total is the all-time
 * one and does not depend on the period.
 */
#include "ui/main/home/UsageGraphModel.h"

#include "core/SaturatingSum.h"
#include "ui/common/StatFormat.h"

#include <QtGlobal>
#include <algorithm>

namespace UsageGraph {

QString periodTitle(TimePeriod period)
{
    switch (period) {
    case TimePeriod::oneDay:
        return QStringLiteral("1D");
    case TimePeriod::fiveDays:
        return QStringLiteral("5D");
    case TimePeriod::twoWeeks:
        return QStringLiteral("2W");
    case TimePeriod::oneMonth:
        return QStringLiteral("1M");
    }
    return QStringLiteral("1M");
}

// The reverse of periodTitle, found by comparing with each title; the match is exact, case
// included.
std::optional<TimePeriod> periodFromTitle(const QString& title)
{
    for (TimePeriod period : allPeriods)
        if (periodTitle(period) == title)
            return period;
    return std::nullopt;
}

int dayCount(TimePeriod period)
{
    switch (period) {
    case TimePeriod::oneDay:
        return 1;
    case TimePeriod::fiveDays:
        return 5;
    case TimePeriod::twoWeeks:
        return 14;
    case TimePeriod::oneMonth:
        return 30;
    }
    return 30;
}

// barLabel takes a remainder by this number, so it must not be 0.
int labelInterval(TimePeriod period)
{
    switch (period) {
    case TimePeriod::oneDay:
    case TimePeriod::fiveDays:
        return 1;
    case TimePeriod::twoWeeks:
        return 2;
    case TimePeriod::oneMonth:
        return 6;
    }
    return 1;
}

} // namespace UsageGraph

using namespace UsageGraph;

UsageGraphModel::UsageGraphModel(
    const UsageStatistics& stats, TimePeriod period, const QDateTime& now, const QTimeZone& zone)
    : m_period(period)
    , m_totalWords(stats.totalWords)
{
    // Whole calendar days in the zone: on a daylight-saving day, moving the moment by 24-hour steps
    // would land on the wrong day near midnight.
    const QDate today = now.toTimeZone(zone).date();
    const int count = dayCount(period);
    m_buckets.reserve(count);
    qint64 busiest = 0;
    // Five days run from k = -4 to 0, which is today.
    for (int k = -(count - 1); k <= 0; ++k) {
        // The same digits the statistics store writes its keys with, whatever the locale.
        const QString key = today.addDays(k).toString(QStringLiteral("yyyy-MM-dd"));
        // A day without an entry still gets its bucket, with 0 words, so the number of bars equals
        // dayCount.
        const auto day = stats.dailyStats.constFind(key);
        const qint64 words = day == stats.dailyStats.constEnd() ? 0 : day->wordCount;
        m_buckets.append({ key, words });
        if (words > 0) {
            ++m_activeDays;
            m_periodWords = saturatingAdd(m_periodWords, words);
        }
        busiest = std::max(busiest, words);
    }
    // Never 0, so that barHeight can divide by it even when the period has no words.
    m_scaleMaximum = busiest > 0 ? busiest : 100;
}

// The busiest day gets the tallest bar and the others their share of it. A day with few words is
// raised to a minimum.
double UsageGraphModel::barHeight(qint64 wordCount) const
{
    if (wordCount <= 0)
        return emptyBar;
    return std::max(double(wordCount) / double(m_scaleMaximum) * tallestBar, shortestBarWithWords);
}

// Labels count the bars from 1 at the oldest day and are not dates: an interval of 6 over 30 bars
// labels 1, 7, 13, 19 and 25.
QString UsageGraphModel::barLabel(int index) const
{
    if (index % labelInterval(m_period) != 0)
        return {};
    return QString::number(index + 1);
}

// Divides by the days with words, not by the period: 300 words on 2 of 5 days give 150. The
// fraction is dropped.
qint64 UsageGraphModel::averagePerDay() const
{
    return m_activeDays > 0 ? m_periodWords / m_activeDays : 0;
}

QString UsageGraphModel::totalWordsText() const
{
    return formatStatNumber(m_totalWords);
}

QString UsageGraphModel::averagePerDayText() const
{
    return formatStatNumber(averagePerDay());
}

namespace UsageGraph {

QList<BarShape> layoutBars(const UsageGraphModel& model, const QRectF& row, double labelHeight)
{
    constexpr double gap = 4.0;
    const QList<Bucket>& buckets = model.buckets();
    QList<BarShape> shapes;
    if (buckets.isEmpty())
        return shapes;
    const qsizetype count = buckets.size();
    // Five bars in a row 100 wide get (100 - 16) / 5 = 16.8 each. A row too narrow for the gaps
    // gives 0, not a negative width.
    const double width = std::max(0.0, (row.width() - gap * double(count - 1)) / double(count));
    shapes.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        BarShape shape;
        shape.hasWords = buckets[i].wordCount > 0;
        shape.labelText = model.barLabel(int(i));
        const double left = row.left() + double(i) * (width + gap);
        double bottom = row.bottom();
        // A labelled bar stands above its label and a gap; one without a label reaches down to the
        // row's bottom.
        if (!shape.labelText.isEmpty()) {
            shape.label = QRectF(left, bottom - labelHeight, width, labelHeight);
            bottom -= labelHeight + gap;
        }
        const double height = model.barHeight(buckets[i].wordCount);
        // The height is not fitted to the row: the caller's row must have room for the tallest
        // bar, the label and the gap.
        shape.bar = QRectF(left, bottom - height, width, height);
        shapes.append(shape);
    }
    return shapes;
}

} // namespace UsageGraph
