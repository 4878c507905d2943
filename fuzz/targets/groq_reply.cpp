// The replies of the Groq and xAI speech-to-text services.
#include "FuzzSupport.h"
#include "services/recognition/HttpGroqTranscriptionService.h"

// Either outcome is checked for both providers: a transcript must not be empty, and an error must
// describe itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body = Fuzz::bytes(data, size);
    for (const auto provider : { GroqTranscriptionService::Provider::groq, GroqTranscriptionService::Provider::xai }) {
        if (const auto transcript = HttpGroqTranscriptionService::transcriptOf(body, provider))
            FUZZ_CHECK(!transcript->isEmpty());
        else
            FUZZ_CHECK(!transcript.error().description().isEmpty());
    }
    // The result is dropped; the call is there to run the parser on arbitrary bytes.
    HttpGroqTranscriptionService::extractErrorMessage(body);
    return 0;
}
