#include "ui/settings/AboutSettingsViewModel.h"

#include <QRegularExpression>

namespace AboutSettingsViewModel {

QString versionText(const QString& currentVersion)
{
    return QStringLiteral("Version %1").arg(currentVersion);
}

QString mediumDateFormat(const QLocale& locale)
{
    // Qt has a long and a short date only: the long one, without its weekday and with the month's
    // name shortened, is the medium date of the locale's own order and separators.
    QString format = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("d{3,4}[\\s,.]*"));
    static const QRegularExpression trailingWeekday(QStringLiteral("[\\s,.]*d{3,4}$"));
    format.remove(trailingWeekday);
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

std::optional<QString> lastCheckedText(const std::optional<QDateTime>& lastCheck, const QLocale& locale)
{
    if (!lastCheck || !lastCheck->isValid())
        return std::nullopt;
    const QDateTime local = lastCheck->toLocalTime();
    const QString date = locale.toString(local.date(), mediumDateFormat(locale));
    const QString time = locale.toString(local.time(), QLocale::ShortFormat);
    return QStringLiteral("Last checked %1, %2").arg(date, time);
}

} // namespace AboutSettingsViewModel
