/*
 * Drives the Wayland portal layers for shortcuts, keyboard control and clipboard against a fake
 * desktop portal on a private session bus. A test starts the fake, builds the layers it needs and
 * triggers an action; the request crosses D-Bus into the fake's call log, which the test compares
 * as text, while replies and signals come back through the event loop, hence the many waits.
 * Keyboard layers must exist before a grant is requested, and the pasteboard shares their
 * remote-desktop session. Settings outlive rebuilt layers, so a restore token kept from one grant
 * changes the next request.
 */
#include "platform/wayland/DesktopPortal.h"

#include "platform/Accessibility.h"
#include "platform/UserDefaults.h"
#include "platform/keychain/InMemoryKeychainStore.h"
#include "platform/wayland/PortalAccessibility.h"
#include "platform/wayland/PortalEventTap.h"
#include "platform/wayland/PortalKeySynthesizer.h"
#include "platform/wayland/PortalOwnKeys.h"
#include "platform/wayland/PortalPasteboard.h"
#include "platform/wayland/PortalRemoteDesktop.h"
#include "platform/wayland/PortalRequest.h"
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
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

constexpr int kControlL = 0xffe3;
constexpr int kReturn = 0xff0d;
constexpr int kV = 0x76;

// Descriptors this process holds open, pipes included.
qsizetype openFileCount()
{
    // Pipes and sockets are no regular files, so QDir lists their entries only with the System
    // flag. The counts are compared with each other, so a constant extra entry, such as one for
    // the listing itself, cancels out.
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
        .size();
}

// Builds the log line the fake writes for one key event, with the keysym in decimal: Control going
// down is "RemoteDesktop.NotifyKeyboardKeysym(65507, 1)", and state 0 is the release.
QString keysym(int keysym, int state)
{
    return QStringLiteral("RemoteDesktop.NotifyKeyboardKeysym(%1, %2)").arg(keysym).arg(state);
}

