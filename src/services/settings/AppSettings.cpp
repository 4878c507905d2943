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
#include <type_traits>
#include <variant>
#include <vector>

namespace {
const QString kGroqModel = QStringLiteral("groq-whisper-large-v3-turbo");
const QString kParakeetModel = QStringLiteral("parakeet-tdt-0.6b-v3");
const QString kAPIKeyChanged = QStringLiteral("APIKeyChanged");
const QString kHasLaunchedBefore = QStringLiteral("hasLaunchedBefore");
const QString kAiEnhancementEverEnabled = QStringLiteral("aiEnhancementEverEnabled");
const QString kEnhancementUserID = QStringLiteral("enhancementUserID");
const QString kLanguageOverriddenPrefix = QStringLiteral("languageOverriddenFor_");
const QString kGroqAPIKey = QStringLiteral("groqAPIKey");
const QString kOpenaiAPIKey = QStringLiteral("openaiAPIKey");
const QString kDeepgramAPIKey = QStringLiteral("deepgramAPIKey");
const QString kGeminiAPIKey = QStringLiteral("geminiAPIKey");
const QString kCustomEndpointAPIKey = QStringLiteral("customEndpointAPIKey");

std::unique_ptr<AppSettings>& sharedInstance()
{
    static std::unique_ptr<AppSettings> instance;
    return instance;
}

// The reading rules of the stored settings: each gives the value a setting starts with.

// The Boolean reading; an absent key reads false.
bool boolean(const UserDefaults& defaults, const QString& key, const bool&)
{
    return defaults.boolValue(key);
}

// Any stored value: its Boolean (or integer) reading; nothing stored: the default.
template <typename T> T presentOrDefault(const UserDefaults& defaults, const QString& key, const T& fallback)
{
    if (!defaults.contains(key))
        return fallback;
    if constexpr (std::is_same_v<T, bool>)
        return defaults.boolValue(key);
    else
        return defaults.integerValue(key);
}

// Only a stored Boolean counts; anything else reads as the default.
bool typed(const UserDefaults& defaults, const QString& key, const bool& fallback)
{
    const QJsonValue value = defaults.value(key);
    return value.isBool() ? value.toBool() : fallback;
}

QString text(const UserDefaults& defaults, const QString& key, const QString& fallback)
{
    return defaults.string(key).value_or(fallback);
}

// A stored raw value of the enumeration; any other text, or none, reads as the default.
template <typename Enum> Enum choice(const UserDefaults& defaults, const QString& key, const Enum& fallback)
{
    const auto stored = defaults.string(key);
    return stored ? RawValues<Enum>::table.fromRawValue(*stored).value_or(fallback) : fallback;
}

// The stored id through the normalisation (not written back); none stored counts as no model.
QString enhancementModel(const UserDefaults& defaults, const QString& key, const QString&)
{
    return AppSettings::normalizeEnhancementModelID(defaults.string(key));
}
} // namespace

// One row per published setting, in declaration order: its key (the field name), member and change
// signal, how creation reads it (no rule: a step of creation of its own reads it) and its default, and
// where a change is stored. Change handling beyond storing stays in each setter.
struct AppSettings::Table
{
    enum class Storage
    {
        defaults,
        keychain,
        // Another service owns the stored key.
        none
    };

    template <typename T> struct Row
    {
        const char* key;
        T AppSettings::*member;
        void (AppSettings::*changed)();
        T (*read)(const UserDefaults&, const QString&, const T&);
        T fallback;
        Storage storage = Storage::defaults;
    };

    using AnyRow
        = std::variant<Row<bool>, Row<QString>, Row<qint64>, Row<RecordingMode>, Row<PreviewTier>, Row<RecorderStyle>>;

