// The in-app error log's entries. An entry that decodes must decode again from its own encoding
// to the same encoding.
#include "FuzzSupport.h"
#include "services/notices/ErrorLogger.h"

#include <QJsonArray>
#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonValue stored = Fuzz::json(Fuzz::bytes(data, size));
    const QJsonArray entries = stored.isArray() ? stored.toArray() : QJsonArray { stored };
    for (const QJsonValue& value : entries) {
        if (!value.isObject())
            continue;
        const auto entry = LogEntry::fromJson(value.toObject());
        if (!entry)
            continue;
        const QJsonObject encoded = entry->toJson();
        const auto again = LogEntry::fromJson(encoded);
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(again->toJson() == encoded);
    }
    return 0;
}
