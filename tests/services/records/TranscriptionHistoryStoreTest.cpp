#include "services/records/TranscriptionHistoryStore.h"

#include "core/Identifiers.h"
#include "platform/UserDefaults.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <sys/stat.h>

namespace {

unsigned mode(const QString& path)
{
    struct stat info
    { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class TranscriptionHistoryStoreTest : public testing::Test
{
protected:
    std::unique_ptr<TranscriptionHistoryStore> makeStore()
    {
        return std::make_unique<TranscriptionHistoryStore>(TranscriptionHistoryStore::Dependencies { defaults, folder,
            [this](const QString& original, const QString& edited) { learned << original + " -> " + edited; } });
    }
    // The store as the next start of the program finds it.
    std::unique_ptr<TranscriptionHistoryStore> restart()
    {
        defaults.flush();
        defaults.reload();
        return makeStore();
    }
    void storeRaw(const QByteArray& bytes)
    {
        defaults.setData(TranscriptionHistoryStore::historyKey, bytes);
        defaults.flush();
    }
    QJsonArray storedArray()
    {
        return QJsonDocument::fromJson(defaults.data(TranscriptionHistoryStore::historyKey).value_or("")).array();
    }
    QString recording(const QString& name, const QByteArray& bytes = "audio")
    {
        QDir().mkpath(folder);
        const QString path = folder + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    static TranscriptionHistoryItem item(const QString& text, std::optional<QString> audio = std::nullopt)
    {
        return { QUuid::createUuid(), QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 250), Qt::UTC), 2.5, text,
            std::move(audio), text + " (original)", std::nullopt, std::nullopt, text + " (raw)", std::nullopt };
    }

    TestEnvironment env;
    UserDefaults defaults { env.path("config/preferences.json"), env.clock() };
    QString folder = env.path("data/Sayloren/Recordings");
    QStringList learned;
};

TEST_F(TranscriptionHistoryStoreTest, ItemsSurviveARestartInTheirStoredForm)
{
    auto store = makeStore();
    EXPECT_TRUE(store->transcriptions().isEmpty());
    EXPECT_FALSE(defaults.contains(TranscriptionHistoryStore::historyKey));

    TranscriptionHistoryItem full = item("full", folder + "/A.caf");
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
    const QList<TranscriptionHistoryItem> items { item("bare"), full };
    store->setTranscriptions(items);
    store->saveHistory();

    EXPECT_EQ(restart()->transcriptions(), items);
    const QJsonArray array = storedArray();
    const QJsonObject bare = array.at(0).toObject();
    EXPECT_EQ(bare.value("id").toString(), Identifiers::uuidString(items[0].id));
    for (const char* key : { "audioFilePath", "translatedText", "detectedLanguage", "processingMetadata" })
        EXPECT_FALSE(bare.contains(key)) << key;
    EXPECT_EQ(array.at(1).toObject().value("date"), QJsonValue(0.0));
}

// What each reader of the stored form accepts; an item that fails is left out on its own.
TEST_F(TranscriptionHistoryStoreTest, ReadingRulesOfOneItem)
{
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
    for (const char* key : { "id", "date", "duration", "text", "originalText", "rawTranscriptionText" }) {
        QJsonObject object = valid;
        object.remove(key);
        EXPECT_FALSE(TranscriptionHistoryStore::decodeItem(object)) << key;
    }
}

// One unreadable item must not cost the rest of the history, and what could not be read survives
// the next dictation's save.
TEST_F(TranscriptionHistoryStoreTest, AnUnreadableItemIsLeftOutAndTheStoredValueKeptAside)
{
    const TranscriptionHistoryItem first = item("first");
    const TranscriptionHistoryItem last = item("last");
    QJsonObject broken = TranscriptionHistoryStore::encodeItem(item("broken"));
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
    const Case cases[] = {
        { "one bad item", stored, { first, last } },
        { "not JSON", "[{\"id\":", {} },
        { "not a list", "{}", {} },
    };
    for (const Case& c : cases) {
        defaults.remove(TranscriptionHistoryStore::historyKey + ".corrupt");
        storeRaw(c.bytes);
        auto store = restart();
        EXPECT_EQ(store->transcriptions(), c.readable) << c.name;

        QList<TranscriptionHistoryItem> items = store->transcriptions();
        items.prepend(item("new dictation"));
        store->setTranscriptions(items);
        store->saveHistory();
        EXPECT_EQ(restart()->transcriptions(), items) << c.name;
        EXPECT_EQ(defaults.data(TranscriptionHistoryStore::historyKey + ".corrupt"), c.bytes) << c.name;
    }

    // A value of another kind than data is kept too, and the list stays as it was.
    defaults.setString(TranscriptionHistoryStore::historyKey, "text");
    auto store = restart();
    EXPECT_TRUE(store->transcriptions().isEmpty());
    EXPECT_EQ(defaults.value(TranscriptionHistoryStore::historyKey + ".corrupt-"
                  + QString::number(env.clock().now().toSecsSinceEpoch())),
        QJsonValue("text"));
}

TEST_F(TranscriptionHistoryStoreTest, FiguresThatAreNotFiniteAreNeverWritten)
{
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
    store->setTranscriptions({ odd, item("plain") });
    store->saveHistory();

    const QJsonObject written = storedArray().at(0).toObject().value("processingMetadata").toObject();
    EXPECT_EQ(written.keys(), (QStringList { "textInsertionLatency", "usedFallback", "userEdited" }));
    const QList<TranscriptionHistoryItem> reloaded = restart()->transcriptions();
    ASSERT_EQ(reloaded.size(), 2);
    EXPECT_EQ(reloaded[0].duration, 0.0);
    TranscriptionProcessingMetadata expected;
    expected.textInsertionLatency = 0.5;
    EXPECT_EQ(reloaded[0].processingMetadata, expected);
    EXPECT_FALSE(defaults.contains(TranscriptionHistoryStore::historyKey + ".corrupt"));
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
        store->setTranscriptions({ item("other"), stored });
        store->updateText(stored, c.edited);
        EXPECT_EQ(learned, c.learned) << c.name;

        const TranscriptionHistoryItem edited = restart()->transcriptions().at(1);
        EXPECT_EQ(edited.text, c.edited) << c.name;
        EXPECT_EQ(edited.rawTranscriptionText, c.raw) << c.name;
        TranscriptionProcessingMetadata onlyEdited;
        onlyEdited.userEdited = true;
        EXPECT_EQ(edited.processingMetadata, onlyEdited) << c.name;
    }

    // An item no longer stored still teaches the learner; nothing is saved.
    learned.clear();
    auto store = makeStore();
    int saves = 0;
    QObject::connect(&defaults, &UserDefaults::valueChanged, [&](const QString&) { ++saves; });
    store->updateText(item("gone"), "edited");
    EXPECT_EQ(learned, QStringList { "gone (raw) -> edited" });
    EXPECT_EQ(saves, 0);
}

TEST_F(TranscriptionHistoryStoreTest, DeletingItemsAndTheirRecordings)
{
    TranscriptionHistoryItem twice = item("twice", recording("A.caf"));
    TranscriptionHistoryItem kept = item("kept", recording("B.caf"));
    TranscriptionHistoryItem audioOnly = item("audio only", recording("C.caf"));
    auto store = makeStore();
    store->setTranscriptions({ twice, kept, twice, audioOnly });
    EXPECT_EQ(store->totalAudioSize(), 20);
    QFile::remove(folder + "/B.caf");
    EXPECT_EQ(store->totalAudioSize(), 15);

    store->deleteTranscription(twice);
    store->deleteAudio(audioOnly);
    EXPECT_FALSE(QFile::exists(*twice.audioFilePath));
    EXPECT_FALSE(QFile::exists(*audioOnly.audioFilePath));
    audioOnly.audioFilePath.reset();
    EXPECT_EQ(restart()->transcriptions(), (QList<TranscriptionHistoryItem> { kept, audioOnly }));

    // The file of an item removed meanwhile still goes; the history is not saved again.
    int saves = 0;
    QObject::connect(&defaults, &UserDefaults::valueChanged, [&](const QString&) { ++saves; });
    const TranscriptionHistoryItem removed = item("removed", recording("D.caf"));
    store->deleteAudio(removed);
    EXPECT_FALSE(QFile::exists(*removed.audioFilePath));
    EXPECT_EQ(saves, 0);

    const TranscriptionHistoryItem last = item("last", recording("E.caf"));
    store->setTranscriptions({ last, item("no audio") });
    store->clearAll();
    EXPECT_FALSE(QFile::exists(*last.audioFilePath));
    EXPECT_TRUE(restart()->transcriptions().isEmpty());
    EXPECT_EQ(storedArray(), QJsonArray());
}

// Paths come from stored data; a file outside the recordings folder is never removed.
TEST_F(TranscriptionHistoryStoreTest, NoFileOutsideTheRecordingsFolderIsRemoved)
{
    QDir().mkpath(folder + "/sub");
    // Through a link in the folder, ".." leads where the link's target is, not back to the folder.
    QDir().mkpath(env.path("elsewhere/inner"));
    ASSERT_TRUE(QFile::link(env.path("elsewhere/inner"), folder + "/link"));
    const QStringList outside { env.path("data/Sayloren/elsewhere.caf"), folder + "/../escaped.caf",
        folder + "/sub/nested.caf", env.path("data/Sayloren/RecordingsTwin.caf"), folder + "/link/../linked.caf" };
    for (const QString& path : outside) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    }
    QList<TranscriptionHistoryItem> items;
    for (const QString& path : outside)
        items << item("outside", path);
    items << item("relative", QStringLiteral("Recordings/x.caf"));

