#pragma once

#include "platform/ScreenProvider.h"

#include <QRect>
#include <optional>

// Where the mini recorder panel goes: centred near the bottom of its display's free area, growing
// upward from a fixed bottom edge as its transcript gets longer.
struct MiniPanelGeometry
{
    static constexpr int kWidth = 360;
    // The height at every show, and the least a height change gives: the controls row alone.
    static constexpr int kBaseHeight = 52;
    static constexpr int kMaxHeight = 320;
    // Between the bottom of the free area (above a bottom panel) and the panel's bottom edge.
    static constexpr int kBottomPadding = 16;
    // The free area used when no display can be found: a 1920 x 1080 display with a 24-high strip
    // left out at its bottom, so the panel sits 40 above the display's bottom edge.
    static constexpr QRect kFallbackAvailableGeometry { 0, 0, 1920, 1056 };

    // The panel's frame at creation and at every show on `screen` (none: the fallback area): base
    // height, centred, kBottomPadding above the bottom of the free area.
    static QRect shownFrame(const std::optional<ScreenInfo>& screen);
    // The y coordinate of a frame's bottom edge (y + height); a height change keeps it.
    static int anchorOf(const QRect& frame) { return frame.y() + frame.height(); }
    // The frame after the content asks for `wantedHeight`: clamped to kBaseHeight..kMaxHeight, at the
    // current x (a sideways drag survives), with its bottom edge at `anchor` (an upward drag does not).
    static QRect updatedHeight(const QRect& current, int anchor, int wantedHeight);
};
