/*
 * Checks the permissions step at two levels: a table of states runs through the model's static
 * rows() and canContinue(), and then the real widget runs on a real manager over fake system
 * services. A widget test sets the fakes, builds the manager and then the step, and makes the
 * manager look again by a click, by showing the step or by advancing the clock one watch interval.
 * Confirm sounds and calls of the next-step callback are only counted. Setting a fake changes
 * nothing on the step until the manager has checked again.
 */
#include "ui/onboarding/PermissionsStep.h"

#include "services/permissions/PermissionsManager.h"
#include "support/QtWarnings.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "support/fakes/FakeAccessibility.h"
#include "support/fakes/FakeSystemPermissions.h"
#include "ui/onboarding/GradientProminentButton.h"

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QLabel>
#include <array>
#include <gtest/gtest.h>

namespace {

using Permission = PermissionsStepModel::Permission;
using State = PermissionsStepModel::State;
using Trust = AccessibilityTrust;
// Top-to-bottom order of the rows. The tests use the index into this array as the row number, so
// both must change together.
constexpr std::array kPermissions { Permission::microphone, Permission::accessibility, Permission::screenRecording };

TEST(PermissionsStepModel, RowsAndContinueFollowTheFlagsAndTheAccessibilityTrust)
{
    struct Case
    {
        const char* name;
        // In order: the microphone, accessibility and screen capture flags, the accessibility
        // trust, and whether screen capture can exist at all. Cases that leave out the last one
        // take its default, under which the screen row can be offered.
        State state;
        // Per row, top to bottom.
        std::array<bool, 3> grantButton;
        // Settled means nothing is left to ask for, either because the permission is granted or
        // because it cannot exist here. In each case of the table it is the opposite of the Grant
        // button.
        std::array<bool, 3> settled;
        // Whether the row has a note at all; its wording is compared separately in the loop.
        std::array<bool, 3> guidance;
        // Follows the first two rows: Continue is allowed when the microphone and accessibility
        // are both settled, whatever the screen row says. With no portal and no microphone the
        // rows are settled as false, true, false, so it stays blocked.
        bool canContinue;
    };
    const Case cases[] = {
        { "nothing granted, Wayland portal not asked yet", { false, false, false, Trust::notGranted },
            { true, true, true }, { false, false, false }, { true, true, false }, false },
        { "all granted", { true, true, true, Trust::trusted }, { false, false, false }, { true, true, true },
            { false, false, false }, true },
        { "screen context missing does not hold Continue", { true, true, false, Trust::trusted },
            { false, false, true }, { true, true, false }, { false, false, false }, true },
        { "microphone missing", { false, true, true, Trust::trusted }, { true, false, false }, { false, true, true },
            { true, false, false }, false },
        // Trust already there while the flag lags: Grant stays to catch up with it.
        { "accessibility flag out of date", { true, false, false, Trust::limitedToX11Applications },
            { false, true, true }, { true, false, false }, { false, true, false }, false },
        { "display connection lost comes back", { true, false, false, Trust::connectionLost }, { false, true, true },
            { true, false, false }, { false, true, false }, false },
        // Where accessibility cannot exist, the row only says why and lets the user go on.
        { "no display at all", { true, false, false, Trust::noDisplay }, { false, false, true }, { true, true, false },
            { false, true, false }, true },
        { "X server without XTest", { true, false, false, Trust::missingExtensions }, { false, false, true },
            { true, true, false }, { false, true, false }, true },
        { "Wayland desktop without the portal", { true, false, false, Trust::noPortal }, { false, false, true },
            { true, true, false }, { false, true, false }, true },
        { "no portal and no microphone", { false, false, false, Trust::noPortal }, { true, false, true },
            { false, true, false }, { true, true, false }, false },
        // Without an X11 display the screen context cannot exist either: said, not offered.
        { "screen context cannot exist here", { true, true, false, Trust::trusted, false }, { false, false, false },
            { true, true, true }, { false, false, true }, true },
        { "Wayland-only session without the portal", { true, false, false, Trust::noPortal, false },
            { false, false, false }, { true, true, true }, { false, true, true }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<PermissionsStepModel::Row> rows = PermissionsStepModel::rows(c.state);
        ASSERT_EQ(rows.size(), 3);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(rows[i].title.toStdString());
            EXPECT_EQ(rows[i].permission, kPermissions[size_t(i)]);
            EXPECT_EQ(rows[i].showsGrantButton, c.grantButton[size_t(i)]);
            EXPECT_EQ(rows[i].settled, c.settled[size_t(i)]);
            EXPECT_EQ(!rows[i].guidance.isEmpty(), c.guidance[size_t(i)]);
        }
        // The text is compared only where a note is expected. It depends on the trust, so that a
        // lost connection and a missing portal are explained each in its own words.
        if (c.guidance[1])
            EXPECT_EQ(rows[1].guidance, Accessibility::describe(c.state.accessibilityTrust));
        if (c.guidance[2])
            EXPECT_EQ(rows[2].guidance, PermissionsPrivacySettingsViewModel::screenCaptureUnavailableGuidance);
        EXPECT_EQ(PermissionsStepModel::canContinue(c.state), c.canContinue);
    }

    // A default state has no microphone, so its first row carries the microphone's note.
    const QList<PermissionsStepModel::Row> rows = PermissionsStepModel::rows({});
    EXPECT_EQ(rows[0].title, "Microphone Access");
    EXPECT_EQ(rows[0].guidance, PermissionsPrivacySettingsViewModel::microphoneGuidance);
    EXPECT_EQ(rows[1].title, "Accessibility API Access");
    EXPECT_EQ(rows[2].title, "Screen Context (Optional)");
    EXPECT_EQ(std::vector<bool>({ rows[0].optional, rows[1].optional, rows[2].optional }),
        std::vector<bool>({ false, false, true }));
    // The row keeps its optional mark even when the screen context cannot exist.
    State noScreenContext;
    noScreenContext.screenCaptureAvailable = false;
    EXPECT_TRUE(PermissionsStepModel::rows(noScreenContext)[2].optional);
}

// The step on a real permissions manager over the desktop's fakes.
class PermissionsStepTest : public testing::Test
{
protected:
    // Starts with everything missing, so a test names only what it grants. The values can still be
    // changed until makeManager() is called.
    PermissionsStepTest()
    {
        system.microphone = MicrophoneAuthorization::denied;
        system.screenCapture = false;
        accessibility.trust = Trust::notGranted;
    }

