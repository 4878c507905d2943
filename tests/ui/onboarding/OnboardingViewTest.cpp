/*
 * Drives the whole onboarding flow by clicks, key events and stored state, and checks the step on
 * show, the keyboard focus, the sounds, the banner and the colours. Each test calls open() before
 * it touches the view; that builds a store and then the view over it, with fakes behind the
 * shortcut, the permissions and the sound players. Sounds arrive as entries in one shared log,
 * from which played() picks the ones that were started. The welcome icon's delay is advanced by
 * hand on the environment's clock, while animations run in real time, so tests wait for them with
 * settle() or waitUntil().
 */
#include "ui/onboarding/OnboardingView.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/settings/AppSettings.h"
#include "services/settings/OnboardingStateStore.h"
#include "support/PermissionsOnFakes.h"
#include "support/QtWarnings.h"
#include "support/ScopedPalette.h"
#include "support/ShortcutOnFakes.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeSoundPlayer.h"
#include "ui/common/ViewStyle.h"
#include "ui/onboarding/AuroraBackgroundView.h"
#include "ui/onboarding/GradientProminentButton.h"
#include "ui/onboarding/HotkeyStep.h"
#include "ui/onboarding/OnboardingSound.h"
#include "ui/onboarding/PermissionsStep.h"
#include "ui/onboarding/StepIndicatorView.h"
#include "ui/onboarding/WelcomeStep.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The flow's view on a real store, shown offscreen at the window's size, its sounds' players
// recording what they play.
class OnboardingViewTest : public testing::Test
{
protected:
    OnboardingViewTest()
    {
        // The players are told apart by the sound's length: the pop is the shortest, the intro the longest.
        sounds = std::make_unique<OnboardingSound>(QStringLiteral(":/sounds"), [this](const AudioBuffer& sound) {
            const std::size_t frames = sound.frameLength();
            // The bounds belong to the longer sound: 9,999 frames still make a pop, 10,000 a
            // confirm and 30,000 an intro. A sound file whose length crosses a bound would be
            // logged under another name and fail the sound tests.
            const QString name = frames < 10000 ? "pop" : frames < 30000 ? "confirm" : "intro";
            auto player = std::make_unique<FakeSoundPlayer>(name, sound);
            // All players write to one list, so the order of sounds from different players can be
            // compared.
            player->sharedLog = &playerCalls;
            return player;
        });
    }

    static UserDefaults& defaults() { return UserDefaults::standard(); }

    // Builds the store and the view in the order they depend on each other and returns once the
    // first step is at rest. Without `storedStep` the defaults are left as they are; without
    // `bundle` the app seems installed in a plain folder of the test's own.
    OnboardingView& open(std::optional<qint64> storedStep = std::nullopt, QString bundle = {})
    {
        // Written before the store and the view exist, so that they start out from the stored
        // step.
        if (storedStep)
            defaults().setInteger(OnboardingStateStore::currentOnboardingStepKey, *storedStep);
        store = std::make_unique<OnboardingStateStore>(defaults(), QStringList(), OnboardingStateStore::Environment());
        AppInstallLocation::Locations locations;
        locations.bundlePath = bundle.isEmpty() ? env.path(QStringLiteral("opt/Sayloren")) : bundle;
        // A bundle path under this prefix counts as lying on a mounted volume, which is what
        // brings up the install banner; the default path under the test's folder does not match
        // it.
        locations.volumePrefixes = { QStringLiteral("/proc/") };
        locations.destination = env.path(QStringLiteral("home/Applications/Sayloren"));
        locations.executableName = QStringLiteral("sayloren");
        // The view works on the fixture's own store, sounds and managers, so a test can change a
        // fake or the store after this and see the view react.
        view = std::make_unique<OnboardingView>(OnboardingFlowModel::Dependencies { *store, AppSettings::shared(),
                                                    nullptr, NotificationCenter::shared(), locations },
            OnboardingView::StepServices {
                shortcut.manager, env.clock(), *sounds, permissions.manager, permissions.accessibility },
            [this] { ++completions; });
        view->resize(700, 650);
        // Showing also creates the native window that sendKey() needs.
        view->show();
        settle();
        return *view;
    }

    // Lets the new step finish sliding in.
    void settle()
    {
        // A failed ASSERT leaves only this function, not the test that called it; the failure is
        // recorded and the test goes on.
        ASSERT_TRUE(waitUntil([this] { return !view->isTransitioning(); }));
    }

