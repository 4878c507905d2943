#include "services/settings/ConfigurationBackupManager.h"

#include "core/Clock.h"
#include "core/Identifiers.h"
#include "core/TextMetrics.h"
#include "platform/UserDefaults.h"
#include "services/powermodes/PowerModeManager.h"
#include "services/records/TranscriptionHistoryItem.h"
#include "services/settings/SettingsTypes.h"
#include "services/text/DictionaryEntries.h"
#include "services/text/FillerWords.h"
#include "services/text/TriggerWordRules.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <limits>
#include <sys/stat.h>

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

// A refused value is shown to say which one it was; a file can hold one of any length, which a label
// would take minutes to lay out.
QString shortenedForReport(const QString& value)
{
    constexpr qsizetype kLongestShown = 80;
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

QList<ConfigurationBackupManager::ImportedCommand> ConfigurationBackupManager::commandsToConfirm(
    const Backup& backup) const
{
    QSet<QString> names;
    for (const PowerMode& mode : m_deps.powerModeManager().powerModes())
        names.insert(mode.name.toLower());
    QList<ImportedCommand> commands;
    for (const PowerMode& mode : backup.powerModes) {
        if (names.contains(mode.name.toLower()))
            continue;
        if (mode.postTranscriptionCommand && !mode.postTranscriptionCommand->trimmed().isEmpty())
            commands.append({ mode.name, *mode.postTranscriptionCommand, false });
    }
    return commands;
}

ConfigurationBackupManager::ImportSummary ConfigurationBackupManager::importBackup(
    const Backup& backup, bool keepCommands)
{
    ImportSummary summary;

    const UserDictionary::MergeCounts dictionaryCounts = m_deps.dictionary.mergeImport(backup.dictionary);
    summary.replacementsAdded = dictionaryCounts.replacementsAdded;
    summary.spellingsAdded = dictionaryCounts.spellingsAdded;

    // Power modes: a new name is appended; the set of names is taken once, so two modes of one new
    // name in the file are both added.
    PowerModeManager& powerModes = m_deps.powerModeManager();
    QList<PowerMode> modes = powerModes.powerModes();
    QSet<QString> names;
    QSet<QUuid> ids;
    for (const PowerMode& mode : modes) {
        names.insert(mode.name.toLower());
        ids.insert(mode.id);
    }
    for (PowerMode mode : backup.powerModes) {
        if (names.contains(mode.name.toLower()))
            continue;
        // The manager counts the use of the first mode with an id; a second one would never count.
        while (ids.contains(mode.id))
            mode.id = QUuid::createUuid();
        ids.insert(mode.id);
        if (mode.postTranscriptionCommand && !mode.postTranscriptionCommand->trimmed().isEmpty()) {
            summary.commands.append({ mode.name, *mode.postTranscriptionCommand, keepCommands });
            if (!keepCommands)
                mode.postTranscriptionCommand.reset();
        } else {
            mode.postTranscriptionCommand.reset();
        }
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
    QSet<QString> phrases;
    for (const TriggerWordRule& rule : m_deps.triggerWordRules.rules())
        phrases.insert(rule.triggerPhrase.toLower());
    QList<TriggerWordRule> newRules;
    for (const TriggerWordRule& rule : backup.triggerRules) {
        const QString phrase = rule.triggerPhrase.toLower();
        if (phrases.contains(phrase))
            continue;
        phrases.insert(phrase);
        newRules.append(rule);
    }
    summary.triggerRulesAdded = m_deps.triggerWordRules.importRules(newRules);

    // Stored once for the whole list: a file of many words would otherwise rewrite it once per word.
    summary.fillerWordsAdded = m_deps.fillerWords.addCustomFillers(backup.fillerWords);

    QStringList appliedKeys;
    for (auto it = backup.preferences.cbegin(); it != backup.preferences.cend(); ++it) {
        if (!allowedPreferenceKeys().contains(it.key()) || excludedPreferenceKeys().contains(it.key()))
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
    if (!appliedKeys.isEmpty() && m_deps.preferencesImported)
        m_deps.preferencesImported(appliedKeys);
    return summary;
}

Expected<ConfigurationBackupManager::ImportSummary, ImportError> ConfigurationBackupManager::importBackup(
    const QByteArray& bytes, bool keepCommands)
{
    const auto backup = decode(bytes);
    if (!backup)
        return unexpected(backup.error());
    return importBackup(*backup, keepCommands);
}

Expected<void> ConfigurationBackupManager::writeFile(const QString& path, const QByteArray& bytes, bool ownerOnly)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return unexpected(Error(file.errorString()));
    if (ownerOnly) {
        // Restricted before the first byte, so the file is never readable by others, not even for a
        // moment. A folder whose file system keeps no modes would leave it open to all: checked on
        // the open file, and then nothing is written.
        struct stat status
        { };
        if (!file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) || ::fstat(file.handle(), &status) != 0
            || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
            file.cancelWriting();
            return unexpected(Error(QStringLiteral("the file's permissions could not be restricted to its owner")));
        }
    }
    if (file.write(bytes) != bytes.size() || !file.commit())
        return unexpected(Error(file.errorString()));
    return {};
}

QString ConfigurationBackupManager::importReport(const ImportSummary& summary)
{
    QString report
        = QStringLiteral("Imported: %1 power mode(s), %2 trigger rule(s), %3 filler word(s), %4 spelling(s), "
                         "%5 preference(s).")
              .arg(summary.powerModesAdded)
              .arg(summary.triggerRulesAdded)
              .arg(summary.fillerWordsAdded)
              .arg(summary.spellingsAdded)
              .arg(summary.preferencesApplied);
    for (const ImportedCommand& command : summary.commands) {
        report += QStringLiteral("\nPower mode \"%1\" command %2: %3")
                      .arg(shortenedForReport(cbmVisibleCommand(command.powerModeName, true)),
                          command.kept ? QStringLiteral("kept") : QStringLiteral("not imported"),
                          shortenedForReport(cbmVisibleCommand(command.command, true)));
    }
    for (const RefusedPreference& preference : summary.refusedPreferences) {
        report += QStringLiteral("\nPreference \"%1\" not imported: \"%2\" is not a valid value.")
                      .arg(preference.key, shortenedForReport(preference.value));
    }
    return report;
}

QString ConfigurationBackupManager::commandConfirmationText(const QList<ImportedCommand>& commands)
{
    QString text = QStringLiteral("This setup file contains power modes that run a shell command after every "
                                  "dictation:\n");
    for (const ImportedCommand& command : commands.first(std::min(commands.size(), kCommandsListedInQuestion))) {
        text += QStringLiteral("\n%1: %2").arg(shortenedForReport(cbmVisibleCommand(command.powerModeName, true)),
            shortenedForReport(cbmVisibleCommand(command.command, true)));
    }
    if (commands.size() > kCommandsListedInQuestion)
        text += QStringLiteral("\n… and %1 more.").arg(commands.size() - kCommandsListedInQuestion);
    if (!commandConfirmationDetails(commands).isEmpty())
        text += QStringLiteral("\n\nSome commands are cut short, hold line breaks or are not listed: Show Details "
                               "lists each one in full.");
    text += QStringLiteral("\n\nKeep these commands only if you trust where the file came from. Without them the "
                           "power modes are imported with no command.");
    return text;
}

QString ConfigurationBackupManager::commandConfirmationDetails(const QList<ImportedCommand>& commands)
{
    const bool allShownWhole = commands.size() <= kCommandsListedInQuestion
        && std::all_of(commands.cbegin(), commands.cend(), [](const ImportedCommand& command) {
               const QString oneLine = cbmVisibleCommand(command.command, true);
               const QString name = cbmVisibleCommand(command.powerModeName, true);
               return shortenedForReport(oneLine) == oneLine && !command.command.contains(QLatin1Char('\n'))
                   && shortenedForReport(name) == name;
           });
    if (allShownWhole)
        return {};
    QString details;
    for (const ImportedCommand& command : commands) {
        if (!details.isEmpty())
            details += QStringLiteral("\n\n");
        details += shortenedForReport(cbmVisibleCommand(command.powerModeName, true)) + QStringLiteral(":\n");
        // Marks make a command longer, never shorter: one too long as written is not looked at further.
        const bool tooLong = command.command.size() > kLongestCommandDetails;
        const QString shown = tooLong ? QString() : cbmVisibleCommand(command.command, false);
        if (tooLong || shown.size() > kLongestCommandDetails)
            details += QStringLiteral("(a command of %1 characters, too long to show)").arg(command.command.size());
        else
            details += shown;
    }
    return details;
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
