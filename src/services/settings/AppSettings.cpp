#include "services/settings/AppSettings.h"

#include "core/Clock.h"
#include "core/EnhancementModel.h"
#include "core/Identifiers.h"
#include "platform/KeychainStore.h"
#include "platform/NotificationCenter.h"
#include "platform/OnDeviceLanguageModel.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"
#include "services/notices/ErrorLogger.h"
#include "services/settings/KeychainHelper.h"

#include <QHash>
#include <map>
#include <memory>

namespace {
const QString kGroqModel = QStringLiteral("groq-whisper-large-v3-turbo");
const QString kParakeetModel = QStringLiteral("parakeet-tdt-0.6b-v3");
const QString kAPIKeyChanged = QStringLiteral("APIKeyChanged");
const QString kHasLaunchedBefore = QStringLiteral("hasLaunchedBefore");
const QString kEnhancementUserID = QStringLiteral("enhancementUserID");
const QString kLanguageOverriddenPrefix = QStringLiteral("languageOverriddenFor_");
const QString kGroqAPIKey = QStringLiteral("groqAPIKey");
const QString kOpenaiAPIKey = QStringLiteral("openaiAPIKey");
const QString kDeepgramAPIKey = QStringLiteral("deepgramAPIKey");
const QString kGeminiAPIKey = QStringLiteral("geminiAPIKey");
const QString kCustomEndpointAPIKey = QStringLiteral("customEndpointAPIKey");
const QString kDefaultEndpointBaseURL = QStringLiteral("http://localhost:1234/v1");

std::unique_ptr<AppSettings>& sharedInstance()
{
    static std::unique_ptr<AppSettings> instance;
    return instance;
}

// Any stored value: its Boolean reading; nothing stored: the default.
bool presentOrDefault(const UserDefaults& defaults, const QString& key, bool fallback)
{
    return defaults.contains(key) ? defaults.boolValue(key) : fallback;
}

// Only a stored Boolean counts; anything else reads as the default.
bool typed(const UserDefaults& defaults, const QString& key, bool fallback)
{
    const QJsonValue value = defaults.value(key);
    return value.isBool() ? value.toBool() : fallback;
}

QString text(const UserDefaults& defaults, const QString& key, const QString& fallback)
{
    return defaults.string(key).value_or(fallback);
}

template <typename Enum>
Enum choice(const UserDefaults& defaults, const QString& key, Enum fallback,
    std::optional<Enum> (*fromRawValue)(const QString&))
{
    const auto stored = defaults.string(key);
    if (!stored)
        return fallback;
    return fromRawValue(*stored).value_or(fallback);
}
} // namespace

// The Keychain's answer for each API key, asked once per start: a keyring that prompts, or does not
// answer, then costs one wait per start rather than one per use of a key. A failed read is reported
// once and counts as no key for this run.
struct AppSettings::KeyReads
{
    KeychainStore& keychain;
    std::map<QString, Expected<std::optional<QString>, KeychainError>> answers;

    const Expected<std::optional<QString>, KeychainError>& answer(const QString& account)
    {
        auto it = answers.find(account);
        if (it == answers.end())
            it = answers.emplace(account, KeychainHelper::read(keychain, account)).first;
        return it->second;
    }

    QString key(const QString& account)
    {
        const auto& stored = answer(account);
        return stored ? stored->value_or(QString()) : QString();
    }
};

AppSettings& AppSettings::shared()
{
    auto& instance = sharedInstance();
    if (!instance)
        instance = std::make_unique<AppSettings>(UserDefaults::standard(), KeychainHelper::store(), Clock::shared());
    return *instance;
}

void AppSettings::resetShared()
{
    sharedInstance().reset();
}

