/*
 * Feeds key events to the step that lets a new user try out or change the dictation key.
 * showStep() writes a shortcut to the defaults, builds a manager and a model on it and shows the
 * step; send() then hands events straight to the model. Outside of capturing, events light the
 * keycap and count as a test, while during capturing they choose a new shortcut. Saving is checked
 * in the manager and in the defaults, sounds by two counters, and timed effects by advancing the
 * environment's clock.
 */
#include "ui/onboarding/HotkeyStepModel.h"

#include "platform/UserDefaults.h"
#include "support/ShortcutOnFakes.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

using Type = EventTapEventType;
constexpr quint64 kShift = EventFlags::shift;
constexpr quint64 kControl = EventFlags::control;
constexpr quint64 kOption = EventFlags::option;
constexpr quint64 kCommand = EventFlags::command;
constexpr quint64 kFn = EventFlags::secondaryFn;
constexpr quint32 kK = 40;

// Pressing and releasing a modifier give the same type of event. They differ in `held`, the
// modifiers down afterwards: 0 means that the last one was let go.
EventTapEvent flags(quint32 keyCode, quint64 held)
{
    return { Type::flagsChanged, keyCode, held };
}
EventTapEvent down(quint32 keyCode, quint64 held)
{
    return { Type::keyDown, keyCode, held };
}
EventTapEvent up(quint32 keyCode, quint64 held)
{
    return { Type::keyUp, keyCode, held };
}

class HotkeyStepModelTest : public ::testing::Test
{
protected:
    // The step over a manager that holds `keyCode` with `modifiers`, shown.
    HotkeyStepModel& showStep(quint32 keyCode, quint32 modifiers)
    {
        // Written before the manager is built, since it takes its shortcut from the defaults at
        // that point.
        UserDefaults::standard().setInteger(ShortcutManager::customShortcutKeyCodeKey, keyCode);
        UserDefaults::standard().setInteger(ShortcutManager::customShortcutModifiersKey, modifiers);
        shortcut = std::make_unique<ShortcutOnFakes>();
        model = std::make_unique<HotkeyStepModel>(shortcut->manager, env.clock());
        // Set back on each call, because several tests show the step once per case and count the
        // sounds of that case alone.
        confirms = 0;
        pops = 0;
        // Connected before appear(), so a sound asked for while the step is being shown would be
        // counted too.
        QObject::connect(model.get(), &HotkeyStepModel::confirmSoundRequested, [this] { ++confirms; });
        QObject::connect(model.get(), &HotkeyStepModel::popSoundRequested, [this] { ++pops; });
        model->appear();
        return *model;
    }

    void send(const std::vector<EventTapEvent>& events)
    {
        for (const EventTapEvent& event : events)
            model->handleEvent(event);
    }

    // What the defaults hold for the next launch.
    static std::pair<qint64, qint64> stored()
    {
        return { UserDefaults::standard().integerValue(ShortcutManager::customShortcutKeyCodeKey),
            UserDefaults::standard().integerValue(ShortcutManager::customShortcutModifiersKey) };
    }

    // Stands first so that it is destroyed last: the model uses its clock, and the defaults belong
    // to the environment.
    TestEnvironment env;
    std::unique_ptr<ShortcutOnFakes> shortcut;
    // Refers to the manager inside `shortcut`, so it stands below it and is destroyed before it.
    std::unique_ptr<HotkeyStepModel> model;
    // The sounds asked for.
    int confirms = 0;
    int pops = 0;
};

