#include "app/dictation/HotkeyGestures.h"
#include "core/Clock.h"
#include "platform/UserDefaults.h"
#include "platform/keychain/InMemoryKeychainStore.h"
#include "platform/x11/X11Accessibility.h"
#include "platform/x11/X11EventTap.h"
#include "platform/x11/X11KeySynthesizer.h"
#include "platform/x11/X11SystemPermissions.h"
#include "services/hotkeys/ShortcutManager.h"
#include "services/permissions/PermissionsManager.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"
#include "services/settings/OnboardingStateStore.h"
#include "support/QtWarnings.h"
#include "support/ScopedVariable.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "support/X11TestClient.h"
#include "support/XvfbServer.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Passes the real tap through and notes every event it hands to the shortcut manager.
class RecordingEventTap final : public EventTap
{
public:
    explicit RecordingEventTap(EventTap& inner)
        : m_inner(inner)
    { }
    std::unique_ptr<EventTapPort> createTap(quint64 eventMask, Callback callback) override
    {
        return m_inner.createTap(eventMask, [this, callback](const EventTapEvent& event) {
            events.push_back(event);
            return callback(event);
        });
    }
    bool sawRelease(quint32 keyCode) const
    {
        return std::any_of(events.begin(), events.end(),
            [keyCode](const EventTapEvent& e) { return e.type == EventTapEventType::keyUp && e.keyCode == keyCode; });
    }
    std::vector<EventTapEvent> events;

private:
    EventTap& m_inner;
};

// The real path: a private Xvfb, the X11 event tap, and a second client whose focused window stands
// for the application in front.
class ShortcutManagerOnXvfb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        accessibility = std::make_unique<X11Accessibility>(server.displayName());
        eventTap = std::make_unique<X11EventTap>(server.displayName());
        recordingTap = std::make_unique<RecordingEventTap>(*eventTap);
        client = std::make_unique<X11TestClient>(server.displayName());
        ASSERT_TRUE(client->isOpen());
        UserDefaults::standard().setBool(OnboardingStateStore::hasCompletedOnboardingKey, true);
        onboarding = std::make_unique<OnboardingStateStore>(
            UserDefaults::standard(), QStringList {}, OnboardingStateStore::Environment {});
    }

    void TearDown() override
    {
        // Every X connection closes before the server goes.
        manager.reset();
        client.reset();
        eventTap.reset();
        server.stop();
    }

    ShortcutManager& makeManager(quint32 keyCode, quint32 modifiers)
    {
        UserDefaults::standard().setInteger(ShortcutManager::customShortcutKeyCodeKey, keyCode);
        UserDefaults::standard().setInteger(ShortcutManager::customShortcutModifiersKey, modifiers);
        manager
            = std::make_unique<ShortcutManager>(UserDefaults::standard(), *recordingTap, *accessibility, *onboarding);
        manager->onShortcutTriggered = [this] { reports << QStringLiteral("press"); };
        manager->onShortcutReleased = [this] { reports << QStringLiteral("release"); };
        manager->onShortcutCancelled = [this] { reports << QStringLiteral("cancel"); };
        return *manager;
    }

    // A closing key tap that the window and the tap always get: once both have it, everything sent
    // before it has arrived too (each connection delivers in order), and the reports are queued.
    void finishWithMarker()
    {
        client->tap("x");
        ASSERT_TRUE(waitUntil([this] {
            return client->received().contains(QStringLiteral("release x")) && recordingTap->sawRelease(7);
        })) << client->received().join(", ").toStdString();
        QCoreApplication::processEvents();
    }

    TestEnvironment env;
    XvfbServer server;
    std::unique_ptr<X11Accessibility> accessibility;
    std::unique_ptr<X11EventTap> eventTap;
    std::unique_ptr<RecordingEventTap> recordingTap;
    std::unique_ptr<X11TestClient> client;
    std::unique_ptr<OnboardingStateStore> onboarding;
    std::unique_ptr<ShortcutManager> manager;
    QStringList reports;
};

