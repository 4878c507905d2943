#include "ui/common/StatFormat.h"

#include <QLocale>

QString formatStatNumber(qint64 value)
{
    QLocale locale;
    // The C locale groups nothing; a locale that prints nothing gives the plain digits.
    const QString text = locale.toString(value);
    return text.isEmpty() ? QString::number(value) : text;
}
