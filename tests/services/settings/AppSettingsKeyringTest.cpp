#include "core/Clock.h"
#include "platform/UserDefaults.h"
#include "platform/keychain/QtKeychainStore.h"
#include "services/settings/AppSettings.h"
#include "support/QtWarnings.h"
#include "support/SecretServiceDaemon.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {
const QString kService = QStringLiteral("com.sayloren.Sayloren.settings-tests");
}

// Start-up against a real, locked keyring (gnome-keyring on a private bus).
TEST(AppSettingsKeyringTest, ALockedKeyringAtStartKeepsTheStoredKeys)
{
    SecretServiceDaemon* daemon = SecretServiceDaemon::shared();
    if (!daemon)
        GTEST_SKIP() << "No Secret Service could start here: " << qPrintable(SecretServiceDaemon::startError());
    TestEnvironment env;
    UserDefaults::standard().setBool("hasLaunchedBefore", true);
    QtKeychainStore keychain(kService);
    ASSERT_TRUE(keychain.save("groqAPIKey", "gsk-real").hasValue());
    ASSERT_TRUE(keychain.save("customEndpointAPIKey", "endpoint-real").hasValue());

    ASSERT_TRUE(daemon->lock());
    {
        ExpectQtWarning locked("Keychain read of .* failed: The keyring is locked");
        AppSettings settings(UserDefaults::standard(), keychain, env.clock());
        EXPECT_EQ(settings.groqAPIKey(), QString());
        EXPECT_EQ(settings.customEndpointAPIKey(), QString());
        EXPECT_GE(locked.matched(), 1);
    }
    ASSERT_TRUE(daemon->unlock());

    AppSettings next(UserDefaults::standard(), keychain, env.clock());
    EXPECT_EQ(next.groqAPIKey(), QStringLiteral("gsk-real"));
    EXPECT_EQ(next.customEndpointAPIKey(), QStringLiteral("endpoint-real"));
    EXPECT_EQ(daemon->itemCount(kService, "groqAPIKey"), 1);
}