    // Searched anew on each call, because a change of step replaces the step's view and a pointer
    // kept from the last step would be stale. Gives null when the step has no push button.
    QPushButton* stepButton() const { return view->stepView()->findChild<QPushButton*>(); }

    // The sounds played so far, in order.
    QStringList played() const
    {
        QStringList names;
        for (const QString& call : playerCalls)
            if (call.endsWith(QStringLiteral(".play")))
                names << call.chopped(5);
        return names;
    }

    // Waits until as many sounds as `expected` holds have played, then compares them.
    void expectPlayed(const QStringList& expected)
    {
        // The wait ends at the expected count or above it, and the comparison after it then fails
        // on a wrong name, a wrong order or a surplus sound already logged.
        EXPECT_TRUE(waitUntil([&] { return played().size() >= expected.size(); }));
        EXPECT_EQ(played(), expected);
    }

    // Sends a key as the window system would: to the native window instead of a widget, with the
    // keysym as the native virtual key and the Qt key left at 0. `modifiers` are those held before
    // this key changes, so pressing Alt passes none and releasing it passes Alt.
    void sendKey(QEvent::Type type, quint32 keysym, Qt::KeyboardModifiers modifiers)
    {
        QKeyEvent event(type, 0, modifiers, 0, keysym, 0);
        QCoreApplication::sendEvent(view->windowHandle(), &event);
    }

    void keepImage(QWidget* widget, const QString& name)
    {
        // Both checks are EXPECTs, so a blank or unsaved picture fails the test without stopping
        // the walk through the remaining steps.
        const QImage image = widget->grab().toImage();
        EXPECT_FALSE(ViewImages::keep(image, name).isEmpty()) << name.toStdString();
        EXPECT_FALSE(ViewImages::isBlank(image)) << name.toStdString();
    }

    // The order of these members matters. `permissions` takes its clock from `env`, the players
    // write to `playerCalls`, and the view uses the sounds and the store. Members are destroyed in
    // reverse, so the view goes first and what it refers to outlives it.
    TestEnvironment env;
    ShortcutOnFakes shortcut;
    PermissionsOnFakes permissions { env.clock() };
    QStringList playerCalls;
    std::unique_ptr<OnboardingSound> sounds;
    std::unique_ptr<OnboardingStateStore> store;
    std::unique_ptr<OnboardingView> view;
    int completions = 0;
};

TEST_F(OnboardingViewTest, TheFlowIsWalkedByClicksToItsEnd)
{
    open();
    // The glow lies under the whole view, behind its header and steps.
    EXPECT_EQ(view->background()->geometry(), view->rect());
    // Qt stacks sibling widgets in child order, so index 0 is the bottom one.
    EXPECT_EQ(view->children().indexOf(view->background()), 0);
    // One name for each step, indexed by the step number; a fifth step in the flow would need a
    // fifth name here.
    const char* names[] = { "welcome", "permissions", "live-demo", "hotkey" };
    for (int step = 0; step < OnboardingFlowModel::totalSteps; ++step) {
        SCOPED_TRACE(names[step]);
        EXPECT_EQ(view->flowModel().currentStep(), step);
        // The three casts tell the steps apart by type: 0 is the welcome, 1 the permissions and 3
        // the hotkey, while at step 2 all three must fail.
        EXPECT_EQ(qobject_cast<WelcomeStep*>(view->stepView()) != nullptr, step == 0);
        EXPECT_EQ(qobject_cast<HotkeyStep*>(view->stepView()) != nullptr, step == 3);
        EXPECT_EQ(qobject_cast<PermissionsStep*>(view->stepView()) != nullptr, step == 1);
        // isVisibleTo() asks about the button's own hidden state within the view, so the answer
        // does not depend on the window itself being on screen.
        EXPECT_EQ(view->backButton()->isVisibleTo(view.get()), step >= 1);
        EXPECT_EQ(view->stepIndicator()->currentStep(), step);
        EXPECT_EQ(view->stepIndicator()->accessibleName(), QStringLiteral("Step %1 of 4").arg(step + 1));
        EXPECT_FALSE(view->installBanner()->isVisibleTo(view.get()));
        keepImage(view.get(), QStringLiteral("onboarding-%1").arg(names[step]));
        // Every step moves on with the flow's own main button.
        ASSERT_NE(qobject_cast<GradientProminentButton*>(stepButton()), nullptr);
        stepButton()->click();
        // Each change within the flow slides the new step in.
        EXPECT_EQ(view->isTransitioning(), step + 1 < OnboardingFlowModel::totalSteps);
        settle();
    }
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(store->hasCompletedOnboarding());
    // Finishing removes the stored step altogether instead of leaving the last index behind.
    EXPECT_FALSE(defaults().contains(OnboardingStateStore::currentOnboardingStepKey));
}

