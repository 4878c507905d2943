/*
 * Runs a SaylorenMemoryStore on real files: a preferences file and the journal whose path is
 * derived from it. The tests put values into the preferences or bytes into the journal, open a
 * store, which loads and moves old data while it is constructed, and then compare its state with
 * what is stored. Changes are made through the manager interface with setEntries and then
 * saveEntries. Journal writing may lag behind those calls, so a test waits for the writes or
 * restarts the store before it trusts the bytes. A restart destroys the store, flushes the
 * preferences and reads both files anew.
 */
#include "services/memory/SaylorenMemoryStore.h"

#include "core/Identifiers.h"
#include "platform/UserDefaults.h"
#include "services/notices/ErrorLogger.h"
#include "services/settings/SetAsideCopies.h"
#include "support/QtWarnings.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakeMemoryServices.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Gives each entry a fresh random identifier, so two entries with the same text still compare as
// different. The date is fixed and carries 250 ms, which lets a test see whether the fraction of a
// second survives storage.
SaylorenMemoryEntry memoryEntry(const QString& text, std::optional<QString> model = QStringLiteral("ggml-base.en"))
{
    return { QUuid::createUuid(), QDateTime(QDate(2026, 3, 4), QTime(9, 15, 30, 250), Qt::UTC), text, 4.5,
        std::move(model), QStringLiteral("Local Whisper"), false, false, false, QStringLiteral("Text Editor"),
        QStringLiteral("notes.txt") };
}

// Goes through the store's own encoder, so a test can damage one key of an element that is
// otherwise exactly what the store writes.
QJsonObject memoryEntryJson(const SaylorenMemoryEntry& entry)
{
    return QJsonDocument::fromJson(SaylorenMemoryStore::encodeEntries({ entry })).array().first().toObject();
}

