/*
 * Checks the sentences, the erase and the export behind the privacy settings without building a
 * widget. The text functions are compared with tables of expected wording. The erase runs first
 * against fakes that write their calls into one shared list, then against stores started on
 * damaged files. It is awaited, and its outcome sorts the parts into erased, notReached and
 * notRemoved, which erasedText turns into the status sentence. The last test encodes an
 * ExportBundle and reads the bytes back as JSON.
 */
#include "ui/settings/PrivacySettingsModel.h"

#include "platform/UserDefaults.h"
#include "services/notices/ErrorLogger.h"
#include "support/Await.h"
#include "support/EveryStore.h"
#include "support/HistoryItems.h"
#include "support/QtPrinters.h"
#include "support/QtWarnings.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakeMemoryServices.h"
#include "support/fakes/FakeNotesManager.h"
#include "support/fakes/FakeRecordsServices.h"
#include "support/fakes/FakeTextServices.h"
#include "ui/settings/ExportBundle.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

using namespace PrivacySettingsModel;

TEST(PrivacySettingsModel, RetentionOptionsStoreDaysAndIndefinitelyIsAnOrdinaryNumber)
{
    QStringList labels;
    QList<qint64> days;
    for (const RetentionOption& option : retentionOptions()) {
        labels << option.label;
        days << option.days;
    }
    // The order is part of the contract: retentionIndex answers with a position in this list, so
    // 9999 days gives 3 and 7 days gives 1, and the view has to fill its box in the same order for
    // an index to mean the same period.
    EXPECT_EQ(labels, QStringList({ "1 Day", "7 Days", "30 Days", "Indefinitely" }));
    EXPECT_EQ(days, QList<qint64>({ 1, 7, 30, 9999 }));
    EXPECT_EQ(retentionIndex(9999), 3);
    EXPECT_EQ(retentionIndex(7), 1);
    // A number set elsewhere (an imported setup, an older version) is no option; it is kept, not changed.
    EXPECT_EQ(retentionIndex(14), -1);
}

TEST(PrivacySettingsModel, StatusTextPerOutcome)
{
    // The parts in the order the sentences name them. When all seven are erased, one fixed
    // sentence is used; any smaller set is spelled out part by part.
    const QList<LocalData> everything { LocalData::transcriptions, LocalData::memory, LocalData::notes,
        LocalData::tasks, LocalData::learnedCorrections, LocalData::audio, LocalData::logs };
    struct Case
    {
        QString text;
        const char* expected;
    };
    // The three lists handed to erasedText are erased, notReached and notRemoved, in that order.
    // With something erased, each other list that is not empty adds its own "Not erased" sentence.
    // With nothing erased, the text starts with "Nothing was erased:" and joins the reasons with a
    // semicolon. The file name with markup must come through unchanged, as escaping is not this
    // function's work.
    const Case cases[] = {
        { setupExportedText("Setup <b>1</b>.json"), "Exported your setup to Setup <b>1</b>.json." },
        { dataExportedText("mine.json", {}), "Exported to mine.json." },
        { dataExportedText("mine.json", { LocalData::notes, LocalData::tasks }),
            "Exported to mine.json. Not included, as they are not available: notes, tasks." },
        { exportFailedText("Permission denied"), "Export failed: Permission denied" },
        { encodeFailedText(), "Failed to encode export file." },
        { importFailedText("it holds no JSON object"), "Import failed: it holds no JSON object" },
        { audioDeletedText(0), "Deleted 0 cached audio file(s)." },
        { audioDeletedText(12), "Deleted 12 cached audio file(s)." },
        { erasedText({ everything, {}, {} }), "All local transcriptions, notes, tasks, audio, and logs have been erased." },
        { erasedText({ { LocalData::transcriptions, LocalData::audio, LocalData::logs },
              { LocalData::memory, LocalData::notes, LocalData::tasks }, {} }),
            "Erased transcriptions, audio, logs. Not erased, as they are not available: memory, notes, tasks." },
        { erasedText({ {}, everything, {} }),
            "Nothing was erased: transcriptions, memory, notes, tasks, learned corrections, audio, logs are not "
            "available." },
        { erasingText(), "Erasing…" },
        { erasedText({ { LocalData::audio }, {}, { LocalData::transcriptions } }),
            "Erased audio. Not erased, as they could not be removed from the disk: transcriptions." },
        { erasedText({ { LocalData::transcriptions }, { LocalData::notes }, { LocalData::memory, LocalData::logs } }),
            "Erased transcriptions. Not erased, as they are not available: notes. Not erased, as they could not be "
            "removed from the disk: memory, logs." },
        { erasedText({ {}, {}, { LocalData::audio } }),
            "Nothing was erased: audio could not be removed from the disk." },
        { erasedText({ {}, { LocalData::tasks }, { LocalData::audio } }),
            "Nothing was erased: tasks are not available; audio could not be removed from the disk." },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected);
}

