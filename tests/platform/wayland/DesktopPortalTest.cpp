#include "platform/wayland/DesktopPortal.h"

#include "platform/Accessibility.h"
#include "platform/UserDefaults.h"
#include "platform/keychain/InMemoryKeychainStore.h"
#include "platform/wayland/PortalAccessibility.h"
#include "platform/wayland/PortalEventTap.h"
#include "platform/wayland/PortalKeySynthesizer.h"
#include "platform/wayland/PortalOwnKeys.h"
#include "platform/wayland/PortalRemoteDesktop.h"
#include "services/hotkeys/MultiHotkeyManager.h"
#include "services/hotkeys/ShortcutManager.h"
#include "services/notices/NotificationManager.h"
#include "services/settings/AppSettings.h"
#include "services/settings/OnboardingStateStore.h"
#include "support/FakeDesktopPortal.h"
#include "support/PrivateSessionBus.h"
#include "support/QtPrinters.h"
#include "support/QtWarnings.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeAccessibility.h"
#include "support/fakes/FakePasteboard.h"
#include "support/fakes/RecordingUserNotifications.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

constexpr int kControlL = 0xffe3;
constexpr int kReturn = 0xff0d;
constexpr int kV = 0x76;

QString keysym(int keysym, int state)
{
    return QStringLiteral("RemoteDesktop.NotifyKeyboardKeysym(%1, %2)").arg(keysym).arg(state);
}

class DesktopPortalTest : public testing::Test
{
protected:
    void SetUp() override
    {
        bus = PrivateSessionBus::shared();
        if (!bus)
            GTEST_SKIP() << "No private D-Bus session could start: " << qPrintable(PrivateSessionBus::startError());
        connection = bus->connect(kClientName);
    }
    void TearDown() override
    {
        keys.reset();
        accessibility.reset();
        remoteDesktop.reset();
        QCoreApplication::processEvents();
        portal.reset();
        QDBusConnection::disconnectFromBus(kClientName);
    }

    FakeDesktopPortal& startPortal() { return startPortal(FakeDesktopPortal::Interfaces {}); }
    FakeDesktopPortal& startPortal(FakeDesktopPortal::Interfaces interfaces)
    {
        portal = std::make_unique<FakeDesktopPortal>(bus->address(), interfaces);
        EXPECT_TRUE(portal->isRegistered());
        return *portal;
    }
    void makeKeyboardLayers()
    {
        remoteDesktop = std::make_unique<PortalRemoteDesktop>(
            PortalRemoteDesktop::Dependencies { connection, env.clock(), UserDefaults::standard() });
        accessibility = std::make_unique<PortalAccessibility>(*remoteDesktop, connection);
        keys = std::make_unique<PortalKeySynthesizer>(*remoteDesktop);
    }
    bool grantKeyboard()
    {
        accessibility->requestTrust();
        return waitUntil([this] { return remoteDesktop->isActive(); });
    }

    const QString kClientName = QStringLiteral("portal-client");
    TestEnvironment env;
    PrivateSessionBus* bus = nullptr;
    QDBusConnection connection { QString() };
    std::unique_ptr<FakeDesktopPortal> portal;
    std::unique_ptr<PortalRemoteDesktop> remoteDesktop;
    std::unique_ptr<PortalAccessibility> accessibility;
    std::unique_ptr<PortalKeySynthesizer> keys;
};

