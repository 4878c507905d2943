#include "platform/ApplicationActivation.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/settings/OnboardingStateStore.h"
#include "support/PermissionsOnFakes.h"
#include "support/ShortcutOnFakes.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeAudioServices.h"
#include "support/fakes/FakeModelManager.h"
#include "support/fakes/FakeRecognitionEngines.h"
#include "ui/ApplicationWindows.h"
#include "ui/SaylorenApp.h"
#include "ui/main/MainDashboardView.h"
#include "ui/onboarding/GradientProminentButton.h"
#include "ui/onboarding/HotkeyStep.h"
#include "ui/onboarding/LiveDemoStep.h"
#include "ui/onboarding/OnboardingSound.h"
#include "ui/onboarding/OnboardingView.h"
#include "ui/onboarding/PermissionsStep.h"
#include "ui/onboarding/StepIndicatorView.h"
#include "ui/onboarding/WelcomeStep.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QWindow>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gtest/gtest.h>
#include <memory>

namespace {

// One run of the program's scene over the desktop's fakes, everything granted; gone, it has quit.
struct Launch
{
    explicit Launch(TestEnvironment& env)
        : permissions(env.clock())
        , sounds(env.path(QStringLiteral("no-sounds")))
        , store(UserDefaults::standard(), { "sayloren" }, {})
        , windows({ NotificationCenter::shared(), activation, [](SettingsTab) -> QWidget* { return new QWidget; } })
        , scene({ windows, store, NotificationCenter::shared(), env.clock(), activation, [] {}, {}, shortcut.manager,
              sounds, permissions.manager, permissions.accessibility })
    {
        scene.window()->show();
    }

    OnboardingView* onboarding() const { return qobject_cast<OnboardingView*>(scene.rootView()); }

    ApplicationActivation activation;
    ShortcutOnFakes shortcut;
    PermissionsOnFakes permissions;
    // No sound files: the walk stays silent.
    OnboardingSound sounds;
    OnboardingStateStore store;
    ApplicationWindows windows;
    SaylorenApp scene;
};

// The live demo's services, shared for the length of a test as the program shares its own.
struct SharedDemoServices
{
    SharedDemoServices()
    {
        AudioManager::setShared(&audio);
        TranscriptionEngine::setShared(&transcription);
        ModelManager::setShared(&models);
    }
    ~SharedDemoServices()
    {
        AudioManager::setShared(nullptr);
        TranscriptionEngine::setShared(nullptr);
        ModelManager::setShared(nullptr);
    }

    FakeAudioManager audio;
    FakeTranscriptionEngine transcription;
    FakeModelManager models;
};

// The first run walked with real pointer clicks on the xcb platform of a private X display.
class FirstRunDesktopTest : public testing::Test
{
protected:
    FirstRunDesktopTest()
        : display(XOpenDisplay(nullptr))
    { }
    ~FirstRunDesktopTest() override
    {
        launch.reset();
        if (display)
            XCloseDisplay(display);
    }

    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_NE(display, nullptr);
    }

    // Starts the program; the old run, if any, quits first and the preferences are read back from disk.
    void start()
    {
        if (launch) {
            launch.reset();
            env.relaunch();
        }
        launch = std::make_unique<Launch>(env);
        ASSERT_TRUE(waitUntil([&] { return launch->scene.window()->windowHandle()->isExposed(); }))
            << "the window was never shown";
    }

    // The flow's view once its step has settled on `step`.
    OnboardingView* onboardingAt(qint64 step)
    {
        OnboardingView* view = nullptr;
        const bool settled = waitUntil([&] {
            view = launch->onboarding();
            return view && view->flowModel().currentStep() == step && !view->isTransitioning();
        });
        EXPECT_TRUE(settled) << "never settled on step " << step;
        return settled ? view : nullptr;
    }

