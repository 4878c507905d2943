// What the home page derives on every render from a long record: 10,000 dictations over two years
// with their daily figures, grouped by day and labelled, and the strip's and the card's figures.
// Goal: under 50 ms on one core, so a finished dictation or a deletion updates the page at once.
#include "OneCoreMain.h"
#include "services/records/UsageAnalytics.h"
#include "ui/main/home/HomeModel.h"

#include <QLocale>
#include <benchmark/benchmark.h>

namespace {

constexpr int kDictations = 10'000;
constexpr qint64 kSpanSeconds = 2 * 365 * 24 * 3600;

// A zone with summer time, so the day of every item goes through the zone's rules.
const QTimeZone kZone("America/New_York");

struct Record
{
    QList<TranscriptionHistoryItem> history;
    UsageStatistics stats;
    QDateTime now;
};

Record twoYears()
{
    Record record;
    record.now = QDateTime(QDate(2026, 3, 11), QTime(18, 0), kZone);
    record.history.reserve(kDictations);
    for (int i = 0; i < kDictations; ++i) {
        TranscriptionHistoryItem item;
        item.id = QUuid::createUuid();
        item.date = record.now.addSecs(-qint64(i) * kSpanSeconds / kDictations);
        item.duration = 9.5;
        item.text = QStringLiteral("Dictation number %1: please send the quarterly figures to the team before Friday.")
                        .arg(i);
        item.originalText = item.text;
        item.rawTranscriptionText = item.text;
        record.history.append(item);

        DailyStats& day = record.stats.dailyStats[UsageAnalytics::dayKey(item.date, kZone)];
        day.transcriptionCount += 1;
        day.wordCount += 14;
        day.recordingTime += 9.5;
        record.stats.totalTranscriptions += 1;
        record.stats.totalWords += 14;
        record.stats.totalRecordingTime += 9.5;
    }
    return record;
}

} // namespace

static void BM_HomeModelOfTwoYears(benchmark::State& state)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const Record record = twoYears();
    const QDateTime firstLaunch = record.history.last().date;
    for (auto _ : state) {
        const qint64 days = HomeModel::daysSinceFirstLaunch(firstLaunch, record.now, kZone);
        benchmark::DoNotOptimize(HomeModel::statPills(record.stats, days));
        if (HomeModel::showsTimeSavedCard(record.stats))
            benchmark::DoNotOptimize(HomeModel::timeSavedCard(record.stats));
        benchmark::DoNotOptimize(HomeModel::historyDates(record.history));
        benchmark::DoNotOptimize(HomeModel::totalText(record.history.size()));
        const QDate today = record.now.toTimeZone(kZone).date();
        const QList<HomeModel::DayGroup> groups = HomeModel::groupByDay(record.history, kZone);
        for (const HomeModel::DayGroup& group : groups)
            benchmark::DoNotOptimize(HomeModel::dayHeading(group.day, today));
    }
}
BENCHMARK(BM_HomeModelOfTwoYears)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runBenchmarksOnOneCore(argc, argv);
}