TEST_F(DesktopPortalTest, AnOrdinaryShortcutIsBoundAsThePreferredTriggerAndReportsPressAndRelease)
{
    FakeDesktopPortal& desktop = startPortal();
    PortalEventTap layer(connection, env.clock());
    QList<EventTapEvent> events;
    auto tap = layer.createTap(ShortcutManager::tapEventMask, [&events](const EventTapEvent& event) {
        events << event;
        return false;
    });
    tap->setEnabled(true);
    EXPECT_TRUE(tap->setSwallowedKey(SwallowedKey { VirtualKey::v, EventFlags::control | EventFlags::shift }));

    ASSERT_TRUE(waitUntil([&] { return !desktop.calls(QStringLiteral("GlobalShortcuts.Bind")).isEmpty(); }));
    EXPECT_EQ(desktop.calls(),
        QStringList({ QStringLiteral("GlobalShortcuts.CreateSession"),
            QStringLiteral("GlobalShortcuts.BindShortcuts([key-9-60000: description=Sayloren shortcut CTRL+SHIFT+v, "
                           "preferred_trigger=CTRL+SHIFT+v])") }));

    desktop.activate(QStringLiteral("another-application-shortcut"));
    desktop.activate(QStringLiteral("key-9-60000"));
    ASSERT_TRUE(waitUntil([&] { return events.size() == 1; }));
    desktop.deactivate(QStringLiteral("key-9-60000"));
    ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events[0].type, EventTapEventType::keyDown);
    EXPECT_EQ(events[1].type, EventTapEventType::keyUp);
    for (const EventTapEvent& event : events) {
        EXPECT_EQ(event.keyCode, VirtualKey::v);
        EXPECT_EQ(event.flags, EventFlags::control | EventFlags::shift);
    }

    // Closing the tap closes its portal session, which unbinds the shortcut.
    const QString session = desktop.lastSession(QStringLiteral("GlobalShortcuts"));
    tap.reset();
    EXPECT_TRUE(waitUntil([&] { return desktop.calls().contains(QStringLiteral("Session.Close(%1)").arg(session)); }));
}

