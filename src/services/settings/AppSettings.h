#pragma once

#include "services/settings/SettingsTypes.h"

#include <QObject>
#include <QString>
#include <optional>

class Clock;
class KeychainStore;
struct KeychainError;
class UserDefaults;

// The one settings object. Every published setting is stored the moment it is set: in the user
// defaults under its own name, or, for the cloud API keys, in the Keychain under its own name (never in
// the defaults file). Setting a property always notifies and runs its change handling, also when the
// value is unchanged.
class AppSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(RecordingMode recordingMode READ recordingMode WRITE setRecordingMode NOTIFY recordingModeChanged)
    Q_PROPERTY(PreviewTier previewTier READ previewTier WRITE setPreviewTier NOTIFY previewTierChanged)
    Q_PROPERTY(QString defaultTranscriptionModel READ defaultTranscriptionModel WRITE setDefaultTranscriptionModel
            NOTIFY defaultTranscriptionModelChanged)
    Q_PROPERTY(bool groqCloudTranscriptionEnabled READ groqCloudTranscriptionEnabled WRITE
            setGroqCloudTranscriptionEnabled NOTIFY groqCloudTranscriptionEnabledChanged)
    Q_PROPERTY(
        QString preferredLanguage READ preferredLanguage WRITE setPreferredLanguage NOTIFY preferredLanguageChanged)
    Q_PROPERTY(
        bool autoDetectLanguage READ autoDetectLanguage WRITE setAutoDetectLanguage NOTIFY autoDetectLanguageChanged)
    Q_PROPERTY(
        bool translateToEnglish READ translateToEnglish WRITE setTranslateToEnglish NOTIFY translateToEnglishChanged)
    Q_PROPERTY(bool vocabularyBiasingEnabled READ vocabularyBiasingEnabled WRITE setVocabularyBiasingEnabled NOTIFY
            vocabularyBiasingEnabledChanged)
    Q_PROPERTY(bool keepAudioHistory READ keepAudioHistory WRITE setKeepAudioHistory NOTIFY keepAudioHistoryChanged)
    Q_PROPERTY(bool smartCapitalization READ smartCapitalization WRITE setSmartCapitalization NOTIFY
            smartCapitalizationChanged)
    Q_PROPERTY(bool insertSpaceAfterText READ insertSpaceAfterText WRITE setInsertSpaceAfterText NOTIFY
            insertSpaceAfterTextChanged)
    Q_PROPERTY(bool autoCorrection READ autoCorrection WRITE setAutoCorrection NOTIFY autoCorrectionChanged)
    Q_PROPERTY(bool fillerRemovalEnabled READ fillerRemovalEnabled WRITE setFillerRemovalEnabled NOTIFY
            fillerRemovalEnabledChanged)
    Q_PROPERTY(bool playSoundOnStartStop READ playSoundOnStartStop WRITE setPlaySoundOnStartStop NOTIFY
            playSoundOnStartStopChanged)
    Q_PROPERTY(bool muteBackgroundAudio READ muteBackgroundAudio WRITE setMuteBackgroundAudio NOTIFY
            muteBackgroundAudioChanged)
    Q_PROPERTY(bool autoSendEnabled READ autoSendEnabled WRITE setAutoSendEnabled NOTIFY autoSendEnabledChanged)
    Q_PROPERTY(bool aiEnhancementEnabled READ aiEnhancementEnabled WRITE setAiEnhancementEnabled NOTIFY
            aiEnhancementEnabledChanged)
    Q_PROPERTY(QString selectedEnhancementModel READ selectedEnhancementModel WRITE setSelectedEnhancementModel NOTIFY
            selectedEnhancementModelChanged)
    Q_PROPERTY(QString customEnhancementPrompt READ customEnhancementPrompt WRITE setCustomEnhancementPrompt NOTIFY
            customEnhancementPromptChanged)
    Q_PROPERTY(bool stripEnhancementWrappers READ stripEnhancementWrappers WRITE setStripEnhancementWrappers NOTIFY
            stripEnhancementWrappersChanged)
    Q_PROPERTY(bool localEnhancementEnabled READ localEnhancementEnabled WRITE setLocalEnhancementEnabled NOTIFY
            localEnhancementEnabledChanged)
    Q_PROPERTY(QString localEnhancementModel READ localEnhancementModel WRITE setLocalEnhancementModel NOTIFY
            localEnhancementModelChanged)
    Q_PROPERTY(bool customEndpointEnabled READ customEndpointEnabled WRITE setCustomEndpointEnabled NOTIFY
            customEndpointEnabledChanged)
    Q_PROPERTY(QString customEndpointBaseURL READ customEndpointBaseURL WRITE setCustomEndpointBaseURL NOTIFY
            customEndpointBaseURLChanged)
    Q_PROPERTY(QString customEndpointSTTModel READ customEndpointSTTModel WRITE setCustomEndpointSTTModel NOTIFY
            customEndpointSTTModelChanged)
    Q_PROPERTY(QString customEndpointChatModel READ customEndpointChatModel WRITE setCustomEndpointChatModel NOTIFY
            customEndpointChatModelChanged)
    Q_PROPERTY(QString customEndpointAPIKey READ customEndpointAPIKey WRITE setCustomEndpointAPIKey NOTIFY
            customEndpointAPIKeyChanged)
    Q_PROPERTY(QString groqAPIKey READ groqAPIKey WRITE setGroqAPIKey NOTIFY groqAPIKeyChanged)
    Q_PROPERTY(QString openaiAPIKey READ openaiAPIKey WRITE setOpenaiAPIKey NOTIFY openaiAPIKeyChanged)
    Q_PROPERTY(bool deepgramLiveEnabled READ deepgramLiveEnabled WRITE setDeepgramLiveEnabled NOTIFY
            deepgramLiveEnabledChanged)
    Q_PROPERTY(QString deepgramAPIKey READ deepgramAPIKey WRITE setDeepgramAPIKey NOTIFY deepgramAPIKeyChanged)
    Q_PROPERTY(QString geminiAPIKey READ geminiAPIKey WRITE setGeminiAPIKey NOTIFY geminiAPIKeyChanged)
    Q_PROPERTY(RecorderStyle recorderStyle READ recorderStyle WRITE setRecorderStyle NOTIFY recorderStyleChanged)
    Q_PROPERTY(
        qint64 audioRetentionDays READ audioRetentionDays WRITE setAudioRetentionDays NOTIFY audioRetentionDaysChanged)
    Q_PROPERTY(bool automaticUpdatesEnabled READ automaticUpdatesEnabled WRITE setAutomaticUpdatesEnabled NOTIFY
            automaticUpdatesEnabledChanged)

