#include "platform/keychain/QtKeychainStore.h"

#include "support/HelperProcess.h"
#include "support/SecretServiceDaemon.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
const QString kService = QStringLiteral("com.sayloren.Sayloren.tests");
}

// The desktop backend against a real Secret Service (gnome-keyring on a private bus).
class QtKeychainStoreTest : public testing::Test
{
protected:
    void SetUp() override { REQUIRE_SECRET_SERVICE(daemon); }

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

// Waiting for the secret store must not run the caller's events: a timer or a queued call could
// otherwise re-enter a half-built service or act between a key's save and its change handling.
TEST_F(QtKeychainStoreTest, NoEventOfTheCallingThreadRunsWhileAnOperationWaits)
{
    int timerRuns = 0;
    int queuedRuns = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++timerRuns; });
    timer.start(0);
    const auto postQueuedCall = [&] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { ++queuedRuns; }, Qt::QueuedConnection);
    };

    postQueuedCall();
    ASSERT_TRUE(store.save("groqAPIKey", "gsk-quiet").hasValue());
    postQueuedCall();
    EXPECT_EQ(store.load("groqAPIKey").value(), std::optional<QString>("gsk-quiet"));
    postQueuedCall();
    EXPECT_EQ(store.load("neverSaved").value(), std::nullopt);
    postQueuedCall();
    EXPECT_TRUE(store.remove("groqAPIKey").hasValue());
    EXPECT_EQ(timerRuns, 0);
    EXPECT_EQ(queuedRuns, 0);

    // Both were live all along and run once the caller returns to its own loop.
    EXPECT_TRUE(waitUntil([&] { return timerRuns > 0 && queuedRuns == 4; }));
}

// A secret store that does not answer (here a stopped daemon) costs one bounded wait. Requests made
// while that one is still pending fail at once instead of queueing behind it, and the store answers
// again once the daemon does.
TEST_F(QtKeychainStoreTest, AStoreThatDoesNotAnswerFailsWithinTheBound)
{
    ASSERT_TRUE(store.save("openaiAPIKey", "sk-real").hasValue());
    ASSERT_TRUE(daemon->pause());
    QElapsedTimer elapsed;
    elapsed.start();
    const auto read = store.load("openaiAPIKey");
    const qint64 waited = elapsed.elapsed();
    const auto write = store.save("openaiAPIKey", "sk-new");
    ASSERT_TRUE(daemon->resume());

    ASSERT_FALSE(read.hasValue());
    EXPECT_EQ(read.error().kind, KeychainError::Kind::noAnswer);
    EXPECT_LT(waited, 2 * QtKeychainStore::kAnswerTimeout.count());
    ASSERT_FALSE(write.hasValue());
    EXPECT_EQ(write.error().kind, KeychainError::Kind::noAnswer);
    EXPECT_TRUE(waitUntil([&] { return store.load("openaiAPIKey").hasValue(); }));
    EXPECT_EQ(store.load("openaiAPIKey").value(), std::optional<QString>("sk-real"));
}

// The Secret Service answers through GLib, which Qt stops running when QT_NO_GLIB=1 selects its own
// event dispatcher; the keychain thread delivers those answers itself, so reads still complete.
TEST_F(QtKeychainStoreTest, ReadsCompleteWithoutQtsGLibDispatcher)
{
    ASSERT_TRUE(store.save("deepgramAPIKey", "dg-without-glib").hasValue());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_NO_GLIB"), QStringLiteral("1"));
    HelperProcess helper(
        QStringLiteral("keychain_read_helper"), { kService, QStringLiteral("deepgramAPIKey") }, environment);
    EXPECT_EQ(helper.readLine(30000), QStringLiteral("value: dg-without-glib"));
    EXPECT_TRUE(helper.waitForExit());
}
