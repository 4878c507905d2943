// A process killed at a random moment while it writes a store leaves the store whole: the old
// version or the new one, never a mix and never a file the next start has to set aside.
#include "platform/UserDefaults.h"
#include "services/memory/SaylorenMemoryStore.h"
#include "services/notices/ErrorLogger.h"
#include "services/records/CloudUsageMeter.h"
#include "support/HelperProcess.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

constexpr int kKills = 12;

// The helper's large value of a generation (kept in a file of its own).
QByteArray payload(qint64 generation)
{
    const QByteArray unit = QByteArray::number(generation) + ';';
    return unit.repeated(int(UserDefaults::kSeparateFileBytes / unit.size()) + 2);
}

QByteArray readStoreFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Starts the writer, lets it run for a random moment after its first write and kills it.
void killWhileWriting(const QString& kind, const QString& path)
{
    HelperProcess writer(QStringLiteral("store_writer_helper"), { kind, path });
    ASSERT_EQ(writer.readLine(), QStringLiteral("ready"));
    QThread::usleep(QRandomGenerator::global()->bounded(1, 60'000));
    writer.kill();
}

class CrashDuringWriteTest : public testing::Test
{
protected:
    TestEnvironment env;
};

TEST_F(CrashDuringWriteTest, PreferencesAndTheirValueFilesAreAlwaysWhole)
{
    qint64 latest = 0;
    for (int round = 0; round < kKills; ++round) {
        SCOPED_TRACE(round);
        const QString folder = env.path(QStringLiteral("prefs-%1").arg(round));
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/preferences.json");
        killWhileWriting(QStringLiteral("defaults"), path);

        QJsonParseError error {};
        const QJsonObject stored = QJsonDocument::fromJson(readStoreFile(path), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << "the preferences file was cut off";
        const qint64 generation = stored.value("generation").toInteger();
        ASSERT_GE(generation, 1);
        latest = std::max(latest, generation);
        EXPECT_EQ(stored.value("check").toString(), QString::number(generation));

        UserDefaults defaults(path);
        EXPECT_EQ(defaults.integerValue("generation"), generation);
        // The value file is written before the preferences that refer to it: it may be one
        // generation ahead, never behind and never mixed.
        const QByteArray history = defaults.data("history").value_or(QByteArray());
        EXPECT_TRUE(history == payload(generation) || history == payload(generation + 1))
            << "value file of generation " << generation << " holds " << history.left(20).toStdString();
        EXPECT_TRUE(QDir(folder).entryList({ "*.corrupt-*" }).isEmpty()) << "a file had to be set aside";
    }
    // Kills that all land before the writer's second write would prove nothing.
    EXPECT_GT(latest, 2) << "no kill landed after the writer's first writes";
}

TEST_F(CrashDuringWriteTest, TheUsageLogIsAlwaysWhole)
{
    qsizetype longest = 0;
    for (int round = 0; round < kKills; ++round) {
        SCOPED_TRACE(round);
        const QString path = env.path(QStringLiteral("meter-%1/usage-meter.json").arg(round));
        killWhileWriting(QStringLiteral("meter"), path);

        const auto records = CloudUsageMeter::decode(readStoreFile(path));
        ASSERT_TRUE(records.has_value()) << "the log was cut off";
        ASSERT_FALSE(records->isEmpty());
        longest = std::max(longest, records->size());
        for (qsizetype i = 0; i < records->size(); ++i)
            EXPECT_EQ(records->at(i).seconds, double(i + 1)) << "record " << i;
        CloudUsageMeter meter(path, 1'000'000, env.clock());
        EXPECT_EQ(meter.records(), *records);
        EXPECT_TRUE(QDir(QFileInfo(path).path()).entryList({ "*.corrupt-*" }).isEmpty());
    }
    EXPECT_GT(longest, 2) << "no kill landed after the writer's first writes";
}

// The memory's journal killed mid-append or mid-compaction: the next start reads every dictation
// whose record was whole, newest first and without a gap, and sets nothing aside for a torn last one.
TEST_F(CrashDuringWriteTest, TheMemoryKeepsEveryWholeRecord)
{
    qsizetype longest = 0;
    for (int round = 0; round < kKills; ++round) {
        SCOPED_TRACE(round);
        const QString folder = env.path(QStringLiteral("memory-%1").arg(round));
        QDir().mkpath(folder);
        const QString preferences = folder + QStringLiteral("/preferences.json");
        killWhileWriting(QStringLiteral("memory"), preferences);

        UserDefaults defaults(preferences, env.clock());
        ErrorLogger log(defaults, env.clock());
        SaylorenMemoryStore memory({ defaults, env.clock(), log });
        memory.waitForWrites();
        const QList<SaylorenMemoryEntry> entries = memory.entries();
        ASSERT_FALSE(entries.isEmpty());
        longest = std::max(longest, entries.size());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const qint64 generation = entries.size() - i;
            EXPECT_EQ(entries[i].text, QString::number(generation)) << "entry " << i;
            EXPECT_EQ(entries[i].duration, double(generation)) << "entry " << i;
        }
        EXPECT_TRUE(log.logs().isEmpty());
        EXPECT_TRUE(QDir(folder).entryList({ "*.corrupt-*" }).isEmpty()) << "the journal had to be set aside";
    }
    EXPECT_GT(longest, 2) << "no kill landed after the writer's first writes";
}

} // namespace
