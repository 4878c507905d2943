#include "support/TestEnvironment.h"

#include "core/Clock.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/notices/ErrorLogger.h"
#include "services/settings/AppSettings.h"

TestEnvironment::TestEnvironment()
    : m_clock(std::make_unique<ManualClock>())
{
    AppPaths::setFolders(
        { path(QStringLiteral("config")), path(QStringLiteral("data")), path(QStringLiteral("runtime")) });
    UserDefaults::resetStandard();
    Clock::setShared(m_clock.get());
    // Shared services hold the defaults and clock they were made with; make them again for this test.
    ErrorLogger::resetShared();
    AppSettings::resetShared();
}

TestEnvironment::~TestEnvironment()
{
    Clock::setShared(nullptr);
    NotificationCenter::shared().reset();
    AppSettings::resetShared();
    ErrorLogger::resetShared();
    UserDefaults::resetStandard();
    AppPaths::setFolders({});
}
