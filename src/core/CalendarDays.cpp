/*
 * Converts moments to the given zone before taking dates, since one instant can fall on different
 * days in different zones.
 */
#include "core/CalendarDays.h"

namespace CalendarDays {

QDateTime startOfDay(const QDateTime& moment, const QTimeZone& zone)
{
    return startOfDay(moment.toTimeZone(zone).date(), zone);
}

QDateTime startOfDay(QDate day, const QTimeZone& zone)
{
    return day.startOfDay(zone);
}

bool isSameDay(const QDateTime& a, const QDateTime& b, const QTimeZone& zone)
{
    return a.toTimeZone(zone).date() == b.toTimeZone(zone).date();
}

std::optional<qint64> daysBetween(const QDateTime& from, const QDateTime& to, const QTimeZone& zone)
{
    if (!from.isValid() || !to.isValid())
        return std::nullopt;
    const QDateTime a = from.toTimeZone(zone);
    const QDateTime b = to.toTimeZone(zone);
    qint64 days = a.date().daysTo(b.date());
    const QTime timeA = a.time();
    const QTime timeB = b.time();
    // A day counts only once its time of day is reached: Monday 23:00 to Tuesday 01:00 gives 1,
    // corrected to 0.
    if (days > 0 && timeB < timeA)
        --days;
    else if (days < 0 && timeB > timeA)
        ++days;
    return days;
}

} // namespace CalendarDays
