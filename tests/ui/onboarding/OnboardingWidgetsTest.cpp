/*
 * Paints the onboarding flow's small widgets on their own and checks their sizes, pixels and
 * animations without the flow around them. Pictures are taken with grab(), which also works on a
 * widget that is not shown, and are compared with each other instead of with stored references.
 * Animated widgets are reached through their child QTimer or QVariantAnimation, so those must
 * remain children of the widget.
 */
#include "support/SignalCounter.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeAudioServices.h"
#include "ui/onboarding/AuroraBackgroundView.h"
#include "ui/onboarding/GradientProminentButton.h"
#include "ui/onboarding/HeaderIconChip.h"
#include "ui/onboarding/LiveWaveformView.h"
#include "ui/onboarding/OnboardingCardView.h"
#include "ui/onboarding/OnboardingTheme.h"
#include "ui/onboarding/StepIndicatorView.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// `widget` painted on its own, kept as an artifact under `name`.
QImage grabbedOnboardingView(QWidget& widget, const QString& name)
{
    // Unlike a check, this ignores whether the picture could be kept and whether it is blank;
    // callers test what matters to them.
    const QImage image = widget.grab().toImage();
    ViewImages::keep(image, name);
    return image;
}

// Sends a left-button event to the middle of the widget. The held buttons are given as they stand
// after the event: the left one after a press, none after a release.
void sendMouseToCentre(QWidget& widget, QEvent::Type type)
{
    const QPointF centre = QRectF(widget.rect()).center();
    QMouseEvent event(type, centre, widget.mapToGlobal(centre), Qt::LeftButton,
        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

class OnboardingWidgetsTest : public testing::Test
{
protected:
    TestEnvironment env;
};

TEST_F(OnboardingWidgetsTest, StillViewsPaintTheirShapes)
{
    HeaderIconChip chip(QStringLiteral("waveform"), OnboardingTheme::primary());
    EXPECT_EQ(chip.size(), QSize(76, 76));
    const QImage chipImage = grabbedOnboardingView(chip, QStringLiteral("onboarding-header-icon-chip"));
    EXPECT_FALSE(ViewImages::isBlank(chipImage));
    // The symbol is drawn in white on the tile's middle.
    bool whiteInMiddle = false;
    // Looks at the 16 by 16 pixels around the middle of the 76-pixel tile, from 30 to 45 each way,
    // and stops at the first nearly white one (lightness above 240 of 255).
    for (int y = 30; y < 46 && !whiteInMiddle; ++y) {
        for (int x = 30; x < 46 && !whiteInMiddle; ++x)
            whiteInMiddle = QColor(chipImage.pixel(x, y)).lightness() > 240;
    }
    EXPECT_TRUE(whiteInMiddle);

    auto* label = new QLabel(QStringLiteral("Microphone"));
    OnboardingCardView card(label);
    card.adjustSize();
    EXPECT_EQ(card.content(), label);
    // The padding and the shadow's margin count on both sides, hence twice. More width is allowed,
    // less would cut into the label or the shadow.
    EXPECT_GE(card.width(),
        label->sizeHint().width() + 2 * (OnboardingCardView::kPadding + OnboardingCardView::kShadowMargin));
    EXPECT_FALSE(ViewImages::isBlank(grabbedOnboardingView(card, QStringLiteral("onboarding-card"))));

    StepIndicatorView steps(1, 4);
    steps.resize(steps.sizeHint());
    // One 22-wide capsule for the current step, three dots of 8 and three gaps of 8 between the
    // four: 22 + 24 + 24 = 70.
    EXPECT_EQ(steps.sizeHint().width(), 22 + 3 * 8 + 3 * 8);
    const QImage second = grabbedOnboardingView(steps, QStringLiteral("onboarding-step-indicator"));
    EXPECT_FALSE(ViewImages::isBlank(second));
    // With no steps the width must be 0, without a lone capsule or a negative gap.
    StepIndicatorView empty(0, 0);
    EXPECT_EQ(empty.sizeHint().width(), 0);
}

TEST_F(OnboardingWidgetsTest, TheStepCapsuleSpringsToTheNewStep)
{
    StepIndicatorView steps(0, 4);
    steps.resize(steps.sizeHint());
    steps.show();
    const QImage first = steps.grab().toImage();
    const auto* spring = steps.findChild<QVariantAnimation*>();
    steps.setCurrentStep(1);
    EXPECT_EQ(steps.currentStep(), 1);
    // Connected after the change has started the animation, which loses nothing: the animation
    // needs the event loop to finish, and that first runs in waitFor().
    SignalCounter finished(spring, &QAbstractAnimation::finished);
    ASSERT_TRUE(finished.waitFor(1));
    const QImage moved = grabbedOnboardingView(steps, QStringLiteral("onboarding-step-indicator-moved"));
    EXPECT_NE(moved, first);
    // An indicator built at step 1 never moved, so equal pictures prove that the spring comes to
    // rest exactly on the target.
    StepIndicatorView direct(1, 4);
    direct.resize(steps.size());
    EXPECT_EQ(direct.grab().toImage(), moved);
}

TEST_F(OnboardingWidgetsTest, MainButtonShrinksWhileHeldShowsItsFocusRingAndFadesWhenDisabled)
{
    GradientProminentButton button(QStringLiteral("Get Started"));
    button.setFixedWidth(220 + 2 * GradientProminentButton::kShadowMargin);
    button.show();
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&clicks] { ++clicks; });
    const QImage rest = grabbedOnboardingView(button, QStringLiteral("onboarding-main-button"));
    EXPECT_FALSE(ViewImages::isBlank(rest));
    // A point on the tile left of the text.
    const QPoint onTile(qRound(button.tileRect().left()) + 12, rest.height() / 2);
    const QColor tile = rest.pixelColor(onTile);
    EXPECT_GT(tile.blueF(), tile.redF() + 0.2) << "the tile is in the brand's cyan";

    sendMouseToCentre(button, QEvent::MouseButtonPress);
    // The scale is animated, so both the shrinking and the return are waited for. The release
    // comes only after the full shrink, and the pair must count as one click.
    ASSERT_TRUE(waitUntil([&] { return qFuzzyCompare(button.pressScale(), GradientProminentButton::kPressedScale); }));
    sendMouseToCentre(button, QEvent::MouseButtonRelease);
    ASSERT_TRUE(waitUntil([&] { return qFuzzyCompare(button.pressScale(), 1.0); }));
    EXPECT_EQ(clicks, 1);

    button.setFocus(Qt::MouseFocusReason);
    // Once the press has sprung back (a busy machine may still be drawing its last frames), a click
    // leaves no focus ring.
    EXPECT_TRUE(waitUntil([&] { return button.grab().toImage() == rest; })) << "a click shows no focus ring";
    button.clearFocus();
    // Only the focus reason differs from before: focus by mouse paints no ring, focus by Tab does.
    button.setFocus(Qt::TabFocusReason);
    const QImage focused = grabbedOnboardingView(button, QStringLiteral("onboarding-main-button-focused"));
    EXPECT_NE(focused, rest);
    button.clearFocus();

    button.setEnabled(false);
    const QImage disabled = grabbedOnboardingView(button, QStringLiteral("onboarding-main-button-disabled"));
    EXPECT_FALSE(ViewImages::isBlank(disabled));
    EXPECT_NE(disabled.pixel(onTile), rest.pixel(onTile));
}