class DesktopPortalTest : public testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_PRIVATE_SESSION_BUS(bus);
        connection = bus->connect(kClientName);
    }
    // The order matters: the pasteboard, the key synthesizer and the accessibility layer were
    // built on the remote desktop, so they go before it. Pending events run while the portal still
    // exists, and the bus connection is dropped last.
    void TearDown() override
    {
        pasteboard.reset();
        keys.reset();
        accessibility.reset();
        remoteDesktop.reset();
        QCoreApplication::processEvents();
        portal.reset();
        QDBusConnection::disconnectFromBus(kClientName);
    }

    FakeDesktopPortal& startPortal() { return startPortal(FakeDesktopPortal::Interfaces {}); }
    // Interface versions are chosen by the caller, with 0 for an interface the portal lacks. The
    // new fake is constructed before the assignment destroys the old one, so tests that start
    // another must reset `portal` first, or two would be on the bus at once. The returned
    // reference is valid until that reset.
    FakeDesktopPortal& startPortal(FakeDesktopPortal::Interfaces interfaces)
    {
        portal = std::make_unique<FakeDesktopPortal>(bus->address(), interfaces);
        EXPECT_TRUE(portal->isRegistered());
        return *portal;
    }
    // Also stands for a fresh launch when called again. The old keys and accessibility must be
    // reset beforehand, since the first assignment destroys the remote desktop they were built on.
    void makeKeyboardLayers()
    {
        remoteDesktop = std::make_unique<PortalRemoteDesktop>(
            PortalRemoteDesktop::Dependencies { connection, env.clock(), UserDefaults::standard() });
        accessibility = std::make_unique<PortalAccessibility>(*remoteDesktop, connection);
        keys = std::make_unique<PortalKeySynthesizer>(*remoteDesktop);
    }
    // Needs makeKeyboardLayers() first. The grant takes several portal round trips, so this runs
    // the event loop until the session is active and returns false if that doesn't happen in time.
    bool grantKeyboard()
    {
        accessibility->requestTrust();
        return waitUntil([this] { return remoteDesktop->isActive(); });
    }
    // Needs the remote desktop, but not an active session: tests build the pasteboard before or
    // after the grant. The fake XWayland clipboard is the route it falls back to.
    void makePasteboard()
    {
        pasteboard = std::make_unique<PortalPasteboard>(
            PortalPasteboard::Dependencies { env.clock(), *remoteDesktop, xwayland });
    }

    const QString kClientName = QStringLiteral("portal-client");
    TestEnvironment env;
    PrivateSessionBus* bus = nullptr;
    // QDBusConnection has no default constructor, so this begins as a placeholder that SetUp
    // replaces with the connection to the private bus.
    QDBusConnection connection { QString() };
    std::unique_ptr<FakeDesktopPortal> portal;
    std::unique_ptr<PortalRemoteDesktop> remoteDesktop;
    std::unique_ptr<PortalAccessibility> accessibility;
    std::unique_ptr<PortalKeySynthesizer> keys;
    // Declared before the pasteboard that uses it, so it is destroyed after it.
    FakePasteboard xwayland;
    std::unique_ptr<PortalPasteboard> pasteboard;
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
    // The whole log is compared, which also shows that creating the tap, enabling it and setting
    // its key led to a single bind. The id holds the key code in decimal and the modifier flags in
    // hexadecimal: key 9 with Shift (20000) and Control (40000) gives key-9-60000.
    EXPECT_EQ(desktop.calls(),
        QStringList({ QStringLiteral("GlobalShortcuts.CreateSession"),
            QStringLiteral("GlobalShortcuts.BindShortcuts([key-9-60000: description=Sayloren shortcut CTRL+SHIFT+v, "
                           "preferred_trigger=CTRL+SHIFT+v])") }));

    // Sent first on purpose: signals arrive in order, so if a foreign id were let through, its
    // event would upset the counts or the types checked below.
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
    // An empty trigger means that the bind request must carry no preferred trigger, as for a
    // modifier key alone.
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
        { VirtualKey::command, quint32(EventFlags::command), QStringLiteral("modifier-key"), QString() },
        { VirtualKey::space, quint32(EventFlags::control | EventFlags::option), QStringLiteral("key-49-c0000"),
            QStringLiteral("CTRL+ALT+space") },
    };
    for (const Case& c : cases) {
        // The four modifier cases share one portal id, so the key code is added to tell them apart
        // in a failure.
        SCOPED_TRACE(c.id.toStdString() + " " + std::to_string(c.keyCode));
        // Without this the wait for a bind below would be satisfied by the previous case's call.
        desktop.clearCalls();
        // The shortcut is stored before the manager is constructed, so that the first bind is
        // already the one under test.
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
        // One comparison covers both kinds of case. For Control+Option+Space the text
        // "preferred_trigger=CTRL+ALT+space" must be present; with an empty trigger the search is
        // for "preferred_trigger=" alone, which must be absent.
        EXPECT_EQ(bound.contains(QStringLiteral("preferred_trigger=") + c.trigger), !c.trigger.isEmpty())
            << bound.toStdString();

        desktop.activate(c.id);
        ASSERT_TRUE(waitUntil([&] { return !reports.isEmpty(); }));
        EXPECT_TRUE(manager.isShortcutPressed());
        desktop.deactivate(c.id);
        // Waits for at least two reports, then runs the remaining events, so that a surplus press
        // or release would show up in the exact comparison that follows.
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
    FakePasteboard pasteboard;
    NotificationManager notifications(center, settings, pasteboard);
    FakeAccessibility trusted;
    PortalEventTap layer(connection, env.clock());
    for (const QString& trigger : { QStringLiteral("fn (Globe)"), QStringLiteral("Left ⌥"), QStringLiteral("Left ⌃"),
             QStringLiteral("Left ⌘") }) {
        SCOPED_TRACE(trigger.toStdString());
        desktop.clearCalls();
        const QJsonObject binding { { "id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() },
            { "action", "Show Main Window" }, { "isEnabled", true }, { "modifierTrigger", trigger } };
        // Written before the manager is made, which picks the binding up while it is constructed:
        // the check for its modifier tap comes right after, with no wait between.
        UserDefaults::standard().setData(
            MultiHotkeyManager::storageKey, QJsonDocument(QJsonArray { binding }).toJson());
        // Counts runs of the last callback, which stands for the "Show Main Window" action of the
        // binding. It is declared before the manager, so it outlives the callback that refers to
        // it.
        int shown = 0;
        MultiHotkeyManager manager(
            { UserDefaults::standard(), layer, trusted, settings, notifications, pasteboard, [] { return nullptr; },
                [] { return nullptr; }, [] { return nullptr; }, [] { return nullptr; }, [] { return nullptr; },
                [&shown] { ++shown; } });
        ASSERT_TRUE(manager.hasModifierEventTap());
        ASSERT_TRUE(waitUntil([&] { return !desktop.calls(QStringLiteral("GlobalShortcuts.Bind")).isEmpty(); }));

        // The second press is sent after the first has been counted. If a key stayed down from the
        // first round, the count would stop at 1 and the wait for 2 would fail.
        for (int press = 1; press <= 2; ++press) {
            desktop.activate(QStringLiteral("modifier-key"));
            desktop.deactivate(QStringLiteral("modifier-key"));
            EXPECT_TRUE(waitUntil([&] { return shown == press; })) << "press " << press;
        }
    }
}

TEST_F(DesktopPortalTest, AHeldShortcutIsLetGoWhenItsSessionEnds)
{
    enum class End
    {
        sessionClosed,
        portalLeaves,
        // The bind's answer has not come: its failure is the same loss, already said once.
        portalLeavesBeforeBindAnswers,
    };
    for (const End end : { End::sessionClosed, End::portalLeaves, End::portalLeavesBeforeBindAnswers }) {
        const bool portalLeaves = end != End::sessionClosed;
        SCOPED_TRACE(end == End::sessionClosed ? "the desktop closes the session"
                : end == End::portalLeaves     ? "the portal leaves the bus"
                                               : "the portal leaves the bus before the bind is answered");
        FakeDesktopPortal& desktop = startPortal();
        // Has to be set before the tap is made, as the bind follows from that. The fake can still
        // activate the shortcut while the answer is held back, so the press below reaches the tap.
        if (end == End::portalLeavesBeforeBindAnswers)
            desktop.setAnswer(QStringLiteral("BindShortcuts"), FakeDesktopPortal::Answer::never);
        PortalEventTap layer(connection, env.clock());
        QList<EventTapEvent> events;
        auto tap = layer.createTap(ShortcutManager::tapEventMask, [&events](const EventTapEvent& event) {
            events << event;
            return true;
        });
        tap->setEnabled(true);
        ASSERT_TRUE(waitUntil([&] { return !desktop.calls(QStringLiteral("GlobalShortcuts.Bind")).isEmpty(); }));
        // No key was set on this tap, so what it binds is the modifier shortcut.
        desktop.activate(QStringLiteral("modifier-key"));
        ASSERT_TRUE(waitUntil([&] { return !events.isEmpty(); }));
        // One portal press of the modifier shortcut may be reported as several key events, so the
        // test remembers the count and looks for growth instead of expecting a fixed number.
        const qsizetype pressEvents = events.size();

        // Set up before the session is ended, so that the warning can't be missed.
        ExpectQtWarning stopped(QStringLiteral("The dictation shortcut stopped"));
        if (portalLeaves)
            desktop.leaveBus();
        else
            desktop.closeSession(desktop.lastSession(QStringLiteral("GlobalShortcuts")));
        ASSERT_TRUE(waitUntil([&] { return events.size() > pressEvents; }));
        // The release of a held modifier is a flags change with no flags left, which is how a
        // listener sees that nothing is held any more.
        EXPECT_EQ(events.last().type, EventTapEventType::flagsChanged);
        EXPECT_EQ(events.last().flags, 0u);
        // One loss gives one warning, even when both the session and a pending bind fail because
        // of it.
        EXPECT_EQ(stopped.matched(), 1);
        if (portalLeaves) {
            // Every request still pending has heard of the leaving too, and said what it says.
            auto* port = dynamic_cast<QObject*>(tap.get());
            // The tap interface itself isn't a QObject, so the cast reaches the object whose child
            // requests are counted next.
            ASSERT_NE(port, nullptr);
            EXPECT_TRUE(waitUntil([&] {
                // Plain event processing leaves deferred deletions alone, so a finished request
                // would stay a child forever. They are flushed by hand before counting.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return port->findChildren<PortalRequest*>().isEmpty();
            }));
        }
        tap.reset();
        portal.reset();
    }
}

TEST_F(DesktopPortalTest, WithoutTheShortcutPortalTheLogPointsToTheCommandLineIntent)
{
    // Covers two ways of lacking the interface: nothing on the bus owns the portal name, or a
    // portal runs but offers no global shortcuts.
    for (const bool anyPortal : { false, true }) {
        SCOPED_TRACE(anyPortal ? "a portal without global shortcuts" : "no portal service");
        if (anyPortal)
            startPortal({ .globalShortcuts = 0 });
        ExpectQtWarning missing(QStringLiteral("no global-shortcut portal.*`sayloren --intent toggle`"));
        PortalEventTap layer(connection, env.clock());
        auto tap = layer.createTap(ShortcutManager::tapEventMask, [](const EventTapEvent&) { return true; });
        ASSERT_NE(tap, nullptr);
        EXPECT_TRUE(waitUntil([&] { return missing.matched() == 1; }));
        // The version said so before any call the portal lacks.
        if (anyPortal) {
            EXPECT_EQ(portal->calls(), QStringList());
        }
        tap.reset();
        portal.reset();
    }
}

TEST_F(DesktopPortalTest, TheLogSaysWhichKeysTheDesktopAssignedToTheShortcutOrThatItAssignedNone)
{
    FakeDesktopPortal& desktop = startPortal();
    PortalEventTap layer(connection, env.clock());
    auto tap = layer.createTap(ShortcutManager::tapEventMask, [](const EventTapEvent&) { return true; });

    // The desktop describes the keys in its own words.
    ExpectQtWarning assigned(
        QStringLiteral("assigned the dictation shortcut to \"Press CTRL \\+ ALT \\+ space\""), true);
    // The key is set before the event loop runs again, so the tap's initial state without a key
    // never reaches the portal as a bind of its own.
    tap->setSwallowedKey(SwallowedKey { VirtualKey::space, EventFlags::control | EventFlags::option });
    EXPECT_TRUE(waitUntil([&] { return assigned.matched() == 1; }));

    // Keys taken by another application, or left for the user to choose.
    desktop.setAssignsTriggers(false);
    ExpectQtWarning none(QStringLiteral("bound the dictation shortcut without assigning it any keys"));
    // Clearing the key changes the shortcut, which makes the tap bind again, this time with a
    // desktop that assigns nothing.
    tap->setSwallowedKey(std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return none.matched() == 1; }));
    // One bind for the key combination and one after it was cleared.
    EXPECT_EQ(desktop.calls(QStringLiteral("GlobalShortcuts.BindShortcuts")).size(), 2);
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
    // Stops one millisecond short of the limit to show that the time-out doesn't come early; the
    // next millisecond triggers it. The test clock fires its timers inside advance(), so the
    // counts can be checked without waiting.
    env.clock().advance(PortalEventTap::bindTimeoutMs - 1);
    EXPECT_EQ(unanswered.matched(), 0);
    env.clock().advance(1);
    EXPECT_EQ(unanswered.matched(), 1);
    // Closing the request is what takes the dialog down. The call crosses the bus, so unlike the
    // warning it has to be waited for.
    EXPECT_TRUE(waitUntil([&] { return !desktop.calls(QStringLiteral("Request.Close")).isEmpty(); }));
}

