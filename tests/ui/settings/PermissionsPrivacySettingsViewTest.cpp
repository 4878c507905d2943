/*
 * Checks the permissions tab in two layers. The model test turns plain flags into rows and
 * compares which of them offer a grant, a relaunch note or guidance. The fixture tests run the
 * real view over a real PermissionsManager, change the answers of the fake system and fake
 * accessibility, and then let the change reach the rows by a button press, an explicit check or
 * the clock moving on. The starting answers therefore have to be set before makeTab() creates the
 * manager and the view.
 */
#include "ui/settings/PermissionsPrivacySettingsView.h"

#include "platform/NotificationCenter.h"
#include "services/permissions/PermissionsManager.h"
#include "support/QtWarnings.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "support/fakes/FakeAccessibility.h"
#include "support/fakes/FakeSystemPermissions.h"
#include "ui/settings/PermissionRow.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

namespace Model = PermissionsPrivacySettingsViewModel;
using Model::Permission;

TEST(PermissionsPrivacySettingsViewModel, RowsFollowTheFlags)
{
    const QString trustText = QStringLiteral("No X11 display is reachable.");
    struct Case
    {
        const char* name;
        // In order: microphone, accessibility and screen capture granted, screen capture needing a
        // restart, the accessibility status text, and whether screen capture can exist at all.
        // Cases that leave the last one out behave as if it can.
        Model::Flags flags;
        // Per row, top to bottom: shows "Grant", shows the relaunch note, shows guidance.
        std::array<bool, 3> grant;
        std::array<bool, 3> relaunchNote;
        std::array<bool, 3> guidance;
    };
    // The restart flag gives a note only along with a screen grant; without the grant the row goes
    // back to offering "Grant". A row whose capture cannot exist offers no button but has
    // guidance, which the screen row shows in no other case.
    const Case cases[] = {
        { "nothing granted", { false, false, false, false, trustText }, { true, true, true }, { false, false, false },
            { true, true, false } },
        { "all granted", { true, true, true, false, trustText }, { false, false, false }, { false, false, false },
            { false, false, false } },
        { "screen granted, effective after a restart", { true, true, true, true, trustText }, { false, false, false },
            { false, false, true }, { false, false, false } },
        { "after a restart but not granted", { true, true, false, true, trustText }, { false, false, true },
            { false, false, false }, { false, false, false } },
        { "only accessibility missing", { true, false, true, false, trustText }, { false, true, false },
            { false, false, false }, { false, true, false } },
        // No X11 display: nothing could grant the screen context, so the row says why instead.
        { "screen capture cannot exist here", { true, true, false, false, trustText, false }, { false, false, false },
            { false, false, false }, { false, false, true } },
        { "Wayland-only session, nothing granted", { false, false, false, false, trustText, false },
            { true, true, false }, { false, false, false }, { true, true, true } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<Model::Row> rows = Model::rows(c.flags);
        ASSERT_EQ(rows.size(), 3);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(rows[i].title.toStdString());
            // Ties the enum's values to the rows' order from top to bottom, which the per-row
            // arrays above rely on.
            EXPECT_EQ(rows[i].permission, Permission(i));
            EXPECT_EQ(rows[i].showsGrantButton, c.grant[i]);
            // Where no note is due the text must be empty.
            EXPECT_EQ(rows[i].relaunchNote, c.relaunchNote[i] ? Model::relaunchNoteText : QString());
            EXPECT_EQ(!rows[i].guidance.isEmpty(), c.guidance[i]);
        }
        // The accessibility row passes on the text from the flags unchanged, while the screen row
        // has a fixed one.
        if (c.guidance[1])
            EXPECT_EQ(rows[1].guidance, trustText);
        if (c.guidance[2])
            EXPECT_EQ(rows[2].guidance, Model::screenCaptureUnavailableGuidance);
    }

    // Default flags leave the microphone ungranted, so its guidance is there to compare.
    const QList<Model::Row> rows = Model::rows({});
    EXPECT_EQ(rows[0].title, "Microphone Access");
    EXPECT_EQ(rows[0].description, "Required to record audio for transcription.");
    EXPECT_EQ(rows[0].guidance, Model::microphoneGuidance);
    EXPECT_EQ(rows[1].title, "Accessibility API");
    EXPECT_EQ(rows[1].description, "Required to register hotkeys and insert text directly.");
    EXPECT_EQ(rows[2].title, "Screen Recording");
    EXPECT_EQ(rows[2].description, "Required for context-aware transcription hints.");
}

// The tab on a real permissions manager over the desktop's fakes.
class PermissionsPrivacySettingsViewTest : public testing::Test
{
protected:
    PermissionsPrivacySettingsViewTest()
    {
        // Counts the notices for the whole life of the fixture, including any posted while the
        // manager is made, so tests can require exactly one.
        NotificationCenter::shared().addObserver(QStringLiteral("AccessibilityPermissionGranted"), &observing,
            [this](const Notification&) { ++grantedNotices; });
    }