TEST_F(OnboardingViewTest, BackRebuildsTheWelcomeWhichRevealsItsIconAgain)
{
    open(1);
    EXPECT_EQ(view->stepIndicator()->accessibleName(), QStringLiteral("Step 2 of 4"));
    view->backButton()->click();
    settle();
    auto* welcome = qobject_cast<WelcomeStep*>(view->stepView());
    ASSERT_NE(welcome, nullptr);
    // Going back is stored too: the key now holds 0, where open(1) had put 1.
    EXPECT_EQ(defaults().integerValue(OnboardingStateStore::currentOnboardingStepKey), 0);
    EXPECT_FALSE(view->backButton()->isVisibleTo(view.get()));

    // Before the reveal the icon is hidden and small, while its frame's border already shows.
    EXPECT_FALSE(welcome->iconAppeared());
    EXPECT_EQ(welcome->iconOpacity(), 0.0);
    EXPECT_DOUBLE_EQ(welcome->iconScale(), 0.6);
    keepImage(welcome->iconView(), QStringLiteral("onboarding-welcome-icon-hidden"));

    env.clock().advance(WelcomeStep::revealDelayMs);
    EXPECT_TRUE(welcome->iconAppeared());
    // The clock only starts the reveal; its animation then runs in real time. Comparing exactly
    // with 1.0 works because the animation ends on its end values.
    ASSERT_TRUE(waitUntil([welcome] { return welcome->iconOpacity() == 1.0 && welcome->iconScale() == 1.0; }));
    keepImage(welcome->iconView(), QStringLiteral("onboarding-welcome-icon"));
    EXPECT_EQ(welcome->titleLabel()->text(), QStringLiteral("Welcome to Sayloren"));
    EXPECT_TRUE(welcome->paragraphLabel()->text().contains(QStringLiteral("this computer")));

    // An index outside the flow shows the welcome at once, and leaves it at once.
    store->setCurrentStep(5);
    EXPECT_NE(qobject_cast<WelcomeStep*>(view->stepView()), nullptr);
    EXPECT_FALSE(view->isTransitioning());
    view->flowModel().advance();
    // The index is not clamped or wrapped: 5 simply becomes 6, which is outside as well, so
    // nothing slides.
    EXPECT_EQ(store->currentStep(), 6);
    EXPECT_FALSE(view->isTransitioning());
}

TEST_F(OnboardingViewTest, TheBannerShowsAboveEveryStepAndAFailedMoveTurnsItsTextRed)
{
    // A folder on a read-only volume that cannot be copied.
    open(2, QStringLiteral("/proc/sys/Sayloren"));
    ASSERT_TRUE(view->installBanner()->isVisibleTo(view.get()));
    // Taken before the move, as the colour that the failure text must differ from.
    const QColor advice = view->bannerDetailLabel()->palette().color(QPalette::WindowText);
    keepImage(view->installBanner(), QStringLiteral("onboarding-install-banner"));

    view->moveButton()->click();
    // The move goes on after the click returns. The button is disabled meanwhile and enabled again
    // at its end, which the test uses as the sign that the result is in.
    EXPECT_FALSE(view->moveButton()->isEnabled());
    ASSERT_TRUE(waitUntil([this] { return view->moveButton()->isEnabled(); }));
    EXPECT_EQ(view->bannerDetailLabel()->text(), OnboardingFlowModel::moveFailedText);
    EXPECT_NE(view->bannerDetailLabel()->palette().color(QPalette::WindowText), advice);
    keepImage(view->installBanner(), QStringLiteral("onboarding-install-banner-failed"));

    view->backButton()->click();
    settle();
    EXPECT_TRUE(view->installBanner()->isVisibleTo(view.get()));
}

TEST_F(OnboardingViewTest, TheIntroPlaysOnceAndEachForwardMovePopsWhileBackIsSilent)
{
    open();
    // Waited for before anything is hidden or clicked, so that the intro is first in the log.
    expectPlayed({ "intro" });
    // Shown again, the view does not greet again.
    view->hide();
    view->show();
    stepButton()->click();
    settle();
    EXPECT_EQ(view->stepIndicator()->currentStep(), 1);
    view->backButton()->click();
    settle();
    EXPECT_EQ(view->stepIndicator()->currentStep(), 0);
    stepButton()->click();
    settle();
    // Two forward moves give two pops. A second greeting from the repeated show() or a sound from
    // Back would add an entry and break the comparison.
    expectPlayed({ "intro", "pop", "pop" });
}

