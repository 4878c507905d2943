#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

class AppSettings;

// The cloud providers whose API key the AI & Models tab edits, in the order its menu lists them.
enum class CloudAPIKeyProvider
{
    groq,
    openai,
    deepgram,
    gemini
};

namespace CloudAPIKeyProviders {
QList<CloudAPIKeyProvider> allCases();
QString rawValue(CloudAPIKeyProvider provider);
std::optional<CloudAPIKeyProvider> fromRawValue(const QString& raw);
QString displayName(CloudAPIKeyProvider provider);
// The prompt of an empty key field, in the form of the provider's keys where they have one.
QString placeholder(CloudAPIKeyProvider provider);
// The provider's page where keys are made.
QUrl keyPageURL(CloudAPIKeyProvider provider);
// "<display name> API Key".
QString fieldTitle(CloudAPIKeyProvider provider);
// "Get a <display name> API key".
QString linkText(CloudAPIKeyProvider provider);

// The provider's key setting.
QString key(const AppSettings& settings, CloudAPIKeyProvider provider);
void setKey(AppSettings& settings, CloudAPIKeyProvider provider, const QString& key);
} // namespace CloudAPIKeyProviders
