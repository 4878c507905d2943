/*
 * Checks how key events carrying X11 keysyms become tap events, and how the hotkey step reacts to
 * them. The first test hands events straight to a monitor's translate(); the others send the same
 * kind of event to the window of a shown step and read back its labels, its keycap and the
 * shortcut manager. The step takes keys only while it is shown, so the fixture shows it before a
 * test sends any. Timed changes are reached by advancing the environment's clock, while fades are
 * waited for through the event loop.
 */
#include "ui/onboarding/HotkeyStep.h"

#include "platform/UserDefaults.h"
#include "platform/wayland/PortalEventTap.h"
#include "support/ShortcutOnFakes.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "ui/onboarding/LocalKeyMonitor.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QWindow>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <vector>

namespace {

using Type = EventTapEventType;

struct Key
{
    QEvent::Type type;
    quint32 keysym;
    // What Qt says is held, which for a modifier's own event differs between platforms.
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat = false;
};

// A key event as Qt makes it from the desktop's, its keysym as the native virtual key.
QKeyEvent keyEvent(const Key& key)
{
    // The Qt key, scan code and native modifiers are all 0 and the text is empty, so only the
    // native virtual key says which key it is.
    return QKeyEvent(key.type, 0, key.modifiers, 0, key.keysym, 0, QString(), key.autoRepeat);
}

TEST(LocalKeyMonitorTest, KeysBecomeTheTapsEventsAndModifierKeysFlagChanges)
{
    struct Case
    {
        Key key;
        // Nothing when the key is no event for the tap.
        std::optional<EventTapEvent> event;
    };
    constexpr auto press = QEvent::KeyPress;
    constexpr auto release = QEvent::KeyRelease;
    // The rows form one sequence. Qt's modifiers alone do not settle the flags of a modifier's own
    // event: pressing left Alt with NoModifier must give option, and releasing right Alt with
    // AltModifier must give 0. Releasing left Alt with the same AltModifier keeps option, because
    // right Alt is still down.
    const Case cases[] = {
        { { press, XK_Alt_L, Qt::NoModifier }, EventTapEvent { Type::flagsChanged, 58, EventFlags::option } },
        // A held modifier's repeat is nothing new.
        { { press, XK_Alt_L, Qt::AltModifier, true }, std::nullopt },
        { { press, XK_Alt_R, Qt::AltModifier }, EventTapEvent { Type::flagsChanged, 61, EventFlags::option } },
        // One Alt let go while the other stays down: Alt is still held.
        { { release, XK_Alt_L, Qt::AltModifier }, EventTapEvent { Type::flagsChanged, 58, EventFlags::option } },
        { { release, XK_Alt_R, Qt::AltModifier }, EventTapEvent { Type::flagsChanged, 61, 0 } },
        { { press, XK_Super_L, Qt::ShiftModifier },
            EventTapEvent { Type::flagsChanged, 55, EventFlags::shift | EventFlags::command } },
        { { release, XK_Super_L, Qt::ShiftModifier | Qt::MetaModifier },
            EventTapEvent { Type::flagsChanged, 55, EventFlags::shift } },
        // A shifted letter reads as its key.
        { { press, XK_K, Qt::ShiftModifier }, EventTapEvent { Type::keyDown, 40, EventFlags::shift } },
        { { press, XK_k, Qt::ControlModifier | Qt::AltModifier, true },
            EventTapEvent { Type::keyDown, 40, EventFlags::control | EventFlags::option, true } },
        { { release, XK_F5, Qt::NoModifier }, EventTapEvent { Type::keyUp, 96, 0 } },
        { { press, XK_EuroSign, Qt::NoModifier }, EventTapEvent { Type::keyDown, VirtualKey::unknown, 0 } },
    };
    // One monitor serves every row and carries the held keys along; a new one per row would not
    // know that right Alt is down when left Alt is released.
    LocalKeyMonitor monitor(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.keysym);
        const QKeyEvent event = keyEvent(c.key);
        const std::optional<EventTapEvent> result = monitor.translate(event);
        // Ends the test on a mismatch, so past the check below both optionals hold a value.
        ASSERT_EQ(result.has_value(), c.event.has_value());
        if (!result)
            continue;
        EXPECT_EQ(result->type, c.event->type);
        EXPECT_EQ(result->keyCode, c.event->keyCode);
        EXPECT_EQ(result->flags, c.event->flags);
        EXPECT_EQ(result->isAutoRepeat, c.event->isAutoRepeat);
    }
}

