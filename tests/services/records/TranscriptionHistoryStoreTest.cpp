/*
 * Checks that a list of transcription items comes back from the disk exactly as it was saved, and
 * that deleting removes the right recordings and texts and nothing else. The tests share one
 * fixture, which builds a store over its own preferences and recordings folder. A restart is
 * played by waiting for the writer, reloading the preferences and building a second store on the
 * same files. Saves run behind the caller's back, so a test must wait for them before it looks at
 * the journal. The journal holds JSON lines, each an item or a set of edits, and several tests
 * plant or damage its bytes directly.
 */
#include "services/records/TranscriptionHistoryStore.h"

#include "core/Identifiers.h"
#include "platform/UserDefaults.h"
#include "support/Await.h"
#include "support/QtPrinters.h"
#include "support/QtWarnings.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <random>
#include <sys/stat.h>

namespace {

// Gives 0 when the path cannot be examined, so a missing file fails a comparison with 0600 or 0700
// instead of passing unnoticed.
unsigned mode(const QString& path)
{
    struct stat info
    { };
    // The mask drops the file type from st_mode: a regular file with 0100600 gives 0600. The
    // set-id and sticky bits stay in, so one of them set by mistake would show too.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Members are built in the order declared, and the preferences and both paths are made from `env`,
// so `env` must stay first.
class TranscriptionHistoryStoreTest : public testing::Test
{
protected:
    std::unique_ptr<TranscriptionHistoryStore> makeStore()
    {
        // The callback captures the fixture and turns each lesson into one "before -> after"
        // string, so tests can compare what was learned as plain text. A store must not outlive
        // the fixture.
        return std::make_unique<TranscriptionHistoryStore>(TranscriptionHistoryStore::Dependencies { defaults, folder,
            [this](const QString& original, const QString& edited) { learned << original + " -> " + edited; } });
    }
    // The store as the next start of the program finds it, once `running` has written what it saved.
    std::unique_ptr<TranscriptionHistoryStore> restart(TranscriptionHistoryStore* running = nullptr)
    {
        // Without a running store nothing is waited for. A caller that passes none must have
        // called waitForWrites() itself, or have nothing queued.
        if (running)
            running->waitForWrites();
        // Flushing comes before reloading, so that values still held in memory are in the file by
        // the time it is read again.
        defaults.flush();
        defaults.reload();
        return makeStore();
    }
    // The history as earlier versions kept it.
    void storeRaw(const QByteArray& bytes)
    {
        // Bypasses the store's own encoding, so a test can plant any bytes under the key, broken
        // ones included.
        defaults.setData(TranscriptionHistoryStore::historyKey, bytes);
        defaults.flush();
    }
    // A missing journal and an empty one both give an empty array; a test that compares with empty
    // bytes accepts either.
    QByteArray journalBytes() const
    {
        QFile file(journal);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Returns nothing because the ASSERT macros need a void function. A failure here ends only
    // this helper, not the test that called it. The folder must exist already.
    void writeJournal(const QByteArray& bytes) const
    {
        QFile file(journal);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // Every item the journal's lines hold, in the order written.
    QList<QJsonObject> writtenItems() const
    {
        // Items that a later line replaced or removed are counted as well, which makes the size of
        // this list a measure of how far the journal has grown beyond the history.
        QList<QJsonObject> items;
        for (const QByteArray& line : journalBytes().split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (!object.contains("edits")) {
                // The piece after the last line end, and any line that is not JSON, parse to an
                // empty object and are passed over.
                if (!object.isEmpty())
                    items << object;
                continue;
            }
            // Only what an edit inserts is collected; what it removes is ignored, so a deleted
            // item still counts until the journal is rewritten.
            for (const QJsonValue& edit : object.value("edits").toArray()) {
                for (const QJsonValue& inserted : edit.toObject().value("insert").toArray())
                    items << inserted.toObject();
            }
        }
        return items;
    }
    // Names of the copies set beside the journal when it was found damaged. They are bare file
    // names, so callers put the folder in front to open or remove them.
    QStringList copiesAside() const
    {
        return QDir(QFileInfo(journal).absolutePath())
            .entryList({ QFileInfo(journal).fileName() + ".corrupt-*" }, QDir::Files);
    }
    // The default content is five bytes long, which the size checks on recordings count on.
    QString recording(const QString& name, const QByteArray& bytes = "audio")
    {
        QDir().mkpath(folder);
        const QString path = folder + "/" + name;
        QFile file(path);
        // EXPECT and not ASSERT, because this function returns a value. The file is closed as the
        // function ends, so its bytes are written by the time the caller has the path.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Each call draws a new id, so a test has to keep the returned item to refer to it later. The
    // three texts differ ("x", "x (original)", "x (raw)"), which exposes a mix-up between fields,
    // and the 250 milliseconds expose a date cut to whole seconds.
    static TranscriptionHistoryItem item(const QString& text, std::optional<QString> audio = std::nullopt)
    {
        return { QUuid::createUuid(), QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 250), Qt::UTC), 2.5, text,
            std::move(audio), text + " (original)", std::nullopt, std::nullopt, text + " (raw)", std::nullopt };
    }

    TestEnvironment env;
    // Runs on the environment's clock, so a test can let the write delay pass by advancing that
    // clock instead of sleeping.
    UserDefaults defaults { env.path("config/preferences.json"), env.clock() };
    QString folder = env.path("data/Sayloren/Recordings");
    // Beside the recordings folder when no other file is given.
    QString journal = env.path("data/Sayloren/transcription-history.jsonl");
    QStringList learned;
};

TEST_F(TranscriptionHistoryStoreTest, ItemsSurviveARestartInTheirStoredForm)
{
    auto store = makeStore();
    EXPECT_TRUE(store->transcriptions().isEmpty());
    // Building a store on empty preferences must not leave a value behind under the old key.
    EXPECT_FALSE(defaults.contains(TranscriptionHistoryStore::historyKey));

    TranscriptionHistoryItem full = item("full", folder + "/A.caf");
    // The reference date is stored as the number 0, a value that careless reading could take for a
    // missing date.
    full.date = Identifiers::referenceDate();
    full.translatedText = "traduit";
    full.detectedLanguage = "fr";
    TranscriptionProcessingMetadata metadata;
    metadata.transcriptionModel = "base";
    metadata.audioByteCount = 1234;
    metadata.totalLatency = 1.75;
    metadata.usedFallback = true;
    metadata.qualityFeedback = TranscriptionQualityFeedback::worse;
    full.processingMetadata = metadata;
    // One item has no optional field set and the other has them all, so both ways through the
    // encoder are taken.
    const QList<TranscriptionHistoryItem> items { item("bare"), full };
    store->setTranscriptions(items);
    store->saveHistory();

    EXPECT_EQ(restart(store.get())->transcriptions(), items);
    const QList<QJsonObject> written = writtenItems();
    ASSERT_EQ(written.size(), 2);
    const QJsonObject bare = written.at(0);
    EXPECT_EQ(bare.value("id").toString(), Identifiers::uuidString(items[0].id));
    // An optional that is not set is left out altogether and not written as null.
    for (const char* key : { "audioFilePath", "translatedText", "detectedLanguage", "processingMetadata" })
        EXPECT_FALSE(bare.contains(key)) << key;
    // A missing key would give an undefined value, which does not equal 0, so this proves that the
    // date was really written.
    EXPECT_EQ(written.at(1).value("date"), QJsonValue(0.0));
    EXPECT_FALSE(defaults.contains(TranscriptionHistoryStore::historyKey));
}

// What each reader of the stored form accepts; an item that fails is left out on its own.
TEST_F(TranscriptionHistoryStoreTest, ReadingRulesOfOneItem)
{
    // Every case below starts from a fresh copy of this object and changes one thing, so a refusal
    // can only come from that change.
    const QJsonObject valid = TranscriptionHistoryStore::encodeItem(item("x"));
    struct Case
    {
        const char* name;
        std::function<void(QJsonObject&)> change;
        bool readable;
    };
    const Case cases[] = {
        { "as written", [](QJsonObject&) {}, true },
        { "lower-case id", [](QJsonObject& o) { o["id"] = o["id"].toString().toLower(); }, true },
        { "unknown key", [](QJsonObject& o) { o["future"] = 1; }, true },
        { "null optionals",
            [](QJsonObject& o) {
                // A null counts as an absent optional, although the store itself leaves the key
                // out. The same null in a required field such as the duration makes the item
                // unreadable.
                for (const char* key : { "audioFilePath", "translatedText", "detectedLanguage", "processingMetadata" })
                    o[key] = QJsonValue::Null;
            },
            true },
        { "id in braces", [](QJsonObject& o) { o["id"] = "{" + o["id"].toString() + "}"; }, false },
        { "id not a uuid", [](QJsonObject& o) { o["id"] = "not-a-uuid"; }, false },
        { "date as text", [](QJsonObject& o) { o["date"] = "2026-01-01"; }, false },
        { "null duration", [](QJsonObject& o) { o["duration"] = QJsonValue::Null; }, false },
        { "path as number", [](QJsonObject& o) { o["audioFilePath"] = 3; }, false },
        { "metadata without its flags",
            [](QJsonObject& o) {
                // The flags inside the metadata are required, so metadata holding only a model
                // name is refused, and the whole item with it rather than the metadata alone.
                o["processingMetadata"] = QJsonObject { { "transcriptionModel", "base" } };
            },
            false },
        { "metadata as text", [](QJsonObject& o) { o["processingMetadata"] = "x"; }, false },
    };
    for (const Case& c : cases) {
        QJsonObject object = valid;
        c.change(object);
        EXPECT_EQ(TranscriptionHistoryStore::decodeItem(object).has_value(), c.readable) << c.name;
    }
    // The required fields, taken away one at a time. Together with the four optional keys above
    // they make up the stored item.
    for (const char* key : { "id", "date", "duration", "text", "originalText", "rawTranscriptionText" }) {
        QJsonObject object = valid;
        object.remove(key);
        EXPECT_FALSE(TranscriptionHistoryStore::decodeItem(object)) << key;
    }
}

// In the history of earlier versions, one unreadable item must not cost the rest, and what could not
// be read survives the move into the journal and the next dictation's save.
TEST_F(TranscriptionHistoryStoreTest, AnUnreadableItemOfTheEarlierHistoryIsLeftOutAndTheValueKeptAside)
{
    // The broken item stands between two good ones, so the test fails if reading stops at the
    // first error or changes the order.
    const TranscriptionHistoryItem first = item("first");
    const TranscriptionHistoryItem last = item("last");
    QJsonObject broken = TranscriptionHistoryStore::encodeItem(item("broken"));
    // This is a required field, so decoding refuses the item while the JSON around it stays valid.
    broken.remove("rawTranscriptionText");
    const QByteArray stored = QJsonDocument(QJsonArray { TranscriptionHistoryStore::encodeItem(first), broken,
                                                TranscriptionHistoryStore::encodeItem(last) })
                                  .toJson(QJsonDocument::Compact);

    struct Case
    {
        const char* name;
        QByteArray bytes;
        QList<TranscriptionHistoryItem> readable;
    };
    // The damage sits at three depths: one item, the JSON text as a whole, and the kind of the
    // outermost value. Only the first leaves anything to read.
    const Case cases[] = {
        { "one bad item", stored, { first, last } },
        { "not JSON", "[{\"id\":", {} },
        { "not a list", "{}", {} },
    };
    for (const Case& c : cases) {
        // An existing journal wins over the value in the preferences, so the one from the previous
        // case has to go or the planted bytes would never be read.
        QFile::remove(journal);
        // Clears the previous case's copy, so that the comparison at the end of the loop sees only
        // what this case kept.
        defaults.remove(TranscriptionHistoryStore::historyKey + ".corrupt");
        storeRaw(c.bytes);
        auto store = restart();
        EXPECT_EQ(store->transcriptions(), c.readable) << c.name;

        // Saves the way a new dictation does: the new item goes in front of whatever could be
        // read.
        QList<TranscriptionHistoryItem> items = store->transcriptions();
        items.prepend(item("new dictation"));
        store->setTranscriptions(items);
        store->saveHistory();
        EXPECT_EQ(restart(store.get())->transcriptions(), items) << c.name;
        // The copy is the complete original value, byte for byte, and the save after it has not
        // replaced it.
        EXPECT_EQ(defaults.data(TranscriptionHistoryStore::historyKey + ".corrupt"), c.bytes) << c.name;
    }

    // A value of another kind than data is kept too, and the list stays as it was.
    QFile::remove(journal);
    // The plain ".corrupt" key still holds the last case's bytes here. This value is expected
    // under a key ending in the clock's time in seconds, so both are kept. The check relies on the
    // clock showing the same second as when the store was built.
    defaults.setString(TranscriptionHistoryStore::historyKey, "text");
    auto store = restart();
    EXPECT_TRUE(store->transcriptions().isEmpty());
    EXPECT_EQ(defaults.value(TranscriptionHistoryStore::historyKey + ".corrupt-"
                  + QString::number(env.clock().now().toSecsSinceEpoch())),
        QJsonValue("text"));
}

TEST_F(TranscriptionHistoryStoreTest, AHistoryThatCannotBeReadIsSaidNotToBeHeldWhole)
{
    // A journal that does not exist yet counts as whole: there is nothing that could have been
    // lost.
    EXPECT_TRUE(makeStore()->holdsWholeHistory());
    // Nothing can open a folder as the history file.
    ASSERT_TRUE(QDir().mkpath(journal));
    // Set up before the store is built, because the journal is read, and the warning given, during
    // construction.
    const ExpectQtWarning unreadable(QStringLiteral("could not be read"));
    const std::unique_ptr<TranscriptionHistoryStore> store = makeStore();
    // The list is empty here just as on a first start; only this answer tells a caller that there
    // may be a history it cannot see.
    EXPECT_FALSE(store->holdsWholeHistory());
    EXPECT_TRUE(store->transcriptions().isEmpty());
}

TEST_F(TranscriptionHistoryStoreTest, FiguresThatAreNotFiniteAreNeverWritten)
{
    // JSON has no number for these values, so the encoder has to deal with them before they reach
    // the file.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    TranscriptionHistoryItem odd = item("odd");
    odd.duration = nan;
    TranscriptionProcessingMetadata metadata;
    metadata.totalLatency = inf;
    metadata.transcriptionLatency = -inf;
    metadata.enhancementLatency = nan;
    metadata.textInsertionLatency = 0.5;
    odd.processingMetadata = metadata;
    auto store = makeStore();
    // The second item shows that the odd figures do not cost its neighbour.
    store->setTranscriptions({ odd, item("plain") });
    store->saveHistory();
    store->waitForWrites();

    const QJsonObject written = writtenItems().value(0).value("processingMetadata").toObject();
    // The three latencies that are not finite are left out, while the finite one and the two flags
    // stay. QJsonObject returns its keys sorted, so the order here is fixed.
    EXPECT_EQ(written.keys(), (QStringList { "textInsertionLatency", "usedFallback", "userEdited" }));
    const QList<TranscriptionHistoryItem> reloaded = restart()->transcriptions();
    ASSERT_EQ(reloaded.size(), 2);
    // The duration is a required field and cannot be left out like a latency: a missing one would
    // make the item unreadable. It comes back as 0 instead.
    EXPECT_EQ(reloaded[0].duration, 0.0);
    TranscriptionProcessingMetadata expected;
    expected.textInsertionLatency = 0.5;
    EXPECT_EQ(reloaded[0].processingMetadata, expected);
    // A copy aside would mean that the item had been taken for damage.
    EXPECT_EQ(copiesAside(), QStringList());
}

TEST_F(TranscriptionHistoryStoreTest, EditsFeedTheLearnerAndMarkTheItem)
{
    struct Case
    {
        const char* name;
        QString raw;
        QString edited;
        QStringList learned;
    };
    // The raw text is trimmed at its ends only: " hello  word\n" teaches from "hello  word", with
    // both inner spaces kept. Nothing is taught when the trimmed raw text equals the edit or is
    // empty.
    const Case cases[] = {
        { "changed", " hello  word\n", "hello world", { "hello  word -> hello world" } },
        { "same as trimmed raw", "  hello world ", "hello world", {} },
        { "raw only white space", " \n ", "hello", {} },
    };
    for (const Case& c : cases) {
        learned.clear();
        TranscriptionHistoryItem stored = item("before");
        stored.rawTranscriptionText = c.raw;
        auto store = makeStore();
        // The edited item is second, so an edit that simply took the first one would be caught.
        // The list is not saved here, which shows that updateText() saves by itself.
        store->setTranscriptions({ item("other"), stored });
        store->updateText(stored, c.edited);
        EXPECT_EQ(learned, c.learned) << c.name;

        const TranscriptionHistoryItem edited = restart(store.get())->transcriptions().at(1);
        EXPECT_EQ(edited.text, c.edited) << c.name;
        EXPECT_EQ(edited.rawTranscriptionText, c.raw) << c.name;
        // The item had no metadata, so the edit has to create it, with nothing but the mark set.
        TranscriptionProcessingMetadata onlyEdited;
        onlyEdited.userEdited = true;
        EXPECT_EQ(edited.processingMetadata, onlyEdited) << c.name;
    }

    // An item no longer stored still teaches the learner; nothing is saved.
    learned.clear();
    auto store = makeStore();
    // Taken after the store is built, so that anything written at the start is not mistaken for an
    // effect of the edit.
    const QByteArray before = journalBytes();
    store->updateText(item("gone"), "edited");
    EXPECT_EQ(learned, QStringList { "gone (raw) -> edited" });
    // Without this wait a save wrongly queued could land after the comparison and go unseen.
    store->waitForWrites();
    EXPECT_EQ(journalBytes(), before);
}

TEST_F(TranscriptionHistoryStoreTest, DeletingItemsAndTheirRecordings)
{
    TranscriptionHistoryItem twice = item("twice", recording("A.caf"));
    TranscriptionHistoryItem kept = item("kept", recording("B.caf"));
    TranscriptionHistoryItem audioOnly = item("audio only", recording("C.caf"));
    auto store = makeStore();
    store->setTranscriptions({ twice, kept, twice, audioOnly });
    // Sizes are summed per item and not per file: four items of five bytes make 20, although two
    // of them share A.caf.
    EXPECT_EQ(store->totalAudioSize(), 20);
    QFile::remove(folder + "/B.caf");
    // A recording that is gone counts as nothing and is no error: 20 less the five bytes of B.caf.
    EXPECT_EQ(store->totalAudioSize(), 15);

    // Both entries with this id go, not just the first, as the reloaded list below shows.
    store->deleteTranscription(twice);
    // Removes the file and the path, but the item and its texts stay in the list.
    store->deleteAudio(audioOnly);
    EXPECT_FALSE(QFile::exists(*twice.audioFilePath));
    EXPECT_FALSE(QFile::exists(*audioOnly.audioFilePath));
    audioOnly.audioFilePath.reset();
    EXPECT_EQ(restart(store.get())->transcriptions(), (QList<TranscriptionHistoryItem> { kept, audioOnly }));
    // A deleted text does not stay on the disk in an earlier line.
    EXPECT_FALSE(journalBytes().contains("twice"));

    // The file of an item removed meanwhile still goes; the history is not saved again.
    const QByteArray before = journalBytes();
    // This item was never given to the store; its path alone is enough to remove the file.
    const TranscriptionHistoryItem removed = item("removed", recording("D.caf"));
    store->deleteAudio(removed);
    EXPECT_FALSE(QFile::exists(*removed.audioFilePath));
    store->waitForWrites();
    EXPECT_EQ(journalBytes(), before);

    const TranscriptionHistoryItem last = item("last", recording("E.caf"));
    store->setTranscriptions({ last, item("no audio") });
    // Saved first, so that clearing has lines on the disk to get rid of and not only a list in
    // memory.
    store->saveHistory();
    store->clearAll();
    EXPECT_FALSE(QFile::exists(*last.audioFilePath));
    EXPECT_TRUE(restart(store.get())->transcriptions().isEmpty());
    EXPECT_EQ(journalBytes(), QByteArray());
}

// Paths come from stored data; a file outside the recordings folder is never removed.
TEST_F(TranscriptionHistoryStoreTest, NoFileOutsideTheRecordingsFolderIsRemoved)
{
    QDir().mkpath(folder + "/sub");
    // Through a link in the folder, ".." leads where the link's target is, not back to the folder.
    QDir().mkpath(env.path("elsewhere/inner"));
    // For "link/../linked.caf" the system opens elsewhere/linked.caf, while tidying the path as
    // text gives Recordings/linked.caf. A check on the text alone would therefore take this file
    // for a recording.
    ASSERT_TRUE(QFile::link(env.path("elsewhere/inner"), folder + "/link"));
    // Each path defeats a simpler check: a file beside the folder, a climb out with "..", a file
    // one level too deep, a name that merely begins like the folder's, and the way through the
    // link.
    const QStringList outside { env.path("data/Sayloren/elsewhere.caf"), folder + "/../escaped.caf",
        folder + "/sub/nested.caf", env.path("data/Sayloren/RecordingsTwin.caf"), folder + "/link/../linked.caf" };
    for (const QString& path : outside) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    }
    QList<TranscriptionHistoryItem> items;
    for (const QString& path : outside)
        items << item("outside", path);
    // A relative path is only passed through the calls. No file is made for it, so it is not among
    // the paths checked at the end.
    items << item("relative", QStringLiteral("Recordings/x.caf"));

    auto store = makeStore();
    // At this point the store's list is empty, so these calls work from the given items alone.
    // clearAll() then meets the same paths as part of the list.
    for (const TranscriptionHistoryItem& stored : items) {
        store->deleteAudio(stored);
        store->deleteTranscription(stored);
    }
    store->setTranscriptions(items);
    store->clearAll();
    for (const QString& path : outside)
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();

    // The folder's own spelling may hold "..": its recordings are still removed.
    TranscriptionHistoryStore spelled({ defaults, env.path("data/Sayloren/../Sayloren/Recordings"), {} });
    // The saved path goes straight back into deleteAudio(), so the store must recognise its own
    // file even if the folder is spelled in a roundabout way.
    const std::optional<QString> saved = spelled.saveAudio("audio", QUuid::createUuid());
    ASSERT_TRUE(saved);
    spelled.deleteAudio(item("spelled", saved));
    EXPECT_FALSE(QFile::exists(*saved));
}

TEST_F(TranscriptionHistoryStoreTest, RecordingsAreOwnerOnlyFilesNamedByTheirUuid)
{
    auto store = makeStore();
    const QUuid fileId = QUuid::createUuid();
    const std::optional<QString> path = store->saveAudio("first", fileId);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, folder + "/" + Identifiers::uuidString(fileId) + ".caf");
    EXPECT_EQ(mode(folder), 0700);
    EXPECT_EQ(mode(*path), 0600);

    // A widened folder is narrowed again; the same id replaces the file.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    // The id decides the name, so the second save returns the same path and its bytes replace the
    // first ones.
    EXPECT_EQ(store->saveAudio("second", fileId), path);
    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "second");
    EXPECT_EQ(mode(folder), 0700);

