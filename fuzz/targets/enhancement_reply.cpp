// The replies of the enhancement services: the hosted function, Groq and Gemini (with a success
// status and a failed one), and an OpenAI-compatible endpoint.
#include "FuzzSupport.h"
#include "services/enhancement/CustomOpenAICompatibleService.h"
#include "services/enhancement/EnhancementRequests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body = Fuzz::bytes(data, size);
    for (const int status : { 200, 429 }) {
        for (const auto& reply :
            { EnhancementRequests::hostedReplyText(status, body), EnhancementRequests::groqReplyText(status, body),
                EnhancementRequests::geminiReplyText(status, body) }) {
            if (reply)
                FUZZ_CHECK(status == 200);
            else
                FUZZ_CHECK(!reply.error().description().isEmpty());
        }
    }
    CustomOpenAICompatibleService::parseChatContent(body);
    return 0;
}