TEST_F(OnboardingViewTest, ThePermissionsStepScrollsWhenTallerThanTheWindowAndConfirmsAGrantWithItsSound)
{
    // Missing accessibility is logged for the user when the step checks it.
    const ExpectQtWarning unavailable(QStringLiteral("accessibility unavailable"), true);
    // Missing permissions add a note under each row, the tallest the step gets.
    permissions.system.microphone = MicrophoneAuthorization::denied;
    permissions.accessibility.trust = AccessibilityTrust::notGranted;
    open(1);
    auto* step = qobject_cast<PermissionsStep*>(view->stepView());
    ASSERT_NE(step, nullptr);
    auto* area = step->findChild<QScrollArea*>(QStringLiteral("onboarding.permissions.scroll"));
    ASSERT_NE(area, nullptr);
    QWidget* page = area->widget();
    EXPECT_FALSE(step->continueButton()->isEnabled());
    // Whether the cards fit depends on the fonts of the machine, so the test works out which case
    // it is in and expects a scroll bar in just that one.
    const bool tallerThanWindow = page->minimumSizeHint().height() > area->viewport()->height();
    EXPECT_EQ(area->verticalScrollBar()->isVisible(), tallerThanWindow);
    // Never wider than the window: the rows wrap rather than scroll sideways.
    EXPECT_LE(page->width(), area->viewport()->width());
    // Continue stays in the window, below the scrolling cards, without scrolling to it.
    const QRect continueInView(step->continueButton()->mapTo(view.get(), QPoint()), step->continueButton()->size());
    EXPECT_TRUE(view->rect().contains(continueInView));
    EXPECT_FALSE(area->isAncestorOf(step->continueButton()));
    keepImage(view.get(), QStringLiteral("onboarding-permissions-missing-in-window"));

    // The fake changes first and the click follows, as Grant makes the manager read the state
    // again. The intro is in the log too, so the waits look for "confirm" by name and then for its
    // second entry.
    permissions.system.microphone = MicrophoneAuthorization::authorized;
    step->grantButton(PermissionsStepModel::Permission::microphone)->click();
    ASSERT_TRUE(waitUntil([this] { return played().contains(QStringLiteral("confirm")); }));
    permissions.accessibility.trust = AccessibilityTrust::trusted;
    step->grantButton(PermissionsStepModel::Permission::accessibility)->click();
    ASSERT_TRUE(waitUntil([this] { return played().count(QStringLiteral("confirm")) == 2; }));
    ASSERT_TRUE(step->continueButton()->isEnabled());
    step->continueButton()->click();
    settle();
    EXPECT_EQ(view->flowModel().currentStep(), 2);
}

TEST_F(OnboardingViewTest, TheGreyTextsOfTheHeaderAndPermissionsFollowAThemeChange)
{
    open(1);
    // Applied after the view is built, so colours fixed at construction would still be the light
    // ones. Handling the pending events delivers the palette change to the widgets.
    const ScopedPalette darkTheme(ScopedPalette::dark());
    QCoreApplication::processEvents();

    // Light-theme grey on a dark window would be all but unreadable.
    const QColor secondary = ViewStyle::secondaryLabel(ScopedPalette::dark());
    EXPECT_EQ(view->backButton()->palette().color(QPalette::ButtonText), secondary);
    const struct
    {
        QString text;
        QColor colour;
    } cases[] = {
        { PermissionsStepModel::subtitle, secondary },
        { PermissionsStepModel::hint, ViewStyle::withAlpha(secondary, 0.85) },
        { PermissionsStepModel(permissions.manager, permissions.accessibility).rows().first().description, secondary },
    };
    for (const auto& c : cases) {
        // The labels are found by their text. ASSERT stops the test when there is none, as the
        // next line uses the pointer.
        QLabel* found = nullptr;
        for (QLabel* label : view->stepView()->findChildren<QLabel*>()) {
            if (label->text() == c.text)
                found = label;
        }
        ASSERT_TRUE(found) << c.text.toStdString();
        EXPECT_EQ(found->palette().color(QPalette::WindowText), c.colour) << c.text.toStdString();
    }
}

