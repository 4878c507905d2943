// One page of the model hub's file listing. Every file it lets through has a path that stays
// inside the model folder.
#include "FuzzSupport.h"
#include "platform/HubClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto files = HubClient::parseListing(Fuzz::bytes(data, size));
    if (!files)
        return 0;
    for (const HubFile& file : *files)
        FUZZ_CHECK(!file.path.startsWith(u'/') && !file.path.split(u'/').contains(QStringLiteral("..")));
    return 0;
}