TEST_F(ShortcutManagerOnXvfb, ModifierOnlyShortcutReportsPressAndReleaseAndLeavesTheKeyToTheApp)
{
    EXPECT_EQ(accessibility->checkTrust(), AccessibilityTrust::trusted);
    ShortcutManager& shortcut = makeManager(VirtualKey::option, quint32(EventFlags::option));
    ASSERT_TRUE(shortcut.isRegistered());

    client->press("Alt_L");
    ASSERT_TRUE(waitUntil([&] { return reports == QStringList { "press" }; })) << reports.join(", ").toStdString();
    EXPECT_TRUE(shortcut.isShortcutPressed());
    client->release("Alt_L");
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 2; }));
    EXPECT_EQ(reports, (QStringList { "press", "release" }));

    // Control held with Option is not the shortcut.
    client->press("Control_L");
    client->press("Alt_L");
    client->release("Alt_L");
    client->release("Control_L");
    finishWithMarker();
    EXPECT_EQ(reports.size(), 2);
    EXPECT_EQ(client->received(),
        (QStringList { "press Alt_L", "release Alt_L", "press Control_L", "press Alt_L", "release Alt_L",
            "release Control_L", "press x", "release x" }));
}

TEST_F(ShortcutManagerOnXvfb, TheAppsOwnKeysNeitherPressTheControlShortcutNorJoinIt)
{
    makeManager(VirtualKey::control, quint32(EventFlags::control));
    X11KeySynthesizer keys(server.displayName());

    // In toggle mode a press would start a take with every paste.
    EXPECT_EQ(keys.pressKey(VirtualKey::v, EventFlags::control, 0), KeyDelivery::sent);
    // The user's own Control, sent the same way right after, is still the shortcut; text we are asked
    // to type while it is held waits for it and, as it stays held, is not sent and does not cancel it.
    client->press("Control_L");
    ASSERT_TRUE(waitUntil([&] { return !reports.isEmpty(); }));
    {
        ExpectQtWarning held(QStringLiteral("Modifier keys stayed held"));
        EXPECT_EQ(keys.typeText(QStringLiteral("hi"), 0), KeyDelivery::modifiersHeld);
    }
    client->release("Control_L");
    ASSERT_TRUE(waitUntil([&] { return reports.size() >= 2; })) << reports.join(", ").toStdString();
    finishWithMarker();
    EXPECT_EQ(reports, (QStringList { "press", "release" }));
    EXPECT_EQ(
        client->received().mid(0, 4), (QStringList { "press Control_L", "press v", "release v", "release Control_L" }));
}

TEST_F(ShortcutManagerOnXvfb, OurPressOfAKeyAlreadyDownLeavesTheUsersNextPressOfItAlone)
{
    makeManager(VirtualKey::control, quint32(EventFlags::control));
    X11KeySynthesizer keys(server.displayName());

    // The user's keys come through XTest too (an on-screen keyboard, a remote desktop). While their
    // Control is down our paste is not sent, and leaves nothing noted that could take their next
    // press of it for ours.
    client->press("Control_L");
    ASSERT_TRUE(waitUntil([&] { return reports == QStringList { "press" }; })) << reports.join(", ").toStdString();
    {
        ExpectQtWarning held(QStringLiteral("Modifier keys stayed held"));
        EXPECT_EQ(keys.pressKey(VirtualKey::v, EventFlags::control, 0), KeyDelivery::modifiersHeld);
    }
    client->release("Control_L");
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 2; })) << reports.join(", ").toStdString();

    // Their next Control at once is theirs.
    client->tap("Control_L");
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 4; })) << reports.join(", ").toStdString();
    EXPECT_EQ(reports, (QStringList { "press", "release", "press", "release" }));
}

