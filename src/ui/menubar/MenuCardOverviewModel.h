#pragma once

#include "services/records/TranscriptionHistoryItem.h"
#include "services/settings/SettingsTypes.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTimeZone>
#include <optional>

// One day of the overview's activity strip.
struct SaylorenDayBucket
{
    // Days before today as decimal text: "6" … "0".
    QString id;
    // Under the bar: the narrow weekday name, "Now" for today.
    QString shortLabel;
    // In the caption: the abbreviated weekday name, "Today" for today.
    QString fullLabel;
    qint64 words = 0;
    bool isToday = false;

    bool operator==(const SaylorenDayBucket&) const = default;
};

// What the overview tab shows of today and the last seven days, worked out from the history alone.
struct MenuCardOverviewFigures
{
    qint64 todayWordCount = 0;
    int todaySessions = 0;
    // Seconds typing today's words at 40 words per minute would have taken beyond speaking them; never
    // negative.
    double todayTimeSaved = 0.0;
    // Oldest first, today last.
    QList<SaylorenDayBucket> weekBuckets;

    bool operator==(const MenuCardOverviewFigures&) const = default;
};

// The overview tab's decisions: the day figures, the texts of the today block and how the progress bar
// and the activity strip are drawn.
namespace MenuCardOverviewModel {

constexpr qint64 kDailyGoalWords = 1000;
inline const QList<double> kProgressMarkerPercents { 50.0, 80.0 };
constexpr double kTypingWordsPerMinute = 40.0;
constexpr int kStripDays = 7;
constexpr qint64 kStripScaleFloor = 50;
constexpr double kStripBarAreaHeight = 28.0;
constexpr double kStripMinimumBarHeight = 5.0;
constexpr double kStripEmptyBarHeight = 3.0;

// Each item counts for the calendar day of its date in `zone`; "today" is the day of `now`. Items
// dated after today count nowhere.
MenuCardOverviewFigures figures(const QList<TranscriptionHistoryItem>& history, const QDateTime& now,
    const QTimeZone& zone, const QLocale& locale = QLocale());

// "Today · 1,234 words".
QString todayWordsText(qint64 words, const QLocale& locale = QLocale());
// "Saved 3m 30s".
QString savedText(double seconds);
// Today's share of the daily goal, 0 … 100.
double progressPercent(qint64 todayWords);
// "3 sessions · 142 wpm · 🔥 4d streak".
QString todayCaption(int sessions, double averageWordsPerMinute, qint64 streak);

// How the progress bar is drawn into a W × H canvas on a display of `displayScale` device pixels
// per point.
struct ProgressBarGeometry
{
    double cornerRadius = 0.0;
    // Absent at 0 %.
    std::optional<QRectF> fill;
    // One per marker strictly between 0 and 100, on whole device pixels.
    QList<QRectF> ticks;

    bool operator==(const ProgressBarGeometry&) const = default;
};
ProgressBarGeometry progressBarGeometry(
    double percent, const QList<double>& markerPercents, const QSizeF& size, double displayScale);

// The activity strip.
// The words that fill a bar: the busiest day's, but at least 50.
qint64 scaleMaximum(const QList<SaylorenDayBucket>& buckets);

struct DayBar
{
    enum class Fill
    {
        // The strip's tint at `opacity`.
        tint,
        // The faint colour of a day without words.
        faint,
    };
    enum class Outline
    {
        none,
        // The primary text colour: the hovered day.
        primary,
        // The strip's tint: today when not hovered.
        tint,
    };

    double height = 0.0;
    Fill fill = Fill::faint;
    double opacity = 0.0;
    Outline outline = Outline::none;

    bool operator==(const DayBar&) const = default;
};
DayBar dayBar(const SaylorenDayBucket& bucket, qint64 scaleMaximum, bool hovered);

// The line under the strip: the hovered day, else the week's total and its peak, else how to start
// in the recording mode in force.
QString stripCaption(const QList<SaylorenDayBucket>& buckets, const std::optional<QString>& hoveredID,
    RecordingMode mode, const QString& shortcutDisplayString, const QLocale& locale = QLocale());

// The hovered day after the pointer leaves the column of day `columnID` (entering a column makes its
// day the hovered one). Leaving a column after the next one was entered keeps the next one.
std::optional<QString> hoverAfterLeaving(const std::optional<QString>& hoveredID, const QString& columnID);

} // namespace MenuCardOverviewModel
