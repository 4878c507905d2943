/*
 * Keeps the settings in memory in step with two stores, the user defaults and the Keychain. A
 * setter goes through assign(), which sets the member, notifies and stores the value as the
 * setting's table row says; some setters then run handling of their own, which may call further
 * setters. The constructor mostly loads members directly, picks the transcription model with
 * regard to the Groq key, applies the first-launch defaults once and loads the API keys last. The
 * Groq key, the Groq switch and the default model are coupled, so changing one can change the
 * others.
 */
#include "services/settings/AppSettings.h"

#include "core/Clock.h"
#include "core/EnhancementModel.h"
#include "core/Identifiers.h"
#include "platform/KeychainStore.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"
#include "services/notices/ErrorLogger.h"
#include "services/settings/AppSettingsTable.h"
#include "services/settings/KeychainHelper.h"
#include "services/settings/ModelIdentifierMigration.h"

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
// Set while AI enhancement is on only because a power mode switched it on.
const QString kAiEnhancementOnByPowerMode = QStringLiteral("aiEnhancementOnByPowerMode");
const QString kEnhancementUserID = QStringLiteral("enhancementUserID");
// Followed by a model id, this names one flag per model, telling that a language was chosen while
// that model was the stored one.
const QString kLanguageOverriddenPrefix = QStringLiteral("languageOverriddenFor_");
// For the four cloud keys below, one name serves both as the Keychain account and as the defaults
// entry that migrateLegacyAPIKeys() empties.
const QString kGroqAPIKey = QStringLiteral("groqAPIKey");
const QString kOpenaiAPIKey = QStringLiteral("openaiAPIKey");
const QString kDeepgramAPIKey = QStringLiteral("deepgramAPIKey");
const QString kGeminiAPIKey = QStringLiteral("geminiAPIKey");
const QString kCustomEndpointAPIKey = QStringLiteral("customEndpointAPIKey");
// The transcription model chosen before a Groq key switched dictation to Groq, given back when the
// key is removed.
const QString kModelBeforeGroqKey = QStringLiteral("transcriptionModelBeforeGroqKey");

// A keyring that is missing or silent, as opposed to one that answered with a refusal.
bool keyringDidNotAnswer(const KeychainError& error)
{
    return error.kind == KeychainError::Kind::noBackend || error.kind == KeychainError::Kind::noAnswer;
}

std::unique_ptr<AppSettings>& sharedInstance()
{
    static std::unique_ptr<AppSettings> instance;
    return instance;
}

AppSettings* s_registered = nullptr;

} // namespace

// The Keychain's answer for each API key, asked once per start: a keyring that prompts, or does not
// answer, then costs one wait per start rather than one per use of a key. A failed read is reported
// once and counts as no key for this run.
struct AppSettings::KeyReads
{
    KeychainStore& keychain;
    std::map<QString, Expected<std::optional<QString>, KeychainError>> answers;

    // The reference stays valid while other accounts are added, since std::map does not move its
    // nodes. Replacing the answer for the same account changes what the reference shows.
    const Expected<std::optional<QString>, KeychainError>& answer(const QString& account)
    {
        auto it = answers.find(account);
        if (it == answers.end())
            it = answers.emplace(account, KeychainHelper::read(keychain, account)).first;
        return it->second;
    }

    // A failed read and an absent entry both come back as the empty string; a caller that must
    // tell them apart uses answer().
    QString key(const QString& account)
    {
        const auto& stored = answer(account);
        return stored ? stored->value_or(QString()) : QString();
    }
};

// Listeners run before the value is stored: a directly connected slot sees the new value through
// the getter, but still the old one in the defaults or the Keychain.
template <typename T> void AppSettings::assign(T AppSettings::*member, const T& value)
{
    const auto& row = Table::row(member);
    this->*member = value;
    emit(this->*row.changed)();
    const QString key = QString::fromLatin1(row.key);
    switch (row.storage) {
    case Table::Storage::defaults:
        // Chosen at compile time, since each instantiation may contain only the store call that
        // fits its type. The last branch takes the enum settings and stores their raw value as
        // text.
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
        if constexpr (std::is_same_v<T, QString>) {
            // A failed write does not undo the assignment: the member keeps the new key for this
            // run, and the outcome only updates canStoreAPIKeys().
            const auto saved = KeychainHelper::write(m_keychain, value, key);
            noteKeyringAnswer(saved ? nullptr : &saved.error());
        }
        break;
    case Table::Storage::none:
        break;
    }
}

