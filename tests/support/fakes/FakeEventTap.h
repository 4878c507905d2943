#pragma once

#include "platform/EventTap.h"

#include <memory>
#include <vector>

// Recording fake: keeps every tap it hands out and what it was asked, and delivers scripted events.
class FakeEventTap final : public EventTap
{
public:
    struct PortState
    {
        quint64 eventMask = 0;
        Callback callback;
        bool enabled = false;
        bool removed = false;
        std::vector<bool> enableCalls;
        std::vector<std::optional<SwallowedKey>> swallowCalls;
        std::optional<SwallowedKey> swallowedKey;
    };

    std::unique_ptr<EventTapPort> createTap(quint64 eventMask, Callback callback) override;

    // Runs the newest live, enabled tap's callback; nullopt when there is none (the event just flows).
    std::optional<bool> deliver(const EventTapEvent& event);
    std::optional<bool> deliver(EventTapEventType type, quint32 keyCode, quint64 flags = 0);

    const std::vector<std::shared_ptr<PortState>>& taps() const { return m_taps; }
    int createCount = 0;
    int liveTapCount() const;
    // The live tap, or nullptr.
    std::shared_ptr<PortState> liveTap() const;

    bool refuseCreation = false;
    bool refuseSwallow = false;

private:
    std::vector<std::shared_ptr<PortState>> m_taps;
};
