/*
 * Checks the hotkey settings tab against a real ShortcutManager that sits on a fake event tap and
 * fake accessibility. Each test builds the onboarding store and the manager over the same standard
 * UserDefaults, then makes the view from the manager, since the badge is read as it stands right
 * after construction. The second test also renders the view and looks at the pixels, so a badge
 * that has the right text but is not painted fails too.
 */
#include "ui/settings/HotkeySettingsView.h"

#include "platform/UserDefaults.h"
#include "services/hotkeys/ShortcutManager.h"
#include "services/settings/OnboardingStateStore.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "support/fakes/FakeAccessibility.h"
#include "support/fakes/FakeEventTap.h"
#include "ui/common/ViewStyle.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {

TEST(HotkeySettingsView, TheBadgeShowsTheShortcutAsTheManagerHasItWhenTheTabIsMade)
{
    TestEnvironment env;
    FakeEventTap eventTap;
    FakeAccessibility accessibility;
    OnboardingStateStore onboarding(UserDefaults::standard(), { "sayloren" }, {});
    ShortcutManager shortcuts(UserDefaults::standard(), eventTap, accessibility, onboarding);

    struct Case
    {
        const char* name;
        quint32 keyCode;
        quint32 modifiers;
        const char* badge;
    };
    const Case cases[] = {
        { "default", ShortcutManager::defaultKeyCode, ShortcutManager::defaultModifiers, "Alt" },
        { "fn", VirtualKey::function, quint32(EventFlags::secondaryFn), "Fn" },
        { "control", VirtualKey::control, quint32(EventFlags::control), "Ctrl" },
        { "modifiers and a letter", VirtualKey::a, quint32(EventFlags::control | EventFlags::shift), "Ctrl+Shift+A" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both values are set on every pass, so no case inherits half a shortcut from the one
        // before, and the view is made only afterwards.
        shortcuts.setShortcutKeyCode(c.keyCode);
        shortcuts.setShortcutModifiers(c.modifiers);
        HotkeySettingsView view(shortcuts);
        EXPECT_EQ(view.shortcutBadge()->text(), c.badge);
        EXPECT_EQ(view.shortcutBadge()->textFormat(), Qt::PlainText);
        EXPECT_EQ(view.shortcutBadge()->palette().color(QPalette::WindowText), ViewStyle::accent(view.palette()));
    }
}

TEST(HotkeySettingsView, NamesTheShortcutAndHowItIsUsed)
{
    TestEnvironment env;
    FakeEventTap eventTap;
    FakeAccessibility accessibility;
    OnboardingStateStore onboarding(UserDefaults::standard(), { "sayloren" }, {});
    ShortcutManager shortcuts(UserDefaults::standard(), eventTap, accessibility, onboarding);
    HotkeySettingsView view(shortcuts);
    QStringList texts;
    for (QLabel* label : view.findChildren<QLabel*>())
        texts << label->text();
    // Pins the number of labels and their order in the object tree. "Alt" is the default shortcut,
    // so no other may be stored when the manager is made.
    EXPECT_EQ(texts,
        (QStringList { "Keyboard Shortcuts", "Dictation", "Hold to dictate, or press to toggle recording", "Alt" }));

    view.resize(480, 120);
    view.show();
    const QImage image = view.grab().toImage();
    EXPECT_FALSE(ViewImages::keep(image, "settings-hotkeys").isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(image));
    // The grab is in device pixels, the badge's place in the view's.
    const qreal ratio = image.devicePixelRatio();
    // At a ratio of 2, a 40 by 20 badge at (400, 50) is cut from (800, 100) at 80 by 40.
    // geometry() counts from the badge's parent, whose origin must be the view's for the cut to
    // land on it.
    const QRect badge = view.shortcutBadge()->geometry();
    EXPECT_FALSE(ViewImages::isBlank(image.copy(QRect(badge.topLeft() * ratio, badge.size() * ratio))));
}

} // namespace
