/*
 * Checks the onboarding drawing code by numbers: colours, step marks, wave points and glows are
 * computed for given sizes, levels and times and compared with expected values. Time is passed in
 * as seconds or as a wave phase, so no result depends on a clock. The last test paints into an
 * in-memory image and reads the alpha of its pixels, which shows how overlapping glows add up.
 */
#include "support/QtPrinters.h"
#include "ui/onboarding/AuroraBackgroundView.h"
#include "ui/onboarding/LiveWaveformView.h"
#include "ui/onboarding/OnboardingTheme.h"
#include "ui/onboarding/StepIndicatorView.h"

#include <QImage>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace {

using IndicatorMark = StepIndicatorView::StepMark;
// The flag separates done and current marks from those still ahead; done and ahead marks share
// shape and size, so it alone tells them apart.
const IndicatorMark kCapsuleMark { IndicatorMark::Shape::capsule, true, QSizeF(22, 8) };
const IndicatorMark kDoneMark { IndicatorMark::Shape::circle, true, QSizeF(8, 8) };
const IndicatorMark kAheadMark { IndicatorMark::Shape::circle, false, QSizeF(8, 8) };

TEST(OnboardingThemeTest, BrandColoursAndGradientRunFromPrimaryTopLeftToSecondaryBottomRight)
{
    struct Case
    {
        QColor color;
        double red, green, blue;
    };
    for (const Case& c : { Case { OnboardingTheme::primary(), 0.44, 0.81, 0.92 },
             Case { OnboardingTheme::secondary(), 0.18, 0.58, 0.72 },
             Case { OnboardingTheme::accent(), 0.55, 0.36, 0.96 } }) {
        // Tighter than 8-bit channels allow: 0.81 stored as 207 of 255 would read 0.8118 and miss
        // by 0.0018.
        EXPECT_NEAR(c.color.redF(), c.red, 1e-3);
        EXPECT_NEAR(c.color.greenF(), c.green, 1e-3);
        EXPECT_NEAR(c.color.blueF(), c.blue, 1e-3);
        EXPECT_EQ(c.color.alpha(), 255);
    }

    const QRectF area(10, 20, 300, 40);
    const QLinearGradient gradient = OnboardingTheme::brandGradient(area);
    // The ends are corners of the area itself, (10, 20) and (310, 60), not of a rectangle at the
    // origin.
    EXPECT_EQ(gradient.start(), area.topLeft());
    EXPECT_EQ(gradient.finalStop(), area.bottomRight());
    const QGradientStops stops = gradient.stops();
    ASSERT_EQ(stops.size(), 2);
    EXPECT_EQ(stops[0], QGradientStop(0.0, OnboardingTheme::primary()));
    EXPECT_EQ(stops[1], QGradientStop(1.0, OnboardingTheme::secondary()));
}

