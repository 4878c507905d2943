/*
 * Checks the menu bar icon in two ways: the five bar heights as numbers, and single pixels of the
 * finished image for the recording dot and the loading track. Heights come straight from the
 * renderer, while the pixels come from the image that StatusBarController makes, so both steps are
 * covered. Positions are in points of an 18-point icon and are turned into pixels by pixelAt.
 */
#include "ui/menubar/MenuBarIconRenderer.h"

#include "ui/menubar/StatusBarController.h"

#include <QPalette>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>

using MenuBarIconRenderer::VisualState;

namespace {
void expectHeights(const std::array<double, 5>& actual, const std::array<double, 5>& expected, double tolerance)
{
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(actual[k], expected[k], tolerance) << "bar " << k;
}

// The pixel under a point of the 18-point icon drawn at twice the density.
QColor pixelAt(const QImage& image, double x, double y)
{
    // Doubles the point and cuts off the fraction: (15.4, 2.9) becomes pixel (30, 5).
    return image.pixelColor(static_cast<int>(x * 2), static_cast<int>(y * 2));
}
} // namespace

TEST(MenuBarIconRendererTest, BarHeightsFollowTheLevelThePhaseAndTheFixedShapes)
{
    struct Case
    {
        const char* name;
        VisualState state;
        std::array<double, 5> heights;
    };
    // Even silence leaves bars to see. Negative and NaN levels count as silence, so a bad reading
    // can't spoil the heights.
    const std::array<double, 5> silent { 4.25, 5.875, 7.35, 5.9, 4.275 };
    // Reached at level 0.5 already, and a level of 3 goes no higher.
    const std::array<double, 5> full { 9, 13, 14, 13.5, 9.5 };
    const std::array<double, 5> phaseZero { 8.5, 11.88, 12.96, 11.01, 7.35 };
    const Case cases[] = {
        { "silence", VisualState::recording(0), silent },
        { "negative level", VisualState::recording(-1), silent },
        { "NaN level", VisualState::recording(std::numeric_limits<float>::quiet_NaN()), silent },
        { "half level", VisualState::recording(0.5f), full },
        { "loud", VisualState::recording(3), full },
        { "processing at 0", VisualState::processing(0), phaseZero },
        { "processing a turn later", VisualState::processing(2 * std::numbers::pi), phaseZero },
        { "loading", VisualState::loading(0.4), { 4, 7.5, 10.5, 7.5, 4 } },
        { "idle", VisualState::idle(), { 4.5, 8.5, 12.5, 8.5, 4.5 } },
        { "error", VisualState::error(), { 5, 7, 11, 7, 5 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tolerance covers the expected heights of the processing state, which are written to
        // two decimals.
        expectHeights(MenuBarIconRenderer::barHeights(c.state), c.heights, 0.01);
    }
}

TEST(MenuBarIconRendererTest, DrawsNothingWithoutAPainter)
{
    EXPECT_FALSE(MenuBarIconRenderer::draw(nullptr, VisualState::idle(), QRectF(0, 0, 18, 18), QPalette()));
}

TEST(MenuBarIconRendererTest, OnlyRecordingHasTheRedDot)
{
    // The dot sits in the top-right corner, around (15.4, 2.9) from the top-left.
    const QColor dot = pixelAt(StatusBarController::renderIcon(VisualState::recording(0.2f)), 15.4, 2.9);
    // Limits instead of an exact colour, so the shade of red may vary; just the alpha must be
    // full.
    EXPECT_GT(dot.red(), 200);
    EXPECT_LT(dot.green(), 100);
    EXPECT_EQ(dot.alpha(), 255);
    for (const VisualState& other : { VisualState::idle(), VisualState::error(), VisualState::processing(1) })
        EXPECT_EQ(pixelAt(StatusBarController::renderIcon(other), 15.4, 2.9).alpha(), 0);
}

TEST(MenuBarIconRendererTest, LoadingBarFillsItsShareOfTheTrack)
{
    // The track runs from 2 to 16 points, 1.5 points above the bottom edge.
    const double trackY = 18 - 1.5 - 1;
    struct Case
    {
        double progress;
        double filledUpTo;
    };
    // The track is 14 points long, so 0.5 fills up to 2 + 7 = 9. A progress of 0 still shows 2
    // points of fill, up to 4, and 1.5 is held at the end of the track, 16.
    const Case cases[] = { { 0, 4 }, { 0.5, 9 }, { 1.5, 16 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        const QImage image = StatusBarController::renderIcon(VisualState::loading(c.progress));
        // Samples lie 0.75 points to either side of the fill's end, clear of the edge itself. For
        // 0.5 they are at 8.25 and 9.75.
        EXPECT_EQ(pixelAt(image, c.filledUpTo - 0.75, trackY).alpha(), 255);
        // A full bar leaves no empty track to sample.
        if (c.filledUpTo < 16) {
            const int track = pixelAt(image, c.filledUpTo + 0.75, trackY).alpha();
            // The empty part is drawn half transparent, so its alpha must be neither 0 nor that of
            // the fill.
            EXPECT_GT(track, 40);
            EXPECT_LT(track, 100);
        }
    }
    // Nothing else draws a bar there.
    EXPECT_EQ(pixelAt(StatusBarController::renderIcon(VisualState::idle()), 8, trackY).alpha(), 0);
}
