#pragma once

#include "platform/ScreenProvider.h"

#include <QRect>
#include <QSize>
#include <optional>

// Where the recording indicator goes: centred near the bottom of its whole display, bottom panels
// included (it may cover one, unlike the mini recorder panel).
struct IndicatorGeometry
{
    // The size at creation; later shows keep whatever size the window has.
    static constexpr QSize kSize { 200, 40 };
    // Between the display's bottom edge and the indicator's bottom edge.
    static constexpr int kBottomOffset = 60;
    // The display used when none can be found.
    static constexpr QRect kFallbackGeometry { 0, 0, 1440, 900 };

    // The indicator's frame at creation (with kSize) and at every show (with its current size) on
    // `screen` (none: the fallback display).
    static QRect shownFrame(const std::optional<ScreenInfo>& screen, QSize size = kSize);
};
