#include "services/settings/ConfigurationBackupManager.h"

#include "core/Clock.h"
#include "core/EnhancementModel.h"
#include "core/Identifiers.h"
#include "core/TextMetrics.h"
#include "platform/UserDefaults.h"
#include "services/models/SpeechModelCatalog.h"
#include "services/powermodes/PowerModeManager.h"
#include "services/records/TranscriptionHistoryItem.h"
#include "services/settings/AppSettings.h"
#include "services/settings/SettingsTypes.h"
#include "services/text/DictionaryEntries.h"
#include "services/text/FillerWords.h"
#include "services/text/TriggerWordRules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

namespace {

const QString kSchemaVersionKey = QStringLiteral("schemaVersion");
const QString kAppVersionKey = QStringLiteral("appVersion");
const QString kExportedAtKey = QStringLiteral("exportedAt");
const QString kDictionaryKey = QStringLiteral("dictionary");
const QString kPowerModesKey = QStringLiteral("powerModes");
const QString kTriggerRulesKey = QStringLiteral("triggerRules");
const QString kFillerWordsKey = QStringLiteral("fillerWords");
const QString kPreferencesKey = QStringLiteral("preferences");

const QString kIsoFormat = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'");

// Longer than this, a value is cut short on its line.
constexpr qsizetype kLongestShown = 80;

// A refused value is shown to say which one it was; a file can hold one of any length, which a label
// would take minutes to lay out.
QString shortenedForReport(const QString& value)
{
    if (value.size() <= kLongestShown)
        return value;
    qsizetype kept = kLongestShown - 1;
    // Never half of a character that takes two code units.
    if (value.at(kept - 1).isHighSurrogate())
        --kept;
    return value.left(kept) + QChar(0x2026);
}

// Characters that draw nothing (or a blank) yet are no space to the shell: variation selectors, the
// combining grapheme joiner, the Hangul and Mongolian fillers and selectors. The ones of the control,
// format, surrogate, separator, private-use and unassigned categories are found by category.
bool cbmIsHiddenMark(char32_t point)
{
    return point == 0x034F || point == 0x115F || point == 0x1160 || point == 0x17B4 || point == 0x17B5
        || (point >= 0x180B && point <= 0x180F) || point == 0x3164 || (point >= 0xFE00 && point <= 0xFE0F)
        || point == 0xFFA0 || (point >= 0xE0100 && point <= 0xE01EF);
}

// A command is shown for the user to judge it: every character it holds must be seen. Line breaks
// and invisible characters (a direction override can make a command read as another one) become
// marks, as do spaces other than the plain one, which look like a word break the shell does not
// make; on one line, a line break is "⏎". Power-mode names shown beside a command get the same, or
// an override in the name would turn the command after it around.
QString cbmVisibleCommand(const QString& command, bool oneLine)
{
    QString shown;
    shown.reserve(command.size());
    for (qsizetype i = 0; i < command.size(); ++i) {
        char32_t point = command.at(i).unicode();
        qsizetype units = 1;
        if (QChar::isHighSurrogate(point) && i + 1 < command.size() && command.at(i + 1).isLowSurrogate()) {
            point = QChar::surrogateToUcs4(command.at(i), command.at(i + 1));
            units = 2;
        }
        const QChar::Category category = QChar::category(point);
        if (point == u'\n') {
            shown += oneLine ? QStringLiteral(" \u23CE ") : QStringLiteral("\n");
        } else if (point != u'\t'
            && (category == QChar::Other_Control || category == QChar::Other_Format
                || category == QChar::Other_Surrogate || category == QChar::Other_PrivateUse
                || category == QChar::Other_NotAssigned || category == QChar::Separator_Line
                || category == QChar::Separator_Paragraph || (category == QChar::Separator_Space && point != u' ')
                || cbmIsHiddenMark(point))) {
            shown += QStringLiteral("<U+%1>").arg(QString::number(point, 16).toUpper(), 4, QLatin1Char('0'));
        } else {
            shown += command.mid(i, units);
        }
        i += units - 1;
    }
    return shown;
}

// Longer than this once shown, a command is not shown in full: the dialog lays out a line at a
// time, and a line of half a million characters takes it most of a minute.
constexpr qsizetype kLongestCommandDetails = 64 * 1024;

// The commands the question lists one per line; the others are only in its details, so the buttons
// stay on the screen however many the file holds.
constexpr qsizetype kCommandsListedInQuestion = 10;

// How the settings object and the dictionary read each carried preference when they start.
enum class PreferenceType
{
    switchValue,
    integer,
    text,
    recordingMode,
    previewTier,
    recorderStyle,
};

PreferenceType preferenceType(const QString& key)
{
    static const QMap<QString, PreferenceType> types {
        { QStringLiteral("recordingMode"), PreferenceType::recordingMode },
        { QStringLiteral("previewTier"), PreferenceType::previewTier },
        { QStringLiteral("preferredLanguage"), PreferenceType::text },
        { QStringLiteral("selectedEnhancementModel"), PreferenceType::text },
        { QStringLiteral("customEnhancementPrompt"), PreferenceType::text },
        { QStringLiteral("recorderStyle"), PreferenceType::recorderStyle },
        { QStringLiteral("audioRetentionDays"), PreferenceType::integer },
    };
    return types.value(key, PreferenceType::switchValue);
}

template <typename Enum> std::optional<QJsonValue> choice(const QString& text)
{
    if (!RawValues<Enum>::table.fromRawValue(text))
        return std::nullopt;
    return QJsonValue(text);
}

Error missingKey(const QString& key)
{
    return Error(QStringLiteral("the key \"%1\" is missing").arg(key));
}

Error mistyped(const QString& key)
{
    return Error(QStringLiteral("the key \"%1\" holds a value of the wrong type").arg(key));
}

std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || std::abs(number) > 9.0e15)
        return std::nullopt;
    return static_cast<qint64>(number);
}

ImportError unreadable(const QString& detail)
{
    return ImportError { ImportError::Kind::unreadableDocument, 0, detail };
}

} // namespace