// The rows point to members of different types, so std::visit runs the lambda with the row's own
// type. A row without a reading rule leaves its member untouched.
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

// Members are set directly instead of through assign(), because the values are already in the
// defaults. The setters' own handling therefore does not run: an imported language is not marked
// as chosen for a model, and an imported Groq switch does not move the model.
void AppSettings::rereadStoredValues(const QStringList& keys)
{
    for (const Table::AnyRow& any : Table::rows()) {
        std::visit(
            [this, &keys](const auto& row) {
                const QString key = QString::fromLatin1(row.key);
                // Settings held in the Keychain are skipped even when `keys` names them.
                if (!row.read || row.storage != Table::Storage::defaults || !keys.contains(key))
                    return;
                const auto stored = row.read(m_defaults, key, row.fallback);
                if (this->*row.member == stored)
                    return;
                this->*row.member = stored;
                emit(this->*row.changed)();
            },
            any);
    }
    // As at a start: switched on in the preferences, so the hosted service counts as set up. An
    // imported setting is the user's own, whatever a power mode did before.
    if (keys.contains(QStringLiteral("aiEnhancementEnabled")))
        m_defaults.remove(kAiEnhancementOnByPowerMode);
    // Must follow the removal above: while the power-mode mark stands, aiEnhancementOnByUser() is
    // false and an imported switch-on would not be recorded.
    if (aiEnhancementOnByUser())
        m_defaults.setBool(kAiEnhancementEverEnabled, true);
}

// The setters without change handling of their own are inline in the header.
template void AppSettings::assign(bool AppSettings::*, const bool&);
// The header only declares the template, so its inline setters link against these instantiations.
// A setting of a new type needs a line here.
template void AppSettings::assign(QString AppSettings::*, const QString&);
template void AppSettings::assign(qint64 AppSettings::*, const qint64&);
template void AppSettings::assign(RecordingMode AppSettings::*, const RecordingMode&);
template void AppSettings::assign(PreviewTier AppSettings::*, const PreviewTier&);
template void AppSettings::assign(RecorderStyle AppSettings::*, const RecorderStyle&);

// The row must have a reading rule, since it is called here without the check that
// readStoredSettings() makes. Because assign() also stores, the value just read is written
// straight back.
template <typename T> void AppSettings::reassignStored(T AppSettings::*member)
{
    const auto& row = Table::row(member);
    assign(member, row.read(m_defaults, QString::fromLatin1(row.key), row.fallback));
}

// A registered object wins even when the fallback instance has already been built, so a reference
// taken before registration may point to a different object than a later one.
AppSettings& AppSettings::shared()
{
    if (s_registered)
        return *s_registered;
    auto& instance = sharedInstance();
    if (!instance)
        instance = std::make_unique<AppSettings>(UserDefaults::standard(), KeychainHelper::store(), Clock::shared());
    return *instance;
}

// Ownership is not taken: the object must outlive its registration. Passing null makes shared() go
// back to its own instance.
void AppSettings::setShared(AppSettings* settings)
{
    s_registered = settings;
}