// The shortcut on Option drives the real gestures: toggle and quiet stop stand for the session.
class LoneOptionGestures : public ShortcutManagerOnXvfb
{
protected:
    void start(RecordingMode mode)
    {
        settings.setRecordingMode(mode);
        makeManager(VirtualKey::option, quint32(EventFlags::option));
        const auto toggle = [this] {
            actions << QStringLiteral("toggle");
            state.setRecordingState(state.recordingState() == RecordingState::idle() ? RecordingState::recording()
                                                                                     : RecordingState::idle());
        };
        const auto quietStop = [this] {
            actions << QStringLiteral("quietStop");
            state.setRecordingState(RecordingState::idle());
        };
        gestures = std::make_unique<HotkeyGestures>(settings, state, env.clock());
        QObject::connect(gestures.get(), &HotkeyGestures::toggleRequested, toggle);
        QObject::connect(gestures.get(), &HotkeyGestures::quietStopRequested, quietStop);
        QObject::connect(
            gestures.get(), &HotkeyGestures::doublePressed, [this] { actions << QStringLiteral("doublePress"); });
        manager->onShortcutTriggered = [this] { gestures->handlePress(manager->isModifierOnlyShortcut()); };
        manager->onShortcutReleased = [this] { gestures->handleRelease(); };
        manager->onShortcutCancelled = [this] { gestures->handleCancel(); };
    }

    InMemoryKeychainStore keychain;
    AppSettings settings { UserDefaults::standard(), keychain, env.clock() };
    AppState state { UserDefaults::standard(), env.clock() };
    std::unique_ptr<HotkeyGestures> gestures;
    QStringList actions;
};

TEST_F(LoneOptionGestures, WindowSwitchesAndClosesNeverStartOrStopATakeInToggleMode)
{
    start(RecordingMode::toggle);
    for (const char* other : { "Tab", "F4" }) {
        SCOPED_TRACE(other);
        client->press("Alt_L");
        client->tap(other);
        client->release("Alt_L");
        finishWithMarker();
        EXPECT_TRUE(actions.isEmpty()) << actions.join(", ").toStdString();
    }
    // Option alone still toggles, once it is let go.
    client->tap("Alt_L");
    ASSERT_TRUE(waitUntil([&] { return actions == QStringList { "toggle" }; })) << actions.join(", ").toStdString();
    // And a switch while recording does not stop the take.
    client->press("Alt_L");
    client->tap("Tab");
    client->release("Alt_L");
    finishWithMarker();
    EXPECT_EQ(actions, QStringList { "toggle" });
    EXPECT_EQ(state.recordingState(), RecordingState::recording());
}

TEST_F(LoneOptionGestures, APushToTalkTakeJoinedByAnotherKeyIsDropped)
{
    start(RecordingMode::pushToTalk);
    client->press("Alt_L");
    ASSERT_TRUE(waitUntil([&] { return actions == QStringList { "toggle" }; })) << actions.join(", ").toStdString();
    client->tap("Tab");
    ASSERT_TRUE(waitUntil([&] { return actions.size() == 2; }));
    client->release("Alt_L");
    finishWithMarker();
    EXPECT_EQ(actions, (QStringList { "toggle", "quietStop" }));
    EXPECT_EQ(state.recordingState(), RecordingState::idle());
    EXPECT_FALSE(manager->isShortcutPressed());
}

TEST_F(ShortcutManagerOnXvfb, OrdinaryShortcutIsReportedAndSwallowed)
{
    // Command+Space is Super+space here.
    ShortcutManager& shortcut = makeManager(VirtualKey::space, quint32(EventFlags::command));
    ASSERT_TRUE(shortcut.isRegistered());

    client->press("Super_L");
    client->press("space");
    ASSERT_TRUE(waitUntil([&] { return reports == QStringList { "press" }; })) << reports.join(", ").toStdString();
    client->release("space");
    client->release("Super_L");
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 2; }));

    // The modifier let go first: the key's release still ends the press and is swallowed.
    client->press("Super_L");
    client->press("space");
    client->release("Super_L");
    client->release("space");
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 4; })) << reports.join(", ").toStdString();
    EXPECT_EQ(reports, (QStringList { "press", "release", "press", "release" }));
    EXPECT_FALSE(shortcut.isShortcutPressed());

    // Without its modifier the key is the application's; with Caps Lock on it is still the shortcut.
    client->tap("space");
    client->tap("Caps_Lock");
    client->press("Super_L");
    client->tap("space");
    client->release("Super_L");
    client->tap("Caps_Lock");
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 6; })) << reports.join(", ").toStdString();
    finishWithMarker();

    const QStringList received = client->received();
    EXPECT_EQ(received.count(QStringLiteral("press space")), 1) << received.join(", ").toStdString();
    EXPECT_EQ(received.count(QStringLiteral("release space")), 1) << received.join(", ").toStdString();
    EXPECT_TRUE(received.contains(QStringLiteral("press Super_L")));
}

