// The update feed: every item read from the appcast is compared with the running build.
#include "FuzzSupport.h"
#include "platform/Updater.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto items = Updater::parseAppcast(Fuzz::bytes(data, size));
    if (!items)
        return 0;
    for (const AppcastItem& item : *items) {
        FUZZ_CHECK(Updater::compareVersions(item.version, item.version) == 0);
        const auto sign = [](int order) { return (order > 0) - (order < 0); };
        const int forward = sign(Updater::compareVersions(item.version, QStringLiteral("1.2.10")));
        FUZZ_CHECK(sign(Updater::compareVersions(QStringLiteral("1.2.10"), item.version)) == -forward);
    }
    Updater::newestUpdate(*items, QStringLiteral("1"));
    return 0;
}