    // A file where the folder should be: the write fails and says so.
    QDir(folder).removeRecursively();
    // With a plain file at this path the folder can be neither created nor used, so the failure
    // does not depend on the rights of the user running the tests.
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    // Failure is reported as an empty optional, so a caller has no path to put into an item.
    EXPECT_EQ(store->saveAudio("third", fileId), std::nullopt);
}

TEST_F(TranscriptionHistoryStoreTest, RetranscriptionLatencyAndPathChangesFindTheFirstItemWithTheId)
{
    TranscriptionHistoryItem target = item("target", folder + "/A.caf");
    TranscriptionProcessingMetadata edited;
    edited.userEdited = true;
    // The mark is set beforehand so that the test can show it disappearing when the metadata is
    // replaced.
    target.processingMetadata = edited;
    TranscriptionHistoryItem bare = item("bare");
    auto store = makeStore();
    // The same item stands first and last: the first must change and the last must stay as it is.
    // There is no saveHistory() call in this test, so the restart finds only what the changing
    // methods saved themselves.
    store->setTranscriptions({ target, bare, target });

    TranscriptionProcessingMetadata fresh;
    fresh.transcriptionModel = "large";
    store->applyRetranscription(target.id, "new text", "new raw", fresh);
    // The caller passes the function that picks the field to set. This item has no metadata yet,
    // so it has to be created before that function can run on it.
    store->recordInsertionLatency(
        bare.id, [](TranscriptionProcessingMetadata& m, double latency) { m.textInsertionLatency = latency; }, 0.25);
    store->clearAudioPath(target.id);
    // No item has this id, so the call must leave the list alone.
    store->clearAudioPath(QUuid::createUuid());

    const QList<TranscriptionHistoryItem> reloaded = restart(store.get())->transcriptions();
    ASSERT_EQ(reloaded.size(), 3);
    EXPECT_EQ(reloaded[0].text, "new text");
    EXPECT_EQ(reloaded[0].rawTranscriptionText, "new raw");
    EXPECT_EQ(reloaded[0].originalText, target.originalText);
    // The new metadata replaces the old whole, the edit mark included.
    EXPECT_EQ(reloaded[0].processingMetadata, fresh);
    EXPECT_EQ(reloaded[0].audioFilePath, std::nullopt);
    // The later twin keeps its text, its audio path and its edit mark.
    EXPECT_EQ(reloaded[2], target);
    TranscriptionProcessingMetadata latency;
    latency.textInsertionLatency = 0.25;
    EXPECT_EQ(reloaded[1].processingMetadata, latency);
}

