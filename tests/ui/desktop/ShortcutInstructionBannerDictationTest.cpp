/*
 * Opens the banner's try-out area in a real X window, gives it the input focus and inserts a
 * dictated text through DesktopTextInsertion. The clipboard, the key synthesizer and the X focus
 * are real, while accessibility, event tap, screen context and workspace are fakes. The order
 * matters: the clipboard is filled first, the editor must hold the focus before the target window
 * is read, and that target then goes to the insertion.
 */
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "platform/clipboard/QtPasteboard.h"
#include "platform/keychain/InMemoryKeychainStore.h"
#include "platform/x11/X11KeySynthesizer.h"
#include "services/hotkeys/ShortcutManager.h"
#include "services/settings/AppSettings.h"
#include "services/settings/OnboardingStateStore.h"
#include "services/text/DesktopTextInsertion.h"
#include "support/CallbackResult.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "support/Xclip.h"
#include "support/fakes/FakeAccessibility.h"
#include "support/fakes/FakeEventTap.h"
#include "support/fakes/FakeScreenContext.h"
#include "support/fakes/FakeWorkspace.h"
#include "ui/main/home/ShortcutInstructionBanner.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

namespace {

TEST(ShortcutInstructionBannerDictationTest, AFinishedDictationLandsInTheFocusedTryOutAreaWithNoKeyAndNoClipboard)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    TestEnvironment env;
    FakeEventTap eventTap;
    FakeAccessibility accessibility;
    OnboardingStateStore onboarding(UserDefaults::standard(), { "sayloren" }, {});
    ShortcutManager shortcuts(UserDefaults::standard(), eventTap, accessibility, onboarding);
    InMemoryKeychainStore keychain;
    AppSettings settings(UserDefaults::standard(), keychain, env.clock());
    QtPasteboard clipboard;
    X11KeySynthesizer keys;
    FakeScreenContext screen;
    FakeWorkspace workspace;
    SerialQueue typingQueue(QStringLiteral("com.sayloren.typing"));
    DesktopTextInsertion insertion({ clipboard, keys, screen, workspace, accessibility, env.clock(), typingQueue });
    Xclip otherApplication;
    // This marker shows whether the insertion went by way of the clipboard: a text put there for
    // pasting would replace it, and the last check would read something else.
    ASSERT_NO_FATAL_FAILURE(otherApplication.copy("the user's own"));

    ShortcutInstructionBanner banner(shortcuts, settings);
    banner.resize(640, 200);
    banner.show();
    banner.headerButton()->click();
    // The click starts an animation, so the editor counts as ready only once it is visible and the
    // movement has ended.
    ASSERT_TRUE(waitUntil([&] { return !banner.isAnimating() && banner.editor()->isVisible(); }));
    banner.activateWindow();
    banner.editor()->setFocus();
    // Two focuses have to agree: the X server must give its input focus to a window of this
    // process, and Qt must have the editor as its focus widget. The first arrives asynchronously
    // after activateWindow(), hence the wait.
    ASSERT_TRUE(waitUntil([&] { return keys.focusedWindow().ownedByThisProcess && banner.editor()->hasFocus(); }))
        << "our window never took the X input focus";

    // Where the take stops: our own window, which no key is ever sent to.
    const TargetWindow target = insertion.frontWindow();
    EXPECT_TRUE(target.ownWindow);
    CallbackResult<InsertionResult> result;
    insertion.insertText(QStringLiteral("Testing one two three."), target, result.callback());
    // The outcome comes through the callback, so value() is read only after the wait has
    // succeeded.
    ASSERT_TRUE(result.wait());
    EXPECT_TRUE(result.value()->reachedWindow());
    // Trimming lets the insertion add white space around the sentence without failing the test.
    EXPECT_EQ(banner.editor()->toPlainText().trimmed(), QStringLiteral("Testing one two three."));
    EXPECT_FALSE(banner.hintLabel()->isVisible());
    EXPECT_EQ(Xclip::read(), QByteArray("the user's own"));
}

} // namespace