TEST_F(ShortcutManagerOnXvfb, ShortcutHeldByAnotherClientIsReportedButNotSwallowed)
{
    // Another client (a desktop's own shortcut) holds Super+space first.
    X11TestClient other(server.displayName());
    other.grabKey("space", 0x40);

    ExpectQtWarning taken("Another application holds the shortcut key");
    makeManager(VirtualKey::space, quint32(EventFlags::command));
    EXPECT_EQ(taken.matched(), 1);

    client->press("Super_L");
    client->tap("space");
    client->release("Super_L");
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 2; })) << reports.join(", ").toStdString();
}

TEST_F(ShortcutManagerOnXvfb, KeyboardMappingChangeLeavesNoGrabOnTheOldNumLockModifier)
{
    constexpr unsigned int super = 0x40, lock = 0x02, mod2 = 0x10, mod3 = 0x20;
    ShortcutManager& shortcut = makeManager(VirtualKey::space, quint32(EventFlags::command));
    ASSERT_TRUE(shortcut.isRegistered());
    // Xvfb's keymap puts Num Lock on Mod2, so the shortcut is taken with Mod2 on and off.
    X11TestClient other(server.displayName());
    client->focus();
    ASSERT_FALSE(other.grabKey("space", super | mod2));

    ASSERT_TRUE(client->moveModifierKey("Num_Lock", 5)); // Mod3
    // The tap reads its events in order: once it has the marker, it has handled the mapping change.
    finishWithMarker();

    // Every Mod2 variant is free again; the Mod3 ones are held.
    EXPECT_TRUE(other.grabKey("space", super | mod2));
    EXPECT_TRUE(other.grabKey("space", super | mod2 | lock));
    EXPECT_FALSE(other.grabKey("space", super | mod3));
    EXPECT_FALSE(other.grabKey("space", super | mod3 | lock));
    EXPECT_FALSE(other.grabKey("space", super));
}

TEST_F(ShortcutManagerOnXvfb, LostDisplayEndsTheShortcutAndTheCheckAfterItsReturnRegistersItAgain)
{
    X11SystemPermissions system;
    PermissionsManager permissions(system, *accessibility, env.clock());
    ASSERT_TRUE(permissions.hasAccessibilityPermission());
    ShortcutManager& shortcut = makeManager(VirtualKey::space, quint32(EventFlags::command));
    ASSERT_TRUE(shortcut.isRegistered());

    // The shortcut is held when the server goes, so its release can never come.
    client->press("Super_L");
    client->press("space");
    ASSERT_TRUE(waitUntil([&] { return reports == QStringList { "press" }; })) << reports.join(", ").toStdString();
    client.reset();

    QString error;
    {
        ExpectQtWarning lost("The connection to the X11 display :[0-9]+ was lost");
        ExpectQtWarning unavailable("accessibility unavailable");
        server.stop();
        // Still running: the layer has let go of its tap and the permission state says why.
        // The release is reported on a later turn of the main loop than the one letting go of the tap.
        ASSERT_TRUE(waitUntil([&] { return !shortcut.isRegistered() && reports.size() >= 2; }));
        EXPECT_EQ(reports, (QStringList { "press", "release" }));
        EXPECT_FALSE(shortcut.isShortcutPressed());
        EXPECT_FALSE(permissions.hasAccessibilityPermission());
        EXPECT_EQ(permissions.accessibilityTrust(), AccessibilityTrust::connectionLost);
        EXPECT_TRUE(permissions.accessibilityStatusText().contains(QStringLiteral("clipboard")));
        EXPECT_GE(lost.matched(), 1);

        // Polls while the display is away find nothing and register nothing.
        env.clock().advance(PermissionsManager::watchInterval);
        QCoreApplication::processEvents();
        EXPECT_EQ(permissions.accessibilityTrust(), AccessibilityTrust::noDisplay);
        EXPECT_FALSE(shortcut.isRegistered());
        ASSERT_TRUE(server.startAgain(&error)) << error.toStdString();
    }

    env.clock().advance(PermissionsManager::watchInterval);
    EXPECT_TRUE(permissions.hasAccessibilityPermission());
    ASSERT_TRUE(waitUntil([&] { return shortcut.isRegistered(); }));

    client = std::make_unique<X11TestClient>(server.displayName());
    client->press("Super_L");
    client->tap("space");
    client->release("Super_L");
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 4; })) << reports.join(", ").toStdString();
    finishWithMarker();
    EXPECT_FALSE(client->received().contains(QStringLiteral("press space")));
}

