/*
 * Turns daily statistics and history dates into what two insight charts draw, without keeping any
 * state. For the heatmap, heatmapWeeks builds the grid, heatmapTotals finds its busiest day, and
 * that maximum scales intensityLevel, whose level picks the colour. For the hours of the day,
 * hourBuckets feeds both peakHours and rhythmBars. cellAt and hourAt turn a pointer position back
 * into a cell or an hour, so they must keep the same spacing as the functions that lay the charts
 * out.
 */
#include "ui/main/home/InsightsModel.h"

#include "core/MediumDate.h"
#include "core/SaturatingSum.h"
#include "ui/common/StatFormat.h"
#include "ui/common/ViewStyle.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace InsightsModel {

// Saturday gives 6 % 7 + 1 = 7 and Sunday 7 % 7 + 1 = 1. An invalid date, whose day of the week is
// 0, also gives 1.
int sundayBasedWeekday(QDate date)
{
    // Qt counts Monday as 1 and Sunday as 7.
    return date.dayOfWeek() % 7 + 1;
}

QList<QList<HeatmapDay>> heatmapWeeks(const QMap<QString, DailyStats>& dailyStats, const QList<QDateTime>& historyDates,
    const QDateTime& today, const QTimeZone& zone)
{
    const QDate todayDate = today.toTimeZone(zone).date();
    // On a Wednesday, weekday 4, three days are added to reach Saturday. Going back 26 * 7 - 1 =
    // 181 days from there lands on a Sunday, so the grid spans 182 days.
    const QDate lastDay = todayDate.addDays(7 - sundayBasedWeekday(todayDate));
    const QDate firstDay = lastDay.addDays(-(kWeeks * 7 - 1));

    // Only the grid's days up to today show a count; dates outside them are skipped before the
    // costlier conversion into the zone.
    const QDateTime windowStart = firstDay.startOfDay(zone);
    // The end is exclusive and taken from the start of tomorrow, not 24 hours after today's start,
    // as a day with a clock change is shorter or longer.
    const QDateTime windowEnd = todayDate.addDays(1).startOfDay(zone);
    QHash<QDate, qint64> sessionsPerDay;
    for (const QDateTime& moment : historyDates) {
        if (!moment.isValid() || moment < windowStart || moment >= windowEnd)
            continue;
        ++sessionsPerDay[moment.toTimeZone(zone).date()];
    }

    // Day keys are written in Latin digits whatever the user's locale.
    const QLocale keyLocale = QLocale::c();
    QList<QList<HeatmapDay>> weeks;
    weeks.reserve(kWeeks);
    for (int column = 0; column < kWeeks; ++column) {
        QList<HeatmapDay> week;
        week.reserve(7);
        for (int row = 0; row < 7; ++row) {
            const QDate date = firstDay.addDays(column * 7 + row);
            // A date out of range is left out, so a week may hold fewer than seven days; cellAt
            // checks the week's length for that reason.
            if (!date.isValid())
                continue;
            // Where a clock change skips midnight, startOfDay gives the first moment that exists.
            HeatmapDay day { date.startOfDay(zone), 0, 0 };
            if (date <= todayDate) {
                const auto entry = dailyStats.constFind(keyLocale.toString(date, QStringLiteral("yyyy-MM-dd")));
                if (entry != dailyStats.cend())
                    day.wordCount = entry->wordCount;
                // Dates from the history replace the statistics' count, they don't add to it: two
                // history dates and a recorded count of five show 2. Words come from the
                // statistics alone, so a day may have sessions but no words.
                const auto sessions = sessionsPerDay.constFind(date);
                if (sessions != sessionsPerDay.cend())
                    day.sessionCount = *sessions;
                else if (entry != dailyStats.cend())
                    day.sessionCount = entry->transcriptionCount;
            }
            week.append(day);
        }
        weeks.append(week);
    }
    return weeks;
}

HeatmapTotals heatmapTotals(const QList<QList<HeatmapDay>>& weeks)
{
    HeatmapTotals totals;
    for (const QList<HeatmapDay>& week : weeks) {
        for (const HeatmapDay& day : week) {
            totals.maxWords = std::max(totals.maxWords, day.wordCount);
            totals.totalWords = saturatingAdd(totals.totalWords, day.wordCount);
            // A day with sessions but no words is active too, though intensityLevel gives it level
            // 0.
            if (day.wordCount != 0 || day.sessionCount != 0)
                ++totals.activeDays;
        }
    }
    return totals;
}

