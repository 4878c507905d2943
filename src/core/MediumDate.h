#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

// The locale's medium date ("Mar 5, 2026" in American English, "5 Mar 2026" in British), which Qt
// does not have: its long date without the weekday and with the month's name abbreviated, so the
// locale's own order and separators stay.
QString mediumDateFormat(const QLocale& locale = QLocale());
QString formatMediumDate(QDate date, const QLocale& locale = QLocale());
