// Deepgram's replies: a batch transcription, a failed request's body and a live-socket message.
#include "FuzzSupport.h"
#include "services/recognition/DeepgramResponse.h"
#include "services/recognition/DeepgramStreamingService.h"

#include <QDateTime>

// The same bytes go to all three parsers, whatever they hold.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body = Fuzz::bytes(data, size);
    if (const auto response = DeepgramResponse::decode(body))
        response->transcript();
    DeepgramErrorResponse::decode(body);
    // A fixed time keeps a run repeatable: the same input gives the same arguments.
    const QDateTime receivedAt = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    if (const auto partial = DeepgramStreamingService::parsePartial(body, receivedAt)) {
        // A partial must carry text with no outer white space, so " hi " or an empty string fails.
        FUZZ_CHECK(!partial->text.isEmpty());
        FUZZ_CHECK(partial->text.trimmed() == partial->text);
    }
    return 0;
}
