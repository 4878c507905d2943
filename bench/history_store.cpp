// Loading and saving a long dictation history. The store is read once at start-up (target: under
// 100 ms for 10,000 items) and written after every dictation and every change of one item (target:
// under 5 ms on the main thread with 10,000 items, the same as with 10).
#include "platform/UserDefaults.h"
#include "services/records/TranscriptionHistoryStore.h"

#include <QCoreApplication>
#include <QFile>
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

// A store in a temporary folder, as the program makes it.
struct Fixture
{
    std::unique_ptr<TranscriptionHistoryStore> open()
    {
        return std::make_unique<TranscriptionHistoryStore>(TranscriptionHistoryStore::Dependencies {
            defaults, dir.filePath(QStringLiteral("Recordings")), {}, dir.filePath(QStringLiteral("history.jsonl")) });
    }

    QTemporaryDir dir;
    UserDefaults defaults { dir.filePath(QStringLiteral("preferences.json")) };
};

// Each save waits for the disk outside the timed part, so the number of saves is fixed.
constexpr int kSaves = 200;

// One dictation as the session stores it: insert at the top, then save.
void addDictation(TranscriptionHistoryStore& store, int n)
{
    QList<TranscriptionHistoryItem> items = store.transcriptions();
    items.prepend(dictation(n));
    store.setTranscriptions(items);
    store.saveHistory();
}
} // namespace

// A start of the program: read the journal and decode the history. With the second argument set,
// the journal also holds as many lines of changes as it may before it is rewritten.
static void BM_HistoryLoad(benchmark::State& state)
{
    Fixture fixture;
    const QList<TranscriptionHistoryItem> items = history(static_cast<int>(state.range(0)));
    QByteArray journal = HistoryJournal::encodeItems(items);
    const qsizetype edits = state.range(1) ? TranscriptionHistoryStore::editedItemsBeforeRewrite(items.size()) : 0;
    for (qsizetype n = 0; n < edits; ++n) {
        TranscriptionHistoryItem edited = items[n % 100];
        edited.text = QStringLiteral("edited %1").arg(n);
        journal += HistoryJournal::encodeEdits({ { n % 100, { edited.id }, { edited } } });
    }
    QFile file(fixture.dir.filePath(QStringLiteral("history.jsonl")));
    if (!file.open(QIODevice::WriteOnly) || file.write(journal) != journal.size()) {
        state.SkipWithError("the journal could not be written");
        return;
    }
    file.close();
    for (auto _ : state) {
        auto store = fixture.open();
        benchmark::DoNotOptimize(store->transcriptions().size());
        // Tearing down is not part of a start.
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HistoryLoad)->Args({ 10000, 0 })->Args({ 10000, 1 })->Unit(benchmark::kMillisecond);

// The main thread's part of storing one dictation; the writer thread's part is left out of the time.
static void BM_HistoryAppend(benchmark::State& state)
{
    Fixture fixture;
    auto store = fixture.open();
    store->setTranscriptions(history(static_cast<int>(state.range(0))));
    store->saveHistory();
    store->waitForWrites();
    int n = 0;
    for (auto _ : state) {
        addDictation(*store, ++n);
        state.PauseTiming();
        store->waitForWrites();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HistoryAppend)->Arg(10)->Arg(10000)->Iterations(kSaves)->Unit(benchmark::kMillisecond);

// Storing one dictation until it is synced to the disk, writer thread included.
static void BM_HistoryAppendOnDisk(benchmark::State& state)
{
    Fixture fixture;
    auto store = fixture.open();
    store->setTranscriptions(history(static_cast<int>(state.range(0))));
    store->saveHistory();
    store->waitForWrites();
    int n = 0;
    for (auto _ : state) {
        addDictation(*store, ++n);
        store->waitForWrites();
    }
}
BENCHMARK(BM_HistoryAppendOnDisk)->Arg(10)->Arg(10000)->Iterations(kSaves)->Unit(benchmark::kMillisecond);

// The user's edit of one item in the middle of the history, on the main thread.
static void BM_HistoryEditOne(benchmark::State& state)
{
    Fixture fixture;
    auto store = fixture.open();
    store->setTranscriptions(history(static_cast<int>(state.range(0))));
    store->saveHistory();
    store->waitForWrites();
    const qsizetype middle = state.range(0) / 2;
    int n = 0;
    for (auto _ : state) {
        store->updateText(store->transcriptions().at(middle), QStringLiteral("edited %1").arg(++n));
        state.PauseTiming();
        store->waitForWrites();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HistoryEditOne)->Arg(10)->Arg(10000)->Iterations(kSaves)->Unit(benchmark::kMillisecond);

// Deleting one item, on the main thread (the rewrite that clears it from the disk runs on the writer).
static void BM_HistoryDeleteOne(benchmark::State& state)
{
    Fixture fixture;
    auto store = fixture.open();
    const int count = static_cast<int>(state.range(0));
    store->setTranscriptions(history(count));
    store->saveHistory();
    store->waitForWrites();
    int n = 0;
    for (auto _ : state) {
        store->deleteTranscription(store->transcriptions().at(count / 2));
        state.PauseTiming();
        store->waitForWrites();
        addDictation(*store, ++n);
        store->waitForWrites();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HistoryDeleteOne)->Arg(10)->Arg(10000)->Iterations(kSaves)->Unit(benchmark::kMillisecond);

// The store's writer and the defaults' delayed writes need an application object.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