    // An empty probe leaves the capture check at the manager's default; the restart test passes
    // one that always fails. The manager comes first because the view is constructed on it.
    void makeTab(PermissionsManager::ScreenCaptureProbe probe = {})
    {
        manager = std::make_unique<PermissionsManager>(system, accessibility, env.clock(), std::move(probe));
        tab = std::make_unique<PermissionsPrivacySettingsView>(*manager, accessibility);
        tab->resize(560, 420);
        tab->show();
    }

    PermissionRow& row(Permission permission) { return *tab->row(permission); }
    // isHidden() looks at the button's own state, so the answer does not depend on whether the
    // widgets around it are on screen.
    bool showsGrant(Permission permission) { return !row(permission).grantButton()->isHidden(); }
    bool showsGranted(Permission permission) { return !row(permission).grantedLabel()->isHidden(); }

    void keepGrab(const QString& name)
    {
        const QImage image = tab->grab().toImage();
        EXPECT_FALSE(ViewImages::keep(image, name).isEmpty());
        EXPECT_FALSE(ViewImages::isBlank(image));
    }

    TestEnvironment env;
    FakeSystemPermissions system;
    FakeAccessibility accessibility;
    int grantedNotices = 0;
    QObject observing;
    // Declared after the fakes and the clock, with the tab last, so that destruction runs the
    // other way: the view goes first, then the manager, then what they were built on.
    std::unique_ptr<PermissionsManager> manager;
    std::unique_ptr<PermissionsPrivacySettingsView> tab;
};

TEST_F(PermissionsPrivacySettingsViewTest, NothingGrantedShowsThreeGrantButtonsWithGuidance)
{
    system.microphone = MicrophoneAuthorization::denied;
    system.screenCapture = false;
    accessibility.trust = AccessibilityTrust::noDisplay;
    // Declared before makeTab() so that it covers warnings raised while the manager and the view
    // are being made.
    ExpectQtWarning unavailable(QStringLiteral("accessibility unavailable"));
    makeTab();

    for (Permission permission : { Permission::microphone, Permission::accessibility, Permission::screenRecording }) {
        EXPECT_TRUE(showsGrant(permission));
        EXPECT_FALSE(showsGranted(permission));
        EXPECT_TRUE(row(permission).relaunchNoteLabel()->isHidden());
        EXPECT_EQ(row(permission).titleLabel()->textFormat(), Qt::PlainText);
    }
    EXPECT_FALSE(row(Permission::microphone).guidanceLabel()->isHidden());
    EXPECT_TRUE(row(Permission::microphone).guidanceLabel()->text().contains("PipeWire/PulseAudio"));
    // Compared with the manager's own text instead of a literal, as the row is meant to repeat
    // what the manager reports for the current trust state.
    EXPECT_EQ(row(Permission::accessibility).guidanceLabel()->text(), manager->accessibilityStatusText());
    EXPECT_FALSE(row(Permission::accessibility).guidanceLabel()->isHidden());
    // Capture is refused here but could exist, so this row offers "Grant" and has nothing to
    // explain.
    EXPECT_TRUE(row(Permission::screenRecording).guidanceLabel()->isHidden());
    keepGrab(QStringLiteral("settings-permissions-missing"));

    // Grants made outside the tab reach it through the manager, each row by itself.
    system.microphone = MicrophoneAuthorization::authorized;
    accessibility.trust = AccessibilityTrust::trusted;
    system.screenCapture = true;
    // Changing the fakes alone tells nobody; this check makes the manager read them again, and the
    // view has to follow without being rebuilt.
    manager->checkAllPermissions();
    for (Permission permission : { Permission::microphone, Permission::accessibility, Permission::screenRecording }) {
        EXPECT_FALSE(showsGrant(permission));
        EXPECT_TRUE(showsGranted(permission));
        EXPECT_TRUE(row(permission).guidanceLabel()->isHidden());
    }
    keepGrab(QStringLiteral("settings-permissions-granted"));
}

TEST_F(PermissionsPrivacySettingsViewTest, GrantButtonsStartTheirPermissionsGrant)
{
    system.microphone = MicrophoneAuthorization::denied;
    system.screenCapture = false;
    accessibility.trust = AccessibilityTrust::notGranted;
    ExpectQtWarning unavailable(QStringLiteral("accessibility unavailable"));
    makeTab();

    // Microphone refused: the pane is asked for (this desktop has none) and the row stays on "Grant";
    // once a microphone is there, the next press turns it.
    row(Permission::microphone).grantButton()->click();
    // Exactly one pane after one press. The request is recorded by the fake, so no real settings
    // window is involved.
    EXPECT_EQ(system.openedPanes, QList<QUrl>({ QUrl(PermissionsManager::microphonePaneURL) }));
    EXPECT_TRUE(showsGrant(Permission::microphone));
    // No check is run in between: the press itself has to find the new answer.
    system.microphone = MicrophoneAuthorization::authorized;
    row(Permission::microphone).grantButton()->click();
    EXPECT_TRUE(showsGranted(Permission::microphone));

    // Accessibility not trusted: the prompt, then the watch turns the row once trust is given.
    row(Permission::accessibility).grantButton()->click();
    // The prompt only asks. The row turns later, when the watch sees the trust on its next round,
    // which moving the clock by one interval brings about.
    EXPECT_EQ(accessibility.requestCount, 1);
    accessibility.trust = AccessibilityTrust::trusted;
    env.clock().advance(PermissionsManager::watchInterval);
    EXPECT_TRUE(showsGranted(Permission::accessibility));
    // One grant must post one notice, however many checks see the trust afterwards.
    EXPECT_EQ(grantedNotices, 1);

    // Screen recording: the prompt the first time, the pane after.
    row(Permission::screenRecording).grantButton()->click();
    EXPECT_EQ(system.screenCaptureRequestCount, 1);
    row(Permission::screenRecording).grantButton()->click();
    // Looks at the last pane because the microphone press has already put one in the list. The
    // permission is still refused, so the button has to stay.
    EXPECT_EQ(system.openedPanes.last(), QUrl(PermissionsManager::screenRecordingPaneURL));
    EXPECT_TRUE(showsGrant(Permission::screenRecording));
}

