#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

// The calendar of the dashboard's tests: New York, whose clocks move forward on Sunday 8 March 2026.
inline const QTimeZone& newYorkZone()
{
    static const QTimeZone zone("America/New_York");
    return zone;
}

// A moment of 2026 on New York's clocks.
inline QDateTime newYorkTime(int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute), newYorkZone());
}
