/*
 * Supplies the fixed choices and captions of the general settings as plain functions without
 * state. A picker can use an option's position as its id, so the order of each list decides both
 * what is shown and which value a position stands for.
 */
#include "ui/settings/GeneralSettingsModel.h"

namespace GeneralSettingsModel {

QList<Option<RecorderStyle>> styleOptions()
{
    return { { QStringLiteral("Slim Bar"), RecorderStyle::slim },
        { QStringLiteral("Mini Panel"), RecorderStyle::mini } };
}

QString styleCaption(RecorderStyle style)
{
    // The switch has no default, so a compiler can warn when a new style is not handled. Slim
    // leaves the switch and shares the final return.
    switch (style) {
    case RecorderStyle::mini:
        return QStringLiteral("Floating panel with waveform and timer (draggable)");
    case RecorderStyle::slim:
        break;
    }
    return QStringLiteral("Compact text bar that stays out of the way");
}

QList<Option<PreviewTier>> tierOptions()
{
    return { { QStringLiteral("Classic (4 seconds)"), PreviewTier::classic },
        { QStringLiteral("Balanced (2 seconds)"), PreviewTier::balanced },
        { QStringLiteral("Reactive (1 second)"), PreviewTier::reactive } };
}

QString tierCaption(PreviewTier tier)
{
    // Built like styleCaption: reactive takes the return after the switch.
    switch (tier) {
    case PreviewTier::classic:
        return QStringLiteral("The original lower-frequency preview behavior.");
    case PreviewTier::balanced:
        return QStringLiteral("A faster preview with moderate decode overhead.");
    case PreviewTier::reactive:
        break;
    }
    return QStringLiteral("The fastest preview; may use more CPU and GPU.");
}

QList<Option<QString>> languageOptions()
{
    return { { QStringLiteral("English"), QStringLiteral("en-US") },
        { QStringLiteral("Spanish"), QStringLiteral("es-ES") }, { QStringLiteral("French"), QStringLiteral("fr-FR") },
        { QStringLiteral("German"), QStringLiteral("de-DE") } };
}

int languageIndex(const QString& code)
{
    // Codes must match exactly: "fr-FR" gives 2, while "fr" gives -1.
    const QList<Option<QString>> options = languageOptions();
    for (int i = 0; i < options.size(); ++i)
        if (options[i].value == code)
            return i;
    return -1;
}

bool showsPrimaryLanguage(bool autoDetectLanguage)
{
    return !autoDetectLanguage;
}

} // namespace GeneralSettingsModel
