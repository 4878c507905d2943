// The tracing settings file: KEY=VALUE lines.
#include "FuzzSupport.h"
#include "services/enhancement/LangfuseTracer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = Fuzz::text(Fuzz::bytes(data, size));
    const LangfuseConfig config = LangfuseTracer::parseConfig(text);
    // Reading the same text twice, or the text with a trailing line added, gives the same settings.
    FUZZ_CHECK(LangfuseTracer::parseConfig(text) == config);
    FUZZ_CHECK(LangfuseTracer::parseConfig(text + QStringLiteral("\n# comment\n")) == config);
    return 0;
}
