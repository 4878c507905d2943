/*
 * Exercises ShortcutManager without a real keyboard by feeding key events to a fake event tap and
 * checking three things: the verdict on each event, the reports that follow, and the key the tap
 * is asked to swallow. An event's verdict comes back at once, while the press, release and cancel
 * callbacks wait for a turn of the main loop. Tests therefore go through send(), which runs the
 * loop, or deliver to the tap directly when that delay is the point. The stored shortcut and the
 * onboarding flag live in the shared UserDefaults and are read when a manager is built, so they
 * have to be written before makeManager() is called.
 */
#include "services/hotkeys/ShortcutManager.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/settings/OnboardingStateStore.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakeAccessibility.h"
#include "support/fakes/FakeEventTap.h"

#include <QCoreApplication>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

using Type = EventTapEventType;
// These are single bits that are combined with |, and the tables further down spell out the same
// values: Option is 0x80000, Control 0x40000, Command 0x100000 and Shift 0x20000.
constexpr quint64 kOption = EventFlags::option;
constexpr quint64 kControl = EventFlags::control;
constexpr quint64 kCommand = EventFlags::command;
constexpr quint64 kShift = EventFlags::shift;

class ShortcutManagerTest : public ::testing::Test
{
protected:
    // Without this flag a manager creates no tap at all, and the tests that deliver events would
    // have nothing to deliver to.
    void SetUp() override { UserDefaults::standard().setBool(OnboardingStateStore::hasCompletedOnboardingKey, true); }

    // Builds a fresh manager from whatever UserDefaults holds now. The reference it returns dies
    // with the next call or with manager.reset(). The reports list is not cleared, so a test that
    // builds several managers clears it itself.
    ShortcutManager& makeManager()
    {
        // The old manager has to go first, because it was given the onboarding store that the next
        // statement destroys.
        manager.reset();
        onboarding = std::make_unique<OnboardingStateStore>(
            UserDefaults::standard(), QStringList {}, OnboardingStateStore::Environment {});
        manager = std::make_unique<ShortcutManager>(UserDefaults::standard(), tap, accessibility, *onboarding);
        // All three callbacks append to one list, so a test checks the order of the reports as
        // well as their number.
        manager->onShortcutTriggered = [this] { reports << QStringLiteral("press"); };
        manager->onShortcutReleased = [this] { reports << QStringLiteral("release"); };
        manager->onShortcutCancelled = [this] { reports << QStringLiteral("cancel"); };
        return *manager;
    }

    // The verdict (true: passes on), with the queued callbacks run.
    bool send(Type type, quint32 keyCode, quint64 flags)
    {
        const std::optional<bool> verdict = tap.deliver(type, keyCode, flags);
        // With no live tap there is no verdict. That fails the test here, and the event then
        // counts as passed on so that the test can run to its end.
        EXPECT_TRUE(verdict.has_value()) << "no live tap";
        QCoreApplication::processEvents();
        return verdict.value_or(true);
    }

    TestEnvironment env;
    FakeEventTap tap;
    FakeAccessibility accessibility;
    std::unique_ptr<OnboardingStateStore> onboarding;
    // Declared after the tap, the accessibility fake and the onboarding store, so it is destroyed
    // before the objects it was built with.
    std::unique_ptr<ShortcutManager> manager;
    QStringList reports;
};

TEST_F(ShortcutManagerTest, OptionAloneReportsPressAndReleaseAndNeverSwallowsFlagChanges)
{
    makeManager();
    ASSERT_EQ(tap.liveTapCount(), 1);
    // Pins the exact mask, 0x1C00, which is bits 10, 11 and 12. A manager that asks the tap for a
    // different set of events fails here.
    EXPECT_EQ(tap.liveTap()->eventMask, 0x1C00u);
    EXPECT_FALSE(tap.liveTap()->swallowedKey.has_value());

    // Goes straight to the tap, because send() would run the main loop and hide that the report is
    // still waiting. The pressed state, in contrast, is already set when the tap callback returns.
    EXPECT_TRUE(tap.deliver(Type::flagsChanged, VirtualKey::option, kOption).value());
    // Reported on a later turn of the main loop, never from inside the tap.
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_TRUE(manager->isShortcutPressed());
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, QStringList { "press" });

    EXPECT_TRUE(send(Type::flagsChanged, VirtualKey::option, 0));
    EXPECT_EQ(reports, (QStringList { "press", "release" }));
    // Ordinary keys pass untouched.
    EXPECT_TRUE(send(Type::keyDown, 0, kOption));
    EXPECT_EQ(reports.size(), 2);
}

