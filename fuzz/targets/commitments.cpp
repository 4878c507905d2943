// The stored task list (dates as seconds since 2001) and the export's form of it (ISO-8601 text).
// A decoded list must survive its own encoding unchanged; the export's whole seconds must read back.
#include "FuzzSupport.h"
#include "services/memory/Commitment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonValue stored = Fuzz::json(Fuzz::bytes(data, size));
    if (const auto tasks = decodeCommitments(stored, CommitmentDateStyle::referenceSeconds)) {
        const auto again = decodeCommitments(
            encodeCommitments(*tasks, CommitmentDateStyle::referenceSeconds), CommitmentDateStyle::referenceSeconds);
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(*again == *tasks);
    }
    if (const auto exported = decodeCommitments(stored, CommitmentDateStyle::iso8601)) {
        const QJsonArray written = encodeCommitments(*exported, CommitmentDateStyle::iso8601);
        const auto again = decodeCommitments(written, CommitmentDateStyle::iso8601);
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(encodeCommitments(*again, CommitmentDateStyle::iso8601) == written);
    }
    return 0;
}
