// "performance-sessions.json": the performance records. A decoded log must survive its own encoding
// unchanged, and the figures over it must not fail on any record.
#include "FuzzSupport.h"
#include "services/records/PerfStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto records = PerfStore::decode(Fuzz::bytes(data, size));
    if (!records)
        return 0;
    const auto encoded = PerfStore::encode(*records);
    FUZZ_CHECK(encoded.has_value());
    const auto again = PerfStore::decode(*encoded);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *records);
    QList<double> decodes;
    for (const auto& record : *records)
        decodes.append(record.decodeMs);
    PerfStore::median(decodes);
    PerfStore::percentile95(decodes);
    return 0;
}
