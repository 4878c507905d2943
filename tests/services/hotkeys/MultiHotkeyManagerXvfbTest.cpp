#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "platform/keychain/InMemoryKeychainStore.h"
#include "platform/x11/X11Accessibility.h"
#include "platform/x11/X11EventTap.h"
#include "platform/x11/X11KeySynthesizer.h"
#include "services/hotkeys/MultiHotkeyManager.h"
#include "services/notices/NotificationManager.h"
#include "services/settings/AppSettings.h"
#include "services/text/DesktopTextInsertion.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "support/X11TestClient.h"
#include "support/XvfbServer.h"
#include "support/fakes/FakePasteboard.h"
#include "support/fakes/FakeRecordsServices.h"
#include "support/fakes/FakeScreenContext.h"
#include "support/fakes/FakeWorkspace.h"
#include "support/fakes/RecordingUserNotifications.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

// Passes the real tap through and counts the modifier changes it hands on.
class CountingEventTap final : public EventTap
{
public:
    explicit CountingEventTap(EventTap& inner)
        : m_inner(inner)
    { }
    std::unique_ptr<EventTapPort> createTap(quint64 eventMask, Callback callback) override
    {
        return m_inner.createTap(eventMask, [this, callback](const EventTapEvent& event) {
            if (event.keyCode == VirtualKey::rightShift && !(event.flags & EventFlags::shift))
                ++markers;
            return callback(event);
        });
    }
    int markers = 0;

private:
    EventTap& m_inner;
};

QJsonObject triggeredBinding(const QString& action, const QString& trigger)
{
    return { { "id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() }, { "action", action },
        { "isEnabled", true }, { "modifierTrigger", trigger } };
}

// The real path: a private Xvfb, the X11 event tap, and a second client whose focused window stands
// for the application in front and whose XTest keys play the user.
class MultiHotkeyManagerOnXvfb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        accessibility = std::make_unique<X11Accessibility>(server.displayName());
        eventTap = std::make_unique<X11EventTap>(server.displayName());
        countingTap = std::make_unique<CountingEventTap>(*eventTap);
        client = std::make_unique<X11TestClient>(server.displayName());
        ASSERT_TRUE(client->isOpen());
    }

    void TearDown() override
    {
        // Every X connection closes before the server goes.
        manager.reset();
        client.reset();
        eventTap.reset();
        server.stop();
    }

    void create(const QJsonArray& stored)
    {
        UserDefaults::standard().setData(MultiHotkeyManager::storageKey, QJsonDocument(stored).toJson());
        manager = std::make_unique<MultiHotkeyManager>(MultiHotkeyManager::Dependencies {
            UserDefaults::standard(),
            *countingTap,
            *accessibility,
            settings,
            notifications,
            pasteboard,
            [this] { return &history; },
            [this] {
                ++insertionRequests;
                return insertion;
            },
            [] { return nullptr; },
            [] { return nullptr; },
            [] { return nullptr; },
            [this] { ++mainWindowRequests; },
        });
    }

    // A right Shift tap that the tap always hears: once it has, every key sent before it has been
    // handled too (the connection delivers in order), and the actions it queued have run.
    void settle()
    {
        const int before = countingTap->markers;
        client->tap("Shift_R");
        ASSERT_TRUE(waitUntil([&] { return countingTap->markers > before; }));
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
    }

    TestEnvironment env;
    XvfbServer server;
    std::unique_ptr<X11Accessibility> accessibility;
    std::unique_ptr<X11EventTap> eventTap;
    std::unique_ptr<CountingEventTap> countingTap;
    std::unique_ptr<X11TestClient> client;
    InMemoryKeychainStore keychain;
    AppSettings settings { UserDefaults::standard(), keychain, env.clock() };
    RecordingUserNotifications center;
    FakePasteboard pasteboard;
    NotificationManager notifications { center, settings, pasteboard };
    FakeTranscriptionHistoryManager history;
    int mainWindowRequests = 0;
    TextInsertionManager* insertion = nullptr;
    int insertionRequests = 0;
    std::unique_ptr<MultiHotkeyManager> manager;
};

TEST_F(MultiHotkeyManagerOnXvfb, ModifierBindingsFireOncePerLoneTapAndTheKeysStillReachTheApp)
{
    create({ triggeredBinding("Show Main Window", "Right ⌥"), triggeredBinding("Paste Last Transcript", "Left ⌃") });
    ASSERT_TRUE(manager->hasModifierEventTap());

    client->tap("Alt_R");
    ASSERT_TRUE(waitUntil([&] { return mainWindowRequests == 1; }));
    // Joined by another key while held, even by a modifier: the keys were meant for the application.
    for (const char* other : { "Shift_L", "Tab" }) {
        client->press("Alt_R");
        client->tap(other);
        client->release("Alt_R");
        settle();
        EXPECT_EQ(mainWindowRequests, 1) << other;
    }

    // Alone again: once more.
    client->tap("Alt_R");
    ASSERT_TRUE(waitUntil([&] { return mainWindowRequests == 2; }));

    // The left Option key is not the trigger.
    client->tap("Alt_L");
    settle();
    EXPECT_EQ(mainWindowRequests, 2);

    // The second binding on the same tap: a paste with an empty history says why nothing came.
    client->tap("Control_L");
    ASSERT_TRUE(waitUntil([&] { return center.requests.size() == 1; }));
    EXPECT_EQ(center.requests[0].content.title, "No Transcript Available");
    settle();
    EXPECT_EQ(mainWindowRequests, 2);

    // The tap only listens: the window in front got every key.
    const QStringList received = client->received();
    EXPECT_EQ(received.count("press Alt_R"), 4) << received.join(", ").toStdString();
    EXPECT_EQ(received.count("release Alt_R"), 4);
    EXPECT_TRUE(received.contains("press Control_L"));
}

TEST_F(MultiHotkeyManagerOnXvfb, PasteLastOnLeftControlPastesOncePerTapThoughThePasteHoldsControl)
{
    X11KeySynthesizer keys(server.displayName());
    FakeScreenContext screen;
    FakeWorkspace workspace;
    workspace.setFrontmostApplication(FakeWorkspace::application(QStringLiteral("org.kde.kate")));
    SerialQueue typingQueue(QStringLiteral("com.sayloren.typing"));
    DesktopTextInsertion desktopInsertion(
        { pasteboard, keys, screen, workspace, *accessibility, env.clock(), typingQueue, {} });
    insertion = &desktopInsertion;
    TranscriptionHistoryItem last;
    last.text = QStringLiteral("hello");
    history.setTranscriptions({ last });
    create({ triggeredBinding("Paste Last Transcript", "Left ⌃") });

    client->tap("Control_L");
    ASSERT_TRUE(waitUntil([&] { return center.requests.size() == 1; }));
    EXPECT_EQ(center.requests[0].content.title, "Transcript Pasted");
    // The paste's own Control has reached the tap by the time the marker has, and an action it
    // started would have asked for the insertion by now.
    settle();
    EXPECT_EQ(insertionRequests, 1);
    EXPECT_EQ(client->received().count("press v"), 1) << client->received().join(", ").toStdString();
    // Nothing may ask for the insertion once it is gone.
    manager.reset();
}

} // namespace
