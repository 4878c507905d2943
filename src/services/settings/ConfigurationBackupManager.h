#pragma once

#include "core/Expected.h"
#include "core/SharedInstance.h"
#include "services/powermodes/PowerMode.h"
#include "services/text/TriggerWords.h"
#include "services/text/UserDictionary.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

class Clock;
class FillerWords;
class PowerModeManager;
class TriggerWordRules;
class UserDefaults;
struct TranscriptionHistoryItem;

// Why a setup file was not imported; nothing was changed.
struct ImportError
{
    enum class Kind
    {
        // Not JSON, a key missing, or a value of the wrong type.
        unreadableDocument,
        // Written by a newer program.
        unsupportedSchema,
    };
    Kind kind = Kind::unreadableDocument;
    qint64 schemaVersion = 0;
    // What made the document unreadable.
    QString detail;

    bool operator==(const ImportError&) const = default;
};
QString description(const ImportError& error);

// Moves a user's setup to another computer as one JSON document ("Sayloren-Setup.json"): the
// dictionary, power modes, trigger rules, custom filler words and a fixed set of preferences. It
// carries no API key and no history. An import merges: what exists is kept, so importing a file
// twice adds nothing the second time. Also makes the history's spreadsheet file.
class ConfigurationBackupManager : public SharedInstance<ConfigurationBackupManager>
{
public:
    struct Backup
    {
        qint64 schemaVersion = kSchemaVersion;
        QString appVersion;
        QDateTime exportedAt;
        UserDictionary::DictionaryExport dictionary;
        QList<PowerMode> powerModes;
        QList<TriggerWordRule> triggerRules;
        QStringList fillerWords;
        QMap<QString, QString> preferences;
    };

    // A shell command an imported power mode names. The mode is imported either way; the command
    // only when the user confirmed it, since a setup file from someone else must not plant a
    // command that runs after every dictation.
    struct ImportedCommand
    {
        QString powerModeName;
        QString command;
        bool kept = false;

        bool operator==(const ImportedCommand&) const = default;
    };

    // A preference the file names whose text is no value of the setting's type; it was not stored.
    struct RefusedPreference
    {
        QString key;
        QString value;

        bool operator==(const RefusedPreference&) const = default;
    };

    struct ImportSummary
    {
        int powerModesAdded = 0;
        // Distinct trigger phrases (in lower case) among the file's rules.
        int triggerPhraseCount = 0;
        int fillerWordsAdded = 0;
        int preferencesApplied = 0;
        int replacementsAdded = 0;
        int spellingsAdded = 0;
        // Every rule of the file, in file order.
        QList<TriggerWordRule> triggerRules;
        // Rules appended to the user's rules (those whose phrase was new).
        int triggerRulesAdded = 0;
        QList<ImportedCommand> commands;
        QList<RefusedPreference> refusedPreferences;
    };

    struct Dependencies
    {
        UserDictionary& dictionary;
        FillerWords& fillerWords;
        TriggerWordRules& triggerWordRules;
        // The power-mode manager is made on first use; a backup is one such use.
        std::function<PowerModeManager&()> powerModeManager;
        UserDefaults& defaults;
        Clock& clock;
        QString appVersion;
        // Told which preference keys an import wrote, so the running settings take them at once.
        std::function<void(const QStringList& keys)> preferencesImported = {};
    };

    static constexpr qint64 kSchemaVersion = 1;
    static inline const QString setupFileName = QStringLiteral("Sayloren-Setup.json");
    static inline const QString historyFileName = QStringLiteral("Sayloren-History.csv");

    // The user-defaults keys a backup carries, in order.
    static const QStringList& allowedPreferenceKeys();
    // Keys an import never writes, whatever the file holds.
    static const QStringList& excludedPreferenceKeys();

    explicit ConfigurationBackupManager(Dependencies dependencies);

    // The preferences a backup carries, as text: switches "true"/"false", numbers in decimal.
    static QMap<QString, QString> exportPreferences(const UserDefaults& defaults);

    Backup makeBackup() const;
    // Pretty-printed, keys sorted, dates ISO-8601 in UTC with whole seconds.
    static QByteArray encode(const Backup& backup);
    // The whole document or why not; nothing is changed by reading.
    static Expected<Backup, ImportError> decode(const QByteArray& bytes);

    // The commands of the power modes an import of `backup` would add, for the user to confirm.
    QList<ImportedCommand> commandsToConfirm(const Backup& backup) const;
    // Merges `backup` into the user's setup; power modes keep their commands only with `keepCommands`.
    ImportSummary importBackup(const Backup& backup, bool keepCommands);
    // Reads and merges in one step; nothing changes when the bytes are no backup.
    Expected<ImportSummary, ImportError> importBackup(const QByteArray& bytes, bool keepCommands);

    // Writes `bytes` to `path` atomically. An owner-only file is 0600 before its first byte; when its
    // permissions cannot be restricted nothing is written and the write fails.
    static Expected<void> writeFile(const QString& path, const QByteArray& bytes, bool ownerOnly);

    // The user-facing report of an import, with each command of the file and whether it was kept.
    static QString importReport(const ImportSummary& summary);
    // The question put to the user before commands are imported, listing each one.
    static QString commandConfirmationText(const QList<ImportedCommand>& commands);
    // Each command in full, for a question whose list had to cut one short or put one on a line; empty
    // when the list shows every command whole.
    static QString commandConfirmationDetails(const QList<ImportedCommand>& commands);

    // The history as comma-separated values: a header row, then one row per item in the given order.
    static QString makeHistoryCSV(const QList<TranscriptionHistoryItem>& items);
    // One row, each field quoted when it holds a comma, a double quote or a line break. A field that
    // starts with '=', '+', '-', '@', a tab or a carriage return, also after other white space, is
    // quoted with an apostrophe first.
    static QString csvRow(const QStringList& fields);
    // Non-empty pieces of `text` split at spaces and line feeds (a CR LF pair splits nothing).
    static int csvWordCount(const QString& text);

private:
    // The preference stored typed, or nothing when the text is no value of the setting's type.
    static std::optional<QJsonValue> typedPreference(const QString& key, const QString& text);

    Dependencies m_deps;
};