int intensityLevel(const HeatmapDay& day, qint64 maxWords)
{
    if (day.wordCount <= 0 || maxWords <= 0)
        return 0;
    // With a busiest day of 1000 words, 100 words give level 1, 150 level 2, 350 level 3 and 650
    // level 4. Each limit belongs to the level above it, and a single word is enough for level 1.
    const double share = double(day.wordCount) / double(maxWords);
    if (share < 0.15)
        return 1;
    if (share < 0.35)
        return 2;
    if (share < 0.65)
        return 3;
    return 4;
}

QColor levelColor(int level, const QPalette& palette)
{
    if (level <= 0)
        return ViewStyle::withAlpha(ViewStyle::primary(palette), 0.06);
    static constexpr double opacities[] = { 0.22, 0.42, 0.68, 0.95 };
    // Levels 1 to 4 map to indexes 0 to 3; a higher level takes the last opacity instead of
    // reading past the array.
    return ViewStyle::withAlpha(ViewStyle::accent(palette), opacities[std::min(level, 4) - 1]);
}

QStringList weekdayLabels(const QLocale& locale)
{
    QStringList labels(7);
    // Rows run Sunday to Saturday; Qt numbers Monday 1, Wednesday 3 and Friday 5, as the rows do.
    for (const int row : { 1, 3, 5 })
        labels[row] = locale.dayName(row, QLocale::NarrowFormat);
    return labels;
}

QString headerSummary(const HeatmapTotals& totals, const QLocale& locale)
{
    return QString::number(totals.activeDays) + QStringLiteral(" active days · ") + locale.toString(totals.totalWords)
        + QStringLiteral(" words");
}

HeatmapHoverLine hoverLine(const std::optional<HeatmapDay>& hovered, const QLocale& locale)
{
    if (!hovered)
        return { {}, {}, {}, QStringLiteral("Hover a day for details") };
    if (hovered->wordCount == 0 && hovered->sessionCount == 0)
        return { {}, {}, {}, QStringLiteral("No dictation that day") };
    HeatmapHoverLine line;
    line.date = locale.toString(hovered->date.date(), QStringLiteral("ddd")) + QStringLiteral(", ")
        + formatMediumDate(hovered->date.date(), locale);
    line.words = locale.toString(hovered->wordCount) + QStringLiteral(" words");
    line.sessions = QString::number(hovered->sessionCount)
        + (hovered->sessionCount == 1 ? QStringLiteral(" session") : QStringLiteral(" sessions"));
    return line;
}

QString accessibilityText(const HeatmapDay& day, const QLocale& locale)
{
    const QString date = formatMediumDate(day.date.date(), locale);
    if (day.wordCount == 0 && day.sessionCount == 0)
        return date + QStringLiteral(", no dictation");
    return date + QStringLiteral(", ") + QString::number(day.wordCount) + QStringLiteral(" words in ")
        + QString::number(day.sessionCount) + QStringLiteral(" sessions");
}

QRectF cellRect(int column, int row)
{
    // Cells repeat every 14 pt, so column 2, row 1 starts at (28, 14).
    const double pitch = kCellSize + kCellSpacing;
    return QRectF(column * pitch, row * pitch, kCellSize, kCellSize);
}

QSizeF gridSize()
{
    // The last column and row have no gap after them: 26 * 11 + 25 * 3 = 361 wide and 7 * 11 + 6 *
    // 3 = 95 high.
    return QSizeF(kWeeks * kCellSize + (kWeeks - 1) * kCellSpacing, 7 * kCellSize + 6 * kCellSpacing);
}

std::optional<std::pair<int, int>> cellAt(const QPointF& point, const QList<QList<HeatmapDay>>& weeks)
{
    // Needed before the division: int() cuts towards zero, so a point just left of or above the
    // grid would otherwise land in column or row 0.
    if (point.x() < 0 || point.y() < 0)
        return std::nullopt;
    const double pitch = kCellSize + kCellSpacing;
    const int column = int(point.x() / pitch);
    const int row = int(point.y() / pitch);
    if (column >= weeks.size() || row >= weeks[column].size())
        return std::nullopt;
    // Half-open, so the pointer on a cell's far edge is already in the gap.
    const QRectF cell = cellRect(column, row);
    // At x = 25 the column is 1, whose cell runs from 14 to 25, so the point counts as gap.
    if (point.x() >= cell.right() || point.y() >= cell.bottom())
        return std::nullopt;
    return std::pair { column, row };
}

