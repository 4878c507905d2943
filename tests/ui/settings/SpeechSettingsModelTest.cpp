/*
 * Pins the wording and the small decisions behind the speech settings by calling free functions
 * and comparing their results with literals, so no widget is needed. The texts are repeated here
 * in full, which means a change of wording has to be made in both places.
 */
#include "ui/settings/SpeechSettingsModel.h"

#include "services/text/FillerWordManager.h"

#include <gtest/gtest.h>

namespace {

using namespace SpeechSettingsModel;

TEST(SpeechSettingsModel, AWordNeedsMoreThanWhiteSpaceToBeAdded)
{
    // Only white space decides. "um" is a built-in filler and still counts as addable here;
    // turning it down is left to the step that adds the word.
    const QList<std::pair<QString, bool>> cases = {
        { "", false },
        { "   ", false },
        { "\t\n", false },
        { "like", true },
        { "  um  ", true },
    };
    for (const auto& [typed, enabled] : cases)
        EXPECT_EQ(canAddFiller(typed), enabled) << typed.toStdString();
}

TEST(SpeechSettingsModel, FillerTexts)
{
    EXPECT_EQ(removeFillerHelp("you know"), "Stop treating \"you know\" as a filler.");
    // The line keeps the order of the list it is given, joined by a comma and a space.
    EXPECT_EQ(builtInLine(FillerWordManager::builtInFillers()),
        "Built in: uh, uhh, uhhh, um, umm, ummm, erm, er, ermm, ah, ahh, hmm, hmmm, mm, mmm, uh-huh, ehm");
}

TEST(SpeechSettingsModel, EachMethodHasItsCaption)
{
    EXPECT_EQ(methodCaption(VADManager::DetectionMethod::sileroVAD),
        "More accurate speech detection; downloads a small model on first use.");
    EXPECT_EQ(methodCaption(VADManager::DetectionMethod::energyBased),
        "Fast fallback using microphone energy; no model download.");
}

TEST(SpeechSettingsModel, TheStatusRowFollowsReadinessAndPreparation)
{
    struct Case
    {
        bool ready;
        bool preparing;
        QString text;
        QString symbol;
        bool showsButton;
        QString buttonTitle;
        bool buttonEnabled;
    };
    // Covers the four combinations of the two flags. While the model is not ready, preparing
    // changes just the button's title and whether it is enabled. Once it is ready, the button is
    // not shown, its title is empty and it is disabled.
    const QList<Case> cases = {
        { false, false, "Silero model not ready", "arrow.down.circle", true, "Prepare now", true },
        { false, true, "Silero model not ready", "arrow.down.circle", true, "Preparing…", false },
        { true, false, "Silero model ready", "checkmark.circle.fill", false, "", false },
        // Ready wins: the button goes even if a preparation is still being awaited.
        { true, true, "Silero model ready", "checkmark.circle.fill", false, "", false },
    };
    for (const Case& c : cases) {
        const SileroStatus status = sileroStatus(c.ready, c.preparing);
        SCOPED_TRACE(testing::Message() << c.ready << c.preparing);
        EXPECT_EQ(status.ready, c.ready);
        EXPECT_EQ(status.text, c.text);
        EXPECT_EQ(status.symbol, c.symbol);
        EXPECT_EQ(status.showsButton, c.showsButton);
        EXPECT_EQ(status.buttonTitle, c.buttonTitle);
        EXPECT_EQ(status.buttonEnabled, c.buttonEnabled);
    }
}

} // namespace
