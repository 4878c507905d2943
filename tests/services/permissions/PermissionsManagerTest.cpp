/*
 * Drives the permission manager through fakes for accessibility and system permissions, with a
 * clock that the tests advance by hand. The manager checks its permissions while it is being made,
 * so a test sets the fakes first and then calls makeManager(). From there a missing permission is
 * polled every two seconds until it is granted, while granted screen capture is tried out by a
 * probe that is repeated at growing intervals. The tests read the outcome from the manager's
 * flags, its signals, the shared notification center and the number of calls the fakes have
 * counted.
 */
#include "services/permissions/PermissionsManager.h"

#include "core/Clock.h"
#include "platform/NotificationCenter.h"
#include "support/QtWarnings.h"
#include "support/SignalCounter.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeAccessibility.h"
#include "support/fakes/FakeSystemPermissions.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

namespace {

class PermissionsManagerTest : public ::testing::Test
{
protected:
    PermissionsManagerTest()
    {
        // The observer is added before a test can make a manager, because the grant may be posted
        // while the manager is being made and a later observer would miss it.
        NotificationCenter::shared().addObserver(QStringLiteral("AccessibilityPermissionGranted"), &observing,
            [this](const Notification&) { ++grantedNotices; });
    }

    std::unique_ptr<PermissionsManager> makeManager(PermissionsManager::ScreenCaptureProbe probe = {})
    {
        return std::make_unique<PermissionsManager>(system, accessibility, env.clock(), std::move(probe));
    }

    // A probe that fails `failures` times, then works, noting the seconds since the start of each call.
    PermissionsManager::ScreenCaptureProbe scriptedProbe(int failures)
    {
        return [this, failures]() -> QCoro::Task<bool> {
            // The call is noted before it is judged, so the size already includes it. With one
            // failure, the first call compares 1 > 1 and fails, the second compares 2 > 1 and
            // works.
            probeTimes.push_back(start.secsTo(env.clock().now()));
            co_return int(probeTimes.size()) > failures;
        };
    }

