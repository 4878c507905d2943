// The usage statistics kept under "usageStatistics". Decoded figures must survive their own
// encoding unchanged.
#include "FuzzSupport.h"
#include "services/records/UsageAnalytics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto statistics = UsageStatistics::fromJson(Fuzz::bytes(data, size));
    if (!statistics)
        return 0;
    const auto encoded = statistics->toJson();
    FUZZ_CHECK(encoded.has_value());
    const auto again = UsageStatistics::fromJson(*encoded);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *statistics);
    return 0;
}
