// The stored trigger-word rules. A decoded list must survive its own encoding unchanged.
#include "FuzzSupport.h"
#include "services/text/TriggerWordRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto rules = TriggerWordRules::decodeRules(Fuzz::json(Fuzz::bytes(data, size)));
    if (!rules)
        return 0;
    const auto again = TriggerWordRules::decodeRules(TriggerWordRules::encodeRules(*rules));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *rules);
    return 0;
}
