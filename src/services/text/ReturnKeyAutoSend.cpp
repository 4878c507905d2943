/*
 * Waits out the delay on the clock, then queues a Return or Shift+Return press behind the typing
 * already dispatched, tied to the window the text went to, and logs the reason when no key is
 * sent.
 */
#include "services/text/ReturnKeyAutoSend.h"

#include "platform/EventTap.h"
#include "platform/KeySynthesizer.h"
#include "platform/SerialQueue.h"
#include "platform/SystemLog.h"

#include <algorithm>
#include <cmath>

ReturnKeyAutoSend::ReturnKeyAutoSend(Dependencies dependencies, QObject* parent)
    : AutoSendService(parent)
    , m_deps(dependencies)
{ }

void ReturnKeyAutoSend::scheduleSend(bool useShiftReturn, double delaySeconds, const TargetWindow& target)
{
    // A negative delay becomes zero and seconds are rounded to whole milliseconds: 0.25 gives 250,
    // -1 gives 0.
    const auto delay = static_cast<Clock::Milliseconds>(std::llround(std::max(0.0, delaySeconds) * 1000.0));
    m_deps.clock.callAfter(delay, this, [this, useShiftReturn, target] { sendReturn(useShiftReturn, target); });
}

void ReturnKeyAutoSend::sendReturn(bool useShiftReturn, const TargetWindow& target)
{
    if (!target.isKnown()) {
        qCDebug(debugLog, "Auto-send skipped: the dictation's window is not known");
        return;
    }
    // The queued job holds the synthesizer by reference and copies of the flags and window number,
    // but not this object, so the synthesizer must still exist when the queue reaches the job.
    KeySynthesizer& keys = m_deps.keys;
    const quint64 flags = useShiftReturn ? EventFlags::shift : 0;
    const quint64 window = target.windowId;
    m_deps.typingQueue.dispatch([&keys, flags, window] {
        // The layer sends the key only while `window` has the focus.
        const KeyDelivery delivery = keys.pressKey(VirtualKey::returnKey, flags, window);
        if (delivery != KeyDelivery::sent) {
            const char* reason = "keys cannot be synthesized";
            if (delivery == KeyDelivery::targetLost)
                reason = "the focus left the dictation's window";
            else if (delivery == KeyDelivery::modifiersHeld)
                reason = "modifier keys stayed held";
            else if (delivery == KeyDelivery::keyboardGrabbed)
                reason = "another client holds the keyboard";
            qCDebug(debugLog, "Auto-send skipped: %s (window 0x%llx)", reason, static_cast<unsigned long long>(window));
        }
    });
}