// Follows one manager through a series of holds, with the flags argument giving the modifiers
// still down after each change. Control and Option are treated differently from Shift and Command:
// a held Control blocks the press and a later one cancels it, while Shift and Command held from
// the start do neither.
TEST_F(ShortcutManagerTest, OptionShortcutCountsOnlyWhileNoOtherKeyJoinsIt)
{
    makeManager();
    send(Type::flagsChanged, VirtualKey::control, kControl);
    send(Type::flagsChanged, VirtualKey::option, kControl | kOption);
    EXPECT_TRUE(reports.isEmpty());
    // Letting Control go while Option stays down is the press.
    send(Type::flagsChanged, VirtualKey::control, kOption);
    EXPECT_EQ(reports, QStringList { "press" });
    // Control going down again makes it a combination: the press is cancelled and no release follows.
    send(Type::flagsChanged, VirtualKey::control, kControl | kOption);
    send(Type::flagsChanged, VirtualKey::option, kControl);
    send(Type::flagsChanged, VirtualKey::control, 0);
    EXPECT_EQ(reports, (QStringList { "press", "cancel" }));

    // Shift and Command held before do not prevent it, and letting them go does not cancel it.
    send(Type::flagsChanged, VirtualKey::shift, kShift | kCommand);
    send(Type::flagsChanged, VirtualKey::option, kShift | kCommand | kOption);
    send(Type::flagsChanged, VirtualKey::shift, kCommand | kOption);
    EXPECT_EQ(reports, (QStringList { "press", "cancel", "press" }));
    // Command+Option+Tab: cancelled; the spoilt hold is no new press while other modifiers come and go.
    EXPECT_TRUE(send(Type::keyDown, 48, kCommand | kOption));
    // The Option bit stays set through both Shift changes, so the flags alone would look like a
    // new press. The manager has to remember that this hold was spoilt until the Option bit
    // clears.
    send(Type::flagsChanged, VirtualKey::shift, kShift | kCommand | kOption);
    send(Type::flagsChanged, VirtualKey::shift, kCommand | kOption);
    send(Type::flagsChanged, VirtualKey::option, kCommand);
    EXPECT_EQ(reports, (QStringList { "press", "cancel", "press", "cancel" }));
    EXPECT_FALSE(manager->isShortcutPressed());

    // A lone tap afterwards is the shortcut again.
    send(Type::flagsChanged, VirtualKey::option, kCommand | kOption);
    send(Type::flagsChanged, VirtualKey::option, kCommand);
    // Skips the four reports collected above, leaving those of the lone tap.
    EXPECT_EQ(reports.mid(4), (QStringList { "press", "release" }));
}

TEST_F(ShortcutManagerTest, GlobeFollowsTheSecondaryFnBit)
{
    UserDefaults::standard().setInteger(ShortcutManager::customShortcutKeyCodeKey, VirtualKey::function);
    UserDefaults::standard().setInteger(ShortcutManager::customShortcutModifiersKey, 0);
    makeManager();
    // Shift is down with the first event and gone in the second, but the Fn bit is set in both, so
    // the two make one press. The release comes when the bit clears.
    EXPECT_TRUE(send(Type::flagsChanged, VirtualKey::function, EventFlags::secondaryFn | kShift));
    EXPECT_TRUE(send(Type::flagsChanged, VirtualKey::function, EventFlags::secondaryFn));
    EXPECT_TRUE(send(Type::flagsChanged, VirtualKey::function, 0));
    EXPECT_EQ(reports, (QStringList { "press", "release" }));
}

