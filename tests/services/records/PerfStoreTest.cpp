/*
 * Checks the store of per-dictation performance records: how a record is made from the monitor's
 * metrics, the statistics over a time window, and the JSON file with its cap, backups and
 * recovery. Records go in through append() and reach the disk at once; a second store over the
 * same path shows what was really kept. The preferences are shared by the fixture's stores and
 * hold the path of a damaged file that was moved aside.
 */
#include "services/records/PerfStore.h"

#include "RecordFolder.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace RecordFolder;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

class PerfStoreTest : public testing::Test
{
protected:
    QString folder() const { return env.path("data/Sayloren"); }
    QString logPath() const { return folder() + QStringLiteral("/performance-sessions.json"); }
    // Each call builds a new store that loads the log afresh, so calling it twice stands for a
    // restart.
    std::unique_ptr<PerfStore> store(int cap = 1000)
    {
        return std::make_unique<PerfStore>(logPath(), cap, defaults, env.clock());
    }
    // Takes milliseconds and divides by 1000, because the metrics hold seconds; fromMetrics()
    // multiplies again. Leaving out the enhancement gives 0 seconds, which fromMetrics() turns
    // into no value.
    PerfStore::SessionRecord record(double decodeMs, std::optional<double> enhancementMs = std::nullopt)
    {
        PerformanceMonitor::TranscriptionMetrics metrics;
        metrics.transcriptionProcessingTime = decodeMs / 1000.0;
        metrics.enhancementProcessingTime = enhancementMs.value_or(0.0) / 1000.0;
        return PerfStore::SessionRecord::fromMetrics(metrics, env.clock().now());
    }
    QList<double> decodeMsInFile(const QString& path) const
    {
        QList<double> result;
        // A file that is missing or doesn't decode gives an empty list.
        for (const auto& r : PerfStore::decode(readAll(path)).value_or(QList<PerfStore::SessionRecord>()))
            result << r.decodeMs;
        return result;
    }

    TestEnvironment env;
    UserDefaults defaults { env.path("prefs.json"), env.clock() };
};

TEST_F(PerfStoreTest, MedianAndNearestRankPercentile)
{
    QList<double> oneToTwenty;
    for (int i = 1; i <= 20; ++i)
        oneToTwenty << i;
    QList<double> oneToHundred;
    for (int i = 1; i <= 100; ++i)
        oneToHundred << i;
    // An even count takes the mean of the two middle values, (2 + 3) / 2. Input need not be
    // sorted, and values that aren't finite are left out before counting, so a list of just NaN
    // has no median.
    EXPECT_EQ(PerfStore::median({ 1, 2, 3, 4 }), 2.5);
    EXPECT_EQ(PerfStore::median({ 3, 1, 2 }), 2);
    EXPECT_EQ(PerfStore::median({ kNaN, 5, kInfinity }), 5);
    EXPECT_EQ(PerfStore::median({ kNaN }), std::nullopt);
    // The nearest rank is 0.95 x n rounded up, and the value at that place is returned without
    // interpolation: place 19 of 20, place 95 of 100, and for three values 2.85 becomes 3, the
    // largest.
    EXPECT_EQ(PerfStore::percentile95(oneToTwenty), 19);
    EXPECT_EQ(PerfStore::percentile95(oneToHundred), 95);
    EXPECT_EQ(PerfStore::percentile95({ 4, 9, 1 }), 9);
    EXPECT_EQ(PerfStore::percentile95({}), std::nullopt);
}

