/*
 * Follows one scheduled update check until a page is opened. A loopback HTTP server supplies the
 * feed, the test clock makes the check due, and the resulting notice crosses a private D-Bus
 * session bus to a fake notification service. Invoking the notice's action there must come back
 * over the bus and end as one URL in the recording opener. The launch has to run before the clock
 * moves, and both bus connections are closed only after the objects using them are gone.
 */
#include "app/delegate/AppDelegate.h"
#include "core/Clock.h"
#include "platform/ApplicationActivation.h"
#include "platform/DBusUserNotifications.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/keychain/InMemoryKeychainStore.h"
#include "services/notices/NotificationManager.h"
#include "services/settings/AppSettings.h"
#include "services/settings/OnboardingStateStore.h"
#include "services/updates/UpdateManager.h"
#include "support/FakeNotificationService.h"
#include "support/LocalHttpServer.h"
#include "support/PrivateSessionBus.h"
#include "support/SignalCounter.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakePasteboard.h"
#include "support/fakes/LoopbackFeedAddresses.h"
#include "support/fakes/RecordingUrlOpener.h"

#include <gtest/gtest.h>

// The update notice as the launch wires it, through the real D-Bus backend and our own notification
// service.
TEST(UpdateNoticeAction, InstallOnTheNoticeOpensTheReleasePage)
{
    PrivateSessionBus* bus = nullptr;
    REQUIRE_PRIVATE_SESSION_BUS(bus);
    TestEnvironment env;
    InMemoryKeychainStore keychain;
    LocalHttpServer server;
    server.serveFile("/newer.xml", QStringLiteral(SAYLOREN_TEST_DATA_DIR "/appcast/newer.xml"), "application/rss+xml");
    RecordingUrlOpener opener;
    FakePasteboard pasteboard;
    ApplicationActivation activation;
    {
        FakeNotificationService service(bus->connect(QStringLiteral("update-notice-service")));
        ASSERT_TRUE(service.isRegistered());
        DBusUserNotifications center(bus->connect(QStringLiteral("update-notice-client")));
        AppSettings settings(UserDefaults::standard(), keychain, env.clock());
        NotificationManager notices(center, settings, pasteboard);
        UpdateManager updates(UserDefaults::standard(), env.clock(),
            Updater::Options { server.url("/newer.xml"), "87", LoopbackFeedAddresses::make() }, opener);
        OnboardingStateStore onboarding(
            UserDefaults::standard(), QStringList { "sayloren" }, OnboardingStateStore::Environment {});
        AppDelegate::Dependencies deps { onboarding, NotificationCenter::shared(), env.clock(), activation,
            { "sayloren" }, QProcessEnvironment(), {} };
        // The hooks return pointers to locals of this block. The delegate is declared after them
        // and so is destroyed first, which keeps it from outliving what the hooks point to.
        deps.updateManager = [&updates] { return &updates; };
        deps.notificationManager = [&notices] { return &notices; };
        AppDelegate delegate(std::move(deps));
        delegate.applicationDidFinishLaunching();

        // A scheduled check only tells; nothing opens until the user chooses "Install".
        SignalCounter finished(&updates, &UpdateManager::checkFinished);
        // The counter is already attached here, so a check that finishes while the clock is being
        // advanced is still counted.
        env.clock().advance(UpdateManager::kFirstScheduledCheckDelay);
        ASSERT_TRUE(finished.waitFor(1));
        // The finished check does not mean the notice has arrived: the service gets it over the
        // bus, so its arrival is waited for separately.
        ASSERT_TRUE(waitUntil([&] { return !service.calls.isEmpty(); }));
        const FakeNotificationService::NotifyCall call = service.calls.first();
        EXPECT_EQ(call.summary, QStringLiteral("Update Available"));
        // D-Bus notifications list actions as alternating keys and labels, so these two strings
        // are one button: the key that is sent back and the text the user sees.
        EXPECT_EQ(call.actions, QStringList({ "INSTALL_UPDATE", "Install" }));
        EXPECT_TRUE(opener.openedUrls().isEmpty());

        // The id ties the action to the notice received above.
        service.invokeAction(call.id, "INSTALL_UPDATE");
        ASSERT_TRUE(waitUntil([&] { return !opener.openedUrls().isEmpty(); }));
        EXPECT_EQ(opener.openedUrls(), QList<QUrl> { QUrl("https://sayloren.app/download/1.5.0") });
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("update-notice-client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("update-notice-service"));
}
