// The learned-correction candidates kept under "correctionCandidatesData".
#include "FuzzSupport.h"
#include "services/text/EditCorrectionLearner.h"

// Input that does not decode is an accepted outcome and ends quietly. Once a list decodes, no
// candidate in it may have a negative count or an invalid date.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (const auto candidates = EditCorrectionLearner::decodeCandidates(Fuzz::bytes(data, size))) {
        for (const CorrectionCandidate& candidate : *candidates) {
            FUZZ_CHECK(candidate.count >= 0);
            FUZZ_CHECK(candidate.lastSeen.isValid());
        }
    }
    return 0;
}
