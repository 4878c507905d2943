// "usage-meter.json": the log of metered cloud takes. A decoded log must survive its own encoding
// unchanged, and its cost estimate must not fail on any record.
#include "FuzzSupport.h"
#include "services/records/CloudUsageMeter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto records = CloudUsageMeter::decode(Fuzz::bytes(data, size));
    if (!records)
        return 0;
    const auto again = CloudUsageMeter::decode(CloudUsageMeter::encode(*records));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *records);
    CloudUsageMeter::estimatedTotal(*records);
    return 0;
}