// Six stores are fakes that record their calls, while the preferences and the error log are real
// ones working on a temporary folder. This lets a test check both which stores were asked and
// which keys are left.
class LocalDataEraseTest : public testing::Test
{
protected:
    LocalDataEraseTest()
    {
        // One shared list shows the order of calls between the stores; a list for each fake could
        // show only the order within it.
        for (CallRecorder* recorder :
            std::initializer_list<CallRecorder*> { &audio, &history, &memory, &notes, &tasks, &corrections })
            recorder->sharedLog = &calls;
        {
            // Logging also raises a Qt warning. It is expected for this block alone, so the
            // expectation has ended before a test body begins.
            const ExpectQtWarning logged(QStringLiteral("dictated text in a log"));
            log.logWarning("dictated text in a log", "test");
        }
        // What stores leave in the preferences, written directly because the fakes do not put it
        // there. Notes and tasks have two set-aside copies each, with different suffixes, so that
        // an erase which removes only one of them is noticed.
        defaults.setData(NotesManager::notesKey, "[]");
        defaults.setData("savedNotesUnreadable-1766000000", "not json");
        defaults.setData("savedNotesUnreadable-1767000000", "[{}]");
        defaults.setData("commitmentMemoryDataCorrupt-2026-01-01T10:00:00Z", "tasks");
        defaults.setData("commitmentMemoryDataCorrupt-2026-02-01T10:00:00Z", "more tasks");
        defaults.setData("transcriptionHistoryData.corrupt", "an unreadable history");
        defaults.setData("correctionCandidatesData.corrupt-1767261600", "unreadable corrections");
        // Two settings that live in the same preferences as the data and must outlast the erase.
        defaults.setBool("keepAudioHistory", true);
        defaults.setInteger("audioRetentionDays", 30);
    }

    // The order of these members matters: the preferences need the folder and clock of env, the
    // log needs the preferences, and the fakes keep a pointer to calls, so calls is declared
    // before them and destroyed after them.
    TestEnvironment env;
    UserDefaults defaults { env.path("config/preferences.json"), env.clock() };
    ErrorLogger log { defaults, env.clock() };
    QStringList calls;
    FakeAudioCleanupManager audio;
    FakeTranscriptionHistoryManager history;
    FakeSaylorenMemoryManager memory;
    FakeNotesManager notes;
    FakeCommitmentMemoryManager tasks;
    FakeCorrectionLearner corrections;
};

TEST_F(LocalDataEraseTest, AHistoryTheStoreCouldNotReadIsNeitherCalledErasedNorExported)
{
    // The fake now reports that its history was not read whole. The erase still calls clearAll,
    // but counts the transcriptions as not reached.
    history.wholeHistory = false;
    const LocalStores stores { &history, &audio, &memory, &notes, &tasks, &corrections, &log };
    const EraseOutcome outcome = await(eraseAllLocalData(stores, defaults, {}));
    EXPECT_TRUE(calls.contains("TranscriptionHistoryManager.clearAll"));
    EXPECT_EQ(outcome.notReached, QList<LocalData> { LocalData::transcriptions });
    EXPECT_FALSE(outcome.erased.contains(LocalData::transcriptions));
    // The export asks the same question of the stores, so a part the erase could not vouch for is
    // also named as missing from an export.
    EXPECT_EQ(unavailableForExport(stores), QList<LocalData> { LocalData::transcriptions });
}