// Members are destroyed in reverse order, so the step goes before the manager and the clock it was
// given.
class HotkeyStepTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The callback only counts, so the step stays in place after Continue and can still be
        // inspected.
        step = std::make_unique<HotkeyStep>(shortcut.manager, env.clock(), [this] { ++nexts; });
        step->resize(700, 560);
        step->show();
    }

    // Delivers the key to the step's window as the desktop's would arrive.
    void sendKey(QEvent::Type type, quint32 keysym, Qt::KeyboardModifiers modifiers)
    {
        QKeyEvent event = keyEvent({ type, keysym, modifiers });
        // sendEvent() delivers before it returns, so an expectation may follow at once.
        QCoreApplication::sendEvent(step->windowHandle(), &event);
    }

    void grab(const char* name)
    {
        // A change of text lays out again through the event loop, one nested widget per turn.
        for (int turn = 0; turn < 4; ++turn)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QImage image = step->grab().toImage();
        EXPECT_FALSE(ViewImages::isBlank(image)) << name;
        EXPECT_FALSE(ViewImages::keep(image, QString::fromLatin1(name)).isEmpty());
    }

    TestEnvironment env;
    ShortcutOnFakes shortcut;
    std::unique_ptr<HotkeyStep> step;
    int nexts = 0;
};

TEST_F(HotkeyStepTest, HoldingTheShortcutInTheWindowLightsTheKeycapAndTestsIt)
{
    ASSERT_TRUE(step->isMonitoring());
    EXPECT_EQ(step->titleLabel()->text(), QStringLiteral("Press to test your dictation key"));
    EXPECT_EQ(step->keycap()->text(), QStringLiteral("Alt"));
    EXPECT_EQ(step->noteLabel()->text(), QStringLiteral("You can also change it later in Settings."));
    EXPECT_FALSE(step->captureHintLabel()->isVisible());
    EXPECT_FALSE(step->savedLabel()->isVisible());
    grab("hotkey-step-showing");

    // The press says NoModifier and the release AltModifier, the state just before each event, so
    // the keycap has to follow the key itself and not the modifiers.
    sendKey(QEvent::KeyPress, XK_Alt_L, Qt::NoModifier);
    EXPECT_TRUE(step->keycap()->isPressed());
    EXPECT_EQ(step->noteLabel()->text(), QStringLiteral("Tested and working."));
    EXPECT_TRUE(step->subtitleLabel()->text().endsWith(QStringLiteral("Nice — that’s your key.")));
    grab("hotkey-step-pressed");
    sendKey(QEvent::KeyRelease, XK_Alt_L, Qt::AltModifier);
    EXPECT_FALSE(step->keycap()->isPressed());

    // A hidden step watches nothing; shown again it watches the window once more.
    step->hide();
    EXPECT_FALSE(step->isMonitoring());
    sendKey(QEvent::KeyPress, XK_Alt_L, Qt::NoModifier);
    EXPECT_FALSE(step->keycap()->isPressed());
    // Pairs with the press above, so no key is left down when the step is shown again.
    sendKey(QEvent::KeyRelease, XK_Alt_L, Qt::AltModifier);
    step->show();
    EXPECT_TRUE(step->isMonitoring());
    sendKey(QEvent::KeyPress, XK_Alt_L, Qt::NoModifier);
    EXPECT_TRUE(step->keycap()->isPressed());
}