TEST_F(DesktopPortalTest, KeyboardControlIsAskedOnceThenRestoredAndSendsThePasteChordAndReturn)
{
    FakeDesktopPortal& desktop = startPortal();
    makeKeyboardLayers();
    // Checking the trust must not ask for it: the call log compared below holds a single session,
    // the one from the explicit request.
    EXPECT_EQ(accessibility->checkTrust(), AccessibilityTrust::notGranted);
    EXPECT_EQ(keys->pressKey(VirtualKey::v, EventFlags::control, PortalKeySynthesizer::focusedSurface),
        KeyDelivery::unavailable);

    ASSERT_TRUE(grantKeyboard());
    // The clipboard is asked for before the start: a started session can no longer get it.
    EXPECT_EQ(desktop.calls(),
        QStringList({ QStringLiteral("RemoteDesktop.CreateSession"),
            QStringLiteral("RemoteDesktop.SelectDevices(persist_mode=2, types=1)"),
            QStringLiteral("Clipboard.RequestClipboard"), QStringLiteral("RemoteDesktop.Start") }));
    EXPECT_EQ(remoteDesktop->clipboardAccess(), PortalRemoteDesktop::ClipboardAccess::shared);
    // The token has to outlive this session, because the simulated next launch further down reads
    // it from the same settings.
    EXPECT_EQ(UserDefaults::standard().string(PortalRemoteDesktop::restoreTokenKey), QStringLiteral("restore-1"));
    EXPECT_EQ(accessibility->checkTrust(), AccessibilityTrust::trusted);

    desktop.clearCalls();
    const FocusedWindow front = keys->focusedWindow();
    // The layer can't name the window in front, so it gives one fixed id for whatever surface has
    // the focus. Passing that id back to pressKey is what lets the keys through.
    EXPECT_EQ(front, (FocusedWindow { PortalKeySynthesizer::focusedSurface, false }));
    EXPECT_EQ(keys->pressKey(VirtualKey::v, EventFlags::control, front.id), KeyDelivery::sent);
    EXPECT_EQ(keys->pressKey(VirtualKey::returnKey, 0, front.id), KeyDelivery::sent);
    // The modifier encloses the key: Control down, v down, v up, Control up. Another order would
    // let the window see a bare v. Return has no flags and so gives just its own two events.
    EXPECT_EQ(desktop.calls(),
        QStringList({ keysym(kControlL, 1), keysym(kV, 1), keysym(kV, 0), keysym(kControlL, 0), keysym(kReturn, 1),
            keysym(kReturn, 0) }));
    // Characters are never sent as keysyms: they would follow the compositor's layout.
    EXPECT_FALSE(keys->typesCharacters());
    EXPECT_EQ(keys->typeText(QStringLiteral("a"), front.id), KeyDelivery::unavailable);

    // The next launch restores the grant with the kept token, without a dialog, and keeps the new one.
    keys.reset();
    // Taken down in dependency order while the portal and the stored settings stay, which is the
    // situation a restarted application finds.
    accessibility.reset();
    remoteDesktop.reset();
    desktop.clearCalls();
    desktop.setNextRestoreToken(QStringLiteral("restore-2"));
    makeKeyboardLayers();
    ASSERT_TRUE(grantKeyboard());
    EXPECT_EQ(desktop.calls(QStringLiteral("RemoteDesktop.SelectDevices")),
        QStringList {
            QStringLiteral("RemoteDesktop.SelectDevices(persist_mode=2, restore_token=restore-1, types=1)") });
    // The new token must replace the used one, or the launch after this would present a token that
    // has already been spent.
    EXPECT_EQ(UserDefaults::standard().string(PortalRemoteDesktop::restoreTokenKey), QStringLiteral("restore-2"));
}

