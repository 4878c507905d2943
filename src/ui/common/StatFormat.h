#pragma once

#include "ui/common/CompactDuration.h"

#include <QString>
#include <QtGlobal>

// The figures of the dashboard and the statistics: a count with the locale's digit grouping
// ("12,345" in English), and a duration in the same short form as the menu card's, where negative
// and undefined durations (a speaker slower than typing saves no time) show as "0s".
QString formatStatNumber(qint64 value);

inline QString formatStatDuration(double seconds)
{
    return formatCompactDuration(seconds);
}
