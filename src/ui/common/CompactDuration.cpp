#include "ui/common/CompactDuration.h"

#include <cmath>

QString formatCompactDuration(double seconds)
{
    // Also catches NaN; an unbounded value is held where a whole number of seconds still fits.
    const double bounded = seconds >= 0.0 ? std::min(seconds, 9.0e15) : 0.0;
    const qint64 t = static_cast<qint64>(bounded);
    if (t >= 3600)
        return QStringLiteral("%1h %2m").arg(t / 3600).arg(t % 3600 / 60);
    if (t % 3600 >= 60)
        return QStringLiteral("%1m %2s").arg(t % 3600 / 60).arg(t % 60);
    return QStringLiteral("%1s").arg(t % 60);
}
