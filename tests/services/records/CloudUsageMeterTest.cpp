/*
 * Checks the log of metered cloud takes: the cost estimate, the JSON file, the cap with its
 * backups, and the handling of a log that can't be decoded. Each call of the fixture's meter()
 * builds a new meter over the same path, so what one meter recorded reaches the next through the
 * file. The assertions look at both the records in memory and the log and side files on disk.
 * Tests that need an immutable file or folder skip themselves where the attribute can't be set.
 */
#include "services/records/CloudUsageMeter.h"

#include "RecordFolder.h"
#include "support/TestEnvironment.h"

#include <QRegularExpression>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace RecordFolder;

namespace {

// The start is a fixed whole second in UTC, so a record read back from the file can equal a newly
// made one; a start with milliseconds could not, because the file drops them.
UsageRecord take(double seconds, const QString& provider = QStringLiteral("Deepgram"),
    const QString& model = QStringLiteral("nova-3"))
{
    return { provider, model, seconds, QDateTime(QDate(2026, 1, 1), QTime(11, 59, 0), QTimeZone::utc()),
        QStringLiteral("streamed") };
}

class CloudUsageMeterTest : public testing::Test
{
protected:
    QString folder() const { return env.path("data/Sayloren"); }
    QString logPath() const { return folder() + QStringLiteral("/usage-meter.json"); }
    std::unique_ptr<CloudUsageMeter> meter(int cap)
    {
        return std::make_unique<CloudUsageMeter>(logPath(), cap, env.clock());
    }
    // Seconds of the records in the log file, oldest first.
    QList<double> secondsInFile(const QString& path) const
    {
        QList<double> result;
        // A missing file and one that doesn't decode both give an empty list, so an empty result
        // alone doesn't tell them from an empty log.
        for (const UsageRecord& r : CloudUsageMeter::decode(readAll(path)).value_or(QList<UsageRecord>()))
            result << r.seconds;
        return result;
    }

    TestEnvironment env;
};

TEST_F(CloudUsageMeterTest, EstimatesAreExactDecimalsOfTheRoundedMinutes)
{
    // The minutes are rounded to six decimals before the price is applied: 45.5 s is 0.758333
    // minutes, and 0.758333 x 0.0077 is 0.0058391641. The Groq row is 0.5 x 0.0006666667. Names
    // match after trimming and without regard to case, but nova-2-medical shows that sharing a
    // prefix with a priced model isn't enough. Negative and NaN durations cost 0, which is not the
    // same as having no price.
    const struct
    {
        UsageRecord record;
        std::optional<QString> cost;
    } cases[] = {
        { take(90), QStringLiteral("0.01155") },
        { take(45.5), QStringLiteral("0.0058391641") },
        { take(60, QStringLiteral("Deepgram"), QStringLiteral("nova-2")), QStringLiteral("0.0043") },
        { take(60, QStringLiteral("deepgram"), QStringLiteral("nova-3-general")), QStringLiteral("0.0077") },
        { take(30, QStringLiteral("Groq"), QStringLiteral("whisper-large-v3-turbo")), QStringLiteral("0.00033333335") },
        { take(60, QStringLiteral("  DEEPGRAM\n"), QStringLiteral(" Nova-3 ")), QStringLiteral("0.0077") },
        { take(-10), QStringLiteral("0") },
        { take(std::nan("")), QStringLiteral("0") },
        { take(60, QStringLiteral("Deepgram"), QStringLiteral("nova-2-medical")), std::nullopt },
        { take(60, QStringLiteral("xAI Grok"), QStringLiteral("stt")), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.record.provider + u'/' + c.record.model + u' ' + QString::number(c.record.seconds)));
        const std::optional<Decimal> cost = CloudUsageMeter::estimatedCost(c.record);
        // Stopping on a mismatch keeps *c.cost below from reading an empty optional.
        ASSERT_EQ(cost.has_value(), c.cost.has_value());
        if (cost) {
            EXPECT_EQ(cost->toString(), *c.cost);
        }
    }
    // Unpriced records count as nothing in the total.
    EXPECT_EQ(
        CloudUsageMeter::estimatedTotal({ take(90), take(60, QStringLiteral("xAI Grok")), take(45.5) }).toString(),
        QStringLiteral("0.0173891641"));
}

