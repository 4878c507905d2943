/*
 * Derives a medium date format by walking the locale's long format once, dropping the weekday and
 * shortening the month name. For example, "dddd, MMMM d, yyyy" becomes "MMM d, yyyy".
 */
#include "core/MediumDate.h"

namespace {

bool isMediumDateSeparator(QChar c)
{
    return c.isSpace() || c == QLatin1Char(',');
}

} // namespace

QString mediumDateFormat(const QLocale& locale)
{
    const QString longFormat = locale.dateFormat(QLocale::LongFormat);
    QString format;
    for (qsizetype i = 0; i < longFormat.size();) {
        const QChar c = longFormat.at(i);
        if (c == QLatin1Char('\'')) {
            // Quoted text is copied as it stands.
            qsizetype end = longFormat.indexOf(QLatin1Char('\''), i + 1);
            // An unclosed quote takes the rest of the text, so the walk still ends.
            if (end < 0)
                end = longFormat.size() - 1;
            format += longFormat.mid(i, end - i + 1);
            i = end + 1;
            continue;
        }
        qsizetype run = 1;
        while (i + run < longFormat.size() && longFormat.at(i + run) == c)
            ++run;
        // Three or more d's are a weekday name; "d" and "dd" are the day of the month and stay.
        if (c == QLatin1Char('d') && run >= 3) {
            // The weekday goes with the separator that follows it.
            i += run;
            while (i < longFormat.size() && isMediumDateSeparator(longFormat.at(i)))
                ++i;
            continue;
        }
        format += (c == QLatin1Char('M') && run >= 4) ? QStringLiteral("MMM") : longFormat.mid(i, run);
        i += run;
    }
    // A weekday at the end leaves the separator before it.
    while (!format.isEmpty() && isMediumDateSeparator(format.back()))
        format.chop(1);
    // If nothing but a weekday and separators was there, the short format stands in.
    return format.isEmpty() ? locale.dateFormat(QLocale::ShortFormat) : format;
}

QString formatMediumDate(QDate date, const QLocale& locale)
{
    return locale.toString(date, mediumDateFormat(locale));
}
