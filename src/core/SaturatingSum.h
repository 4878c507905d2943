#pragma once

#include <QtGlobal>
#include <QtNumeric>
#include <limits>

// a + b, held at the ends of the range instead of wrapping: stored totals come from files that may
// hold anything.
inline qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (qAddOverflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}