QString description(const ImportError& error)
{
    switch (error.kind) {
    case ImportError::Kind::unsupportedSchema:
        return QStringLiteral("This backup was made by a newer Sayloren (schema %1). Update Sayloren to import it.")
            .arg(error.schemaVersion);
    case ImportError::Kind::unreadableDocument:
        break;
    }
    return QStringLiteral("This file is not a Sayloren setup backup: %1. Nothing was imported.").arg(error.detail);
}

const QStringList& ConfigurationBackupManager::allowedPreferenceKeys()
{
    static const QStringList keys { QStringLiteral("recordingMode"), QStringLiteral("previewTier"),
        QStringLiteral("preferredLanguage"), QStringLiteral("autoDetectLanguage"), QStringLiteral("translateToEnglish"),
        QStringLiteral("vocabularyBiasingEnabled"), QStringLiteral("phoneticMatchingEnabled"),
        QStringLiteral("fillerRemovalEnabled"), QStringLiteral("keepAudioHistory"),
        QStringLiteral("smartCapitalization"), QStringLiteral("insertSpaceAfterText"), QStringLiteral("autoCorrection"),
        QStringLiteral("playSoundOnStartStop"), QStringLiteral("muteBackgroundAudio"),
        QStringLiteral("autoSendEnabled"), QStringLiteral("aiEnhancementEnabled"),
        QStringLiteral("selectedEnhancementModel"), QStringLiteral("customEnhancementPrompt"),
        QStringLiteral("stripEnhancementWrappers"), QStringLiteral("recorderStyle"),
        QStringLiteral("audioRetentionDays") };
    return keys;
}

const QStringList& ConfigurationBackupManager::excludedPreferenceKeys()
{
    static const QStringList keys { QStringLiteral("groqAPIKey"), QStringLiteral("openaiAPIKey"),
        QStringLiteral("deepgramAPIKey"), QStringLiteral("geminiAPIKey"), QStringLiteral("enhancementUserID") };
    return keys;
}

