/*
 * Checks that the texts telling the user how to dictate agree with each other and with the
 * recording mode. A helper gathers eight texts from the home page's banner and the menu card into
 * one list, and the test compares that list with a table row for each pairing of mode and
 * shortcut. Nothing is drawn: the texts come straight from the models.
 */
#include "ui/common/ShortcutInstructions.h"

#include "support/QtPrinters.h"
#include "ui/main/home/ShortcutInstructionBannerModel.h"
#include "ui/menubar/MenuCardOverviewModel.h"
#include "ui/menubar/MenuCardRecentModel.h"
#include "ui/menubar/SaylorenMenuCardModel.h"

#include <gtest/gtest.h>

namespace {

// Every text that tells how to dictate, as the home page's banner and the menu card show it.
QStringList instructions(RecordingMode mode, const QString& shortcut)
{
    using Banner = ShortcutInstructionBannerModel;
    // Apart from mode and shortcut the inputs keep their defaults, for which the status line is
    // the "Ready" text.
    MenuCardStatusInputs idle;
    idle.recordingMode = mode;
    idle.shortcutDisplay = shortcut;
    // The order here is the order of the texts in each table row below, so a text added to one
    // must take the same place in the other.
    return { Banner::headerText(mode, shortcut), Banner::headerPlainText(mode, shortcut),
        Banner::stepText(2, mode, shortcut), Banner::stepText(3, mode, shortcut), Banner::hintText(mode, shortcut),
        SaylorenMenuCardModel::status(idle).text, MenuCardOverviewModel::stripCaption({}, std::nullopt, mode, shortcut),
        MenuCardRecent::emptyState(false, mode, shortcut).message };
}

TEST(ShortcutInstructionsTest, EveryInstructionSaysWhatTheModeInForceDoesWithTheShortcutsName)
{
    // The shortcut "Ctrl+<" holds a character that is markup in rich text. The first text, which
    // sets the name in bold, must write it as "&lt;", while the plain texts keep "<". In
    // push-to-talk the third step speaks of releasing the key, so it does not name the shortcut.
    const struct
    {
        RecordingMode mode;
        QString shortcut;
        QStringList texts;
    } cases[] {
        { RecordingMode::toggle, QStringLiteral("Alt"),
            { "Press <b>Alt</b> to start and again to stop", "Press Alt to start and again to stop",
                "Press Alt and speak", "Press Alt again to see your transcription",
                "Click here and press Alt to start dictating...", "Ready · Press Alt to start and again to stop",
                "7d: 0 words · Press Alt to start and again to stop",
                "Copies and dictations you take appear here — press Alt to start and again to stop." } },
        { RecordingMode::toggle, QStringLiteral("Ctrl+<"),
            { "Press <b>Ctrl+&lt;</b> to start and again to stop", "Press Ctrl+< to start and again to stop",
                "Press Ctrl+< and speak", "Press Ctrl+< again to see your transcription",
                "Click here and press Ctrl+< to start dictating...", "Ready · Press Ctrl+< to start and again to stop",
                "7d: 0 words · Press Ctrl+< to start and again to stop",
                "Copies and dictations you take appear here — press Ctrl+< to start and again to stop." } },
        { RecordingMode::pushToTalk, QStringLiteral("Alt"),
            { "Hold down <b>Alt</b> to dictate", "Hold down Alt to dictate", "Hold down Alt and speak",
                "Release the key to see your transcription", "Click here and hold Alt to start dictating...",
                "Ready · Hold Alt to dictate", "7d: 0 words · Hold Alt anywhere to start",
                "Copies and dictations you take appear here — hold Alt anywhere to dictate." } },
        { RecordingMode::pushToTalk, QStringLiteral("Ctrl+<"),
            { "Hold down <b>Ctrl+&lt;</b> to dictate", "Hold down Ctrl+< to dictate", "Hold down Ctrl+< and speak",
                "Release the key to see your transcription", "Click here and hold Ctrl+< to start dictating...",
                "Ready · Hold Ctrl+< to dictate", "7d: 0 words · Hold Ctrl+< anywhere to start",
                "Copies and dictations you take appear here — hold Ctrl+< anywhere to dictate." } },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.mode == RecordingMode::toggle ? "toggle" : "push to talk");
        EXPECT_EQ(instructions(row.mode, row.shortcut), row.texts) << row.shortcut.toStdString();
    }
}

} // namespace
