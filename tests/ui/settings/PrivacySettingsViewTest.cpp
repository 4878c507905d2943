/*
 * Works the privacy tab as a user would: buttons are found by their text and clicked, file
 * questions are answered through the profile's chooser, and the result is read from the status
 * banner, the running services and the files on disk. Exports and imports are finished when the
 * answer returns, unless an import first has to ask about commands or auto-send. An erase goes on
 * after the call that starts it, so the tests wait for its button or banner before they look at
 * the disk. Some tests block a file with a folder to see how a failed write is reported.
 */
#include "ui/settings/PrivacySettingsView.h"

#include "support/HistoryItems.h"
#include "support/PrivacyTabStores.h"
#include "support/QtPrinters.h"
#include "support/QtWarnings.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "ui/settings/SetupBackupPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace {

// Returns the first button below root whose text matches exactly, ellipsis and doubled ampersand
// included. Without a match the test is marked as failed and null comes back; callers click the
// result directly, so a changed button text has to be changed here in the tests too.
QPushButton* privacyButton(const QWidget& root, const QString& text)
{
    for (QPushButton* button : root.findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// The file's permission bits, as the file system holds them.
mode_t privacyFileMode(const QString& path)
{
    struct stat status
    { };
    // A file that cannot be examined gives 0, which no check in these tests takes for the expected
    // 0600.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    // st_mode also holds the file type. The mask keeps the permission bits with setuid, setgid and
    // sticky, so a regular file with mode 0100600 gives 0600.
    return status.st_mode & 07777;
}

// A missing or unreadable file gives empty bytes. A check that words are absent therefore also
// holds when the file is gone, which is why several tests first make sure that the words are
// there.
QByteArray privacyFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every key of the preferences file with its value, data values decoded: what a search of the file
// for dictated words must look through.
QByteArray privacyStoredText(const QString& preferencesFile, Clock& clock)
{
    // A second reader on the same path sees what has been saved, not what the running preferences
    // hold in memory. Callers flush first when they need recent changes to show up.
    const UserDefaults stored(preferencesFile, clock);
    QByteArray text;
    for (const QString& key : stored.keys()) {
        text += key.toUtf8() + '=';
        // Data values are added as their plain bytes, because a search of their stored form would
        // miss the words. Other values are put into an array first, since a JSON document needs an
        // array or an object at its top.
        if (const std::optional<QByteArray> data = stored.data(key))
            text += *data;
        else
            text += QJsonDocument(QJsonArray { stored.value(key) }).toJson(QJsonDocument::Compact);
        text += '\n';
    }
    return text;
}

class PrivacySettingsViewTest : public testing::Test
{
protected:
    // A dictation kept with its recording, as the session stores it.
    void addDictation(PrivacyTabStores& stores, const QString& text)
    {
        TranscriptionHistoryItem item = historyItemAt(env.clock().now(), text);
        // The recording is saved under the entry's id, and the path that comes back ties the two
        // together; deleting the cached audio later clears that path.
        item.audioFilePath = stores.history.saveAudio("recorded audio", item.id);
        // In a helper, a failed ASSERT leaves only the helper. The test that called it goes on,
        // already marked as failed.
        ASSERT_TRUE(item.audioFilePath);
        QList<TranscriptionHistoryItem> items = stores.history.transcriptions();
        // The newest entry goes first, so after "first words" and "second words" the export lists
        // the second one on top.
        items.prepend(item);
        stores.history.setTranscriptions(items);
        // Saving does not wait for the disk. A test that needs the file itself calls waitForWrites
        // afterwards.
        stores.history.saveHistory();
    }

    // Declared before the profile, which takes its folder and clock from it, and therefore
    // destroyed after it.
    TestEnvironment env;
    PrivacyTabStores profile { env.path("profile"), env.clock() };
};

TEST_F(PrivacySettingsViewTest, ExportsAllLocalDataToAFileOnlyItsOwnerCanRead)
{
    addDictation(profile, "first words");
    addDictation(profile, "second words");
    profile.notes.setNotes(
        { Note { QUuid::createUuid(), "Groceries", "milk", {}, env.clock().now(), env.clock().now(), false, {} } });
    Commitment task;
    task.id = QUuid::createUuid();
    task.title = "Call Ann";
    // A fixed UTC time instead of the test clock, so the exported text can be compared letter by
    // letter.
    task.createdAt = task.lastMentionedAt = QDateTime(QDate(2026, 2, 1), QTime(10, 0, 0), Qt::UTC);
    profile.commitments.setCommitments({ task });
    // The chosen name already holds a file others may read: it is replaced by an owner-only one.
    QDir().mkpath(env.path("exports"));
    const QString chosen = env.path("exports/my data.json");
    QFile old(chosen);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    old.close();
    // The read bits for group and others are added explicitly, because the umask may have withheld
    // them. Mode 0600 after the export is then the work of the export and not left over from this
    // file.
    ASSERT_TRUE(old.setPermissions(old.permissions() | QFile::ReadOther | QFile::ReadGroup));

    PrivacySettingsView view(profile.viewServices());
    privacyButton(view, "Export All Local Data…")->click();
    // The click only puts the question. The chooser keeps it, and the export runs when the test
    // gives its answer; no answer at all means the user cancelled.
    ASSERT_EQ(profile.files.questions.size(), 1);
    EXPECT_EQ(profile.files.questions.first().kind, RecordingFileChooser::Kind::save);
    EXPECT_EQ(profile.files.questions.first().request.proposedName, "Sayloren-Export.json");
    EXPECT_EQ(profile.files.questions.first().request.nameFilters, QStringList({ "JSON (*.json)" }));
    // Cancelling writes nothing and leaves the status line as it was.
    profile.files.answer(std::nullopt);
    EXPECT_EQ(view.statusBanner(), "");
    EXPECT_EQ(privacyFileBytes(chosen), "old");

    privacyButton(view, "Export All Local Data…")->click();
    profile.files.answer(chosen);
    // The file's name alone, not its folder.
    EXPECT_EQ(view.statusBanner(), "Exported to my data.json.");
    EXPECT_EQ(privacyFileMode(chosen), mode_t(0600));
    const QJsonObject document = QJsonDocument::fromJson(privacyFileBytes(chosen)).object();
    QStringList texts;
    for (const QJsonValue& item : document.value("transcriptions").toArray())
        texts << item.toObject().value("text").toString();
    EXPECT_EQ(texts, QStringList({ "second words", "first words" }));
    EXPECT_EQ(document.value("notes").toArray().first().toObject().value("title").toString(), "Groceries");
    EXPECT_EQ(document.value("commitments").toArray().first().toObject().value("createdAt").toString(),
        "2026-02-01T10:00:00Z");
    // Only the form is checked, since the version belongs to the build under test.
    EXPECT_TRUE(document.value("appVersion").toString().contains(" (Build "))
        << document.value("appVersion").toString().toStdString();

    // A task store that is not running is not claimed as exported.
    PrivacySettingsView::Services withoutTasks = profile.viewServices();
    withoutTasks.stores.commitments = nullptr;
    PrivacySettingsView partial(withoutTasks);
    // Calls the export with a path directly, without a question to the file chooser.
    partial.exportAllLocalDataTo(env.path("exports/partial.json"));
    EXPECT_EQ(partial.statusBanner(), "Exported to partial.json. Not included, as they are not available: tasks.");

    // A folder that is not there: the failure is reported and nothing is claimed.
    view.exportAllLocalDataTo(env.path("missing/folder/export.json"));
    // The rest of the sentence is the reason the system gives, so only its beginning is fixed.
    EXPECT_TRUE(view.statusBanner().startsWith("Export failed: ")) << view.statusBanner().toStdString();
    EXPECT_FALSE(QFile::exists(env.path("missing/folder/export.json")));
}

TEST_F(PrivacySettingsViewTest, ASetupMovesIntoAFreshProfileAndReachesTheRunningServices)
{
    profile.settings.setAutoSendEnabled(true);
    profile.settings.setFillerRemovalEnabled(true);
    profile.settings.setAudioRetentionDays(30);
    profile.dictionary.setPhoneticMatchingEnabled(false);
    profile.dictionary.addCorrectSpelling({ QUuid::createUuid(), "Kubernetes", { "cooper netties" }, true,
        QDateTime(QDate(2025, 1, 2), QTime(3, 4, 6), Qt::UTC) });
    ASSERT_TRUE(profile.fillerWords.addCustomFiller("basically"));
    ASSERT_TRUE(profile.triggerRules.addRule("bullet it", "Bullet points.", true, true));
    PowerMode mode;
    mode.id = QUuid::createUuid();
    mode.name = "Kate Notes";
    mode.appBundleIdentifiers = { "org.kde.kate" };
    // A command in a power mode and auto-send are the two things an import asks about before
    // merging. The file carries both, so the question has to name both.
    mode.postTranscriptionCommand = "notify-send done";
    mode.dateCreated = mode.dateModified = QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7), Qt::UTC);
    QList<PowerMode> modes = profile.powerModes.powerModes();
    modes.append(mode);
    profile.powerModes.setPowerModes(modes);
    profile.powerModes.savePowerModes();

    PrivacySettingsView source(profile.viewServices());
    const QString file = env.path(ConfigurationBackupManager::setupFileName);
    privacyButton(source, "Export Setup…")->click();
    ASSERT_EQ(profile.files.questions.size(), 1);
    EXPECT_EQ(profile.files.questions.first().kind, RecordingFileChooser::Kind::save);
    EXPECT_EQ(profile.files.questions.first().request.proposedName, "Sayloren-Setup.json");
    profile.files.answer(file);
    EXPECT_EQ(source.statusBanner(), "Exported your setup to Sayloren-Setup.json.");
    EXPECT_EQ(privacyFileMode(file), mode_t(0600));

    // A folder that does not exist makes the write fail, and the failure has to reach the banner
    // of the whole tab although the setup page does the work.
    source.setupBackup()->exportSetupTo(env.path("missing/Sayloren-Setup.json"));
    EXPECT_TRUE(source.statusBanner().startsWith("Export failed: ")) << source.statusBanner().toStdString();

    // The other computer already has a rule under the same id, for another phrase.
    PrivacyTabStores fresh(env.path("fresh"), env.clock());
    ASSERT_TRUE(fresh.triggerRules.importRules(
        { TriggerWordRule { profile.triggerRules.rules().first().id, "sign off", "Add my signature.", true, true } }));
    // What the running service makes of the sentence before the import. A different result
    // afterwards shows that it uses the new filler word without a restart.
    const QString before = fresh.fillerWords.removeFillers("basically it works");
    // Counted after "sign off" was put in, so that rule is part of the base and the import must
    // add exactly one.
    const qsizetype rulesBefore = fresh.triggerRules.rules().size();
    ASSERT_FALSE(fresh.settings.autoSendEnabled());
    PrivacySettingsView target(fresh.viewServices());
    privacyButton(target, "Import Setup…")->click();
    ASSERT_EQ(fresh.files.questions.size(), 1);
    EXPECT_EQ(fresh.files.questions.first().kind, RecordingFileChooser::Kind::open);
    fresh.files.answer(file);
    // The command and auto-send wait for the user; nothing is merged meanwhile.
    QMessageBox* question = target.setupBackup()->commandQuestion();
    // The import returns with its question still open and does not wait for the answer. That is
    // why the test can look at the box, and at the untouched stores behind it, before clicking.
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->isVisible());
    EXPECT_TRUE(question->text().contains("Kate Notes: notify-send done")) << question->text().toStdString();
    EXPECT_TRUE(question->text().contains("Switched on by the file's preferences.")) << question->text().toStdString();
    EXPECT_EQ(fresh.fillerWords.customFillers(), QStringList());
    privacyButton(*question, "Import Without Commands")->click();
    const QString firstReport = target.statusBanner();
    // The power mode counts as imported even though its command was turned down: the mode arrives
    // and the command is listed separately as left out. The text after the last comma is not
    // compared.
    EXPECT_TRUE(firstReport.startsWith(
        "Imported: 1 power mode(s), 1 trigger rule(s), 1 filler word(s), 0 word replacement(s), 1 spelling(s), "))
        << firstReport.toStdString();
    EXPECT_TRUE(firstReport.contains("Power mode \"Kate Notes\" command not imported: notify-send done"));
    EXPECT_TRUE(firstReport.contains("Auto-send not switched on: it stays off."));

    // The running services use the rest at once, without a restart; auto-send stays as it was.
    EXPECT_FALSE(fresh.settings.autoSendEnabled());
    // Settings that need no permission were merged by the same click that declined auto-send.
    EXPECT_EQ(fresh.settings.audioRetentionDays(), 30);
    EXPECT_FALSE(fresh.dictionary.phoneticMatchingEnabled());
    EXPECT_NE(fresh.fillerWords.removeFillers("basically it works"), before);
    // A set drops duplicates, so it is as large as the list of rules only if no two rules share an
    // id.
    QSet<QUuid> ids;
    for (const TriggerWordRule& rule : fresh.triggerRules.rules())
        ids.insert(rule.id);
    EXPECT_EQ(fresh.triggerRules.rules().size(), rulesBefore + 1);
    EXPECT_EQ(ids.size(), fresh.triggerRules.rules().size()) << "an imported rule keeps no id already in use";
    // Kept across a restart.
    EXPECT_EQ(TriggerWordRules(fresh.defaults).rules(), fresh.triggerRules.rules());

    // A second import adds nothing and says so, trigger rules included; it asks about auto-send again,
    // and a yes switches it on at once.
    ASSERT_TRUE(waitUntil([&] { return target.setupBackup()->commandQuestion() == nullptr; }));
    // An answered question goes away a little later and commandQuestion may return it until then.
    // Without the wait above, the old box could be taken for the new one.
    target.setupBackup()->importSetupFrom(file);
    question = target.setupBackup()->commandQuestion();
    ASSERT_NE(question, nullptr);
    // The power mode is already in this profile, so its command is not asked about again and
    // auto-send is the only thing left to allow.
    EXPECT_FALSE(question->text().contains("notify-send")) << question->text().toStdString();
    privacyButton(*question, "Import All")->click();
    EXPECT_TRUE(target.statusBanner().startsWith(
        "Imported: 0 power mode(s), 0 trigger rule(s), 0 filler word(s), 0 word replacement(s), 0 spelling(s), "))
        << target.statusBanner().toStdString();
    EXPECT_TRUE(target.statusBanner().contains("Auto-send switched on")) << target.statusBanner().toStdString();
    EXPECT_TRUE(fresh.settings.autoSendEnabled());
    EXPECT_EQ(fresh.triggerRules.rules().size(), rulesBefore + 1);

    // With nothing left to allow, an import asks nothing.
    ASSERT_TRUE(waitUntil([&] { return target.setupBackup()->commandQuestion() == nullptr; }));
    target.setupBackup()->importSetupFrom(file);
    // Auto-send is on by now and the mode is known, so the merge runs within the call and the
    // banner can be read at once.
    EXPECT_EQ(target.setupBackup()->commandQuestion(), nullptr);
    EXPECT_TRUE(target.statusBanner().startsWith("Imported: 0 power mode(s)")) << target.statusBanner().toStdString();
}

