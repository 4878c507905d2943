#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/x11/X11Accessibility.h"
#include "platform/x11/X11EventTap.h"
#include "services/hotkeys/ShortcutManager.h"
#include "services/settings/OnboardingStateStore.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "support/X11TestClient.h"
#include "ui/onboarding/HotkeyStep.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QStringList>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// Real keys through XTest into the focused step, then the same keys through the shortcut manager's
// real X11 tap once onboarding is complete.
TEST(HotkeyStepDesktopTest, KeysPressedInTheWindowAreCapturedAndThenFireTheGlobalShortcut)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    TestEnvironment env;
    X11Accessibility accessibility;
    X11EventTap eventTap;
    OnboardingStateStore onboarding(UserDefaults::standard(), { "sayloren" }, {});
    ShortcutManager shortcuts(UserDefaults::standard(), eventTap, accessibility, onboarding);
    ASSERT_FALSE(shortcuts.isRegistered());
    QStringList reports;
    shortcuts.onShortcutTriggered = [&reports] { reports << QStringLiteral("press"); };
    shortcuts.onShortcutReleased = [&reports] { reports << QStringLiteral("release"); };
    shortcuts.onShortcutCancelled = [&reports] { reports << QStringLiteral("cancel"); };

    X11TestClient keys(qgetenv("DISPLAY"));
    ASSERT_TRUE(keys.isOpen());
    int nexts = 0;
    HotkeyStep step(shortcuts, env.clock(), [&nexts] { ++nexts; });
    step.resize(700, 560);
    step.show();
    step.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == step.windowHandle(); }))
        << "the step's window never took the input focus";
    ASSERT_TRUE(step.isMonitoring());
    EXPECT_EQ(step.keycap()->text(), QStringLiteral("Alt"));

    // Super alone, captured at its press.
    step.changeButton()->click();
    keys.press("Super_L");
    ASSERT_TRUE(waitUntil([&] { return step.keycap()->text() == QStringLiteral("Super"); }))
        << step.keycap()->text().toStdString();
    keys.release("Super_L");
    EXPECT_EQ(shortcuts.shortcutKeyCode(), VirtualKey::command);
    EXPECT_EQ(UserDefaults::standard().integerValue(ShortcutManager::customShortcutKeyCodeKey), 55);
    EXPECT_EQ(UserDefaults::standard().integerValue(ShortcutManager::customShortcutModifiersKey), 0x100000);
    // Held again it lights the keycap: the test of the new key.
    keys.press("Super_L");
    ASSERT_TRUE(waitUntil([&] { return step.keycap()->isPressed() && step.model().didTestKey(); }));
    const QImage image = step.grab().toImage();
    EXPECT_FALSE(ViewImages::isBlank(image));
    EXPECT_FALSE(ViewImages::keep(image, QStringLiteral("hotkey-step-desktop-pressed")).isEmpty());
    keys.release("Super_L");
    ASSERT_TRUE(waitUntil([&] { return !step.keycap()->isPressed(); }));

    // Completing onboarding registers the saved shortcut with the session's tap.
    step.continueButton()->click();
    EXPECT_EQ(nexts, 1);
    onboarding.completeOnboarding();
    NotificationCenter::shared().post(QStringLiteral("OnboardingCompleted"));
    ASSERT_TRUE(shortcuts.isRegistered());
    keys.press("Super_L");
    ASSERT_TRUE(waitUntil([&] { return reports == QStringList { "press" }; })) << reports.join(", ").toStdString();
    keys.release("Super_L");
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 2; }));
    EXPECT_EQ(reports, (QStringList { "press", "release" }));

    // Shown again (Continue stopped its watch), the step captures Shift with a key: the modifier's
    // press alone saves nothing, the key with it does.
    step.hide();
    // The X server takes the focus from the hidden window on its own time; until Qt has heard so, a
    // wait for the focus to come back would be answered by the old focus, and keys would go astray.
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() != step.windowHandle(); }));
    step.show();
    ASSERT_TRUE(step.isMonitoring());
    step.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == step.windowHandle(); }));
    step.changeButton()->click();
    keys.press("Shift_L");
    keys.tap("k");
    keys.release("Shift_L");
    ASSERT_TRUE(waitUntil([&] { return step.keycap()->text() == QStringLiteral("Shift+K"); }))
        << step.keycap()->text().toStdString();
    EXPECT_EQ(shortcuts.shortcutKeyCode(), 40u);
    EXPECT_EQ(shortcuts.shortcutModifiers(), quint32(EventFlags::shift));
    EXPECT_EQ(UserDefaults::standard().integerValue(ShortcutManager::customShortcutKeyCodeKey), 40);

    // The running tap follows the new shortcut at once.
    reports.clear();
    keys.press("Shift_L");
    keys.press("k");
    ASSERT_TRUE(waitUntil([&] { return reports == QStringList { "press" }; })) << reports.join(", ").toStdString();
    keys.release("k");
    keys.release("Shift_L");
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 2; }));
    EXPECT_EQ(reports, (QStringList { "press", "release" }));

    // Shift with a digit types "!", yet the step keeps the digit's key, the one the tap fires on.
    step.changeButton()->click();
    keys.press("Shift_L");
    keys.tap("1");
    keys.release("Shift_L");
    ASSERT_TRUE(waitUntil([&] { return shortcuts.shortcutKeyCode() == 18u; }))
        << step.model().captureHint().toStdString();
    EXPECT_EQ(shortcuts.shortcutModifiers(), quint32(EventFlags::shift));
    reports.clear();
    keys.press("Shift_L");
    keys.press("1");
    ASSERT_TRUE(waitUntil([&] { return reports == QStringList { "press" }; })) << reports.join(", ").toStdString();
    keys.release("1");
    keys.release("Shift_L");
    step.hide();
}

} // namespace