ConfigurationBackupManager::ConfigurationBackupManager(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{ }

QMap<QString, QString> ConfigurationBackupManager::exportPreferences(const UserDefaults& defaults)
{
    QMap<QString, QString> preferences;
    for (const QString& key : allowedPreferenceKeys()) {
        if (!defaults.contains(key))
            continue;
        const QJsonValue value = defaults.value(key);
        if (value.isString()) {
            preferences.insert(key, value.toString());
        } else if (value.isBool()) {
            preferences.insert(key, value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        } else if (value.isDouble()) {
            const auto whole = wholeNumber(value);
            preferences.insert(key,
                whole ? QString::number(*whole)
                      : QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest));
        }
    }
    return preferences;
}

ConfigurationBackupManager::Backup ConfigurationBackupManager::makeBackup() const
{
    Backup backup;
    backup.schemaVersion = kSchemaVersion;
    backup.appVersion = m_deps.appVersion.isEmpty() ? QStringLiteral("unknown") : m_deps.appVersion;
    // Whole seconds, as the written form carries them.
    const QDateTime now = m_deps.clock.now().toUTC();
    backup.exportedAt = now.addMSecs(-now.time().msec());
    backup.dictionary = m_deps.dictionary.makeExport();
    backup.powerModes = m_deps.powerModeManager().powerModes();
    backup.triggerRules = m_deps.triggerWordRules.rules();
    backup.fillerWords = m_deps.fillerWords.customFillers();
    backup.preferences = exportPreferences(m_deps.defaults);
    return backup;
}

QByteArray ConfigurationBackupManager::encode(const Backup& backup)
{
    QJsonObject preferences;
    for (auto it = backup.preferences.cbegin(); it != backup.preferences.cend(); ++it)
        preferences.insert(it.key(), it.value());
    // QJsonObject keeps its keys sorted, so the document lists them in ascending order.
    const QJsonObject document {
        { kSchemaVersionKey, backup.schemaVersion },
        { kAppVersionKey, backup.appVersion },
        { kExportedAtKey, backup.exportedAt.toUTC().toString(kIsoFormat) },
        { kDictionaryKey, UserDictionary::encodeExport(backup.dictionary) },
        { kPowerModesKey, PowerMode::encodeList(backup.powerModes, PowerMode::DateEncoding::iso8601) },
        { kTriggerRulesKey, TriggerWordRules::encodeRules(backup.triggerRules) },
        { kFillerWordsKey, QJsonArray::fromStringList(backup.fillerWords) },
        { kPreferencesKey, preferences },
    };
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

Expected<ConfigurationBackupManager::Backup, ImportError> ConfigurationBackupManager::decode(const QByteArray& bytes)
{
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return unexpected(unreadable(QStringLiteral("it is not valid JSON (%1)").arg(parseError.errorString())));
    if (!json.isObject())
        return unexpected(unreadable(QStringLiteral("it holds no JSON object")));
    const QJsonObject object = json.object();
    for (const QString& key : { kSchemaVersionKey, kAppVersionKey, kExportedAtKey, kDictionaryKey, kPowerModesKey,
             kTriggerRulesKey, kFillerWordsKey, kPreferencesKey }) {
        if (!object.contains(key))
            return unexpected(unreadable(missingKey(key).message));
    }

    Backup backup;
    const auto schema = wholeNumber(object.value(kSchemaVersionKey));
    if (!schema)
        return unexpected(unreadable(mistyped(kSchemaVersionKey).message));
    // Checked before the rest: a newer program may have changed the rest of the document.
    if (*schema > kSchemaVersion)
        return unexpected(ImportError { ImportError::Kind::unsupportedSchema, *schema, {} });
    backup.schemaVersion = *schema;

    const QJsonValue appVersion = object.value(kAppVersionKey);
    if (!appVersion.isString())
        return unexpected(unreadable(mistyped(kAppVersionKey).message));
    backup.appVersion = appVersion.toString();

    const QJsonValue exportedAt = object.value(kExportedAtKey);
    const auto date = DictionaryEntries::decodeDate(exportedAt, DictionaryEntries::DateForm::iso8601);
    if (!date)
        return unexpected(unreadable(mistyped(kExportedAtKey).message));
    backup.exportedAt = *date;

    const QJsonValue dictionary = object.value(kDictionaryKey);
    const auto dictionaryExport
        = dictionary.isObject() ? UserDictionary::decodeExport(dictionary.toObject()) : std::nullopt;
    if (!dictionaryExport)
        return unexpected(unreadable(mistyped(kDictionaryKey).message));
    backup.dictionary = *dictionaryExport;

    const QJsonValue powerModes = object.value(kPowerModesKey);
    if (!powerModes.isArray())
        return unexpected(unreadable(mistyped(kPowerModesKey).message));
    auto modes = PowerMode::decodeList(powerModes.toArray(), PowerMode::DateEncoding::iso8601);
    if (!modes) {
        QString detail = modes.error().message.isEmpty() ? mistyped(kPowerModesKey).message : modes.error().message;
        detail[0] = detail.at(0).toLower();
        return unexpected(unreadable(detail));
    }
    backup.powerModes = *modes;

    const auto rules = TriggerWordRules::decodeRules(object.value(kTriggerRulesKey));
    if (!rules)
        return unexpected(unreadable(mistyped(kTriggerRulesKey).message));
    backup.triggerRules = *rules;

    const QJsonValue fillerWords = object.value(kFillerWordsKey);
    if (!fillerWords.isArray())
        return unexpected(unreadable(mistyped(kFillerWordsKey).message));
    for (const QJsonValue& word : fillerWords.toArray()) {
        if (!word.isString())
            return unexpected(unreadable(mistyped(kFillerWordsKey).message));
        backup.fillerWords.append(word.toString());
    }

    const QJsonValue preferences = object.value(kPreferencesKey);
    if (!preferences.isObject())
        return unexpected(unreadable(mistyped(kPreferencesKey).message));
    const QJsonObject preferenceObject = preferences.toObject();
    for (auto it = preferenceObject.constBegin(); it != preferenceObject.constEnd(); ++it) {
        if (!it.value().isString())
            return unexpected(unreadable(mistyped(kPreferencesKey).message));
        backup.preferences.insert(it.key(), it.value().toString());
    }
    return backup;
}

std::optional<QJsonValue> ConfigurationBackupManager::typedPreference(const QString& key, const QString& text)
{
    switch (preferenceType(key)) {
    case PreferenceType::switchValue:
        // A switch kept as text would read as its default; a number is what a switch stored as one exports.
        if (text == QLatin1String("true") || text == QLatin1String("1"))
            return QJsonValue(true);
        if (text == QLatin1String("false") || text == QLatin1String("0"))
            return QJsonValue(false);
        return std::nullopt;
    case PreferenceType::integer: {
        bool ok = false;
        const qint64 number = text.toLongLong(&ok, 10);
        if (!ok)
            return std::nullopt;
        return QJsonValue(number);
    }
    case PreferenceType::text:
        return QJsonValue(text);
    case PreferenceType::recordingMode:
        return choice<RecordingMode>(text);
    case PreferenceType::previewTier:
        return choice<PreviewTier>(text);
    case PreferenceType::recorderStyle:
        return choice<RecorderStyle>(text);
    }
    return std::nullopt;
}

namespace {

const QString kAutoSendKey = QStringLiteral("autoSendEnabled");
const QString kAiEnhancementKey = QStringLiteral("aiEnhancementEnabled");
const QString kEnhancementModelKey = QStringLiteral("selectedEnhancementModel");
const QString kEnhancementPromptKey = QStringLiteral("customEnhancementPrompt");

// The provider an enhancement model sends dictations to, when that is off this computer. A model
// that is not known rewrites nothing.
std::optional<QString> providerOffThisComputer(const QString& rawModel)
{
    const std::optional<EnhancementModel> model = EnhancementModels::fromRawValue(rawModel);
    if (!model)
        return std::nullopt;
    switch (EnhancementProviderKinds::forModel(*model)) {
    case EnhancementProviderKind::local:
    case EnhancementProviderKind::onDevice:
        return std::nullopt;
    case EnhancementProviderKind::hosted:
    case EnhancementProviderKind::groq:
    case EnhancementProviderKind::gemini:
    case EnhancementProviderKind::openAI:
        break;
    }
    return EnhancementModels::providerLabel(*model);
}

// The speech model of a power mode, when it sends the recording away: a cloud model of the catalog.
// A model the catalog does not hold is never made current, and a Whisper size stays on this computer.
std::optional<QString> cloudSpeechModel(const PowerMode& mode)
{
    if (!mode.cloudModelId || mode.cloudModelId->isEmpty())
        return std::nullopt;
    const QString id = AppSettings::migrateLegacyModelID(*mode.cloudModelId);
    static const QList<AIModel> catalog = SpeechModelCatalog::builtInModels();
    const auto model = std::find_if(catalog.cbegin(), catalog.cend(), [&id](const AIModel& m) { return m.id == id; });
    if (model == catalog.cend() || model->category != ModelCategory::cloud)
        return std::nullopt;
    return model->name;
}

// The modes of the file an import appends: those whose name, in lower case, no existing mode has.
// The names are taken once, so two modes of one new name in the file are both appended.
QList<PowerMode> modesToAdd(const QList<PowerMode>& existing, const QList<PowerMode>& fileModes)
{
    QSet<QString> names;
    for (const PowerMode& mode : existing)
        names.insert(mode.name.toLower());
    QList<PowerMode> added;
    for (const PowerMode& mode : fileModes) {
        if (!names.contains(mode.name.toLower()))
            added.append(mode);
    }
    return added;
}

// The replacements the dictionary's merge adds: a new spoken form in lower case, not blank, the first
// of the file with it.
QList<WordReplacement> replacementsToAdd(const QList<WordReplacement>& existing, const QList<WordReplacement>& file)
{
    QSet<QString> spoken;
    for (const WordReplacement& entry : existing)
        spoken.insert(entry.spokenForm.toLower());
    QList<WordReplacement> added;
    for (const WordReplacement& entry : file) {
        const QString key = entry.spokenForm.toLower();
        if (entry.spokenForm.trimmed().isEmpty() || spoken.contains(key))
            continue;
        spoken.insert(key);
        added.append(entry);
    }
    return added;
}

// The rules of the file an import adds: a phrase, in lower case, no existing rule has, the first of the
// file with it.
QList<TriggerWordRule> rulesToAdd(const QList<TriggerWordRule>& existing, const QList<TriggerWordRule>& file)
{
    QSet<QString> phrases;
    for (const TriggerWordRule& rule : existing)
        phrases.insert(rule.triggerPhrase.toLower());
    QList<TriggerWordRule> added;
    for (const TriggerWordRule& rule : file) {
        const QString phrase = rule.triggerPhrase.toLower();
        if (phrases.contains(phrase))
            continue;
        phrases.insert(phrase);
        added.append(rule);
    }
    return added;
}

// A rule that, once matched, has the dictation rewritten even while AI enhancement is off.
bool switchesRewritingOn(const TriggerWordRule& rule)
{
    return rule.isEnabled && rule.activateAI && TriggerWordRules::hasUsablePhrase(rule);
}

bool holdsCommand(const PowerMode& mode)
{
    return mode.postTranscriptionCommand && !mode.postTranscriptionCommand->trimmed().isEmpty();
}

// What tells entries of the review apart. A file can list a hundred thousand, so what the user allowed
// is looked up in a set of these rather than searched for entry by entry.
using TextPair = std::pair<QString, QString>;

TextPair reviewKey(const ConfigurationBackupManager::ImportedCommand& command)
{
    return { command.powerModeName, command.command };
}

TextPair reviewKey(const ConfigurationBackupManager::ImportedReplacement& replacement)
{
    return { replacement.spokenForm, replacement.writtenForm };
}

TextPair reviewKey(const ConfigurationBackupManager::RewritingMode& mode)
{
    return { mode.powerModeName, mode.provider };
}

TextPair reviewKey(const ConfigurationBackupManager::TranscribingMode& mode)
{
    return { mode.powerModeName, mode.model };
}

TextPair reviewKey(const ConfigurationBackupManager::RewritingRule& rule)
{
    return { rule.triggerPhrase, rule.provider };
}

const QString& reviewKey(const QString& powerModeName)
{
    return powerModeName;
}

template <typename T> auto reviewKeys(const QList<T>& entries)
{
    QSet<std::decay_t<decltype(reviewKey(entries.first()))>> keys;
    keys.reserve(entries.size());
    for (const T& entry : entries)
        keys.insert(reviewKey(entry));
    return keys;
}

// The entries of `review` that `allowed` holds too, in the review's order.
template <typename T> QList<T> allowedEntries(const QList<T>& review, const QList<T>& allowed)
{
    const auto keys = reviewKeys(allowed);
    QList<T> kept;
    for (const T& entry : review) {
        if (keys.contains(reviewKey(entry)))
            kept.append(entry);
    }
    return kept;
}

} // namespace

bool ConfigurationBackupManager::ImportReview::isEmpty() const
{
    return commands.isEmpty() && !turnsAutoSendOn && autoSendModes.isEmpty() && replacements.isEmpty()
        && !rewritingProvider && rewritingModes.isEmpty() && transcribingModes.isEmpty() && rewritingRules.isEmpty();
}

std::optional<QJsonValue> ConfigurationBackupManager::fileSetting(const Backup& backup, const QString& key)
{
    const auto text = backup.preferences.constFind(key);
    if (text == backup.preferences.cend() || !allowedPreferenceKeys().contains(key)
        || excludedPreferenceKeys().contains(key))
        return std::nullopt;
    return typedPreference(key, *text);
}

QString ConfigurationBackupManager::enhancementModelAfterImport(const Backup& backup) const
{
    // Read as the settings read it at a start: an unknown id becomes the hosted model.
    if (const std::optional<QJsonValue> model = fileSetting(backup, kEnhancementModelKey))
        return AppSettings::normalizeEnhancementModelID(model->toString());
    return m_deps.settings.selectedEnhancementModel();
}

ConfigurationBackupManager::ImportReview ConfigurationBackupManager::reviewImport(const Backup& backup) const
{
    ImportReview review;
    const AppSettings& settings = m_deps.settings;
    const QList<PowerMode> existing = m_deps.powerModeManager().powerModes();
    const QList<PowerMode> added = modesToAdd(existing, backup.powerModes);

    const std::optional<QJsonValue> autoSend = fileSetting(backup, kAutoSendKey);
    review.turnsAutoSendOn = autoSend && autoSend->toBool() && !settings.autoSendEnabled();

    // The user's own switch, not one a power mode turned on: an imported one counts as the user's.
    const bool ownRewriting = settings.aiEnhancementOnByUser();
    const std::optional<QJsonValue> rewriting = fileSetting(backup, kAiEnhancementKey);
    const bool rewritingAfter = rewriting ? rewriting->toBool() : ownRewriting;
    const QString modelAfter = enhancementModelAfterImport(backup);
    const std::optional<QJsonValue> prompt = fileSetting(backup, kEnhancementPromptKey);
    const bool modelOrPromptChanges = modelAfter != settings.selectedEnhancementModel()
        || (prompt && prompt->toString() != settings.customEnhancementPrompt());
    // A mode that rewrites without a model of its own takes the selected one and the prompt.
    const bool modesTakeSelected = std::any_of(existing.cbegin(), existing.cend(),
        [](const PowerMode& mode) { return mode.aiEnhancementEnabled && !mode.enhancementModel; });
    if ((rewritingAfter && (!ownRewriting || modelOrPromptChanges)) || (modesTakeSelected && modelOrPromptChanges))
        review.rewritingProvider = providerOffThisComputer(modelAfter);

    for (const PowerMode& mode : added) {
        if (holdsCommand(mode))
            review.commands.append({ mode.name, *mode.postTranscriptionCommand, false });
        if (mode.autoSendEnabled)
            review.autoSendModes.append(mode.name);
        if (mode.aiEnhancementEnabled) {
            if (const auto provider = providerOffThisComputer(mode.enhancementModel.value_or(modelAfter)))
                review.rewritingModes.append({ mode.name, *provider });
        }
        if (const std::optional<QString> model = cloudSpeechModel(mode))
            review.transcribingModes.append({ mode.name, *model });
    }

    if (const std::optional<QString> provider = providerOffThisComputer(modelAfter)) {
        for (const TriggerWordRule& rule : rulesToAdd(m_deps.triggerWordRules.rules(), backup.triggerRules)) {
            if (switchesRewritingOn(rule))
                review.rewritingRules.append({ rule.triggerPhrase, *provider });
        }
    }

    // Whatever a replacement writes is then sent as a line wherever auto-send is on.
    const bool autoSendCanBeOn = settings.autoSendEnabled() || review.turnsAutoSendOn || !review.autoSendModes.isEmpty()
        || std::any_of(existing.cbegin(), existing.cend(), [](const PowerMode& mode) { return mode.autoSendEnabled; });
    if (autoSendCanBeOn) {
        for (const WordReplacement& entry :
            replacementsToAdd(m_deps.dictionary.wordReplacements(), backup.dictionary.wordReplacements)) {
            if (entry.isEnabled)
                review.replacements.append({ entry.spokenForm, entry.writtenForm });
        }
    }
    return review;
}

ConfigurationBackupManager::ImportSummary ConfigurationBackupManager::importBackup(
    const Backup& backup, const ImportReview& allowed)
{
    ImportSummary summary;
    // Judged now, not when the question was asked: what has come up since was not allowed.
    const ImportReview review = reviewImport(backup);
    const QString modelAfter = enhancementModelAfterImport(backup);
    summary.review = review;
    ImportReview& applied = summary.allowed;
    applied.commands = allowedEntries(review.commands, allowed.commands);
    applied.turnsAutoSendOn = review.turnsAutoSendOn && allowed.turnsAutoSendOn;
    applied.autoSendModes = allowedEntries(review.autoSendModes, allowed.autoSendModes);
    applied.replacements = allowedEntries(review.replacements, allowed.replacements);
    if (review.rewritingProvider && allowed.rewritingProvider == review.rewritingProvider)
        applied.rewritingProvider = review.rewritingProvider;
    applied.rewritingModes = allowedEntries(review.rewritingModes, allowed.rewritingModes);
    applied.transcribingModes = allowedEntries(review.transcribingModes, allowed.transcribingModes);
    applied.rewritingRules = allowedEntries(review.rewritingRules, allowed.rewritingRules);
    const auto appliedCommands = reviewKeys(applied.commands);
    const auto appliedAutoSendModes = reviewKeys(applied.autoSendModes);
    const auto appliedReplacements = reviewKeys(applied.replacements);
    const auto appliedRewritingModes = reviewKeys(applied.rewritingModes);
    const auto appliedTranscribingModes = reviewKeys(applied.transcribingModes);

    // Every entry of a spoken form left out goes, or a later one of the same form would take its place.
    QSet<QString> leftOutSpoken;
    for (const ImportedReplacement& replacement : review.replacements) {
        if (!appliedReplacements.contains(reviewKey(replacement)))
            leftOutSpoken.insert(replacement.spokenForm.toLower());
    }
    UserDictionary::DictionaryExport dictionary = backup.dictionary;
    dictionary.wordReplacements.removeIf(
        [&leftOutSpoken](const WordReplacement& entry) { return leftOutSpoken.contains(entry.spokenForm.toLower()); });
    QSet<QString> spokenBefore;
    for (const WordReplacement& entry : m_deps.dictionary.wordReplacements())
        spokenBefore.insert(entry.spokenForm.toLower());
    const UserDictionary::MergeCounts dictionaryCounts = m_deps.dictionary.mergeImport(dictionary);
    summary.replacementsAdded = dictionaryCounts.replacementsAdded;
    summary.spellingsAdded = dictionaryCounts.spellingsAdded;
    for (const WordReplacement& entry : m_deps.dictionary.wordReplacements()) {
        if (!spokenBefore.contains(entry.spokenForm.toLower()))
            summary.replacements.append({ entry.spokenForm, entry.writtenForm });
    }

    PowerModeManager& powerModes = m_deps.powerModeManager();
    QList<PowerMode> modes = powerModes.powerModes();
    QSet<QUuid> ids;
    for (const PowerMode& mode : modes)
        ids.insert(mode.id);
    for (PowerMode mode : modesToAdd(modes, backup.powerModes)) {
        // The manager counts the use of the first mode with an id; a second one would never count.
        while (ids.contains(mode.id))
            mode.id = QUuid::createUuid();
        ids.insert(mode.id);
        if (holdsCommand(mode)) {
            const ImportedCommand command { mode.name, *mode.postTranscriptionCommand, false };
            const bool kept = appliedCommands.contains(reviewKey(command));
            summary.commands.append({ mode.name, command.command, kept });
            if (!kept)
                mode.postTranscriptionCommand.reset();
        } else {
            mode.postTranscriptionCommand.reset();
        }
        if (mode.autoSendEnabled && !appliedAutoSendModes.contains(mode.name))
            mode.autoSendEnabled = false;
        if (mode.aiEnhancementEnabled) {
            const auto provider = providerOffThisComputer(mode.enhancementModel.value_or(modelAfter));
            if (provider && !appliedRewritingModes.contains(reviewKey(RewritingMode { mode.name, *provider })))
                mode.aiEnhancementEnabled = false;
        }
        // Without its cloud model the mode keeps the user's speech model, or its Whisper size.
        if (const std::optional<QString> model = cloudSpeechModel(mode);
            model && !appliedTranscribingModes.contains(reviewKey(TranscribingMode { mode.name, *model })))
            mode.cloudModelId.reset();
        modes.append(mode);
        ++summary.powerModesAdded;
    }
    if (summary.powerModesAdded > 0) {
        powerModes.setPowerModes(modes);
        powerModes.savePowerModes();
    }

    // Trigger rules: every rule of the file is reported; those whose phrase is new are added.
    summary.triggerRules = backup.triggerRules;
    QSet<QString> filePhrases;
    for (const TriggerWordRule& rule : backup.triggerRules)
        filePhrases.insert(rule.triggerPhrase.toLower());
    summary.triggerPhraseCount = int(filePhrases.size());
    // A rule left out of what was allowed still rewrites when the user has AI enhancement on, not by itself.
    const auto appliedRewritingRules = reviewKeys(applied.rewritingRules);
    const std::optional<QString> rulesProvider = providerOffThisComputer(modelAfter);
    QList<TriggerWordRule> newRules = rulesToAdd(m_deps.triggerWordRules.rules(), backup.triggerRules);
    for (TriggerWordRule& rule : newRules) {
        if (rulesProvider && switchesRewritingOn(rule)
            && !appliedRewritingRules.contains(reviewKey(RewritingRule { rule.triggerPhrase, *rulesProvider })))
            rule.activateAI = false;
    }
    summary.triggerRulesAdded = m_deps.triggerWordRules.importRules(newRules);

    // Stored once for the whole list: a file of many words would otherwise rewrite it once per word.
    summary.fillerWordsAdded = m_deps.fillerWords.addCustomFillers(backup.fillerWords);

    // Settings the user did not allow stay as they were.
    QStringList withheld;
    if (review.turnsAutoSendOn && !applied.turnsAutoSendOn)
        withheld << kAutoSendKey;
    if (review.rewritingProvider && !applied.rewritingProvider)
        withheld << kAiEnhancementKey << kEnhancementModelKey << kEnhancementPromptKey;
    QStringList appliedKeys;
    for (auto it = backup.preferences.cbegin(); it != backup.preferences.cend(); ++it) {
        if (!allowedPreferenceKeys().contains(it.key()) || excludedPreferenceKeys().contains(it.key())
            || withheld.contains(it.key()))
            continue;
        const auto value = typedPreference(it.key(), it.value());
        if (!value) {
            summary.refusedPreferences.append({ it.key(), it.value() });
            continue;
        }
        m_deps.defaults.setValue(it.key(), *value);
        appliedKeys.append(it.key());
        ++summary.preferencesApplied;
    }
    // The dictionary keeps this switch itself; the rest belongs to the settings.
    if (appliedKeys.contains(UserDictionary::phoneticMatchingKey))
        m_deps.dictionary.setPhoneticMatchingEnabled(
            m_deps.defaults.value(UserDictionary::phoneticMatchingKey).toBool());
    if (!appliedKeys.isEmpty())
        m_deps.settings.rereadStoredValues(appliedKeys);
    return summary;
}

ConfigurationBackupManager::ImportSummary ConfigurationBackupManager::importBackup(const Backup& backup, bool allowAll)
{
    return importBackup(backup, allowAll ? reviewImport(backup) : ImportReview {});
}

Expected<ConfigurationBackupManager::ImportSummary, ImportError> ConfigurationBackupManager::importBackup(
    const QByteArray& bytes, bool allowAll)
{
    const auto backup = decode(bytes);
    if (!backup)
        return unexpected(backup.error());
    return importBackup(*backup, allowAll);
}

namespace {

// One entry of the question: its line, whether the line shows all of it, and the entry in full.
struct ReviewLine
{
    QString shown;
    bool whole = true;
    QString full;
};

struct ReviewSection
{
    QString heading;
    QList<ReviewLine> lines;
};

// `text` on one line with every character visible, cut short when long. Marks make a text longer,
// never shorter, so only its start can show.
QString shownPart(const QString& text)
{
    return shortenedForReport(cbmVisibleCommand(text.left(kLongestShown + 1), true));
}

// A name shows whole unless cut short; its line breaks show as marks.
bool nameShownWhole(const QString& name)
{
    return name.size() <= kLongestShown && cbmVisibleCommand(name, true).size() <= kLongestShown;
}

// Text that is typed or run shows whole only on a line as it would be: uncut and without line breaks.
bool textShownWhole(const QString& text)
{
    return nameShownWhole(text) && !text.contains(QLatin1Char('\n'));
}

// `text` on lines as written, for the details, or only its length when too long to lay out.
QString detailedPart(const QString& text, const QString& what)
{
    // Marks make a text longer, never shorter: one too long as written is not looked at further.
    const bool tooLong = text.size() > kLongestCommandDetails;
    const QString shown = tooLong ? QString() : cbmVisibleCommand(text, false);
    if (tooLong || shown.size() > kLongestCommandDetails)
        return QStringLiteral("(%1 of %2 characters, too long to show)").arg(what).arg(text.size());
    return shown;
}

QString quotedName(const QString& name)
{
    return QLatin1Char('"') + shownPart(name) + QLatin1Char('"');
}

ReviewLine modeLine(const QString& name, const QString& pattern)
{
    return { pattern.arg(quotedName(name)), nameShownWhole(name),
        pattern.arg(QLatin1Char('"') + detailedPart(name, QStringLiteral("a name")) + QLatin1Char('"')) };
}

QString replacementLine(const ConfigurationBackupManager::ImportedReplacement& replacement)
{
    return QStringLiteral("%1 \u2192 %2").arg(quotedName(replacement.spokenForm), quotedName(replacement.writtenForm));
}

QList<ReviewSection> reviewSections(const ConfigurationBackupManager::ImportReview& review)
{
    ReviewSection commands { QStringLiteral("Power modes that run a shell command after every dictation:"), {} };
    for (const ConfigurationBackupManager::ImportedCommand& command : review.commands) {
        const QString name = shownPart(command.powerModeName);
        commands.lines.append({ name + QStringLiteral(": ") + shownPart(command.command),
            nameShownWhole(command.powerModeName) && textShownWhole(command.command),
            name + QStringLiteral(":\n") + detailedPart(command.command, QStringLiteral("a command")) });
    }
    ReviewSection autoSend { QStringLiteral("Auto-send, which presses Return after each dictation (in a terminal, "
                                            "that runs the line):"),
        {} };
    if (review.turnsAutoSendOn) {
        const QString line = QStringLiteral("Switched on by the file's preferences.");
        autoSend.lines.append({ line, true, line });
    }
    for (const QString& name : review.autoSendModes)
        autoSend.lines.append(modeLine(name, QStringLiteral("Power mode %1 switches it on.")));
    ReviewSection replacements {
        QStringLiteral("Word replacements, typed and then sent with Return wherever auto-send is on:"), {}
    };
    for (const ConfigurationBackupManager::ImportedReplacement& replacement : review.replacements) {
        replacements.lines.append({ replacementLine(replacement),
            nameShownWhole(replacement.spokenForm) && textShownWhole(replacement.writtenForm),
            quotedName(replacement.spokenForm) + QStringLiteral(" \u2192\n")
                + detailedPart(replacement.writtenForm, QStringLiteral("a replacement")) });
    }
    ReviewSection rewriting { QStringLiteral("AI enhancement that sends your dictations off this computer:"), {} };
    if (review.rewritingProvider) {
        const QString line = QStringLiteral("Your AI enhancement settings: to %1.").arg(*review.rewritingProvider);
        rewriting.lines.append({ line, true, line });
    }
    for (const ConfigurationBackupManager::RewritingMode& mode : review.rewritingModes)
        rewriting.lines.append(
            modeLine(mode.powerModeName, QStringLiteral("Power mode %1: to ") + mode.provider + '.'));
    ReviewSection transcribing {
        QStringLiteral("Power modes whose speech model sends the recording of each dictation off this computer:"), {}
    };
    for (const ConfigurationBackupManager::TranscribingMode& mode : review.transcribingModes)
        transcribing.lines.append(
            modeLine(mode.powerModeName, QStringLiteral("Power mode %1: to ") + mode.model + '.'));

    ReviewSection rules { QStringLiteral("Trigger phrases that have a dictation rewritten off this computer even "
                                         "while AI enhancement is off:"),
        {} };
    for (const ConfigurationBackupManager::RewritingRule& rule : review.rewritingRules)
        rules.lines.append(
            modeLine(rule.triggerPhrase, QStringLiteral("Trigger phrase %1: to ") + rule.provider + '.'));

    QList<ReviewSection> sections;
    for (const ReviewSection& section : { commands, autoSend, replacements, rewriting, rules, transcribing }) {
        if (!section.lines.isEmpty())
            sections.append(section);
    }
    return sections;
}

QString joinedWithAnd(const QStringList& parts)
{
    if (parts.size() < 2)
        return parts.join(QString());
    return parts.first(parts.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + parts.last();
}

// A list in a report stops after a few lines, so a file of thousands of entries keeps it short.
void appendLines(QString& report, const QStringList& lines)
{
    for (const QString& line : lines.first(std::min(lines.size(), kCommandsListedInQuestion)))
        report += QLatin1Char('\n') + line;
    if (lines.size() > kCommandsListedInQuestion)
        report += QStringLiteral("\n\u2026 and %1 more.").arg(lines.size() - kCommandsListedInQuestion);
}

} // namespace

QString ConfigurationBackupManager::importReport(const ImportSummary& summary)
{
    QString report = QStringLiteral("Imported: %1 power mode(s), %2 trigger rule(s), %3 filler word(s), %4 word "
                                    "replacement(s), %5 spelling(s), %6 preference(s).")
                         .arg(summary.powerModesAdded)
                         .arg(summary.triggerRulesAdded)
                         .arg(summary.fillerWordsAdded)
                         .arg(summary.replacementsAdded)
                         .arg(summary.spellingsAdded)
                         .arg(summary.preferencesApplied);
    QStringList commands;
    for (const ImportedCommand& command : summary.commands) {
        commands << QStringLiteral("Power mode \"%1\" command %2: %3")
                        .arg(shownPart(command.powerModeName),
                            command.kept ? QStringLiteral("kept") : QStringLiteral("not imported"),
                            shownPart(command.command));
    }
    appendLines(report, commands);

    QStringList replacements;
    for (const ImportedReplacement& replacement : summary.replacements)
        replacements << QStringLiteral("Word replacement %1 added.").arg(replacementLine(replacement));
    appendLines(report, replacements);
    QStringList leftOut;
    const auto allowedReplacements = reviewKeys(summary.allowed.replacements);
    for (const ImportedReplacement& replacement : summary.review.replacements) {
        if (!allowedReplacements.contains(reviewKey(replacement)))
            leftOut << QStringLiteral("Word replacement %1 not imported: with auto-send on it would be typed and sent.")
                           .arg(replacementLine(replacement));
    }
    appendLines(report, leftOut);

    if (summary.review.turnsAutoSendOn) {
        report += summary.allowed.turnsAutoSendOn
            ? QStringLiteral("\nAuto-send switched on: Return is pressed after each dictation.")
            : QStringLiteral("\nAuto-send not switched on: it stays off.");
    }
    QStringList autoSendModes;
    const auto allowedAutoSendModes = reviewKeys(summary.allowed.autoSendModes);
    for (const QString& name : summary.review.autoSendModes) {
        autoSendModes << (allowedAutoSendModes.contains(name)
                ? QStringLiteral("Power mode %1 switches auto-send on.")
                : QStringLiteral("Power mode %1 imported with auto-send off."))
                             .arg(quotedName(name));
    }
    appendLines(report, autoSendModes);

    if (const std::optional<QString> provider = summary.review.rewritingProvider) {
        report += (summary.allowed.rewritingProvider
                ? QStringLiteral("\nAI enhancement settings imported: dictations are sent to %1.")
                : QStringLiteral("\nAI enhancement settings not imported: they would send dictations to %1."))
                      .arg(*provider);
    }
    QStringList rewritingModes;
    const auto allowedRewritingModes = reviewKeys(summary.allowed.rewritingModes);
    for (const RewritingMode& mode : summary.review.rewritingModes) {
        rewritingModes << (allowedRewritingModes.contains(reviewKey(mode))
                ? QStringLiteral("Power mode %1 sends dictations to %2 for AI enhancement.")
                : QStringLiteral("Power mode %1 imported with AI enhancement off: it would send dictations to %2."))
                              .arg(quotedName(mode.powerModeName), mode.provider);
    }
    appendLines(report, rewritingModes);
    QStringList transcribingModes;
    const auto allowedTranscribingModes = reviewKeys(summary.allowed.transcribingModes);
    for (const TranscribingMode& mode : summary.review.transcribingModes) {
        transcribingModes << (allowedTranscribingModes.contains(reviewKey(mode))
                ? QStringLiteral("Power mode %1 sends the recordings to %2.")
                : QStringLiteral("Power mode %1 imported without its speech model: it would send the recordings to "
                                 "%2."))
                                 .arg(quotedName(mode.powerModeName), mode.model);
    }
    appendLines(report, transcribingModes);
    QStringList rewritingRules;
    const auto allowedRewritingRules = reviewKeys(summary.allowed.rewritingRules);
    for (const RewritingRule& rule : summary.review.rewritingRules) {
        rewritingRules << (allowedRewritingRules.contains(reviewKey(rule))
                ? QStringLiteral("Trigger phrase %1 sends dictations to %2 for AI enhancement.")
                : QStringLiteral("Trigger phrase %1 imported without switching AI enhancement on: it would send "
                                 "dictations to %2."))
                              .arg(quotedName(rule.triggerPhrase), rule.provider);
    }
    appendLines(report, rewritingRules);

    for (const RefusedPreference& preference : summary.refusedPreferences) {
        report += QStringLiteral("\nPreference \"%1\" not imported: \"%2\" is not a valid value.")
                      .arg(preference.key, shortenedForReport(preference.value));
    }
    return report;
}

QString ConfigurationBackupManager::reviewQuestionText(const ImportReview& review)
{
    QString text = QStringLiteral("This setup file turns on what can run commands or send your dictations off this "
                                  "computer:\n");
    for (const ReviewSection& section : reviewSections(review)) {
        text += QLatin1Char('\n') + section.heading + QLatin1Char('\n');
        for (const ReviewLine& line : section.lines.first(std::min(section.lines.size(), kCommandsListedInQuestion)))
            text += line.shown + QLatin1Char('\n');
        if (section.lines.size() > kCommandsListedInQuestion)
            text += QStringLiteral("\u2026 and %1 more.\n").arg(section.lines.size() - kCommandsListedInQuestion);
    }
    if (!reviewQuestionDetails(review).isEmpty())
        text += QStringLiteral("\nSome entries are cut short, hold line breaks or are not listed: Show Details lists "
                               "each one in full.\n");
    QStringList without;
    if (!review.commands.isEmpty())
        without << QStringLiteral("the commands");
    if (review.turnsAutoSendOn)
        without << QStringLiteral("switching auto-send on");
    if (!review.autoSendModes.isEmpty())
        without << QStringLiteral("auto-send in those power modes");
    if (!review.replacements.isEmpty())
        without << QStringLiteral("those word replacements");
    if (review.rewritingProvider)
        without << QStringLiteral("the file's AI enhancement settings");
    if (!review.rewritingModes.isEmpty())
        without << QStringLiteral("AI enhancement in those power modes");
    if (!review.rewritingRules.isEmpty())
        without << QStringLiteral("AI enhancement by those trigger phrases");
    if (!review.transcribingModes.isEmpty())
        without << QStringLiteral("the speech models of those power modes");
    text += QStringLiteral("\nImport all of it only if you trust where the file came from. Otherwise the rest of the "
                           "file is imported without %1.")
                .arg(joinedWithAnd(without));
    return text;
}

QString ConfigurationBackupManager::reviewQuestionDetails(const ImportReview& review)
{
    const QList<ReviewSection> sections = reviewSections(review);
    const bool allShownWhole = std::all_of(sections.cbegin(), sections.cend(), [](const ReviewSection& section) {
        return section.lines.size() <= kCommandsListedInQuestion
            && std::all_of(
                section.lines.cbegin(), section.lines.cend(), [](const ReviewLine& line) { return line.whole; });
    });
    if (allShownWhole)
        return {};
    QStringList parts;
    for (const ReviewSection& section : sections) {
        QStringList entries;
        for (const ReviewLine& line : section.lines)
            entries << line.full;
        // Headings only tell lists apart.
        parts << (sections.size() > 1 ? section.heading + QStringLiteral("\n\n") : QString())
                + entries.join(QStringLiteral("\n\n"));
    }
    return parts.join(QStringLiteral("\n\n"));
}

QString ConfigurationBackupManager::csvRow(const QStringList& fields)
{
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString& field : fields) {
        // A spreadsheet runs a cell that starts like a formula (dictated lists start with "- "), also
        // after leading spaces, which an import may trim; a leading apostrophe makes it show the text.
        const auto firstMark = std::find_if(
            field.cbegin(), field.cend(), [](QChar c) { return !c.isSpace() || c == u'\t' || c == u'\r'; });
        const bool formulaLike = firstMark != field.cend() && QStringView(u"=+-@\t\r").contains(*firstMark);
        if (formulaLike || field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"'))
            || field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r'))) {
            QString escaped = formulaLike ? QLatin1Char('\'') + field : field;
            escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            quoted.append(QLatin1Char('"') + escaped + QLatin1Char('"'));
        } else {
            quoted.append(field);
        }
    }
    return quoted.join(QLatin1Char(','));
}

int ConfigurationBackupManager::csvWordCount(const QString& text)
{
    // By characters (grapheme clusters): a CR LF pair is one character that is neither a space nor
    // a line feed, so it does not split.
    int count = 0;
    bool inWord = false;
    for (const QString& cluster : TextMetrics::graphemeClusters(text)) {
        const bool separator = cluster == QLatin1String(" ") || cluster == QLatin1String("\n");
        if (!separator && !inWord)
            ++count;
        inWord = !separator;
    }
    return count;
}

QString ConfigurationBackupManager::makeHistoryCSV(const QList<TranscriptionHistoryItem>& items)
{
    QStringList rows { csvRow(
        { QStringLiteral("date_iso8601"), QStringLiteral("duration_seconds"), QStringLiteral("word_count"),
            QStringLiteral("detected_language"), QStringLiteral("text"), QStringLiteral("original_text") }) };
    for (const TranscriptionHistoryItem& item : items) {
        rows.append(csvRow({ Identifiers::iso8601(item.date), QString::asprintf("%.2f", item.duration),
            QString::number(csvWordCount(item.text)), item.detectedLanguage.value_or(QString()), item.text,
            item.originalText }));
    }
    return rows.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}