// The order matters. The plain settings come first; the Groq key is read next because its presence
// decides what an unset Groq switch and an unset model fall back to; the first-launch defaults
// then overwrite some of these values.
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
    if (aiEnhancementOnByUser())
        m_defaults.setBool(kAiEnhancementEverEnabled, true);

    // Handed on to loadSecureSettings() at the end, which reuses the Groq answer fetched here.
    KeyReads reads { m_keychain, {} };
    const QString groqKey = reads.key(kGroqAPIKey);
    // A key still lying in the defaults counts too, because migrateLegacyAPIKeys() moves it to the
    // Keychain only later in this constructor.
    const bool groqKeyPresent = !groqKey.isEmpty() || !m_defaults.string(kGroqAPIKey).value_or(QString()).isEmpty();
    m_groqCloudTranscriptionEnabled = SettingReadingRules::presentOrDefault(
        m_defaults, QStringLiteral("groqCloudTranscriptionEnabled"), groqKeyPresent);
    const QString storedModel = m_defaults.string(QStringLiteral("defaultTranscriptionModel")).value_or(QString());
    // Only the member is set, so a migrated id or a fallback model is not written to the defaults
    // as though the user had picked it.
    if (!storedModel.isEmpty())
        m_defaultTranscriptionModel = migrateLegacyModelID(storedModel);
    else
        m_defaultTranscriptionModel = groqKeyPresent ? kGroqModel : kParakeetModel;
    m_groqAPIKey = groqKey;

    if (!m_defaults.boolValue(kHasLaunchedBefore)) {
        applyFirstLaunchDefaults();
        // Set only after the defaults are applied, so a first start that ends midway applies them
        // again.
        m_defaults.setBool(kHasLaunchedBefore, true);
    }

    loadSecureSettings(reads);
}

void AppSettings::applyFirstLaunchDefaults()
{
    setRecordingMode(RecordingMode::toggle);
    setPreviewTier(PreviewTier::balanced);
    // With a Groq key present and no stored model, the constructor has just picked the Groq model.
    // Switching the service off here moves it to Parakeet through applyGroqModelSwitch().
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
    // Has to come before the loop, so that a key moved out of the defaults is already among the
    // cached answers when the loop asks for it.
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

    // Like its setter, this emits the property's signal but posts no APIKeyChanged.
    m_customEndpointAPIKey = reads.key(kCustomEndpointAPIKey);
    emit customEndpointAPIKeyChanged();

    // One account without an answer is enough to report the keyring as absent, even when other
    // reads succeeded. Refusals are passed over, and null means that no read went unanswered.
    const KeychainError* silent = nullptr;
    for (const auto& [account, answer] : reads.answers) {
        if (!answer && keyringDidNotAnswer(answer.error()))
            silent = &answer.error();
    }
    noteKeyringAnswer(silent);
}

void AppSettings::noteKeyringAnswer(const KeychainError* failure)
{
    // A refusal (a locked keyring, a dismissed prompt) still shows a keyring is there.
    const bool answers = !failure || !keyringDidNotAnswer(*failure);
    // Only a flip of the state notifies, so a row of failed saves emits the signal once.
    if (answers == m_canStoreAPIKeys)
        return;
    m_canStoreAPIKeys = answers;
    emit canStoreAPIKeysChanged();
}

// The copy in the defaults is removed only when the Keychain is known to hold a key: one that was
// there already, which wins over the old copy, or the old copy after a successful save. When the
// read or the save fails, the copy stays and the next start tries again.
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
            // The cached answer still says that no key exists; without this the migrated key would
            // load as empty until the next start.
            reads.answers.insert_or_assign(key, std::optional<QString>(legacy));
        }
        m_defaults.remove(key);
    }
}

// Both marks are brought up to date before assign() emits the signal, so a slot that asks
// aiEnhancementOnByUser() or aiEnhancementEverEnabled() gets the answer for the new state.
// Switching off leaves the ever-enabled mark in place.
void AppSettings::setAiEnhancementEnabled(bool value)
{
    m_defaults.remove(kAiEnhancementOnByPowerMode);
    if (value)
        m_defaults.setBool(kAiEnhancementEverEnabled, true);
    assign(&AppSettings::m_aiEnhancementEnabled, value);
}

// Changes the same member as the user's switch but leaves the ever-enabled mark as it is, so an
// earlier choice by the user still counts.
void AppSettings::setAiEnhancementEnabledForPowerMode(bool value)
{
    if (value)
        m_defaults.setBool(kAiEnhancementOnByPowerMode, true);
    else
        m_defaults.remove(kAiEnhancementOnByPowerMode);
    assign(&AppSettings::m_aiEnhancementEnabled, value);
}

bool AppSettings::aiEnhancementEverEnabled() const
{
    return aiEnhancementOnByUser() || m_defaults.boolValue(kAiEnhancementEverEnabled);
}