AppSettings::AppSettings(UserDefaults& defaults, KeychainStore& keychain, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_keychain(keychain)
    , m_clock(clock)
{
    m_applyingModelLanguageDefault = false;

    const QString storedUserID = m_defaults.string(kEnhancementUserID).value_or(QString());
    if (!storedUserID.isEmpty()) {
        m_enhancementUserID = storedUserID;
    } else {
        m_enhancementUserID = Identifiers::newUuidString();
        m_defaults.setString(kEnhancementUserID, m_enhancementUserID);
    }

    m_recordingMode
        = choice(m_defaults, QStringLiteral("recordingMode"), RecordingMode::pushToTalk, &RecordingModes::fromRawValue);
    m_previewTier
        = choice(m_defaults, QStringLiteral("previewTier"), PreviewTier::balanced, &PreviewTiers::fromRawValue);
    KeyReads reads { m_keychain, {} };
    const QString groqKey = reads.key(kGroqAPIKey);
    const bool groqKeyPresent = !groqKey.isEmpty() || !m_defaults.string(kGroqAPIKey).value_or(QString()).isEmpty();

    m_groqCloudTranscriptionEnabled
        = presentOrDefault(m_defaults, QStringLiteral("groqCloudTranscriptionEnabled"), groqKeyPresent);
    const QString storedModel = m_defaults.string(QStringLiteral("defaultTranscriptionModel")).value_or(QString());
    if (!storedModel.isEmpty())
        m_defaultTranscriptionModel = migrateLegacyModelID(storedModel);
    else
        m_defaultTranscriptionModel = groqKeyPresent ? kGroqModel : kParakeetModel;

    m_preferredLanguage = text(m_defaults, QStringLiteral("preferredLanguage"), QStringLiteral("en-US"));
    m_autoDetectLanguage = typed(m_defaults, QStringLiteral("autoDetectLanguage"), true);
    m_translateToEnglish = typed(m_defaults, QStringLiteral("translateToEnglish"), false);
    m_vocabularyBiasingEnabled = typed(m_defaults, QStringLiteral("vocabularyBiasingEnabled"), true);
    m_keepAudioHistory = m_defaults.boolValue(QStringLiteral("keepAudioHistory"));
    m_smartCapitalization = m_defaults.boolValue(QStringLiteral("smartCapitalization"));
    m_insertSpaceAfterText = m_defaults.boolValue(QStringLiteral("insertSpaceAfterText"));
    m_autoCorrection = presentOrDefault(m_defaults, QStringLiteral("autoCorrection"), true);
    m_fillerRemovalEnabled = typed(m_defaults, QStringLiteral("fillerRemovalEnabled"), true);
    m_playSoundOnStartStop = presentOrDefault(m_defaults, QStringLiteral("playSoundOnStartStop"), true);
    m_muteBackgroundAudio = presentOrDefault(m_defaults, QStringLiteral("muteBackgroundAudio"), true);
    m_autoSendEnabled = presentOrDefault(m_defaults, QStringLiteral("autoSendEnabled"), false);
    m_aiEnhancementEnabled = presentOrDefault(m_defaults, QStringLiteral("aiEnhancementEnabled"), false);
    m_selectedEnhancementModel
        = normalizeEnhancementModelID(m_defaults.string(QStringLiteral("selectedEnhancementModel")));
    m_customEnhancementPrompt = text(m_defaults, QStringLiteral("customEnhancementPrompt"), QString());
    m_stripEnhancementWrappers = typed(m_defaults, QStringLiteral("stripEnhancementWrappers"), true);
    m_localEnhancementEnabled = typed(m_defaults, QStringLiteral("localEnhancementEnabled"), true);
    m_localEnhancementModel = text(m_defaults, QStringLiteral("localEnhancementModel"), QStringLiteral("llama3.2:1b"));
    m_groqAPIKey = groqKey;
    m_deepgramLiveEnabled = typed(m_defaults, QStringLiteral("deepgramLiveEnabled"), false);
    m_customEndpointEnabled = typed(m_defaults, QStringLiteral("customEndpointEnabled"), false);
    m_customEndpointBaseURL = text(m_defaults, QStringLiteral("customEndpointBaseURL"), kDefaultEndpointBaseURL);
    m_customEndpointSTTModel = text(m_defaults, QStringLiteral("customEndpointSTTModel"), QStringLiteral("whisper-1"));
    m_customEndpointChatModel
        = text(m_defaults, QStringLiteral("customEndpointChatModel"), QStringLiteral("local-model"));
    m_recorderStyle
        = choice(m_defaults, QStringLiteral("recorderStyle"), RecorderStyle::mini, &RecorderStyles::fromRawValue);
    m_audioRetentionDays = m_defaults.contains(QStringLiteral("audioRetentionDays"))
        ? m_defaults.integerValue(QStringLiteral("audioRetentionDays"))
        : 7;
    m_automaticUpdatesEnabled = presentOrDefault(m_defaults, QStringLiteral("automaticUpdatesEnabled"), true);

    if (!m_defaults.boolValue(kHasLaunchedBefore)) {
        applyFirstLaunchDefaults();
        m_defaults.setBool(kHasLaunchedBefore, true);
    }

    loadSecureSettings(reads);
}

void AppSettings::applyFirstLaunchDefaults()
{
    setRecordingMode(RecordingMode::toggle);
    setPreviewTier(PreviewTier::balanced);
    setGroqCloudTranscriptionEnabled(false);
    setPreferredLanguage(QStringLiteral("en-US"));
    setAutoDetectLanguage(true);
    setTranslateToEnglish(false);
    setVocabularyBiasingEnabled(true);
    setKeepAudioHistory(false);
    setSmartCapitalization(true);
    setInsertSpaceAfterText(true);
    setAutoCorrection(true);
    setPlaySoundOnStartStop(true);
    setMuteBackgroundAudio(true);
}

void AppSettings::loadSecureSettings(KeyReads& reads)
{
    migrateLegacyAPIKeys(reads);

    // Loaded keys are taken as they are: writing them back would turn a read that failed (a locked
    // keyring, a secret service not yet running at login) into an empty key saved over the real one.
    // Loading also leaves the transcription model alone; only a key the user enters switches to Groq.
    m_groqAPIKey = reads.key(kGroqAPIKey);
    emit groqAPIKeyChanged();
    NotificationCenter::shared().post(kAPIKeyChanged);
    m_openaiAPIKey = reads.key(kOpenaiAPIKey);
    emit openaiAPIKeyChanged();
    NotificationCenter::shared().post(kAPIKeyChanged);
    m_deepgramAPIKey = reads.key(kDeepgramAPIKey);
    emit deepgramAPIKeyChanged();
    NotificationCenter::shared().post(kAPIKeyChanged);
    m_geminiAPIKey = reads.key(kGeminiAPIKey);
    emit geminiAPIKeyChanged();
    NotificationCenter::shared().post(kAPIKeyChanged);

    setCustomEndpointEnabled(typed(m_defaults, QStringLiteral("customEndpointEnabled"), false));
    setCustomEndpointBaseURL(text(m_defaults, QStringLiteral("customEndpointBaseURL"), kDefaultEndpointBaseURL));
    setCustomEndpointSTTModel(text(m_defaults, QStringLiteral("customEndpointSTTModel"), QStringLiteral("whisper-1")));
    setCustomEndpointChatModel(
        text(m_defaults, QStringLiteral("customEndpointChatModel"), QStringLiteral("local-model")));

    m_customEndpointAPIKey = reads.key(kCustomEndpointAPIKey);
    emit customEndpointAPIKeyChanged();
}

void AppSettings::migrateLegacyAPIKeys(KeyReads& reads)
{
    for (const QString& key : { kGroqAPIKey, kOpenaiAPIKey, kDeepgramAPIKey, kGeminiAPIKey }) {
        const QString legacy = m_defaults.string(key).value_or(QString());
        if (legacy.isEmpty())
            continue;
        const auto& existing = reads.answer(key);
        // Keep the only copy until the Keychain can be read.
        if (!existing)
            continue;
        if (existing->value_or(QString()).isEmpty()) {
            if (!KeychainHelper::save(m_keychain, legacy, key))
                continue;
            reads.answers.insert_or_assign(key, std::optional<QString>(legacy));
        }
        m_defaults.remove(key);
    }
}

void AppSettings::storeAPIKey(const QString& account, const QString& value)
{
    KeychainHelper::save(m_keychain, value, account);
}

void AppSettings::storeBool(const QString& key, bool value)
{
    m_defaults.setBool(key, value);
}

void AppSettings::storeText(const QString& key, const QString& value)
{
    m_defaults.setString(key, value);
}

void AppSettings::setGroqCloudTranscriptionEnabled(bool value)
{
    m_groqCloudTranscriptionEnabled = value;
    emit groqCloudTranscriptionEnabledChanged();
    storeBool(QStringLiteral("groqCloudTranscriptionEnabled"), value);
    applyGroqModelSwitch();
}

void AppSettings::applyGroqModelSwitch()
{
    if (m_groqCloudTranscriptionEnabled && !m_groqAPIKey.isEmpty()) {
        if (m_defaultTranscriptionModel != kGroqModel)
            setDefaultTranscriptionModel(kGroqModel);
        return;
    }
    if (m_defaultTranscriptionModel == kGroqModel)
        setDefaultTranscriptionModel(kParakeetModel);
}

void AppSettings::setPreferredLanguage(const QString& value)
{
    m_preferredLanguage = value;
    emit preferredLanguageChanged();
    storeText(QStringLiteral("preferredLanguage"), value);
    markLanguageChoice();
}

void AppSettings::markLanguageChoice()
{
    if (m_applyingModelLanguageDefault)
        return;
    // The stored model, not the property: the mark belongs to the model the user has chosen.
    if (const auto model = m_defaults.string(QStringLiteral("defaultTranscriptionModel")))
        m_defaults.setBool(kLanguageOverriddenPrefix + *model, true);
}

void AppSettings::applyModelLanguageDefault(const QString& language, const QString& modelID)
{
    if (language.isEmpty())
        return;
    if (m_defaults.boolValue(kLanguageOverriddenPrefix + modelID))
        return;
    m_applyingModelLanguageDefault = true;
    if (m_preferredLanguage != language)
        setPreferredLanguage(language);
    m_applyingModelLanguageDefault = false;
}

void AppSettings::setAudioRetentionDays(qint64 value)
{
    m_audioRetentionDays = value;
    emit audioRetentionDaysChanged();
    m_defaults.setInteger(QStringLiteral("audioRetentionDays"), value);
}

void AppSettings::setAutomaticUpdatesEnabled(bool value)
{
    // The software-update service owns the stored key.
    m_automaticUpdatesEnabled = value;
    emit automaticUpdatesEnabledChanged();
}

void AppSettings::setGroqAPIKey(const QString& value)
{
    m_groqAPIKey = value;
    emit groqAPIKeyChanged();
    storeAPIKey(kGroqAPIKey, value);
    NotificationCenter::shared().post(kAPIKeyChanged);
    applyGroqKeySwitch();
}

void AppSettings::applyGroqKeySwitch()
{
    if (!m_groqAPIKey.isEmpty()) {
        if (!m_groqCloudTranscriptionEnabled) {
            setGroqCloudTranscriptionEnabled(true);
            return;
        }
        if (m_defaultTranscriptionModel != kGroqModel)
            setDefaultTranscriptionModel(kGroqModel);
        return;
    }
    if (m_defaultTranscriptionModel == kGroqModel) {
        setGroqCloudTranscriptionEnabled(false);
        setDefaultTranscriptionModel(kParakeetModel);
    }
}

void AppSettings::setCustomEndpointAPIKey(const QString& value)
{
    m_customEndpointAPIKey = value;
    emit customEndpointAPIKeyChanged();
    storeAPIKey(kCustomEndpointAPIKey, value);
}

QString AppSettings::apiKey(EnhancementProviderKind kind) const
{
    switch (kind) {
    case EnhancementProviderKind::groq:
        return m_groqAPIKey;
    case EnhancementProviderKind::gemini:
        return m_geminiAPIKey;
    case EnhancementProviderKind::openAI:
        return m_openaiAPIKey;
    case EnhancementProviderKind::hosted:
    case EnhancementProviderKind::local:
    case EnhancementProviderKind::onDevice:
        return QString();
    }
    return QString();
}

void AppSettings::setRecordingMode(RecordingMode value)
{
    m_recordingMode = value;
    emit recordingModeChanged();
    storeText(QStringLiteral("recordingMode"), RecordingModes::rawValue(value));
}

void AppSettings::setPreviewTier(PreviewTier value)
{
    m_previewTier = value;
    emit previewTierChanged();
    storeText(QStringLiteral("previewTier"), PreviewTiers::rawValue(value));
}

void AppSettings::setDefaultTranscriptionModel(const QString& value)
{
    m_defaultTranscriptionModel = value;
    emit defaultTranscriptionModelChanged();
    storeText(QStringLiteral("defaultTranscriptionModel"), value);
}

void AppSettings::setAutoDetectLanguage(bool value)
{
    m_autoDetectLanguage = value;
    emit autoDetectLanguageChanged();
    storeBool(QStringLiteral("autoDetectLanguage"), value);
}

void AppSettings::setTranslateToEnglish(bool value)
{
    m_translateToEnglish = value;
    emit translateToEnglishChanged();
    storeBool(QStringLiteral("translateToEnglish"), value);
}

void AppSettings::setVocabularyBiasingEnabled(bool value)
{
    m_vocabularyBiasingEnabled = value;
    emit vocabularyBiasingEnabledChanged();
    storeBool(QStringLiteral("vocabularyBiasingEnabled"), value);
}

void AppSettings::setKeepAudioHistory(bool value)
{
    m_keepAudioHistory = value;
    emit keepAudioHistoryChanged();
    storeBool(QStringLiteral("keepAudioHistory"), value);
}

void AppSettings::setSmartCapitalization(bool value)
{
    m_smartCapitalization = value;
    emit smartCapitalizationChanged();
    storeBool(QStringLiteral("smartCapitalization"), value);
}

void AppSettings::setInsertSpaceAfterText(bool value)
{
    m_insertSpaceAfterText = value;
    emit insertSpaceAfterTextChanged();
    storeBool(QStringLiteral("insertSpaceAfterText"), value);
}

void AppSettings::setAutoCorrection(bool value)
{
    m_autoCorrection = value;
    emit autoCorrectionChanged();
    storeBool(QStringLiteral("autoCorrection"), value);
}

void AppSettings::setFillerRemovalEnabled(bool value)
{
    m_fillerRemovalEnabled = value;
    emit fillerRemovalEnabledChanged();
    storeBool(QStringLiteral("fillerRemovalEnabled"), value);
}

void AppSettings::setPlaySoundOnStartStop(bool value)
{
    m_playSoundOnStartStop = value;
    emit playSoundOnStartStopChanged();
    storeBool(QStringLiteral("playSoundOnStartStop"), value);
}

void AppSettings::setMuteBackgroundAudio(bool value)
{
    m_muteBackgroundAudio = value;
    emit muteBackgroundAudioChanged();
    storeBool(QStringLiteral("muteBackgroundAudio"), value);
}

void AppSettings::setAutoSendEnabled(bool value)
{
    m_autoSendEnabled = value;
    emit autoSendEnabledChanged();
    storeBool(QStringLiteral("autoSendEnabled"), value);
}

void AppSettings::setAiEnhancementEnabled(bool value)
{
    m_aiEnhancementEnabled = value;
    emit aiEnhancementEnabledChanged();
    storeBool(QStringLiteral("aiEnhancementEnabled"), value);
}

void AppSettings::setSelectedEnhancementModel(const QString& value)
{
    m_selectedEnhancementModel = value;
    emit selectedEnhancementModelChanged();
    storeText(QStringLiteral("selectedEnhancementModel"), value);
}

void AppSettings::setCustomEnhancementPrompt(const QString& value)
{
    m_customEnhancementPrompt = value;
    emit customEnhancementPromptChanged();
    storeText(QStringLiteral("customEnhancementPrompt"), value);
}

void AppSettings::setStripEnhancementWrappers(bool value)
{
    m_stripEnhancementWrappers = value;
    emit stripEnhancementWrappersChanged();
    storeBool(QStringLiteral("stripEnhancementWrappers"), value);
}

void AppSettings::setLocalEnhancementEnabled(bool value)
{
    m_localEnhancementEnabled = value;
    emit localEnhancementEnabledChanged();
    storeBool(QStringLiteral("localEnhancementEnabled"), value);
}

void AppSettings::setLocalEnhancementModel(const QString& value)
{
    m_localEnhancementModel = value;
    emit localEnhancementModelChanged();
    storeText(QStringLiteral("localEnhancementModel"), value);
}

void AppSettings::setCustomEndpointEnabled(bool value)
{
    m_customEndpointEnabled = value;
    emit customEndpointEnabledChanged();
    storeBool(QStringLiteral("customEndpointEnabled"), value);
}

void AppSettings::setCustomEndpointBaseURL(const QString& value)
{
    m_customEndpointBaseURL = value;
    emit customEndpointBaseURLChanged();
    storeText(QStringLiteral("customEndpointBaseURL"), value);
}

void AppSettings::setCustomEndpointSTTModel(const QString& value)
{
    m_customEndpointSTTModel = value;
    emit customEndpointSTTModelChanged();
    storeText(QStringLiteral("customEndpointSTTModel"), value);
}

void AppSettings::setCustomEndpointChatModel(const QString& value)
{
    m_customEndpointChatModel = value;
    emit customEndpointChatModelChanged();
    storeText(QStringLiteral("customEndpointChatModel"), value);
}

void AppSettings::setOpenaiAPIKey(const QString& value)
{
    m_openaiAPIKey = value;
    emit openaiAPIKeyChanged();
    storeAPIKey(QStringLiteral("openaiAPIKey"), value);
    NotificationCenter::shared().post(kAPIKeyChanged);
}

void AppSettings::setDeepgramLiveEnabled(bool value)
{
    m_deepgramLiveEnabled = value;
    emit deepgramLiveEnabledChanged();
    storeBool(QStringLiteral("deepgramLiveEnabled"), value);
}

void AppSettings::setDeepgramAPIKey(const QString& value)
{
    m_deepgramAPIKey = value;
    emit deepgramAPIKeyChanged();
    storeAPIKey(QStringLiteral("deepgramAPIKey"), value);
    NotificationCenter::shared().post(kAPIKeyChanged);
}

void AppSettings::setGeminiAPIKey(const QString& value)
{
    m_geminiAPIKey = value;
    emit geminiAPIKeyChanged();
    storeAPIKey(QStringLiteral("geminiAPIKey"), value);
    NotificationCenter::shared().post(kAPIKeyChanged);
}

void AppSettings::setRecorderStyle(RecorderStyle value)
{
    m_recorderStyle = value;
    emit recorderStyleChanged();
    storeText(QStringLiteral("recorderStyle"), RecorderStyles::rawValue(value));
}

QString AppSettings::migrateLegacyModelID(const QString& id)
{
    static const QHash<QString, QString> retired {
        { QStringLiteral("whisper-tiny"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("whisper-base"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("whisper-small"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("whisper-medium"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("tiny"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("base"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("small"), QStringLiteral("openai_whisper-small.en") },
        { QStringLiteral("medium"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("large"), QStringLiteral("openai_whisper-large-v3-v20240930_turbo") },
        { QStringLiteral("whisper-large-v3"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("whisper-large-v3-turbo"), QStringLiteral("openai_whisper-large-v3-v20240930_turbo") },
        { QStringLiteral("openai_whisper-large-v3-turbo"), QStringLiteral("openai_whisper-large-v3-v20240930_turbo") },
        { QStringLiteral("large-v3"), QStringLiteral("openai_whisper-large-v3-v20240930_turbo") },
        { QStringLiteral("distil-large-v3"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("distil-large-v3-turbo"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("distil-whisper_distil-large-v3"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("distil-whisper_distil-large-v3_turbo"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("distil-whisper_distil-large-v3_turbo_600MB"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("openai_whisper-base"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("sensevoice-small"), QStringLiteral("paraformer-large-zh") },
        { QStringLiteral("parakeet-unified-en-0.6b"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("parakeet-tdt-ctc-110m"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("parakeet-tdt-0.6b-v2"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("parakeet"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("parakeet-v3"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("parakeet-v2"), QStringLiteral("parakeet-tdt-0.6b-v3") },
    };
    const QString trimmedId = id.trimmed();
    return retired.value(trimmedId, trimmedId);
}

QString AppSettings::normalizeEnhancementModelID(const std::optional<QString>& id)
{
    const QString hosted = EnhancementModels::rawValue(EnhancementModel::hosted);
    static const QStringList retiredToHosted { QStringLiteral("gpt-5.4"), QStringLiteral("gpt-4o-mini"),
        QStringLiteral("gpt-4o"), QStringLiteral("claude-3-5-sonnet-20241022"),
        QStringLiteral("claude-3-opus-20240229") };
    if (!id || id->isEmpty() || retiredToHosted.contains(*id))
        return hosted;

    const auto model = EnhancementModels::fromRawValue(*id);
    if (!model)
        return hosted;
    switch (*model) {
    case EnhancementModel::hosted:
        return hosted;
    case EnhancementModel::groqLlama:
    case EnhancementModel::gemini25Flash:
    case EnhancementModel::gemini25FlashLite:
    case EnhancementModel::localOllama:
        return *id;
    case EnhancementModel::appleOnDevice:
        return OnDeviceLanguageModel::isAvailable() ? *id : hosted;
    }
    return hosted;
}