// No release is ever sent here: the loss of focus alone has to put the keycap out.
TEST_F(HotkeyStepTest, KeysLetGoWhileAnotherWindowHasTheFocusLeaveTheKeycapDark)
{
    struct Case
    {
        const char* name;
        quint32 keyCode;
        quint32 modifiers;
        std::vector<Key> held;
    };
    // 40 is the key code that the K keysym translates to in the first test.
    const Case cases[] = {
        { "Alt alone", VirtualKey::option, quint32(EventFlags::option),
            { { QEvent::KeyPress, XK_Alt_L, Qt::NoModifier } } },
        { "Shift+K", 40, quint32(EventFlags::shift),
            { { QEvent::KeyPress, XK_Shift_L, Qt::NoModifier }, { QEvent::KeyPress, XK_K, Qt::ShiftModifier } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shortcut.manager.setShortcutKeyCode(c.keyCode);
        shortcut.manager.setShortcutModifiers(c.modifiers);
        // Restarts the watch for the new shortcut. The keys of the previous case never got a
        // release, so they must not carry over into this one.
        step->hide();
        step->show();
        for (const Key& key : c.held)
            sendKey(key.type, key.keysym, key.modifiers);
        // Without this, a keycap that never lit would pass the check after the focus event.
        ASSERT_TRUE(step->keycap()->isPressed());
        QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QCoreApplication::sendEvent(step->windowHandle(), &focusOut);
        EXPECT_FALSE(step->keycap()->isPressed());
    }
}

TEST_F(HotkeyStepTest, ChangeKeyCapturesAShiftedKeyAndContinueLeaves)
{
    step->changeButton()->click();
    EXPECT_FALSE(step->changeButton()->isVisible());
    EXPECT_TRUE(step->captureHintLabel()->isVisible());
    EXPECT_TRUE(step->cancelButton()->isVisible());
    EXPECT_EQ(step->keycap()->text(), QStringLiteral("···"));

    // A letter without a modifier is refused, yet capture stays open: the Shift+K further down is
    // taken without another click on the button.
    sendKey(QEvent::KeyPress, XK_k, Qt::NoModifier);
    EXPECT_EQ(step->captureHintLabel()->text(), HotkeyStepModel::rejectHint);
    EXPECT_TRUE(step->keycap()->isShaken());
    grab("hotkey-step-capturing");
    env.clock().advance(HotkeyStepModel::shakeMs);
    EXPECT_FALSE(step->keycap()->isShaken());

    sendKey(QEvent::KeyRelease, XK_k, Qt::NoModifier);
    // Shift on its own must not end the capture, or the keycap would read Shift instead of
    // Shift+K.
    sendKey(QEvent::KeyPress, XK_Shift_L, Qt::NoModifier);
    sendKey(QEvent::KeyPress, XK_K, Qt::ShiftModifier);
    EXPECT_EQ(step->keycap()->text(), QStringLiteral("Shift+K"));
    EXPECT_TRUE(step->savedLabel()->isVisible());
    EXPECT_TRUE(step->changeButton()->isVisible());
    EXPECT_EQ(shortcut.manager.shortcutKeyCode(), 40u);
    EXPECT_EQ(shortcut.manager.shortcutModifiers(), quint32(EventFlags::shift));
    EXPECT_EQ(UserDefaults::standard().integerValue(ShortcutManager::customShortcutKeyCodeKey), 40);
    // On Wayland the desktop is asked for the same keys.
    EXPECT_EQ(
        PortalEventTap::preferredTrigger({ shortcut.manager.shortcutKeyCode(), shortcut.manager.shortcutModifiers() }),
        QStringLiteral("SHIFT+k"));
    const auto* fade = qobject_cast<QGraphicsOpacityEffect*>(step->savedLabel()->parentWidget()->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    // The picture below should show the notice at full opacity, so the fade-in has to finish
    // first.
    EXPECT_TRUE(waitUntil([&] { return fade->opacity() == 1.0; }));
    grab("hotkey-step-saved");
    // Moved only after the picture is taken, since the end of the flash time starts the fade-out.
    env.clock().advance(HotkeyStepModel::savedFlashMs);
    // It fades out, then goes.
    EXPECT_TRUE(waitUntil([&] { return !step->savedLabel()->isVisible(); }));

    // Continue is there whether or not the key was tested, and leaving stops the watch.
    step->continueButton()->click();
    EXPECT_EQ(nexts, 1);
    // The callback does not hide the step, so the click itself must have ended the watch.
    EXPECT_FALSE(step->isMonitoring());
}

} // namespace