public:
    // The settings the composition root registered; before that, settings on the standard store.
    static AppSettings& shared();
    static void setShared(AppSettings* settings);

    AppSettings(UserDefaults& defaults, KeychainStore& keychain, Clock& clock, QObject* parent = nullptr);

    RecordingMode recordingMode() const { return m_recordingMode; }
    void setRecordingMode(RecordingMode value) { assign(&AppSettings::m_recordingMode, value); }
    PreviewTier previewTier() const { return m_previewTier; }
    void setPreviewTier(PreviewTier value) { assign(&AppSettings::m_previewTier, value); }
    QString defaultTranscriptionModel() const { return m_defaultTranscriptionModel; }
    void setDefaultTranscriptionModel(const QString& value)
    {
        assign(&AppSettings::m_defaultTranscriptionModel, value);
    }
    bool groqCloudTranscriptionEnabled() const { return m_groqCloudTranscriptionEnabled; }
    void setGroqCloudTranscriptionEnabled(bool value);
    QString preferredLanguage() const { return m_preferredLanguage; }
    void setPreferredLanguage(const QString& value);
    bool autoDetectLanguage() const { return m_autoDetectLanguage; }
    void setAutoDetectLanguage(bool value) { assign(&AppSettings::m_autoDetectLanguage, value); }
    bool translateToEnglish() const { return m_translateToEnglish; }
    void setTranslateToEnglish(bool value) { assign(&AppSettings::m_translateToEnglish, value); }
    bool vocabularyBiasingEnabled() const { return m_vocabularyBiasingEnabled; }
    void setVocabularyBiasingEnabled(bool value) { assign(&AppSettings::m_vocabularyBiasingEnabled, value); }
    bool keepAudioHistory() const { return m_keepAudioHistory; }
    void setKeepAudioHistory(bool value) { assign(&AppSettings::m_keepAudioHistory, value); }
    bool smartCapitalization() const { return m_smartCapitalization; }
    void setSmartCapitalization(bool value) { assign(&AppSettings::m_smartCapitalization, value); }
    bool insertSpaceAfterText() const { return m_insertSpaceAfterText; }
    void setInsertSpaceAfterText(bool value) { assign(&AppSettings::m_insertSpaceAfterText, value); }
    bool autoCorrection() const { return m_autoCorrection; }
    void setAutoCorrection(bool value) { assign(&AppSettings::m_autoCorrection, value); }
    bool fillerRemovalEnabled() const { return m_fillerRemovalEnabled; }
    void setFillerRemovalEnabled(bool value) { assign(&AppSettings::m_fillerRemovalEnabled, value); }
    bool playSoundOnStartStop() const { return m_playSoundOnStartStop; }
    void setPlaySoundOnStartStop(bool value) { assign(&AppSettings::m_playSoundOnStartStop, value); }
    bool muteBackgroundAudio() const { return m_muteBackgroundAudio; }
    void setMuteBackgroundAudio(bool value) { assign(&AppSettings::m_muteBackgroundAudio, value); }
    bool autoSendEnabled() const { return m_autoSendEnabled; }
    void setAutoSendEnabled(bool value) { assign(&AppSettings::m_autoSendEnabled, value); }
    bool aiEnhancementEnabled() const { return m_aiEnhancementEnabled; }
    void setAiEnhancementEnabled(bool value);
    // The switch as a power mode sets it: on this way, it does not make the hosted service one the
    // user has chosen (aiEnhancementEverEnabled), now or at a later start.
    void setAiEnhancementEnabledForPowerMode(bool value);
    // AI enhancement has been switched on by the user at some time, here or in an earlier run.
    bool aiEnhancementEverEnabled() const;
    // On, and not only because a power mode switched it on.
    bool aiEnhancementOnByUser() const;
    QString selectedEnhancementModel() const { return m_selectedEnhancementModel; }
    void setSelectedEnhancementModel(const QString& value) { assign(&AppSettings::m_selectedEnhancementModel, value); }
    QString customEnhancementPrompt() const { return m_customEnhancementPrompt; }
    void setCustomEnhancementPrompt(const QString& value) { assign(&AppSettings::m_customEnhancementPrompt, value); }
    bool stripEnhancementWrappers() const { return m_stripEnhancementWrappers; }
    void setStripEnhancementWrappers(bool value) { assign(&AppSettings::m_stripEnhancementWrappers, value); }
    bool localEnhancementEnabled() const { return m_localEnhancementEnabled; }
    void setLocalEnhancementEnabled(bool value) { assign(&AppSettings::m_localEnhancementEnabled, value); }
    QString localEnhancementModel() const { return m_localEnhancementModel; }
    void setLocalEnhancementModel(const QString& value) { assign(&AppSettings::m_localEnhancementModel, value); }
    bool customEndpointEnabled() const { return m_customEndpointEnabled; }
    void setCustomEndpointEnabled(bool value) { assign(&AppSettings::m_customEndpointEnabled, value); }
    QString customEndpointBaseURL() const { return m_customEndpointBaseURL; }
    void setCustomEndpointBaseURL(const QString& value) { assign(&AppSettings::m_customEndpointBaseURL, value); }
    QString customEndpointSTTModel() const { return m_customEndpointSTTModel; }
    void setCustomEndpointSTTModel(const QString& value) { assign(&AppSettings::m_customEndpointSTTModel, value); }
    QString customEndpointChatModel() const { return m_customEndpointChatModel; }
    void setCustomEndpointChatModel(const QString& value) { assign(&AppSettings::m_customEndpointChatModel, value); }
    QString customEndpointAPIKey() const { return m_customEndpointAPIKey; }
    void setCustomEndpointAPIKey(const QString& value) { assign(&AppSettings::m_customEndpointAPIKey, value); }
    QString groqAPIKey() const { return m_groqAPIKey; }
    void setGroqAPIKey(const QString& value);
    QString openaiAPIKey() const { return m_openaiAPIKey; }
    void setOpenaiAPIKey(const QString& value);
    bool deepgramLiveEnabled() const { return m_deepgramLiveEnabled; }
    void setDeepgramLiveEnabled(bool value) { assign(&AppSettings::m_deepgramLiveEnabled, value); }
    QString deepgramAPIKey() const { return m_deepgramAPIKey; }
    void setDeepgramAPIKey(const QString& value);
    QString geminiAPIKey() const { return m_geminiAPIKey; }
    void setGeminiAPIKey(const QString& value);
    RecorderStyle recorderStyle() const { return m_recorderStyle; }
    void setRecorderStyle(RecorderStyle value) { assign(&AppSettings::m_recorderStyle, value); }
    qint64 audioRetentionDays() const { return m_audioRetentionDays; }
    void setAudioRetentionDays(qint64 value) { assign(&AppSettings::m_audioRetentionDays, value); }
    bool automaticUpdatesEnabled() const { return m_automaticUpdatesEnabled; }
    void setAutomaticUpdatesEnabled(bool value) { assign(&AppSettings::m_automaticUpdatesEnabled, value); }

    // Raised while applyModelLanguageDefault() changes the language.
    bool applyingModelLanguageDefault() const { return m_applyingModelLanguageDefault; }
    // False while the desktop keyring did not answer the last read or save of a key (no secret service,
    // or one that never replies): a key entered then lives only until the program ends, since keys
    // never go to the preferences file.
    bool canStoreAPIKeys() const { return m_canStoreAPIKeys; }

    // Anonymous identifier sent with hosted enhancement requests; fixed once created.
    QString enhancementUserID() const { return m_enhancementUserID; }

    // Sets the model's fixed language unless the user chose a language while that model was current.
    void applyModelLanguageDefault(const QString& language, const QString& modelID);
    // The API key of an enhancement provider; the empty text when the provider needs none or none is set.
    QString apiKey(EnhancementProviderKind kind) const;
    // The user has set up the provider of `model`: it runs on this computer, its key is stored, or (for
    // the hosted service, which needs no key) AI enhancement has been switched on at some time.
    bool isEnhancementProviderSetUp(EnhancementModel model) const;
    // The rewrite a dictation gets now: AI enhancement on with a known model whose provider is set up.
    // None while it is off, or while a dictation would be delivered unchanged for want of a key.
    std::optional<EnhancementModel> enhancementInForce() const;

    // Takes the stored values of `keys` written behind the settings' back (an imported setup), so the
    // next dictation uses them; each setting that changed notifies.
    void rereadStoredValues(const QStringList& keys);

    // Maps a retired speech-model id to its current one; other ids come back trimmed.
    static QString migrateLegacyModelID(const QString& id);
    // Maps a stored enhancement-model id to one that can run here, falling back to the hosted model.
    static QString normalizeEnhancementModelID(const std::optional<QString>& id);

