/*
 * Table-driven checks of how a stored model identifier becomes one the app accepts. Speech ids go
 * through AppSettings::migrateLegacyModelID, which keeps what it does not know. Enhancement ids go
 * through normalizeEnhancementModelID, which replaces what it does not know with
 * "sayloren-hosted"; it is tested through AppSettings and then directly, with on-device
 * availability as an argument.
 */
#include "services/settings/ModelIdentifierMigration.h"

#include "services/settings/AppSettings.h"

#include <gtest/gtest.h>

TEST(ModelIdentifierMigration, LegacySpeechModelIds)
{
    // Surrounding white space is trimmed even from an unknown id, and matching is case-sensitive:
    // " parakeet\t" is trimmed and mapped, while "Parakeet" matches nothing and comes back as it
    // was.
    const std::pair<QString, QString> cases[] = {
        { " parakeet\t", "parakeet-tdt-0.6b-v3" },
        { "Parakeet", "Parakeet" },
        { "  custom-model  ", "custom-model" },
        { "sensevoice-small", "paraformer-large-zh" },
        { "small", "openai_whisper-small.en" },
        { "whisper-small", "parakeet-tdt-0.6b-v3" },
        { "large", "openai_whisper-large-v3-v20240930_turbo" },
        { "openai_whisper-large-v3-turbo", "openai_whisper-large-v3-v20240930_turbo" },
        { "distil-whisper_distil-large-v3_turbo_600MB", "parakeet-tdt-0.6b-v3" },
        // A current id is never mapped again.
        { "parakeet-tdt-0.6b-v3", "parakeet-tdt-0.6b-v3" },
        { "openai_whisper-small.en", "openai_whisper-small.en" },
        { "", "" },
    };
    for (const auto& [stored, expected] : cases)
        EXPECT_EQ(AppSettings::migrateLegacyModelID(stored), expected) << stored.toStdString();
}

TEST(ModelIdentifierMigration, EnhancementModelIds)
{
    // An absent value and a null string both give the default. Nothing is trimmed here, unlike
    // speech ids: the leading space in " gemini-2.5-flash" makes it unknown, so it falls back too.
    const std::pair<std::optional<QString>, QString> cases[] = {
        { std::nullopt, "sayloren-hosted" },
        { QString(), "sayloren-hosted" },
        { "gpt-4o", "sayloren-hosted" },
        { "gpt-5.4", "sayloren-hosted" },
        { "claude-3-opus-20240229", "sayloren-hosted" },
        { "sayloren-hosted", "sayloren-hosted" },
        { "ollama-local", "ollama-local" },
        { "gemini-2.5-flash-lite", "gemini-2.5-flash-lite" },
        { "llama-3.3-70b-versatile", "llama-3.3-70b-versatile" },
        { " gemini-2.5-flash", "sayloren-hosted" },
        { "something-else", "sayloren-hosted" },
        // No on-device model on this system.
        { "apple-on-device", "sayloren-hosted" },
    };
    for (const auto& [stored, expected] : cases)
        EXPECT_EQ(AppSettings::normalizeEnhancementModelID(stored), expected)
            << stored.value_or("<absent>").toStdString();
}

TEST(ModelIdentifierMigration, OnDeviceModelKeptOnlyWhereAvailable)
{
    using ModelIdentifierMigration::normalizeEnhancementModelID;
    // The second argument says whether the on-device model is available.
    EXPECT_EQ(normalizeEnhancementModelID(QString("apple-on-device"), true), "apple-on-device");
    EXPECT_EQ(normalizeEnhancementModelID(QString("apple-on-device"), false), "sayloren-hosted");
    // Availability decides nothing for the other models.
    EXPECT_EQ(normalizeEnhancementModelID(QString("gemini-2.5-flash"), false), "gemini-2.5-flash");
    EXPECT_EQ(normalizeEnhancementModelID(QString("gpt-4o"), true), "sayloren-hosted");
}