TEST_F(HotkeyStepModelTest, ShowsTheManagersShortcutByTheNamesTheManagerUses)
{
    struct Case
    {
        quint32 keyCode;
        quint32 modifiers;
        QString keycap;
        QString name;
    };
    // A modifier alone is named with "key" in the sentence but not on the keycap, and left and
    // right share one name. In a combination the modifiers come first: code 96 with Control and
    // Option reads "Ctrl+Alt+F5".
    const Case cases[] = {
        { VirtualKey::option, quint32(kOption), "Alt", "Alt key" },
        { VirtualKey::rightControl, quint32(kControl), "Ctrl", "Ctrl key" },
        { VirtualKey::command, quint32(kCommand), "Super", "Super key" },
        { VirtualKey::rightShift, quint32(kShift), "Shift", "Shift key" },
        { kK, quint32(kShift), "Shift+K", "Shift+K" },
        { 96, quint32(kControl | kOption), "Ctrl+Alt+F5", "Ctrl+Alt+F5" },
        // A key without a name of its own.
        { VirtualKey::space, quint32(kControl), "Ctrl+?", "Ctrl+?" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keycap.toStdString());
        const HotkeyStepModel& step = showStep(c.keyCode, c.modifiers);
        EXPECT_EQ(step.currentKeyCode(), c.keyCode);
        EXPECT_EQ(step.keycapText(), c.keycap);
        EXPECT_EQ(step.subtitle(),
            QStringLiteral("Hold %1 anywhere while this window is frontmost. Do you see it turn purple while pressing?")
                .arg(c.name));
        EXPECT_EQ(step.note(), QStringLiteral("You can also change it later in Settings."));
    }
    EXPECT_EQ(HotkeyStepModel::title(), QStringLiteral("Press to test your dictation key"));
}

// No desktop path here delivers Fn: a stored Fn shortcut is not shown as if it worked.
TEST_F(HotkeyStepModelTest, AStoredFnShortcutIsReplacedByTheDefaultAndSaidSo)
{
    const HotkeyStepModel& step = showStep(VirtualKey::function, quint32(kFn));
    EXPECT_EQ(shortcut->manager.shortcutKeyCode(), VirtualKey::option);
    EXPECT_EQ(shortcut->manager.shortcutModifiers(), quint32(kOption));
    // The replacement is saved too, so the next launch does not meet Fn again: 58 is the code of
    // the Option key and 0x80000 its flag.
    EXPECT_EQ(stored(), (std::pair<qint64, qint64> { 58, 0x80000 }));
    EXPECT_EQ(step.keycapText(), QStringLiteral("Alt"));
    EXPECT_EQ(step.note(), QStringLiteral("Fn cannot be used on this computer, so the shortcut is Alt key."));
    // The explanation has done its work once the new key is pressed, so the usual note of a passed
    // test takes its place.
    send({ flags(VirtualKey::option, kOption) });
    EXPECT_EQ(step.note(), QStringLiteral("Tested and working."));
}

TEST_F(HotkeyStepModelTest, AModifierShortcutLightsWhileHeldAndIsTestedOnce)
{
    HotkeyStepModel& step = showStep(VirtualKey::option, quint32(kOption));
    // Another modifier, pressed and released, must neither light the keycap nor count as a test.
    send({ flags(VirtualKey::shift, kShift), flags(VirtualKey::shift, 0) });
    EXPECT_FALSE(step.isKeyPressed());
    EXPECT_FALSE(step.didTestKey());

    send({ flags(VirtualKey::option, kOption) });
    EXPECT_TRUE(step.isKeyPressed());
    EXPECT_TRUE(step.didTestKey());
    EXPECT_EQ(confirms, 1);
    EXPECT_TRUE(step.subtitle().endsWith(QStringLiteral("Nice — that’s your key.")));
    EXPECT_EQ(step.note(), QStringLiteral("Tested and working."));

    send({ flags(VirtualKey::option, 0) });
    EXPECT_FALSE(step.isKeyPressed());
    // The right-hand key has the same flag; a second test plays nothing.
    send({ flags(VirtualKey::rightOption, kOption), flags(VirtualKey::rightOption, 0) });
    // The step stays tested after the first press, so the sound is not asked for again. Pressing
    // the other Option key counts as the same shortcut.
    EXPECT_EQ(confirms, 1);
    EXPECT_EQ(pops, 0);
}