TEST_F(OnboardingViewTest, TheLastStepTestsTheShortcutWithItsSoundsAndFinishesTheFlow)
{
    open(3);
    auto* hotkey = qobject_cast<HotkeyStep*>(view->stepView());
    ASSERT_NE(hotkey, nullptr);
    EXPECT_TRUE(hotkey->isMonitoring());
    EXPECT_EQ(view->stepIndicator()->currentStep(), 3);

    // Holding the shortcut confirms it; a new one captured and saved pops.
    sendKey(QEvent::KeyPress, XK_Alt_L, Qt::NoModifier);
    EXPECT_TRUE(hotkey->keycap()->isPressed());
    keepImage(view.get(), QStringLiteral("onboarding-hotkey-pressed"));
    sendKey(QEvent::KeyRelease, XK_Alt_L, Qt::AltModifier);
    hotkey->changeButton()->click();
    sendKey(QEvent::KeyPress, XK_Shift_L, Qt::NoModifier);
    sendKey(QEvent::KeyPress, XK_K, Qt::ShiftModifier);
    EXPECT_EQ(shortcut.manager.shortcutKeyCode(), 40u);
    expectPlayed({ "intro", "confirm", "pop" });

    hotkey->continueButton()->click();
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(store->hasCompletedOnboarding());
    // The step's view is still there after the flow has finished, but it must no longer listen for
    // keys.
    EXPECT_FALSE(hotkey->isMonitoring());
    // Finishing is no forward move.
    expectPlayed({ "intro", "confirm", "pop" });
}

TEST_F(OnboardingViewTest, TheKeyboardAloneWalksTheStepsWithoutLandingOnBack)
{
    const ExpectQtWarning unavailable(QStringLiteral("accessibility unavailable"), true);
    permissions.system.microphone = MicrophoneAuthorization::denied;
    permissions.accessibility.trust = AccessibilityTrust::notGranted;
    // With the screen capture missing as well, all three rows show a Grant button and take part in
    // the Tab order.
    permissions.system.screenCapture = false;
    open();
    view->activateWindow();
    // Qt reports a focus widget only while one of the application's windows is active, so each key
    // press below depends on this.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == view.get(); }));
    // Sends press and release to the widget that had the focus at the start, even if the press
    // moves the focus. Tab acts on the press, while a button clicks on the release of Space.
    const auto press = [](int key) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target, &up);
    };
    // Gives the focused widget only when it lies inside the current step, and null when the focus
    // is on Back or nowhere.
    const auto focusedStepControl = [this] {
        QWidget* focus = QApplication::focusWidget();
        return focus && view->stepView()->isAncestorOf(focus) ? focus : nullptr;
    };
    stepButton()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    settle();
    auto* step = qobject_cast<PermissionsStep*>(view->stepView());
    ASSERT_NE(step, nullptr);
    // The new step's first control has the keyboard, so a second press does not go back.
    using Permission = PermissionsStepModel::Permission;
    EXPECT_EQ(focusedStepControl(), step->grantButton(Permission::microphone));
    // Through the cards in order; Continue, not yet to be pressed, is passed over.
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), step->grantButton(Permission::accessibility));
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), step->grantButton(Permission::screenRecording));
    press(Qt::Key_Tab);
    // After the last card the disabled Continue is skipped and the focus leaves the step for Back.
    EXPECT_EQ(QApplication::focusWidget(), view->backButton());

    // Both fakes are granted at once, yet each row changes only after its own Grant is pressed, so
    // the keyboard still finds the accessibility button next.
    permissions.system.microphone = MicrophoneAuthorization::authorized;
    permissions.accessibility.trust = AccessibilityTrust::trusted;
    step->grantButton(Permission::microphone)->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    // A granted row's button goes, and the keyboard moves on to the next row's.
    EXPECT_EQ(QApplication::focusWidget(), step->grantButton(Permission::accessibility));
    press(Qt::Key_Space);
    // Accessibility is granted now too, which leaves the optional screen recording button as the
    // next stop; from there one Tab reaches Continue, now enabled.
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), step->continueButton());
    press(Qt::Key_Space);
    settle();
    EXPECT_EQ(view->flowModel().currentStep(), 2);
    EXPECT_NE(focusedStepControl(), nullptr);

    // Back keeps the keyboard while it stays; on the first step, where it goes, the step takes it.
    view->backButton()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), view->backButton());
    // This second press leads from step 1 to step 0, where Back is hidden and cannot keep the
    // focus.
    press(Qt::Key_Space);
    settle();
    EXPECT_EQ(view->flowModel().currentStep(), 0);
    EXPECT_EQ(focusedStepControl(), stepButton());
}

} // namespace
