/*
 * Maps each cloud provider to its identifier, texts, key page and key setting. The functions keep
 * no state and mostly are switches over the enum without a default case, so a compiler can warn
 * when a new provider is not handled; the return after a switch serves values outside the enum.
 * allCases() has no such help and must be extended by hand. Field titles and link texts are put
 * together from displayName().
 */
#include "ui/settings/CloudAPIKeyProvider.h"

#include "services/settings/AppSettings.h"

namespace CloudAPIKeyProviders {

// CloudAPIKeysCard fills its menu from this list, in this order. A provider left out would be
// missing from the menu, and fromRawValue() would not find it.
QList<CloudAPIKeyProvider> allCases()
{
    return { CloudAPIKeyProvider::groq, CloudAPIKeyProvider::openai, CloudAPIKeyProvider::deepgram,
        CloudAPIKeyProvider::gemini };
}

// The card keeps this identifier as the data of each menu entry and looks entries up by it, so the
// values must differ from one another.
QString rawValue(CloudAPIKeyProvider provider)
{
    switch (provider) {
    case CloudAPIKeyProvider::groq:
        return QStringLiteral("groq");
    case CloudAPIKeyProvider::openai:
        return QStringLiteral("openai");
    case CloudAPIKeyProvider::deepgram:
        return QStringLiteral("deepgram");
    case CloudAPIKeyProvider::gemini:
        return QStringLiteral("gemini");
    }
    // Reached only by a value that is none of the enumerators; the result is then a null string.
    return {};
}

// Searches with rawValue() instead of keeping a second table, so the two directions cannot drift
// apart. The match is exact and case-sensitive: "groq" gives the provider, while "Groq" or an
// empty string gives nullopt.
std::optional<CloudAPIKeyProvider> fromRawValue(const QString& raw)
{
    for (CloudAPIKeyProvider provider : allCases()) {
        if (rawValue(provider) == raw)
            return provider;
    }
    return std::nullopt;
}

QString displayName(CloudAPIKeyProvider provider)
{
    switch (provider) {
    case CloudAPIKeyProvider::groq:
        return QStringLiteral("Groq");
    case CloudAPIKeyProvider::openai:
        return QStringLiteral("OpenAI");
    case CloudAPIKeyProvider::deepgram:
        return QStringLiteral("Deepgram");
    case CloudAPIKeyProvider::gemini:
        return QStringLiteral("Gemini");
    }
    return {};
}

QString placeholder(CloudAPIKeyProvider provider)
{
    switch (provider) {
    case CloudAPIKeyProvider::groq:
        return QStringLiteral("gsk_...");
    case CloudAPIKeyProvider::openai:
        return QStringLiteral("sk-...");
    case CloudAPIKeyProvider::deepgram:
        return QStringLiteral("Insert Deepgram Key");
    case CloudAPIKeyProvider::gemini:
        return QStringLiteral("Insert Gemini Key");
    }
    return {};
}

QUrl keyPageURL(CloudAPIKeyProvider provider)
{
    switch (provider) {
    case CloudAPIKeyProvider::groq:
        return QUrl(QStringLiteral("https://console.groq.com/keys"));
    case CloudAPIKeyProvider::openai:
        return QUrl(QStringLiteral("https://platform.openai.com/api-keys"));
    case CloudAPIKeyProvider::deepgram:
        // Sign-up leads on to the keys.
        return QUrl(QStringLiteral("https://console.deepgram.com/signup?jump=keys"));
    case CloudAPIKeyProvider::gemini:
        return QUrl(QStringLiteral("https://aistudio.google.com/apikey"));
    }
    // An empty QUrl, which isValid() reports as invalid.
    return {};
}

QString fieldTitle(CloudAPIKeyProvider provider)
{
    return displayName(provider) + QStringLiteral(" API Key");
}

QString linkText(CloudAPIKeyProvider provider)
{
    return QStringLiteral("Get a ") + displayName(provider) + QStringLiteral(" API key");
}

// Reads the settings on each call and keeps no copy, so a caller gets the current key.
QString key(const AppSettings& settings, CloudAPIKeyProvider provider)
{
    switch (provider) {
    case CloudAPIKeyProvider::groq:
        return settings.groqAPIKey();
    case CloudAPIKeyProvider::openai:
        return settings.openaiAPIKey();
    case CloudAPIKeyProvider::deepgram:
        return settings.deepgramAPIKey();
    case CloudAPIKeyProvider::gemini:
        return settings.geminiAPIKey();
    }
    return {};
}

// Passes the key on as it is, without trimming it or testing for an empty one. A value outside the
// enum changes no setting.
void setKey(AppSettings& settings, CloudAPIKeyProvider provider, const QString& key)
{
    switch (provider) {
    case CloudAPIKeyProvider::groq:
        settings.setGroqAPIKey(key);
        break;
    case CloudAPIKeyProvider::openai:
        settings.setOpenaiAPIKey(key);
        break;
    case CloudAPIKeyProvider::deepgram:
        settings.setDeepgramAPIKey(key);
        break;
    case CloudAPIKeyProvider::gemini:
        settings.setGeminiAPIKey(key);
        break;
    }
}

} // namespace CloudAPIKeyProviders