TEST_F(PrivacySettingsViewTest, AFileThatCannotBeImportedIsRefusedAndChangesNothing)
{
    const QString newer = env.path("newer.json");
    // A genuine backup in which only the version and the filler words are changed. The file is
    // sound in every other way, so the refusal comes from schema 2, and "basically" would turn up
    // in the profile if anything were merged in spite of it.
    QJsonObject document
        = QJsonDocument::fromJson(ConfigurationBackupManager::encode(profile.backups.makeBackup())).object();
    document.insert("schemaVersion", 2);
    document.insert("fillerWords", QJsonArray { "basically" });
    QFile newerFile(newer);
    ASSERT_TRUE(newerFile.open(QIODevice::WriteOnly));
    newerFile.write(QJsonDocument(document).toJson());
    newerFile.close();
    const QString malformed = env.path("malformed.json");
    QFile malformedFile(malformed);
    ASSERT_TRUE(malformedFile.open(QIODevice::WriteOnly));
    malformedFile.write("<b>not json</b>");
    malformedFile.close();

    PrivacySettingsView view(profile.viewServices());
    struct Case
    {
        QString path;
        QString banner;
    };
    // The first banner is given in full. The other two end in a reason from the parser or the
    // system, so only the beginning is compared.
    const Case cases[] = {
        { newer, "Import failed: This backup was made by a newer Sayloren (schema 2). Update Sayloren to import it." },
        { malformed, "Import failed: " },
        { env.path("absent.json"), "Import failed: " },
    };
    for (const Case& c : cases) {
        view.setupBackup()->importSetupFrom(c.path);
        EXPECT_TRUE(view.statusBanner().startsWith(c.banner)) << view.statusBanner().toStdString();
        // Checked after each file, so a refusal that still merged something is pinned to the file
        // that caused it.
        EXPECT_EQ(profile.fillerWords.customFillers(), QStringList());
    }
    // Outside text in the status line shows as written.
    for (QLabel* label : view.findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
}

TEST_F(PrivacySettingsViewTest, TheEraseAsksFirstThenEmptiesTheStoresAndKeepsSettingsAndDictionary)
{
    addDictation(profile, "secret words");
    // A single edit leaves a candidate in the preferences, as asserted below under candidatesKey,
    // and that is where "café" has to disappear from later.
    profile.corrections.learnFromEdit("meet at the cafe", "meet at the café");
    {
        const ExpectQtWarning logged(QStringLiteral("failed on secret words"));
        profile.errorLog.logWarning("failed on secret words", "test");
    }
    profile.defaults.setData(NotesManager::notesKey, "[]");
    // The lower-case "call Ann" occurs in this copy alone. The task below is titled "Call Ann",
    // and the byte search tells the two apart, so a hit points to the set-aside copy.
    profile.defaults.setData("commitmentMemoryDataCorrupt-2026-01-01T10:00:00Z", "call Ann");
    Commitment task;
    task.id = QUuid::createUuid();
    task.title = "Call Ann";
    task.createdAt = task.lastMentionedAt = env.clock().now();
    profile.commitments.setCommitments({ task });
    SaylorenMemoryEntry remembered;
    remembered.id = QUuid::createUuid();
    remembered.date = env.clock().now();
    remembered.text = "remembered words";
    profile.memory.setEntries({ remembered });
    profile.memory.saveEntries();
    // A setting and a spelling the erase must leave alone; they are compared again at the end.
    profile.settings.setAudioRetentionDays(7);
    profile.dictionary.addCorrectSpelling({ QUuid::createUuid(), "Kubernetes", {}, true, env.clock().now() });
    const auto spellings = profile.dictionary.correctSpellings();
    ASSERT_EQ(profile.recordings().size(), 1);
    ASSERT_TRUE(profile.defaults.contains(EditCorrectionLearner::candidatesKey));
    // A copy of a history file that could not be read whole, kept beside it, holds the same words.
    const QString setAside = profile.history.historyFilePath() + ".corrupt-1";
    QFile setAsideFile(setAside);
    ASSERT_TRUE(setAsideFile.open(QIODevice::WriteOnly) && setAsideFile.write("secret words") > 0);
    setAsideFile.close();
    // Both dictated words and beginnings of key names. The text searched contains the keys as well
    // as the values, so a key that stays behind with harmless contents is found too.
    const char* const dictated[] = { "secret words", "café", "savedNotes", "commitmentMemoryDataCorrupt-", "call Ann" };
    const QString preferencesFile = profile.defaults.filePath();
    // The helper reads the file from the disk, so the changes above have to be there before the
    // search.
    ASSERT_TRUE(profile.defaults.flush());
    // Each of them must be found now, or its absence after the erase would prove nothing.
    for (const char* words : dictated)
        ASSERT_TRUE(privacyStoredText(preferencesFile, env.clock()).contains(words)) << words;
    // The journal is written in the background and may be incomplete until this wait returns.
    profile.memory.waitForWrites();
    ASSERT_TRUE(privacyFileBytes(profile.memory.journalFilePath()).contains("remembered words"));

    PrivacySettingsView view(profile.viewServices());
    view.show();
    // Qt takes a single ampersand in a button text as the mark of a shortcut key, so a visible one
    // is written twice, and text() returns it that way.
    privacyButton(view, "Erase All Local History, Notes, Tasks && Logs…")->click();
    // The box is open while this is not null. As with the import, the click returns without
    // waiting for an answer.
    QMessageBox* alert = view.eraseConfirmation();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), "Erase All Local Data?");
    privacyButton(*alert, "Cancel")->click();
    ASSERT_TRUE(waitUntil([&] { return view.eraseConfirmation() == nullptr; }));
    EXPECT_EQ(view.statusBanner(), "");
    // After Cancel the history and its recording are still complete, and the banner has not
    // changed.
    EXPECT_EQ(profile.history.transcriptions().size(), 1);
    EXPECT_EQ(profile.recordings().size(), 1);

    QPushButton* erase = privacyButton(view, "Erase All Local History, Notes, Tasks && Logs…");
    erase->click();
    ASSERT_NE(view.eraseConfirmation(), nullptr);
    privacyButton(*view.eraseConfirmation(), "Erase Everything")->click();
    // Nothing is called erased before the writes are done; no second erase starts meanwhile.
    EXPECT_EQ(view.statusBanner(), "Erasing…");
    // The button doubles as the sign of progress: it is disabled while the erase runs and enabled
    // again once the result is known, which is what the next line waits for.
    EXPECT_FALSE(erase->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return erase->isEnabled(); }));
    EXPECT_EQ(view.statusBanner(), "All local transcriptions, notes, tasks, audio, and logs have been erased.");

    EXPECT_TRUE(profile.history.transcriptions().isEmpty());
    EXPECT_EQ(profile.recordings(), QStringList());
    // The history's own file may stay as long as the words are gone from it, while the memory's
    // journal further down must no longer exist.
    EXPECT_FALSE(privacyFileBytes(profile.history.historyFilePath()).contains("secret words"));
    EXPECT_FALSE(QFile::exists(setAside));
    EXPECT_TRUE(profile.errorLog.logs().isEmpty());
    EXPECT_TRUE(profile.memory.entries().isEmpty());
    EXPECT_FALSE(QFile::exists(profile.memory.journalFilePath()));
    EXPECT_TRUE(profile.commitments.commitments().isEmpty());
    // Read from the disk again without a flush by the test, so the erase itself must have saved
    // the preferences before it reported success.
    const QByteArray preferences = privacyStoredText(preferencesFile, env.clock());
    for (const char* gone : dictated)
        EXPECT_FALSE(preferences.contains(gone)) << gone;
    EXPECT_EQ(profile.settings.audioRetentionDays(), 7);
    EXPECT_EQ(profile.dictionary.correctSpellings(), spellings);
}