TEST_F(ShortcutManagerOnXvfb, WaylandSessionKeepsTheShortcutForX11ApplicationsAndSaysSo)
{
    ScopedVariable session("XDG_SESSION_TYPE", "wayland");
    X11SystemPermissions system;
    ExpectQtWarning limited("accessibility limited: .*X11 applications only");
    PermissionsManager permissions(system, *accessibility, env.clock());
    EXPECT_EQ(limited.matched(), 1);
    EXPECT_EQ(permissions.accessibilityTrust(), AccessibilityTrust::limitedToX11Applications);
    EXPECT_TRUE(permissions.hasAccessibilityPermission());
    EXPECT_TRUE(permissions.accessibilityStatusText().contains(QStringLiteral("X11 applications only")));

    // What XWayland sees still works.
    ShortcutManager& shortcut = makeManager(VirtualKey::option, quint32(EventFlags::option));
    ASSERT_TRUE(shortcut.isRegistered());
    client->tap("Alt_L");
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 2; })) << reports.join(", ").toStdString();
}

TEST_F(ShortcutManagerOnXvfb, EitherWaylandVariableMarksTheSessionAsLimited)
{
    struct Case
    {
        const char* sessionType;
        const char* waylandDisplay;
        AccessibilityTrust expected;
    };
    const Case cases[] = {
        { "wayland", nullptr, AccessibilityTrust::limitedToX11Applications },
        { "x11", "wayland-0", AccessibilityTrust::limitedToX11Applications },
        { nullptr, "wayland-1", AccessibilityTrust::limitedToX11Applications },
        { "x11", nullptr, AccessibilityTrust::trusted },
        { nullptr, "", AccessibilityTrust::trusted },
    };
    for (const Case& c : cases) {
        ScopedVariable session("XDG_SESSION_TYPE", c.sessionType);
        ScopedVariable wayland("WAYLAND_DISPLAY", c.waylandDisplay);
        EXPECT_EQ(accessibility->checkTrust(), c.expected)
            << (c.sessionType ? c.sessionType : "-") << " / " << (c.waylandDisplay ? c.waylandDisplay : "-");
    }
}

} // namespace

namespace {

TEST(X11WithoutDisplay, AWaylandOnlySessionIsUntrustedAndGetsNoTap)
{
    TestEnvironment env;
    XvfbServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    const QByteArray gone = server.displayName();
    server.stop();

    EXPECT_EQ(X11Accessibility(gone).checkTrust(), AccessibilityTrust::noDisplay);
    const QByteArray saved = qgetenv("DISPLAY");
    const bool hadDisplay = qEnvironmentVariableIsSet("DISPLAY");
    qunsetenv("DISPLAY");
    EXPECT_EQ(X11Accessibility().checkTrust(), AccessibilityTrust::noDisplay);
    if (hadDisplay)
        qputenv("DISPLAY", saved);

    ExpectQtWarning warning("No X11 display is reachable");
    X11EventTap tap(gone);
    EXPECT_EQ(tap.createTap(ShortcutManager::tapEventMask, [](const EventTapEvent&) { return true; }), nullptr);
    EXPECT_EQ(warning.matched(), 1);
}

} // namespace
