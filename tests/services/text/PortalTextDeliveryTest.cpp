/*
 * Runs text insertion on top of the real portal classes, with a fake desktop portal on a private
 * session bus recording each call it receives. Requesting trust starts the remote-desktop session,
 * and only once that is active can text be pasted and keys be sent. The tests then compare the
 * recorded calls as whole lists, so an extra, missing or reordered call fails them. Timed steps
 * wait for the test clock to be advanced, while replies over the bus are awaited with waitUntil.
 */
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "platform/wayland/PortalAccessibility.h"
#include "platform/wayland/PortalKeySynthesizer.h"
#include "platform/wayland/PortalPasteboard.h"
#include "platform/wayland/PortalRemoteDesktop.h"
#include "services/text/DesktopTextInsertion.h"
#include "services/text/ReturnKeyAutoSend.h"
#include "support/CallbackResult.h"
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
    // Formats a call the way the fake portal records it, with the key in decimal: keysym(0x76, 1)
    // ends in "(118, 1)". State 1 is a press and 0 a release.
    return QStringLiteral("RemoteDesktop.NotifyKeyboardKeysym(%1, %2)").arg(keysym).arg(state);
}

// A dictation's delivery on a Wayland session: the clipboard, then the paste chord and the auto-send
// Return through the desktop's remote-desktop portal.
TEST(PortalTextDeliveryTest, ADictationIsPastedAndSentThroughThePortal)
{
    PrivateSessionBus* bus = nullptr;
    REQUIRE_PRIVATE_SESSION_BUS(bus);
    TestEnvironment env;
    FakeDesktopPortal desktop(bus->address());
    ASSERT_TRUE(desktop.isRegistered());
    const QString clientName = QStringLiteral("text-delivery-client");
    {
        QDBusConnection connection = bus->connect(clientName);
        PortalRemoteDesktop session({ connection, env.clock(), UserDefaults::standard() });
        PortalAccessibility accessibility(session, connection);
        PortalKeySynthesizer keys(session);
        // The clipboard is a fake here, so the portal's call list holds key events only.
        FakePasteboard pasteboard;
        FakeScreenContext screen;
        FakeWorkspace workspace;
        workspace.setFrontmostApplication(FakeWorkspace::application(QStringLiteral("org.gnome.TextEditor")));
        SerialQueue typingQueue(QStringLiteral("com.sayloren.typing"));
        DesktopTextInsertion insertion(
            { pasteboard, keys, screen, workspace, accessibility, env.clock(), typingQueue, {} });
        ReturnKeyAutoSend autoSend({ keys, env.clock(), typingQueue });

        accessibility.requestTrust();
        // The session starts asynchronously. Its setup calls are cleared afterwards, so that the
        // list compared below begins with the delivery.
        ASSERT_TRUE(waitUntil([&] { return session.isActive(); }));
        desktop.clearCalls();

        // The mini recorder's word-group route pastes the whole text: no character goes as a keysym.
        const TargetWindow front = insertion.frontWindow();
        ASSERT_TRUE(front.isKnown());
        insertion.typeStreamedPrologue(QStringLiteral("Hello from"), front);
        // Nothing was typed ahead, so the paste has to carry the whole text, "Hello from"
        // included.
        EXPECT_EQ(insertion.streamedPrologue(), QString());
        CallbackResult<InsertionResult> result;
        insertion.insertInWordGroups(QStringLiteral("Hello from Wayland"), 3, 0.012, front, result.callback());
        ASSERT_TRUE(result.wait());
        EXPECT_TRUE(result.value()->reachedWindow());
        EXPECT_EQ(pasteboard.string(), QStringLiteral("Hello from Wayland"));

        autoSend.scheduleSend(false, 0.2, front);
        // 0.2 seconds are 200 ms on the test clock. The keys are sent on the typing queue, which
        // has to drain before the calls are compared.
        env.clock().advance(200);
        typingQueue.waitUntilIdle();
        // The paste chord holds its first key down around the second; the Return follows as its
        // own press and release.
        EXPECT_EQ(desktop.calls(),
            QStringList({ keysym(0xffe3, 1), keysym(0x76, 1), keysym(0x76, 0), keysym(0xffe3, 0), keysym(0xff0d, 1),
                keysym(0xff0d, 0) }));
    }
    // The block has ended, so the objects using the connection are gone. Events still pending run
    // before the connection is closed by name.
    QCoreApplication::processEvents();
    QDBusConnection::disconnectFromBus(clientName);
}

