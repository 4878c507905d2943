#pragma once

#include "core/Expected.h"
#include "core/SharedInstance.h"
#include "services/powermodes/PowerMode.h"
#include "services/text/TriggerWords.h"
#include "services/text/UserDictionary.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class AppSettings;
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

    // A word replacement of the file, as the question and the report show it.
    struct ImportedReplacement
    {
        QString spokenForm;
        QString writtenForm;

        bool operator==(const ImportedReplacement&) const = default;
    };

    // A new power mode that rewrites dictations with a service off this computer.
    struct RewritingMode
    {
        QString powerModeName;
        // The provider the dictations would go to, as the history names it.
        QString provider;

        bool operator==(const RewritingMode&) const = default;
    };

    // A new power mode whose speech model sends the recording of each dictation off this computer.
    struct TranscribingMode
    {
        QString powerModeName;
        // The speech model, as the model picker names it.
        QString model;

        bool operator==(const TranscribingMode&) const = default;
    };

    // A new trigger phrase that switches AI enhancement on, with a service off this computer, for the
    // dictations that hold it.
    struct RewritingRule
    {
        QString triggerPhrase;
        // The provider the dictations would go to, as the history names it.
        QString provider;

        bool operator==(const RewritingRule&) const = default;
    };

    // What an import would let reach a shell or send dictations off this computer: the user allows it
    // or the import leaves it out. Auto-send presses Return after each dictation, which in a terminal
    // runs the line, so turning it on, and new replacements while it can be on, are such roads too.
    struct ImportReview
    {
        // The commands of the power modes the import would add.
        QList<ImportedCommand> commands;
        // The file's preferences switch auto-send on.
        bool turnsAutoSendOn = false;
        // New power modes that switch auto-send on while their application is in front.
        QStringList autoSendModes;
        // New enabled replacements, typed and then sent with Return wherever auto-send is on.
        QList<ImportedReplacement> replacements;
        // The provider the file's AI enhancement settings would start sending dictations to, or move
        // them to; none when they keep dictations on this computer or change nothing.
        std::optional<QString> rewritingProvider;
        QList<RewritingMode> rewritingModes;
        QList<TranscribingMode> transcribingModes;
        QList<RewritingRule> rewritingRules;

        bool isEmpty() const;
        bool operator==(const ImportReview&) const = default;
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
        // The replacements added, in file order.
        QList<ImportedReplacement> replacements;
        // What the import could have turned on, and the part of it the user allowed and that was applied.
        ImportReview review;
        ImportReview allowed;
    };

    struct Dependencies
    {
        UserDictionary& dictionary;
        FillerWords& fillerWords;
        TriggerWordRules& triggerWordRules;
        // The power-mode manager is made on first use; a backup is one such use.
        std::function<PowerModeManager&()> powerModeManager;
        // The running settings: what an import would change is judged against them, and they take
        // the imported preferences at once.
        AppSettings& settings;
        UserDefaults& defaults;
        Clock& clock;
        QString appVersion;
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

    // What an import of `backup` now would turn on that can run commands or send dictations away, for
    // the user to allow.
    ImportReview reviewImport(const Backup& backup) const;
    // Merges `backup` into the user's setup. Of what reviewImport finds at this moment, only what
    // `allowed` holds is applied: the rest of the file is imported without it, auto-send and the AI
    // enhancement settings stay as they were, and the listed replacements are left out.
    ImportSummary importBackup(const Backup& backup, const ImportReview& allowed);
    // As above, allowing all or none of what the import would turn on.
    ImportSummary importBackup(const Backup& backup, bool allowAll);
    // Reads and merges in one step; nothing changes when the bytes are no backup.
    Expected<ImportSummary, ImportError> importBackup(const QByteArray& bytes, bool allowAll);

    // The user-facing report of an import: the counts, the replacements added, and each item of the
    // review with whether it was applied.
    static QString importReport(const ImportSummary& summary);
    // The question put to the user before an import that would turn on what the review lists.
    static QString reviewQuestionText(const ImportReview& review);
    // Each entry in full, for a question whose lists had to cut one short, put one on a line or leave
    // some out; empty when the question shows every entry whole.
    static QString reviewQuestionDetails(const ImportReview& review);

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
    // The value the file would store under an allowed key, or nothing.
    static std::optional<QJsonValue> fileSetting(const Backup& backup, const QString& key);
    // The enhancement model the settings would hold after importing `backup` whole.
    QString enhancementModelAfterImport(const Backup& backup) const;

    Dependencies m_deps;
};
