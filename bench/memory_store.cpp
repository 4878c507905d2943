// The personal memory with a long past: 10,000 entries of 40 words each. Every dictation saves its
// entry (one record appended to the journal on the writer thread), recomputes the profile over every
// entry and chooses a hint on the main thread (target: under 50 ms on one core); a start reads the
// journal and does the same (target: under 200 ms).
#include "OneCoreMain.h"
#include "core/Clock.h"
#include "platform/UserDefaults.h"
#include "services/memory/SaylorenMemoryStore.h"
#include "services/notices/ErrorLogger.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <memory>

namespace {

constexpr int kMemoryEntries = 10000;
constexpr int kWordsPerEntry = 40;

// Everyday words with a few that repeat often, so the topic table grows as a real one would.
QString memoryText(QRandomGenerator& random)
{
    static const QStringList words = [] {
        QStringList list = QStringLiteral(
            "the a to and of for with on please send remind review meeting budget quarterly figures team "
            "friday afternoon project deadline client email call tomorrow morning notes draft report update "
            "schedule design release plan check follow up about this that we need should could would before")
                               .split(u' ');
        for (int i = 0; i < 2000; ++i)
            list << QStringLiteral("term%1").arg(i);
        return list;
    }();
    QStringList picked;
    for (int i = 0; i < kWordsPerEntry; ++i) {
        // Half the words from the common head of the list, half from anywhere.
        const auto bound = static_cast<quint32>(i % 2 ? words.size() : 50);
        picked << words[static_cast<qsizetype>(random.bounded(bound))];
    }
    return picked.join(u' ') + u'.';
}

SaylorenMemoryEntry memoryBenchEntry(QRandomGenerator& random, int n)
{
    return { QUuid::createUuid(), QDateTime::currentDateTimeUtc().addSecs(-n * 60), memoryText(random), 9.5,
        QStringLiteral("ggml-base.en"), QStringLiteral("Local Whisper"), false, false, false,
        QStringLiteral("Text Editor"), QStringLiteral("notes.txt — Documents") };
}

// The memory's preferences and journal in a temporary folder, the journal holding a long list as a
// compaction leaves it.
struct MemoryBenchFixture
{
    MemoryBenchFixture()
    {
        QList<SaylorenMemoryEntry> entries;
        entries.reserve(kMemoryEntries);
        for (int i = 0; i < kMemoryEntries; ++i)
            entries << memoryBenchEntry(random, i);
        SaylorenMemoryStore::Journal(SaylorenMemoryStore::journalFilePath(path())).rewrite(entries);
    }

    QString path() const { return dir.filePath(QStringLiteral("preferences.json")); }

    QTemporaryDir dir;
    SystemClock clock;
    QRandomGenerator random { 49 };
};

} // namespace

// A start: the preferences and the journal read from the disk, the list decoded, the profile rebuilt
// and stored, a hint chosen.
static void BM_MemoryLoad(benchmark::State& state)
{
    MemoryBenchFixture fixture;
    for (auto _ : state) {
        auto defaults = std::make_unique<UserDefaults>(fixture.path(), fixture.clock);
        auto log = std::make_unique<ErrorLogger>(*defaults, fixture.clock);
        auto store = std::make_unique<SaylorenMemoryStore>(
            SaylorenMemoryStore::Dependencies { *defaults, fixture.clock, *log });
        benchmark::DoNotOptimize(store->entries().size());
        // Writing the new profile's time and tearing down are not part of the start.
        state.PauseTiming();
        store.reset();
        log.reset();
        defaults.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MemoryLoad)->Unit(benchmark::kMillisecond);

// One dictation's save: the entry put first and the list saved. With the argument set, the wait until
// the writer thread has put it on the disk is timed too.
static void BM_MemorySave(benchmark::State& state)
{
    MemoryBenchFixture fixture;
    UserDefaults defaults(fixture.path(), fixture.clock);
    ErrorLogger log(defaults, fixture.clock);
    SaylorenMemoryStore store({ defaults, fixture.clock, log });
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const SaylorenMemoryEntry entry = memoryBenchEntry(fixture.random, --n);
        state.ResumeTiming();
        QList<SaylorenMemoryEntry> entries = store.entries();
        entries.prepend(entry);
        store.setEntries(entries);
        store.saveEntries();
        if (!state.range(0))
            state.PauseTiming();
        store.waitForWrites();
        defaults.flush();
        if (!state.range(0))
            state.ResumeTiming();
    }
}
BENCHMARK(BM_MemorySave)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMillisecond);

// The journal written whole at 10,000 entries, as the writer thread does once lines of changes hold an
// eighth of the list (about every 1,500 dictations) and when a dictation is deleted.
static void BM_MemoryCompaction(benchmark::State& state)
{
    MemoryBenchFixture fixture;
    UserDefaults defaults(fixture.path(), fixture.clock);
    ErrorLogger log(defaults, fixture.clock);
    const SaylorenMemoryStore store({ defaults, fixture.clock, log });
    SaylorenMemoryStore::Journal journal(store.journalFilePath());
    const QList<SaylorenMemoryEntry> entries = store.entries();
    for (auto _ : state)
        benchmark::DoNotOptimize(journal.rewrite(entries));
}
BENCHMARK(BM_MemoryCompaction)->Unit(benchmark::kMillisecond);

// One dictation as the session records it: the entry put first, the list saved, the profile rebuilt
// and stored, the hint chosen. With the argument set, the writes to the disk that follow (the
// journal's on the writer thread, the preferences' on the main thread once the write delay has
// passed) are timed too.
static void BM_MemoryDictation(benchmark::State& state)
{
    MemoryBenchFixture fixture;
    UserDefaults defaults(fixture.path(), fixture.clock);
    ErrorLogger log(defaults, fixture.clock);
    SaylorenMemoryStore store({ defaults, fixture.clock, log });
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const SaylorenMemoryEntry entry = memoryBenchEntry(fixture.random, --n);
        state.ResumeTiming();
        QList<SaylorenMemoryEntry> entries = store.entries();
        entries.prepend(entry);
        store.setEntries(entries);
        store.saveEntries();
        store.rebuildProfile();
        store.refreshCoachInsight();
        if (!state.range(0))
            state.PauseTiming();
        store.waitForWrites();
        defaults.flush();
        if (!state.range(0))
            state.ResumeTiming();
    }
}
BENCHMARK(BM_MemoryDictation)->Arg(0)->Arg(1)->Iterations(50)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runBenchmarksOnOneCore(argc, argv);
}
