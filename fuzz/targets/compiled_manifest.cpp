// "compiled-manifest.json" of the shipped compiled models.
#include "FuzzSupport.h"
#include "services/models/CompiledModelManifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CompiledModelManifest::decode(Fuzz::bytes(data, size));
    return 0;
}