TEST_F(DesktopPortalTest, WhatOurOwnPasteFiresAtTheDesktopIsNoShortcutPress)
{
    FakeDesktopPortal& desktop = startPortal();
    makeKeyboardLayers();
    ASSERT_TRUE(grantKeyboard());
    UserDefaults::standard().setBool(OnboardingStateStore::hasCompletedOnboardingKey, true);
    // Control alone is the shortcut here because the paste chord contains it, which makes our own
    // keys look like the user's.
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
    // The blocking call above leaves the signals queued. They are delivered here, while our keys
    // still count as recent; a wrongly reported press would be in the list before the clock moves.
    QCoreApplication::processEvents();

    // The user's own press, once our keys are past.
    env.clock().advance(PortalOwnKeys::settleMs + 1);
    desktop.activate(QStringLiteral("modifier-key"));
    ASSERT_TRUE(waitUntil([&] { return reports.size() >= 1 && manager.isShortcutPressed(); }));
    QCoreApplication::processEvents();
    // A single press, with no release: the activation and deactivation caused by our paste left no
    // trace, and the user has not let go yet.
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
    // The tap is created after the paste was sent, and this order is the point of the test.
    PortalEventTap layer(connection, env.clock());
    FakeAccessibility trusted;
    OnboardingStateStore onboarding(UserDefaults::standard(), QStringList {}, OnboardingStateStore::Environment {});
    ShortcutManager manager(UserDefaults::standard(), layer, trusted, onboarding);
    ASSERT_TRUE(waitUntil([&] { return !desktop.calls(QStringLiteral("GlobalShortcuts.Bind")).isEmpty(); }));
    // The clock has not moved since the paste, so a filter that looked just at the time since our
    // last key would swallow this press.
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

        // Expected from the start of either case, because the session ends at a different moment
        // in each.
        ExpectQtWarning ended(QStringLiteral("keyboard control ended"));
        if (!portalRestarts) {
            desktop.closeSession(desktop.lastSession(QStringLiteral("RemoteDesktop")));
            ASSERT_TRUE(waitUntil([&] { return !remoteDesktop->isActive(); }));
        }
        portal.reset();
        // The count must be exactly one in both cases. Where the desktop had closed the session
        // already, the portal leaving the bus afterwards has nothing more to report.
        ASSERT_TRUE(waitUntil([&] { return !remoteDesktop->isActive() && ended.matched() == 1; }));

        FakeDesktopPortal& restarted = startPortal();
        // Differs from the kept token, so the request checked below is seen to carry the old one,
        // restore-1.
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
            // Absence can't be awaited, so the check above lets a full second pass; this one
            // confirms that no start is under way either.
            EXPECT_EQ(remoteDesktop->state(), PortalRemoteDesktop::State::idle);
        }
        keys.reset();
        accessibility.reset();
        remoteDesktop.reset();
        portal.reset();
        // A token left over would make the next case begin with a restored grant instead of a
        // first one.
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
        // A token is stored beforehand so that the test can see whether the outcome keeps or
        // forgets it.
        UserDefaults::standard().setString(PortalRemoteDesktop::restoreTokenKey, QStringLiteral("revoked"));
        makeKeyboardLayers();
        ExpectQtWarning noKeys(QStringLiteral("gave no keyboard control"));
        accessibility->requestTrust();
        ASSERT_TRUE(waitUntil([&] { return !desktop.calls(QStringLiteral("RemoteDesktop.Start")).isEmpty(); }));
        QCoreApplication::processEvents();
        // A refusal arrives by itself. Without an answer the start stays pending until the clock
        // reaches the limit, and the state is checked first to show that nothing gave up earlier.
        if (!refused) {
            EXPECT_EQ(remoteDesktop->state(), PortalRemoteDesktop::State::starting);
            env.clock().advance(PortalRemoteDesktop::startTimeoutMs);
        }
        ASSERT_TRUE(waitUntil([&] { return remoteDesktop->state() == PortalRemoteDesktop::State::idle; }));
        EXPECT_EQ(noKeys.matched(), 1);
        // The kind of failure is kept apart from the state, which is idle in both cases, so the
        // caller can still tell a refusal from a time-out.
        EXPECT_EQ(remoteDesktop->lastFailureKind(),
            refused ? DesktopPortal::Failure::denied : DesktopPortal::Failure::timedOut);
        EXPECT_EQ(accessibility->checkTrust(), AccessibilityTrust::notGranted);
        EXPECT_EQ(
            keys->pressKey(VirtualKey::returnKey, 0, PortalKeySynthesizer::focusedSurface), KeyDelivery::unavailable);
        // A refusal forgets the token, so the next request asks the user again; a time-out keeps it.
        EXPECT_EQ(UserDefaults::standard().contains(PortalRemoteDesktop::restoreTokenKey), !refused);
        // The half-made session is closed, and an unanswered dialog taken down.
        EXPECT_TRUE(waitUntil([&] { return !desktop.calls(QStringLiteral("Session.Close")).isEmpty(); }));
        // A refused request has already ended with its answer, so there is nothing to close. The
        // unanswered one is still open and must be closed.
        EXPECT_EQ(desktop.calls(QStringLiteral("Request.Close")).isEmpty(), refused);
        keys.reset();
        accessibility.reset();
        remoteDesktop.reset();
        portal.reset();
    }
}