bool AppSettings::aiEnhancementOnByUser() const
{
    return m_aiEnhancementEnabled && !m_defaults.boolValue(kAiEnhancementOnByPowerMode);
}

void AppSettings::setGroqCloudTranscriptionEnabled(bool value)
{
    assign(&AppSettings::m_groqCloudTranscriptionEnabled, value);
    applyGroqModelSwitch();
}

// The Groq model stays selected only while the service is on and a key is set; otherwise it gives
// way to Parakeet. Any other model is left alone when the service is off or has no key. The model
// remembered from before the key plays no part here; applyGroqKeySwitch() restores that one.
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

// With "parakeet-tdt-0.6b-v3" stored, this sets "languageOverriddenFor_parakeet-tdt-0.6b-v3",
// which makes applyModelLanguageDefault() leave the language alone for that model. With no stored
// model nothing is marked.
void AppSettings::markLanguageChoice()
{
    // A language set by applyModelLanguageDefault() is not the user's choice; marking it would
    // block later defaults for the model.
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
    // Raised around the setter so that markLanguageChoice() skips its mark and slots reacting to
    // the change can tell where it came from.
    m_applyingModelLanguageDefault = true;
    // The setter notifies and writes even for an equal value, hence the comparison first.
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

// Entering a key on Parakeet remembers Parakeet, turns the service on and selects the Groq model;
// clearing the key selects Parakeet again and turns the service off. Replacing one key with
// another while the Groq model is selected keeps the remembered model.
void AppSettings::applyGroqKeySwitch()
{
    if (!m_groqAPIKey.isEmpty()) {
        if (m_defaultTranscriptionModel != kGroqModel)
            m_defaults.setString(kModelBeforeGroqKey, m_defaultTranscriptionModel);
        if (!m_groqCloudTranscriptionEnabled) {
            // This setter ends in applyGroqModelSwitch(), which selects the Groq model because the
            // key is already assigned, so nothing is left to do here.
            setGroqCloudTranscriptionEnabled(true);
            return;
        }
        if (m_defaultTranscriptionModel != kGroqModel)
            setDefaultTranscriptionModel(kGroqModel);
        return;
    }
    // If another model has been selected since, clearing the key changes neither the model nor the
    // service switch and only forgets the remembered model.
    if (m_defaultTranscriptionModel == kGroqModel) {
        // The model in use before the key, not a fixed one: removing the key undoes what entering it did.
        QString previous = m_defaults.string(kModelBeforeGroqKey).value_or(QString());
        // Nothing is remembered when, for example, the Groq model was picked at start because a
        // key was already there.
        if (previous.isEmpty() || previous == kGroqModel)
            previous = kParakeetModel;
        // The model goes first: with the service turned off first, applyGroqModelSwitch() would
        // select Parakeet in passing, with an extra signal and write.
        setDefaultTranscriptionModel(previous);
        setGroqCloudTranscriptionEnabled(false);
    }
    m_defaults.remove(kModelBeforeGroqKey);
}

// Unlike the Groq key, this key and the two below have no effect on the transcription model; they
// are stored and announced.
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
    // Reached only by a value outside the cases above. With no default case, the compiler can warn
    // when a new kind is not handled.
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

std::optional<EnhancementModel> AppSettings::enhancementInForce() const
{
    if (!m_aiEnhancementEnabled)
        return std::nullopt;
    // The setting is free text, so an id that matches no known model counts as no enhancement.
    const std::optional<EnhancementModel> model = EnhancementModels::fromRawValue(m_selectedEnhancementModel);
    if (!model || !isEnhancementProviderSetUp(*model))
        return std::nullopt;
    return model;
}

QString AppSettings::migrateLegacyModelID(const QString& id)
{
    return ModelIdentifierMigration::migrateLegacyModelID(id);
}

QString AppSettings::normalizeEnhancementModelID(const std::optional<QString>& id)
{
    // Availability is asked on each call, so the same stored id can give a different model on
    // another computer.
    return ModelIdentifierMigration::normalizeEnhancementModelID(id, OnDeviceLanguageModel::isAvailable());
}
