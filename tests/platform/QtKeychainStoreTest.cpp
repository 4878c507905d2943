#include "platform/QtKeychainStore.h"

#include "support/SecretServiceDaemon.h"

#include <gtest/gtest.h>

namespace {
const QString kService = QStringLiteral("com.sayloren.Sayloren.tests");
}

// The desktop backend against a real Secret Service (gnome-keyring on a private bus).
class QtKeychainStoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        daemon = SecretServiceDaemon::shared();
        if (!daemon)
            GTEST_SKIP() << "No Secret Service could start here: " << qPrintable(SecretServiceDaemon::startError());
    }

    SecretServiceDaemon* daemon = nullptr;
    QtKeychainStore store { kService };
};

TEST_F(QtKeychainStoreTest, MissingItemIsNotAFailure)
{
    const auto result = store.load("neverSaved");
    ASSERT_TRUE(result.hasValue()) << qPrintable(result.error().message);
    EXPECT_FALSE(result->has_value());
    EXPECT_TRUE(store.remove("neverSaved").hasValue());
}

TEST_F(QtKeychainStoreTest, SaveReplacesTheOneItem)
{
    ASSERT_TRUE(store.save("groqAPIKey", "gsk-first").hasValue());
    ASSERT_TRUE(store.save("groqAPIKey", "gsk-second").hasValue());
    EXPECT_EQ(daemon->itemCount(kService, "groqAPIKey"), 1);
    EXPECT_EQ(store.load("groqAPIKey").value(), std::optional<QString>("gsk-second"));

    const QString accented = QStringLiteral("clé-Ünïcode-键-😀");
    ASSERT_TRUE(store.save("geminiAPIKey", accented).hasValue());
    EXPECT_EQ(store.load("geminiAPIKey").value(), std::optional<QString>(accented));

    ASSERT_TRUE(store.remove("groqAPIKey").hasValue());
    EXPECT_EQ(store.load("groqAPIKey").value(), std::nullopt);
    EXPECT_EQ(daemon->itemCount(kService, "groqAPIKey"), 0);
}

TEST_F(QtKeychainStoreTest, EmptyValueIsAnItem)
{
    ASSERT_TRUE(store.save("deepgramAPIKey", "dg").hasValue());
    ASSERT_TRUE(store.save("deepgramAPIKey", "").hasValue());
    const auto result = store.load("deepgramAPIKey");
    ASSERT_TRUE(result.hasValue());
    EXPECT_EQ(result.value(), std::optional<QString>(QString()));
}

TEST_F(QtKeychainStoreTest, ALockedKeyringFailsReadsAndWritesAndKeepsTheItem)
{
    ASSERT_TRUE(store.save("openaiAPIKey", "sk-real").hasValue());
    ASSERT_TRUE(daemon->lock());
    const auto result = store.load("openaiAPIKey");
    EXPECT_FALSE(result.hasValue());
    // A write that cannot happen fails and leaves the stored item alone.
    EXPECT_FALSE(store.save("openaiAPIKey", "sk-new").hasValue());
    ASSERT_TRUE(daemon->unlock());
    EXPECT_EQ(daemon->itemCount(kService, "openaiAPIKey"), 1);
    EXPECT_EQ(store.load("openaiAPIKey").value(), std::optional<QString>("sk-real"));
}
