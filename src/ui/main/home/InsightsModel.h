#pragma once

#include "services/records/AnalyticsManager.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QMap>
#include <QPalette>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <array>
#include <optional>

// One day of the consistency heatmap.
struct HeatmapDay
{
    // The start of the day in the user's zone.
    QDateTime date;
    qint64 wordCount = 0;
    qint64 sessionCount = 0;

    bool operator==(const HeatmapDay&) const = default;
};

struct HeatmapTotals
{
    qint64 maxWords = 0;
    qint64 totalWords = 0;
    int activeDays = 0;

    bool operator==(const HeatmapTotals&) const = default;
};

// What the heatmap's hover line says: the three figures of a day with activity, else one message.
struct HeatmapHoverLine
{
    QString date;
    QString words;
    QString sessions;
    QString message;

    bool operator==(const HeatmapHoverLine&) const = default;
};

struct PeakHour
{
    int hour = 0;
    qint64 count = 0;

    bool operator==(const PeakHour&) const = default;
};

struct RhythmBar
{
    QRectF bar;
    QRectF label;
};

// The decisions of the dashboard's insights: the 26-week heatmap of words per day and the hours of the
// day at which the user dictates, worked out from the daily statistics and the history's dates.
namespace InsightsModel {

constexpr int kWeeks = 26;
constexpr double kCellSize = 11.0;
constexpr double kCellSpacing = 3.0;
constexpr double kCellCornerRadius = 2.5;
// Narrower than this, the two cards stand one above the other.
constexpr int kStackedBelowWidth = 820;
constexpr int kPeakLimit = 3;
constexpr double kTallestBar = 64.0;
constexpr double kHistogramHeight = 88.0;
constexpr double kBarSpacing = 2.0;
constexpr double kAxisLabelHeight = 9.0;
constexpr double kAxisLabelGap = 3.0;

// 1 for Sunday … 7 for Saturday, whatever the locale's first weekday.
int sundayBasedWeekday(QDate date);

// 26 columns, oldest first, each Sunday (top) to Saturday (bottom); the last column holds today.
// A day counts the history dates that fall on it in `zone`, else the statistics' own dictation count;
// days after today count nothing.
QList<QList<HeatmapDay>> heatmapWeeks(const QMap<QString, DailyStats>& dailyStats, const QList<QDateTime>& historyDates,
    const QDateTime& today, const QTimeZone& zone);
HeatmapTotals heatmapTotals(const QList<QList<HeatmapDay>>& weeks);
// 0 … 4, by the day's share of the busiest day's words.
int intensityLevel(const HeatmapDay& day, qint64 maxWords);
QColor levelColor(int level, const QPalette& palette);

// The weekday column, Sunday first: Monday, Wednesday and Friday named, the other rows empty.
QStringList weekdayLabels(const QLocale& locale = QLocale());
// "12 active days · 1,234 words".
QString headerSummary(const HeatmapTotals& totals, const QLocale& locale = QLocale());
HeatmapHoverLine hoverLine(const std::optional<HeatmapDay>& hovered, const QLocale& locale = QLocale());
// "Dec 15, 2026, 1234 words in 3 sessions" or "Dec 15, 2026, no dictation".
QString accessibilityText(const HeatmapDay& day, const QLocale& locale = QLocale());

// The cell of a week column and a row (0 = Sunday), from the grid's top-left corner.
QRectF cellRect(int column, int row);
QSizeF gridSize();
// The column and row of the cell under `point`; none over a gap or outside the grid.
std::optional<std::pair<int, int>> cellAt(const QPointF& point, const QList<QList<HeatmapDay>>& weeks);

// Dictations per hour of the day in `zone`; with `weights`, the i-th date counts its weight (a
// negative one counts nothing) instead of 1.
std::array<qint64, 24> hourBuckets(
    const QList<QDateTime>& dates, const QTimeZone& zone, const QList<qint64>& weights = {});
// The busiest hours with any dictation, busiest first, an earlier hour before a later one of the same count.
QList<PeakHour> peakHours(const std::array<qint64, 24>& buckets, int limit = kPeakLimit);
double barHeight(qint64 count, qint64 maxCount);
QColor barColor(int hour, const QList<PeakHour>& peaks, const QPalette& palette);
// "12 AM", "9 AM", "12 PM", "11 PM".
QString hourLabel(int hour);
// "12a", "6a", "12p", "6p" under hours 0, 6, 12 and 18; empty under the others.
QString axisLabel(int hour);
// "9 AM — 3 dictations".
QString hourHelpText(int hour, qint64 count);

// The 24 bars and their axis labels in a histogram of `size`, bars standing on the labels.
QList<RhythmBar> rhythmBars(const std::array<qint64, 24>& buckets, const QSizeF& size);
// The hour whose column holds `x`; none outside the histogram's width.
std::optional<int> hourAt(double x, double width);

} // namespace InsightsModel