TEST_F(PerfStoreTest, RecordFromMetrics)
{
    PerformanceMonitor::TranscriptionMetrics metrics;
    metrics.recordingDuration = 3.5;
    metrics.transcriptionProcessingTime = 0.25;
    metrics.engineUsed = QStringLiteral("Whisper");
    metrics.modelUsed = QStringLiteral("base.en");
    PerfStore::SessionRecord plain = PerfStore::SessionRecord::fromMetrics(metrics, env.clock().now());
    EXPECT_EQ(plain.recordedAt, env.clock().now());
    EXPECT_EQ(plain.fixtureDurationSeconds, 3.5);
    EXPECT_EQ(plain.decodeMs, 250);
    EXPECT_EQ(plain.engine, QStringLiteral("Whisper"));
    EXPECT_EQ(plain.modelID, QStringLiteral("base.en"));
    EXPECT_EQ(plain.vadMethod, QStringLiteral("unknown"));
    // Without ticks or enhancement these fields are empty, not 0, so they can't be mistaken for
    // measurements.
    EXPECT_FALSE(plain.firstTickMs || plain.p50TickMs || plain.p95TickMs);
    EXPECT_FALSE(plain.enhancementMs || plain.provider);

    metrics.liveTickLatencies = { 0.2, 0.4, 0.1 };
    metrics.enhancementProcessingTime = 1.5;
    metrics.enhancementEngine = QStringLiteral("Groq");
    const PerfStore::SessionRecord ticked = PerfStore::SessionRecord::fromMetrics(metrics, env.clock().now());
    // The first tick is the first to arrive, 0.2 s, and not the smallest. Sorted, the ticks are
    // 100, 200 and 400 ms, which gives a median of 200 and a 95th percentile of 400.
    EXPECT_NEAR(*ticked.firstTickMs, 200, 1e-9);
    EXPECT_NEAR(*ticked.p50TickMs, 200, 1e-9);
    EXPECT_NEAR(*ticked.p95TickMs, 400, 1e-9);
    EXPECT_EQ(ticked.enhancementMs, 1500);
    EXPECT_EQ(ticked.provider, QStringLiteral("Groq"));
    EXPECT_NE(ticked.id, plain.id);

    // Values no JSON file could hold, or that make no sense, become 0.
    metrics.recordingDuration = kNaN;
    metrics.transcriptionProcessingTime = -1;
    metrics.enhancementProcessingTime = kInfinity;
    const PerfStore::SessionRecord odd = PerfStore::SessionRecord::fromMetrics(metrics, env.clock().now());
    EXPECT_EQ(odd.fixtureDurationSeconds, 0);
    EXPECT_EQ(odd.transcriptionSeconds, 0);
    EXPECT_EQ(odd.decodeMs, 0);
    // An infinite enhancement time becomes 0 first and so ends up as no value, like a dictation
    // without enhancement.
    EXPECT_FALSE(odd.enhancementMs);
}

TEST_F(PerfStoreTest, AggregateOverAWindow)
{
    const auto perf = store();
    EXPECT_EQ(perf->aggregate(env.clock().now()), PerfStore::Aggregate {});

    perf->append(record(100, 40));
    const QDateTime since = env.clock().now().addSecs(60);
    env.clock().setNow(since);
    perf->append(record(300));
    perf->append(record(200, 80));
    // A NaN decode time is stored as 0 and still counts, so the window holds 0, 200 and 300 ms:
    // the median is 200 and the 95th percentile 300. Just one of the three has an enhancement
    // time, so both of those figures are 80.
    perf->append(record(kNaN));
    const PerfStore::Aggregate window = perf->aggregate(since);
    EXPECT_EQ(window.count, 3) << "a record at the window's start counts, one before it does not";
    EXPECT_EQ(window.medianDecodeMs, 200);
    EXPECT_EQ(window.p95DecodeMs, 300);
    EXPECT_EQ(window.medianEnhancementMs, 80);
    EXPECT_EQ(window.p95EnhancementMs, 80);
}

TEST_F(PerfStoreTest, RecordsSurviveARestartWithWholeSeconds)
{
    // Gives the record a time with a fraction of a second, which the file doesn't keep.
    env.clock().setNow(env.clock().now().addMSecs(250));
    PerfStore::SessionRecord first = record(120, 30);
    first.vadDecisionCounts = { { QStringLiteral("speech"), 3 } };
    first.agreementDisposition = QStringLiteral("agreed");
    store()->append(first);

    const QList<PerfStore::SessionRecord> reloaded = store()->records();
    ASSERT_EQ(reloaded.size(), 1);
    PerfStore::SessionRecord expected = first;
    expected.recordedAt = QDateTime::fromSecsSinceEpoch(first.recordedAt.toSecsSinceEpoch(), QTimeZone::utc());
    EXPECT_EQ(reloaded.first(), expected);
    // Guards the test itself: if the times were equal, there would have been no fraction to lose.
    EXPECT_NE(reloaded.first().recordedAt, first.recordedAt);
}

