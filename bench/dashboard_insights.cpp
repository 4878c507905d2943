// The home page's insights over two years of daily statistics and 10,000 dictations in the history:
// the heatmap's grid and totals with the hour buckets and peaks (goal: under 50 ms on one core), and
// the section built and painted for the first time (goal: under 200 ms).
#include "OneCoreWidgetMain.h"
#include "support/fakes/ManualClock.h"
#include "ui/main/home/DashboardInsightsSection.h"
#include "ui/main/home/InsightsModel.h"

namespace {

const QTimeZone zone("America/New_York");
const QDateTime today(QDate(2026, 3, 11), QTime(15, 0), zone);

struct Inputs
{
    QMap<QString, DailyStats> dailyStats;
    QList<QDateTime> historyDates;

    Inputs()
    {
        for (int day = 0; day < 730; ++day) {
            const QDate date = today.date().addDays(-day);
            dailyStats.insert(date.toString(Qt::ISODate), DailyStats { day % 9, (day * 37) % 900, 0.0, 0 });
        }
        // Newest first, spread over the same two years at varied hours.
        historyDates.reserve(10000);
        for (int i = 0; i < 10000; ++i)
            historyDates.append(today.addSecs(-qint64(i) * 6311));
    }
};

} // namespace

static void BM_InsightsModel(benchmark::State& state)
{
    const Inputs inputs;
    for (auto _ : state) {
        const auto weeks = InsightsModel::heatmapWeeks(inputs.dailyStats, inputs.historyDates, today, zone);
        benchmark::DoNotOptimize(InsightsModel::heatmapTotals(weeks));
        const auto buckets = InsightsModel::hourBuckets(inputs.historyDates, zone);
        benchmark::DoNotOptimize(InsightsModel::peakHours(buckets));
    }
}
BENCHMARK(BM_InsightsModel)->Unit(benchmark::kMillisecond);

static void BM_InsightsFirstPaint(benchmark::State& state)
{
    const Inputs inputs;
    ManualClock clock(today.toUTC());
    clock.setTimeZone(zone);
    for (auto _ : state) {
        DashboardInsightsSection section(clock);
        section.setInputs(inputs.dailyStats, inputs.historyDates);
        section.resize(1000, 260);
        section.show();
        section.repaint();
    }
}
BENCHMARK(BM_InsightsFirstPaint)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runWidgetBenchmarksOnOneCore(argc, argv, true);
}
