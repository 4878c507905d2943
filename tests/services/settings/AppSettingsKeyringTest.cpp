/*
 * Starts AppSettings on a real Secret Service daemon that is locked in one test and silent in the
 * other, and checks that the stored keys outlast it. Both tests save keys while the daemon works,
 * disturb it, build the settings inside a block that expects the warnings, then restore the daemon
 * and look at the items again.
 */
#include "core/Clock.h"
#include "platform/UserDefaults.h"
#include "platform/keychain/QtKeychainStore.h"
#include "services/settings/AppSettings.h"
#include "support/QtWarnings.h"
#include "support/SecretServiceDaemon.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {
const QString kService = QStringLiteral("com.sayloren.Sayloren.settings-tests");
}

// Start-up against a real, locked keyring (gnome-keyring on a private bus).
TEST(AppSettingsKeyringTest, ALockedKeyringAtStartKeepsTheStoredKeys)
{
    SecretServiceDaemon* daemon = nullptr;
    REQUIRE_SECRET_SERVICE(daemon);
    TestEnvironment env;
    UserDefaults::standard().setBool("hasLaunchedBefore", true);
    QtKeychainStore keychain(kService);
    ASSERT_TRUE(keychain.save("groqAPIKey", "gsk-real").hasValue());
    ASSERT_TRUE(keychain.save("customEndpointAPIKey", "endpoint-real").hasValue());

    ASSERT_TRUE(daemon->lock());
    {
        // Declared before the settings, so it is still in place when they are destroyed at the end
        // of the block.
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
    // One item shows that the start with the locked keyring added no second entry for the account.
    EXPECT_EQ(daemon->itemCount(kService, "groqAPIKey"), 1);
}

// Start-up against a keyring that never answers (a stopped daemon) completes within one bounded wait,
// not one per key; the keys are empty for that run and nothing is written over the stored ones.
TEST(AppSettingsKeyringTest, StartUpDoesNotWaitForAKeyringThatNeverAnswers)
{
    SecretServiceDaemon* daemon = nullptr;
    REQUIRE_SECRET_SERVICE(daemon);
    TestEnvironment env;
    UserDefaults::standard().setBool("hasLaunchedBefore", true);
    QtKeychainStore keychain(kService);
    ASSERT_TRUE(keychain.save("groqAPIKey", "gsk-kept").hasValue());

    ASSERT_TRUE(daemon->pause());
    QElapsedTimer elapsed;
    elapsed.start();
    {
        ExpectQtWarning unanswered("Keychain read of .* failed");
        AppSettings settings(UserDefaults::standard(), keychain, env.clock());
        EXPECT_EQ(settings.groqAPIKey(), QString());
        EXPECT_EQ(settings.openaiAPIKey(), QString());
    }
    // Taken before resume(), so that waking the daemon is not part of the measured time.
    const qint64 startUp = elapsed.elapsed();
    ASSERT_TRUE(daemon->resume());

    // Room for one full wait plus the rest of the start; two waits in a row would already reach
    // the limit.
    EXPECT_LT(startUp, 2 * QtKeychainStore::kAnswerTimeout.count());
    // The resumed daemon may need a moment, so the read is repeated until it succeeds.
    EXPECT_TRUE(waitUntil([&] { return keychain.load("groqAPIKey").hasValue(); }));
    EXPECT_EQ(keychain.load("groqAPIKey").value(), std::optional<QString>("gsk-kept"));
    EXPECT_EQ(daemon->itemCount(kService, "groqAPIKey"), 1);
}
