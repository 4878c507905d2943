#include "services/memory/SaylorenMemoryStore.h"

#include "core/Identifiers.h"
#include "platform/UserDefaults.h"
#include "services/notices/ErrorLogger.h"
#include "support/QtWarnings.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakeMemoryServices.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <memory>

namespace {

SaylorenMemoryEntry memoryEntry(const QString& text, std::optional<QString> model = QStringLiteral("ggml-base.en"))
{
    return { QUuid::createUuid(), QDateTime(QDate(2026, 3, 4), QTime(9, 15, 30, 250), Qt::UTC), text, 4.5,
        std::move(model), QStringLiteral("Local Whisper"), false, false, false, QStringLiteral("Text Editor"),
        QStringLiteral("notes.txt") };
}

QJsonObject memoryEntryJson(const SaylorenMemoryEntry& entry)
{
    return QJsonDocument::fromJson(SaylorenMemoryStore::encodeEntries({ entry })).array().first().toObject();
}

QByteArray memoryJson(const QJsonArray& array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

class SaylorenMemoryStoreTest : public testing::Test
{
protected:
    std::unique_ptr<SaylorenMemoryStore> open()
    {
        return std::make_unique<SaylorenMemoryStore>(
            SaylorenMemoryStore::Dependencies { *defaults, env.clock(), ErrorLogger::shared(), &tasks });
    }

    // The next start of the program: the preferences as the disk holds them, and a new store on them.
    std::unique_ptr<SaylorenMemoryStore> restart(std::unique_ptr<SaylorenMemoryStore>& store)
    {
        store.reset();
        defaults->flush();
        defaults = std::make_unique<UserDefaults>(defaults->filePath(), env.clock());
        return open();
    }

    // One dictation as the session records it.
    static void dictate(SaylorenMemoryManager& memory, const SaylorenMemoryEntry& entry)
    {
        QList<SaylorenMemoryEntry> entries = memory.entries();
        entries.prepend(entry);
        memory.setEntries(entries);
        memory.saveEntries();
        memory.rebuildProfile();
        memory.refreshCoachInsight();
    }

    QList<LogEntry> warnings() const
    {
        QList<LogEntry> found;
        for (const LogEntry& entry : ErrorLogger::shared().logs()) {
            if (entry.category == SaylorenMemoryStore::logCategory)
                found << entry;
        }
        return found;
    }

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
    EXPECT_FALSE(defaults->contains(SaylorenMemoryStore::entriesKey));
    EXPECT_FALSE(defaults->contains(SaylorenMemoryStore::unreadableEntriesKey));
}

TEST_F(SaylorenMemoryStoreTest, EntriesProfileAndHintSurviveARestart)
{
    auto store = open();
    SaylorenMemoryEntry bare = memoryEntry(QStringLiteral("first budget draft"), std::nullopt);
    bare.provider = bare.frontmostApp = bare.windowTitle = std::nullopt;
    dictate(*store, bare);
    // Text that JSON must escape, and text it must not.
    const SaylorenMemoryEntry full
        = memoryEntry(QStringLiteral("budget review \"tomorrow\" C:\\notes\n\tnext\r\x01 caf\u00e9 \u2028 \U0001F600"));
    dictate(*store, full);
    const SaylorenProfile profile = store->profile();
    EXPECT_EQ(profile.totalTranscriptions, 2);
    EXPECT_EQ(profile.frequentTopics.first(), QStringLiteral("budget"));

    // Absent optionals leave their keys out; identifiers are upper-case; dates keep their fraction.
    const QJsonArray stored = QJsonDocument::fromJson(*defaults->data(SaylorenMemoryStore::entriesKey)).array();
    ASSERT_EQ(stored.size(), 2);
    const QJsonObject bareJson = stored[1].toObject();
    for (const char* key : { "modelID", "provider", "frontmostApp", "windowTitle" })
        EXPECT_FALSE(bareJson.contains(QLatin1String(key))) << key;
    EXPECT_EQ(bareJson.value("id").toString(), bare.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(bareJson.value("date").toDouble(), Identifiers::secondsSinceReferenceDate(bare.date));

    env.clock().advance(60'000);
    store = restart(store);
    EXPECT_EQ(store->entries(), QList<SaylorenMemoryEntry>({ full, bare }));
    EXPECT_EQ(store->entries()[1].date.time().msec(), 250);
    // The start recomputes the profile, so only its time moves on.
    SaylorenProfile expected = profile;
    expected.lastUpdated = env.clock().now();
    EXPECT_EQ(store->profile(), expected);
    EXPECT_EQ(SaylorenMemoryStore::decodeProfile(*defaults->data(SaylorenMemoryStore::profileKey)), store->profile());
    EXPECT_EQ(store->coachInsight()->message,
        QStringLiteral("Welcome! Your Sayloren profile is being built as you dictate."));
    EXPECT_TRUE(warnings().isEmpty());
}

TEST_F(SaylorenMemoryStoreTest, ALargeMemoryIsKeptInAFileOfItsOwn)
{
    auto store = open();
    const QString sentence = QStringLiteral("please send the quarterly figures to the team before friday ");
    for (int i = 0; i < 60; ++i)
        dictate(*store, memoryEntry(sentence.repeated(6) + QString::number(i)));
    defaults->flush();

    QFile preferences(defaults->filePath());
    ASSERT_TRUE(preferences.open(QIODevice::ReadOnly));
    EXPECT_FALSE(preferences.readAll().contains("quarterly"));
    QFile own(defaults->separateFilePath(SaylorenMemoryStore::entriesKey));
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    EXPECT_TRUE(own.readAll().contains("quarterly"));

    store = restart(store);
    EXPECT_EQ(store->entries().size(), 60);
    EXPECT_TRUE(store->entries().first().text.endsWith(QStringLiteral("59")));
}

TEST_F(SaylorenMemoryStoreTest, AStoredListThatDoesNotReadWholeKeepsWhatReads)
{
    const SaylorenMemoryEntry first = memoryEntry(QStringLiteral("alpha words here"));
    const SaylorenMemoryEntry second = memoryEntry(QStringLiteral("bravo words here"));
    const QJsonObject firstJson = memoryEntryJson(first);
    const QJsonObject secondJson = memoryEntryJson(second);
    const auto without = [](QJsonObject object, const char* key) {
        object.remove(QLatin1String(key));
        return object;
    };
    const auto with = [](QJsonObject object, const char* key, const QJsonValue& value) {
        object.insert(QLatin1String(key), value);
        return object;
    };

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
                SaylorenMemoryEntry read = first;
                read.modelID.reset();
                return read;
            }() },
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorLogger::shared().clearLogs();
        for (const QString& key : defaults->keys())
            defaults->remove(key);
        defaults->setData(SaylorenMemoryStore::entriesKey, c.stored);

        auto store = open();
        EXPECT_EQ(store->entries(), c.read);
        EXPECT_EQ(store->profile().totalTranscriptions, c.read.size());
        // Loading leaves the stored list as it was; the copy aside is the whole stored value.
        EXPECT_EQ(defaults->data(SaylorenMemoryStore::entriesKey), c.stored);
        EXPECT_EQ(defaults->data(SaylorenMemoryStore::unreadableEntriesKey),
            c.setAside ? std::optional(c.stored) : std::nullopt);
        EXPECT_EQ(warnings().size(), c.setAside ? 1 : 0);
    }
}

TEST_F(SaylorenMemoryStoreTest, AfterAPartlyReadableStartANewEntryStandsFirstAndOnlyTheLatestCopyIsKept)
{
    const SaylorenMemoryEntry old = memoryEntry(QStringLiteral("kept words"));
    QJsonObject broken = memoryEntryJson(memoryEntry(QStringLiteral("secret words")));
    broken.remove(QStringLiteral("duration"));
    defaults->setData(SaylorenMemoryStore::unreadableEntriesKey, "an older unreadable list");
    const QByteArray stored = memoryJson({ memoryEntryJson(old), broken });
    defaults->setData(SaylorenMemoryStore::entriesKey, stored);

    auto store = open();
    EXPECT_EQ(defaults->data(SaylorenMemoryStore::unreadableEntriesKey), stored);
    for (const QString& key : defaults->keys())
        EXPECT_FALSE(key.startsWith(SaylorenMemoryStore::unreadableEntriesKey + u'-')) << key.toStdString();
    // The warning tells how much was kept, never what was said.
    ASSERT_EQ(warnings().size(), 1);
    EXPECT_FALSE(warnings().first().message.contains(QStringLiteral("words")));

    const SaylorenMemoryEntry fresh = memoryEntry(QStringLiteral("new words"));
    dictate(*store, fresh);
    store = restart(store);
    EXPECT_EQ(store->entries(), QList<SaylorenMemoryEntry>({ fresh, old }));
    EXPECT_EQ(defaults->data(SaylorenMemoryStore::unreadableEntriesKey), stored);
}

TEST_F(SaylorenMemoryStoreTest, AnUnreadableProfileIsReplacedAtStart)
{
    defaults->setData(SaylorenMemoryStore::profileKey, "{\"totalTranscriptions\":\"many\"}");
    defaults->setData(
        SaylorenMemoryStore::entriesKey, memoryJson({ memoryEntryJson(memoryEntry(QStringLiteral("one two three"))) }));
    auto store = open();
    EXPECT_EQ(store->profile().totalTranscriptions, 1);
    EXPECT_EQ(SaylorenMemoryStore::decodeProfile(*defaults->data(SaylorenMemoryStore::profileKey)), store->profile());

    // A count that is no whole number, or none a 64-bit integer holds, makes the profile unreadable.
    QJsonObject stored = QJsonDocument::fromJson(SaylorenMemoryStore::encodeProfile(store->profile())).object();
    for (const double count : { 2.5, 1e300, -1e300, 0x1p63 }) {
        stored.insert(QStringLiteral("totalTranscriptions"), count);
        EXPECT_FALSE(SaylorenMemoryStore::decodeProfile(QJsonDocument(stored).toJson())) << count;
    }
}

TEST_F(SaylorenMemoryStoreTest, AStoredValueThatIsNoDataIsSetAsideBeforeADictationReplacesIt)
{
    const QJsonValue kinds[] = { QStringLiteral("[{\"text\":\"an old dictation\"}]"),
        QJsonArray { QJsonObject { { "text", "an old dictation" } } }, 42 };
    for (const QJsonValue& stored : kinds) {
        SCOPED_TRACE(QJsonDocument(QJsonArray { stored }).toJson().toStdString());
        ErrorLogger::shared().clearLogs();
        for (const QString& key : defaults->keys())
            defaults->remove(key);
        defaults->setValue(SaylorenMemoryStore::entriesKey, stored);

        auto store = open();
        EXPECT_TRUE(store->entries().isEmpty());
        EXPECT_EQ(defaults->value(SaylorenMemoryStore::entriesKey), stored);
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
    defaults->setData(SaylorenMemoryStore::entriesKey, memoryJson({ memoryEntryJson(memoryEntry(said)), 1 }));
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
    int changes = 0;
    QObject::connect(store.get(), &SaylorenMemoryManager::coachInsightChanged, [&] { ++changes; });

    env.clock().advance(5000);
    store->clearMemory();
    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_EQ(store->profile(), SaylorenProfile::empty(env.clock().now()));
    EXPECT_FALSE(store->coachInsight());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(tasks.calls, QStringList({ "CommitmentMemoryManager.clearAll" }));
    EXPECT_EQ(defaults->data(SaylorenMemoryStore::entriesKey), QByteArray("[]"));
    EXPECT_EQ(SaylorenMemoryStore::decodeProfile(*defaults->data(SaylorenMemoryStore::profileKey)), store->profile());
    QStringList left = defaults->keys();
    left.sort();
    EXPECT_EQ(left,
        QStringList({ "commitmentMemoryData", "hasCompletedOnboarding", SaylorenMemoryStore::entriesKey,
            SaylorenMemoryStore::profileKey }));

    store = restart(store);
    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_EQ(store->coachInsight()->message, QStringLiteral("Start dictating to build your Sayloren profile."));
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

} // namespace
