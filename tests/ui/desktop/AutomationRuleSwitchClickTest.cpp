/*
 * Clicks a rule's switch through the X server and follows the effect from the checkbox to the
 * stored rules and on to trigger word detection. The view, the rules and the engine all come from
 * one services object, so the test can compare what the user sees with what the next detection
 * does.
 */
#include "support/AutomationTabServices.h"
#include "support/WaitUntil.h"
#include "ui/settings/AIAutomationSettingsView.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScrollArea>
#include <QWindow>
#include <gtest/gtest.h>

// Xlib's macros (None, Bool, Status...) clash with other headers, so it comes last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

TEST(AutomationRuleSwitchClickTest, ARealClickSwitchesOneRuleOffForTheNextDictation)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    TestEnvironment env;
    AutomationTabServices services(env, env.path(QStringLiteral("bin")));
    QScrollArea window;
    window.setWidgetResizable(true);
    auto* view = new AIAutomationSettingsView(services.view());
    // The scroll area takes ownership of the view; being declared after the services, it destroys
    // the view before them.
    window.setWidget(view);
    window.resize(700, 700);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));

    // A copy, so the id and phrase stay usable after the click changes the stored rule.
    const TriggerWordRule first = services.rules.rules().first();
    QCheckBox* toggle = view->ruleSwitch(first.id);
    ASSERT_NE(toggle, nullptr);
    window.ensureWidgetVisible(toggle);
    // Pending layout and scroll events must run before the switch's screen position is computed,
    // or the click could land elsewhere.
    QCoreApplication::processEvents();
    // The phrase matches before the click, which gives the failed match at the end its meaning.
    ASSERT_TRUE(services.engine.detectTriggerWord(first.triggerPhrase + QStringLiteral(" this text")).matchedRule);

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const QPoint target = toggle->mapToGlobal(toggle->rect().center());
    XTestFakeMotionEvent(display, -1, target.x(), target.y(), CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);

    ASSERT_TRUE(waitUntil([&] { return !services.rules.rules().first().isEnabled; }));
    EXPECT_FALSE(toggle->isChecked());
    for (const TriggerWordRule& other : services.rules.rules().mid(1))
        EXPECT_TRUE(other.isEnabled) << other.triggerPhrase.toStdString();
    EXPECT_FALSE(services.engine.detectTriggerWord(first.triggerPhrase + QStringLiteral(" this text")).matchedRule);
}