QByteArray memoryJson(const QJsonArray& array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// The test framework builds a new fixture for each test, but the cases of one table share theirs,
// as do all tests the process-wide error log. Table loops therefore clear the log and the stores
// themselves.
class SaylorenMemoryStoreTest : public testing::Test
{
protected:
    std::unique_ptr<SaylorenMemoryStore> open()
    {
        // The store works on the current preferences object and holds a pointer to the fake, so
        // neither may go away while a store is open.
        return std::make_unique<SaylorenMemoryStore>(
            SaylorenMemoryStore::Dependencies { *defaults, env.clock(), ErrorLogger::shared(), &tasks });
    }

    // The next start of the program: the preferences as the disk holds them, and a new store on them.
    std::unique_ptr<SaylorenMemoryStore> restart(std::unique_ptr<SaylorenMemoryStore>& store)
    {
        // The order matters. The store goes first because it uses the preferences object replaced
        // below; the flush then puts pending values on the disk, since the new object sees just
        // what the file holds. The caller's pointer is null afterwards, hence the usual `store =
        // restart(store)`.
        store.reset();
        defaults->flush();
        defaults = std::make_unique<UserDefaults>(defaults->filePath(), env.clock());
        return open();
    }

    // One dictation as the session records it.
    static void dictate(SaylorenMemoryManager& memory, const SaylorenMemoryEntry& entry)
    {
        // The entry has to be in the list before the profile is rebuilt, or the profile's count
        // would miss it.
        add(memory, entry);
        memory.rebuildProfile();
        memory.refreshCoachInsight();
    }
    // The entry put first and saved, without the profile.
    static void add(SaylorenMemoryManager& memory, const SaylorenMemoryEntry& entry)
    {
        // Works on a copy of the list and puts the entry in front, because the memory is kept
        // newest first. setEntries changes the list and saveEntries asks for it to be stored.
        QList<SaylorenMemoryEntry> entries = memory.entries();
        entries.prepend(entry);
        memory.setEntries(entries);
        memory.saveEntries();
    }

    QString journal() const { return SaylorenMemoryStore::journalFilePath(defaults->filePath()); }
    QByteArray journalBytes() const
    {
        QFile file(journal());
        // A missing journal and an empty one both give an empty array here, so tests that care
        // about the difference ask QFile::exists.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QList<QByteArray> journalLines() const
    {
        // A closing line end leaves an empty last piece, which is dropped: "a\nb\n" splits into
        // "a", "b" and "", and counts as two lines. An empty journal splits into one empty piece
        // and so counts as none.
        QList<QByteArray> lines = journalBytes().split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    // Nothing stored: no preferences, no journal, no copy of one.
    void eraseStores()
    {
        // Needed before each case of a table: a journal left by the case before would be read in
        // place of the list the next case stores, and a leftover copy would be taken for a new
        // one.
        for (const QString& key : defaults->keys())
            defaults->remove(key);
        QFile::remove(journal());
        for (const auto& copy : JournalFile(journal()).unreadableCopies())
            QFile::remove(copy.second);
    }

    QList<LogEntry> warnings() const
    {
        QList<LogEntry> found;
        // The log is shared by the whole process, so only messages in the store's category count.
        for (const LogEntry& entry : ErrorLogger::shared().logs()) {
            if (entry.category == SaylorenMemoryStore::logCategory)
                found << entry;
        }
        return found;
    }

    // Members are initialised in the order they are declared. The environment must stand before
    // the preferences, which take their path and clock from it.
    TestEnvironment env;
    FakeCommitmentMemoryManager tasks;
    // The error log mirrors its warning to the system log.
    ExpectQtWarning unreadableWarning { QStringLiteral("^Part of the stored memory could not be read") };
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(env.path("prefs.json"), env.clock());
};

TEST_F(SaylorenMemoryStoreTest, FirstStartStoresTheEmptyProfileAndAsksForADictation)
{
    auto store = open();
    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_EQ(store->profile(), SaylorenProfile::empty(env.clock().now()));
    ASSERT_TRUE(store->coachInsight());
    EXPECT_EQ(store->coachInsight()->message, QStringLiteral("Start dictating to build your Sayloren profile."));
    EXPECT_EQ(SaylorenMemoryStore::decodeProfile(defaults->data(SaylorenMemoryStore::profileKey).value_or("")),
        store->profile());
    // Opening an empty memory stores a profile and nothing else: the journal comes into being with
    // the first entry, not with the first start.
    EXPECT_FALSE(defaults->contains(SaylorenMemoryStore::entriesKey));
    EXPECT_FALSE(defaults->contains(SaylorenMemoryStore::unreadableEntriesKey));
    EXPECT_FALSE(QFile::exists(journal()));
}

TEST_F(SaylorenMemoryStoreTest, EntriesProfileAndHintSurviveARestart)
{
    auto store = open();
    // This entry lacks all four optional fields, while the second one has them all, so both forms
    // make the round trip.
    SaylorenMemoryEntry bare = memoryEntry(QStringLiteral("first budget draft"), std::nullopt);
    bare.provider = bare.frontmostApp = bare.windowTitle = std::nullopt;
    dictate(*store, bare);
    // Text that JSON must escape, and text it must not.
    const SaylorenMemoryEntry full
        = memoryEntry(QStringLiteral("budget review \"tomorrow\" C:\\notes\n\tnext\r\x01 caf\u00e9 \u2028 \U0001F600"));
    // The journal is a file of lines, so a raw line feed in the text would cut its record in two;
    // it must be written escaped. The blank after \x01 in the literal is needed as well, because
    // c, a and f are hexadecimal digits and would otherwise join the escape.
    dictate(*store, full);
    const SaylorenProfile profile = store->profile();
    EXPECT_EQ(profile.totalTranscriptions, 2);
    // "budget" is the one word that occurs in both texts, so it must lead the topics.
    EXPECT_EQ(profile.frequentTopics.first(), QStringLiteral("budget"));

    // Absent optionals leave their keys out; identifiers are upper-case; dates keep their fraction.
    store->waitForWrites();
    // Records stand in the order of dictation, the reverse of the list in memory, so the first
    // line belongs to the bare entry. Its path is the first edit's first inserted item.
    const QList<QByteArray> lines = journalLines();
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject bareJson
        = QJsonDocument::fromJson(lines[0]).object().value("edits")[0].toObject().value("insert")[0].toObject();
    for (const char* key : { "modelID", "provider", "frontmostApp", "windowTitle" })
        EXPECT_FALSE(bareJson.contains(QLatin1String(key))) << key;
    EXPECT_EQ(bareJson.value("id").toString(), bare.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(bareJson.value("date").toDouble(), Identifiers::secondsSinceReferenceDate(bare.date));

    // Moves the clock so that a profile computed at the restart can be told from the stored one by
    // its time.
    env.clock().advance(60'000);
    store = restart(store);
    EXPECT_EQ(store->entries(), QList<SaylorenMemoryEntry>({ full, bare }));
    EXPECT_EQ(store->entries()[1].date.time().msec(), 250);
    // The start recomputes the profile, so only its time moves on.
    SaylorenProfile expected = profile;
    expected.lastUpdated = env.clock().now();
    EXPECT_EQ(store->profile(), expected);
    EXPECT_EQ(SaylorenMemoryStore::decodeProfile(*defaults->data(SaylorenMemoryStore::profileKey)), store->profile());
    // With entries in the memory, a start gives the welcome in place of the request to start
    // dictating.
    EXPECT_EQ(store->coachInsight()->message,
        QStringLiteral("Welcome! Your Sayloren profile is being built as you dictate."));
    EXPECT_TRUE(warnings().isEmpty());
}

// A dictation appends its entry to the journal and leaves what the file held as it was; neither the
// preferences nor a value file of theirs hold the words.
TEST_F(SaylorenMemoryStoreTest, EachDictationAppendsOneRecordAndTheBaseStaysUntouched)
{
    QList<SaylorenMemoryEntry> entries;
    const QString sentence = QStringLiteral("please send the quarterly figures to the team before friday ");
    // Each text holds six times a sentence of 60 characters, so the list comes to more than 21,600
    // characters. Prepending leaves number 59 in front.
    for (int i = 0; i < 60; ++i)
        entries.prepend(memoryEntry(sentence.repeated(6) + QString::number(i)));
    defaults->setData(SaylorenMemoryStore::entriesKey, SaylorenMemoryStore::encodeEntries(entries));
    auto store = open();
    const QByteArray base = journalBytes();
    // Moving the old list writes one line for each entry.
    ASSERT_EQ(journalLines().size(), 60);

    QList<SaylorenMemoryEntry> added;
    for (int i = 0; i < 3; ++i) {
        added.prepend(memoryEntry(QStringLiteral("new dictation %1").arg(i)));
        dictate(*store, added.first());
    }
    store->waitForWrites();
    const QByteArray after = journalBytes();
    // Proves that the store appended: a rewrite would have put the new entries among the old lines
    // and changed the beginning of the file.
    EXPECT_TRUE(after.startsWith(base));
    QList<QByteArray> records = after.mid(base.size()).split('\n');
    // Taking off the empty last piece also checks that the last record was closed with a line end;
    // three records must then remain.
    ASSERT_EQ(records.takeLast(), QByteArray());
    ASSERT_EQ(records.size(), 3);
    for (qsizetype i = 0; i < records.size(); ++i) {
        const SaylorenMemoryStore::Journal::Contents record = SaylorenMemoryStore::Journal::parse(records[i]);
        // The list is newest first and the records oldest first, so they pair crosswise: record 0
        // is "new dictation 0", which is added[2]. Each line is parsed alone to show that it holds
        // one entry and needs no other line to be read.
        EXPECT_EQ(record.items, QList<SaylorenMemoryEntry> { added[2 - i] }) << i;
        EXPECT_FALSE(record.damaged) << i;
    }

    defaults->flush();
    QFile preferences(defaults->filePath());
    ASSERT_TRUE(preferences.open(QIODevice::ReadOnly));
    EXPECT_FALSE(preferences.readAll().contains("dictation"));
    EXPECT_FALSE(QFile::exists(defaults->separateFilePath(SaylorenMemoryStore::entriesKey)));

    store = restart(store);
    EXPECT_EQ(store->entries(), added + entries);
}

TEST_F(SaylorenMemoryStoreTest, AnEarlierListThatDoesNotReadWholeMovesWhatReads)
{
    const SaylorenMemoryEntry first = memoryEntry(QStringLiteral("alpha words here"));
    const SaylorenMemoryEntry second = memoryEntry(QStringLiteral("bravo words here"));
    const QJsonObject firstJson = memoryEntryJson(first);
    const QJsonObject secondJson = memoryEntryJson(second);
    // Both helpers take the object by value, so the shared firstJson and secondJson stay whole for
    // the other cases.
    const auto without = [](QJsonObject object, const char* key) {
        object.remove(QLatin1String(key));
        return object;
    };
    const auto with = [](QJsonObject object, const char* key, const QJsonValue& value) {
        object.insert(QLatin1String(key), value);
        return object;
    };

    // An element that cannot be read costs only itself, and its readable neighbours keep their
    // order. Whenever something is lost, the whole stored value must be set aside. An empty list,
    // a null optional key or an unknown key loses nothing, so those cases expect neither a copy
    // nor a warning.
    const struct
    {
        const char* name;
        QByteArray stored;
        QList<SaylorenMemoryEntry> read;
        bool setAside;
    } cases[] = {
        { "third element lacks wasRejected", memoryJson({ firstJson, secondJson, without(firstJson, "wasRejected") }),
            { first, second }, true },
        { "an element that is no object", memoryJson({ firstJson, 7, secondJson }), { first, second }, true },
        { "unparsable identifier", memoryJson({ with(firstJson, "id", "not-a-uuid"), secondJson }), { second }, true },
        { "date as text", memoryJson({ with(firstJson, "date", "2026-03-04"), secondJson }), { second }, true },
        { "required key null", memoryJson({ firstJson, with(secondJson, "text", QJsonValue::Null) }), { first }, true },
        { "an object, not a list", QJsonDocument(firstJson).toJson(), {}, true },
        { "not JSON", "[{\"id\":", {}, true },
        { "empty list", "[]", {}, false },
        { "optional keys null, unknown keys, lower-case identifier",
            memoryJson({ with(with(with(firstJson, "modelID", QJsonValue::Null), "mood", "calm"), "id",
                firstJson.value("id").toString().toLower()) }),
            { [&] {
                // A null model reads like an absent one, the unknown key is ignored, and the
                // lower-case identifier parses to the same value, so the model is the one
                // difference from the first entry.
                SaylorenMemoryEntry read = first;
                read.modelID.reset();
                return read;
            }() },
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorLogger::shared().clearLogs();
        eraseStores();
        defaults->setData(SaylorenMemoryStore::entriesKey, c.stored);

        auto store = open();
        EXPECT_EQ(store->entries(), c.read);
        // The profile is computed from the entries that could be read, not from the number of
        // elements stored.
        EXPECT_EQ(store->profile().totalTranscriptions, c.read.size());
        // What reads moves into the journal; the copy aside is the whole stored value.
        const SaylorenMemoryStore::Journal::Contents moved = SaylorenMemoryStore::Journal::parse(journalBytes());
        EXPECT_EQ(moved.items, c.read);
        EXPECT_FALSE(moved.damaged);
        EXPECT_FALSE(defaults->contains(SaylorenMemoryStore::entriesKey));
        // An empty optional stands for an absent key, so this one comparison checks both the exact
        // bytes of the copy and that no copy was made without need.
        EXPECT_EQ(defaults->data(SaylorenMemoryStore::unreadableEntriesKey),
            c.setAside ? std::optional(c.stored) : std::nullopt);
        EXPECT_EQ(warnings().size(), c.setAside ? 1 : 0);
    }
}

TEST_F(SaylorenMemoryStoreTest, AfterAPartlyReadableStartANewEntryStandsFirstAndOnlyTheLatestCopyIsKept)
{
    const SaylorenMemoryEntry old = memoryEntry(QStringLiteral("kept words"));
    QJsonObject broken = memoryEntryJson(memoryEntry(QStringLiteral("secret words")));
    // The duration is a required key, so this element is dropped and the list counts as partly
    // readable.
    broken.remove(QStringLiteral("duration"));
    // The copy has one fixed key. The new copy must replace this older value, and the loop below
    // checks that the older one was not moved to a key with a suffix.
    defaults->setData(SaylorenMemoryStore::unreadableEntriesKey, "an older unreadable list");
    const QByteArray stored = memoryJson({ memoryEntryJson(old), broken });
    defaults->setData(SaylorenMemoryStore::entriesKey, stored);

    auto store = open();
    EXPECT_EQ(defaults->data(SaylorenMemoryStore::unreadableEntriesKey), stored);
    for (const QString& key : defaults->keys())
        EXPECT_FALSE(key.startsWith(SaylorenMemoryStore::unreadableEntriesKey + u'-')) << key.toStdString();
    // The warning tells how much was kept, never what was said.
    ASSERT_EQ(warnings().size(), 1);
    // Both the kept and the lost text contain "words", so a leak of either would be caught.
    EXPECT_FALSE(warnings().first().message.contains(QStringLiteral("words")));

    const SaylorenMemoryEntry fresh = memoryEntry(QStringLiteral("new words"));
    dictate(*store, fresh);
    store = restart(store);
    EXPECT_EQ(store->entries(), QList<SaylorenMemoryEntry>({ fresh, old }));
    // The second start reads the journal, which is whole, so it has no reason to touch the copy.
    EXPECT_EQ(defaults->data(SaylorenMemoryStore::unreadableEntriesKey), stored);
}

TEST_F(SaylorenMemoryStoreTest, AnUnreadableProfileIsReplacedAtStart)
{
    // The count is text where a number is needed, so the profile cannot be decoded and must be
    // rebuilt from the one stored entry.
    defaults->setData(SaylorenMemoryStore::profileKey, "{\"totalTranscriptions\":\"many\"}");
    defaults->setData(
        SaylorenMemoryStore::entriesKey, memoryJson({ memoryEntryJson(memoryEntry(QStringLiteral("one two three"))) }));
    auto store = open();
    EXPECT_EQ(store->profile().totalTranscriptions, 1);
    EXPECT_EQ(SaylorenMemoryStore::decodeProfile(*defaults->data(SaylorenMemoryStore::profileKey)), store->profile());

    // A count that is no whole number, or none a 64-bit integer holds, makes the profile unreadable.
    QJsonObject stored = QJsonDocument::fromJson(SaylorenMemoryStore::encodeProfile(store->profile())).object();
    // 0x1p63 is 9223372036854775808, one more than the largest signed 64-bit integer. That largest
    // value itself rounds up to 2^63 as a double, so a range check has to exclude the bound
    // instead of admitting it.
    for (const double count : { 2.5, 1e300, -1e300, 0x1p63 }) {
        stored.insert(QStringLiteral("totalTranscriptions"), count);
        EXPECT_FALSE(SaylorenMemoryStore::decodeProfile(QJsonDocument(stored).toJson())) << count;
    }
}

TEST_F(SaylorenMemoryStoreTest, AnEarlierValueThatIsNoDataIsSetAside)
{
    // These are stored as plain JSON values, not as data, so even the array with an entry-like
    // object must not be read as a list.
    const QJsonValue kinds[] = { QStringLiteral("[{\"text\":\"an old dictation\"}]"),
        QJsonArray { QJsonObject { { "text", "an old dictation" } } }, 42 };
    for (const QJsonValue& stored : kinds) {
        // A JSON document can hold only an array or an object at its top, so the value is wrapped
        // in an array to be printed.
        SCOPED_TRACE(QJsonDocument(QJsonArray { stored }).toJson().toStdString());
        ErrorLogger::shared().clearLogs();
        eraseStores();
        defaults->setValue(SaylorenMemoryStore::entriesKey, stored);

        auto store = open();
        EXPECT_TRUE(store->entries().isEmpty());
        EXPECT_FALSE(defaults->contains(SaylorenMemoryStore::entriesKey));
        // The copy keeps the value's own JSON kind: a number stays a number and text stays text.
        EXPECT_EQ(defaults->value(SaylorenMemoryStore::unreadableEntriesKey), stored);
        EXPECT_EQ(warnings().size(), 1);

        dictate(*store, memoryEntry(QStringLiteral("new words")));
        store = restart(store);
        EXPECT_EQ(store->entries().size(), 1);
        EXPECT_EQ(defaults->value(SaylorenMemoryStore::unreadableEntriesKey), stored);
    }
}

TEST_F(SaylorenMemoryStoreTest, ClearingForgetsEverythingAndEveryCopySetAside)
{
    // Large enough for the copy set aside to live in a file of its own.
    const QString said = QStringLiteral("confidential words ").repeated(1000);
    // The text alone is 19,000 characters. The trailing 1 is no entry, which makes the list partly
    // unreadable and forces the copy that clearing must find.
    defaults->setData(SaylorenMemoryStore::entriesKey, memoryJson({ memoryEntryJson(memoryEntry(said)), 1 }));
    // Copies set aside from the task list, one of them with a further suffix. Clearing must remove
    // both, yet leave the two keys set next, which are no copies.
    defaults->setData(QStringLiteral("commitmentMemoryDataCorrupt-1767225600"), "[{\"title\":\"call the bank\"}]");
    defaults->setData(QStringLiteral("commitmentMemoryDataCorrupt-1767225600-2"), "{");
    defaults->setData(QStringLiteral("commitmentMemoryData"), "[]");
    defaults->setBool(QStringLiteral("hasCompletedOnboarding"), true);
    auto store = open();
    ASSERT_TRUE(defaults->contains(SaylorenMemoryStore::unreadableEntriesKey));
    defaults->flush();
    ASSERT_TRUE(QFile::exists(defaults->separateFilePath(SaylorenMemoryStore::unreadableEntriesKey)));
    // A value file the preferences could not read at an earlier start, moved aside by them.
    QFile movedAside(
        defaults->separateFilePath(SaylorenMemoryStore::entriesKey) + QStringLiteral(".corrupt-1767225600"));
    ASSERT_TRUE(movedAside.open(QIODevice::WriteOnly));
    movedAside.write("confidential words, cut short");
    movedAside.close();
    // A journal copied aside at an earlier start, and the journal itself.
    dictate(*store, memoryEntry(QStringLiteral("confidential plans")));
    // Created after the store was opened, so clearing has to look for copies on the disk and
    // cannot rely on what it found at the start.
    QFile journalAside(journal() + QStringLiteral(".corrupt-1"));
    ASSERT_TRUE(journalAside.open(QIODevice::WriteOnly));
    journalAside.write("{\"text\":\"confidential words\"}\n#");
    journalAside.close();
    // Connected after the dictation, so the count holds just what clearing emits; it must tell its
    // listeners once.
    int changes = 0;
    QObject::connect(store.get(), &SaylorenMemoryManager::coachInsightChanged, [&] { ++changes; });

    env.clock().advance(5000);
    store->clearMemory();
    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_EQ(store->profile(), SaylorenProfile::empty(env.clock().now()));
    EXPECT_FALSE(store->coachInsight());
    EXPECT_EQ(changes, 1);
    // The store hands the clearing of tasks to their manager. The fake records the call, which is
    // why commitmentMemoryData is still among the keys below.
    EXPECT_EQ(tasks.calls, QStringList({ "CommitmentMemoryManager.clearAll" }));
    // Gone from the disk before the erase goes on, not after the writer's next turn.
    EXPECT_FALSE(QFile::exists(journal()));
    EXPECT_FALSE(journalAside.exists());
    EXPECT_EQ(SaylorenMemoryStore::decodeProfile(*defaults->data(SaylorenMemoryStore::profileKey)), store->profile());
    QStringList left = defaults->keys();
    left.sort();
    EXPECT_EQ(left, QStringList({ "commitmentMemoryData", "hasCompletedOnboarding", SaylorenMemoryStore::profileKey }));

    store = restart(store);
    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_EQ(store->coachInsight()->message, QStringLiteral("Start dictating to build your Sayloren profile."));
    // The memory fills again from nothing.
    dictate(*store, memoryEntry(QStringLiteral("after the erase")));
    // This unnamed store lives until the end of the statement and leaves `store` null. The next
    // restart can take that null pointer, since resetting it does nothing.
    EXPECT_EQ(restart(store)->entries().size(), 1);
    store = restart(store);
    store->clearMemory();
    // Nothing that was said or found is left on the disk.
    QDirIterator files(env.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QByteArray contents = file.readAll();
        EXPECT_FALSE(contents.contains("confidential") || contents.contains("call the bank"))
            << file.fileName().toStdString();
    }
}

// The list an earlier version kept in the preferences moves into the journal at the first start and
// goes from the preferences; later starts read the journal and write nothing.
TEST_F(SaylorenMemoryStoreTest, AnEarlierListMovesIntoTheJournalOnce)
{
    QList<SaylorenMemoryEntry> entries;
    // The text is repeated before arg() fills it in; arg() replaces all eight %1 markers at once,
    // so each copy carries the number.
    for (int i = 0; i < 60; ++i)
        entries.prepend(memoryEntry(QStringLiteral("earlier budget dictation %1 ").repeated(8).arg(i)));
    defaults->setData(SaylorenMemoryStore::entriesKey, SaylorenMemoryStore::encodeEntries(entries));
    defaults->flush();
    // Checks the premise: the list must be large enough to live in a file of its own, or the later
    // check that this file is gone would prove nothing.
    ASSERT_TRUE(QFile::exists(defaults->separateFilePath(SaylorenMemoryStore::entriesKey)));

    auto store = open();
    EXPECT_EQ(store->entries(), entries);
    EXPECT_EQ(store->profile().totalTranscriptions, 60);
    EXPECT_FALSE(defaults->contains(SaylorenMemoryStore::entriesKey));
    const QByteArray moved = journalBytes();
    EXPECT_EQ(moved, SaylorenMemoryStore::Journal::encodeItems(entries));
    // The key is gone already, but its file is checked only after the flush has brought the disk
    // up to date.
    defaults->flush();
    EXPECT_FALSE(QFile::exists(defaults->separateFilePath(SaylorenMemoryStore::entriesKey)));

    store = restart(store);
    EXPECT_EQ(store->entries(), entries);
    EXPECT_EQ(journalBytes(), moved);

    // A crash between the journal's first write and the removal of the earlier list leaves both: the
    // journal already holds the list.
    defaults->setData(SaylorenMemoryStore::entriesKey, SaylorenMemoryStore::encodeEntries({ entries.first() }));
    store = restart(store);
    EXPECT_EQ(store->entries(), entries);
    EXPECT_FALSE(defaults->contains(SaylorenMemoryStore::entriesKey));
    EXPECT_EQ(journalBytes(), moved);
    EXPECT_TRUE(warnings().isEmpty());
    // One that does not read is copied aside all the same before it goes.
    defaults->setData(SaylorenMemoryStore::entriesKey, "[{\"id\":");
    store = restart(store);
    EXPECT_EQ(store->entries(), entries);
    EXPECT_EQ(defaults->data(SaylorenMemoryStore::unreadableEntriesKey), QByteArray("[{\"id\":"));
    EXPECT_EQ(warnings().size(), 1);
}

// A forgotten entry, or one the list loses, is gone after a restart, and its words are gone from the
// disk: the journal is written whole without it.
TEST_F(SaylorenMemoryStoreTest, ForgottenAndDeletedEntriesStayGoneWithTheirWords)
{
    auto store = open();
    const SaylorenMemoryEntry first = memoryEntry(QStringLiteral("alpha plans"));
    const SaylorenMemoryEntry secret = memoryEntry(QStringLiteral("zorblat secret words"));
    const SaylorenMemoryEntry third = memoryEntry(QStringLiteral("gamma notes"));
    // The made-up word stands in the text and in the window title, since both fields must leave
    // the disk. Such words occur nowhere else, so finding one can only mean a leftover.
    SaylorenMemoryEntry deleted = memoryEntry(QStringLiteral("kelpwhistle draft"));
    deleted.windowTitle = QStringLiteral("kelpwhistle.txt");
    for (const SaylorenMemoryEntry& entry : { first, secret, third, deleted })
        dictate(*store, entry);

    // The second identifier belongs to no entry and must be passed over without effect.
    store->forgetEntries({ secret.id, QUuid::createUuid() });
    QList<SaylorenMemoryEntry> kept = store->entries();
    ASSERT_EQ(kept, (QList<SaylorenMemoryEntry> { deleted, third, first }));
    // The second way to lose an entry: setEntries gets only the shortened list, so nothing names
    // the entry that went.
    kept.removeFirst();
    store->setEntries(kept);
    store->saveEntries();
    store->waitForWrites();
    EXPECT_FALSE(journalBytes().contains("zorblat"));
    EXPECT_FALSE(journalBytes().contains("kelpwhistle"));

    store = restart(store);
    EXPECT_EQ(store->entries(), (QList<SaylorenMemoryEntry> { third, first }));
    EXPECT_FALSE(store->profile().frequentTopics.contains(QStringLiteral("zorblat")));
}

// A crash mid-write leaves a torn last record, which costs only that dictation and is not kept. A
// damaged earlier record costs only itself; the journal is first copied aside, and the copy is one of
// the copies Erase Everything removes.
TEST_F(SaylorenMemoryStoreTest, ADamagedJournalKeepsEveryWholeRecord)
{
    const SaylorenMemoryEntry a = memoryEntry(QStringLiteral("alpha")), b = memoryEntry(QStringLiteral("bravo")),
                              c = memoryEntry(QStringLiteral("charlie"));
    const QByteArray base = SaylorenMemoryStore::Journal::encodeItems({ a, b });
    // The edit inserts c at position 0 and removes nothing, so a and b from the base read back as
    // c, a, b.
    const QByteArray whole = base + SaylorenMemoryStore::Journal::encodeEdits({ { 0, {}, { c } } });
    QByteArray earlierDamaged = whole;
    // Overwrites the first byte after the first line end, which begins b's record. That line is no
    // longer JSON, while the lines of a and c stay whole.
    earlierDamaged[base.indexOf('\n') + 1] = '#';
    const struct
    {
        const char* name;
        QByteArray bytes;
        QList<SaylorenMemoryEntry> read;
        bool copied;
    } cases[] = {
        { "whole", whole, { c, a, b }, false },
        { "last record torn", whole.chopped(9), { a, b }, false },
        { "last line end missing", whole.chopped(1), { c, a, b }, false },
        { "earlier record damaged", earlierDamaged, { c, a }, true },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ErrorLogger::shared().clearLogs();
        eraseStores();
        QFile file(journal());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(test.bytes);
        file.close();

        auto store = open();
        EXPECT_EQ(store->entries(), test.read);
        EXPECT_EQ(warnings().size(), test.copied ? 1 : 0);
        const SaylorenMemoryEntry next = memoryEntry(QStringLiteral("next dictation"));
        // Writing after the damage matters most where the last line is torn or lacks its end: a
        // record appended straight behind it would merge with it, and both would be lost at the
        // restart.
        dictate(*store, next);
        store = restart(store);
        EXPECT_EQ(store->entries(), QList<SaylorenMemoryEntry> { next } + test.read);
        EXPECT_FALSE(SaylorenMemoryStore::Journal::parse(journalBytes()).damaged);

        // Only the journal's path is given; the other three stay empty, so no other store's files
        // enter the search.
        SetAsideCopies::StoreFiles files { {}, {}, {}, journal() };
        const QList<SetAsideCopies::Copy> copies = SetAsideCopies(*defaults, files).find();
        ASSERT_EQ(copies.size(), test.copied ? 1 : 0);
        if (!test.copied)
            continue;
        EXPECT_EQ(copies.first().store, SetAsideCopies::Store::memory);
        QFile copy(copies.first().path);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        // The copy equals the bytes from before the start, although a dictation followed, so it
        // was taken before the store changed the journal.
        EXPECT_EQ(copy.readAll(), test.bytes);
        EXPECT_EQ(SetAsideCopies(*defaults, files).eraseAll(), QList<SetAsideCopies::Copy>());
        EXPECT_FALSE(copy.exists());
    }
}

// Lines of changes are folded into a whole list once they hold more than the bound allows; whatever
// the journal holds reads back as the memory was.
TEST_F(SaylorenMemoryStoreTest, CompactionKeepsEveryEntry)
{
    // Lines that record a change begin with the "edits" key, and lines that hold an entry of the
    // whole list do not, so this prefix tells the two apart.
    const auto changeLines = [this] {
        const QList<QByteArray> lines = journalLines();
        return std::count_if(
            lines.cbegin(), lines.cend(), [](const QByteArray& line) { return line.startsWith("{\"edits\""); });
    };
    auto store = open();
    // Uses add and not dictate, because the journal does not depend on the profile and 700
    // rebuilds would serve no purpose here.
    for (int i = 0; i < 700; ++i)
        add(*store, memoryEntry(QStringLiteral("dictation %1").arg(i)));
    store->waitForWrites();
    using MemoryList = JournaledList<SaylorenMemoryEntry, SaylorenMemoryStore::EntryCodec>;
    // The bound depends on the length of the list. Without folding there would be 700 lines of
    // changes.
    EXPECT_LE(changeLines(), MemoryList::editedItemsBeforeRewrite(700));
    EXPECT_EQ(SaylorenMemoryStore::Journal::parse(journalBytes()).items, store->entries());

    // A forgotten entry folds them at once.
    store->forgetEntries({ store->entries()[350].id });
    for (int i = 0; i < 10; ++i)
        add(*store, memoryEntry(QStringLiteral("later %1").arg(i)));
    store->waitForWrites();

    // Forgetting one of 700 entries rewrites the journal as 699 lines with no changes. The ten
    // later additions follow as one line each, which makes 709.
    EXPECT_EQ(changeLines(), 10);
    EXPECT_EQ(journalLines().size(), 709);
    EXPECT_EQ(SaylorenMemoryStore::Journal::parse(journalBytes()).items, store->entries());
    // Copied first, because the restart destroys the store that holds the list.
    const QList<SaylorenMemoryEntry> entries = store->entries();
    EXPECT_EQ(restart(store)->entries(), entries);
}

} // namespace