    // Presses and lets go of the left button over the middle of `button`, as the user would.
    void click(QWidget* button)
    {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(waitUntil([&] { return button->isVisible() && button->isEnabled(); }))
            << button->objectName().toStdString();
        const QPoint global = button->mapToGlobal(button->rect().center());
        XTestFakeMotionEvent(display, -1, global.x(), global.y(), CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    }

    void keepImage(const QString& name)
    {
        const QImage image = launch->scene.window()->grab().toImage();
        EXPECT_FALSE(ViewImages::keep(image, name).isEmpty()) << name.toStdString();
        EXPECT_FALSE(ViewImages::isBlank(image)) << name.toStdString();
    }

    // Welcome and permissions, each left with its main button.
    void walkToTheLiveDemo()
    {
        OnboardingView* view = onboardingAt(0);
        ASSERT_NE(view, nullptr);
        ASSERT_NE(qobject_cast<WelcomeStep*>(view->stepView()), nullptr);
        // On a screen with room for it, the flow gets its whole size below the window's menu bar.
        EXPECT_EQ(view->size(), QSize(700, 650));
        keepImage(QStringLiteral("first-run-welcome"));
        click(view->stepView()->findChild<QPushButton*>(QStringLiteral("onboarding.welcome.getStarted")));

        view = onboardingAt(1);
        ASSERT_NE(view, nullptr);
        auto* permissions = qobject_cast<PermissionsStep*>(view->stepView());
        ASSERT_NE(permissions, nullptr);
        keepImage(QStringLiteral("first-run-permissions"));
        // Below the cards, which scroll when the window is short, Continue is always in sight.
        click(permissions->continueButton());
        ASSERT_NE(onboardingAt(2), nullptr);
    }

    Display* display;
    TestEnvironment env;
    SharedDemoServices demo;
    std::unique_ptr<Launch> launch;
};

TEST_F(FirstRunDesktopTest, AFreshProfileWalksEveryStepToTheMainWindowWhichARestartOpens)
{
    start();
    EXPECT_FALSE(launch->store.hasCompletedOnboarding());
    walkToTheLiveDemo();

    OnboardingView* view = onboardingAt(2);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(qobject_cast<LiveDemoStep*>(view->stepView()), nullptr);
    keepImage(QStringLiteral("first-run-live-demo"));
    click(view->stepView()->findChild<QPushButton*>(QStringLiteral("onboarding.liveDemo.skipButton")));

    view = onboardingAt(3);
    ASSERT_NE(view, nullptr);
    auto* hotkey = qobject_cast<HotkeyStep*>(view->stepView());
    ASSERT_NE(hotkey, nullptr);
    keepImage(QStringLiteral("first-run-hotkey"));
    click(hotkey->continueButton());

    ASSERT_TRUE(waitUntil([&] { return qobject_cast<MainDashboardView*>(launch->scene.rootView()) != nullptr; }))
        << "the main window never replaced the onboarding";
    EXPECT_TRUE(launch->store.hasCompletedOnboarding());
    keepImage(QStringLiteral("first-run-main-window"));

    start();
    EXPECT_NE(qobject_cast<MainDashboardView*>(launch->scene.rootView()), nullptr);
    EXPECT_EQ(launch->onboarding(), nullptr);
}

TEST_F(FirstRunDesktopTest, QuittingHalfwayResumesAtTheStepItLeft)
{
    start();
    walkToTheLiveDemo();
    EXPECT_EQ(UserDefaults::standard().integerValue(OnboardingStateStore::currentOnboardingStepKey), 2);

    start();
    OnboardingView* view = onboardingAt(2);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->stepIndicator()->currentStep(), 2);
    EXPECT_NE(qobject_cast<LiveDemoStep*>(view->stepView()), nullptr);
    EXPECT_TRUE(view->backButton()->isVisible());
    keepImage(QStringLiteral("first-run-resumed"));

    // Back still leads to the permissions step the first run passed.
    click(view->backButton());
    view = onboardingAt(1);
    ASSERT_NE(view, nullptr);
    EXPECT_NE(qobject_cast<PermissionsStep*>(view->stepView()), nullptr);
}

} // namespace
