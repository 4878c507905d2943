#include "ui/main/home/HomeModel.h"

#include "core/CalendarDays.h"
#include "core/MediumDate.h"
#include "ui/common/StatFormat.h"
#include "ui/common/ViewStyle.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace HomeModel {

namespace {

constexpr qsizetype kMostChangedItemsRegrouped = 32;

const QColor kOrange(255, 149, 0);
const QColor kPurple(175, 82, 222);

// Minutes of recording, or nothing before any (or when the figure is not a real time).
std::optional<double> recordedMinutes(const UsageStatistics& stats)
{
    if (!(stats.totalRecordingTime > 0.0) || !std::isfinite(stats.totalRecordingTime))
        return std::nullopt;
    return stats.totalRecordingTime / 60.0;
}

QString bold(const QString& text)
{
    return QStringLiteral("<b>") + text.toHtmlEscaped() + QStringLiteral("</b>");
}

QString plain(const QString& text)
{
    return text.toHtmlEscaped();
}

// The start of `day`'s week, the week starting on the locale's first day (Sunday in the US, Monday in
// most of Europe).
QDate startOfWeek(QDate day, const QLocale& locale)
{
    const int daysIntoWeek = (day.dayOfWeek() - int(locale.firstDayOfWeek()) + 7) % 7;
    return day.addDays(-daysIntoWeek);
}

} // namespace

QString greeting(const QString& fullUserName)
{
    return QStringLiteral("Welcome back, ") + fullUserName;
}

qint64 daysSinceFirstLaunch(const QDateTime& firstLaunchDate, const QDateTime& now, const QTimeZone& zone)
{
    const qint64 days = CalendarDays::daysBetween(firstLaunchDate, now, zone).value_or(0);
    return std::max<qint64>(days + 1, 1);
}

qint64 averageWordsPerMinute(const UsageStatistics& stats)
{
    const auto minutes = recordedMinutes(stats);
    if (!minutes)
        return 0;
    // Held where a whole number still fits: a few words over a vanishing recording time.
    return qint64(std::min(double(stats.totalWords) / *minutes, 9.0e15));
}

double speakingWordsPerMinute(const UsageStatistics& stats)
{
    const auto minutes = recordedMinutes(stats);
    if (!minutes)
        return kDefaultSpeakingWordsPerMinute;
    return std::clamp(
        double(stats.totalWords) / *minutes, kSlowestSpeakingWordsPerMinute, kFastestSpeakingWordsPerMinute);
}

double speedRatio(const UsageStatistics& stats)
{
    return speakingWordsPerMinute(stats) / kTypingWordsPerMinute;
}

double typingMinutes(const UsageStatistics& stats)
{
    return double(stats.totalWords) / kTypingWordsPerMinute;
}

double speakingMinutes(const UsageStatistics& stats)
{
    return stats.totalRecordingTime / 60.0;
}

double savedMinutes(const UsageStatistics& stats)
{
    return typingMinutes(stats) - speakingMinutes(stats);
}

QList<StatPill> statPills(const UsageStatistics& stats, qint64 daysSinceFirstLaunch)
{
    // The same " days" for one day as for many.
    return {
        { QStringLiteral("flame.fill"), kOrange, QString::number(daysSinceFirstLaunch) + QStringLiteral(" days") },
        { QStringLiteral("doc.text.fill"), ViewStyle::copiedGreen(), QString::number(stats.totalTranscriptions) },
        { QStringLiteral("text.word.spacing"), ViewStyle::systemBlue(), formatStatNumber(stats.totalWords) },
        { QStringLiteral("gauge.high"), kPurple,
            QString::number(averageWordsPerMinute(stats)) + QStringLiteral(" WPM") },
    };
}

bool showsTimeSavedCard(const UsageStatistics& stats)
{
    return stats.totalWords > 0;
}

TimeSavedCard timeSavedCard(const UsageStatistics& stats)
{
    TimeSavedCard card;
    card.headline = plain(QStringLiteral("You're ")) + bold(QString::asprintf("%.1fx", speedRatio(stats)))
        + plain(QStringLiteral(" faster with Sayloren!"));
    const auto wordsPerMinute = [](double speed) { return QString::number(qint64(speed)) + QStringLiteral(" WPM"); };
    card.speedLine = plain(QStringLiteral("Speaking at ")) + bold(wordsPerMinute(speakingWordsPerMinute(stats)))
        + plain(QStringLiteral(" vs typing at ")) + bold(wordsPerMinute(kTypingWordsPerMinute));
    // A speaker slower than typing saves nothing; the duration's format shows that as "0s".
    card.columns = {
        { QStringLiteral(u"\u23F1\uFE0F Time Saved"), formatStatDuration(savedMinutes(stats) * 60.0),
            ViewStyle::copiedGreen() },
        { QStringLiteral(u"\u2328\uFE0F Typing Would Take"), formatStatDuration(typingMinutes(stats) * 60.0), kOrange },
        { QStringLiteral(u"\U0001F3A4 Recording Time"), formatStatDuration(stats.totalRecordingTime),
            ViewStyle::systemBlue() },
    };
    return card;
}

bool showsRecentSection(const QList<TranscriptionHistoryItem>& history)
{
    return !history.isEmpty();
}

QString totalText(qsizetype count)
{
    return QString::number(count) + QStringLiteral(" total");
}

