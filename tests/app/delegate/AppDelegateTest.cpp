/*
 * Starts the application delegate in a test environment and checks what a launch decides: whether
 * to wait for a process it replaces, whether to take the instance lock or give way to the running
 * instance, and in which order it creates its services. Other instances are played by a helper
 * process that competes for the lock at the same socket path and prints a line for what happens to
 * it. The delegate's pauses are recorded instead of slept, and its clock is moved by hand. The
 * launch tests log the provider calls and policy changes in one list.
 */
#include "app/delegate/AppDelegate.h"

#include "core/Clock.h"
#include "platform/ApplicationActivation.h"
#include "platform/InstanceLock.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/keychain/InMemoryKeychainStore.h"
#include "services/notices/NotificationManager.h"
#include "services/settings/AppSettings.h"
#include "services/settings/OnboardingStateStore.h"
#include "services/text/ClipboardHistoryManager.h"
#include "services/updates/UpdateManager.h"
#include "support/HelperProcess.h"
#include "support/LocalHttpServer.h"
#include "support/SignalCounter.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakePasteboard.h"
#include "support/fakes/FakeSessionPresenter.h"
#include "support/fakes/FakeWorkspace.h"
#include "support/fakes/LoopbackFeedAddresses.h"
#include "support/fakes/RecordingUrlOpener.h"
#include "support/fakes/RecordingUserNotifications.h"
#include "ui/ApplicationWindows.h"

#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
// The helper takes a lock path, prints "primary" or "secondary" for the role it got, and prints
// "activated" when a later launch asks it to come forward. It runs until its input is closed.
const QString kHelper = QStringLiteral("instance_lock_helper");

// Delivers the posted events and then handles whatever else is ready, without waiting for more to
// arrive.
void runNextTurn()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}
} // namespace

class AppDelegateTest : public testing::Test
{
protected:
    // The helpers get this same path, so they and the delegate compete for one lock.
    QString socketPath() const { return InstanceLock::defaultServerPath(); }

    // A launch with these arguments and environment; nothing of the ui but what a test adds.
    std::unique_ptr<AppDelegate> makeDelegate(const QStringList& arguments = {},
        const QProcessEnvironment& environment = QProcessEnvironment(QProcessEnvironment::InheritFromParent))
    {
        // Kept in the fixture so that the store outlives the delegate made over it. A second call
        // replaces it, so the earlier delegate should be gone by then, as in the loop over test
        // launches.
        onboarding = std::make_unique<OnboardingStateStore>(
            UserDefaults::standard(), arguments, OnboardingStateStore::Environment {});
        AppDelegate::Dependencies deps { *onboarding, NotificationCenter::shared(), env.clock(), activation, arguments,
            environment, socketPath() };
        // Records the pause and returns at once, so a full wait of 40 pauses takes no real time
        // and can be counted.
        deps.sleep = [this](int milliseconds) { sleeps.append(milliseconds); };
        return std::make_unique<AppDelegate>(std::move(deps));
    }

    TestEnvironment env;
    // Declared before the windows, which are built over it.
    ApplicationActivation activation;
    // The ui's windows, following the delegate a test makes.
    ApplicationWindows windows { { NotificationCenter::shared(), activation } };
    std::unique_ptr<OnboardingStateStore> onboarding;
    QList<int> sleeps;
};

