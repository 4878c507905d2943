#include "services/audio/AudioManager.h"

#include <cmath>

QString formatDuration(double seconds)
{
    // A take's time is read off the wall clock, which a correction may set back.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e15)
        seconds = 0.0;
    const auto whole = static_cast<long long>(std::trunc(seconds));
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}
