#pragma once

#include "support/WaitUntil.h"

#include <memory>
#include <optional>

// The answer a callback hands back, held by the callback itself: an answer that comes after the test
// stopped waiting lands here, never in the stack of a function or test that has ended.
template <typename T> class CallbackResult
{
public:
    // The callback to hand over; it may outlive this object.
    auto callback() const
    {
        return [slot = m_slot](T value) { slot->emplace(std::move(value)); };
    }
    // Spins the event loop until the answer came; false when the safety limit ran out first.
    bool wait(int limitMs = kEventWaitLimitMs) const
    {
        return waitUntil([slot = m_slot] { return slot->has_value(); }, limitMs);
    }
    const std::optional<T>& value() const { return *m_slot; }

private:
    std::shared_ptr<std::optional<T>> m_slot = std::make_shared<std::optional<T>>();
};
