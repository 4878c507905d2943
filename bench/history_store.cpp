// Loading and saving a long dictation history: the store is read once at start-up (target: under
// 200 ms for 10,000 items) and rewritten whole after every dictation.
#include "platform/UserDefaults.h"
#include "services/records/TranscriptionHistoryStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {
TranscriptionHistoryItem dictation(int n)
{
    TranscriptionProcessingMetadata metadata;
    metadata.transcriptionProvider = QStringLiteral("Local");
    metadata.transcriptionModel = QStringLiteral("ggml-base.en");
    metadata.audioByteCount = 320000 + n;
    metadata.recordingDuration = 9.5;
    metadata.transcriptionLatency = 0.82;
    metadata.textInsertionLatency = 0.04;
    metadata.totalLatency = 10.4;
    const QString text = QStringLiteral("Dictation number %1: please send the quarterly figures to the team before "
                                        "Friday and remind everyone that the review moved to the afternoon.")
                             .arg(n);
    return { QUuid::createUuid(), QDateTime::currentDateTimeUtc().addSecs(-n * 60), 9.5, text,
        QStringLiteral("/home/user/.local/share/Sayloren/Recordings/%1.caf")
            .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()),
        text, std::nullopt, QStringLiteral("en"), text, metadata };
}

QList<TranscriptionHistoryItem> history(int count)
{
    QList<TranscriptionHistoryItem> items;
    items.reserve(count);
    for (int i = 0; i < count; ++i)
        items.append(dictation(i));
    return items;
}
} // namespace

static void BM_HistoryLoad(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("preferences.json"));
    {
        UserDefaults defaults(file);
        TranscriptionHistoryStore store({ defaults, dir.filePath(QStringLiteral("Recordings")), {} });
        store.setTranscriptions(history(static_cast<int>(state.range(0))));
        store.saveHistory();
    }
    for (auto _ : state) {
        // What a start of the program does: read the preferences, then decode the history.
        auto defaults = std::make_unique<UserDefaults>(file);
        auto store = std::make_unique<TranscriptionHistoryStore>(
            TranscriptionHistoryStore::Dependencies { *defaults, dir.filePath(QStringLiteral("Recordings")), {} });
        benchmark::DoNotOptimize(store->transcriptions().size());
        // Tearing down is not part of a start.
        state.PauseTiming();
        store.reset();
        defaults.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HistoryLoad)->Arg(10000)->Unit(benchmark::kMillisecond);

static void BM_HistoryAppendAndSave(benchmark::State& state)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("preferences.json")));
    TranscriptionHistoryStore store({ defaults, dir.filePath(QStringLiteral("Recordings")), {} });
    store.setTranscriptions(history(static_cast<int>(state.range(0))));
    store.saveHistory();
    defaults.flush();
    int n = 0;
    for (auto _ : state) {
        // One dictation: insert at the top, store, and write what changed.
        QList<TranscriptionHistoryItem> items = store.transcriptions();
        items.prepend(dictation(++n));
        items.removeLast();
        store.setTranscriptions(items);
        store.saveHistory();
        defaults.flush();
    }
}
BENCHMARK(BM_HistoryAppendAndSave)->Arg(10000)->Unit(benchmark::kMillisecond);

// The store's delayed writes need an application object.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
