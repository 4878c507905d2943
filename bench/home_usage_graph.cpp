// The home page's "Usage Over Time" card over two years of daily statistics: its model for each
// period, and the card made, laid out and painted for the first time, as opening the home page does.
// Goals on one core: the model under 50 ms, the first paint under 200 ms.
#include "OneCoreWidgetMain.h"
#include "core/Clock.h"
#include "ui/main/home/UsageGraphView.h"

#include <QApplication>

namespace {

// A dictation day for each of the last two years' days, keyed as the statistics store keys them.
UsageStatistics twoYearsOfDays()
{
    UsageStatistics stats;
    const Clock& clock = Clock::shared();
    const QDate today = clock.now().toTimeZone(clock.timeZone()).date();
    for (int back = 0; back < 730; ++back) {
        const qint64 words = 40 + (back * 37) % 900;
        DailyStats& day = stats.dailyStats[today.addDays(-back).toString(QStringLiteral("yyyy-MM-dd"))];
        day.transcriptionCount = 14;
        day.wordCount = words;
        day.recordingTime = double(words) / 2.5;
        stats.totalTranscriptions += 14;
        stats.totalWords += words;
        stats.totalRecordingTime += day.recordingTime;
    }
    return stats;
}

const UsageStatistics& statistics()
{
    static const UsageStatistics stats = twoYearsOfDays();
    return stats;
}

} // namespace

static void BM_UsageGraphModel(benchmark::State& state)
{
    const UsageGraph::TimePeriod period = UsageGraph::allPeriods[size_t(state.range(0))];
    state.SetLabel(UsageGraph::periodTitle(period).toStdString());
    const UsageStatistics& stats = statistics();
    const Clock& clock = Clock::shared();
    for (auto _ : state) {
        const UsageGraphModel model(stats, period, clock.now(), clock.timeZone());
        benchmark::DoNotOptimize(model.averagePerDay());
    }
}
BENCHMARK(BM_UsageGraphModel)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The card on its default period, from construction to its first complete paint.
static void BM_UsageGraphFirstPaint(benchmark::State& state)
{
    const UsageStatistics& stats = statistics();
    for (auto _ : state) {
        UsageGraphView view(stats, Clock::shared());
        view.resize(640, 380);
        view.show();
        QCoreApplication::processEvents();
        view.repaint();
        state.PauseTiming();
        view.hide();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UsageGraphFirstPaint)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runWidgetBenchmarksOnOneCore(argc, argv, false);
}