TEST_F(LocalDataEraseTest, ErasesInOrderWithTheSetAsideCopiesAndKeepsTheSettings)
{
    // A note to lose: without it, the check for an empty list would pass even if clearNotes did
    // nothing.
    notes.setNotes({ Note { QUuid::createUuid(), "Groceries", "milk", {}, QDateTime::currentDateTimeUtc(),
        QDateTime::currentDateTimeUtc(), false, {} } });
    const EraseOutcome outcome
        = await(eraseAllLocalData({ &history, &audio, &memory, &notes, &tasks, &corrections, &log }, defaults, {}));

    // The whole list is compared, so a store called twice, left out or called out of turn fails
    // here.
    EXPECT_EQ(calls,
        QStringList({ "AudioCleanupManager.deleteAllArchivedAudio", "TranscriptionHistoryManager.clearAll",
            "SaylorenMemoryManager.clearMemory", "NotesManager.clearNotes", "CommitmentMemoryManager.clearAll",
            "CorrectionLearner.resetLearning" }));
    EXPECT_TRUE(notes.notes().isEmpty());
    EXPECT_TRUE(log.logs().isEmpty());
    // An empty list in memory is not enough, as the log keeps its entries under this key too.
    EXPECT_FALSE(defaults.value("errorLogs").toString().contains("dictated text"));
    // The search goes by prefix because the end of a set-aside key is a number or a time; a check
    // for one exact key would miss its neighbours.
    for (const QString& key : defaults.keys()) {
        EXPECT_FALSE(key.startsWith("savedNotes")) << key.toStdString();
        EXPECT_FALSE(key.startsWith("commitmentMemoryDataCorrupt-")) << key.toStdString();
        EXPECT_FALSE(key.contains(".corrupt")) << key.toStdString();
    }
    EXPECT_TRUE(defaults.boolValue("keepAudioHistory"));
    EXPECT_EQ(defaults.value("audioRetentionDays").toInteger(), 30);
    EXPECT_TRUE(outcome.notReached.isEmpty());
    EXPECT_EQ(erasedText(outcome), "All local transcriptions, notes, tasks, audio, and logs have been erased.");
}

TEST_F(LocalDataEraseTest, AStoreThatIsNotRunningIsNeitherCalledNorReportedButItsKeysStillGo)
{
    // A null pointer stands for a store that is not running. Only the history, the audio and the
    // log are given here.
    const EraseOutcome outcome
        = await(eraseAllLocalData({ &history, &audio, nullptr, nullptr, nullptr, nullptr, &log }, defaults, {}));
    EXPECT_EQ(
        calls, QStringList({ "AudioCleanupManager.deleteAllArchivedAudio", "TranscriptionHistoryManager.clearAll" }));
    // The outcome follows the order of the sentences and not that of the calls: the audio is
    // deleted first, yet it stands after the transcriptions.
    EXPECT_EQ(outcome.erased, QList<LocalData>({ LocalData::transcriptions, LocalData::audio, LocalData::logs }));
    EXPECT_EQ(outcome.notReached,
        QList<LocalData>({ LocalData::memory, LocalData::notes, LocalData::tasks, LocalData::learnedCorrections }));
    // No NotesManager was handed over, so these keys can only have been removed through the
    // preferences themselves.
    EXPECT_FALSE(defaults.contains(NotesManager::notesKey));
    for (const QString& key : defaults.keys())
        EXPECT_FALSE(key.startsWith(NotesManager::notesSetAsidePrefix)) << key.toStdString();
}

// Each source of a failure costs the parts it holds, and only those: the history's own writes, the
// recordings, and the preferences file, which holds every other part and set-aside copies of the
// history as well.
TEST_F(LocalDataEraseTest, APartWhoseRemovalDidNotReachTheDiskIsNotCalledErased)
{
    struct Case
    {
        const char* name;
        bool historyWritten;
        // How many recordings the fake says are still there after the deletion. With 2 left the
        // audio counts as not removed, with 0 it counts as erased.
        int recordingsLeft;
        bool preferencesWritable;
        QList<LocalData> notRemoved;
    };
    const QList<LocalData> inPreferences { LocalData::transcriptions, LocalData::memory, LocalData::notes,
        LocalData::tasks, LocalData::learnedCorrections, LocalData::logs };
    // The preferences case has to stay last. Its folder is left in the file's place, so the flush
    // that opens another round would fail.
    const Case cases[] = {
        { "history", false, 0, true, { LocalData::transcriptions } },
        { "recordings", true, 2, true, { LocalData::audio } },
        { "preferences", true, 0, false, inPreferences },
    };
    const QString file = defaults.filePath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Put back in each round, since the erase of the round before removed it. In the
        // preferences case this copy is the reason why the transcriptions are among the parts not
        // removed.
        defaults.setData("transcriptionHistoryData.corrupt", "an unreadable history");
        // The file must exist before the last case takes it away, because QFile::remove returns
        // false for a missing file and the assertion would end the test.
        ASSERT_TRUE(defaults.flush());
        history.writesReachDisk = c.historyWritten;
        audio.recordingsLeft = c.recordingsLeft;
        // A folder where the file goes: no one, not even root, can put the file in its place.
        if (!c.preferencesWritable)
            ASSERT_TRUE(QFile::remove(file) && QDir().mkpath(file + "/in-the-way"));
        // Set up in all three cases; the count at the end of the round tells whether a warning was
        // due.
        const ExpectQtWarning unsaved(QStringLiteral("^Cannot save preferences"));

        const EraseOutcome outcome
            = await(eraseAllLocalData({ &history, &audio, &memory, &notes, &tasks, &corrections, &log }, defaults, {}));

        EXPECT_EQ(outcome.notRemoved, c.notRemoved);
        EXPECT_TRUE(outcome.notReached.isEmpty());
        for (LocalData part : c.notRemoved)
            EXPECT_FALSE(outcome.erased.contains(part));
        // Seven is the number of parts, and none may drop out of the outcome: 6 erased and 1 not
        // removed in the first two cases, 1 and 6 in the last.
        EXPECT_EQ(outcome.erased.size() + outcome.notRemoved.size(), 7);
        EXPECT_EQ(defaults.flush(), c.preferencesWritable);
        // One warning, although both the erase and the flush just above failed to save: the
        // failure is announced once and not at each attempt.
        EXPECT_EQ(unsaved.matched(), c.preferencesWritable ? 0 : 1);
    }
}

