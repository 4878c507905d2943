#include "services/audio/AudioManager.h"

#include <cmath>

QString formatDuration(double seconds)
{
    if (!std::isfinite(seconds) || std::abs(seconds) > 1e15)
        seconds = 0.0;
    const auto whole = static_cast<long long>(std::trunc(seconds));
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}
