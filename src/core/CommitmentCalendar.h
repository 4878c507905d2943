#pragma once

#include <QDate>
#include <QDateTime>
#include <QTimeZone>
#include <optional>

// The calendar that due days of spoken tasks are read in: whole days in one time zone (the clock's).
// Arithmetic is on calendar dates, never on seconds, so a due day stays a day across clock changes;
// months and years are added on QDate, which clamps to the month's end (31 January + 1 month is
// 28 or 29 February).
class CommitmentCalendar
{
public:
    explicit CommitmentCalendar(QTimeZone zone);

    const QTimeZone& timeZone() const { return m_zone; }

    // The calendar day that holds `moment` on this zone's clocks.
    QDate day(const QDateTime& moment) const;
    // The first instant of `day` (or of the day holding `moment`); nothing for an invalid day.
    std::optional<QDateTime> startOfDay(QDate day) const;
    std::optional<QDateTime> startOfDay(const QDateTime& moment) const;
    // Weekday numbers as the spoken-task rules count them: Sunday = 1 … Saturday = 7.
    static int weekday(QDate day);
    // The date of `day`/`month`/`year`; nothing when that day does not exist (31 February).
    static std::optional<QDate> date(int year, int month, int day);

private:
    QTimeZone m_zone;
};