// Super and the right-hand keys are modifier-only shortcuts too: either side's key presses them, and
// another modifier held with Super is a combination, not the shortcut.
TEST_F(ShortcutManagerTest, SuperAndRightHandModifierShortcutsFollowTheirFlag)
{
    struct Case
    {
        quint32 keyCode;
        quint64 flag;
    };
    for (const Case c : { Case { VirtualKey::command, kCommand }, Case { VirtualKey::rightCommand, kCommand },
             Case { VirtualKey::rightOption, kOption }, Case { VirtualKey::rightControl, kControl } }) {
        SCOPED_TRACE(c.keyCode);
        UserDefaults::standard().setInteger(ShortcutManager::customShortcutKeyCodeKey, c.keyCode);
        UserDefaults::standard().setInteger(ShortcutManager::customShortcutModifiersKey, c.flag);
        // makeManager() keeps old reports, and those of the previous case would break the
        // comparison below.
        reports.clear();
        ShortcutManager& shortcut = makeManager();
        EXPECT_TRUE(shortcut.isModifierOnlyShortcut());
        EXPECT_FALSE(tap.liveTap()->swallowedKey.has_value());
        for (const quint32 key : { VirtualKey::command, VirtualKey::rightCommand, VirtualKey::option,
                 VirtualKey::rightOption, VirtualKey::control, VirtualKey::rightControl }) {
            // Picks the keys that share the flag of this case. For Command these are the left and
            // right Command keys, so two keys go down and up and four reports are expected,
            // whichever side the shortcut was stored with.
            if (VirtualKey::modifierFlag(key) != c.flag)
                continue;
            // Shift stays down across both events, which shows that it neither blocks the press
            // nor delays the release.
            EXPECT_TRUE(send(Type::flagsChanged, key, c.flag | kShift));
            EXPECT_TRUE(send(Type::flagsChanged, key, kShift));
        }
        EXPECT_EQ(reports, (QStringList { "press", "release", "press", "release" }));
    }

    // The opposite of the Option shortcut, which tolerates a held Command: here Option is down
    // before Super and remains down after it, and no press may be reported at any step.
    UserDefaults::standard().setInteger(ShortcutManager::customShortcutKeyCodeKey, VirtualKey::command);
    UserDefaults::standard().setInteger(ShortcutManager::customShortcutModifiersKey, kCommand);
    reports.clear();
    makeManager();
    send(Type::flagsChanged, VirtualKey::option, kOption);
    send(Type::flagsChanged, VirtualKey::command, kOption | kCommand);
    send(Type::flagsChanged, VirtualKey::command, kOption);
    send(Type::flagsChanged, VirtualKey::option, 0);
    EXPECT_TRUE(reports.isEmpty()) << reports.join(", ").toStdString();
}