signals:
    void recordingModeChanged();
    void previewTierChanged();
    void defaultTranscriptionModelChanged();
    void groqCloudTranscriptionEnabledChanged();
    void preferredLanguageChanged();
    void autoDetectLanguageChanged();
    void translateToEnglishChanged();
    void vocabularyBiasingEnabledChanged();
    void keepAudioHistoryChanged();
    void smartCapitalizationChanged();
    void insertSpaceAfterTextChanged();
    void autoCorrectionChanged();
    void fillerRemovalEnabledChanged();
    void playSoundOnStartStopChanged();
    void muteBackgroundAudioChanged();
    void autoSendEnabledChanged();
    void aiEnhancementEnabledChanged();
    void selectedEnhancementModelChanged();
    void customEnhancementPromptChanged();
    void stripEnhancementWrappersChanged();
    void localEnhancementEnabledChanged();
    void localEnhancementModelChanged();
    void customEndpointEnabledChanged();
    void customEndpointBaseURLChanged();
    void customEndpointSTTModelChanged();
    void customEndpointChatModelChanged();
    void customEndpointAPIKeyChanged();
    void groqAPIKeyChanged();
    void openaiAPIKeyChanged();
    void deepgramLiveEnabledChanged();
    void deepgramAPIKeyChanged();
    void geminiAPIKeyChanged();
    void recorderStyleChanged();
    void audioRetentionDaysChanged();
    void automaticUpdatesEnabledChanged();
    void canStoreAPIKeysChanged();

