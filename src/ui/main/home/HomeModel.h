#pragma once

#include "services/records/AnalyticsManager.h"
#include "services/records/TranscriptionHistoryItem.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>

// What the home page shows, decided from the statistics, the history and the clock, apart from its
// drawing. Nothing is kept: the page asks again whenever a figure or the history changes.
namespace HomeModel {

// The typing speed dictation is compared with.
constexpr double kTypingWordsPerMinute = 40.0;
// The speaking speed of the comparison is held in this range, so that a few words over a long
// recording, or many over a short one, claim no absurd ratio.
constexpr double kSlowestSpeakingWordsPerMinute = 80.0;
constexpr double kFastestSpeakingWordsPerMinute = 300.0;
// Assumed while no recording time is known.
constexpr double kDefaultSpeakingWordsPerMinute = 150.0;

// "Welcome back, <name>", to be shown as plain text.
QString greeting(const QString& fullUserName);

// Calendar days since the first start, counting the first day as 1; never less than 1, also when the
// clock has gone back before the first start.
qint64 daysSinceFirstLaunch(const QDateTime& firstLaunchDate, const QDateTime& now, const QTimeZone& zone);
// Words per minute of recording, truncated; 0 before any recording time.
qint64 averageWordsPerMinute(const UsageStatistics& stats);
// The measured speed held within the range above, or the default before any recording time.
double speakingWordsPerMinute(const UsageStatistics& stats);
double speedRatio(const UsageStatistics& stats);
double typingMinutes(const UsageStatistics& stats);
double speakingMinutes(const UsageStatistics& stats);
// Typing minutes less the real recording minutes (not the held speed): negative for a speaker slower
// than typing, which the card shows as no time saved.
double savedMinutes(const UsageStatistics& stats);

// One figure of the statistics strip: a symbol in its tint beside a text.
struct StatPill
{
    QString symbol;
    QColor tint;
    QString text;

    bool operator==(const StatPill&) const = default;
};
// Days of use, dictations, words and the average speed, in that order.
QList<StatPill> statPills(const UsageStatistics& stats, qint64 daysSinceFirstLaunch);

// The card comparing dictation with typing, shown once any word was dictated.
bool showsTimeSavedCard(const UsageStatistics& stats);
struct TimeSavedColumn
{
    QString title;
    QString value;
    QColor tint;

    bool operator==(const TimeSavedColumn&) const = default;
};
struct TimeSavedCard
{
    // Rich text: the figures in bold, every part escaped.
    QString headline;
    QString speedLine;
    // Time saved, typing would take, recording time.
    QList<TimeSavedColumn> columns;
};
TimeSavedCard timeSavedCard(const UsageStatistics& stats);

// The recent section shows while the history holds anything; its title row ends in "<N> total".
bool showsRecentSection(const QList<TranscriptionHistoryItem>& history);
QString totalText(qsizetype count);

// The items of one calendar day, in the history's order (newest first).
struct DayGroup
{
    QDate day;
    QList<TranscriptionHistoryItem> items;

    bool operator==(const DayGroup&) const = default;
};
// Every item of `history`, by its calendar day in `zone`, the newest day first; an id met again is
// left out.
QList<DayGroup> groupByDay(const QList<TranscriptionHistoryItem>& history, const QTimeZone& zone);
// Brings `groups`, made by groupByDay from `before` in `zone`, to what it gives for `after`, touching
// only the days of the items that changed: a delete costs one day, not the whole history. Works when
// `after` is `before` less some items, some of the rest changed in place on the same moment, with new
// dictations (ids not in `before`) at the front; for anything else (an item added elsewhere or moved,
// a moment changed) it leaves `groups` alone and returns false.
bool regroupChangedDays(QList<DayGroup>& groups, const QList<TranscriptionHistoryItem>& before,
    const QList<TranscriptionHistoryItem>& after, const QTimeZone& zone);
// The moments of the history's items, in its order.
QList<QDateTime> historyDates(const QList<TranscriptionHistoryItem>& history);

// "Today", "Yesterday", the weekday's full name within the week of `today`, else the medium date.
QString dayLabel(QDate day, QDate today, const QLocale& locale = QLocale());
// The label as a day's heading shows it, in capitals.
QString dayHeading(QDate day, QDate today, const QLocale& locale = QLocale());

} // namespace HomeModel
