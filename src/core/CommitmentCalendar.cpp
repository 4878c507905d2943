/*
 * Reads moments as calendar days in one fixed zone, answering with nothing where no valid day
 * exists.
 */
#include "core/CommitmentCalendar.h"

#include "core/CalendarDays.h"

CommitmentCalendar::CommitmentCalendar(QTimeZone zone)
    : m_zone(std::move(zone))
{ }

QDate CommitmentCalendar::day(const QDateTime& moment) const
{
    return moment.toTimeZone(m_zone).date();
}

std::optional<QDateTime> CommitmentCalendar::startOfDay(QDate day) const
{
    if (!day.isValid())
        return std::nullopt;
    QDateTime start = CalendarDays::startOfDay(day, m_zone);
    if (!start.isValid())
        return std::nullopt;
    return start;
}

std::optional<QDateTime> CommitmentCalendar::startOfDay(const QDateTime& moment) const
{
    if (!moment.isValid())
        return std::nullopt;
    return startOfDay(day(moment));
}

// Sunday, 7 in Qt, gives 7 % 7 + 1 = 1; Saturday gives 7. An invalid date, 0 in Qt, also gives 1,
// so validity has to be checked beforehand.
int CommitmentCalendar::weekday(QDate day)
{
    // Qt counts Monday = 1 … Sunday = 7.
    return day.dayOfWeek() % 7 + 1;
}

std::optional<QDate> CommitmentCalendar::date(int year, int month, int day)
{
    if (!QDate::isValid(year, month, day))
        return std::nullopt;
    return QDate(year, month, day);
}
