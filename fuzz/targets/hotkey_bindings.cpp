// The extra hotkeys stored under "multiHotkeyBindings". A decoded list must survive its own encoding
// unchanged: the manager saves what it loaded at every start, so a change here would alter the
// user's bindings a little more at each launch.
#include "FuzzSupport.h"
#include "services/hotkeys/MultiHotkeyManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto bindings = MultiHotkeyManager::decodeBindings(Fuzz::bytes(data, size));
    if (!bindings)
        return 0;
    for (const MultiHotkeyManager::HotkeyBinding& binding : *bindings)
        FUZZ_CHECK(MultiHotkeyManager::allActions().contains(binding.action));
    const auto again = MultiHotkeyManager::decodeBindings(MultiHotkeyManager::encodeBindings(*bindings));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *bindings);
    return 0;
}
