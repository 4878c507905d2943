#include "platform/UserDefaults.h"
#include "platform/x11/X11Accessibility.h"
#include "platform/x11/X11EventTap.h"
#include "services/hotkeys/ShortcutManager.h"
#include "services/settings/OnboardingStateStore.h"
#include "support/QtWarnings.h"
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
