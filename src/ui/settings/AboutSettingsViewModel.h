#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>

// The texts of the About tab.
namespace AboutSettingsViewModel {
inline const QString kApplicationName = QStringLiteral("Sayloren");
inline const QString kPrivacySentence = QStringLiteral(
    "Sayloren runs Whisper local transcription engines on your device, ensuring maximum privacy and instant speed.");

// "Version <version>".
QString versionText(const QString& currentVersion);
// "Last checked <date>" in the locale's medium date (abbreviated month, day, year) and short time;
// nothing before the first check.
std::optional<QString> lastCheckedText(const std::optional<QDateTime>& lastCheck, const QLocale& locale = {});
} // namespace AboutSettingsViewModel