    // Apart from makeStep(), so that a test can change the fakes or connect the sound counter
    // between building the manager, building the step and showing it.
    void makeManager() { manager = std::make_unique<PermissionsManager>(system, accessibility, env.clock()); }

    void makeStep()
    {
        makeManager();
        step = std::make_unique<PermissionsStep>(*manager, accessibility, [this] { ++nextCalls; });
        // Connected after construction but before show(), so a sound asked for by the first check
        // on showing would be counted.
        countSounds();
        step->resize(720, 860);
        step->show();
    }

    void countSounds()
    {
        QObject::connect(step.get(), &PermissionsStep::confirmSoundRequested, [this] { ++sounds; });
    }

    // isHidden() reads the widget's own flag, so it gives the right answer even when the step
    // itself is not on screen.
    bool showsGrant(Permission permission) { return !step->grantButton(permission)->isHidden(); }
    bool showsGranted(Permission permission) { return !step->grantedBadge(permission)->isHidden(); }

    void keepGrab(const QString& name)
    {
        const QImage image = step->grab().toImage();
        EXPECT_FALSE(ViewImages::keep(image, name).isEmpty());
        EXPECT_FALSE(ViewImages::isBlank(image));
    }

    // Order matters: the manager uses the two fakes and the clock, and the step uses the manager.
    // Reverse destruction removes the step first, then the manager, then the fakes.
    TestEnvironment env;
    FakeSystemPermissions system;
    FakeAccessibility accessibility;
    // As a member it is in place before any manager or step is built, since the missing
    // accessibility is logged when it is checked.
    ExpectQtWarning unavailable { QStringLiteral("accessibility unavailable") };
    std::unique_ptr<PermissionsManager> manager;
    std::unique_ptr<PermissionsStep> step;
    int sounds = 0;
    int nextCalls = 0;
};

TEST_F(PermissionsStepTest, GrantingBothRequiredPermissionsEnablesContinueWithOneSoundEach)
{
    makeStep();
    for (Permission permission : kPermissions) {
        EXPECT_TRUE(showsGrant(permission));
        EXPECT_FALSE(showsGranted(permission));
    }
    EXPECT_EQ(step->titleLabel()->text(), "Enable Required Permissions");
    EXPECT_FALSE(step->continueButton()->isEnabled());
    // The pulse runs from the first showing but swells nothing while Continue cannot be pressed.
    EXPECT_EQ(step->continuePulse()->state(), QAbstractAnimation::Running);
    // At 1000 ms the pulse is at its peak, so a scale of 1.0 here comes from the disabled button
    // and not from the moment chosen.
    step->continuePulse()->setCurrentTime(1000);
    EXPECT_DOUBLE_EQ(step->continueScale(), 1.0);
    EXPECT_FALSE(step->guidanceLabel(Permission::microphone)->isHidden());
    keepGrab(QStringLiteral("onboarding-permissions-missing"));

    // No microphone yet: Grant opens nothing this desktop has and the row stays.
    step->grantButton(Permission::microphone)->click();
    EXPECT_TRUE(showsGrant(Permission::microphone));
    EXPECT_EQ(sounds, 0);

    system.microphone = MicrophoneAuthorization::authorized;
    step->grantButton(Permission::microphone)->click();
    EXPECT_TRUE(showsGranted(Permission::microphone));
    EXPECT_TRUE(step->grantButton(Permission::microphone)->isHidden());
    EXPECT_TRUE(step->guidanceLabel(Permission::microphone)->isHidden());
    EXPECT_EQ(sounds, 1);
    // The manager publishes the same grant again: nothing new to confirm.
    manager->requestMicrophonePermission({});
    EXPECT_EQ(sounds, 1);

    // Two presses before the switch is on: two prompts, one watch.
    step->grantButton(Permission::accessibility)->click();
    step->grantButton(Permission::accessibility)->click();
    EXPECT_EQ(accessibility.requestCount, 2);
    // click() does nothing on a disabled button, so the next step is not called.
    step->continueButton()->click();
    EXPECT_EQ(nextCalls, 0);
    accessibility.trust = Trust::trusted;
    const int checksBefore = accessibility.checkCount;
    env.clock().advance(PermissionsManager::watchInterval);
    // One interval brings exactly one more check. If each press had started its own watch, the
    // count would rise by two.
    EXPECT_EQ(accessibility.checkCount, checksBefore + 1);
    EXPECT_TRUE(showsGranted(Permission::accessibility));
    EXPECT_EQ(sounds, 2);

    // The screen context stays optional.
    EXPECT_TRUE(showsGrant(Permission::screenRecording));
    ASSERT_TRUE(step->continueButton()->isEnabled());
    // The pulse repeats every 2000 ms, so 3000 is 1000 into the second round and again at the
    // peak, this time with Continue enabled.
    step->continuePulse()->setCurrentTime(3000);
    EXPECT_DOUBLE_EQ(step->continueScale(), PermissionsStep::kPulseScale);
    keepGrab(QStringLiteral("onboarding-permissions-required-granted"));
    step->continueButton()->click();
    EXPECT_EQ(nextCalls, 1);
}

TEST_F(PermissionsStepTest, ShowingTheStepChecksAgainAndALostPermissionDisablesContinue)
{
    system.microphone = MicrophoneAuthorization::authorized;
    accessibility.trust = Trust::trusted;
    system.screenCapture = true;
    makeManager();
    // Granted before the step: its first check finds it so and plays nothing.
    step = std::make_unique<PermissionsStep>(*manager, accessibility, [this] { ++nextCalls; });
    countSounds();
    // Taken away after the step is built and before it is shown, so that only a check made on
    // showing can notice it.
    system.screenCapture = false;
    step->show();
    EXPECT_TRUE(step->continueButton()->isEnabled());
    EXPECT_TRUE(showsGrant(Permission::screenRecording)) << "the screen context was checked on showing";
    // Enabled at once: one swell and return every two seconds, for as long as the step shows.
    const struct
    {
        int ms;
        qreal scale;
    } pulse[] = { { 0, 1.0 }, { 500, 1.015 }, { 1000, PermissionsStep::kPulseScale }, { 2000, 1.0 },
        { 5000, PermissionsStep::kPulseScale } };
    for (const auto& point : pulse) {
        // The time is set directly, so the curve is checked without waiting for real frames.
        step->continuePulse()->setCurrentTime(point.ms);
        EXPECT_NEAR(step->continueScale(), point.scale, 1e-6) << point.ms;
    }
    EXPECT_EQ(sounds, 0);
    // Hidden (a minimised window), the swell waits and takes no frames; shown again it goes on.
    step->hide();
    EXPECT_NE(step->continuePulse()->state(), QAbstractAnimation::Running);
    step->show();
    EXPECT_EQ(step->continuePulse()->state(), QAbstractAnimation::Running);

    // A screen-context grant plays nothing.
    system.screenCapture = true;
    // No button is pressed here: the watch alone finds the new grant on its next turn.
    env.clock().advance(PermissionsManager::watchInterval);
    EXPECT_TRUE(showsGranted(Permission::screenRecording));
    EXPECT_EQ(sounds, 0);

    system.microphone = MicrophoneAuthorization::denied;
    // Coming back to the application makes the manager check again, which is how a permission
    // withdrawn elsewhere is noticed.
    manager->applicationDidBecomeActive();
    EXPECT_TRUE(showsGrant(Permission::microphone));
    EXPECT_FALSE(step->continueButton()->isEnabled());
    // Losing a required permission also drops the swell, so the disabled button returns to its
    // plain size. The loss itself plays nothing.
    EXPECT_DOUBLE_EQ(step->continueScale(), 1.0);
    EXPECT_EQ(sounds, 0);
}

TEST_F(PermissionsStepTest, TheHeaderTextsKeepTheirRoomAtTheSides)
{
    makeStep();
    const struct
    {
        QString text;
        int padding;
    } cases[] = { { PermissionsStepModel::subtitle, 40 }, { PermissionsStepModel::hint, 50 } };
    for (const auto& c : cases) {
        QLabel* label = nullptr;
        for (QLabel* candidate : step->findChildren<QLabel*>())
            if (candidate->text() == c.text)
                label = candidate;
        ASSERT_TRUE(label) << c.text.toStdString();
        // Where the text is laid out, in the step.
        const QRect area(label->mapTo(step.get(), label->contentsRect().topLeft()), label->contentsRect().size());
        EXPECT_GE(area.left(), c.padding) << c.text.toStdString();
        // In the 720-wide step a padding of 40 lets the subtitle's area run from 40 to 680, and
        // one of 50 lets the hint's run from 50 to 670.
        EXPECT_LE(area.right(), step->width() - c.padding) << c.text.toStdString();
    }
}

TEST_F(PermissionsStepTest, AccessibilityThatCannotExistHereIsExplainedAndLetsTheUserOn)
{
    // Set before makeStep(), so the row is explained from its first showing without a click.
    accessibility.trust = Trust::noPortal;
    system.microphone = MicrophoneAuthorization::authorized;
    makeStep();
    EXPECT_TRUE(step->grantButton(Permission::accessibility)->isHidden());
    // Neither Grant nor the granted badge: the row is settled without being granted, and the note
    // takes their place.
    EXPECT_TRUE(step->grantedBadge(Permission::accessibility)->isHidden());
    QLabel* guidance = step->guidanceLabel(Permission::accessibility);
    EXPECT_FALSE(guidance->isHidden());
    EXPECT_EQ(guidance->text(), manager->accessibilityStatusText());
    EXPECT_TRUE(step->continueButton()->isEnabled());
    keepGrab(QStringLiteral("onboarding-permissions-no-portal"));
    step->continueButton()->click();
    EXPECT_EQ(nextCalls, 1);
}

TEST_F(PermissionsStepTest, ScreenContextThatCannotExistHereIsExplainedWithoutAGrant)
{
    system.microphone = MicrophoneAuthorization::authorized;
    accessibility.trust = Trust::trusted;
    // Differs from a capture that is merely not granted: that row would still offer Grant.
    system.screenCaptureCanExist = false;
    makeStep();
    EXPECT_TRUE(step->grantButton(Permission::screenRecording)->isHidden());
    EXPECT_TRUE(step->grantedBadge(Permission::screenRecording)->isHidden());
    QLabel* guidance = step->guidanceLabel(Permission::screenRecording);
    EXPECT_FALSE(guidance->isHidden());
    EXPECT_EQ(guidance->text(), PermissionsPrivacySettingsViewModel::screenCaptureUnavailableGuidance);
    EXPECT_TRUE(step->continueButton()->isEnabled());
    keepGrab(QStringLiteral("onboarding-permissions-no-screen-context"));

    // XWayland started later: the poll finds the display and the row turns granted.
    system.screenCaptureCanExist = true;
    // Both are needed: the first lets the screen context exist, the second grants it. One turn of
    // the watch then picks up both.
    system.screenCapture = true;
    env.clock().advance(PermissionsManager::watchInterval);
    EXPECT_TRUE(showsGranted(Permission::screenRecording));
    // The label found earlier is still the row's own, so the row is updated in place and not
    // rebuilt.
    EXPECT_TRUE(guidance->isHidden());
}

} // namespace
