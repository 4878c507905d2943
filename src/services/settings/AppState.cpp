/*
 * Holds the live dictation state together with usage counters and a daily streak that outlast a
 * run. The constructor loads the counters and the list of used days from the user defaults and
 * derives the streak from that list, as the streak itself is not stored. Each recordTranscription
 * call raises and stores the counters, then hands over to updateStreak, which does its work once
 * per calendar day. Day boundaries follow the clock's time zone at the moment of the call.
 */
#include "services/settings/AppState.h"

#include "core/CalendarDays.h"
#include "core/Clock.h"
#include "core/Identifiers.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace {
// These strings name values already stored for users; with a changed one the old value is no
// longer found and its counter or date starts afresh.
const QString kTotalTranscriptions = QStringLiteral("totalTranscriptions");
const QString kTotalWords = QStringLiteral("totalWordsTranscribed");
const QString kLastUsageDate = QStringLiteral("lastUsageDate");
const QString kStreakDates = QStringLiteral("streakDates");
const QString kFirstLaunchDate = QStringLiteral("firstLaunchDate");

// The stored list is a JSON array of numbers, each a date's seconds since 2001-01-01.
std::optional<QList<QDateTime>> decodeDates(const QByteArray& data)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<QDateTime> dates;
    for (const QJsonValue& value : document.array()) {
        const auto date = value.isDouble() ? Identifiers::dateFromReferenceSeconds(value.toDouble()) : std::nullopt;
        // One bad entry rejects the whole list, so [0, "x"] gives no dates at all, while an empty
        // array is a valid empty list.
        if (!date)
            return std::nullopt;
        dates.append(*date);
    }
    return dates;
}

QByteArray encodeDates(const QList<QDateTime>& dates)
{
    QJsonArray array;
    for (const QDateTime& date : dates)
        array.append(Identifiers::secondsSinceReferenceDate(date));
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}
} // namespace

AppState& AppState::shared()
{
    // Never deleted, so references to it stay valid even while static objects are destroyed at
    // exit.
    static AppState* state = new AppState(UserDefaults::standard(), Clock::shared());
    return *state;
}

AppState::AppState(UserDefaults& defaults, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_clock(clock)
{
    m_totalTranscriptions = m_defaults.integerValue(kTotalTranscriptions);
    m_totalWordsTranscribed = m_defaults.integerValue(kTotalWords);
    m_lastUsageDate = m_defaults.date(kLastUsageDate);
    if (const auto data = m_defaults.data(kStreakDates)) {
        if (auto dates = decodeDates(*data))
            m_streakDates = *dates;
    }
    // Must follow the loading of m_streakDates, which calculateStreak reads; days missed since the
    // last run count here already.
    m_currentStreak = calculateStreak();
    m_recordingStatusDetail.reset();

    // A value that no longer reads as a date counts as none: this start becomes the first, rather
    // than the day count failing on every later one.
    if (const auto stored = m_defaults.date(kFirstLaunchDate)) {
        m_firstLaunchDate = *stored;
    } else {
        m_firstLaunchDate = m_clock.now();
        m_defaults.setDate(kFirstLaunchDate, m_firstLaunchDate);
    }
}

void AppState::setRecordingState(const RecordingState& state)
{
    m_recordingState = state;
    // Sent even when the state is unchanged, and after the member is set, so a slot that reads
    // recordingState() sees the new value.
    emit recordingStateChanged(m_recordingState);
}

void AppState::setRecordingStatusDetail(const std::optional<QString>& detail)
{
    m_recordingStatusDetail = detail;
    emit recordingStatusDetailChanged();
}

void AppState::recordTranscription(qint64 wordCount)
{
    m_totalTranscriptions += 1;
    m_totalWordsTranscribed += wordCount;
    m_defaults.setInteger(kTotalTranscriptions, m_totalTranscriptions);
    m_defaults.setInteger(kTotalWords, m_totalWordsTranscribed);
    emit countersChanged();
    updateStreak();
}

void AppState::updateStreak()
{
    const QTimeZone zone = m_clock.timeZone();
    const QDateTime now = m_clock.now();
    const QDateTime today = CalendarDays::startOfDay(now, zone);
    // Later dictations of the same day stop here without a write or a signal, so m_lastUsageDate
    // keeps the moment of the day's first one.
    if (m_lastUsageDate && CalendarDays::startOfDay(*m_lastUsageDate, zone) == today)
        return;

    // Compared by calendar day rather than by moment, as a day start stored under another time
    // zone is a different moment.
    const bool todayListed = std::any_of(m_streakDates.begin(), m_streakDates.end(),
        [&](const QDateTime& date) { return CalendarDays::isSameDay(date, today, zone); });
    if (!todayListed) {
        m_streakDates.append(today);
        std::sort(m_streakDates.begin(), m_streakDates.end());
    }

    m_lastUsageDate = now;
    m_defaults.setDate(kLastUsageDate, now);
    m_defaults.setData(kStreakDates, encodeDates(m_streakDates));

    const qint64 streak = calculateStreak();
    m_currentStreak = streak;
    emit currentStreakChanged(m_currentStreak);
}

qint64 AppState::calculateStreak() const
{
    if (m_streakDates.isEmpty())
        return 0;
    const QTimeZone zone = m_clock.timeZone();
    const QDateTime today = CalendarDays::startOfDay(m_clock.now(), zone);
    QList<QDateTime> dates = m_streakDates;
    std::sort(dates.begin(), dates.end(), std::greater<>());

    // The latest day may be today or yesterday, so a streak survives until one full day is missed:
    // last used on the 5th, it still counts on the 6th and is 0 on the 7th.
    const auto gap = CalendarDays::daysBetween(dates.first(), today, zone);
    if (gap && *gap >= 2)
        return 0;

    qint64 streak = 1;
    for (qsizetype i = 1; i < dates.size(); ++i) {
        // Walks back from the newest day while neighbours are exactly one day apart. Days 1, 3, 4
        // and 5 give 3, because the step from 3 to 1 is 2 and ends the count.
        const auto step = CalendarDays::daysBetween(dates[i], dates[i - 1], zone);
        if (!step || *step != 1)
            break;
        ++streak;
    }
    return streak;
}