TEST_F(HotkeyStepModelTest, AKeyShortcutCountsOnlyWithExactlyItsModifiers)
{
    HotkeyStepModel& step = showStep(kK, quint32(kShift));
    // Four near misses for Shift+K: no modifier, Command too many, Control too many, and the right
    // modifier with another key. Each is released again, so none is left held for the next.
    send({ down(kK, 0), up(kK, 0), down(kK, kShift | kCommand), up(kK, kShift | kCommand), down(kK, kShift | kControl),
        up(kK, kShift | kControl), down(96, kShift), up(96, kShift) });
    EXPECT_FALSE(step.didTestKey());

    // Its modifier lights the keycap without being a test.
    send({ flags(VirtualKey::shift, kShift) });
    EXPECT_TRUE(step.isKeyPressed());
    EXPECT_FALSE(step.didTestKey());
    send({ flags(VirtualKey::shift, 0) });
    EXPECT_FALSE(step.isKeyPressed());

    // Caps Lock and Fn do not spoil it; releasing any key turns the keycap off.
    send({ down(kK, kShift | EventFlags::alphaShift | kFn) });
    EXPECT_TRUE(step.isKeyPressed());
    EXPECT_TRUE(step.didTestKey());
    EXPECT_EQ(confirms, 1);
    // Neither the code 0 nor the Shift still held matters here: any key going up ends the lit
    // state.
    send({ up(0, kShift) });
    EXPECT_FALSE(step.isKeyPressed());
}

