/*
 * Checks a view that stands in for a translucent material by painting a palette colour at a fixed
 * opacity. The tests go from the colour computed for each material, through the pixels painted
 * over a black window, to the translucency attribute that a blending mode sets on the widget.
 */
#include "ui/common/VisualEffectView.h"

#include "support/ViewImages.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

using Material = VisualEffectView::Material;
using Blending = VisualEffectView::BlendingMode;

// A palette whose roles are told apart by their colour, and whose inactive window colour differs.
QPalette probePalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(200, 100, 50));
    // Setting a role without a group fills all groups, so this override has to come after the line
    // above. Green in a result would reveal that the inactive group was used.
    palette.setColor(QPalette::Inactive, QPalette::Window, QColor(0, 255, 0));
    palette.setColor(QPalette::Base, QColor(250, 250, 250));
    palette.setColor(QPalette::Button, QColor(20, 60, 220));
    return palette;
}

// Allows each channel to be off by one, for rounding when colours are blended; alpha is not
// compared.
bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1
        && std::abs(a.blue() - b.blue()) <= 1;
}

} // namespace

TEST(VisualEffectViewTest, EachMaterialIsItsPaletteColourAtTheActiveGroupSlightlySeeThrough)
{
    const QPalette palette = probePalette();
    const std::pair<Material, QColor> cases[] = {
        { Material::windowBackground, QColor(200, 100, 50) },
        { Material::underWindowBackground, QColor(200, 100, 50) },
        { Material::sidebar, QColor(200, 100, 50) },
        { Material::menu, QColor(200, 100, 50) },
        { Material::popover, QColor(200, 100, 50) },
        { Material::contentBackground, QColor(250, 250, 250) },
        { Material::headerView, QColor(20, 60, 220) },
    };
    for (const auto& [material, colour] : cases) {
        SCOPED_TRACE(int(material));
        const QColor fill = VisualEffectView::fill(material, palette);
        // rgb() leaves the alpha out, so the opacity is checked on its own below.
        EXPECT_EQ(fill.rgb(), colour.rgb());
        EXPECT_NEAR(fill.alphaF(), VisualEffectView::kOpacity, 0.01);
    }
}

TEST(VisualEffectViewTest, PaintsItsMaterialOverWhatLiesBeneathAndRepaintsWhenItChanges)
{
    QWidget window;
    window.resize(120, 80);
    QPalette black;
    black.setColor(QPalette::Window, Qt::black);
    window.setPalette(black);
    window.setAutoFillBackground(true);
    auto* view = new VisualEffectView(Material::windowBackground, Blending::withinWindow, &window);
    view->setPalette(probePalette());
    view->setGeometry(10, 10, 100, 60);
    window.show();

    // The view covers 100 by 60 pixels from (10, 10), so (60, 40) is its middle. Each call grabs
    // the window anew and sees the current material.
    const auto centre = [&] { return window.grab().toImage().pixelColor(60, 40); };
    // Over black only the material's share of its colour shows.
    const QImage picture = window.grab().toImage();
    EXPECT_FALSE(ViewImages::keep(picture, QStringLiteral("visual-effect-view")).isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(picture));
    // Over black each channel shrinks to the view's opacity: 200, 100 and 50 become 184, 92 and
    // 46, a share of 0.92. The content background's 250 becomes 230 in the same way.
    EXPECT_TRUE(near(centre(), QColor(184, 92, 46))) << centre().name().toStdString();
    EXPECT_EQ(picture.pixelColor(2, 2), QColor(Qt::black)) << "nothing painted outside the view";

    view->setMaterial(Material::contentBackground);
    EXPECT_TRUE(near(centre(), QColor(230, 230, 230))) << centre().name().toStdString();
}

TEST(VisualEffectViewTest, BehindTheWindowAWindowOfItsOwnLetsTheDesktopThrough)
{
    VisualEffectView behind(Material::popover, Blending::behindWindow);
    EXPECT_TRUE(behind.testAttribute(Qt::WA_TranslucentBackground));
    VisualEffectView within(Material::popover, Blending::withinWindow);
    EXPECT_FALSE(within.testAttribute(Qt::WA_TranslucentBackground));
    // Changing the mode later must set the attribute just as the constructor does.
    within.setBlendingMode(Blending::behindWindow);
    EXPECT_TRUE(within.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(within.blendingMode(), Blending::behindWindow);
}