private:
    void applyFirstLaunchDefaults();
    // The Keychain's answers at start, one read per key.
    struct KeyReads;
    void loadSecureSettings(KeyReads& reads);
    void migrateLegacyAPIKeys(KeyReads& reads);
    void applyGroqModelSwitch();
    void applyGroqKeySwitch();
    void markLanguageChoice();
    void noteKeyringAnswer(const KeychainError* failure);

    // Every published setting's key, member, change signal, reading rule, default and storage.
    struct Table;
    // Assigns a setting, notifies and stores it where its row says; the setter adds its own change
    // handling after this.
    template <typename T> void assign(T AppSettings::*member, const T& value);
    // Reads again by its row's rule and assigns through assign().
    template <typename T> void reassignStored(T AppSettings::*member);
    // Gives every setting with a reading rule its stored value, without change handling or writes.
    void readStoredSettings();

    UserDefaults& m_defaults;
    KeychainStore& m_keychain;
    Clock& m_clock;

    bool m_applyingModelLanguageDefault = false;
    bool m_canStoreAPIKeys = true;
    RecordingMode m_recordingMode = RecordingMode::pushToTalk;
    PreviewTier m_previewTier = PreviewTier::balanced;
    QString m_defaultTranscriptionModel;
    bool m_groqCloudTranscriptionEnabled = false;
    QString m_preferredLanguage;
    bool m_autoDetectLanguage = false;
    bool m_translateToEnglish = false;
    bool m_vocabularyBiasingEnabled = false;
    bool m_keepAudioHistory = false;
    bool m_smartCapitalization = false;
    bool m_insertSpaceAfterText = false;
    bool m_autoCorrection = false;
    bool m_fillerRemovalEnabled = false;
    bool m_playSoundOnStartStop = false;
    bool m_muteBackgroundAudio = false;
    bool m_autoSendEnabled = false;
    bool m_aiEnhancementEnabled = false;
    QString m_selectedEnhancementModel;
    QString m_customEnhancementPrompt;
    bool m_stripEnhancementWrappers = false;
    bool m_localEnhancementEnabled = false;
    QString m_localEnhancementModel;
    bool m_customEndpointEnabled = false;
    QString m_customEndpointBaseURL;
    QString m_customEndpointSTTModel;
    QString m_customEndpointChatModel;
    QString m_customEndpointAPIKey;
    QString m_groqAPIKey;
    QString m_openaiAPIKey;
    bool m_deepgramLiveEnabled = false;
    QString m_deepgramAPIKey;
    QString m_geminiAPIKey;
    RecorderStyle m_recorderStyle = RecorderStyle::mini;
    qint64 m_audioRetentionDays = 0;
    bool m_automaticUpdatesEnabled = false;
    QString m_enhancementUserID;
};
