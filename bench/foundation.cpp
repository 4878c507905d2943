// Costs that every dictation pays: saving the preferences file and counting characters.
#include "core/TextMetrics.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

static void BM_UserDefaultsWriteWithLargeStore(benchmark::State& state)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("preferences.json"));
    // A history-sized value beside the small settings.
    defaults.setData("transcriptionHistoryData", QByteArray(static_cast<int>(state.range(0)), 'x'));
    qint64 counter = 0;
    for (auto _ : state) {
        // The number changes on every pass, so no pass writes the value already stored.
        defaults.setInteger("totalTranscriptions", ++counter);
        defaults.flush();
    }
}
// With 1 KiB and then 1 MiB of unrelated data, the gap shows what store size adds to saving one
// integer.
BENCHMARK(BM_UserDefaultsWriteWithLargeStore)->Arg(1 << 10)->Arg(1 << 20);

static void BM_GraphemeCount(benchmark::State& state)
{
    // The waving hand with its skin tone is four UTF-16 units but one grapheme, so length and
    // count differ.
    const QString text
        = QString::fromUtf8("Hello 👋🏽 world, this is a dictated sentence. ").repeated(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(TextMetrics::graphemeCount(text));
}
BENCHMARK(BM_GraphemeCount)->Arg(10)->Arg(1000);

BENCHMARK_MAIN();