    auto store = makeStore();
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
    EXPECT_EQ(store->saveAudio("second", fileId), path);
    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "second");
    EXPECT_EQ(mode(folder), 0700);

    // A file where the folder should be: the write fails and says so.
    QDir(folder).removeRecursively();
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    EXPECT_EQ(store->saveAudio("third", fileId), std::nullopt);
}

TEST_F(TranscriptionHistoryStoreTest, RetranscriptionLatencyAndPathChangesFindTheFirstItemWithTheId)
{
    TranscriptionHistoryItem target = item("target", folder + "/A.caf");
    TranscriptionProcessingMetadata edited;
    edited.userEdited = true;
    target.processingMetadata = edited;
    TranscriptionHistoryItem bare = item("bare");
    auto store = makeStore();
    store->setTranscriptions({ target, bare, target });

    TranscriptionProcessingMetadata fresh;
    fresh.transcriptionModel = "large";
    store->applyRetranscription(target.id, "new text", "new raw", fresh);
    store->recordInsertionLatency(
        bare.id, [](TranscriptionProcessingMetadata& m, double latency) { m.textInsertionLatency = latency; }, 0.25);
    store->clearAudioPath(target.id);
    store->clearAudioPath(QUuid::createUuid());

    const QList<TranscriptionHistoryItem> reloaded = restart()->transcriptions();
    ASSERT_EQ(reloaded.size(), 3);
    EXPECT_EQ(reloaded[0].text, "new text");
    EXPECT_EQ(reloaded[0].rawTranscriptionText, "new raw");
    EXPECT_EQ(reloaded[0].originalText, target.originalText);
    // The new metadata replaces the old whole, the edit mark included.
    EXPECT_EQ(reloaded[0].processingMetadata, fresh);
    EXPECT_EQ(reloaded[0].audioFilePath, std::nullopt);
    EXPECT_EQ(reloaded[2], target);
    TranscriptionProcessingMetadata latency;
    latency.textInsertionLatency = 0.25;
    EXPECT_EQ(reloaded[1].processingMetadata, latency);
}

// A new dictation rewrites the history's own file; the preferences file stays as it was.
TEST_F(TranscriptionHistoryStoreTest, ADictationRewritesOnlyTheHistoryFile)
{
    defaults.setBool("keepAudioHistory", true);
    auto store = makeStore();
    QList<TranscriptionHistoryItem> items;
    for (int i = 0; i < 200; ++i)
        items << item(QStringLiteral("dictation %1").arg(i));
    store->setTranscriptions(items);
    store->saveHistory();
    defaults.flush();

    const QString preferences = defaults.filePath();
    const QString history = defaults.separateFilePath(TranscriptionHistoryStore::historyKey);
    const QDateTime old(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    for (const QString& path : { preferences, history }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    items.prepend(item("one more"));
    store->setTranscriptions(items);
    store->saveHistory();
    env.clock().advance(UserDefaults::kWriteDelayMs);

    EXPECT_EQ(QFileInfo(preferences).lastModified(), old);
    EXPECT_NE(QFileInfo(history).lastModified(), old);
    EXPECT_EQ(restart()->transcriptions().first().text, "one more");
}

} // namespace
