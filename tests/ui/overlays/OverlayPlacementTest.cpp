/*
 * Checks the pure arithmetic that places the two overlays: the mini panel against the free area of
 * a display, the indicator against its whole area. Each row passes a display, or none for the
 * fallback, and compares the complete frame. The panel's height rule works from an anchor, which
 * is taken from a shown frame first.
 */
#include "support/QtPrinters.h"
#include "ui/overlays/IndicatorGeometry.h"
#include "ui/overlays/MiniPanelGeometry.h"

#include <gtest/gtest.h>

// The arrangements below are the ones of the placement examples: a 1512 x 982 display with an
// 80-high bottom panel, and beside it a 1920 x 1080 display whose top lies 102 lower.
namespace {
// The first rectangle is the whole display, the second the part its panels leave free. The bottom
// of the free area is at 902 here and at 102 + 1040 = 1142 on the second display.
const ScreenInfo kLaptopWithPanel { QStringLiteral("eDP-1"), { 0, 0, 1512, 982 }, { 0, 0, 1512, 902 } };
const ScreenInfo kExternalWithPanel { QStringLiteral("HDMI-1"), { 1512, 102, 1920, 1080 }, { 1512, 102, 1920, 1040 } };
} // namespace

TEST(OverlayPlacementTest, TheMiniPanelSitsCentred16AboveTheBottomOfTheFreeArea)
{
    struct Case
    {
        const char* name;
        std::optional<ScreenInfo> screen;
        QRect expected;
    };
    // For the first row x is (1512 - 360) / 2 = 576 and y is 902 - 16 - 52 = 834. On the second
    // display the offset of 1512 is added to 780.
    const Case cases[] = {
        { "display with a bottom panel", kLaptopWithPanel, { 576, 834, 360, 52 } },
        { "second display, free area above its panel", kExternalWithPanel, { 2292, 1074, 360, 52 } },
        { "no display: the fallback area", std::nullopt, { 780, 988, 360, 52 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MiniPanelGeometry::shownFrame(c.screen), c.expected);
    }
}

TEST(OverlayPlacementTest, TheMiniPanelGrowsUpwardFromItsAnchorWithinItsHeightLimits)
{
    const QRect shown = MiniPanelGeometry::shownFrame(kLaptopWithPanel);
    // The anchor is y plus height, 834 + 52 = 886. QRect::bottom() would give 885, one less.
    const int anchor = MiniPanelGeometry::anchorOf(shown);
    ASSERT_EQ(anchor, 886);
    struct Case
    {
        const char* name;
        QRect current;
        int wanted;
        QRect expected;
    };
    // The wanted height is held between 52 and 320, then y is the anchor minus that height: 500
    // becomes 320 and y = 886 - 320 = 566.
    const Case cases[] = {
        { "below the base height", shown, 10, { 576, 834, 360, 52 } },
        { "above the maximum", shown, 500, { 576, 566, 360, 320 } },
        { "within the limits", shown, 120, { 576, 766, 360, 120 } },
        { "the largest the content asks for", shown, 260, { 576, 626, 360, 260 } },
        { "dragged sideways: x kept", { 90, 834, 360, 52 }, 180, { 90, 706, 360, 180 } },
        { "dragged upward: bottom back at the anchor", { 576, 400, 360, 120 }, 120, { 576, 766, 360, 120 } },
        { "shrinking", { 576, 606, 360, 280 }, 60, { 576, 826, 360, 60 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MiniPanelGeometry::updatedHeight(c.current, anchor, c.wanted), c.expected);
    }
}

TEST(OverlayPlacementTest, TheIndicatorSitsCentred60AboveTheBottomOfTheWholeDisplay)
{
    struct Case
    {
        const char* name;
        std::optional<ScreenInfo> screen;
        QSize size;
        QRect expected;
    };
    // Here the panel at the bottom is ignored: y is 982 - 60 - 40 = 882. A size of 240 x 50 moves
    // the frame to 982 - 60 - 50 = 872 so that the gap of 60 stays.
    const Case cases[] = {
        { "over the bottom panel of the display", kLaptopWithPanel, IndicatorGeometry::kSize, { 656, 882, 200, 40 } },
        { "second display", kExternalWithPanel, IndicatorGeometry::kSize, { 2372, 1082, 200, 40 } },
        { "no display: the fallback display", std::nullopt, IndicatorGeometry::kSize, { 620, 800, 200, 40 } },
        { "a resized window keeps its size", kLaptopWithPanel, { 240, 50 }, { 636, 872, 240, 50 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IndicatorGeometry::shownFrame(c.screen, c.size), c.expected);
    }
}
