#include "ui/settings/GeneralSettingsModel.h"

#include <gtest/gtest.h>

namespace {

using namespace GeneralSettingsModel;

TEST(GeneralSettingsModel, EachPreviewChoiceHasItsCaption)
{
    const QList<std::pair<RecorderStyle, QString>> styles = {
        { RecorderStyle::slim, "Compact text bar that stays out of the way" },
        { RecorderStyle::mini, "Floating panel with waveform and timer (draggable)" },
    };
    for (const auto& [style, caption] : styles)
        EXPECT_EQ(styleCaption(style), caption);
    const QList<std::pair<PreviewTier, QString>> tiers = {
        { PreviewTier::classic, "The original lower-frequency preview behavior." },
        { PreviewTier::balanced, "A faster preview with moderate decode overhead." },
        { PreviewTier::reactive, "The fastest preview; may use more CPU and GPU." },
    };
    for (const auto& [tier, caption] : tiers)
        EXPECT_EQ(tierCaption(tier), caption);

    QStringList labels;
    for (const auto& option : styleOptions())
        labels << option.label;
    for (const auto& option : tierOptions())
        labels << option.label;
    EXPECT_EQ(labels,
        QStringList(
            { "Slim Bar", "Mini Panel", "Classic (4 seconds)", "Balanced (2 seconds)", "Reactive (1 second)" }));
}

TEST(GeneralSettingsModel, OnlyTheFourOfferedCodesSelectALanguage)
{
    const QList<std::pair<QString, int>> cases = {
        { "en-US", 0 },
        { "es-ES", 1 },
        { "fr-FR", 2 },
        { "de-DE", 3 },
        // Set by a model's default language, or spelled differently: no choice is shown.
        { "pt-BR", -1 },
        { "en", -1 },
        { "EN-US", -1 },
        { "", -1 },
    };
    for (const auto& [code, index] : cases)
        EXPECT_EQ(languageIndex(code), index) << code.toStdString();
    EXPECT_EQ(languageOptions().at(2).label, "French");
    EXPECT_TRUE(showsPrimaryLanguage(false));
    EXPECT_FALSE(showsPrimaryLanguage(true));
}

} // namespace