// A file that cannot be replaced: a folder has taken its name, which stops root as well.
TEST_F(PrivacySettingsViewTest, WhatCouldNotBeRemovedFromTheDiskIsNamedAndNotCalledErased)
{
    struct Case
    {
        const char* name;
        const char* warning;
        const char* banner;
    };
    // Each case blocks one file, and the banner must name exactly the parts kept in it. In the
    // preferences case the transcriptions still count as erased, unlike in the model test, because
    // no set-aside copy of the history was put into these preferences.
    const Case cases[] = {
        { "history", "^The history could not be written to",
            "Erased memory, notes, tasks, learned corrections, audio, logs. Not erased, as they could not be "
            "removed from the disk: transcriptions." },
        { "preferences", "^Cannot save preferences to",
            "Erased transcriptions, audio. Not erased, as they could not be removed from the disk: memory, notes, "
            "tasks, learned corrections, logs." },
        { "memory", "^The memory could not be written to",
            "Erased transcriptions, notes, tasks, learned corrections, audio, logs. Not erased, as they could not be "
            "removed from the disk: memory." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A profile folder for each case, since a blocked file stays blocked after its round.
        PrivacyTabStores stores(env.path(c.name), env.clock());
        addDictation(stores, "secret words");
        SaylorenMemoryEntry remembered;
        remembered.id = QUuid::createUuid();
        remembered.date = env.clock().now();
        remembered.text = "secret words";
        stores.memory.setEntries({ remembered });
        stores.memory.saveEntries();
        // The waits and the flush make sure that the files exist, so they can be removed, and that
        // no late write from the setup is still on its way when the folder takes their place.
        stores.history.waitForWrites();
        stores.memory.waitForWrites();
        ASSERT_TRUE(stores.defaults.flush());
        const QString name(c.name);
        // The name of the case picks the file to block; anything other than "history" or "memory"
        // means the preferences.
        const QString blocked = name == "history" ? stores.history.historyFilePath()
            : name == "memory"                    ? stores.memory.journalFilePath()
                                                  : stores.defaults.filePath();
        // Creating the inner folder also creates one under the file's own name. Because it is not
        // empty, it cannot be cleared away by a plain removal either.
        ASSERT_TRUE(QFile::remove(blocked) && QDir().mkpath(blocked + "/in-the-way"));
        const ExpectQtWarning failed(QString::fromUtf8(c.warning));

        PrivacySettingsView view(stores.viewServices());
        // Starts the erase directly, without the confirmation the button would open.
        view.eraseEverything();
        QPushButton* erase = privacyButton(view, "Erase All Local History, Notes, Tasks && Logs…");
        ASSERT_TRUE(waitUntil([&] { return erase->isEnabled(); }));
        EXPECT_EQ(view.statusBanner(), c.banner);
        // At least one warning: how often the write is tried is left open here.
        EXPECT_GE(failed.matched(), 1);
    }
}

// An earlier version kept the history in the preferences; it stays there while the journal cannot
// be written, and holds the same words.
TEST_F(PrivacySettingsViewTest, TheHistoryStillInThePreferencesIsErasedToo)
{
    const QString root = env.path("upgraded");
    {
        // Nothing is flushed by hand, so the value has to reach the disk when this object is
        // destroyed at the end of the block. The stores made later open the same file and must
        // find it there.
        UserDefaults earlier(root + "/config/preferences.json", env.clock());
        // Written with the store's own encoder, so the start below can read it as a real history.
        const QJsonArray items { TranscriptionHistoryStore::encodeItem(historyItemAt(env.clock().now(), "old words")) };
        earlier.setData(TranscriptionHistoryStore::historyKey, QJsonDocument(items).toJson());
    }
    // Its value file, once found unreadable and moved aside by the preferences.
    QFile setAside(root + "/config/preferences.transcriptionHistoryData.data.corrupt-100");
    ASSERT_TRUE(setAside.open(QIODevice::WriteOnly) && setAside.write("old words") > 0);
    setAside.close();
    // A file where the journal's folder goes: the journal cannot be made, not even by root.
    const QString dataFolder = root + "/data";
    QFile inTheWay(dataFolder);
    ASSERT_TRUE(inTheWay.open(QIODevice::WriteOnly));
    inTheWay.close();
    // A pointer, so the stores can be built inside the block that expects the warning and still be
    // alive after it.
    std::unique_ptr<PrivacyTabStores> stores;
    {
        const ExpectQtWarning failed(QStringLiteral("^The history could not be written to"));
        stores = std::make_unique<PrivacyTabStores>(root, env.clock());
    }
    ASSERT_EQ(stores->history.transcriptions().size(), 1);
    // The entry was read from the preferences, and the key is still there because the journal
    // could not be written. This is the state the erase has to deal with.
    ASSERT_TRUE(stores->defaults.contains(TranscriptionHistoryStore::historyKey));
    // The way is cleared before the erase, so the data folder can be made now and the erase can
    // report complete success.
    ASSERT_TRUE(QFile::remove(dataFolder));

    PrivacySettingsView view(stores->viewServices());
    view.eraseEverything();
    // Waits for the banner instead of the button; both change when the erase is done.
    ASSERT_TRUE(waitUntil([&] { return view.statusBanner() != "Erasing…"; }));
    EXPECT_EQ(view.statusBanner(), "All local transcriptions, notes, tasks, audio, and logs have been erased.");
    // A new reader shows what the file holds, so a key removed only in memory would still be
    // found.
    const UserDefaults onDisk(stores->defaults.filePath(), env.clock());
    EXPECT_FALSE(onDisk.contains(TranscriptionHistoryStore::historyKey));
    EXPECT_FALSE(setAside.exists());
}

TEST_F(PrivacySettingsViewTest, ATabClosedWhileErasingLetsTheEraseFinish)
{
    addDictation(profile, "secret words");
    {
        const ExpectQtWarning logged(QStringLiteral("failed on secret words"));
        profile.errorLog.logWarning("failed on secret words", "test");
    }
    // The words must be on the disk before the erase, or the wait for their disappearance would
    // end at once.
    ASSERT_TRUE(profile.defaults.flush());
    const QString preferences = profile.defaults.filePath();
    ASSERT_TRUE(privacyFileBytes(preferences).contains("failed on secret words"));

    // Allocated by hand so it can be deleted at a chosen moment, between the start of the erase
    // and its end. The banner checked below proves that the erase was still running.
    auto* view = new PrivacySettingsView(profile.viewServices());
    view->eraseEverything();
    EXPECT_EQ(view->statusBanner(), "Erasing…");
    delete view;
    // The preferences are written only at the erase's end: the manual clock never lets their delay pass.
    ASSERT_TRUE(waitUntil([&] { return !privacyFileBytes(preferences).contains("failed on secret words"); }));
    // The preferences were only the first half: the history has its own background writes, and its
    // file is read after they are done.
    profile.history.waitForWrites();
    EXPECT_FALSE(privacyFileBytes(profile.history.historyFilePath()).contains("secret words"));
}

TEST_F(PrivacySettingsViewTest, RetentionControlsAndDeletingTheCachedAudio)
{
    {
        // Choosing the period already shown is no change: nothing is stored or announced.
        ASSERT_FALSE(profile.defaults.contains("audioRetentionDays"));
        PrivacySettingsView untouched(profile.viewServices());
        auto* period = untouched.findChild<QComboBox*>();
        ASSERT_TRUE(period);
        int announced = 0;
        // Connected for this block only: the counter goes with it.
        const QObject listening;
        QObject::connect(
            &profile.settings, &AppSettings::audioRetentionDaysChanged, &listening, [&announced] { ++announced; });
        // Qt sends activated even when the user picks the entry already shown, unlike
        // currentIndexChanged. The signal is sent by hand to play that case, and the handler has
        // to notice that the period is the same.
        emit period->activated(period->currentIndex());
        // The key was absent before, so the shown period is only the default. Storing it would
        // turn the default into a choice.
        EXPECT_FALSE(profile.defaults.contains("audioRetentionDays"));
        EXPECT_EQ(announced, 0);
    }
    profile.settings.setKeepAudioHistory(false);
    profile.settings.setAudioRetentionDays(30);
    PrivacySettingsView view(profile.viewServices());
    auto* keep = view.findChild<QCheckBox*>();
    auto* period = view.findChild<QComboBox*>();
    ASSERT_TRUE(keep && period);
    EXPECT_FALSE(keep->isChecked());
    // The period means nothing while no recordings are kept, so the box is disabled but still
    // shows the stored 30 days.
    EXPECT_FALSE(period->isEnabled());
    EXPECT_EQ(period->currentText(), "30 Days");
    keep->click();
    EXPECT_TRUE(profile.settings.keepAudioHistory());
    EXPECT_TRUE(period->isEnabled());
    // Changing the index from code does not send activated, so the test sends it itself. Index 3
    // is "Indefinitely", stored as the ordinary number 9999.
    period->setCurrentIndex(3);
    emit period->activated(3);
    EXPECT_EQ(profile.settings.audioRetentionDays(), 9999);

    privacyButton(view, "Delete Cached Audio Only")->click();
    EXPECT_EQ(view.statusBanner(), "Deleted 0 cached audio file(s).");
    addDictation(profile, "kept words");
    // The recordings are deleted and counted within the click, so the banner can be read right
    // after it. The entry loses its path only later, which is why the test waits for that.
    privacyButton(view, "Delete Cached Audio Only")->click();
    EXPECT_EQ(view.statusBanner(), "Deleted 1 cached audio file(s).");
    // The entry stays and only loses its recording.
    ASSERT_TRUE(waitUntil([&] { return !profile.history.transcriptions().first().audioFilePath; }));
    EXPECT_EQ(profile.history.transcriptions().first().text, "kept words");

    // A fixed size makes the picture comparable from run to run. The test asks only that it was
    // kept and is not blank; what it looks like is not compared.
    view.resize(640, 720);
    const QImage image = view.grab().toImage();
    EXPECT_FALSE(ViewImages::keep(image, "privacy-settings").isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(image));
}

} // namespace
