/*
 * Turns the version and the time of the last check into display texts, keeping no state.
 */
#include "ui/settings/AboutSettingsViewModel.h"

#include "core/MediumDate.h"

namespace AboutSettingsViewModel {

QString versionText(const QString& currentVersion)
{
    return QStringLiteral("Version %1").arg(currentVersion);
}

std::optional<QString> lastCheckedText(const std::optional<QDateTime>& lastCheck, const QLocale& locale)
{
    // An invalid date counts as no check.
    if (!lastCheck || !lastCheck->isValid())
        return std::nullopt;
    // Date and time both come from this local value, so they agree around midnight.
    const QDateTime local = lastCheck->toLocalTime();
    const QString date = formatMediumDate(local.date(), locale);
    const QString time = locale.toString(local.time(), QLocale::ShortFormat);
    return QStringLiteral("Last checked %1, %2").arg(date, time);
}

} // namespace AboutSettingsViewModel