TEST_F(ShortcutManagerTest, OrdinaryShortcutSwallowsItsPressAndReleaseOnly)
{
    ShortcutManager& shortcut = makeManager();
    // The manager starts with the default Option shortcut and is changed while its tap is live, so
    // the setters must also update the key the tap swallows.
    shortcut.setShortcutKeyCode(VirtualKey::space);
    shortcut.setShortcutModifiers(kCommand);
    ASSERT_TRUE(tap.liveTap()->swallowedKey.has_value());
    EXPECT_EQ(*tap.liveTap()->swallowedKey, (SwallowedKey { VirtualKey::space, kCommand }));

    // Caps Lock and the numeric-pad bit do not disturb the match.
    EXPECT_FALSE(send(Type::keyDown, VirtualKey::space, kCommand | EventFlags::alphaShift | EventFlags::numericPad));
    EXPECT_TRUE(shortcut.isShortcutPressed());
    // Auto-repeat while held passes on and reports nothing.
    EXPECT_TRUE(send(Type::keyDown, VirtualKey::space, kCommand));
    EXPECT_FALSE(send(Type::keyUp, VirtualKey::space, kCommand));
    EXPECT_EQ(reports, (QStringList { "press", "release" }));

    // Near misses pass on to the application: one modifier too many, none at all, or the right
    // modifier with another key.
    EXPECT_TRUE(send(Type::keyDown, VirtualKey::space, kCommand | kShift));
    EXPECT_TRUE(send(Type::keyUp, VirtualKey::space, kCommand | kShift));
    EXPECT_TRUE(send(Type::keyDown, VirtualKey::space, 0));
    EXPECT_TRUE(send(Type::keyDown, VirtualKey::a, kCommand));
    // A release without a reported press passes on.
    EXPECT_TRUE(send(Type::keyUp, VirtualKey::space, kCommand));
    // Modifier changes alone never trigger an ordinary shortcut.
    EXPECT_TRUE(send(Type::flagsChanged, VirtualKey::command, kCommand));
    EXPECT_EQ(reports.size(), 2);
    EXPECT_FALSE(shortcut.isShortcutPressed());
}

// If the key-up had to match the modifiers as well, letting Command go first would leave the
// shortcut pressed. The next key-down would then count as auto-repeat, pass on and report nothing.
TEST_F(ShortcutManagerTest, OrdinaryShortcutEndsWhenAModifierIsReleasedBeforeTheKey)
{
    ShortcutManager& shortcut = makeManager();
    shortcut.setShortcutKeyCode(VirtualKey::space);
    shortcut.setShortcutModifiers(kCommand);
    EXPECT_FALSE(send(Type::keyDown, VirtualKey::space, kCommand));
    EXPECT_TRUE(send(Type::flagsChanged, VirtualKey::command, 0));
    // The key-up carries other flags, yet it ends the press and is swallowed like its key-down.
    EXPECT_FALSE(send(Type::keyUp, VirtualKey::space, 0));
    EXPECT_FALSE(shortcut.isShortcutPressed());
    EXPECT_EQ(reports, (QStringList { "press", "release" }));

    // The next press is heard again.
    EXPECT_FALSE(send(Type::keyDown, VirtualKey::space, kCommand));
    // The third report is the new press, which shows that the earlier one had really ended.
    EXPECT_EQ(reports.size(), 3);
}

TEST_F(ShortcutManagerTest, DisabledTapIsEnabledAgain)
{
    makeManager();
    for (const Type notice : { Type::tapDisabledByTimeout, Type::tapDisabledByUserInput }) {
        // Switched off by hand first, so that finding the tap enabled afterwards shows the notice
        // was acted on. The notice itself is not passed on.
        tap.liveTap()->enabled = false;
        EXPECT_FALSE(tap.deliver(EventTapEvent { notice, 0, 0, false }).value());
        EXPECT_TRUE(tap.liveTap()->enabled);
    }
}

TEST_F(ShortcutManagerTest, DisplayText)
{
    struct Case
    {
        quint32 keyCode;
        quint32 modifiers;
        QString text;
    };
    // For a modifier key the text names the key and ignores the stored modifiers: 59 with 0x100000
    // gives Ctrl, not Super. Left and right keys read alike, as 55 and 54 do. For other keys the
    // modifiers come first in the fixed order Ctrl, Alt, Shift, Super; 0x1E0000 is all four bits
    // together.
    const Case cases[] = {
        { 58, 0x80000, QStringLiteral("Alt") },
        { 59, 0x100000, QStringLiteral("Ctrl") },
        { 63, 0, QStringLiteral("Fn") },
        { 0, 0x100000 | 0x20000, QStringLiteral("Shift+Super+A") },
        { 49, 0, QStringLiteral("?") },
        { 122, 0x1E0000, QStringLiteral("Ctrl+Alt+Shift+Super+F1") },
        { 99, 0x40000, QStringLiteral("Ctrl+F3") },
        { 17, 0, QStringLiteral("T") },
        { 55, 0x100000, QStringLiteral("Super") },
        { 54, 0x100000, QStringLiteral("Super") },
        { 61, 0x80000, QStringLiteral("Alt") },
        { 62, 0x40000, QStringLiteral("Ctrl") },
    };
    ShortcutManager& shortcut = makeManager();
    for (const Case& c : cases) {
        shortcut.setShortcutKeyCode(c.keyCode);
        shortcut.setShortcutModifiers(c.modifiers);
        EXPECT_EQ(shortcut.shortcutDisplayString(), c.text) << c.keyCode;
    }
    EXPECT_EQ(ShortcutManager::modifierSymbols(0), QString());
}