TEST_F(DesktopPortalTest, TheShortcutManagerGetsOnePressAndOneReleaseForEveryKindOfShortcut)
{
    FakeDesktopPortal& desktop = startPortal();
    UserDefaults::standard().setBool(OnboardingStateStore::hasCompletedOnboardingKey, true);
    struct Case
    {
        quint32 keyCode;
        quint32 modifiers;
        QString id;
        QString trigger;
    };
    const QList<Case> cases {
        { VirtualKey::option, quint32(EventFlags::option), QStringLiteral("modifier-key"), QString() },
        { VirtualKey::control, quint32(EventFlags::control), QStringLiteral("modifier-key"), QString() },
        { VirtualKey::function, quint32(EventFlags::secondaryFn), QStringLiteral("modifier-key"), QString() },
        { VirtualKey::space, quint32(EventFlags::control | EventFlags::option), QStringLiteral("key-49-c0000"),
            QStringLiteral("CTRL+ALT+space") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString() + " " + std::to_string(c.keyCode));
        desktop.clearCalls();
        UserDefaults::standard().setInteger(ShortcutManager::customShortcutKeyCodeKey, c.keyCode);
        UserDefaults::standard().setInteger(ShortcutManager::customShortcutModifiersKey, c.modifiers);
        PortalEventTap layer(connection, env.clock());
        FakeAccessibility trusted;
        OnboardingStateStore onboarding(UserDefaults::standard(), QStringList {}, OnboardingStateStore::Environment {});
        ShortcutManager manager(UserDefaults::standard(), layer, trusted, onboarding);
        QStringList reports;
        manager.onShortcutTriggered = [&reports] { reports << QStringLiteral("press"); };
        manager.onShortcutReleased = [&reports] { reports << QStringLiteral("release"); };

        ASSERT_TRUE(waitUntil([&] { return !desktop.calls(QStringLiteral("GlobalShortcuts.Bind")).isEmpty(); }));
        const QString bound = desktop.calls(QStringLiteral("GlobalShortcuts.Bind")).constFirst();
        EXPECT_TRUE(bound.contains(c.id + QStringLiteral(": "))) << bound.toStdString();
        EXPECT_EQ(bound.contains(QStringLiteral("preferred_trigger=") + c.trigger), !c.trigger.isEmpty())
            << bound.toStdString();

        desktop.activate(c.id);
        ASSERT_TRUE(waitUntil([&] { return !reports.isEmpty(); }));
        EXPECT_TRUE(manager.isShortcutPressed());
        desktop.deactivate(c.id);
        ASSERT_TRUE(waitUntil([&] { return reports.size() >= 2; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(reports, QStringList({ QStringLiteral("press"), QStringLiteral("release") }));
    }
}

// The extra hotkeys follow each modifier key by its own key code: every key the press reported down
// must be reported up again, or the binding fires only the first time.
TEST_F(DesktopPortalTest, AModifierHotkeyFiresOnEveryPressOfItsPortalShortcut)
{
    FakeDesktopPortal& desktop = startPortal();
    InMemoryKeychainStore keychain;
    AppSettings settings(UserDefaults::standard(), keychain, env.clock());
    RecordingUserNotifications center;
    NotificationManager notifications(center, settings);
    FakePasteboard pasteboard;
    FakeAccessibility trusted;
    PortalEventTap layer(connection, env.clock());
    for (const QString& trigger :
        { QStringLiteral("fn (Globe)"), QStringLiteral("Left ⌥"), QStringLiteral("Left ⌃") }) {
        SCOPED_TRACE(trigger.toStdString());
        desktop.clearCalls();
        const QJsonObject binding { { "id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() },
            { "action", "Show Main Window" }, { "isEnabled", true }, { "modifierTrigger", trigger } };
        UserDefaults::standard().setData(
            MultiHotkeyManager::storageKey, QJsonDocument(QJsonArray { binding }).toJson());
        int shown = 0;
        MultiHotkeyManager manager(
            { UserDefaults::standard(), layer, trusted, settings, notifications, pasteboard, [] { return nullptr; },
                [] { return nullptr; }, [] { return nullptr; }, [] { return nullptr; }, [&shown] { ++shown; } });
        ASSERT_TRUE(manager.hasModifierEventTap());
        ASSERT_TRUE(waitUntil([&] { return !desktop.calls(QStringLiteral("GlobalShortcuts.Bind")).isEmpty(); }));

        for (int press = 1; press <= 2; ++press) {
            desktop.activate(QStringLiteral("modifier-key"));
            desktop.deactivate(QStringLiteral("modifier-key"));
            EXPECT_TRUE(waitUntil([&] { return shown == press; })) << "press " << press;
        }
    }
}

TEST_F(DesktopPortalTest, AHeldShortcutIsLetGoWhenItsSessionEnds)
{
    for (const bool portalLeaves : { false, true }) {
        SCOPED_TRACE(portalLeaves ? "the portal leaves the bus" : "the desktop closes the session");
        FakeDesktopPortal& desktop = startPortal();
        PortalEventTap layer(connection, env.clock());
        QList<EventTapEvent> events;
        auto tap = layer.createTap(ShortcutManager::tapEventMask, [&events](const EventTapEvent& event) {
            events << event;
            return true;
        });
        tap->setEnabled(true);
        ASSERT_TRUE(waitUntil([&] { return !desktop.calls(QStringLiteral("GlobalShortcuts.Bind")).isEmpty(); }));
        desktop.activate(QStringLiteral("modifier-key"));
        ASSERT_TRUE(waitUntil([&] { return !events.isEmpty(); }));
        const qsizetype pressEvents = events.size();

        ExpectQtWarning stopped(QStringLiteral("The dictation shortcut stopped"));
        if (portalLeaves)
            desktop.leaveBus();
        else
            desktop.closeSession(desktop.lastSession(QStringLiteral("GlobalShortcuts")));
        ASSERT_TRUE(waitUntil([&] { return events.size() > pressEvents; }));
        EXPECT_EQ(events.last().type, EventTapEventType::flagsChanged);
        EXPECT_EQ(events.last().flags, 0u);
        tap.reset();
        portal.reset();
    }
}

TEST_F(DesktopPortalTest, WithoutTheShortcutPortalTheLogPointsToTheCommandLineIntent)
{
    for (const bool anyPortal : { false, true }) {
        SCOPED_TRACE(anyPortal ? "a portal without global shortcuts" : "no portal service");
        if (anyPortal)
            startPortal({ .globalShortcuts = false, .remoteDesktop = true });
        ExpectQtWarning missing(QStringLiteral("no global-shortcut portal.*`sayloren --intent toggle`"));
        PortalEventTap layer(connection, env.clock());
        auto tap = layer.createTap(ShortcutManager::tapEventMask, [](const EventTapEvent&) { return true; });
        ASSERT_NE(tap, nullptr);
        EXPECT_TRUE(waitUntil([&] { return missing.matched() == 1; }));
        tap.reset();
        portal.reset();
    }
}

TEST_F(DesktopPortalTest, ABindingNobodyAnswersTimesOutAndTakesItsDialogDown)
{
    FakeDesktopPortal& desktop = startPortal();
    desktop.setAnswer(QStringLiteral("BindShortcuts"), FakeDesktopPortal::Answer::never);
    PortalEventTap layer(connection, env.clock());
    auto tap = layer.createTap(ShortcutManager::tapEventMask, [](const EventTapEvent&) { return true; });
    ASSERT_TRUE(waitUntil([&] { return !desktop.calls(QStringLiteral("GlobalShortcuts.Bind")).isEmpty(); }));
    // Let the method's reply arrive before the time runs out.
    QCoreApplication::processEvents();

    ExpectQtWarning unanswered(QStringLiteral("did not bind the dictation shortcut:.*did not answer"));
    env.clock().advance(PortalEventTap::bindTimeoutMs - 1);
    EXPECT_EQ(unanswered.matched(), 0);
    env.clock().advance(1);
    EXPECT_EQ(unanswered.matched(), 1);
    EXPECT_TRUE(waitUntil([&] { return !desktop.calls(QStringLiteral("Request.Close")).isEmpty(); }));
}

TEST_F(DesktopPortalTest, KeyboardControlIsAskedOnceThenRestoredAndSendsThePasteChordAndReturn)
{
    FakeDesktopPortal& desktop = startPortal();
    makeKeyboardLayers();
    EXPECT_EQ(accessibility->checkTrust(), AccessibilityTrust::notGranted);
    EXPECT_EQ(keys->pressKey(VirtualKey::v, EventFlags::control, PortalKeySynthesizer::focusedSurface),
        KeyDelivery::unavailable);

    ASSERT_TRUE(grantKeyboard());
    EXPECT_EQ(desktop.calls(),
        QStringList({ QStringLiteral("RemoteDesktop.CreateSession"),
            QStringLiteral("RemoteDesktop.SelectDevices(persist_mode=2, types=1)"),
            QStringLiteral("RemoteDesktop.Start") }));
    EXPECT_EQ(UserDefaults::standard().string(PortalRemoteDesktop::restoreTokenKey), QStringLiteral("restore-1"));
    EXPECT_EQ(accessibility->checkTrust(), AccessibilityTrust::trusted);

    desktop.clearCalls();
    const FocusedWindow front = keys->focusedWindow();
    EXPECT_EQ(front, (FocusedWindow { PortalKeySynthesizer::focusedSurface, false }));
    EXPECT_EQ(keys->pressKey(VirtualKey::v, EventFlags::control, front.id), KeyDelivery::sent);
    EXPECT_EQ(keys->pressKey(VirtualKey::returnKey, 0, front.id), KeyDelivery::sent);
    EXPECT_EQ(desktop.calls(),
        QStringList({ keysym(kControlL, 1), keysym(kV, 1), keysym(kV, 0), keysym(kControlL, 0), keysym(kReturn, 1),
            keysym(kReturn, 0) }));
    // Characters are never sent as keysyms: they would follow the compositor's layout.
    EXPECT_FALSE(keys->typesCharacters());
    EXPECT_EQ(keys->typeText(QStringLiteral("a"), front.id), KeyDelivery::unavailable);

    // The next launch restores the grant with the kept token, without a dialog, and keeps the new one.
    keys.reset();
    accessibility.reset();
    remoteDesktop.reset();
    desktop.clearCalls();
    desktop.setNextRestoreToken(QStringLiteral("restore-2"));
    makeKeyboardLayers();
    ASSERT_TRUE(grantKeyboard());
    EXPECT_EQ(desktop.calls(QStringLiteral("RemoteDesktop.SelectDevices")),
        QStringList {
            QStringLiteral("RemoteDesktop.SelectDevices(persist_mode=2, restore_token=restore-1, types=1)") });
    EXPECT_EQ(UserDefaults::standard().string(PortalRemoteDesktop::restoreTokenKey), QStringLiteral("restore-2"));
}

TEST_F(DesktopPortalTest, WhatOurOwnPasteFiresAtTheDesktopIsNoShortcutPress)
{
    FakeDesktopPortal& desktop = startPortal();
    makeKeyboardLayers();
    ASSERT_TRUE(grantKeyboard());
    UserDefaults::standard().setBool(OnboardingStateStore::hasCompletedOnboardingKey, true);
    UserDefaults::standard().setInteger(ShortcutManager::customShortcutKeyCodeKey, VirtualKey::control);
    UserDefaults::standard().setInteger(ShortcutManager::customShortcutModifiersKey, quint32(EventFlags::control));
    PortalEventTap layer(connection, env.clock());
    FakeAccessibility trusted;
    OnboardingStateStore onboarding(UserDefaults::standard(), QStringList {}, OnboardingStateStore::Environment {});
    ShortcutManager manager(UserDefaults::standard(), layer, trusted, onboarding);
    QStringList reports;
    manager.onShortcutTriggered = [&reports] { reports << QStringLiteral("press"); };
    manager.onShortcutReleased = [&reports] { reports << QStringLiteral("release"); };
    ASSERT_TRUE(waitUntil([&] { return !desktop.calls(QStringLiteral("GlobalShortcuts.Bind")).isEmpty(); }));

    // The desktop bound the shortcut to Control, so our paste's Control fires it.
    EXPECT_EQ(
        keys->pressKey(VirtualKey::v, EventFlags::control, PortalKeySynthesizer::focusedSurface), KeyDelivery::sent);
    desktop.activate(QStringLiteral("modifier-key"));
    desktop.deactivate(QStringLiteral("modifier-key"));
    // Once the portal has answered a call, the signals it sent before have reached us.
    connection.call(QDBusMessage::createMethodCall(DesktopPortal::service, DesktopPortal::objectPath,
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
    QCoreApplication::processEvents();

    // The user's own press, once our keys are past.
    env.clock().advance(PortalOwnKeys::settleMs + 1);
    desktop.activate(QStringLiteral("modifier-key"));
    ASSERT_TRUE(waitUntil([&] { return reports.size() >= 1 && manager.isShortcutPressed(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, QStringList { QStringLiteral("press") });
}

TEST_F(DesktopPortalTest, KeysSentBeforeTheShortcutIsWatchedHideNoPressOfIt)
{
    // A paste while no shortcut is watched yet (or by a session gone since) is no reason to doubt the
    // first press of a shortcut watched afterwards.
    FakeDesktopPortal& desktop = startPortal();
    makeKeyboardLayers();
    ASSERT_TRUE(grantKeyboard());
    EXPECT_EQ(
        keys->pressKey(VirtualKey::v, EventFlags::control, PortalKeySynthesizer::focusedSurface), KeyDelivery::sent);

    UserDefaults::standard().setBool(OnboardingStateStore::hasCompletedOnboardingKey, true);
    PortalEventTap layer(connection, env.clock());
    FakeAccessibility trusted;
    OnboardingStateStore onboarding(UserDefaults::standard(), QStringList {}, OnboardingStateStore::Environment {});
    ShortcutManager manager(UserDefaults::standard(), layer, trusted, onboarding);
    ASSERT_TRUE(waitUntil([&] { return !desktop.calls(QStringLiteral("GlobalShortcuts.Bind")).isEmpty(); }));
    desktop.activate(QStringLiteral("modifier-key"));
    EXPECT_TRUE(waitUntil([&] { return manager.isShortcutPressed(); }));
}

TEST_F(DesktopPortalTest, AGrantLostToARestartingPortalIsRestoredWhenItComesBackButNotOneTheDesktopEnded)
{
    for (const bool portalRestarts : { true, false }) {
        SCOPED_TRACE(portalRestarts ? "the portal restarts" : "the desktop ends the session, then the portal restarts");
        FakeDesktopPortal& desktop = startPortal();
        makeKeyboardLayers();
        ASSERT_TRUE(grantKeyboard());

        ExpectQtWarning ended(QStringLiteral("keyboard control ended"));
        if (!portalRestarts) {
            desktop.closeSession(desktop.lastSession(QStringLiteral("RemoteDesktop")));
            ASSERT_TRUE(waitUntil([&] { return !remoteDesktop->isActive(); }));
        }
        portal.reset();
        ASSERT_TRUE(waitUntil([&] { return !remoteDesktop->isActive() && ended.matched() == 1; }));

        FakeDesktopPortal& restarted = startPortal();
        restarted.setNextRestoreToken(QStringLiteral("restore-2"));
        if (portalRestarts) {
            // The kept token restores the grant without a dialog and without the user asking again.
            ASSERT_TRUE(waitUntil([&] { return remoteDesktop->isActive(); }));
            EXPECT_EQ(restarted.calls(QStringLiteral("RemoteDesktop.SelectDevices")),
                QStringList {
                    QStringLiteral("RemoteDesktop.SelectDevices(persist_mode=2, restore_token=restore-1, types=1)") });
            EXPECT_EQ(accessibility->checkTrust(), AccessibilityTrust::trusted);
        } else {
            // Whoever ended the session meant it: nothing starts until the user asks.
            EXPECT_FALSE(waitUntil([&] { return !restarted.calls().isEmpty(); }, 1000));
            EXPECT_EQ(remoteDesktop->state(), PortalRemoteDesktop::State::idle);
        }
        keys.reset();
        accessibility.reset();
        remoteDesktop.reset();
        portal.reset();
        UserDefaults::standard().remove(PortalRemoteDesktop::restoreTokenKey);
    }
}

TEST_F(DesktopPortalTest, ARefusedOrUnansweredGrantLeavesKeysOffAndSaysWhy)
{
    for (const bool refused : { true, false }) {
        SCOPED_TRACE(refused ? "refused" : "unanswered");
        FakeDesktopPortal& desktop = startPortal();
        desktop.setAnswer(
            QStringLiteral("Start"), refused ? FakeDesktopPortal::Answer::deny : FakeDesktopPortal::Answer::never);
        UserDefaults::standard().setString(PortalRemoteDesktop::restoreTokenKey, QStringLiteral("revoked"));
        makeKeyboardLayers();
        ExpectQtWarning noKeys(QStringLiteral("gave no keyboard control"));
        accessibility->requestTrust();
        ASSERT_TRUE(waitUntil([&] { return !desktop.calls(QStringLiteral("RemoteDesktop.Start")).isEmpty(); }));
        QCoreApplication::processEvents();
        if (!refused) {
            EXPECT_EQ(remoteDesktop->state(), PortalRemoteDesktop::State::starting);
            env.clock().advance(PortalRemoteDesktop::startTimeoutMs);
        }
        ASSERT_TRUE(waitUntil([&] { return remoteDesktop->state() == PortalRemoteDesktop::State::idle; }));
        EXPECT_EQ(noKeys.matched(), 1);
        EXPECT_EQ(remoteDesktop->lastFailureKind(),
            refused ? DesktopPortal::Failure::denied : DesktopPortal::Failure::timedOut);
        EXPECT_EQ(accessibility->checkTrust(), AccessibilityTrust::notGranted);
        EXPECT_EQ(
            keys->pressKey(VirtualKey::returnKey, 0, PortalKeySynthesizer::focusedSurface), KeyDelivery::unavailable);
        // A refusal forgets the token, so the next request asks the user again; a time-out keeps it.
        EXPECT_EQ(UserDefaults::standard().contains(PortalRemoteDesktop::restoreTokenKey), !refused);
        // The half-made session is closed, and an unanswered dialog taken down.
        EXPECT_TRUE(waitUntil([&] { return !desktop.calls(QStringLiteral("Session.Close")).isEmpty(); }));
        EXPECT_EQ(desktop.calls(QStringLiteral("Request.Close")).isEmpty(), refused);
        keys.reset();
        accessibility.reset();
        remoteDesktop.reset();
        portal.reset();
    }
}

TEST_F(DesktopPortalTest, WithoutPortalsTheTrustSaysWhatIsMissingAndNamesTheCommandLineIntent)
{
    makeKeyboardLayers();
    const AccessibilityTrust none = accessibility->requestTrust();
    EXPECT_EQ(none, AccessibilityTrust::noPortal);
    EXPECT_FALSE(Accessibility::allowsInput(none));
    EXPECT_EQ(remoteDesktop->state(), PortalRemoteDesktop::State::idle);
    EXPECT_TRUE(Accessibility::describe(none).contains(QStringLiteral("org.freedesktop.portal.RemoteDesktop")));
    EXPECT_TRUE(Accessibility::describe(none).contains(QStringLiteral("`sayloren --intent toggle`")));
    keys.reset();
    accessibility.reset();
    remoteDesktop.reset();

    // Keys without the shortcut portal: input works, and the description points to the intent.
    startPortal({ .globalShortcuts = false, .remoteDesktop = true });
    makeKeyboardLayers();
    ASSERT_TRUE(grantKeyboard());
    const AccessibilityTrust keysOnly = accessibility->checkTrust();
    EXPECT_EQ(keysOnly, AccessibilityTrust::keysWithoutGlobalShortcut);
    EXPECT_TRUE(Accessibility::allowsInput(keysOnly));
    EXPECT_TRUE(Accessibility::describe(keysOnly).contains(QStringLiteral("`sayloren --intent toggle`")));
}

TEST_F(DesktopPortalTest, KeysStopWhenTheDesktopEndsTheSessionAndNeverGoToOurOwnWindows)
{
    FakeDesktopPortal& desktop = startPortal();
    makeKeyboardLayers();
    ASSERT_TRUE(grantKeyboard());

    desktop.clearCalls();
    keys->setOwnWindowActive(true);
    EXPECT_TRUE(keys->focusedWindow().ownedByThisProcess);
    EXPECT_EQ(keys->pressKey(VirtualKey::returnKey, 0, PortalKeySynthesizer::focusedSurface), KeyDelivery::targetLost);
    EXPECT_TRUE(desktop.calls().isEmpty());
    keys->setOwnWindowActive(false);

    ExpectQtWarning ended(QStringLiteral("keyboard control ended"));
    desktop.closeSession(desktop.lastSession(QStringLiteral("RemoteDesktop")));
    ASSERT_TRUE(waitUntil([&] { return !remoteDesktop->isActive(); }));
    EXPECT_EQ(ended.matched(), 1);
    EXPECT_EQ(keys->pressKey(VirtualKey::returnKey, 0, PortalKeySynthesizer::focusedSurface), KeyDelivery::unavailable);
    EXPECT_EQ(accessibility->checkTrust(), AccessibilityTrust::notGranted);
}

} // namespace