TEST_F(PermissionsPrivacySettingsViewTest, AccessibilityTrustedBeforeTheFlagTurnsWithoutAPrompt)
{
    accessibility.trust = AccessibilityTrust::notGranted;
    ExpectQtWarning unavailable(QStringLiteral("accessibility unavailable"));
    makeTab();
    ASSERT_TRUE(showsGrant(Permission::accessibility));

    // Trust arrives without the clock moving, so the manager's flag is still false when the button
    // is pressed. The press must notice this, skip the prompt and still post the notice.
    accessibility.trust = AccessibilityTrust::trusted;
    row(Permission::accessibility).grantButton()->click();
    EXPECT_EQ(accessibility.requestCount, 0);
    EXPECT_TRUE(manager->hasAccessibilityPermission());
    EXPECT_TRUE(showsGranted(Permission::accessibility));
    EXPECT_EQ(grantedNotices, 1);
}

// The screen context follows the X11 display: while none answers there is neither "Grant" nor
// "Granted", only why; a display that appears later (XWayland started) is found by the poll.
TEST_F(PermissionsPrivacySettingsViewTest, ScreenCaptureThatCannotExistHereIsExplainedInsteadOfOffered)
{
    system.screenCapture = false;
    makeTab();
    ASSERT_TRUE(showsGrant(Permission::screenRecording)) << "a display answers: Grant re-checks";

    // From here the screen is not merely refused but impossible, and one watch interval is enough
    // for the manager to find out.
    system.screenCaptureCanExist = false;
    env.clock().advance(PermissionsManager::watchInterval);
    EXPECT_FALSE(manager->screenCaptureAvailable());
    EXPECT_FALSE(showsGrant(Permission::screenRecording));
    EXPECT_FALSE(showsGranted(Permission::screenRecording));
    // The pointer is used again after the display returns, so the row must update this label in
    // place and not replace it.
    QLabel* guidance = row(Permission::screenRecording).guidanceLabel();
    EXPECT_FALSE(guidance->isHidden());
    EXPECT_EQ(guidance->text(), Model::screenCaptureUnavailableGuidance);
    EXPECT_EQ(guidance->textFormat(), Qt::PlainText);
    keepGrab(QStringLiteral("settings-permissions-no-screen-context"));

    system.screenCaptureCanExist = true;
    // Both answers change together: a display that exists but refuses capture would bring back
    // "Grant" instead of "Granted".
    system.screenCapture = true;
    env.clock().advance(PermissionsManager::watchInterval);
    EXPECT_TRUE(showsGranted(Permission::screenRecording));
    EXPECT_TRUE(guidance->isHidden());
}

TEST_F(PermissionsPrivacySettingsViewTest, ScreenCaptureEffectiveOnlyAfterARestartShowsTheNote)
{
    // Granted, but the live capture never works in this process.
    makeTab([]() -> QCoro::Task<bool> { co_return false; });
    // The permission itself is granted from the start, so no note is due until the manager has
    // given up on live capture.
    EXPECT_TRUE(showsGranted(Permission::screenRecording));
    EXPECT_TRUE(row(Permission::screenRecording).relaunchNoteLabel()->isHidden());

    // Moves the fake clock far enough for the manager to conclude that capture works only after a
    // relaunch; the assertion stops the test here if it has not.
    env.clock().advance(40000);
    ASSERT_TRUE(manager->screenCaptureActivatesAfterRelaunch());
    QLabel* note = row(Permission::screenRecording).relaunchNoteLabel();
    EXPECT_FALSE(note->isHidden());
    // Spelled out in full, unlike in the model test, so a change to the wording must be made here
    // as well.
    EXPECT_EQ(note->text(), "Granted — takes effect next time Sayloren starts.");
    EXPECT_TRUE(showsGranted(Permission::screenRecording));
    // The note belongs to screen recording alone and must not spread to the other rows.
    for (Permission permission : { Permission::microphone, Permission::accessibility })
        EXPECT_TRUE(row(permission).relaunchNoteLabel()->isHidden());
    keepGrab(QStringLiteral("settings-permissions-after-restart"));
}

} // namespace