TEST_F(ShortcutManagerTest, StoredShortcutIsUsedOnlyWhenBothValuesAreValid)
{
    struct Case
    {
        QJsonValue keyCode;
        QJsonValue modifiers;
        quint32 expectedKey;
        quint32 expectedModifiers;
    };
    const QJsonValue absent(QJsonValue::Undefined);
    // Either value being bad discards both, and the default of key 58 with 0x80000 is used
    // instead. A value must be present, a number, whole and within 32 unsigned bits: 4294967295 is
    // the largest accepted, 4294967296 is one too many, and the text "49" is not converted.
    const Case cases[] = {
        { 49, 0x100000, 49, 0x100000 },
        { 49, absent, 58, 0x80000 },
        { absent, 0x100000, 58, 0x80000 },
        { -1, 0x100000, 58, 0x80000 },
        { 4294967296.0, 0, 58, 0x80000 },
        { 4294967295.0, 0, 4294967295u, 0 },
        { 12.5, 0, 58, 0x80000 },
        { QStringLiteral("49"), 0, 58, 0x80000 },
        { 49, QStringLiteral("x"), 58, 0x80000 },
    };
    for (const Case& c : cases) {
        UserDefaults& defaults = UserDefaults::standard();
        // Both keys are removed first so that an absent value is really absent and not left over
        // from the row before.
        defaults.remove(ShortcutManager::customShortcutKeyCodeKey);
        defaults.remove(ShortcutManager::customShortcutModifiersKey);
        if (!c.keyCode.isUndefined())
            defaults.setValue(ShortcutManager::customShortcutKeyCodeKey, c.keyCode);
        if (!c.modifiers.isUndefined())
            defaults.setValue(ShortcutManager::customShortcutModifiersKey, c.modifiers);
        ShortcutManager& shortcut = makeManager();
        EXPECT_EQ(shortcut.shortcutKeyCode(), c.expectedKey) << c.keyCode.toVariant().toString().toStdString();
        EXPECT_EQ(shortcut.shortcutModifiers(), c.expectedModifiers);
    }
}

TEST_F(ShortcutManagerTest, SavedShortcutIsReadByTheNextManager)
{
    ShortcutManager& first = makeManager();
    // Key code 0 is a real key, A, so a stored zero must not be mistaken for a missing value.
    first.setShortcutKeyCode(0);
    first.setShortcutModifiers(kCommand | kShift);
    first.saveCustomShortcut();
    EXPECT_EQ(UserDefaults::standard().value(ShortcutManager::customShortcutKeyCodeKey), QJsonValue(0));
    EXPECT_EQ(UserDefaults::standard().value(ShortcutManager::customShortcutModifiersKey), QJsonValue(0x120000));

    ShortcutManager& second = makeManager();
    EXPECT_EQ(second.shortcutKeyCode(), 0u);
    EXPECT_EQ(second.shortcutModifiers(), 0x120000u);
    EXPECT_EQ(second.shortcutDisplayString(), QStringLiteral("Shift+Super+A"));
    EXPECT_EQ(*tap.liveTap()->swallowedKey, (SwallowedKey { 0, kCommand | kShift }));
}