    static const std::vector<AnyRow>& rows()
    {
        using S = AppSettings;
// A setting of the user defaults and one of the Keychain; the key is the field name.
// clang-format off
#define SAYLOREN_STORED(Type, name, read, fallback) Row<Type> { #name, &S::m_##name, &S::name##Changed, read, fallback }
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

    template <typename T> static const Row<T>& row(T AppSettings::*member)
    {
        for (const AnyRow& any : rows()) {
            const auto* candidate = std::get_if<Row<T>>(&any);
            if (candidate && candidate->member == member)
                return *candidate;
        }
        qFatal("A setting of AppSettings has no row in its table.");
    }
};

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

template <typename T> void AppSettings::assign(T AppSettings::*member, const T& value)
{
    const auto& row = Table::row(member);
    this->*member = value;
    emit(this->*row.changed)();
    const QString key = QString::fromLatin1(row.key);
    switch (row.storage) {
    case Table::Storage::defaults:
        if constexpr (std::is_same_v<T, bool>)
            m_defaults.setBool(key, value);
        else if constexpr (std::is_same_v<T, qint64>)
            m_defaults.setInteger(key, value);
        else if constexpr (std::is_same_v<T, QString>)
            m_defaults.setString(key, value);
        else
            m_defaults.setString(key, RawValues<T>::table.rawValue(value));
        break;
    case Table::Storage::keychain:
        if constexpr (std::is_same_v<T, QString>)
            KeychainHelper::save(m_keychain, value, key);
        break;
    case Table::Storage::none:
        break;
    }
}

void AppSettings::readStoredSettings()
{
    for (const Table::AnyRow& any : Table::rows()) {
        std::visit(
            [this](const auto& row) {
                if (row.read)
                    this->*row.member = row.read(m_defaults, QString::fromLatin1(row.key), row.fallback);
            },
            any);
    }
}

// The setters without change handling of their own are inline in the header.
template void AppSettings::assign(bool AppSettings::*, const bool&);
template void AppSettings::assign(QString AppSettings::*, const QString&);
template void AppSettings::assign(qint64 AppSettings::*, const qint64&);
template void AppSettings::assign(RecordingMode AppSettings::*, const RecordingMode&);
template void AppSettings::assign(PreviewTier AppSettings::*, const PreviewTier&);
template void AppSettings::assign(RecorderStyle AppSettings::*, const RecorderStyle&);

template <typename T> void AppSettings::reassignStored(T AppSettings::*member)
{
    const auto& row = Table::row(member);
    assign(member, row.read(m_defaults, QString::fromLatin1(row.key), row.fallback));
}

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

    // Every setting with a reading rule; no change handling runs and nothing is written.
    readStoredSettings();
    // Switched on in the preferences file while the program was not running.
    if (m_aiEnhancementEnabled)
        m_defaults.setBool(kAiEnhancementEverEnabled, true);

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
    m_groqAPIKey = groqKey;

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
    for (QString AppSettings::*member : { &AppSettings::m_groqAPIKey, &AppSettings::m_openaiAPIKey,
             &AppSettings::m_deepgramAPIKey, &AppSettings::m_geminiAPIKey }) {
        const auto& row = Table::row(member);
        this->*member = reads.key(QString::fromLatin1(row.key));
        emit(this->*row.changed)();
        NotificationCenter::shared().post(kAPIKeyChanged);
    }

    reassignStored(&AppSettings::m_customEndpointEnabled);
    reassignStored(&AppSettings::m_customEndpointBaseURL);
    reassignStored(&AppSettings::m_customEndpointSTTModel);
    reassignStored(&AppSettings::m_customEndpointChatModel);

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

void AppSettings::setAiEnhancementEnabled(bool value)
{
    assign(&AppSettings::m_aiEnhancementEnabled, value);
    if (value)
        m_defaults.setBool(kAiEnhancementEverEnabled, true);
}

bool AppSettings::aiEnhancementEverEnabled() const
{
    return m_aiEnhancementEnabled || m_defaults.boolValue(kAiEnhancementEverEnabled);
}

void AppSettings::setGroqCloudTranscriptionEnabled(bool value)
{
    assign(&AppSettings::m_groqCloudTranscriptionEnabled, value);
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
    assign(&AppSettings::m_preferredLanguage, value);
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

void AppSettings::setGroqAPIKey(const QString& value)
{
    assign(&AppSettings::m_groqAPIKey, value);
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

void AppSettings::setOpenaiAPIKey(const QString& value)
{
    assign(&AppSettings::m_openaiAPIKey, value);
    NotificationCenter::shared().post(kAPIKeyChanged);
}

void AppSettings::setDeepgramAPIKey(const QString& value)
{
    assign(&AppSettings::m_deepgramAPIKey, value);
    NotificationCenter::shared().post(kAPIKeyChanged);
}

void AppSettings::setGeminiAPIKey(const QString& value)
{
    assign(&AppSettings::m_geminiAPIKey, value);
    NotificationCenter::shared().post(kAPIKeyChanged);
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

bool AppSettings::isEnhancementProviderSetUp(EnhancementModel model) const
{
    const EnhancementProviderKind kind = EnhancementProviderKinds::forModel(model);
    switch (kind) {
    case EnhancementProviderKind::local:
    case EnhancementProviderKind::onDevice:
        return true;
    case EnhancementProviderKind::groq:
    case EnhancementProviderKind::gemini:
    case EnhancementProviderKind::openAI:
        return !apiKey(kind).isEmpty();
    case EnhancementProviderKind::hosted:
        return aiEnhancementEverEnabled();
    }
    return false;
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
