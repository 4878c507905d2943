#pragma once

#include <QDateTime>
#include <QTimeZone>
#include <optional>

// Day arithmetic in the user's calendar and time zone (the zone comes from the shared clock).
namespace CalendarDays {

QDateTime startOfDay(const QDateTime& moment, const QTimeZone& zone);
// The first instant of `day` in `zone`: 01:00 on a day whose clocks jump over midnight.
QDateTime startOfDay(QDate day, const QTimeZone& zone);
bool isSameDay(const QDateTime& a, const QDateTime& b, const QTimeZone& zone);
// Whole days from `from` to `to` (negative when `to` is earlier), counted as calendar days and
// truncated toward zero like a calendar's day component between two moments.
std::optional<qint64> daysBetween(const QDateTime& from, const QDateTime& to, const QTimeZone& zone);

} // namespace CalendarDays