    TestEnvironment env;
    FakeSystemPermissions system;
    FakeAccessibility accessibility;
    // This reads the clock of env, so it must stay declared after env. Probe times are counted
    // from here, and a test may move it.
    QDateTime start = env.clock().now();
    std::vector<qint64> probeTimes;
    int grantedNotices = 0;
    // The shared center outlives the test; the observer goes with this object, before what it fills.
    QObject observing;
};

TEST_F(PermissionsManagerTest, TrustAtCreationIsAnnouncedOnceAndNeedsNoWatch)
{
    auto manager = makeManager();
    EXPECT_TRUE(manager->hasAccessibilityPermission());
    EXPECT_TRUE(manager->hasMicrophonePermission());
    EXPECT_EQ(grantedNotices, 1);

    // This observer joins after the grant was posted at creation. It must hear nothing, since
    // neither the passing time nor a further check posts the grant again.
    int lateObserver = 0;
    QObject lateContext;
    NotificationCenter::shared().addObserver(
        QStringLiteral("AccessibilityPermissionGranted"), &lateContext, [&](const Notification&) { ++lateObserver; });
    const int checks = accessibility.checkCount;
    // Ten seconds would hold five ticks of a two-second watch, so an unchanged count means that no
    // watch runs.
    env.clock().advance(10000);
    EXPECT_EQ(accessibility.checkCount, checks);
    manager->checkAllPermissions();
    EXPECT_EQ(grantedNotices, 1);
    EXPECT_EQ(lateObserver, 0);
}

TEST_F(PermissionsManagerTest, GrantDuringTheWatchIsNoticedOnTheNextTickAndStopsIt)
{
    accessibility.trust = AccessibilityTrust::missingExtensions;
    // The expected warning is set up before the manager is made, because the first check already
    // logs it.
    ExpectQtWarning unavailable("accessibility unavailable");
    auto manager = makeManager();
    EXPECT_FALSE(manager->hasAccessibilityPermission());
    const int checks = accessibility.checkCount;
    // One millisecond short of the tick nothing is checked; the next millisecond completes the
    // 2000 and brings exactly one check.
    env.clock().advance(1999);
    EXPECT_EQ(accessibility.checkCount, checks);
    env.clock().advance(1);
    EXPECT_EQ(accessibility.checkCount, checks + 1);
    // Asking again does not add a second watch.
    manager->requestAccessibilityPermission();
    EXPECT_EQ(accessibility.requestCount, 1);
    // The count is taken anew because the request may have checked by itself. Two watches would
    // add two checks in the next two seconds, not one.
    const int afterRequest = accessibility.checkCount;
    env.clock().advance(2000);
    EXPECT_EQ(accessibility.checkCount, afterRequest + 1);

    accessibility.trust = AccessibilityTrust::trusted;
    SignalCounter changed(manager.get(), &PermissionsManager::hasAccessibilityPermissionChanged);
    // A single tick finds the grant, changes the flag, sends the signal and posts the notice.
    // After it the watch is over: the twenty seconds below would otherwise hold ten more checks.
    env.clock().advance(2000);
    EXPECT_TRUE(manager->hasAccessibilityPermission());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(grantedNotices, 1);
    const int stopped = accessibility.checkCount;
    env.clock().advance(20000);
    EXPECT_EQ(accessibility.checkCount, stopped);
    // A direct check that finds the same trust again must not post a second grant.
    manager->checkAccessibilityPermission();
    EXPECT_EQ(grantedNotices, 1);
}

TEST_F(PermissionsManagerTest, NoX11DisplayIsSaidOnceInTheLogAndInTheState)
{
    accessibility.trust = AccessibilityTrust::noDisplay;
    system.screenCapture = false;
    system.screenCaptureCanExist = false;
    ExpectQtWarning unavailable("accessibility unavailable: No X11 display is reachable");
    ExpectQtWarning screenState("screen preflight=false available=false", true);
    auto manager = makeManager();
    // Five ticks pass with the same answer, so a message logged on each poll would be matched more
    // than once.
    env.clock().advance(10000);
    EXPECT_EQ(unavailable.matched(), 1) << "logged on the change, not on every poll";
    EXPECT_EQ(screenState.matched(), 1) << "the screen check is logged on the change too";
    EXPECT_FALSE(manager->screenCaptureAvailable());
    EXPECT_FALSE(manager->hasAccessibilityPermission());
    // The permission flag is merely false here; the trust value keeps the reason, which the status
    // text needs.
    EXPECT_EQ(manager->accessibilityTrust(), AccessibilityTrust::noDisplay);
    EXPECT_TRUE(manager->accessibilityStatusText().contains(QStringLiteral("clipboard")));
    EXPECT_FALSE(manager->hasScreenRecordingPermission());
    EXPECT_EQ(grantedNotices, 0);

    // XWayland appearing later is picked up by the poll.
    SignalCounter trustChanged(manager.get(), &PermissionsManager::accessibilityTrustChanged);
    accessibility.trust = AccessibilityTrust::trusted;
    env.clock().advance(2000);
    EXPECT_EQ(manager->accessibilityTrust(), AccessibilityTrust::trusted);
    EXPECT_EQ(trustChanged.count(), 1);
    EXPECT_EQ(grantedNotices, 1);
}

TEST_F(PermissionsManagerTest, CaptureThatNeverWorksEndsPendingRelaunchAfterFiveProbes)
{
    auto manager = makeManager(scriptedProbe(99));
    // Permission and working capture are separate things: the permission is reported as granted
    // although every probe fails.
    EXPECT_TRUE(manager->hasScreenRecordingPermission());
    // The waits between probes are 2, 5, 10 and 20 seconds, which gives starts at 0, 2, 7, 17 and
    // 37. After 36 seconds the fifth is still to come, so the relaunch flag must not be set yet.
    env.clock().advance(36000);
    EXPECT_EQ(probeTimes, (std::vector<qint64> { 0, 2, 7, 17 }));
    EXPECT_FALSE(manager->screenCaptureActivatesAfterRelaunch());
    env.clock().advance(1000);
    EXPECT_EQ(probeTimes, (std::vector<qint64> { 0, 2, 7, 17, 37 }));
    EXPECT_FALSE(manager->screenCaptureActive());
    EXPECT_TRUE(manager->screenCaptureActivatesAfterRelaunch());
    // The series ends with the fifth failure, so a long wait adds no sixth probe.
    env.clock().advance(100000);
    EXPECT_EQ(probeTimes.size(), 5u);

    // The next check that finds access probes again, keeping the flags until it answers.
    start = env.clock().now();
    manager->checkScreenRecordingPermission();
    EXPECT_EQ(probeTimes.size(), 6u);
    EXPECT_TRUE(manager->screenCaptureActivatesAfterRelaunch());
}

TEST_F(PermissionsManagerTest, CaptureThatWorksOnTheSecondProbeIsActive)
{
    // The probe fails at 0 seconds and works at 2, so the series stops there and no relaunch is
    // asked for.
    auto manager = makeManager(scriptedProbe(1));
    env.clock().advance(2000);
    EXPECT_TRUE(manager->screenCaptureActive());
    EXPECT_FALSE(manager->screenCaptureActivatesAfterRelaunch());
    // Once active, later checks do not probe again.
    manager->checkScreenRecordingPermission();
    env.clock().advance(60000);
    EXPECT_EQ(probeTimes.size(), 2u);
}

TEST_F(PermissionsManagerTest, RevocationCancelsTheProbeAndStartsTheWatch)
{
    auto manager = makeManager(scriptedProbe(99));
    // Probes ran at 0 and 2 seconds and the next is due at 7, so the revocation falls into a wait.
    // That third probe must not run.
    env.clock().advance(2000);
    ASSERT_EQ(probeTimes.size(), 2u);
    system.screenCapture = false;
    manager->checkScreenRecordingPermission();
    EXPECT_FALSE(manager->hasScreenRecordingPermission());
    EXPECT_FALSE(manager->screenCaptureActive());
    EXPECT_FALSE(manager->screenCaptureActivatesAfterRelaunch());
    // Counted after the direct check above, so that the difference below holds nothing but the
    // ticks of the watch.
    const int preflights = system.preflightCount;
    env.clock().advance(60000);
    EXPECT_EQ(probeTimes.size(), 2u);
    EXPECT_FALSE(manager->screenCaptureActivatesAfterRelaunch());
    // One check per tick, one tick every 2 s.
    EXPECT_EQ(system.preflightCount - preflights, 30);
}

TEST_F(PermissionsManagerTest, RevocationWhileAProbeIsInFlightIgnoresItsLateAnswer)
{
    // This probe starts with the manager and answers true a second later. The permission is
    // withdrawn in between, and the late answer must not mark capture as active.
    auto manager = makeManager([this]() -> QCoro::Task<bool> {
        co_await env.clock().sleep(1000);
        co_return true;
    });
    system.screenCapture = false;
    manager->checkScreenRecordingPermission();
    env.clock().advance(1000);
    EXPECT_FALSE(manager->screenCaptureActive());
    EXPECT_FALSE(manager->hasScreenRecordingPermission());
}

TEST_F(PermissionsManagerTest, ScreenRecordingRequestPromptsOnceThenOpensThePane)
{
    system.screenCapture = false;
    auto manager = makeManager();
    manager->requestScreenRecordingPermission();
    EXPECT_EQ(system.screenCaptureRequestCount, 1);
    EXPECT_TRUE(system.openedPanes.isEmpty());
    // The system prompt is used for the first request only; a second request while access is still
    // missing opens the settings pane instead.
    manager->requestScreenRecordingPermission();
    EXPECT_EQ(system.screenCaptureRequestCount, 1);
    EXPECT_EQ(system.openedPanes, QList<QUrl> { QUrl(PermissionsManager::screenRecordingPaneURL) });
    // Still one watch: one check per tick.
    const int preflights = system.preflightCount;
    env.clock().advance(2000);
    EXPECT_EQ(system.preflightCount - preflights, 1);

    system.screenCapture = true;
    // The tick that finds the grant also ends the watch, so the ten seconds below add no
    // preflight.
    env.clock().advance(2000);
    EXPECT_TRUE(manager->hasScreenRecordingPermission());
    const int granted = system.preflightCount;
    env.clock().advance(10000);
    EXPECT_EQ(system.preflightCount, granted);
}

TEST_F(PermissionsManagerTest, DeniedMicrophoneOpensThePaneAndReportsFalse)
{
    for (const auto status : { MicrophoneAuthorization::denied, MicrophoneAuthorization::restricted }) {
        system.microphone = status;
        // Both rounds share one fake, so the pane opened in the first must be cleared before the
        // second is checked.
        system.openedPanes.clear();
        auto manager = makeManager();
        // An optional tells "not answered yet" from "answered false". The answer is expected as
        // soon as the request returns, without any system prompt.
        std::optional<bool> answer;
        manager->requestMicrophonePermission([&](bool granted) { answer = granted; });
        EXPECT_EQ(answer, false);
        EXPECT_FALSE(manager->hasMicrophonePermission());
        EXPECT_EQ(system.openedPanes, QList<QUrl> { QUrl(PermissionsManager::microphonePaneURL) });
        EXPECT_EQ(system.microphoneRequestCount, 0);
    }
}

TEST_F(PermissionsManagerTest, MicrophoneAnswerFromAnotherThreadLandsOnTheMainThread)
{
    system.microphone = MicrophoneAuthorization::notDetermined;
    auto manager = makeManager();
    std::optional<bool> answer;
    QThread* answeredOn = nullptr;
    manager->requestMicrophonePermission([&](bool granted) {
        answer = granted;
        answeredOn = QThread::currentThread();
    });
    ASSERT_EQ(system.microphoneRequestCount, 1);
    std::unique_ptr<QThread> thread(QThread::create([this] { system.pendingMicrophoneCompletion(true); }));
    thread->start();
    thread->wait();
    // The worker has finished, yet the callback has not run: the answer is handed to the main
    // thread and arrives only once the wait below lets queued work run.
    EXPECT_FALSE(answer.has_value());
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer, true);
    EXPECT_EQ(answeredOn, QCoreApplication::instance()->thread());
    EXPECT_TRUE(manager->hasMicrophonePermission());
}

TEST_F(PermissionsManagerTest, RepeatedEqualChecksNotifyNothing)
{
    auto manager = makeManager();
    // The counters are attached after creation, so what the first checks changed is not counted.
    SignalCounter microphone(manager.get(), &PermissionsManager::hasMicrophonePermissionChanged);
    SignalCounter accessibilityFlag(manager.get(), &PermissionsManager::hasAccessibilityPermissionChanged);
    SignalCounter screen(manager.get(), &PermissionsManager::hasScreenRecordingPermissionChanged);
    manager->checkAllPermissions();
    manager->applicationDidBecomeActive();
    EXPECT_EQ(microphone.count() + accessibilityFlag.count() + screen.count(), 0);

    // An authorized request writes its flag even when unchanged.
    manager->requestMicrophonePermission({});
    EXPECT_EQ(microphone.count(), 1);
}

} // namespace
