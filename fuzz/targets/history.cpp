// The stored history: a JSON array of items, each decoded on its own so one bad item does not
// lose the others. An item that decodes must come back unchanged from its own encoding, or a save
// would alter the user's dictations.
#include "FuzzSupport.h"
#include "services/records/TranscriptionHistoryStore.h"

#include <QJsonArray>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonValue stored = Fuzz::json(Fuzz::bytes(data, size));
    const QJsonArray items = stored.isArray() ? stored.toArray() : QJsonArray { stored };
    for (const QJsonValue& value : items) {
        const auto item = TranscriptionHistoryStore::decodeItem(value);
        if (!item)
            continue;
        const auto again = TranscriptionHistoryStore::decodeItem(TranscriptionHistoryStore::encodeItem(*item));
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(*again == *item);
    }
    return 0;
}