TEST(RelaunchWaitPid, TakesOnlyAStrictDecimalProcessIdAfterTheFirstFlag)
{
    struct Case
    {
        QStringList arguments;
        std::optional<pid_t> expected;
    };
    // The number must fit a process id: 2147483647 is the largest 32-bit value and is taken, one
    // more is refused. A leading plus is accepted, a leading space or trailing letter is not. When
    // the flag is repeated, the first one counts.
    const Case cases[] = {
        { { "sayloren", "--relaunch-wait-pid", "4242" }, 4242 },
        { { "sayloren", "--relaunch-wait-pid", "+17" }, 17 },
        { { "sayloren", "--relaunch-wait-pid", "2147483647" }, 2147483647 },
        { { "sayloren", "--relaunch-wait-pid", "7", "--relaunch-wait-pid", "9" }, 7 },
        { { "sayloren", "--relaunch-wait-pid", "abc" }, std::nullopt },
        { { "sayloren", "--relaunch-wait-pid" }, std::nullopt },
        { { "sayloren", "--relaunch-wait-pid", " 12" }, std::nullopt },
        { { "sayloren", "--relaunch-wait-pid", "12a" }, std::nullopt },
        { { "sayloren", "--relaunch-wait-pid", "2147483648" }, std::nullopt },
        { { "sayloren", "--relaunch-wait-pid", "" }, std::nullopt },
        // kill() takes these for process groups or every process: never a process to wait for.
        { { "sayloren", "--relaunch-wait-pid", "0" }, std::nullopt },
        { { "sayloren", "--relaunch-wait-pid", "-1" }, std::nullopt },
        { { "sayloren", "4242" }, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(AppDelegate::relaunchWaitPid(c.arguments), c.expected);
    }
}

TEST_F(AppDelegateTest, RelaunchWaitEndsOnceTheProcessHasExited)
{
    HelperProcess replaced(kHelper, { env.path("replaced") });
    // Waiting for this line makes sure that the process is up before the first probe.
    ASSERT_EQ(replaced.readLine(), "primary");
    const auto pid = static_cast<pid_t>(replaced.processId());

    // The process ends (and is reaped) during the third pause.
    int pauses = 0;
    // A pause follows each probe that finds the process alive. Probes 1 to 3 find it, it ends in
    // the third pause, and probe 4 misses it: 4 probes and 3 pauses.
    const int probes = AppDelegate::waitForProcessExit(pid, &AppDelegate::canSignalProcess, [&](int milliseconds) {
        EXPECT_EQ(milliseconds, 50);
        if (++pauses == 3) {
            replaced.closeInput();
            // An exited child can still be signalled until it is reaped. Without this wait the
            // next probe could still find it.
            ASSERT_TRUE(replaced.waitForExit());
        }
    });
    EXPECT_EQ(pauses, 3);
    EXPECT_EQ(probes, 4);
}

TEST_F(AppDelegateTest, RelaunchWaitGivesUpAfterFortyProbesOfALiveProcess)
{
    HelperProcess stuck(kHelper, { env.path("stuck") });
    ASSERT_EQ(stuck.readLine(), "primary");
    int pauses = 0;
    const int probes = AppDelegate::waitForProcessExit(
        static_cast<pid_t>(stuck.processId()), &AppDelegate::canSignalProcess, [&](int) { ++pauses; });
    // The last probe is followed by a pause too, so both counts are 40. At 50 ms a pause that is a
    // wait of two seconds.
    EXPECT_EQ(probes, 40);
    EXPECT_EQ(pauses, 40);
    // Giving up leaves the other process running.
    EXPECT_TRUE(AppDelegate::canSignalProcess(static_cast<pid_t>(stuck.processId())));
}

TEST_F(AppDelegateTest, FirstLaunchTakesTheLockAndComesForwardForALaterOne)
{
    auto delegate = makeDelegate({ "sayloren" });
    ASSERT_EQ(delegate->claimInstance(), AppDelegate::LaunchDecision::proceed);
    EXPECT_TRUE(delegate->isPrimaryInstance());
    EXPECT_TRUE(sleeps.isEmpty());

    // The user had closed the main window; the later launch brings it back.
    QWidget window;
    windows.addSceneWindow(&window);
    // Connects the windows to the delegate, so that its signal about a later launch shows the
    // hidden main window.
    windows.followLaunch(*delegate);
    // Attached before the later launch starts, so its request cannot be missed.
    SignalCounter activated(delegate.get(), &AppDelegate::activatedByLaterLaunch);
    HelperProcess later(kHelper, { socketPath() });
    EXPECT_EQ(later.readLine(), "secondary");
    ASSERT_TRUE(activated.waitFor(1));
    EXPECT_EQ(activation.activationCount(), 1);
    EXPECT_TRUE(window.isVisible());
}

TEST_F(AppDelegateTest, SecondLaunchActivatesTheRunningInstanceAndMustEnd)
{
    HelperProcess running(kHelper, { socketPath() });
    // The helper must hold the lock before the delegate tries for it, otherwise the delegate could
    // become the primary itself.
    ASSERT_EQ(running.readLine(), "primary");

    auto delegate = makeDelegate({ "sayloren" });
    EXPECT_EQ(delegate->claimInstance(), AppDelegate::LaunchDecision::terminate);
    EXPECT_FALSE(delegate->isPrimaryInstance());
    EXPECT_EQ(running.readLine(), "activated");
    // A launch that has to end creates no status item.
    EXPECT_EQ(delegate->statusBarController(), nullptr);
}

TEST_F(AppDelegateTest, TestLaunchesRunBesideTheRunningInstanceWithoutActivatingIt)
{
    // The running instance is a lock in this process and not a helper, so its activation requests
    // can be counted directly.
    InstanceLock running(socketPath());
    // A failed acquire counts as secondary and so fails the assertion.
    ASSERT_EQ(running.acquire().valueOr(InstanceLock::Role::secondary), InstanceLock::Role::primary);
    SignalCounter activations(&running, &InstanceLock::activationRequested);

    struct Case
    {
        QString name;
        QStringList arguments;
        QStringList variables;
    };
    const Case cases[] = {
        { "interface-test argument", { "sayloren", "--ui-test-force-onboarding" }, {} },
        { "interface-test variable, empty value", { "sayloren" }, { "SAYLOREN_UI_TEST_FORCE_ONBOARDING" } },
        { "test host configuration", { "sayloren" }, { "XCTestConfigurationFilePath" } },
        { "test host session", { "sayloren" }, { "XCTestSessionIdentifier" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Starts empty instead of inheriting, so that variables of the surrounding test run cannot
        // decide the outcome.
        QProcessEnvironment environment;
        for (const QString& name : c.variables)
            environment.insert(name, QString());
        auto delegate = makeDelegate(c.arguments, environment);
        EXPECT_EQ(delegate->claimInstance(), AppDelegate::LaunchDecision::proceed);
        EXPECT_FALSE(delegate->isPrimaryInstance());
        // Gives a wrongly sent activation request the chance to arrive before the count is
        // checked.
        runNextTurn();
    }
    EXPECT_EQ(activations.count(), 0);
    EXPECT_TRUE(running.isPrimary());
}

TEST_F(AppDelegateTest, ProcessBeingReplacedIsNotTakenForAnotherInstance)
{
    HelperProcess replaced(kHelper, { socketPath() });
    ASSERT_EQ(replaced.readLine(), "primary");
    const QString pid = QString::number(replaced.processId());

    auto delegate = makeDelegate({ "sayloren", "--relaunch-wait-pid", pid });
    EXPECT_EQ(delegate->claimInstance(), AppDelegate::LaunchDecision::proceed);
    // The helper stays alive, so the whole wait is used up. The launch then goes on without the
    // lock instead of ending, since the holder is the process it replaces.
    EXPECT_EQ(sleeps.size(), 40);
    EXPECT_FALSE(delegate->isPrimaryInstance());

    // Once the replaced process has gone, the new instance takes the lock over.
    replaced.closeInput();
    ASSERT_TRUE(replaced.waitForExit());
    // The delegate tries for the lock again on the test clock. One second is enough for it to
    // succeed once the holder has gone.
    env.clock().advance(1000);
    EXPECT_TRUE(delegate->isPrimaryInstance());
    // The replaced process was never asked to come forward.
    EXPECT_EQ(replaced.readLine(), std::nullopt);
}

TEST_F(AppDelegateTest, UnparseableWaitArgumentMeansNoWaitAndNoExclusion)
{
    HelperProcess running(kHelper, { socketPath() });
    ASSERT_EQ(running.readLine(), "primary");
    // "soon" is no process id, so this counts as an ordinary launch: it does not pause, and it
    // brings the running instance forward and ends.
    auto delegate = makeDelegate({ "sayloren", "--relaunch-wait-pid", "soon" });
    EXPECT_EQ(delegate->claimInstance(), AppDelegate::LaunchDecision::terminate);
    EXPECT_TRUE(sleeps.isEmpty());
    EXPECT_EQ(running.readLine(), "activated");
}

// Adds the services a full launch asks for. Each provider writes its name to steps when it is
// called, so the list shows both the order and any repeated request.
class AppDelegateLaunchTest : public AppDelegateTest
{
protected:
    AppDelegateLaunchTest()
    {
        // The update feed comes from a server inside the test, so a check needs no outside
        // network.
        server.serveFile(
            "/newer.xml", QStringLiteral(SAYLOREN_TEST_DATA_DIR "/appcast/newer.xml"), "application/rss+xml");
        settings
            = std::make_unique<AppSettings>(UserDefaults::standard(), InMemoryKeychainStore::shared(), env.clock());
        notices = std::make_unique<NotificationManager>(center, *settings, pasteboard);
    }

    std::unique_ptr<AppDelegate> makeLaunchingDelegate()
    {
        // The order the providers are asked in is the launch order.
        onboarding = std::make_unique<OnboardingStateStore>(
            UserDefaults::standard(), QStringList { "sayloren" }, OnboardingStateStore::Environment {});
        AppDelegate::Dependencies deps { *onboarding, NotificationCenter::shared(), env.clock(), activation,
            { "sayloren" }, QProcessEnvironment(), socketPath() };
        deps.updateManager = [this] {
            steps.append("updates");
            // Created on the first request and handed out again later, while every request is
            // logged. Until a launch has asked for it, updates is null.
            if (!updates) {
                updates = std::make_unique<UpdateManager>(UserDefaults::standard(), env.clock(),
                    Updater::Options { server.url("/newer.xml"), "87", LoopbackFeedAddresses::make() }, opener);
            }
            return updates.get();
        };
        deps.notificationManager = [this] {
            steps.append("notices");
            return notices.get();
        };
        deps.makeStatusBarController = [this](QObject* parent) -> SessionPresenter* {
            steps.append("status item");
            auto* presenter = new FakeSessionPresenter();
            // The parent passed in owns the presenter and deletes it.
            presenter->setParent(parent);
            return presenter;
        };
        deps.clipboardHistory = [this] {
            steps.append("clipboard history");
            if (!clipboardHistory)
                clipboardHistory = std::make_unique<ClipboardHistoryManager>(pasteboard, workspace, env.clock());
            return clipboardHistory.get();
        };
        // Policy changes go into the same list, which fixes their place among the provider calls.
        QObject::connect(&activation, &ApplicationActivation::activationPolicyChanged, &activation,
            [this](ActivationPolicy policy) { steps.append("policy " + activationPolicyName(policy)); });
        return std::make_unique<AppDelegate>(std::move(deps));
    }

    // The order of these members matters: the managers come after the server, opener, settings and
    // pasteboard they are built over, and so are destroyed before them.
    LocalHttpServer server;
    RecordingUrlOpener opener;
    RecordingUserNotifications center;
    std::unique_ptr<AppSettings> settings;
    FakePasteboard pasteboard;
    std::unique_ptr<NotificationManager> notices;
    std::unique_ptr<UpdateManager> updates;
    FakeWorkspace workspace;
    std::unique_ptr<ClipboardHistoryManager> clipboardHistory;
    QStringList steps;
};

TEST_F(AppDelegateLaunchTest, FirstRunLaunchCreatesTheServicesInOrderWithTheRegularPolicy)
{
    auto delegate = makeLaunchingDelegate();
    QWidget window;
    // Differs from the 960 by 720 of a later launch, so the check at the end shows that a first
    // run leaves the window's size alone.
    window.resize(700, 650);
    windows.addSceneWindow(&window);
    windows.followLaunch(*delegate);

    delegate->applicationDidFinishLaunching();
    runNextTurn();

    // The notice poster asks for the notification manager only when a notice is posted.
    EXPECT_EQ(steps, (QStringList { "updates", "status item", "clipboard history", "notices", "policy regular" }));
    ASSERT_NE(delegate->statusBarController(), nullptr);
    // The clipboard is followed from now on.
    workspace.setFrontmostApplication(FakeWorkspace::application(QStringLiteral("org.example.Editor")));
    pasteboard.copyTextFromOtherApplication(QStringLiteral("copied after the launch"));
    runNextTurn();
    ASSERT_EQ(clipboardHistory->entries().size(), 1);
    EXPECT_EQ(clipboardHistory->entries().first().text, QStringLiteral("copied after the launch"));
    EXPECT_EQ(center.categorySets.size(), 1);
    EXPECT_EQ(activation.activationPolicy(), ActivationPolicy::regular);
    EXPECT_EQ(window.size(), QSize(700, 650));
}

TEST_F(AppDelegateLaunchTest, LaterLaunchSizesTheDashboardOnTheNextTurnWithoutBringingItForward)
{
    // Set before the delegate is made, because the onboarding store is built over these defaults
    // at that moment.
    UserDefaults::standard().setBool("hasCompletedOnboarding", true);
    auto delegate = makeLaunchingDelegate();
    QWidget window;
    window.resize(400, 300);
    windows.addSceneWindow(&window);
    windows.followLaunch(*delegate);

    delegate->applicationDidFinishLaunching();
    // Still the old size: the resizing waits for the next turn of the event loop.
    EXPECT_EQ(window.size(), QSize(400, 300));
    runNextTurn();
    EXPECT_EQ(window.size(), QSize(960, 720));
    EXPECT_EQ(window.minimumSize(), QSize(900, 600));
    EXPECT_EQ(activation.activationPolicy(), ActivationPolicy::accessory);
    EXPECT_EQ(activation.activationCount(), 0);
    // The window is sized while hidden, and the launch does not show it.
    EXPECT_FALSE(window.isVisible());
}

TEST_F(AppDelegateLaunchTest, AnnouncedReleaseReachesTheUserAsAnUpdateNotice)
{
    auto delegate = makeLaunchingDelegate();
    delegate->applicationDidFinishLaunching();
    // Has to come after the launch, which creates the update manager, and before the check, so
    // that its end is not missed.
    SignalCounter finished(updates.get(), &UpdateManager::checkFinished);
    updates->checkForUpdates();
    ASSERT_TRUE(finished.waitFor(1));

    // One check leads to one request, and it is silent.
    ASSERT_EQ(center.requests.size(), 1);
    EXPECT_EQ(center.requests.first().content.title, "Update Available");
    EXPECT_EQ(center.requests.first().content.categoryIdentifier, "UPDATE_AVAILABLE");
    EXPECT_EQ(center.requests.first().content.sound, NotificationSound::none);
}

TEST_F(AppDelegateTest, SharedIsTheRunningDelegateAndEmptyAfterIt)
{
    {
        // The block ends the delegate's life. Its destructor has to clear the shared pointer, or
        // later callers would reach a destroyed object.
        auto delegate = makeDelegate();
        EXPECT_EQ(AppDelegate::shared(), delegate.get());
    }
    EXPECT_EQ(AppDelegate::shared(), nullptr);
}