TEST_F(DesktopPortalTest, WithoutPortalsTheTrustSaysWhatIsMissingAndNamesTheCommandLineIntent)
{
    // No portal is started for this part, so the result comes from looking at an empty bus.
    makeKeyboardLayers();
    // The answer is returned at once instead of after a wait, as there is no portal to open a
    // dialog.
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
    startPortal({ .globalShortcuts = 0 });
    makeKeyboardLayers();
    ASSERT_TRUE(grantKeyboard());
    const AccessibilityTrust keysOnly = accessibility->checkTrust();
    // A state of its own between trusted and not granted: keys can be sent, but the shortcut has
    // to come from the command line.
    EXPECT_EQ(keysOnly, AccessibilityTrust::keysWithoutGlobalShortcut);
    EXPECT_TRUE(Accessibility::allowsInput(keysOnly));
    EXPECT_TRUE(Accessibility::describe(keysOnly).contains(QStringLiteral("`sayloren --intent toggle`")));
}

// The answer to an earlier session's clipboard request belongs to that session, not to the next one.
TEST_F(DesktopPortalTest, ALateClipboardAnswerOfAnEndedSessionDoesNotStartTheNextOne)
{
    FakeDesktopPortal& desktop = startPortal();
    // Holds the first start at its clipboard step, which leaves a request outstanding when the
    // session ends.
    desktop.setAnswer(QStringLiteral("RequestClipboard"), FakeDesktopPortal::Answer::never);
    makeKeyboardLayers();
    accessibility->requestTrust();
    ASSERT_TRUE(waitUntil([&] { return !desktop.calls(QStringLiteral("Clipboard.RequestClipboard")).isEmpty(); }));
    {
        // The block limits this expectation to the first session; the second one has a different
        // warning to wait for.
        ExpectQtWarning ended(QStringLiteral("keyboard control ended"));
        desktop.closeSession(desktop.lastSession(QStringLiteral("RemoteDesktop")));
        ASSERT_TRUE(waitUntil([&] { return ended.matched() == 1; }));
    }

    // The next start waits on the user's answer when the first request's reply runs out.
    desktop.setAnswer(QStringLiteral("RequestClipboard"), FakeDesktopPortal::Answer::grant);
    // Holds the second session at its Start call, so that its state stays put while the old
    // request fails.
    desktop.setAnswer(QStringLiteral("Start"), FakeDesktopPortal::Answer::never);
    ExpectQtWarning unanswered(QStringLiteral("did not take the request for its clipboard"));
    accessibility->requestTrust();
    // This Start belongs to the second session, as the first never got past its clipboard request.
    ASSERT_TRUE(waitUntil([&] { return desktop.calls(QStringLiteral("RemoteDesktop.Start")).size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return unanswered.matched() == 1; }));
    // A round trip: whatever we sent before it has reached the portal.
    EXPECT_GT(DesktopPortal::interfaceVersion(connection, DesktopPortal::remoteDesktopInterface, 5000), 0u);
    // If the late failure were taken for the current session's clipboard step, the start would go
    // on from there and call Start again, making two.
    EXPECT_EQ(desktop.calls(QStringLiteral("RemoteDesktop.Start")).size(), 1);
    EXPECT_EQ(remoteDesktop->state(), PortalRemoteDesktop::State::starting);
}

