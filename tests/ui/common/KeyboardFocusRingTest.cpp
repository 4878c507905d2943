/*
 * Checks when a focus ring is shown on a control, feeding it focus reasons and key presses by
 * hand. One ring goes through all steps in turn, so each expectation rests on what the steps
 * before it left behind.
 */
#include "ui/common/KeyboardFocusRing.h"

#include <QApplication>
#include <QLineEdit>
#include <optional>
#include <gtest/gtest.h>

namespace {

// The ring follows how the focus came, one step after another on the same control.
TEST(KeyboardFocusRing, ShowsOnlyWhereTheKeyboardPutTheFocus)
{
    QWidget window;
    auto* control = new QLineEdit(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    control->setFocus();
    ASSERT_TRUE(control->hasFocus());

    struct Step
    {
        const char* what;
        // Without a value the focus stays as it was and only the key press counts.
        std::optional<Qt::FocusReason> focusIn;
        bool keyPressed;
        bool shown;
    };
    // A window coming back keeps the earlier state: hidden before any Tab, shown after one. A
    // click hides the ring, and a key press brings it back.
    const Step steps[] = {
        { "the window's first focus", Qt::ActiveWindowFocusReason, false, false },
        { "a click", Qt::MouseFocusReason, false, false },
        { "Tab", Qt::TabFocusReason, false, true },
        { "the window comes back", Qt::ActiveWindowFocusReason, false, true },
        { "a click again", Qt::MouseFocusReason, false, false },
        { "a key on the clicked control", std::nullopt, true, true },
        { "Shift+Tab after a click", Qt::MouseFocusReason, false, false },
        { "Shift+Tab", Qt::BacktabFocusReason, false, true },
    };
    KeyboardFocusRing ring;
    for (const Step& step : steps) {
        if (step.focusIn)
            ring.focusIn(*step.focusIn);
        if (step.keyPressed)
            ring.keyPressed();
        EXPECT_EQ(ring.isShown(control), step.shown) << step.what;
    }
    control->clearFocus();
    ring.focusIn(Qt::TabFocusReason);
    EXPECT_FALSE(ring.isShown(control)) << "no ring without the focus";
}

} // namespace
