/*
 * Paints the menu bar icon as five rounded bars whose heights depend on the state, with a red dot
 * while recording and a progress bar while loading. draw() takes the colour from the state and
 * palette, gets the heights from barHeights(), and places all shapes through flipped(). Nothing is
 * kept between calls, so animation comes from the caller passing a new level, phase or progress.
 * Sizes are fixed units and do not scale with the rect.
 */
#include "ui/menubar/MenuBarIconRenderer.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <algorithm>
#include <cmath>

namespace MenuBarIconRenderer {

namespace {
constexpr double kBarWidth = 2;
constexpr double kBarGap = 1.5;
constexpr double kBarPitch = kBarWidth + kBarGap;
constexpr double kMinimumBarHeight = 3;
constexpr double kMaximumBarHeight = 14;
// Loading raises the bars to leave room for the progress bar below them.
constexpr double kLoadingMaximumBarHeight = 11.5;
// Measured up from the bottom edge, so the bars sit in the middle of a rect 18 high.
constexpr double kCentreLine = 9.0;
// At the cap of 11.5 a bar reaches down to 10.2 - 5.75 = 4.45, which clears the progress bar's top
// at 3.5.
constexpr double kLoadingCentreLine = 10.2;
constexpr double kMinimumProgress = 0.08;

const QColor kRecordingRed(255, 59, 48);
const QColor kErrorOrange(255, 149, 0);

QColor colour(const VisualState& state, const QPalette& palette)
{
    switch (state.kind) {
    case VisualState::Kind::recording:
        return kRecordingRed;
    case VisualState::Kind::processing:
        return palette.color(QPalette::Highlight);
    case VisualState::Kind::loading:
    case VisualState::Kind::idle:
        return palette.color(QPalette::WindowText);
    case VisualState::Kind::error:
        return kErrorOrange;
    }
    return palette.color(QPalette::WindowText);
}

// The drawing follows a y axis that grows upward from the bottom edge; the painter's grows down.
QRectF flipped(const QRectF& rect, double x, double y, double width, double height)
{
    // In a rect 18 high, y 1.5 with height 2 lands 18 - 1.5 - 2 = 14.5 below the top.
    return QRectF(rect.left() + x, rect.top() + rect.height() - y - height, width, height);
}

void fillRounded(QPainter& painter, const QRectF& box, double radius, const QColor& fill)
{
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    painter.fillPath(path, fill);
}
} // namespace

std::array<double, 5> barHeights(const VisualState& state)
{
    switch (state.kind) {
    case VisualState::Kind::recording: {
        float b = state.level * 2.4f;
        // A NaN level fails the comparison and counts as silence.
        b = b >= 0.05f ? std::min(b, 1.0f) : 0.05f;
        const double v = b;
        // A level of 0.25 gives v = 0.6 and heights 7, 10, 11.2, 10.3 and 7.3. From a level of
        // about 0.42 v stays at 1, and the middle bar reaches the cap of 14.
        return { 4 + 5 * v, 5.5 + 7.5 * v, 7 + 7 * v, 5.5 + 8 * v, 4 + 5.5 * v };
    }
    case VisualState::Kind::processing: {
        std::array<double, 5> heights {};
        // Each bar runs 0.85 radians ahead of the one before, so a growing phase moves a wave
        // across the bars, between 4 and 13 high.
        for (int k = 0; k < 5; ++k)
            heights[k] = 4 + 9 * (std::sin(state.phase + 0.85 * k) + 1) / 2;
        return heights;
    }
    case VisualState::Kind::loading:
        return { 4, 7.5, 10.5, 7.5, 4 };
    case VisualState::Kind::idle:
        return { 4.5, 8.5, 12.5, 8.5, 4.5 };
    case VisualState::Kind::error:
        return { 5, 7, 11, 7, 5 };
    }
    return {};
}

double drawnProgress(double progress)
{
    // Written so that NaN fails the comparison and gets the minimum too; 0 also gives 0.08, and
    // 1.5 gives 1.
    return progress >= kMinimumProgress ? std::min(progress, 1.0) : kMinimumProgress;
}

bool draw(QPainter* painter, const VisualState& state, const QRectF& rect, const QPalette& palette)
{
    if (!painter || !painter->isActive())
        return false;
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QColor fill = colour(state, palette);
    const bool loading = state.kind == VisualState::Kind::loading;

    const std::array<double, 5> heights = barHeights(state);
    const double total = kBarWidth * 5 + kBarGap * 4;
    // Rounding before halving keeps the start on a whole or half unit. The bars take 16 in total,
    // so a rect 22 wide starts them at 3 and ends them at 19.
    const double x0 = std::round(rect.width() - total) / 2;
    const double centre = loading ? kLoadingCentreLine : kCentreLine;
    const double cap = loading ? kLoadingMaximumBarHeight : kMaximumBarHeight;
    for (int k = 0; k < 5; ++k) {
        // The present heights already lie within these limits; the clamp keeps later changes to
        // barHeights() inside the icon.
        const double height = std::clamp(heights[k], kMinimumBarHeight, cap);
        fillRounded(*painter, flipped(rect, x0 + kBarPitch * k, centre - height / 2, kBarWidth, height), 1, fill);
    }

    if (state.kind == VisualState::Kind::recording) {
        QPainterPath dot;
        // Sits in the top right corner, 1 from the right edge and 1.3 from the top.
        dot.addEllipse(flipped(rect, rect.width() - 4.2, rect.height() - 4.5, 3.2, 3.2));
        painter->fillPath(dot, kRecordingRed);
    }

    if (loading) {
        const double trackWidth = rect.width() - 4;
        QColor track = fill;
        track.setAlphaF(0.26f);
        fillRounded(*painter, flipped(rect, 2, 1.5, trackWidth, 2), 1, track);
        // At least 2 wide, so that both rounded ends fit. With a track of 18, no progress would
        // give 0.08 * 18 = 1.44 and is raised to 2, while half gives 9.
        const double filled = std::max(drawnProgress(state.progress) * trackWidth, 2.0);
        fillRounded(*painter, flipped(rect, 2, 1.5, filled, 2), 1, fill);
    }
    return true;
}

} // namespace MenuBarIconRenderer