TEST_F(ShortcutManagerTest, RegistersOnlyAfterOnboardingAndWithTrust)
{
    UserDefaults::standard().setBool(OnboardingStateStore::hasCompletedOnboardingKey, false);
    ShortcutManager& shortcut = makeManager();
    EXPECT_EQ(tap.createCount, 0);
    // A grant before onboarding is complete leaves the tap unregistered.
    NotificationCenter::shared().post(QStringLiteral("AccessibilityPermissionGranted"));
    QCoreApplication::processEvents();
    EXPECT_EQ(tap.createCount, 0);

    // Onboarding is about to be complete, but trust is still lacking, so the notification must not
    // lead to a tap.
    accessibility.trust = AccessibilityTrust::noDisplay;
    onboarding->completeOnboarding();
    NotificationCenter::shared().post(QStringLiteral("OnboardingCompleted"));
    EXPECT_EQ(tap.createCount, 0);
    EXPECT_FALSE(shortcut.isRegistered());

    accessibility.trust = AccessibilityTrust::trusted;
    NotificationCenter::shared().post(QStringLiteral("AccessibilityPermissionGranted"));
    // The permission notification defers its work to the main loop, whereas OnboardingCompleted,
    // posted below, has replaced the tap by the time post() returns.
    EXPECT_EQ(tap.createCount, 0) << "registration is queued on the main loop";
    QCoreApplication::processEvents();
    EXPECT_EQ(tap.createCount, 1);
    EXPECT_TRUE(tap.liveTap()->enabled);

    // Each notification replaces the tap instead of adding a second one.
    NotificationCenter::shared().post(QStringLiteral("OnboardingCompleted"));
    EXPECT_EQ(tap.createCount, 2);
    EXPECT_EQ(tap.liveTapCount(), 1);
    // The fake keeps replaced taps in its list, so the first one can still be inspected: it was
    // enabled once and then disabled when the second took over.
    EXPECT_EQ(tap.taps().front()->enableCalls, (std::vector<bool> { true, false }));

    manager.reset();
    EXPECT_EQ(tap.liveTapCount(), 0);
}

TEST_F(ShortcutManagerTest, RefusedTapLeavesTheShortcutUnregistered)
{
    tap.refuseCreation = true;
    ShortcutManager& shortcut = makeManager();
    // The count includes refused attempts, so this shows that the manager did try.
    EXPECT_EQ(tap.createCount, 1);
    EXPECT_FALSE(shortcut.isRegistered());
    // Changing the shortcut must also work while there is no tap to update.
    shortcut.setShortcutKeyCode(VirtualKey::space);
    tap.refuseCreation = false;
    NotificationCenter::shared().post(QStringLiteral("OnboardingCompleted"));
    EXPECT_TRUE(shortcut.isRegistered());
}

TEST_F(ShortcutManagerTest, SwallowedKeyFollowsTheShortcut)
{
    ShortcutManager& shortcut = makeManager();
    shortcut.setShortcutKeyCode(VirtualKey::space);
    shortcut.setShortcutModifiers(kControl);
    shortcut.setShortcutKeyCode(VirtualKey::control);
    const auto& calls = tap.liveTap()->swallowCalls;
    ASSERT_GE(calls.size(), 2u);
    // The last two calls belong to the last two changes: Space with Control was claimed, and then
    // the claim was dropped when the key became Control itself.
    EXPECT_EQ(calls[calls.size() - 2], (SwallowedKey { VirtualKey::space, kControl }));
    // A modifier-only shortcut takes nothing from other applications.
    EXPECT_FALSE(calls.back().has_value());
    // Nor does one whose modifiers can never match.
    shortcut.setShortcutKeyCode(VirtualKey::space);
    // Caps Lock is left out when an event is compared with the shortcut, so a shortcut that
    // requires it cannot match. Claiming Space for it would take the key from other applications
    // for nothing.
    shortcut.setShortcutModifiers(kControl | EventFlags::alphaShift);
    EXPECT_FALSE(tap.liveTap()->swallowedKey.has_value());
}

} // namespace
