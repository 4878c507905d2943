// Power modes, as the store keeps them (dates as seconds since 2001) and as a backup writes them
// (ISO-8601 dates). A decoded list must survive its own encoding unchanged.
#include "FuzzSupport.h"
#include "services/powermodes/PowerMode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = Fuzz::bytes(data, size);
    for (const auto dates : { PowerMode::DateEncoding::referenceSeconds, PowerMode::DateEncoding::iso8601 }) {
        const auto modes = PowerMode::decodeList(input, dates);
        if (!modes)
            continue;
        const auto again = PowerMode::decodeList(PowerMode::encodeList(*modes, dates), dates);
        FUZZ_CHECK(again.hasValue());
        FUZZ_CHECK(*again == *modes);
    }
    return 0;
}
