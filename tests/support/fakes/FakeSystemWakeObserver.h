#pragma once

#include "platform/SystemWakeObserver.h"

// A wake source for tests: wakes when told to.
class FakeSystemWakeObserver final : public SystemWakeObserver
{
    Q_OBJECT
public:
    using SystemWakeObserver::SystemWakeObserver;

    bool isObserving() const override { return m_observing; }
    void setObserving(bool observing) { m_observing = observing; }
    void simulateWake() { emit didWake(); }

private:
    bool m_observing = true;
};