TEST(StepIndicatorTest, MarksShowTheCurrentStepAsACapsuleAndDoneStepsInTheGradient)
{
    struct Case
    {
        int current, total;
        QList<IndicatorMark> marks;
    };
    const Case cases[] = {
        { 0, 4, { kCapsuleMark, kAheadMark, kAheadMark, kAheadMark } },
        { 2, 4, { kDoneMark, kDoneMark, kCapsuleMark, kAheadMark } },
        { 3, 4, { kDoneMark, kDoneMark, kDoneMark, kCapsuleMark } },
        // Outside the row: no capsule, and dots below the current index are done.
        { 4, 4, { kDoneMark, kDoneMark, kDoneMark, kDoneMark } },
        { -1, 4, { kAheadMark, kAheadMark, kAheadMark, kAheadMark } },
        { 0, 0, {} },
        { 0, -2, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(StepIndicatorView::stepMarks(c.current, c.total), c.marks) << c.current << " of " << c.total;
}

TEST(LiveWaveformTest, WaveIsPinnedToTheCentreLineAtBothEndsAndSwellsWithTheLevel)
{
    struct Case
    {
        QSizeF size;
        double level;
        double amplitude;
        // Points: the start, then x = 0, 2, 4, … below the width, and x = width when a step lands on it.
        qsizetype points;
    };
    // The amplitudes fit 40 × level with a floor of 4: level 0.05 would give 2 and is raised to 4.
    // The counts include the start, so width 10 gives 1 + 6 = 7, while widths 700 and 701 both end
    // at x = 700 and give 1 + 351 = 352.
    const Case cases[] = {
        { QSizeF(10, 100), 0.0, 4, 7 },
        { QSizeF(9, 100), 0.05, 4, 6 },
        { QSizeF(700, 80), 0.5, 20, 352 },
        { QSizeF(701, 100), 1.0, 40, 352 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.width());
        EXPECT_DOUBLE_EQ(LiveWaveformView::amplitude(c.level), c.amplitude);
        const double midline = c.size.height() / 2;
        for (double phase : { 0.0, 1.0, 4.5 }) {
            const QList<QPointF> points = LiveWaveformView::wavePoints(c.size, c.level, phase);
            ASSERT_EQ(points.size(), c.points);
            EXPECT_EQ(points.front(), QPointF(0, midline));
            // points[0] is the start and points[1] the wave at x = 0, which has to lie on the
            // centre line in each phase.
            EXPECT_DOUBLE_EQ(points[1].y(), midline);
            for (const QPointF& point : points)
                EXPECT_LE(std::abs(point.y() - midline), c.amplitude + 1e-9);
            // An odd width has no point at its right edge: for 9 the last x is 8, where the wave
            // may still be off the centre line.
            if (std::fmod(c.size.width(), 2.0) == 0)
                EXPECT_NEAR(points.back().y(), midline, 1e-9);
        }
    }

    // At the middle the envelope is 1: the wave reaches its full amplitude there a quarter period on.
    const QSizeF size(400, 100);
    // Index 101 is x = 200, as (101 - 1) × 2, the middle of 400. Level 0.5 gives amplitude 20, so
    // a quarter period moves the point from 50 down to 70.
    EXPECT_NEAR(LiveWaveformView::wavePoints(size, 0.5, 0.0)[101].y(), 50.0, 1e-9);
    EXPECT_NEAR(LiveWaveformView::wavePoints(size, 0.5, std::numbers::pi / 2)[101].y(), 70.0, 1e-9);
    EXPECT_TRUE(LiveWaveformView::wavePoints(QSizeF(0, 100), 0.5, 0.0).isEmpty());
}

TEST(LiveWaveformTest, WaveTravelsSixRadiansASecond)
{
    EXPECT_DOUBLE_EQ(LiveWaveformView::phase(0.0), 0.0);
    EXPECT_DOUBLE_EQ(LiveWaveformView::phase(2.5), 15.0);
    // Frames a moment apart differ while the level stays at silence.
    const QSizeF size(200, 100);
    // The phases are 60 and 60.6. Silence keeps an amplitude of 4; with 0 both lists would be the
    // same flat line.
    EXPECT_NE(LiveWaveformView::wavePoints(size, 0.0, LiveWaveformView::phase(10.0)),
        LiveWaveformView::wavePoints(size, 0.0, LiveWaveformView::phase(10.1)));
}

TEST(AuroraTest, GlowsStayNearTheirPlacesAndFadeWithTheIntensity)
{
    struct Anchor
    {
        QColor color;
        double opacity, x, y, radius;
    };
    const Anchor anchors[] = {
        { OnboardingTheme::primary(), 0.16, 0.22, 0.28, 0.55 },
        { OnboardingTheme::accent(), 0.10, 0.82, 0.62, 0.50 },
        { OnboardingTheme::secondary(), 0.14, 0.50, 0.85, 0.60 },
    };
    const QSizeF size(700, 650);
    // The last time is more than 25 years in seconds: the drift has to stay within its bounds at
    // large times too.
    for (double seconds : { 0.0, 13.0, 57.5, 8.1e8 }) {
        for (double intensity : { 0.0, 0.5, 1.0 }) {
            const auto glows = AuroraBackgroundView::glows(size, seconds, intensity);
            // Glows are matched to anchors by index, so their order counts, and there must be no
            // more glows than the three anchors.
            for (std::size_t i = 0; i < glows.size(); ++i) {
                SCOPED_TRACE(testing::Message() << "glow " << i << " at " << seconds << " s, intensity " << intensity);
                const Anchor& anchor = anchors[i];
                EXPECT_EQ(glows[i].color.rgb(), anchor.color.rgb());
                EXPECT_NEAR(glows[i].color.alphaF(), anchor.opacity * intensity, 1e-3);
                // For the first glow this allows x 154 ± 42, y 182 ± 32.5 and radius 385 ± 23.1.
                EXPECT_LE(std::abs(glows[i].centre.x() - anchor.x * 700), 0.06 * 700 + 1e-9);
                EXPECT_LE(std::abs(glows[i].centre.y() - anchor.y * 650), 0.05 * 650 + 1e-9);
                EXPECT_LE(std::abs(glows[i].radius - anchor.radius * 700), 0.06 * anchor.radius * 700 + 1e-9);
            }
        }
    }
    // The first glow at the reference date: no drift sideways, the full downward drift, no breathing.
    const auto start = AuroraBackgroundView::glows(size, 0.0, 1.0);
    EXPECT_NEAR(start[0].centre.x(), 0.22 * 700, 1e-9);
    // 0.33 is the anchor's 0.28 plus the whole 0.05 drift: 182 + 32.5 = 214.5.
    EXPECT_NEAR(start[0].centre.y(), 0.33 * 650, 1e-9);
    EXPECT_NEAR(start[0].radius, 0.55 * 700, 1e-9);
    // And they move: a minute later the first glow is elsewhere.
    EXPECT_NE(AuroraBackgroundView::glows(size, 60.0, 1.0)[0].centre, start[0].centre);
}

TEST(AuroraTest, NothingIsVisibleAtZeroIntensityAndTheGlowsAreFaintAtFull)
{
    const auto render = [](double intensity) {
        QImage image(350, 325, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, so without this the alpha read later would mean
        // nothing.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        AuroraBackgroundView::drawAurora(painter, image.size(), 1000.0, intensity);
        return image;
    };
    const QImage none = render(0.0);
    const QImage full = render(1.0);
    int maxAlpha = 0;
    int noneAlpha = 0;
    for (int y = 0; y < full.height(); ++y) {
        for (int x = 0; x < full.width(); ++x) {
            maxAlpha = std::max(maxAlpha, qAlpha(full.pixel(x, y)));
            noneAlpha = std::max(noneAlpha, qAlpha(none.pixel(x, y)));
        }
    }
    EXPECT_EQ(noneAlpha, 0);
    EXPECT_GT(maxAlpha, 0);
    // Where all three overlap they add up to no more than 1 - 0.84 × 0.90 × 0.86.
    EXPECT_LE(maxAlpha, qCeil(255 * (1 - 0.84 * 0.90 * 0.86)) + 2);
}

} // namespace