TEST_F(DesktopPortalTest, KeysStopWhenTheDesktopEndsTheSessionAndNeverGoToOurOwnWindows)
{
    FakeDesktopPortal& desktop = startPortal();
    makeKeyboardLayers();
    ASSERT_TRUE(grantKeyboard());

    desktop.clearCalls();
    // The portal sends keys to whatever has the focus, so this flag is how the synthesizer learns
    // that the focus is on our side.
    keys->setOwnWindowActive(true);
    EXPECT_TRUE(keys->focusedWindow().ownedByThisProcess);
    // The result differs from the one without a session: the grant is fine, but the target isn't a
    // window to type into. The empty log after it shows that nothing went out.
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

TEST_F(DesktopPortalTest, AnOlderRemoteDesktopPortalIsAskedWithoutTheOptionsItLacks)
{
    // Version 1 of the remote-desktop interface knows neither persist_mode nor restore_token; both
    // came with version 2. The clipboard interface is left out entirely.
    FakeDesktopPortal& desktop = startPortal({ .remoteDesktop = 1, .clipboard = 0 });
    // A token is present on purpose: the request below must leave it out even so, and the grant
    // must still succeed.
    UserDefaults::standard().setString(PortalRemoteDesktop::restoreTokenKey, QStringLiteral("kept"));
    makeKeyboardLayers();
    ASSERT_TRUE(grantKeyboard());
    EXPECT_EQ(desktop.calls(),
        QStringList({ QStringLiteral("RemoteDesktop.CreateSession"),
            QStringLiteral("RemoteDesktop.SelectDevices(types=1)"), QStringLiteral("RemoteDesktop.Start") }));
    EXPECT_EQ(remoteDesktop->clipboardAccess(), PortalRemoteDesktop::ClipboardAccess::notOffered);
}

// What a paste does to the clipboard on Wayland: the user's content is read back, our text is put
// there, a window pastes it, and the user's content goes back, all through the portal.
TEST_F(DesktopPortalTest, APasteAndItsRestoreGoThroughThePortalClipboard)
{
    FakeDesktopPortal& desktop = startPortal();
    makeKeyboardLayers();
    makePasteboard();
    ASSERT_TRUE(grantKeyboard());
    // The log is compared in full at the end, so the calls of the grant are removed from it here.
    desktop.clearCalls();

    // Larger than a Linux pipe's usual 64 KiB, so the transfer can't be done in one write or one
    // read.
    const QByteArray image(300'000, 'x');
    const qint64 before = pasteboard->changeCount();
    desktop.copyFromOtherApplication(
        { { PortalPasteboard::utf8TextType, QByteArray("theirs") }, { QStringLiteral("image/png"), image } });
    ASSERT_TRUE(waitUntil([&] { return pasteboard->changeCount() == before + 1; }));
    // Asking for the string and then for the contents reads the text twice; with the image that
    // makes the three SelectionRead calls at the head of the log.
    EXPECT_EQ(pasteboard->string(), QStringLiteral("theirs"));
    const Pasteboard::Contents backup = pasteboard->contents();
    EXPECT_EQ(backup,
        Pasteboard::Contents({ { PortalPasteboard::utf8TextType, "theirs" }, { QStringLiteral("image/png"), image } }));

    pasteboard->setString(QStringLiteral("Grüße from Wayland"));
    const qint64 afterWrite = pasteboard->changeCount();
    // The other application's copy counted one and our own write another. Our write is counted at
    // once, without waiting for the portal.
    EXPECT_EQ(afterWrite, before + 2);
    // Answered from what we wrote ourselves: the log shows no further SelectionRead after our
    // SetSelection.
    EXPECT_EQ(pasteboard->string(), QStringLiteral("Grüße from Wayland"));
    const uint paste = desktop.pasteFromSession(PortalPasteboard::utf8TextType);
    ASSERT_TRUE(waitUntil([&] { return desktop.transferred(paste).has_value(); }));
    EXPECT_EQ(QString::fromUtf8(*desktop.transferred(paste)), QStringLiteral("Grüße from Wayland"));
    // The portal reporting our own write is no change by somebody else, which would stop the restore.
    EXPECT_EQ(pasteboard->changeCount(), afterWrite);

    pasteboard->setContents(backup);
    // Two pastes overlap here, one of a format in the restored contents and one of a format that
    // was never offered. The second has to fail without disturbing the first.
    const uint pasteImage = desktop.pasteFromSession(QStringLiteral("image/png"));
    const uint pasteUnoffered = desktop.pasteFromSession(QStringLiteral("text/html"));
    ASSERT_TRUE(waitUntil([&] { return desktop.transferred(pasteImage).has_value(); }));
    EXPECT_EQ(desktop.transferred(pasteImage)->size(), image.size());
    // The two endings are independent, so the test waits until both have been logged.
    EXPECT_TRUE(waitUntil([&] {
        return desktop.calls().contains(QStringLiteral("Clipboard.SelectionWriteDone(%1, false)").arg(pasteUnoffered))
            && desktop.calls().contains(QStringLiteral("Clipboard.SelectionWriteDone(%1, true)").arg(pasteImage));
    }));
    // The refused paste has no SelectionWrite, since no pipe is asked for when there is nothing to
    // send. Its failure is therefore logged ahead of the image's success, although it was
    // requested later.
    EXPECT_EQ(desktop.calls(),
        QStringList({ QStringLiteral("Clipboard.SelectionRead(text/plain;charset=utf-8)"),
            QStringLiteral("Clipboard.SelectionRead(text/plain;charset=utf-8)"),
            QStringLiteral("Clipboard.SelectionRead(image/png)"),
            QStringLiteral("Clipboard.SetSelection(text/plain;charset=utf-8, text/plain)"),
            QStringLiteral("Clipboard.SelectionWrite(%1)").arg(paste),
            QStringLiteral("Clipboard.SelectionWriteDone(%1, true)").arg(paste),
            QStringLiteral("Clipboard.SetSelection(text/plain;charset=utf-8, image/png)"),
            QStringLiteral("Clipboard.SelectionWrite(%1)").arg(pasteImage),
            QStringLiteral("Clipboard.SelectionWriteDone(%1, false)").arg(pasteUnoffered),
            QStringLiteral("Clipboard.SelectionWriteDone(%1, true)").arg(pasteImage) }));
    // Nothing went through XWayland.
    EXPECT_TRUE(xwayland.calls.isEmpty());
}

// Every transfer ends with its pipe closed and the portal told, once per serial, however the portal
// and the window behave.
TEST_F(DesktopPortalTest, EachTransferEndsOnceWithItsPipeClosed)
{
    FakeDesktopPortal& desktop = startPortal();
    makeKeyboardLayers();
    makePasteboard();
    ASSERT_TRUE(grantKeyboard());
    // More than a pipe holds: the window takes it in several reads.
    const QByteArray image(1 << 20, 'p');
    pasteboard->setContents({ { QStringLiteral("image/png"), image } });
    // Lets the effects of the write settle before the descriptors are counted, so that the
    // baseline holds none that belong to it.
    QCoreApplication::processEvents();
    const qsizetype openBefore = openFileCount();

    // The portal announces one transfer twice.
    const uint paste = desktop.pasteFromSession(QStringLiteral("image/png"));
    // Passes the serial of the running transfer, so the pasteboard sees the same request a second
    // time.
    desktop.pasteFromSession(QStringLiteral("image/png"), paste);
    ASSERT_TRUE(waitUntil([&] {
        return desktop.transferred(paste).has_value()
            && desktop.calls().contains(QStringLiteral("Clipboard.SelectionWriteDone(%1, true)").arg(paste));
    }));
    EXPECT_EQ(desktop.transferred(paste)->size(), image.size());
    // The portal hears of the end over the bus, so our side of the pipe may still be open for a
    // moment; the wait allows for that and still catches a leak.
    EXPECT_TRUE(waitUntil([&] { return openFileCount() == openBefore; })) << openFileCount() << " " << openBefore;
    // Both announcements together gave one pipe and one ending. A second SelectionWriteDone for
    // the same serial would show up here.
    EXPECT_EQ(desktop.calls(QStringLiteral("Clipboard.SelectionWrite")),
        QStringList({ QStringLiteral("Clipboard.SelectionWrite(%1)").arg(paste),
            QStringLiteral("Clipboard.SelectionWriteDone(%1, true)").arg(paste) }));

    // A window that never reads is cut off when its time is up.
    desktop.setAnswer(QStringLiteral("SelectionWrite"), FakeDesktopPortal::Answer::silentPipe);
    const uint stalled = desktop.pasteFromSession(QStringLiteral("image/png"));
    // The transfer's time starts once its pipe has come.
    EXPECT_TRUE(waitUntil([&] {
        // Advances on each poll, because one advance made before the pipe had come would pass
        // before the time-out was even started.
        env.clock().advance(PortalPasteboard::transferTimeoutMs);
        return desktop.calls().contains(QStringLiteral("Clipboard.SelectionWriteDone(%1, false)").arg(stalled));
    }));
    EXPECT_TRUE(waitUntil([&] { return openFileCount() == openBefore; })) << openFileCount() << " " << openBefore;

    // A session that ends takes its transfers along, whether their pipe came before or after.
    desktop.pasteFromSession(QStringLiteral("image/png"));
    // The silent pipe is still the fake's answer, so this transfer can't finish by itself. A count
    // above the baseline shows that it is under way when the session ends.
    ASSERT_TRUE(waitUntil([&] { return openFileCount() > openBefore; }));
    ExpectQtWarning ended(QStringLiteral("keyboard control ended"));
    desktop.closeSession(desktop.lastSession(QStringLiteral("RemoteDesktop")));
    ASSERT_TRUE(waitUntil([&] { return !remoteDesktop->isActive(); }));
    EXPECT_TRUE(waitUntil([&] { return openFileCount() == openBefore; })) << openFileCount() << " " << openBefore;
}

// What the portal said before our write reached it describes the clipboard our write replaced.
TEST_F(DesktopPortalTest, AnotherApplicationsCopyReportedAfterOurWriteDoesNotTakeOurPasteAway)
{
    FakeDesktopPortal& desktop = startPortal();
    makeKeyboardLayers();
    makePasteboard();
    ASSERT_TRUE(grantKeyboard());

    // Their copy reaches the portal just before our write, and its report reaches us just after.
    desktop.copyFromOtherApplication({ { PortalPasteboard::utf8TextType, QByteArray("theirs") } });
    pasteboard->setString(QStringLiteral("ours"));
    // Taken straight after our write, before the report of their copy has been handled; the count
    // must still be the same after the paste.
    const qint64 afterWrite = pasteboard->changeCount();
    desktop.clearCalls();

    const uint paste = desktop.pasteFromSession(PortalPasteboard::utf8TextType);
    // Success and failure both end the wait, so a wrong refusal is reported by the check below
    // instead of after a long time-out.
    ASSERT_TRUE(waitUntil([&] {
        return desktop.transferred(paste).has_value()
            || desktop.calls().contains(QStringLiteral("Clipboard.SelectionWriteDone(%1, false)").arg(paste));
    }));
    EXPECT_EQ(desktop.transferred(paste), QByteArray("ours"));
    EXPECT_EQ(pasteboard->changeCount(), afterWrite);
    EXPECT_EQ(pasteboard->string(), QStringLiteral("ours"));
    // A read here would mean that the late report had been taken for a new owner of the clipboard.
    EXPECT_TRUE(desktop.calls(QStringLiteral("Clipboard.SelectionRead")).isEmpty());

    // A copy made after our write is theirs.
    desktop.copyFromOtherApplication({ { PortalPasteboard::utf8TextType, QByteArray("theirs later") } });
    // The counterpart of the first half: a filter that simply dropped the next report after a
    // write would hide this copy.
    ASSERT_TRUE(waitUntil([&] { return pasteboard->changeCount() == afterWrite + 1; }));
    EXPECT_EQ(pasteboard->string(), QStringLiteral("theirs later"));
}

// Each read blocks the main thread until the owner answers or the read's time is up: an owner that
// let one read run out is not asked again until the clipboard changes.
TEST_F(DesktopPortalTest, AClipboardOwnerThatDoesNotAnswerIsAskedOncePerChange)
{
    for (const FakeDesktopPortal::Answer silence :
        { FakeDesktopPortal::Answer::never, FakeDesktopPortal::Answer::silentPipe }) {
        SCOPED_TRACE(silence == FakeDesktopPortal::Answer::never ? "no answer" : "a pipe nobody writes");
        FakeDesktopPortal& desktop = startPortal();
        makeKeyboardLayers();
        makePasteboard();
        ASSERT_TRUE(grantKeyboard());
        const Pasteboard::Contents theirs { { PortalPasteboard::utf8TextType, "theirs" },
            { QStringLiteral("text/html"), "<b>theirs</b>" }, { QStringLiteral("image/png"), "png" } };
        // Copies the three formats as another application and waits until the pasteboard has
        // counted exactly one change. Without that wait the reads could run against the previous
        // clipboard.
        const auto copy = [&] {
            const qint64 count = pasteboard->changeCount();
            QList<QPair<QString, QByteArray>> formats;
            for (const Pasteboard::Format& format : theirs)
                formats.append({ format.mimeType, format.data });
            desktop.copyFromOtherApplication(formats);
            return waitUntil([&] { return pasteboard->changeCount() == count + 1; });
        };
        ASSERT_TRUE(copy());
        desktop.clearCalls();
        // Changed after the copy was reported, so that just the reads meet the silence.
        desktop.setAnswer(QStringLiteral("SelectionRead"), silence);

        // A reader gets an empty result instead of an error when the owner stays silent.
        EXPECT_EQ(pasteboard->contents(), Pasteboard::Contents());
        EXPECT_EQ(pasteboard->string(), std::nullopt);
        // Three formats and the separate request for the string could have meant four blocking
        // reads. The first one ran out, and the others were skipped.
        EXPECT_EQ(desktop.calls(QStringLiteral("Clipboard.SelectionRead")).size(), 1);

        // The next copy is asked again.
        desktop.setAnswer(QStringLiteral("SelectionRead"), FakeDesktopPortal::Answer::grant);
        ASSERT_TRUE(copy());
        // The full contents come back after the new copy, so the silence was remembered for that
        // one clipboard and not for the session.
        EXPECT_EQ(pasteboard->contents(), theirs);

        pasteboard.reset();
        keys.reset();
        accessibility.reset();
        remoteDesktop.reset();
        portal.reset();
        // The loop builds a new portal and new layers, and a kept token would make the second
        // grant differ from the first.
        UserDefaults::standard().remove(PortalRemoteDesktop::restoreTokenKey);
    }
}

// A backup reads what a restore needs, under the size limit, whichever route the clipboard takes: an
// image offered in many encodings is read once, as PNG.
TEST_F(DesktopPortalTest, ABackupReadsAnImageOnceThroughThePortalOrThroughXWayland)
{
    FakeDesktopPortal& desktop = startPortal();
    makeKeyboardLayers();
    // Without the session the XWayland clipboard backs up by its own rule.
    struct XWayland : FakePasteboard
    {
        // Counts the calls before passing them on, to show which route a backup took. The counter
        // is mutable because backup() is const.
        std::optional<Contents> backup() const override
        {
            ++backups;
            return FakePasteboard::backup();
        }
        mutable int backups = 0;
    } fallback;
    // A pasteboard of its own with the counting fallback, made while no session is active, so its
    // backup has to take the XWayland route.
    PortalPasteboard beforeSession({ env.clock(), *remoteDesktop, fallback });
    fallback.copyTextFromOtherApplication(QStringLiteral("theirs"));
    EXPECT_EQ(beforeSession.backup(), fallback.contents());
    // The fallback's own backup() was used, once. Equal contents alone would not show that, since
    // they could have been read through contents().
    EXPECT_EQ(fallback.backups, 1);

    makePasteboard();
    ASSERT_TRUE(grantKeyboard());
    const qint64 before = pasteboard->changeCount();
    // One text and three encodings of an image are offered, with PNG placed first among the
    // images.
    desktop.copyFromOtherApplication(
        { { PortalPasteboard::utf8TextType, QByteArray("theirs") }, { QStringLiteral("image/png"), QByteArray("png") },
            { QStringLiteral("image/bmp"), QByteArray("bmp") }, { QStringLiteral("image/jpeg"), QByteArray("jpeg") } });
    ASSERT_TRUE(waitUntil([&] { return pasteboard->changeCount() == before + 1; }));
    desktop.clearCalls();
    EXPECT_EQ(pasteboard->backup(),
        Pasteboard::Contents({ { PortalPasteboard::utf8TextType, "theirs" }, { QStringLiteral("image/png"), "png" } }));
    // The reads are checked as well as the result: fetching BMP and JPEG and then dropping them
    // would give the same backup but block for longer.
    EXPECT_EQ(desktop.calls(QStringLiteral("Clipboard.SelectionRead")),
        QStringList({ QStringLiteral("Clipboard.SelectionRead(text/plain;charset=utf-8)"),
            QStringLiteral("Clipboard.SelectionRead(image/png)") }));
}

// XWayland sees the Wayland clipboard only while one of its windows has the focus: what it holds
// may be stale, and put back after a paste it would replace the user's content.
TEST_F(DesktopPortalTest, ContentCopiedBeforeTheSessionIsReadThroughThePortalNotXWayland)
{
    FakeDesktopPortal& desktop = startPortal();
    const QByteArray image(1000, 'i');
    // Set before any layer exists, so the pasteboard gets no change report for it and has to learn
    // of the content from the session itself.
    desktop.setEarlierCopy(
        { { PortalPasteboard::utf8TextType, "copied earlier" }, { QStringLiteral("image/png"), image } });
    // Deliberately different text, so the checks below can tell which of the two clipboards was
    // read.
    xwayland.copyTextFromOtherApplication(QStringLiteral("stale"));
    makeKeyboardLayers();
    makePasteboard();
    ASSERT_TRUE(grantKeyboard());

    EXPECT_EQ(pasteboard->string(), QStringLiteral("copied earlier"));
    EXPECT_EQ(pasteboard->contents(),
        Pasteboard::Contents(
            { { PortalPasteboard::utf8TextType, "copied earlier" }, { QStringLiteral("image/png"), image } }));
}

TEST_F(DesktopPortalTest, WithoutThePortalClipboardTextGoesThroughXWaylandAndTheLogSaysThePasteMayCarryOldContent)
{
    enum class Lack
    {
        noSession,
        noClipboardInterface,
        clipboardNotShared,
        sessionEnded,
    };
    struct Case
    {
        Lack lack;
        // Becomes part of a regular expression, which is why the parenthesis in one of the reasons
        // is escaped.
        QString reason;
    };
    const QList<Case> cases {
        { Lack::noSession, QStringLiteral("no remote-desktop session") },
        { Lack::noClipboardInterface, QStringLiteral("has no clipboard \\(org.freedesktop.portal.Clipboard") },
        { Lack::clipboardNotShared, QStringLiteral("did not share its clipboard") },
        { Lack::sessionEnded, QStringLiteral("no remote-desktop session") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        // Version 0 leaves the clipboard interface out for the one case that needs it. The other
        // cases have it and lose the clipboard in some other way.
        FakeDesktopPortal& desktop = startPortal({ .clipboard = c.lack == Lack::noClipboardInterface ? 0u : 1u });
        if (c.lack == Lack::clipboardNotShared)
            desktop.setAnswer(QStringLiteral("RequestClipboard"), FakeDesktopPortal::Answer::deny);
        makeKeyboardLayers();
        makePasteboard();
        // Filled in one case only, since just there does a session end during the test. Held
        // outside the block so that it lasts until the end of the case.
        std::optional<ExpectQtWarning> ended;
        if (c.lack != Lack::noSession) {
            ASSERT_TRUE(grantKeyboard());
        }
        if (c.lack == Lack::sessionEnded) {
            // Goes through the working portal first, so this case has to change route in the
            // middle of its life instead of starting on the fallback.
            pasteboard->setString(QStringLiteral("through the portal"));
            ended.emplace(QStringLiteral("keyboard control ended"));
            desktop.closeSession(desktop.lastSession(QStringLiteral("RemoteDesktop")));
            ASSERT_TRUE(waitUntil([&] { return !remoteDesktop->isActive(); }));
        }
        desktop.clearCalls();
        // The fake XWayland clipboard belongs to the fixture and keeps its log from one case to
        // the next, so it is emptied along with the portal's.
        xwayland.calls.clear();

        ExpectQtWarning oldContent(QStringLiteral("through XWayland because .*") + c.reason
            + QStringLiteral(".*a paste may carry the clipboard's old content"));
        pasteboard->setString(QStringLiteral("first"));
        pasteboard->setString(QStringLiteral("second"));
        // Two writes give one warning: the log explains the route once and isn't filled by each
        // paste.
        EXPECT_EQ(oldContent.matched(), 1);
        EXPECT_EQ(xwayland.calls,
            QStringList(
                { QStringLiteral("Pasteboard.setString(first)"), QStringLiteral("Pasteboard.setString(second)") }));
        EXPECT_EQ(pasteboard->string(), QStringLiteral("second"));
        // Not a single clipboard call reached the portal after the log was cleared, so the two
        // routes are not used side by side.
        EXPECT_TRUE(desktop.calls(QStringLiteral("Clipboard")).isEmpty());

        // Another application's copy is counted as XWayland sees it, our own writes once each.
        const qint64 count = pasteboard->changeCount();
        xwayland.copyTextFromOtherApplication(QStringLiteral("theirs"));
        // The copy is seen without a wait, because the count comes straight from the XWayland
        // clipboard and no signal has to cross the bus.
        EXPECT_EQ(pasteboard->changeCount(), count + 1);
        EXPECT_EQ(pasteboard->string(), QStringLiteral("theirs"));

        pasteboard.reset();
        keys.reset();
        accessibility.reset();
        remoteDesktop.reset();
        portal.reset();
        UserDefaults::standard().remove(PortalRemoteDesktop::restoreTokenKey);
    }
}

} // namespace
