// The personal memory with a long past: 10,000 entries of 40 words each. Every dictation stores the
// whole list, recomputes the profile over every entry and chooses a hint on the main thread (target:
// under 50 ms on one core); a start reads the list and does the same (target: under 200 ms).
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

// The memory's preferences in a temporary folder, filled with a long list as a save leaves it.
struct MemoryBenchFixture
{
    MemoryBenchFixture()
    {
        QList<SaylorenMemoryEntry> entries;
        entries.reserve(kMemoryEntries);
        for (int i = 0; i < kMemoryEntries; ++i)
            entries << memoryBenchEntry(random, i);
        UserDefaults defaults(path());
        defaults.setData(SaylorenMemoryStore::entriesKey, SaylorenMemoryStore::encodeEntries(entries));
        defaults.flush();
    }

    QString path() const { return dir.filePath(QStringLiteral("preferences.json")); }

    QTemporaryDir dir;
    SystemClock clock;
    QRandomGenerator random { 49 };
};

} // namespace

// A start: the preferences and the list's own file read from the disk, the list decoded, the profile
// rebuilt and stored, a hint chosen.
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

// One dictation as the session records it: the entry put first, the list stored, the profile
// rebuilt and stored, the hint chosen. With the argument set, the write to the disk that follows
// (on the main thread, once the write delay has passed) is timed too.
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
        if (state.range(0))
            defaults.flush();
        else {
            state.PauseTiming();
            defaults.flush();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_MemoryDictation)->Arg(0)->Arg(1)->Iterations(50)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runBenchmarksOnOneCore(argc, argv);
}
