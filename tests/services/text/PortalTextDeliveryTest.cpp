#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "platform/keychain/InMemoryKeychainStore.h"
#include "platform/wayland/PortalAccessibility.h"
#include "platform/wayland/PortalKeySynthesizer.h"
#include "platform/wayland/PortalRemoteDesktop.h"
#include "services/settings/AppSettings.h"
#include "services/text/DesktopTextInsertion.h"
#include "services/text/ReturnKeyAutoSend.h"
#include "support/FakeDesktopPortal.h"
#include "support/PrivateSessionBus.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakePasteboard.h"
#include "support/fakes/FakeScreenContext.h"
#include "support/fakes/FakeWorkspace.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

QString keysym(int keysym, int state)
{
    return QStringLiteral("RemoteDesktop.NotifyKeyboardKeysym(%1, %2)").arg(keysym).arg(state);
}

// A dictation's delivery on a Wayland session: the clipboard, then the paste chord and the auto-send
// Return through the desktop's remote-desktop portal.
TEST(PortalTextDeliveryTest, ADictationIsPastedAndSentThroughThePortal)
{
    PrivateSessionBus* bus = PrivateSessionBus::shared();
    if (!bus)
        GTEST_SKIP() << "No private D-Bus session could start: " << qPrintable(PrivateSessionBus::startError());
    TestEnvironment env;
    FakeDesktopPortal desktop(bus->address());
    ASSERT_TRUE(desktop.isRegistered());
    const QString clientName = QStringLiteral("text-delivery-client");
    {
        QDBusConnection connection = bus->connect(clientName);
        PortalRemoteDesktop session({ connection, env.clock(), UserDefaults::standard() });
        PortalAccessibility accessibility(session, connection);
        PortalKeySynthesizer keys(session);
        InMemoryKeychainStore keychain;
        AppSettings settings(UserDefaults::standard(), keychain, env.clock());
        FakePasteboard pasteboard;
        FakeScreenContext screen;
        FakeWorkspace workspace;
        workspace.setFrontmostApplication(FakeWorkspace::application(QStringLiteral("org.gnome.TextEditor")));
        SerialQueue typingQueue(QStringLiteral("com.sayloren.typing"));
        DesktopTextInsertion insertion({ pasteboard, keys, screen, workspace, accessibility, env.clock(), settings,
            UserDefaults::standard(), typingQueue, {}, {} });
        ReturnKeyAutoSend autoSend({ keys, env.clock(), typingQueue });

        accessibility.requestTrust();
        ASSERT_TRUE(waitUntil([&] { return session.isActive(); }));
        desktop.clearCalls();

        // The mini recorder's word-group route pastes the whole text: no character goes as a keysym.
        const TargetWindow front = insertion.frontWindow();
        ASSERT_TRUE(front.isKnown());
        insertion.typeStreamedPrologue(QStringLiteral("Hello from"), front);
        EXPECT_EQ(insertion.streamedPrologue(), QString());
        std::optional<InsertionResult> result;
        insertion.insertInWordGroups(
            QStringLiteral("Hello from Wayland"), 3, 0.012, front, [&result](const InsertionResult& r) { result = r; });
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(result->reachedWindow());
        EXPECT_EQ(pasteboard.string(), QStringLiteral("Hello from Wayland"));

        autoSend.scheduleSend(false, 0.2, front);
        env.clock().advance(200);
        typingQueue.waitUntilIdle();
        EXPECT_EQ(desktop.calls(),
            QStringList({ keysym(0xffe3, 1), keysym(0x76, 1), keysym(0x76, 0), keysym(0xffe3, 0), keysym(0xff0d, 1),
                keysym(0xff0d, 0) }));
    }
    QCoreApplication::processEvents();
    QDBusConnection::disconnectFromBus(clientName);
}

} // namespace