// A new dictation adds one line to the journal; what was written stays as it was, and the
// preferences file is not touched.
TEST_F(TranscriptionHistoryStoreTest, ADictationAddsOneLineToTheJournal)
{
    // Puts something into the preferences, so that there is a file whose time can be watched.
    defaults.setBool("keepAudioHistory", true);
    auto store = makeStore();
    QList<TranscriptionHistoryItem> items;
    for (int i = 0; i < 200; ++i)
        items << item(QStringLiteral("dictation %1").arg(i));
    store->setTranscriptions(items);
    store->saveHistory();
    store->waitForWrites();
    // Nothing may be left pending here: a late write of this setting would change the file's time
    // and look like a write by the store.
    defaults.flush();

    const QString preferences = defaults.filePath();
    // A time years back makes any later write visible, however coarse the file system's clock is.
    const QDateTime old(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    {
        QFile file(preferences);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    const QByteArray before = journalBytes();
    items.prepend(item("one more"));
    store->setTranscriptions(items);
    store->saveHistory();
    store->waitForWrites();
    // Lets the preferences' write delay run out, so that a write the save had scheduled would
    // happen now and be caught below.
    env.clock().advance(UserDefaults::kWriteDelayMs);

    const QByteArray after = journalBytes();
    // Has to hold before the rest makes sense, since the added bytes are found by cutting off the
    // old length.
    ASSERT_TRUE(after.startsWith(before));
    const QByteArray added = after.mid(before.size());
    EXPECT_EQ(added.count('\n'), 1);
    EXPECT_TRUE(added.endsWith('\n'));
    // One id in the added line means that it carries the new dictation only and not the whole list
    // of 201.
    EXPECT_EQ(added.count("\"id\""), 1) << added.toStdString();
    EXPECT_EQ(QFileInfo(preferences).lastModified(), old);
    EXPECT_EQ(restart()->transcriptions(), items);
}

// The history in the user defaults, as earlier versions kept it, moves into the journal on the first
// start and is then removed; a journal that already exists wins.
TEST_F(TranscriptionHistoryStoreTest, TheEarlierHistoryMovesIntoTheJournalOnce)
{
    QList<TranscriptionHistoryItem> items;
    QJsonArray array;
    for (int i = 0; i < 300; ++i) {
        items << item(QStringLiteral("earlier %1").arg(i), folder + QStringLiteral("/%1.caf").arg(i));
        array.append(TranscriptionHistoryStore::encodeItem(items.last()));
    }
    const QByteArray earlier = QJsonDocument(array).toJson(QJsonDocument::Compact);
    // Guards the setup: only a value of at least this size is kept in a file of its own, and the
    // test wants to see that file go.
    ASSERT_GE(earlier.size(), UserDefaults::kSeparateFileBytes);
    storeRaw(earlier);
    const QString valueFile = defaults.separateFilePath(TranscriptionHistoryStore::historyKey);
    ASSERT_TRUE(QFile::exists(valueFile));

    auto store = restart();
    EXPECT_EQ(store->transcriptions(), items);
    EXPECT_FALSE(defaults.contains(TranscriptionHistoryStore::historyKey));
    // The key is gone from memory at once, but its file on the disk goes only with the flush.
    defaults.flush();
    EXPECT_FALSE(QFile::exists(valueFile));
    EXPECT_EQ(mode(journal), 0600);
    EXPECT_EQ(mode(QFileInfo(journal).absolutePath()), 0700);
    // The old value no longer exists, so this start can only have read the journal.
    EXPECT_EQ(restart()->transcriptions(), items);

    // A crash between the journal's first write and the removal of the old value.
    storeRaw(QJsonDocument(QJsonArray { TranscriptionHistoryStore::encodeItem(item("stale")) })
                 .toJson(QJsonDocument::Compact));
    // The leftover value is neither merged nor preferred: the 300 items stay as they were and
    // "stale" does not appear.
    EXPECT_EQ(restart()->transcriptions(), items);
    EXPECT_FALSE(defaults.contains(TranscriptionHistoryStore::historyKey));
    EXPECT_EQ(copiesAside(), QStringList());
}

// A crash mid-write leaves a torn last line: only that save is lost, and the file is made whole again
// before the next line. A damaged earlier line costs only its own item and is copied aside; a later
// change finds its item by id.
TEST_F(TranscriptionHistoryStoreTest, ATornOrDamagedLineCostsOnlyItself)
{
    const TranscriptionHistoryItem a = item("a"), b = item("b"), c = item("c"), d = item("d");
    TranscriptionHistoryItem changed = c;
    changed.text = "c changed";
    const QByteArray base = HistoryJournal::encodeItems({ a, b, c });
    // An edit is a position, the ids to remove there and the items to insert. This one removes
    // nothing and puts d in front, giving d, a, b, c.
    const QByteArray prepend = HistoryJournal::encodeEdits({ { 0, {}, { d } } });
    // Position 3 is where c stands after the edit before it. When the line of b is lost the list
    // is only d, a, c and c stands at 2, so the position misses and the id has to find it.
    const QByteArray change = HistoryJournal::encodeEdits({ { 3, { c.id }, { changed } } });
    const QByteArray whole = base + prepend + change;
    QByteArray earlierDamaged = whole;
    // The items are written one to a line, so b starts right after the first line end. Overwriting
    // its first character spoils that line and leaves the others as they were.
    const qsizetype lineOfB = whole.indexOf('\n') + 1;
    earlierDamaged[lineOfB] = '#';

    struct Case
    {
        const char* name;
        QByteArray bytes;
        QList<TranscriptionHistoryItem> expected;
        bool copied;
    };
    // Where the third line starts; cutting a few bytes after it leaves both earlier lines whole.
    const qsizetype lastLine = base.size() + prepend.size();
    // A cut of three bytes takes the line end and part of the JSON, so that change is lost. With
    // only the line end missing the JSON is still complete and the change counts. Neither is
    // treated as damage; only a bad line before the last one leads to a copy.
    const Case cases[] = {
        { "whole", whole, { d, a, b, changed }, false },
        { "last line torn early", whole.left(lastLine + 5), { d, a, b, c }, false },
        { "last line torn late", whole.left(whole.size() - 3), { d, a, b, c }, false },
        { "last line end missing", whole.chopped(1), { d, a, b, changed }, false },
        { "earlier line damaged", earlierDamaged, { d, a, changed }, true },
    };
    for (const Case& c : cases) {
        // Copies from the case before would upset the count further down.
        for (const QString& copy : copiesAside())
            QFile::remove(QFileInfo(journal).absolutePath() + "/" + copy);
        QDir().mkpath(QFileInfo(journal).absolutePath());
        writeJournal(c.bytes);
        auto store = restart();
        EXPECT_EQ(store->transcriptions(), c.expected) << c.name;

        QList<TranscriptionHistoryItem> items = store->transcriptions();
        // A line simply appended to a torn one would merge with it and be lost too, so this save
        // shows whether the end was put right first.
        items.prepend(item("next dictation"));
        store->setTranscriptions(items);
        store->saveHistory();
        // The copy aside still holds what the list lost.
        EXPECT_EQ(await(store->writesSettled()), !c.copied) << c.name;
        // The answer above can be false although the save itself worked, and this reload proves
        // that it did.
        EXPECT_EQ(restart(store.get())->transcriptions(), items) << c.name;
        EXPECT_FALSE(HistoryJournal::parse(journalBytes()).damaged) << c.name;
        EXPECT_TRUE(journalBytes().endsWith('\n')) << c.name;
        const QStringList copies = copiesAside();
        ASSERT_EQ(copies.size(), c.copied ? 1 : 0) << c.name;
        if (c.copied) {
            QFile copy(QFileInfo(journal).absolutePath() + "/" + copies.first());
            ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
            // The copy holds the file as it was found, good lines included, so nothing depends on
            // what the reader made of it.
            EXPECT_EQ(copy.readAll(), c.bytes) << c.name;
            EXPECT_EQ(mode(copy.fileName()), 0600) << c.name;
        }
    }
}

// A deleted dictation leaves no copy of its text in the folder, also when the journal was made whole
// after a crash mid-write.
TEST_F(TranscriptionHistoryStoreTest, ADeletedItemLeavesNoTextOnTheDisk)
{
    const TranscriptionHistoryItem kept = item("kept"), secret = item("secret words");
    const QByteArray whole = HistoryJournal::encodeItems({ kept, secret });
    // Twenty bytes are too few for a whole edit, so the line ends in the middle of its JSON as
    // after a crash.
    const QByteArray torn = HistoryJournal::encodeEdits({ { 0, {}, { item("cut short") } } }).left(20);
    for (const QByteArray& bytes : { whole, whole + torn }) {
        // The search below reads every file in this folder, so files from the previous round must
        // be gone.
        QDir(QFileInfo(journal).absolutePath()).removeRecursively();
        QDir().mkpath(QFileInfo(journal).absolutePath());
        writeJournal(bytes);
        auto store = restart();
        ASSERT_EQ(store->transcriptions(), (QList<TranscriptionHistoryItem> { kept, secret }));
        store->deleteTranscription(secret);
        store->waitForWrites();

        // Hidden files and subfolders are searched as well, so a temporary file or a copy aside
        // that still held the text would be found.
        QDirIterator files(QFileInfo(journal).absolutePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_FALSE(file.readAll().contains("secret")) << file.fileName().toStdString();
        }
        EXPECT_EQ(restart()->transcriptions(), QList<TranscriptionHistoryItem> { kept });
    }
}

// A save that cannot reach the disk is made good by the next one; nothing said is lost.
TEST_F(TranscriptionHistoryStoreTest, AFailedWriteIsMadeGoodByTheNextSave)
{
    auto store = makeStore();
    QList<TranscriptionHistoryItem> items { item("first"), item("second") };
    store->setTranscriptions(items);
    store->saveHistory();
    EXPECT_TRUE(await(store->writesSettled()));

    // A folder takes the journal's place while the store is running, so the next save cannot open
    // its file.
    ASSERT_TRUE(QFile::remove(journal));
    ASSERT_TRUE(QDir().mkpath(journal));
    {
        // The inner block limits the expected warning to this one save; the recovery below must do
        // without it.
        ExpectQtWarning failed(QStringLiteral("could not be written"));
        items.prepend(item("while the disk refused"));
        store->setTranscriptions(items);
        store->saveHistory();
        // Told by the writer once the save has run, without waiting on it from here.
        EXPECT_FALSE(await(store->writesSettled()));
        EXPECT_EQ(failed.matched(), 1);
    }
    // rmdir() removes only an empty folder, so this also fails if the writer left something
    // inside.
    ASSERT_TRUE(QDir().rmdir(journal));
    items.prepend(item("after"));
    store->setTranscriptions(items);
    store->saveHistory();
    // The journal went with the first two items in it, and the third was never written. Appending
    // "after" alone would lose all three, so this save has to write the whole list.
    EXPECT_TRUE(await(store->writesSettled()));
    EXPECT_EQ(restart(store.get())->transcriptions(), items);
}

TEST_F(TranscriptionHistoryStoreTest, TheJournalIsOwnerOnlyInAnOwnerOnlyFolder)
{
    const QString data = QFileInfo(journal).absolutePath();
    QDir().mkpath(data);
    // The folder exists beforehand with wider rights, so the store has to narrow it and not merely
    // create it correctly.
    ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), 0755), 0);
    auto store = makeStore();
    store->setTranscriptions({ item("private") });
    store->saveHistory();
    store->waitForWrites();
    EXPECT_EQ(mode(data), 0700);
    EXPECT_EQ(mode(journal), 0600);

    // Widened again, both are narrowed by the next save, whether it appends or rewrites.
    for (const bool deleting : { false, true }) {
        ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), 0755), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(journal).constData(), 0644), 0);
        // The edit runs in the first round and the deletion in the second. The other way round the
        // list would be empty and first() would have nothing to return.
        if (deleting)
            store->deleteTranscription(store->transcriptions().first());
        else
            store->updateText(store->transcriptions().first(), "edited");
        store->waitForWrites();
        EXPECT_EQ(mode(data), 0700) << deleting;
        EXPECT_EQ(mode(journal), 0600) << deleting;
    }
}

