#include "ui/onboarding/OnboardingView.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/settings/AppSettings.h"
#include "services/settings/OnboardingStateStore.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "ui/onboarding/WelcomeStep.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The flow's view on a real store, shown offscreen at the window's size.
class OnboardingViewTest : public testing::Test
{
protected:
    static UserDefaults& defaults() { return UserDefaults::standard(); }

    OnboardingView& open(std::optional<qint64> storedStep = std::nullopt, QString bundle = {})
    {
        if (storedStep)
            defaults().setInteger(OnboardingStateStore::currentOnboardingStepKey, *storedStep);
        store = std::make_unique<OnboardingStateStore>(defaults(), QStringList(), OnboardingStateStore::Environment());
        AppInstallLocation::Locations locations;
        locations.bundlePath = bundle.isEmpty() ? env.path(QStringLiteral("opt/Sayloren")) : bundle;
        locations.volumePrefixes = { QStringLiteral("/proc/") };
        locations.destination = env.path(QStringLiteral("home/Applications/Sayloren"));
        locations.executableName = QStringLiteral("sayloren");
        view = std::make_unique<OnboardingView>(OnboardingFlowModel::Dependencies { *store, AppSettings::shared(),
                                                    nullptr, NotificationCenter::shared(), locations },
            [this] { ++completions; });
        view->resize(700, 650);
        view->show();
        settle();
        return *view;
    }

    // Lets the new step finish sliding in.
    void settle()
    {
        ASSERT_TRUE(waitUntil([this] { return !view->isTransitioning(); }));
    }

    QPushButton* stepButton() const { return view->stepView()->findChild<QPushButton*>(); }

    void keepImage(QWidget* widget, const QString& name)
    {
        const QImage image = widget->grab().toImage();
        EXPECT_FALSE(ViewImages::keep(image, name).isEmpty()) << name.toStdString();
        EXPECT_FALSE(ViewImages::isBlank(image)) << name.toStdString();
    }

    TestEnvironment env;
    std::unique_ptr<OnboardingStateStore> store;
    std::unique_ptr<OnboardingView> view;
    int completions = 0;
};

TEST_F(OnboardingViewTest, TheFlowIsWalkedByClicksToItsEnd)
{
    open();
    const char* names[] = { "welcome", "permissions", "live-demo", "hotkey" };
    for (int step = 0; step < OnboardingFlowModel::totalSteps; ++step) {
        SCOPED_TRACE(names[step]);
        EXPECT_EQ(view->flowModel().currentStep(), step);
        EXPECT_EQ(qobject_cast<WelcomeStep*>(view->stepView()) != nullptr, step == 0);
        EXPECT_EQ(view->backButton()->isVisibleTo(view.get()), step >= 1);
        EXPECT_EQ(view->stepIndicator()->accessibleName(), QStringLiteral("Step %1 of 4").arg(step + 1));
        EXPECT_FALSE(view->installBanner()->isVisibleTo(view.get()));
        keepImage(view.get(), QStringLiteral("onboarding-%1").arg(names[step]));
        ASSERT_NE(stepButton(), nullptr);
        stepButton()->click();
        // Each change within the flow slides the new step in.
        EXPECT_EQ(view->isTransitioning(), step + 1 < OnboardingFlowModel::totalSteps);
        settle();
    }
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(store->hasCompletedOnboarding());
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
    EXPECT_EQ(defaults().integerValue(OnboardingStateStore::currentOnboardingStepKey), 0);
    EXPECT_FALSE(view->backButton()->isVisibleTo(view.get()));

    // Before the reveal the icon is hidden and small, while its frame's border already shows.
    EXPECT_FALSE(welcome->iconAppeared());
    EXPECT_EQ(welcome->iconOpacity(), 0.0);
    EXPECT_DOUBLE_EQ(welcome->iconScale(), 0.6);
    keepImage(welcome->iconView(), QStringLiteral("onboarding-welcome-icon-hidden"));

    env.clock().advance(WelcomeStep::revealDelayMs);
    EXPECT_TRUE(welcome->iconAppeared());
    ASSERT_TRUE(waitUntil([welcome] { return welcome->iconOpacity() == 1.0 && welcome->iconScale() == 1.0; }));
    keepImage(welcome->iconView(), QStringLiteral("onboarding-welcome-icon"));
    EXPECT_EQ(welcome->titleLabel()->text(), QStringLiteral("Welcome to Sayloren"));
    EXPECT_TRUE(welcome->paragraphLabel()->text().contains(QStringLiteral("this computer")));

    // An index outside the flow shows the welcome at once, and leaves it at once.
    store->setCurrentStep(5);
    EXPECT_NE(qobject_cast<WelcomeStep*>(view->stepView()), nullptr);
    EXPECT_FALSE(view->isTransitioning());
    view->flowModel().advance();
    EXPECT_EQ(store->currentStep(), 6);
    EXPECT_FALSE(view->isTransitioning());
}

TEST_F(OnboardingViewTest, TheBannerShowsAboveEveryStepAndAFailedMoveTurnsItsTextRed)
{
    // A folder on a read-only volume that cannot be copied.
    open(2, QStringLiteral("/proc/sys/Sayloren"));
    ASSERT_TRUE(view->installBanner()->isVisibleTo(view.get()));
    const QColor advice = view->bannerDetailLabel()->palette().color(QPalette::WindowText);
    keepImage(view->installBanner(), QStringLiteral("onboarding-install-banner"));

    view->moveButton()->click();
    EXPECT_FALSE(view->moveButton()->isEnabled());
    ASSERT_TRUE(waitUntil([this] { return view->moveButton()->isEnabled(); }));
    EXPECT_EQ(view->bannerDetailLabel()->text(), OnboardingFlowModel::moveFailedText);
    EXPECT_NE(view->bannerDetailLabel()->palette().color(QPalette::WindowText), advice);
    keepImage(view->installBanner(), QStringLiteral("onboarding-install-banner-failed"));

    view->backButton()->click();
    settle();
    EXPECT_TRUE(view->installBanner()->isVisibleTo(view.get()));
}

} // namespace