TEST_F(PerfStoreTest, CapBackupsAndALargerFile)
{
    EXPECT_EQ(store(0)->maximumRecords(), 1);
    EXPECT_EQ(store(-5)->maximumRecords(), 1);

    QList<PerfStore::SessionRecord> three { record(1), record(2), record(3) };
    ASSERT_TRUE(writeAll(logPath(), *PerfStore::encode(three)));
    // The store loads records 2 and 3 and leaves the file with all three until something is
    // appended.
    const auto perf = store(2);
    ASSERT_EQ(perf->records().size(), 2);
    EXPECT_EQ(perf->records().first().decodeMs, 2);
    EXPECT_EQ(decodeMsInFile(logPath()).size(), 3);

    perf->append(record(4));
    QStringList backups = sideFiles(folder(), "performance-sessions.backup-*.json");
    ASSERT_EQ(backups.size(), 1);
    // The backup is taken from the file and not from memory, so it still has record 1, which this
    // store had already left out on loading.
    EXPECT_EQ(decodeMsInFile(folder() + u'/' + backups.first()), (QList<double> { 1, 2, 3 }));
    EXPECT_EQ(decodeMsInFile(logPath()), (QList<double> { 3, 4 }));

    // Six more appends bring the backups made to seven, more than are kept. The second between
    // them gives each name its own time.
    for (int i = 5; i <= 10; ++i) {
        env.clock().advance(1000);
        perf->append(record(i));
    }
    EXPECT_EQ(sideFiles(folder(), "performance-sessions.backup-*.json").size(), RecordLogFile::kKeptBackups);
    EXPECT_EQ(decodeMsInFile(logPath()), (QList<double> { 9, 10 }));
}

TEST_F(PerfStoreTest, AnUnreadableFileIsMovedAsideAndItsPathRemembered)
{
    // Even an empty file counts as damaged, as do an object in place of the array and a record
    // whose id is a number.
    for (const QByteArray& damaged : { QByteArray(""), QByteArray("{}"), QByteArray("[{\"id\": 1}]") }) {
        SCOPED_TRACE(damaged.constData());
        // Emptied for each round, so the one corrupt file found below is this round's, and the
        // remembered path has to be its path and not the last one's.
        for (const QString& name : sideFiles(folder(), "*"))
            QFile::remove(folder() + u'/' + name);
        ASSERT_TRUE(writeAll(logPath(), damaged));

        const auto perf = store();
        EXPECT_TRUE(perf->records().isEmpty());
        const QStringList corrupt = sideFiles(folder(), "performance-sessions.corrupt-*.json");
        ASSERT_EQ(corrupt.size(), 1);
        EXPECT_EQ(defaults.string(PerfStore::recoveryPathKey), folder() + u'/' + corrupt.first());
        EXPECT_EQ(readAll(folder() + u'/' + corrupt.first()), damaged);
        perf->append(record(5));
        EXPECT_EQ(decodeMsInFile(logPath()), QList<double> { 5 });
    }
}

TEST_F(PerfStoreTest, AnUnreadableFileThatCannotBeKeptAsideIsLeftAloneAndNoPathRemembered)
{
    const QByteArray damaged("[");
    ASSERT_TRUE(writeAll(logPath(), damaged));
    // While the folder is pinned, the damaged file can be neither renamed nor copied inside it.
    ImmutableGuard pinned(folder());
    if (!pinned.isSet())
        GTEST_SKIP() << "this file system cannot pin a folder";
    const auto perf = store();
    // The append below could now write to the folder, so the unchanged bytes show that the store
    // itself leaves the file alone.
    pinned.release();

    // A remembered path would point to a file that was never made.
    EXPECT_FALSE(defaults.contains(PerfStore::recoveryPathKey));
    perf->append(record(5));
    EXPECT_EQ(perf->records().size(), 1);
    EXPECT_EQ(readAll(logPath()), damaged);
}

TEST_F(PerfStoreTest, DefaultFileFollowsTheResultsFolder)
{
    // Starts empty instead of copying the process's variables, so a results folder set on the
    // machine can't change the outcome.
    QProcessEnvironment environment;
    const QString inData = QDir(AppPaths::dataDir()).filePath(QStringLiteral("performance-sessions.json"));
    EXPECT_EQ(PerfStore::defaultFilePath(environment), inData);
    // A variable that is set but empty counts as not set.
    environment.insert(QStringLiteral("SAYLOREN_RESULTS_DIR"), QString());
    EXPECT_EQ(PerfStore::defaultFilePath(environment), inData);
    environment.insert(QStringLiteral("SAYLOREN_RESULTS_DIR"), env.path("results"));
    EXPECT_EQ(PerfStore::defaultFilePath(environment), env.path("results/performance-sessions.json"));

    // The folder is made at the first write.
    PerfStore results(PerfStore::defaultFilePath(environment), 10, defaults, env.clock());
    results.append(record(1));
    EXPECT_EQ(decodeMsInFile(env.path("results/performance-sessions.json")), QList<double> { 1 });
}

} // namespace