// The files under `root` that hold `marker` anywhere in them.
QStringList filesHolding(const QString& root, const QByteArray& marker)
{
    QStringList found;
    // Hidden files have to be asked for, or a copy under a name with a leading dot would go
    // unnoticed.
    QDirIterator files(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        // Files are read whole and compared as bytes. One that cannot be opened is passed over as
        // not holding the marker.
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(marker))
            found.append(file.fileName());
    }
    return found;
}

// Every store holds dictated text that a start could not read, and kept it aside; after the erase
// not one copy of it is left anywhere in the app's folders. A damaged preferences file takes every
// value in it along, so it is a start of its own.
TEST(EraseEverything, LeavesNoCopyThatAStoreSetAside)
{
    // Words no store would write by itself, so a hit can only come from the damaged data.
    const QByteArray marker = "said-aloud-7f3a9c";
    const QList<StoreDamage>& damages = storeDamages();
    // All damages but the last share one start, and the last has a start to itself: of five, four
    // would go into the first and one into the second. The damaged preferences file must therefore
    // remain the last entry of storeDamages.
    const QList<QList<StoreDamage>> starts { damages.first(damages.size() - 1), { damages.last() } };
    for (const QList<StoreDamage>& start : starts) {
        SCOPED_TRACE(start.last().name);
        TestEnvironment env;
        const QString root = env.path("profile");
        // The damage has to be on disk before the stores are made, because they come across it
        // while starting.
        for (const StoreDamage& damage : start)
            damage.damage(root, marker);
        {
            // The stores live in this block only, so the search after it also sees whatever they
            // write while being destroyed.
            EveryStore stores(root, env.clock());
            // Copies may still be waiting in memory in the preferences. The flush brings them to
            // the disk, and the next check makes sure there is something to erase; otherwise the
            // test could pass on empty folders.
            ASSERT_TRUE(stores.defaults.flush());
            ASSERT_FALSE(filesHolding(env.root(), marker).isEmpty()) << "nothing was kept aside";

            const EraseOutcome outcome
                = await(eraseAllLocalData({ &stores.history, &stores.audioCleanup, &stores.memory, &stores.notes,
                                              &stores.commitments, &stores.corrections, &stores.errorLog },
                    stores.defaults, stores.files()));
            EXPECT_TRUE(outcome.notRemoved.isEmpty());
        }
        // The search covers the whole test folder and not just the profile, so a copy put beside
        // the profile is found as well.
        const QStringList left = filesHolding(env.root(), marker);
        EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
    }
}