QList<DayGroup> groupByDay(const QList<TranscriptionHistoryItem>& history, const QTimeZone& zone)
{
    QList<DayGroup> groups;
    QHash<QDate, qsizetype> groupOfDay;
    // A damaged history file can hold one dictation twice; the page shows it once, as one row per
    // dictation is what its rows are keyed on.
    QSet<QUuid> seen;
    for (const TranscriptionHistoryItem& item : history) {
        if (seen.contains(item.id))
            continue;
        seen.insert(item.id);
        const QDate day = item.date.toTimeZone(zone).date();
        auto found = groupOfDay.constFind(day);
        if (found == groupOfDay.constEnd()) {
            found = groupOfDay.insert(day, groups.size());
            groups.append(DayGroup { day, {} });
        }
        groups[*found].items.append(item);
    }
    std::sort(groups.begin(), groups.end(), [](const DayGroup& a, const DayGroup& b) { return a.day > b.day; });
    return groups;
}

bool regroupChangedDays(QList<DayGroup>& groups, const QList<TranscriptionHistoryItem>& before,
    const QList<TranscriptionHistoryItem>& after, const QTimeZone& zone)
{
    // New dictations come first; an item at the front that was there before is no new one.
    qsizetype added = 0;
    if (!after.isEmpty() && (before.isEmpty() || after.first().id != before.first().id)) {
        QSet<QUuid> known;
        known.reserve(before.size());
        for (const TranscriptionHistoryItem& item : before)
            known.insert(item.id);
        QSet<QUuid> fresh;
        for (; added < after.size() && !known.contains(after[added].id); ++added) {
            // The same new dictation twice is left to the full grouping, which shows it once.
            if (fresh.contains(after[added].id) || added >= kMostChangedItemsRegrouped)
                return false;
            fresh.insert(after[added].id);
        }
    }

    // Pair the rest in order by id: an item of `before` without its partner was dropped.
    struct Change
    {
        const TranscriptionHistoryItem* old;
        const TranscriptionHistoryItem* now;
    };
    QList<Change> changes;
    qsizetype next = added;
    for (const TranscriptionHistoryItem& old : before) {
        if (next < after.size() && after[next].id == old.id) {
            const TranscriptionHistoryItem& now = after[next++];
            if (now == old)
                continue;
            if (now.date != old.date)
                return false;
            changes.append(Change { &old, &now });
        } else {
            changes.append(Change { &old, nullptr });
        }
        // Past a few changes (a cleared history, a sweep) grouping anew costs less.
        if (changes.size() > kMostChangedItemsRegrouped)
            return false;
    }
    if (next != after.size())
        return false;
    // A dictation found twice is shown once (see groupByDay), so which copy a change touched cannot
    // be told from the groups: such changes are left to the full grouping.
    for (const Change& change : std::as_const(changes)) {
        const QUuid id = change.old->id;
        if (std::count_if(before.cbegin(), before.cend(), [&](const TranscriptionHistoryItem& i) { return i.id == id; })
            > 1)
            return false;
    }

    // Plan every change before making any, so that a day missing from `groups` leaves them whole.
    struct Step
    {
        qsizetype group;
        qsizetype item;
        const TranscriptionHistoryItem* now;
    };
    QList<Step> steps;
    for (const Change& change : std::as_const(changes)) {
        const QDate day = change.old->date.toTimeZone(zone).date();
        const auto group
            = std::find_if(groups.cbegin(), groups.cend(), [&](const DayGroup& g) { return g.day == day; });
        if (group == groups.cend())
            return false;
        const QList<TranscriptionHistoryItem>& items = group->items;
        // The first equal item still there: of two equal ones it matters not which goes.
        qsizetype item = -1;
        for (qsizetype i = 0; i < items.size() && item < 0; ++i) {
            const bool taken = std::any_of(steps.cbegin(), steps.cend(),
                [&](const Step& step) { return step.group == group - groups.cbegin() && step.item == i; });
            if (!taken && items[i] == *change.old)
                item = i;
        }
        if (item < 0)
            return false;
        steps.append(Step { group - groups.cbegin(), item, change.now });
    }

    // From the last item backwards, so that the places planned stay true.
    std::sort(steps.begin(), steps.end(),
        [](const Step& a, const Step& b) { return std::pair(a.group, a.item) > std::pair(b.group, b.item); });
    for (const Step& step : std::as_const(steps)) {
        QList<TranscriptionHistoryItem>& items = groups[step.group].items;
        if (step.now)
            items[step.item] = *step.now;
        else
            items.remove(step.item);
    }
    groups.removeIf([](const DayGroup& group) { return group.items.isEmpty(); });

    // The newest last, each before the items of its day, a day of its own in its place among the rest.
    for (qsizetype i = added - 1; i >= 0; --i) {
        const TranscriptionHistoryItem& item = after[i];
        const QDate day = item.date.toTimeZone(zone).date();
        const auto place
            = std::find_if(groups.begin(), groups.end(), [&](const DayGroup& group) { return group.day <= day; });
        if (place != groups.end() && place->day == day)
            place->items.prepend(item);
        else
            groups.insert(place, DayGroup { day, { item } });
    }
    return true;
}

QList<QDateTime> historyDates(const QList<TranscriptionHistoryItem>& history)
{
    QList<QDateTime> dates;
    dates.reserve(history.size());
    for (const TranscriptionHistoryItem& item : history)
        dates.append(item.date);
    return dates;
}

QString dayLabel(QDate day, QDate today, const QLocale& locale)
{
    // These two stay in English in every locale.
    if (day == today)
        return QStringLiteral("Today");
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday");
    if (day.isValid() && startOfWeek(day, locale) == startOfWeek(today, locale))
        return locale.dayName(day.dayOfWeek(), QLocale::LongFormat);
    return formatMediumDate(day, locale);
}

QString dayHeading(QDate day, QDate today, const QLocale& locale)
{
    return locale.toUpper(dayLabel(day, today, locale));
}

} // namespace HomeModel