std::array<qint64, 24> hourBuckets(const QList<QDateTime>& dates, const QTimeZone& zone, const QList<qint64>& weights)
{
    std::array<qint64, 24> buckets {};
    for (qsizetype i = 0; i < dates.size(); ++i) {
        if (!dates[i].isValid())
            continue;
        const int hour = dates[i].toTimeZone(zone).time().hour();
        if (hour < 0 || hour > 23)
            continue;
        // Weights may be fewer than dates, and a date without one counts 1: three dates with
        // weights 5 and -2 add 5, 0 and 1.
        buckets[hour] += i < weights.size() ? std::max<qint64>(weights[i], 0) : 1;
    }
    return buckets;
}

QList<PeakHour> peakHours(const std::array<qint64, 24>& buckets, int limit)
{
    QList<PeakHour> peaks;
    for (int hour = 0; hour < 24; ++hour) {
        if (buckets[hour] > 0)
            peaks.append({ hour, buckets[hour] });
    }
    // The hours were appended in ascending order and a stable sort keeps that order among equal
    // counts. Counts of 4 at 9, 7 at 14 and 4 at 20 give 14, 9, 20.
    std::stable_sort(
        peaks.begin(), peaks.end(), [](const PeakHour& a, const PeakHour& b) { return a.count > b.count; });
    if (peaks.size() > limit)
        peaks.resize(std::max(limit, 0));
    return peaks;
}

double barHeight(qint64 count, qint64 maxCount)
{
    if (count < 1 || maxCount < 1)
        return 2.0;
    // With a maximum of 100, a count of 50 gives 32 pt and a count of 2 gives 1.28, raised to 3,
    // so that an hour with dictations stands taller than the 2 pt stub of an empty one.
    return std::max(double(count) / double(maxCount) * kTallestBar, 3.0);
}

QColor barColor(int hour, const QList<PeakHour>& peaks, const QPalette& palette)
{
    const bool isPeak
        = std::any_of(peaks.cbegin(), peaks.cend(), [hour](const PeakHour& peak) { return peak.hour == hour; });
    return isPeak ? ViewStyle::accent(palette) : ViewStyle::withAlpha(ViewStyle::accent(palette), 0.45);
}

QString hourLabel(int hour)
{
    // The second modulo brings negative hours into range: -1 becomes 23, "11 PM", and 24 becomes
    // 0, "12 AM".
    const int h = ((hour % 24) + 24) % 24;
    const int twelve = h % 12 == 0 ? 12 : h % 12;
    return QString::number(twelve) + (h < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
}

QString axisLabel(int hour)
{
    switch (hour) {
    case 0:
        return QStringLiteral("12a");
    case 6:
        return QStringLiteral("6a");
    case 12:
        return QStringLiteral("12p");
    case 18:
        return QStringLiteral("6p");
    default:
        return {};
    }
}

QString hourHelpText(int hour, qint64 count)
{
    return hourLabel(hour) + QStringLiteral(" \u2014 ") + QString::number(count)
        + (count == 1 ? QStringLiteral(" dictation") : QStringLiteral(" dictations"));
}

QList<RhythmBar> rhythmBars(const std::array<qint64, 24>& buckets, const QSizeF& size)
{
    const qint64 maxCount = *std::max_element(buckets.cbegin(), buckets.cend());
    // A width of 286 less 23 gaps of 2 leaves columns of 10 pt; below 46 the width is held at 0 so
    // that no bar gets a negative one.
    const double columnWidth = std::max(0.0, (size.width() - 23 * kBarSpacing) / 24.0);
    const double labelTop = size.height() - kAxisLabelHeight;
    const double barBottom = labelTop - kAxisLabelGap;
    QList<RhythmBar> bars;
    bars.reserve(24);
    for (int hour = 0; hour < 24; ++hour) {
        const double x = hour * (columnWidth + kBarSpacing);
        const double height = barHeight(buckets[hour], maxCount);
        bars.append(
            { QRectF(x, barBottom - height, columnWidth, height), QRectF(x, labelTop, columnWidth, kAxisLabelHeight) });
    }
    return bars;
}

std::optional<int> hourAt(double x, double width)
{
    if (x < 0 || x >= width || width <= 0)
        return std::nullopt;
    // The gap after a bar belongs to the hour on its left: at width 286 the columns repeat every
    // 12 pt, so x = 11 is hour 0 and x = 12 is hour 1. The divisor equals (width + 2) / 24, so it
    // stays above zero for the widths that get here.
    const double columnWidth = (width - 23 * kBarSpacing) / 24.0;
    return std::min(23, int(x / (columnWidth + kBarSpacing)));
}

} // namespace InsightsModel