TEST_F(OnboardingWidgetsTest, AnimatedViewsRedrawOnlyWhileShown)
{
    FakeAudioManager audio;
    // Published before the wave is built, so its first picture already has a level to draw.
    audio.publishAudioLevel(0.5f);
    LiveWaveformView wave(audio);
    wave.resize(400, LiveWaveformView::kHeight);
    AuroraBackgroundView aurora(1.0);
    aurora.resize(350, 325);

    struct Animated
    {
        QWidget* view;
        QString name;
        int maxInterval;
    };
    // The wave may wait at most 17 ms between frames, about 60 a second. The aurora's bound is
    // loose here; its lower limit is checked after the loop.
    for (const Animated& animated : { Animated { &wave, QStringLiteral("onboarding-live-waveform"), 17 },
             Animated { &aurora, QStringLiteral("onboarding-aurora"), 1000 } }) {
        SCOPED_TRACE(animated.name.toStdString());
        auto* frames = animated.view->findChild<QTimer*>();
        ASSERT_NE(frames, nullptr);
        EXPECT_FALSE(frames->isActive());
        animated.view->show();
        EXPECT_TRUE(frames->isActive());
        EXPECT_LE(frames->interval(), animated.maxInterval);
        SignalCounter ticks(frames, &QTimer::timeout);
        // Two ticks show that the timer repeats and did not fire just once.
        ASSERT_TRUE(ticks.waitFor(2));
        EXPECT_FALSE(ViewImages::isBlank(grabbedOnboardingView(*animated.view, animated.name)));
        animated.view->hide();
        EXPECT_FALSE(frames->isActive());
    }
    // Integer division gives 33 ms, so the aurora redraws about 30 times a second at most.
    EXPECT_GE(aurora.findChild<QTimer*>()->interval(), 1000 / 30);

    // A louder input draws a taller wave, and the frame's time moves it.
    const QImage loud = wave.grab().toImage();
    audio.publishAudioLevel(0.0f);
    const QImage quiet = wave.grab().toImage();
    EXPECT_NE(loud, quiet);
    env.clock().advance(100);
    EXPECT_NE(wave.grab().toImage(), quiet);
}

} // namespace
