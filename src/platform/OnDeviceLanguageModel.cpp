#include "platform/OnDeviceLanguageModel.h"

#include <atomic>

namespace {
std::atomic<int> s_override { -1 };
}

namespace OnDeviceLanguageModel {

bool isAvailable()
{
    const int forced = s_override.load();
    return forced >= 0 ? forced == 1 : false;
}

void setAvailabilityForTesting(std::optional<bool> available)
{
    s_override = available ? (*available ? 1 : 0) : -1;
}

} // namespace OnDeviceLanguageModel