// Whatever the list becomes between two saves, the journal reads back as exactly that list, and it
// never holds much more than the history; also when the saves queue up on the writer, as a burst of
// changes does on a slow disk.
TEST_F(TranscriptionHistoryStoreTest, AnyChangeOfTheListReadsBackExactly)
{
    for (const bool waitForEachSave : { true, false }) {
        // Each pass starts without a journal, so the second does not build on the list the first
        // one left.
        QFile::remove(journal);
        // A fixed seed makes a failing step fail again on the next run.
        std::mt19937 random(37);
        // A number from 0 up to n - 1. For n = 0 it gives 0 instead of dividing by zero, and that
        // is no valid index, so the cases below test for an empty list first.
        const auto below = [&](qsizetype n) { return qsizetype(random() % quint32(std::max<qsizetype>(n, 1))); };
        auto store = makeStore();
        int made = 0;
        for (int step = 0; step < 400; ++step) {
            // Each step changes the list that the step before left in the store, so the changes
            // build on each other.
            QList<TranscriptionHistoryItem> items = store->transcriptions();
            switch (random() % 9) {
            case 0:
            case 1:
            case 2:
                // Three of the nine draws add an item, against one that removes a single item, so
                // the list tends to grow between clearings.
                ++made;
                items.prepend(item(QStringLiteral("dictation %1").arg(made), QStringLiteral("/r/%1.caf").arg(made)));
                break;
            case 3:
                if (!items.isEmpty())
                    items[below(items.size())].text = QStringLiteral("edited at %1").arg(step);
                break;
            case 4:
                if (!items.isEmpty())
                    items.removeAt(below(items.size()));
                break;
            // Inserting may also happen behind the last item, hence the + 1 in the range.
            case 5:
                // A copy of an item elsewhere, as a list may hold an id twice.
                if (!items.isEmpty())
                    items.insert(below(items.size() + 1), items[below(items.size())]);
                break;
            case 6:
                // Touches about a third of the items at scattered places, so one save has to carry
                // several separate changes.
                for (TranscriptionHistoryItem& stored : items) {
                    if (random() % 3 == 0)
                        stored.audioFilePath.reset();
                }
                break;
            case 7:
                // Both places can turn out the same, and then the list is saved without any
                // change.
                if (items.size() > 1)
                    items.move(below(items.size()), below(items.size()));
                break;
            case 8:
                // Clears in about one step of 72, a few times in 400 steps, so that long lists get
                // to form as well.
                if (random() % 8 == 0)
                    items.clear();
                break;
            }
            store->setTranscriptions(items);
            store->saveHistory();
            // In the burst pass only steps 49, 99 and so on up to 399 wait and check, so as many
            // as 50 saves can queue up in between.
            if (!waitForEachSave && step % 50 != 49)
                continue;
            store->waitForWrites();
            // Reads the bytes directly while the store keeps running, so no restart can tidy the
            // journal before it is checked.
            const HistoryJournal::Contents read = HistoryJournal::parse(journalBytes());
            ASSERT_EQ(read.items, items) << "step " << step << " waiting " << waitForEachSave;
            ASSERT_FALSE(read.damaged) << "step " << step << " waiting " << waitForEachSave;
            // Replaced and removed items count on the left, so this fails if the journal keeps
            // growing instead of being rewritten from time to time.
            ASSERT_LE(writtenItems().size(),
                items.size() + TranscriptionHistoryStore::editedItemsBeforeRewrite(items.size()) + 1)
                << "step " << step << " waiting " << waitForEachSave;
        }
        EXPECT_EQ(restart(store.get())->transcriptions(), store->transcriptions());
    }
    // Starts from the journal that the burst pass left behind.
    auto store = makeStore();

    // Many edits of one item in a short history.
    store->setTranscriptions(store->transcriptions() << item("edited often"));
    // Every edit writes the item anew. Without rewriting, the journal would end up with some 600
    // copies of it, far more than the list has items.
    for (int i = 0; i < 600; ++i)
        store->updateText(store->transcriptions().first(), QStringLiteral("edit %1").arg(i));
    store->waitForWrites();
    EXPECT_LE(writtenItems().size(),
        store->transcriptions().size()
            + TranscriptionHistoryStore::editedItemsBeforeRewrite(store->transcriptions().size()));
    EXPECT_EQ(restart()->transcriptions(), store->transcriptions());
}

} // namespace
