/*
 * Builds the banner's wording from the recording mode and the shortcut's text; it reads no member,
 * so equal inputs give equal strings. Both header forms go through one helper and can differ only
 * in how the shortcut is written.
 */
#include "ui/main/home/ShortcutInstructionBannerModel.h"

#include "ui/common/ShortcutInstructions.h"

namespace {

QString instruction(RecordingMode mode, const QString& key)
{
    return mode == RecordingMode::toggle ? ShortcutInstructions::pressToStartAndStop(key)
                                         : QStringLiteral("Hold down %1 to dictate").arg(key);
}

} // namespace

QString ShortcutInstructionBannerModel::headerText(RecordingMode mode, const QString& shortcut)
{
    // The shortcut is escaped before the tags go round it, so a key such as < shows as that
    // character and is not read as markup.
    return instruction(mode, QStringLiteral("<b>%1</b>").arg(shortcut.toHtmlEscaped()));
}

QString ShortcutInstructionBannerModel::headerPlainText(RecordingMode mode, const QString& shortcut)
{
    return instruction(mode, shortcut);
}

QString ShortcutInstructionBannerModel::stepText(int step, RecordingMode mode, const QString& shortcut)
{
    const bool toggle = mode == RecordingMode::toggle;
    switch (step) {
    case 1:
        return QStringLiteral("Click in the text area below");
    case 2:
        return toggle ? QStringLiteral("Press %1 and speak").arg(shortcut)
                      : QStringLiteral("Hold down %1 and speak").arg(shortcut);
    // Step 3 lands here, as does any number other than 1 and 2. In hold mode the sentence names no
    // key, so the shortcut goes unused.
    default:
        return toggle ? QStringLiteral("Press %1 again to see your transcription").arg(shortcut)
                      : QStringLiteral("Release the key to see your transcription");
    }
}

QString ShortcutInstructionBannerModel::hintText(RecordingMode mode, const QString& shortcut)
{
    return mode == RecordingMode::toggle ? QStringLiteral("Click here and press %1 to start dictating...").arg(shortcut)
                                         : QStringLiteral("Click here and hold %1 to start dictating...").arg(shortcut);
}

QString ShortcutInstructionBannerModel::chevronSymbol(bool expanded)
{
    return expanded ? QStringLiteral("chevron.up.circle.fill") : QStringLiteral("chevron.down.circle.fill");
}