// A compositor honours what the remote-desktop session puts on the clipboard, not what a background
// XWayland client does: the text goes there before the paste chord, the window that pastes gets it,
// and the user's own content comes back afterwards.
TEST(PortalTextDeliveryTest, ThePastedTextGoesThroughThePortalClipboardAndTheUsersContentComesBack)
{
    PrivateSessionBus* bus = nullptr;
    REQUIRE_PRIVATE_SESSION_BUS(bus);
    TestEnvironment env;
    FakeDesktopPortal desktop(bus->address());
    ASSERT_TRUE(desktop.isRegistered());
    const QString clientName = QStringLiteral("portal-clipboard-client");
    {
        QDBusConnection connection = bus->connect(clientName);
        PortalRemoteDesktop session({ connection, env.clock(), UserDefaults::standard() });
        PortalAccessibility accessibility(session, connection);
        PortalKeySynthesizer keys(session);
        FakePasteboard xwayland;
        PortalPasteboard pasteboard({ env.clock(), session, xwayland });
        FakeScreenContext screen;
        FakeWorkspace workspace;
        workspace.setFrontmostApplication(FakeWorkspace::application(QStringLiteral("org.gnome.TextEditor")));
        SerialQueue typingQueue(QStringLiteral("com.sayloren.typing"));
        DesktopTextInsertion insertion(
            { pasteboard, keys, screen, workspace, accessibility, env.clock(), typingQueue, {} });

        accessibility.requestTrust();
        ASSERT_TRUE(waitUntil([&] { return session.isActive(); }));
        // Read before the copy, so that a higher count proves the user's content has been
        // announced. Inserting earlier could leave nothing to bring back.
        const qint64 count = pasteboard.changeCount();
        desktop.copyFromOtherApplication({ { PortalPasteboard::utf8TextType, QByteArray("the user's own") } });
        ASSERT_TRUE(waitUntil([&] { return pasteboard.changeCount() > count; }));
        desktop.clearCalls();

        CallbackResult<InsertionResult> result;
        insertion.insertInWordGroups(
            QStringLiteral("Hello from Wayland"), 3, 0.012, insertion.frontWindow(), result.callback());
        ASSERT_TRUE(result.wait());
        EXPECT_TRUE(result.value()->reachedWindow());
        // The order matters: the user's content is read before the new selection replaces it, and
        // the text is on offer before the chord asks for it.
        EXPECT_EQ(desktop.calls(),
            QStringList({ QStringLiteral("Clipboard.SelectionRead(text/plain;charset=utf-8)"),
                QStringLiteral("Clipboard.SetSelection(text/plain;charset=utf-8, text/plain)"), keysym(0xffe3, 1),
                keysym(0x76, 1), keysym(0x76, 0), keysym(0xffe3, 0) }));
        // Asks for the second of the two offered types. The transfer must finish before the clock
        // moves on, or the restored content could be delivered instead.
        const uint paste = desktop.pasteFromSession(QStringLiteral("text/plain"));
        ASSERT_TRUE(waitUntil([&] { return desktop.transferred(paste).has_value(); }));
        EXPECT_EQ(*desktop.transferred(paste), QByteArray("Hello from Wayland"));

        // Only moving the clock triggers the restore. The last selection names a single type
        // because the user's content had just that one.
        env.clock().advance(DesktopTextInsertion::restoreAfterPasteMs);
        EXPECT_EQ(desktop.calls(QStringLiteral("Clipboard.SetSelection")).last(),
            QStringLiteral("Clipboard.SetSelection(text/plain;charset=utf-8)"));
        const uint pasteAgain = desktop.pasteFromSession(PortalPasteboard::utf8TextType);
        ASSERT_TRUE(waitUntil([&] { return desktop.transferred(pasteAgain).has_value(); }));
        EXPECT_EQ(*desktop.transferred(pasteAgain), QByteArray("the user's own"));
        // With the session active, the whole exchange leaves the other pasteboard untouched.
        EXPECT_TRUE(xwayland.calls.isEmpty());
    }
    QCoreApplication::processEvents();
    QDBusConnection::disconnectFromBus(clientName);
}

} // namespace
