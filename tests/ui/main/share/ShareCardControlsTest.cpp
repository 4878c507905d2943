#include "ui/main/share/ShareCardControls.h"

#include "support/ViewImages.h"
#include "ui/main/share/ShareStatsModel.h"

#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// The panel alone, as both share pages use it: it reports the row clicked and shows only the theme
// it is told, so a page's model stays the one owner of the choice.
TEST(ShareCardControlsTest, ReportsTheClickedThemeAndChecksOnlyTheOneItIsGiven)
{
    ShareCardControls controls(ShareStatsModel::gradients());
    ASSERT_EQ(controls.themeRows().size(), ShareStatsModel::gradients().size());
    QList<int> clicked;
    QObject::connect(&controls, &ShareCardControls::themeClicked, [&clicked](int index) { clicked << index; });

    controls.themeRows()[2]->click();
    EXPECT_EQ(clicked, QList<int> { 2 });
    // A click alone does not select: the row waits for the page.
    EXPECT_FALSE(controls.themeRows()[2]->isSelected());

    controls.setSelectedTheme(2);
    for (int index = 0; index < controls.themeRows().size(); ++index)
        EXPECT_EQ(controls.themeRows()[index]->isSelected(), index == 2) << index;

    controls.setImageActionsEnabled(false);
    for (QPushButton* button : { controls.copyButton(), controls.saveButton(), controls.shareButton() })
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    EXPECT_TRUE(controls.postButton()->isEnabled());

    controls.resize(controls.sizeHint());
    const QImage image = controls.grab().toImage();
    EXPECT_FALSE(ViewImages::keep(image, QStringLiteral("share_card_controls")).isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(image));
}

} // namespace