TEST_F(CloudUsageMeterTest, RecordsSurviveARestartWithTheirDatesInWholeSeconds)
{
    UsageRecord first = take(12.5);
    // 11:59:00.7 has to come back as 11:59:00: the fraction is cut off, where rounding would give
    // 11:59:01.
    first.startedAt = first.startedAt.addMSecs(700);
    // The temporary meter is gone at the end of the statement, so the next one has to load this
    // record from the file before it adds its own.
    meter(500)->record(first);
    meter(500)->record(take(3, QStringLiteral("Deepgram"), QStringLiteral("nova-3")));

    const QList<UsageRecord> reloaded = meter(500)->records();
    ASSERT_EQ(reloaded.size(), 2);
    EXPECT_EQ(reloaded[0].seconds, 12.5);
    EXPECT_EQ(reloaded[0].startedAt, QDateTime(QDate(2026, 1, 1), QTime(11, 59, 0), QTimeZone::utc()));
    EXPECT_EQ(reloaded[1], take(3));
    EXPECT_TRUE(readAll(logPath()).contains("\"startedAt\": \"2026-01-01T11:59:00Z\""));
}

TEST_F(CloudUsageMeterTest, CapIsAtLeastOneAndALargerFileLoadsItsNewestRecords)
{
    EXPECT_EQ(meter(0)->maximumRecords(), 1);
    EXPECT_EQ(meter(-5)->maximumRecords(), 1);

    QList<UsageRecord> six;
    for (int i = 1; i <= 6; ++i)
        six << take(i);
    ASSERT_TRUE(writeAll(logPath(), CloudUsageMeter::encode(six)));
    // Of the durations 1 to 6, a cap of 4 keeps 3 to 6.
    const auto loaded = meter(4);
    ASSERT_EQ(loaded->records().size(), 4);
    EXPECT_EQ(loaded->records().first().seconds, 3);
    EXPECT_EQ(loaded->records().last().seconds, 6);
    EXPECT_EQ(secondsInFile(logPath()).size(), 6) << "loading leaves the file as it is";
}

TEST_F(CloudUsageMeterTest, AFullLogIsBackedUpBeforeEachTrimAndOnlyTheNewestBackupsStay)
{
    const auto usage = meter(3);
    for (int i = 1; i <= 3; ++i)
        usage->record(take(i));
    EXPECT_TRUE(sideFiles(folder(), "usage-meter.backup-*").isEmpty());

    usage->record(take(4));
    QStringList backups = sideFiles(folder(), "usage-meter.backup-*");
    ASSERT_EQ(backups.size(), 1);
    EXPECT_TRUE(QRegularExpression(
        QStringLiteral("^usage-meter\\.backup-%1-[0-9A-F]{8}\\.json$").arg(env.clock().now().toSecsSinceEpoch()))
                    .match(backups.first())
                    .hasMatch())
        << qPrintable(backups.first());
    EXPECT_EQ(secondsInFile(folder() + u'/' + backups.first()), (QList<double> { 1, 2, 3 }));
    EXPECT_EQ(secondsInFile(logPath()), (QList<double> { 2, 3, 4 }));

    // Every further take while full makes a backup, but the folder keeps only the newest ones.
    for (int i = 5; i <= 12; ++i) {
        // Backup names carry the clock's seconds, so a second between takes makes sorting by name
        // the same as sorting by age. Takes 4 to 12 make nine backups, each ending with the take
        // before it (3 to 11); the five that stay end with 7 to 11.
        env.clock().advance(1000);
        usage->record(take(i));
    }
    backups = sideFiles(folder(), "usage-meter.backup-*");
    ASSERT_EQ(backups.size(), RecordLogFile::kKeptBackups);
    QList<double> newestOfEach;
    for (const QString& name : backups)
        newestOfEach << secondsInFile(folder() + u'/' + name).last();
    EXPECT_EQ(newestOfEach, (QList<double> { 7, 8, 9, 10, 11 }));
    EXPECT_EQ(secondsInFile(logPath()), (QList<double> { 10, 11, 12 }));
}

