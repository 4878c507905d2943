/*
 * Checks what the notice manager sends over D-Bus and what it does when an action comes back. A
 * notice goes from the manager through the D-Bus backend to a fake service, which records each
 * call; an invoked action takes the same road back and ends at the fake pasteboard. Both ends
 * share one private session bus but have a named connection each. Delivery is not immediate, so a
 * test waits for a recorded call before it reads it.
 */
#include "core/Clock.h"
#include "platform/DBusUserNotifications.h"
#include "platform/UserDefaults.h"
#include "platform/keychain/InMemoryKeychainStore.h"
#include "services/notices/NotificationManager.h"
#include "services/settings/AppSettings.h"
#include "support/FakeNotificationService.h"
#include "support/PrivateSessionBus.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakePasteboard.h"

#include <gtest/gtest.h>

// The notice manager through the real D-Bus backend, against our own notification service.
class NotificationsOverDBusTest : public testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_PRIVATE_SESSION_BUS(bus);
        service = std::make_unique<FakeNotificationService>(bus->connect(QStringLiteral("manager-service")));
        ASSERT_TRUE(service->isRegistered());
        center = std::make_unique<DBusUserNotifications>(bus->connect(QStringLiteral("manager-client")));
        settings = std::make_unique<AppSettings>(UserDefaults::standard(), keychain, env.clock());
        manager = std::make_unique<NotificationManager>(*center, *settings, pasteboard);
        manager->registerNotificationCategories();
    }
    void TearDown() override
    {
        // The manager was built on the backend, so it goes first, and both ends go before their
        // named connections are closed.
        manager.reset();
        center.reset();
        service.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("manager-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("manager-service"));
    }
    const FakeNotificationService::NotifyCall& nextCall(int index)
    {
        // An index needs one call more than its number: index 1 waits for two calls. The reference
        // returned points into the recorded list, which may grow, so read it before waiting for a
        // later call.
        EXPECT_TRUE(waitUntil([&] { return service->calls.size() > index; }));
        return service->calls.at(index);
    }

    TestEnvironment env;
    InMemoryKeychainStore keychain;
    PrivateSessionBus* bus = nullptr;
    std::unique_ptr<FakeNotificationService> service;
    std::unique_ptr<DBusUserNotifications> center;
    std::unique_ptr<AppSettings> settings;
    FakePasteboard pasteboard;
    std::unique_ptr<NotificationManager> manager;
};

TEST_F(NotificationsOverDBusTest, CompletionNoticeAndItsCopyAction)
{
    // The first 50 characters end with the space after "fifty", which is why the expected body has
    // a space before the dots. 3.14 seconds become 3.1.
    const QString text = QStringLiteral("Hello there, this transcript is longer than fifty characters in all.");
    manager->notifyTranscriptionComplete(text, 11, 3.14);
    const auto& call = nextCall(0);
    EXPECT_EQ(call.appName, QStringLiteral("Sayloren"));
    EXPECT_EQ(call.summary, QStringLiteral("Transcription Complete"));
    EXPECT_EQ(call.body, QStringLiteral("\"Hello there, this transcript is longer than fifty ...\"\n11 words in 3.1s"));
    EXPECT_EQ(call.actions, QStringList({ "COPY_TEXT", "Copy to Clipboard" }));
    EXPECT_EQ(call.hints,
        QVariantMap({ { "desktop-entry", "com.sayloren.Sayloren" }, { "sound-name", "message-new-instant" } }));
    EXPECT_EQ(call.expireTimeout, -1);

    service->invokeAction(call.id, "COPY_TEXT");
    ASSERT_TRUE(waitUntil([&] { return !pasteboard.calls.isEmpty(); }));
    // The copy action gives the whole transcript, not the shortened text of the body.
    EXPECT_EQ(pasteboard.calls, QStringList { "Pasteboard.setString(" + text + ")" });
}

TEST_F(NotificationsOverDBusTest, FailureAndGeneralNoticesCarryNoActions)
{
    // Both notices are sent before either is read, so the indexes also check their order.
    manager->notifyTranscriptionFailed("The microphone is busy.");
    manager->showNotification("No Speech Detected", "Nothing was heard.", false);
    const auto& failed = nextCall(0);
    EXPECT_EQ(failed.summary, QStringLiteral("Transcription Failed"));
    EXPECT_EQ(failed.body, QStringLiteral("The microphone is busy."));
    EXPECT_TRUE(failed.actions.isEmpty());
    EXPECT_EQ(failed.hints,
        QVariantMap({ { "desktop-entry", "com.sayloren.Sayloren" }, { "sound-name", "dialog-warning" } }));
    const auto& general = nextCall(1);
    EXPECT_EQ(general.summary, QStringLiteral("No Speech Detected"));
    EXPECT_EQ(general.body, QStringLiteral("Nothing was heard."));
    EXPECT_TRUE(general.actions.isEmpty());
    // The false passed for the general notice arrives as suppress-sound, and no sound name is sent
    // with it.
    EXPECT_EQ(general.hints, QVariantMap({ { "desktop-entry", "com.sayloren.Sayloren" }, { "suppress-sound", true } }));
}
