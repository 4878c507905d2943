/*
 * Checks the test-host decision first, then the operations that rely on it. The decision is run on
 * hand-built environments, then on the process's own, where an answer once given must outlast a
 * changed variable. Save, load and remove then go through the process-wide in-memory store, while
 * a write failure is provoked in a separate store passed to save, so the shared one is not
 * disturbed.
 */
#include "services/settings/KeychainHelper.h"

#include "platform/keychain/InMemoryKeychainStore.h"
#include "services/notices/ErrorLogger.h"
#include "support/QtWarnings.h"
#include "support/TestEnvironment.h"
#include "support/fakes/RecordingKeychainStore.h"

#include <gtest/gtest.h>

TEST(KeychainHelperTest, TestHostDecision)
{
    struct Case
    {
        const char* name;
        const char* value;
        bool testHost;
    };
    // SAYLOREN_TEST_HOST counts by its exact value: "1" gives true, "true" and "01" give false.
    // The XCTest names count by presence, so even an empty XCTestBundlePath gives true.
    const std::vector<Case> cases {
        { "SAYLOREN_TEST_HOST", "1", true },
        { "SAYLOREN_TEST_HOST", "true", false },
        { "SAYLOREN_TEST_HOST", "01", false },
        { "XCTestBundlePath", "", true },
        { "XCTestSessionIdentifier", "x", true },
        { "XCTestConfigurationFilePath", "/a", true },
        { "HOME", "/home/u", false },
    };
    for (const Case& c : cases) {
        QProcessEnvironment environment;
        environment.insert(QString::fromLatin1(c.name), QString::fromLatin1(c.value));
        EXPECT_EQ(KeychainHelper::isTestHostEnvironment(environment), c.testHost) << c.name << "=" << c.value;
    }
    // This process runs as a test host, and the decision stays once taken.
    EXPECT_TRUE(KeychainHelper::isRunningUnderTests());
    qputenv("SAYLOREN_TEST_HOST", "0");
    EXPECT_TRUE(KeychainHelper::isRunningUnderTests());
    EXPECT_EQ(&KeychainHelper::store(), &InMemoryKeychainStore::shared());
    // Leaves the variable at a value that means test host for whatever reads the environment
    // later.
    qputenv("SAYLOREN_TEST_HOST", "1");
}

TEST(KeychainHelperTest, OperationsOnTheTestStore)
{
    TestEnvironment env;
    // What the process-wide store holds, absent and empty told apart.
    const auto stored = [](const QString& account) { return InMemoryKeychainStore::shared().load(account).value(); };
    EXPECT_EQ(KeychainHelper::load("neverSaved"), QString());
    EXPECT_TRUE(KeychainHelper::save("first", "apiKey:m1"));
    EXPECT_TRUE(KeychainHelper::save("clé 😀", "apiKey:m1"));
    EXPECT_EQ(KeychainHelper::load("apiKey:m1"), QStringLiteral("clé 😀"));
    EXPECT_TRUE(KeychainHelper::save("", "apiKey:m1"));
    EXPECT_EQ(KeychainHelper::load("apiKey:m1"), QString());
    // A loaded QString() compares equal for an empty and an absent value; only the optional shows
    // that the entry still exists.
    EXPECT_EQ(stored("apiKey:m1"), QString());
    KeychainHelper::remove("apiKey:m1");
    // Removing an absent account must be harmless and log nothing, as the empty log below
    // confirms.
    KeychainHelper::remove("apiKey:m1");
    EXPECT_EQ(stored("apiKey:m1"), std::nullopt);
    EXPECT_TRUE(ErrorLogger::shared().logs().isEmpty());

    RecordingKeychainStore failing;
    failing.failNextWrites(1);
    {
        ExpectQtWarning failed("Keychain save of \"apiKey:m2\" failed");
        EXPECT_FALSE(KeychainHelper::save(failing, "sk-secret", "apiKey:m2"));
        EXPECT_EQ(failed.matched(), 1);
    }
    ASSERT_EQ(ErrorLogger::shared().logs().size(), 1);
    EXPECT_EQ(ErrorLogger::shared().logs()[0].category, QStringLiteral("Keychain"));
    // The log may name the account but must not carry the secret.
    EXPECT_FALSE(ErrorLogger::shared().logs()[0].message.contains("sk-secret"));
    EXPECT_EQ(failing.storedValue("apiKey:m2"), std::nullopt);
}
