#pragma once

#include "core/SharedInstance.h"
#include "platform/SleepInhibitor.h"

#include <QMutex>
#include <memory>
#include <optional>

// Keeps the display awake while a take is captured. Holds nest: the desktop's hold is taken by the
// first acquire and given back by the matching last release. Usable from any thread.
class ScreenSleepPreventer : public SharedInstance<ScreenSleepPreventer>
{
public:
    // What the desktop is told while the hold is taken.
    static constexpr const char* kReason = "Sayloren is dictating";

    explicit ScreenSleepPreventer(std::unique_ptr<SleepInhibitor> inhibitor);
    // Gives back the desktop's hold when one is still taken.
    ~ScreenSleepPreventer();
    ScreenSleepPreventer(const ScreenSleepPreventer&) = delete;
    ScreenSleepPreventer& operator=(const ScreenSleepPreventer&) = delete;

    // Takes one hold; true when the display is being kept awake. A refused hold is not counted, so
    // a later acquire asks the desktop again.
    bool acquire();
    // Gives one hold back; without one outstanding it does nothing.
    void release();

    int holdCount() const;

private:
    std::unique_ptr<SleepInhibitor> m_inhibitor;
    mutable QMutex m_lock;
    // The desktop's cookie of the hold; absent when none is taken.
    std::optional<quint32> m_assertionID;
    int m_holdCount = 0;
};
