/*
 * Computes the overview's numbers, texts and drawing geometry from its arguments alone, with no
 * state kept between calls and the current time passed in. figures() folds the history into
 * today's totals and seven day buckets. Those buckets then feed scaleMaximum(), whose result
 * dayBar() needs to size each bar, and stripCaption(), which finds the hovered day by its bucket's
 * id.
 */
#include "ui/menubar/MenuCardOverviewModel.h"

#include "ui/common/CompactDuration.h"
#include "ui/common/ShortcutInstructions.h"
#include "ui/common/WordCount.h"

#include <algorithm>
#include <cmath>

namespace MenuCardOverviewModel {

MenuCardOverviewFigures figures(
    const QList<TranscriptionHistoryItem>& history, const QDateTime& now, const QTimeZone& zone, const QLocale& locale)
{
    // The date is taken after the conversion: 23:30 UTC on 9 March is already 10 March in a zone
    // two hours ahead.
    const QDate today = now.toTimeZone(zone).date();
    // Indexed by days before today: 0 is today, 6 the oldest day of the strip.
    qint64 words[kStripDays] = {};
    double todayDuration = 0.0;
    MenuCardOverviewFigures result;
    // One pass: each item's day is worked out once, and only items of the last seven days are counted.
    // Older items are passed over on a plain comparison, without a time zone conversion.
    const QDateTime stripStart = today.addDays(-(kStripDays - 1)).startOfDay(zone);
    for (const TranscriptionHistoryItem& item : history) {
        // A failed take's text says why it failed; nothing of it was dictated.
        if (item.date < stripStart || item.transcriptionFailed())
            continue;
        // Counts calendar days, not spans of 24 hours: at 00:01 an item from 23:59 is already one
        // day old, and days lengthened or shortened by a clock change count as one.
        const qint64 daysAgo = item.date.toTimeZone(zone).date().daysTo(today);
        // Drops items dated after today, which the comparison with stripStart lets through, and
        // keeps the index inside `words`.
        if (daysAgo < 0 || daysAgo >= kStripDays)
            continue;
        const int itemWords = wordCount(item.text);
        words[daysAgo] += itemWords;
        if (daysAgo == 0) {
            ++result.todaySessions;
            todayDuration += item.duration;
        }
    }
    result.todayWordCount = words[0];
    // 400 words take 600 s to type at 40 words per minute; spoken in 200 s they save 400 s. Speech
    // slower than typing would give a negative number, hence the floor of 0.
    result.todayTimeSaved = std::max(double(result.todayWordCount) / kTypingWordsPerMinute * 60.0 - todayDuration, 0.0);
    // Runs backwards to put the oldest day first. Days without items get a bucket too, so the
    // strip has seven columns even for an empty history.
    for (int k = kStripDays - 1; k >= 0; --k) {
        const QDate day = today.addDays(-k);
        const bool isToday = k == 0;
        result.weekBuckets << SaylorenDayBucket { QString::number(k),
            isToday ? QStringLiteral("Now") : locale.dayName(day.dayOfWeek(), QLocale::NarrowFormat),
            isToday ? QStringLiteral("Today") : locale.dayName(day.dayOfWeek(), QLocale::ShortFormat), words[k],
            isToday };
    }
    return result;
}

QString todayWordsText(qint64 words, const QLocale& locale)
{
    return QStringLiteral("Today · %1 words").arg(locale.toString(words));
}

QString savedText(double seconds)
{
    return QStringLiteral("Saved ") + formatCompactDuration(seconds);
}

// 250 words of the goal of 1000 give 25; 1500 would give 150 and are held at 100.
double progressPercent(qint64 todayWords)
{
    return std::min(double(todayWords) / double(kDailyGoalWords) * 100.0, 100.0);
}

// Speed and streak each have a fallback text: an average that is not above 0 shows the target, and
// a streak below 1 shows the invitation to start one.
QString todayCaption(int sessions, double averageWordsPerMinute, qint64 streak)
{
    const QString sessionsText
        = QStringLiteral("%1 session").arg(sessions) + (sessions == 1 ? QString() : QStringLiteral("s"));
    const QString speed = averageWordsPerMinute > 0.0
        ? QStringLiteral("%1 wpm").arg(qint64(std::round(averageWordsPerMinute)))
        : QStringLiteral("40+ wpm target");
    const QString streakText
        = streak < 1 ? QStringLiteral("Start your streak") : QStringLiteral("🔥 %1d streak").arg(streak);
    return sessionsText + QStringLiteral(" · ") + speed + QStringLiteral(" · ") + streakText;
}

// In a canvas 200 wide and 6 high, 50 % fills 100, while 1 % would fill 2 and is widened to 6. The
// outer minimum keeps the fill inside a canvas narrower than it is high.
ProgressBarGeometry progressBarGeometry(
    double percent, const QList<double>& markerPercents, const QSizeF& size, double displayScale)
{
    // Scales below 1 count as 1, and so does NaN, for which the comparison is false; this also
    // rules out a division by zero at the ticks.
    const double scale = displayScale > 1.0 ? displayScale : 1.0;
    // NaN is tested first because std::clamp would hand it back unchanged.
    const double p = std::isnan(percent) ? 0.0 : std::clamp(percent, 0.0, 100.0);
    const double w = size.width();
    const double h = size.height();
    ProgressBarGeometry geometry;
    geometry.cornerRadius = h / 2.0;
    // A sliver would be a flat line; the shortest fill is a round dot as wide as the bar is high.
    if (p > 0.0)
        geometry.fill = QRectF(0.0, 0.0, std::min(std::max(p * w / 100.0, h), w), h);
    for (double m : markerPercents) {
        // Written as a negation so that a NaN marker is skipped as well.
        if (!(m > 0.0 && m < 100.0))
            continue;
        // Rounds in device pixels and converts back to points: a marker at 50 % of 201 lies at
        // 100.5, which stays at scale 2 but becomes 101 at scale 1.
        const double x = std::round(m * w / 100.0 * scale) / scale;
        geometry.ticks << QRectF(x, 1.0, 1.0, std::max(h - 2.0, 1.0));
    }
    return geometry;
}

// The floor keeps a quiet week looking quiet: 10 words as the busiest day reach 5.6 of the 28
// points instead of filling them. It also makes the result positive for an empty list.
qint64 scaleMaximum(const QList<SaylorenDayBucket>& buckets)
{
    qint64 maximum = kStripScaleFloor;
    for (const SaylorenDayBucket& bucket : buckets)
        maximum = std::max(maximum, bucket.words);
    return maximum;
}

// `scaleMaximum` must be above 0 when the day has words, as it is divided by; the value from
// scaleMaximum() over the same buckets also keeps the ratio at 1 or less.
DayBar dayBar(const SaylorenDayBucket& bucket, qint64 scaleMaximum, bool hovered)
{
    DayBar bar;
    if (bucket.words > 0) {
        const double ratio = double(bucket.words) / double(scaleMaximum);
        // At a ratio of 0.1 the bar would be 2.8 high, less than the 3 of an empty day; the
        // minimum of 5 keeps a day with words visibly taller.
        bar.height = std::max(ratio * kStripBarAreaHeight, kStripMinimumBarHeight);
        bar.fill = DayBar::Fill::tint;
        // Busier days are stronger: a ratio of 0.5 gives 0.71, and a full bar 1.
        bar.opacity = hovered ? 1.0 : std::min(ratio * 0.58 + 0.42, 1.0);
    } else {
        bar.height = kStripEmptyBarHeight;
        bar.fill = DayBar::Fill::faint;
        bar.opacity = 0.25;
    }
    if (hovered)
        bar.outline = DayBar::Outline::primary;
    else if (bucket.isToday)
        bar.outline = DayBar::Outline::tint;
    return bar;
}

// A hovered id that matches no bucket falls through to the week's texts.
QString stripCaption(const QList<SaylorenDayBucket>& buckets, const std::optional<QString>& hoveredID,
    RecordingMode mode, const QString& shortcutDisplayString, const QLocale& locale)
{
    if (hoveredID) {
        for (const SaylorenDayBucket& bucket : buckets)
            if (bucket.id == *hoveredID)
                return QStringLiteral("%1: %2 words").arg(bucket.fullLabel, locale.toString(bucket.words));
    }
    // The first of equal days is the older one.
    const auto peak = std::max_element(buckets.begin(), buckets.end(),
        [](const SaylorenDayBucket& a, const SaylorenDayBucket& b) { return a.words < b.words; });
    // max_element() returns end() for an empty list, so that is tested before `peak` is read.
    if (peak != buckets.end() && peak->words > 0) {
        qint64 total = 0;
        for (const SaylorenDayBucket& bucket : buckets)
            total += bucket.words;
        return QStringLiteral("7d: %1 words · Peak %2 (%3)")
            .arg(locale.toString(total), peak->fullLabel, locale.toString(peak->words));
    }
    if (mode == RecordingMode::toggle)
        return QStringLiteral("7d: 0 words · ") + ShortcutInstructions::pressToStartAndStop(shortcutDisplayString);
    return QStringLiteral("7d: 0 words · Hold %1 anywhere to start").arg(shortcutDisplayString);
}

std::optional<QString> hoverAfterLeaving(const std::optional<QString>& hoveredID, const QString& columnID)
{
    // An empty optional equals no string, so with nothing hovered the result stays empty.
    if (hoveredID == columnID)
        return std::nullopt;
    return hoveredID;
}

} // namespace MenuCardOverviewModel
