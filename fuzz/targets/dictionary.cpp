// The stored word replacements and spellings (dates as seconds since 2001), read as either list.
// A decoded list must survive its own encoding unchanged.
#include "FuzzSupport.h"
#include "services/text/DictionaryEntries.h"

using DictionaryEntries::DateForm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonValue stored = Fuzz::json(Fuzz::bytes(data, size));
    for (const auto form : { DateForm::referenceSeconds, DateForm::iso8601 }) {
        if (const auto replacements = DictionaryEntries::decodeReplacements(stored, form)) {
            const auto again = DictionaryEntries::decodeReplacements(
                DictionaryEntries::encodeReplacements(*replacements, form), form);
            FUZZ_CHECK(again.has_value());
            FUZZ_CHECK(*again == *replacements);
        }
        if (const auto spellings = DictionaryEntries::decodeSpellings(stored, form)) {
            const auto again
                = DictionaryEntries::decodeSpellings(DictionaryEntries::encodeSpellings(*spellings, form), form);
            FUZZ_CHECK(again.has_value());
            FUZZ_CHECK(*again == *spellings);
        }
    }
    return 0;
}
