/*
 * Hands out taps whose state outlives them: the port given to the code under test and the fake
 * share one PortState, so a test can look at the recorded calls after the port is destroyed.
 * Events are delivered by calling the stored callback directly, with the tap's enabled flag and
 * mask deciding whether it hears them. The port keeps a pointer to the fake's `refuseSwallow`, so
 * the fake has to outlive its ports.
 */
#include "support/fakes/FakeEventTap.h"

#include <algorithm>

namespace {
class FakeEventTapPort final : public EventTapPort
{
public:
    FakeEventTapPort(std::shared_ptr<FakeEventTap::PortState> state, const bool* refuseSwallow)
        : m_state(std::move(state))
        , m_refuseSwallow(refuseSwallow)
    { }
    ~FakeEventTapPort() override { m_state->removed = true; }

    void setEnabled(bool enabled) override
    {
        m_state->enableCalls.push_back(enabled);
        m_state->enabled = enabled;
    }
    bool isEnabled() const override { return m_state->enabled; }
    bool setSwallowedKey(std::optional<SwallowedKey> key) override
    {
        m_state->swallowCalls.push_back(key);
        // Read through the pointer at each call, so a test can switch refusal on later. Clearing
        // with nullopt still succeeds, and a refused key also drops the one set before.
        if (key && *m_refuseSwallow) {
            m_state->swallowedKey.reset();
            return false;
        }
        m_state->swallowedKey = key;
        return true;
    }

private:
    std::shared_ptr<FakeEventTap::PortState> m_state;
    const bool* m_refuseSwallow;
};
} // namespace

std::unique_ptr<EventTapPort> FakeEventTap::createTap(quint64 eventMask, Callback callback)
{
    ++createCount;
    if (refuseCreation)
        return nullptr;
    auto state = std::make_shared<PortState>();
    state->eventMask = eventMask;
    state->callback = std::move(callback);
    m_taps.push_back(state);
    return std::make_unique<FakeEventTapPort>(state, &refuseSwallow);
}

std::shared_ptr<FakeEventTap::PortState> FakeEventTap::liveTap() const
{
    // Newest first, so a replacement tap hides an older one still alive.
    for (auto it = m_taps.rbegin(); it != m_taps.rend(); ++it) {
        if (!(*it)->removed)
            return *it;
    }
    return nullptr;
}

int FakeEventTap::liveTapCount() const
{
    return int(std::count_if(m_taps.begin(), m_taps.end(), [](const auto& tap) { return !tap->removed; }));
}

std::optional<bool> FakeEventTap::deliver(const EventTapEvent& event)
{
    const auto tap = liveTap();
    const bool isNotice = event.type == EventTapEventType::tapDisabledByTimeout
        || event.type == EventTapEventType::tapDisabledByUserInput;
    // Like the system's taps, a disabled tap still hears that it was disabled.
    if (!tap || (!tap->enabled && !isNotice))
        return std::nullopt;
    // Notices pass without being in the mask.
    if (!isNotice && !(tap->eventMask & eventMaskBit(event.type)))
        return std::nullopt;
    return tap->callback(event);
}

std::optional<bool> FakeEventTap::deliver(EventTapEventType type, quint32 keyCode, quint64 flags)
{
    return deliver(EventTapEvent { type, keyCode, flags, false });
}