TEST(ExportBundle, WritesSortedKeysAndEveryDateAsIso8601)
{
    ExportBundle bundle;
    // The 654 milliseconds are there to be dropped: the file must say 09:41:07Z, without a
    // fraction.
    bundle.exportedAt = QDateTime(QDate(2026, 3, 5), QTime(9, 41, 7, 654), Qt::UTC);
    // The text is made of two entries, giving "2.4.0 (Build 87)". With neither present it falls
    // back to "Unknown (Build 0)", as checked at the end.
    bundle.appVersion
        = ExportBundle::appVersionText({ { "CFBundleShortVersionString", "2.4.0" }, { "CFBundleVersion", "87" } });
    TranscriptionHistoryItem item = historyItemAt(QDateTime(QDate(2026, 3, 4), QTime(8, 0, 1), Qt::UTC), "hello");
    item.audioFilePath = "/home/me/.local/share/Sayloren/Recordings/a.caf";
    bundle.transcriptions = { item };
    const NoteItem noteItem { QUuid::createUuid(), "milk", true, NoteItemType::checkbox };
    bundle.notes = { Note { QUuid::createUuid(), "Groceries", "for Sunday", { noteItem },
        QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC), QDateTime(QDate(2026, 1, 2), QTime(4, 5, 6), Qt::UTC),
        true, { "home" } } };
    Commitment task;
    task.id = QUuid::createUuid();
    task.title = "Call Ann";
    task.rawSentence = "I need to call Ann tomorrow";
    // The dates of the note and the task are whole seconds, so the decoded values can be required
    // to equal the originals although the written form has no fraction.
    task.createdAt = QDateTime(QDate(2026, 2, 1), QTime(10, 0, 0), Qt::UTC);
    task.lastMentionedAt = task.createdAt;
    task.dueHint = QDateTime(QDate(2026, 2, 2), QTime(9, 0, 0), Qt::UTC);
    bundle.commitments = { task };

    const QByteArray bytes = bundle.encode();
    // Indented, the top-level keys in sorted order.
    EXPECT_TRUE(bytes.startsWith("{\n    \"appVersion\": \"2.4.0 (Build 87)\",\n    \"commitments\": [\n"))
        << bytes.constData();
    // Order is checked by position in the bytes. A parsed QJsonObject sorts its keys itself and
    // could not show how the file was written.
    const qsizetype exported = bytes.indexOf("\"exportedAt\"");
    EXPECT_LT(bytes.indexOf("\"commitments\""), exported);
    EXPECT_LT(exported, bytes.indexOf("\"notes\""));
    EXPECT_LT(bytes.indexOf("\"notes\""), bytes.indexOf("\"transcriptions\""));

    const QJsonObject document = QJsonDocument::fromJson(bytes).object();
    EXPECT_EQ(document.value("exportedAt").toString(), "2026-03-05T09:41:07Z");
    const QJsonObject transcription = document.value("transcriptions").toArray().first().toObject();
    EXPECT_EQ(transcription.value("date").toString(), "2026-03-04T08:00:01Z");
    EXPECT_EQ(transcription.value("text").toString(), "hello");
    EXPECT_EQ(transcription.value("audioFilePath").toString(), *item.audioFilePath);
    const QJsonObject note = document.value("notes").toArray().first().toObject();
    EXPECT_EQ(note.value("dateCreated").toString(), "2026-01-02T03:04:05Z");
    EXPECT_EQ(note.value("dateModified").toString(), "2026-01-02T04:05:06Z");
    EXPECT_EQ(Note::fromJson(note, Note::DateForm::iso8601), bundle.notes.first());
    const QJsonValue commitment = document.value("commitments").toArray().first();
    EXPECT_EQ(commitment.toObject().value("dueHint").toString(), "2026-02-02T09:00:00Z");
    // Reading back with the app's own decoder, told which date form to expect, shows that the
    // export loses nothing of the task.
    EXPECT_EQ(decodeCommitment(commitment, CommitmentDateStyle::iso8601), task);

    // A task with no JSON form fails the whole export rather than writing part of it.
    bundle.commitments.first().confidence = std::numeric_limits<double>::quiet_NaN();
    // JSON has no way to write a NaN. Empty bytes are the sign of failure and cannot be confused
    // with an empty export, which still has its headers.
    EXPECT_TRUE(bundle.encode().isEmpty());

    // Nothing to export still makes a file with both headers and three empty arrays.
    ExportBundle empty;
    empty.exportedAt = bundle.exportedAt;
    empty.appVersion = ExportBundle::appVersionText({});
    const QJsonObject emptyDocument = QJsonDocument::fromJson(empty.encode()).object();
    EXPECT_EQ(
        emptyDocument.keys(), QStringList({ "appVersion", "commitments", "exportedAt", "notes", "transcriptions" }));
    EXPECT_EQ(emptyDocument.value("appVersion").toString(), "Unknown (Build 0)");
    // toArray also returns an empty array for a missing key, so this check counts only together
    // with the comparison of the keys above.
    for (const char* key : { "commitments", "notes", "transcriptions" })
        EXPECT_EQ(emptyDocument.value(key).toArray(), QJsonArray()) << key;
}

} // namespace
