// The enhancement providers' model lists: Groq's and Gemini's list replies, and the snapshot of
// them stored under "enhancementProviderCatalog". Only known model ids ever come out of a reply.
#include "FuzzSupport.h"
#include "services/enhancement/EnhancementProviderCatalog.h"

#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = Fuzz::bytes(data, size);
    if (const auto snapshot = EnhancementProviderCatalog::decodeSnapshot(input))
        FUZZ_CHECK(snapshot->fetchedAt.isValid());
    const QJsonObject reply = Fuzz::json(input).toObject();
    const QSet<QString> known = EnhancementProviderCatalog::bundledIDs();
    for (const QString& id : EnhancementProviderCatalog::groqIDs(reply) + EnhancementProviderCatalog::geminiIDs(reply))
        FUZZ_CHECK(known.contains(id));
    return 0;
}
