#include "support/TestEnvironment.h"

#include "core/Clock.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

TestEnvironment::TestEnvironment()
    : m_clock(std::make_unique<ManualClock>())
{
    AppPaths::setRootForTesting(m_dir.path());
    UserDefaults::resetStandard();
    Clock::setShared(m_clock.get());
}

TestEnvironment::~TestEnvironment()
{
    Clock::setShared(nullptr);
    NotificationCenter::shared().reset();
    UserDefaults::resetStandard();
    AppPaths::setRootForTesting({});
}