TEST_F(HotkeyStepModelTest, CaptureSavesAModifierAloneOrAShiftedKeyAndRefusesTheRest)
{
    struct Case
    {
        const char* what;
        std::vector<EventTapEvent> events;
        // The saved shortcut, or none: still capturing with `hint`.
        std::optional<std::pair<quint32, quint32>> saved;
        QString hint;
        QString keycap;
    };
    // A modifier is saved at once if it is the sole one held, and a right-hand key goes under the
    // left one's code: right Control becomes 59. Shift alone keeps waiting, as it may begin a
    // combination such as Shift+K, saved as 40 with 0x20000. Caps Lock and Fn do not count as
    // modifiers for a key, so a letter with either is refused like a bare letter.
    const Case cases[] = {
        { "Super", { flags(VirtualKey::command, kCommand) }, std::pair { 55u, 0x100000u }, {}, "Super" },
        { "right Ctrl under the left key's code", { flags(VirtualKey::rightControl, kControl) },
            std::pair { 59u, 0x40000u }, {}, "Ctrl" },
        { "Alt with Super already held", { flags(VirtualKey::option, kOption | kCommand) }, std::nullopt,
            "Listening for a key…", "···" },
        { "Shift alone", { flags(VirtualKey::shift, kShift) }, std::nullopt, "Listening for a key…", "···" },
        { "Shift+K", { flags(VirtualKey::shift, kShift), down(kK, kShift) }, std::pair { 40u, 0x20000u }, {},
            "Shift+K" },
        { "F5 alone", { down(96, 0) }, std::nullopt, HotkeyStepModel::rejectHint, "···" },
        { "a letter alone", { down(kK, EventFlags::alphaShift) }, std::nullopt, HotkeyStepModel::rejectHint, "···" },
        { "Fn with a letter", { down(kK, kFn) }, std::nullopt, HotkeyStepModel::rejectHint, "···" },
        { "Fn alone", { flags(VirtualKey::function, kFn) }, std::nullopt, HotkeyStepModel::functionKeyHint, "···" },
        { "a key without a code", { down(VirtualKey::unknown, kShift) }, std::nullopt, HotkeyStepModel::unknownKeyHint,
            "···" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HotkeyStepModel& step = showStep(VirtualKey::option, quint32(kOption));
        // Tests the old key first. Without this the later check that a saved key is untested would
        // pass even if saving did not reset anything.
        send({ flags(VirtualKey::option, kOption), flags(VirtualKey::option, 0) });
        ASSERT_TRUE(step.didTestKey());
        step.startCapture();
        EXPECT_EQ(step.keycapText(), QStringLiteral("···"));
        EXPECT_EQ(step.subtitle(), QStringLiteral("Press the key you want to use as your trigger — hold it to test."));
        send(c.events);
        EXPECT_EQ(step.keycapText(), c.keycap);
        // Saved means in the manager, in the defaults and out of capturing. Otherwise all three
        // must be as before, with the old Option shortcut still in force.
        if (c.saved) {
            EXPECT_FALSE(step.isCapturing());
            EXPECT_EQ(shortcut->manager.shortcutKeyCode(), c.saved->first);
            EXPECT_EQ(shortcut->manager.shortcutModifiers(), c.saved->second);
            EXPECT_EQ(stored(), (std::pair<qint64, qint64>(c.saved->first, c.saved->second)));
            // The new key is untested.
            EXPECT_FALSE(step.didTestKey());
            EXPECT_TRUE(step.savedFlash());
            EXPECT_EQ(pops, 1);
            EXPECT_FALSE(step.shakeKeycap());
        } else {
            EXPECT_TRUE(step.isCapturing());
            EXPECT_EQ(step.captureHint(), c.hint);
            EXPECT_EQ(shortcut->manager.shortcutKeyCode(), VirtualKey::option);
            EXPECT_EQ(stored(), (std::pair<qint64, qint64> { 58, 0x80000 }));
            EXPECT_EQ(pops, 0);
            // A refused key shakes the keycap for a moment.
            const bool refused = c.hint != QStringLiteral("Listening for a key…");
            EXPECT_EQ(step.shakeKeycap(), refused);
            // The shake ends by itself after shakeMs, but capturing goes on, so the user can try
            // another key without starting again.
            env.clock().advance(HotkeyStepModel::shakeMs);
            EXPECT_FALSE(step.shakeKeycap());
            EXPECT_TRUE(step.isCapturing());
        }
    }
}

TEST_F(HotkeyStepModelTest, EscapeAndCancelEndCapturingWithoutAChange)
{
    HotkeyStepModel& step = showStep(kK, quint32(kShift));
    for (const bool escape : { true, false }) {
        step.startCapture();
        // F5 alone is refused first, so there is a hint to clear: the next capture has to start
        // with the plain listening text.
        send({ down(96, 0) });
        ASSERT_EQ(step.captureHint(), HotkeyStepModel::rejectHint);
        // 53 is Escape, which ends capturing here and is not itself taken or refused as a
        // shortcut. The second round uses cancelCapture() and must end in the same way.
        if (escape)
            send({ down(53, 0) });
        else
            step.cancelCapture();
        EXPECT_FALSE(step.isCapturing());
        EXPECT_EQ(step.keycapText(), QStringLiteral("Shift+K"));
        step.startCapture();
        EXPECT_EQ(step.captureHint(), QStringLiteral("Listening for a key…"));
        step.cancelCapture();
    }
    // 40 and 0x20000 are still K with Shift, the shortcut that showStep() stored.
    EXPECT_EQ(stored(), (std::pair<qint64, qint64> { 40, 0x20000 }));
    EXPECT_EQ(pops, 0);
}

// The label's reset is not cancelled by a later save: the first one hides it early.
TEST_F(HotkeyStepModelTest, SavedLabelShowsForTwoSecondsFromTheFirstSave)
{
    HotkeyStepModel& step = showStep(VirtualKey::option, quint32(kOption));
    step.startCapture();
    send({ flags(VirtualKey::control, kControl) });
    EXPECT_TRUE(step.savedFlash());
    // Stops 500 ms before the label is due to go, which leaves room for a second save within the
    // first one's time.
    env.clock().advance(HotkeyStepModel::savedFlashMs - 500);
    EXPECT_TRUE(step.savedFlash());
    step.startCapture();
    // Starting to capture again takes the label away at once.
    EXPECT_FALSE(step.savedFlash());
    send({ flags(VirtualKey::command, kCommand) });
    EXPECT_TRUE(step.savedFlash());
    // Completes savedFlashMs counted from the first save: the second label has shown for 500 ms
    // when the first timer takes it away.
    env.clock().advance(500);
    EXPECT_FALSE(step.savedFlash());
    // One sound for each save, though the two labels shared one timer's end. The defaults hold the
    // later shortcut.
    EXPECT_EQ(pops, 2);
    EXPECT_EQ(stored(), (std::pair<qint64, qint64> { 55, 0x100000 }));
}

} // namespace