TEST_F(CloudUsageMeterTest, AnUnreadableLogIsMovedAsideAndTheMeterStartsEmpty)
{
    // The damage is, in turn, cut-off JSON, an object in place of the array, a record without its
    // start, and a start with a fraction of a second. One bad record makes the whole log
    // unreadable; it isn't just skipped.
    for (const QByteArray& damaged :
        { QByteArray("[{\"provider\": "), QByteArray("{}"),
            QByteArray(R"([{"provider":"Deepgram","model":"nova-3","seconds":1,"disposition":"streamed"}])"),
            QByteArray(
                R"([{"provider":"Deepgram","model":"nova-3","seconds":1,"startedAt":"2026-01-01T11:59:00.5Z","disposition":"streamed"}])") }) {
        SCOPED_TRACE(damaged.constData());
        // Side files of the previous round would spoil the count of exactly one corrupt file.
        for (const QString& name : sideFiles(folder(), "*"))
            QFile::remove(folder() + u'/' + name);
        ASSERT_TRUE(writeAll(logPath(), damaged));

        const auto usage = meter(500);
        EXPECT_TRUE(usage->records().isEmpty());
        const QStringList corrupt = sideFiles(folder(), "usage-meter.corrupt-*.json");
        ASSERT_EQ(corrupt.size(), 1);
        EXPECT_EQ(readAll(folder() + u'/' + corrupt.first()), damaged);

        usage->record(take(7));
        EXPECT_EQ(secondsInFile(logPath()), QList<double> { 7 });
    }
}

TEST_F(CloudUsageMeterTest, AnUnreadableLogThatCannotBeMovedIsCopiedAside)
{
    const QByteArray damaged("not json");
    ASSERT_TRUE(writeAll(logPath(), damaged));
    // Pinning the file blocks its rename, but its bytes stay readable and the folder still takes
    // new files, so a copy can succeed.
    ImmutableGuard pinned(logPath());
    if (!pinned.isSet())
        GTEST_SKIP() << "this file system cannot pin a file";

    const auto usage = meter(500);
    EXPECT_TRUE(usage->records().isEmpty());
    const QStringList corrupt = sideFiles(folder(), "usage-meter.corrupt-*.json");
    ASSERT_EQ(corrupt.size(), 1);
    EXPECT_EQ(readAll(folder() + u'/' + corrupt.first()), damaged);
}

TEST_F(CloudUsageMeterTest, AnUnreadableLogThatCannotBeKeptAsideIsNeverOverwritten)
{
    const QByteArray damaged("not json");
    ASSERT_TRUE(writeAll(logPath(), damaged));
    ImmutableGuard pinned(folder());
    if (!pinned.isSet())
        GTEST_SKIP() << "this file system cannot pin a folder";
    const auto usage = meter(500);
    // Unpinned before the take, so the file could be written again: the unchanged bytes below then
    // show that the meter itself holds back, not the file system.
    pinned.release();

    usage->record(take(7));
    EXPECT_EQ(usage->records().size(), 1) << "the take is still metered for this run";
    EXPECT_EQ(readAll(logPath()), damaged);
    EXPECT_EQ(sideFiles(folder(), "*").size(), 1);
}

TEST_F(CloudUsageMeterTest, ANonFiniteDurationDoesNotStopTheLogFromBeingWritten)
{
    const auto usage = meter(500);
    // JSON has no infinity, so the duration is written as 0 and the record keeps its place in the
    // log.
    usage->record(take(std::numeric_limits<double>::infinity()));
    usage->record(take(5));
    EXPECT_EQ(secondsInFile(logPath()), (QList<double> { 0, 5 }));
}

} // namespace
