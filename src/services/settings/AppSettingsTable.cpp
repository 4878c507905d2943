/*
 * Builds the single list that ties a published setting to its key, member, change signal, reading
 * rule, default and store. Table::row in the header walks this list, matches on the member pointer
 * and ends the program through qFatal when nothing matches, so a setting looked up that way must
 * have a row here. Keys come from the field names by stringising, so renaming a field also renames
 * its key and values stored under the old one are no longer found.
 */
#include "services/settings/AppSettingsTable.h"

using namespace SettingReadingRules;

// The rules differ in what they accept: a stored number 1 under translateToEnglish reads false,
// since typed takes only a real Boolean and otherwise gives the row's default. The rules boolean
// and enhancementModel ignore the default, so changing it in their rows does not change what they
// read. A setting of a new type also needs its own alternative in AnyRow.
const std::vector<AppSettings::Table::AnyRow>& AppSettings::Table::rows()
{
    using S = AppSettings;
// A setting of the user defaults and one of the Keychain; the key is the field name.
// clang-format off
#define SAYLOREN_STORED(Type, name, read, fallback) Row<Type> { #name, &S::m_##name, &S::name##Changed, read, fallback }
// The null rule means no function here reads a secret, so code that calls read must test it first;
// two stored rows have a null rule too.
#define SAYLOREN_SECRET(name) Row<QString> { #name, &S::m_##name, &S::name##Changed, nullptr, {}, Storage::keychain }
    // clang-format on
    static const std::vector<AnyRow> table {
        SAYLOREN_STORED(RecordingMode, recordingMode, choice, RecordingMode::pushToTalk),
        SAYLOREN_STORED(PreviewTier, previewTier, choice, PreviewTier::balanced),
        SAYLOREN_STORED(QString, defaultTranscriptionModel, nullptr, {}),
        SAYLOREN_STORED(bool, groqCloudTranscriptionEnabled, nullptr, false),
        SAYLOREN_STORED(QString, preferredLanguage, text, "en-US"),
        SAYLOREN_STORED(bool, autoDetectLanguage, typed, true),
        SAYLOREN_STORED(bool, translateToEnglish, typed, false),
        SAYLOREN_STORED(bool, vocabularyBiasingEnabled, typed, true),
        SAYLOREN_STORED(bool, keepAudioHistory, boolean, false),
        SAYLOREN_STORED(bool, smartCapitalization, boolean, false),
        SAYLOREN_STORED(bool, insertSpaceAfterText, boolean, false),
        SAYLOREN_STORED(bool, autoCorrection, presentOrDefault, true),
        SAYLOREN_STORED(bool, fillerRemovalEnabled, typed, true),
        SAYLOREN_STORED(bool, playSoundOnStartStop, presentOrDefault, true),
        SAYLOREN_STORED(bool, muteBackgroundAudio, presentOrDefault, true),
        SAYLOREN_STORED(bool, autoSendEnabled, presentOrDefault, false),
        SAYLOREN_STORED(bool, aiEnhancementEnabled, presentOrDefault, false),
        SAYLOREN_STORED(QString, selectedEnhancementModel, enhancementModel, {}),
        SAYLOREN_STORED(QString, customEnhancementPrompt, text, {}),
        SAYLOREN_STORED(bool, stripEnhancementWrappers, typed, true),
        SAYLOREN_STORED(bool, localEnhancementEnabled, typed, true),
        SAYLOREN_STORED(QString, localEnhancementModel, text, "llama3.2:1b"),
        SAYLOREN_STORED(bool, customEndpointEnabled, typed, false),
        SAYLOREN_STORED(QString, customEndpointBaseURL, text, "http://localhost:1234/v1"),
        SAYLOREN_STORED(QString, customEndpointSTTModel, text, "whisper-1"),
        SAYLOREN_STORED(QString, customEndpointChatModel, text, "local-model"),
        SAYLOREN_SECRET(customEndpointAPIKey),
        SAYLOREN_SECRET(groqAPIKey),
        SAYLOREN_SECRET(openaiAPIKey),
        SAYLOREN_STORED(bool, deepgramLiveEnabled, typed, false),
        SAYLOREN_SECRET(deepgramAPIKey),
        SAYLOREN_SECRET(geminiAPIKey),
        SAYLOREN_STORED(RecorderStyle, recorderStyle, choice, RecorderStyle::mini),
        SAYLOREN_STORED(qint64, audioRetentionDays, presentOrDefault, 7),
        // The software-update service reads and writes this key itself.
        Row<bool> { "automaticUpdatesEnabled", &S::m_automaticUpdatesEnabled, &S::automaticUpdatesEnabledChanged,
            presentOrDefault, true, Storage::none },
    };
#undef SAYLOREN_STORED
#undef SAYLOREN_SECRET
    return table;
}
