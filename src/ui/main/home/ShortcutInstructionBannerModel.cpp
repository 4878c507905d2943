#include "ui/main/home/ShortcutInstructionBannerModel.h"

QString ShortcutInstructionBannerModel::headerText(const QString& shortcut)
{
    return QStringLiteral("Hold down <b>%1</b> to dictate").arg(shortcut.toHtmlEscaped());
}

QString ShortcutInstructionBannerModel::headerPlainText(const QString& shortcut)
{
    return QStringLiteral("Hold down %1 to dictate").arg(shortcut);
}

QString ShortcutInstructionBannerModel::stepText(int step, const QString& shortcut)
{
    switch (step) {
    case 1:
        return QStringLiteral("Click in the text area below");
    case 2:
        return QStringLiteral("Hold down %1 and speak").arg(shortcut);
    default:
        return QStringLiteral("Release the key to see your transcription");
    }
}

QString ShortcutInstructionBannerModel::hintText(const QString& shortcut)
{
    return QStringLiteral("Click here and hold %1 to start dictating...").arg(shortcut);
}

QString ShortcutInstructionBannerModel::chevronSymbol(bool expanded)
{
    return expanded ? QStringLiteral("chevron.up.circle.fill") : QStringLiteral("chevron.down.circle.fill");
}
