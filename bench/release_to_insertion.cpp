// Everything a dictation does between the release of the key and the start of the insertion, apart
// from the recognizer: the stop of the take, the cleaning with the user's dictionary and filler
// words, and the hand-over to the insertion. The recognizer answers at once and the desktop is the
// tests' recording fakes, so what is timed is this program's own work. The stores are the real
// ones, as a first dictation finds them (empty) and as a long use leaves them: 10,000 history items,
// 10,000 memory entries and 600 tasks. What they keep of a take comes after its text is in the
// window, so their size must not show: under 20 ms with the full stores, within 2 ms of the empty
// ones. BM_ReleaseToRecordsKept times the same up to the end of the records, for comparison, and
// BM_CallsBeforeInsertion counts the calls a take makes to other services (the tests' recording
// fakes) from the release until its text is handed to the insertion.
#include "app/dictation/DictationFixture.h"
#include "services/memory/CommitmentKeywords.h"
#include "services/memory/CommitmentStore.h"
#include "services/memory/SaylorenMemoryStore.h"
#include "services/notices/ErrorLogger.h"
#include "services/records/DictationPerformanceMonitor.h"
#include "services/records/PerfStore.h"
#include "services/records/TranscriptionHistoryStore.h"
#include "services/text/FillerWords.h"
#include "services/text/UserDictionary.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

namespace {

constexpr int kHistoryItems = 10000;
constexpr int kMemoryEntries = 10000;
constexpr int kTasks = 600;

QString everydayText(QRandomGenerator& random, int words)
{
    static const QStringList pool = QStringLiteral(
        "the a to and of for with on please send remind review meeting budget quarterly figures team friday "
        "afternoon project deadline client email call tomorrow morning notes draft report update schedule design "
        "release plan check follow up about this that we need should could would before")
                                        .split(u' ');
    QStringList picked;
    for (int i = 0; i < words; ++i)
        picked << pool[qsizetype(random.bounded(quint32(pool.size())))];
    return picked.join(u' ') + u'.';
}

QList<TranscriptionHistoryItem> historyItems(QRandomGenerator& random, const QDateTime& now)
{
    QList<TranscriptionHistoryItem> items;
    items.reserve(kHistoryItems);
    for (int i = 0; i < kHistoryItems; ++i) {
        TranscriptionProcessingMetadata metadata;
        metadata.transcriptionProvider = QStringLiteral("System Speech");
        metadata.transcriptionModel = QStringLiteral("Built-in");
        metadata.recordingDuration = 9.5;
        metadata.totalLatency = 10.4;
        const QString text = everydayText(random, 30);
        items.append({ QUuid::createUuid(), now.addSecs(-60 * (i + 1)), 9.5, text, std::nullopt, text, std::nullopt,
            QStringLiteral("en"), text, metadata });
    }
    return items;
}

QList<SaylorenMemoryEntry> memoryEntries(QRandomGenerator& random, const QDateTime& now)
{
    QList<SaylorenMemoryEntry> entries;
    entries.reserve(kMemoryEntries);
    for (int i = 0; i < kMemoryEntries; ++i)
        entries.append({ QUuid::createUuid(), now.addSecs(-60 * (i + 1)), everydayText(random, 40), 9.5,
            QStringLiteral("Built-in"), QStringLiteral("System Speech"), false, false, false,
            QStringLiteral("Text Editor"), QStringLiteral("notes.txt") });
    return entries;
}

QList<Commitment> tasks(QRandomGenerator& random, const QDateTime& now)
{
    QList<Commitment> list;
    for (int i = 0; i < kTasks; ++i) {
        Commitment task;
        task.id = QUuid::createUuid();
        task.title = QStringLiteral("Send ") + everydayText(random, 4);
        task.rawSentence = QStringLiteral("I need to ") + task.title.toLower();
        task.createdAt = now.addSecs(-3600 * (i + 1));
        task.lastMentionedAt = task.createdAt;
        task.keywords = commitmentKeywords(task.title);
        list.append(task);
    }
    return list;
}

enum class Stores
{
    // The tests' recording fakes, which note every call.
    fakes,
    empty,
    full
};

// The session of the dictation tests, with the real stores of what a take leaves behind in place of
// their fakes unless it is asked for the fakes.
class ReleaseToInsertionSession : public DictationFixture
{
public:
    explicit ReleaseToInsertionSession(Stores stores)
        : historyStore({ defaults(), env.path(QStringLiteral("Recordings")), {} })
        , perfStore(env.path(QStringLiteral("performance-sessions.json")), PerfStore::kDefaultMaximumRecords,
              defaults(), clock())
        , monitor(defaults(), clock(), perfStore)
    {
        defaults().setBool(DictationPerformanceMonitor::enabledKey, true);
        settings().setKeepAudioHistory(true);
        settings().setSmartCapitalization(true);
        settings().setInsertSpaceAfterText(true);
        QList<WordReplacement> replacements;
        for (int i = 0; i < 50; ++i)
            replacements.append({ QUuid::createUuid(), QStringLiteral("spoken %1").arg(i),
                QStringLiteral("Written %1").arg(i), false, true, clock().now() });
        replacements.append({ QUuid::createUuid(), QStringLiteral("quarterly report"), QStringLiteral("Q3 report"),
            false, true, clock().now() });
        realDictionary.setWordReplacements(replacements);
        realFillers.addCustomFiller(QStringLiteral("basically"));

        if (stores == Stores::full) {
            QRandomGenerator random(64);
            historyStore.setTranscriptions(historyItems(random, clock().now()));
            historyStore.saveHistory();
            taskStore.setCommitments(tasks(random, clock().now()));
            memoryStore.setEntries(memoryEntries(random, clock().now()));
            memoryStore.saveEntries();
            memoryStore.rebuildProfile();
        }

        session = makeDictationCoordinator([this, stores](Swapped& swapped) {
            if (stores != Stores::fakes) {
                swapped.history = &historyStore;
                swapped.memory = &memoryStore;
                swapped.commitments = &taskStore;
                swapped.performance = &monitor;
            }
            swapped.dictionary = &realDictionary;
            swapped.fillers = &realFillers;
        });
        models.setCurrentModel(appleSpeechModel());
        // Five seconds of 16-bit mono audio at 48 kHz, as the capture hands it over.
        audio.stopResult = QByteArray(5 * 48000 * 2, '\x10');
        audio.duration = 5.0;
    }
    // The session goes before the stores it was given.
    ~ReleaseToInsertionSession() override { session.reset(); }

    void TestBody() override { }

    // One take up to the release; the text of the recognizer is ready to be given.
    void record()
    {
        m_keptBefore = swapped.history->transcriptions().size();
        session->toggleDictation();
        runQueuedWork();
        clock().advance(5000);
    }

    // The release, the recognizer's instant answer, and the work up to the insertion's start.
    void releaseAndDeliver()
    {
        log.clear();
        session->toggleDictation();
        while (log.filter(QStringLiteral("TranscriptionEngine.stopLiveTranscription")).isEmpty())
            QCoreApplication::processEvents();
        transcription.liveCompletion(QStringLiteral(
            "basically please send the quarterly report to the finance team before friday and um copy the "
            "sales numbers spoken 7 into the summary so we can check them on monday"));
        while (log.filter(QStringLiteral("TextInsertionManager.insertInWordGroups")).isEmpty())
            QCoreApplication::processEvents();
    }

    // The insertion's end and whatever the records do after it.
    void keepRecords()
    {
        while (swapped.history->transcriptions().size() == m_keptBefore)
            QCoreApplication::processEvents();
    }

    // The calls noted from the release until the text was handed to the insertion, that one included.
    int callsBeforeInsertion() const
    {
        for (qsizetype index = 0; index < log.size(); ++index) {
            if (log[index].startsWith(QStringLiteral("TextInsertionManager.insert")))
                return int(index + 1);
        }
        return -1;
    }

    // Back to idle with nothing kept from the measured take.
    void settle()
    {
        while (!state().is(RecordingState::Case::idle))
            QCoreApplication::processEvents();
        runAllQueuedWork();
        log.clear();
    }

    UserDictionary realDictionary { defaults(), clock() };
    FillerWords realFillers { defaults() };
    TranscriptionHistoryStore historyStore;
    CommitmentStore taskStore { defaults(), clock() };
    SaylorenMemoryStore memoryStore { { defaults(), clock(), ErrorLogger::shared(), &taskStore } };
    PerfStore perfStore;
    DictationPerformanceMonitor monitor;
    std::unique_ptr<AppCoordinator> session;

private:
    qsizetype m_keptBefore = 0;
};

Stores storesOf(const benchmark::State& state)
{
    return state.range(0) != 0 ? Stores::full : Stores::empty;
}

void BM_ReleaseToInsertion(benchmark::State& state)
{
    ReleaseToInsertionSession dictation(storesOf(state));
    for (auto _ : state) {
        state.PauseTiming();
        dictation.record();
        state.ResumeTiming();
        dictation.releaseAndDeliver();
        state.PauseTiming();
        dictation.keepRecords();
        dictation.settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReleaseToInsertion)->ArgName("fullStores")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_ReleaseToRecordsKept(benchmark::State& state)
{
    ReleaseToInsertionSession dictation(storesOf(state));
    for (auto _ : state) {
        state.PauseTiming();
        dictation.record();
        state.ResumeTiming();
        dictation.releaseAndDeliver();
        dictation.keepRecords();
        state.PauseTiming();
        dictation.settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReleaseToRecordsKept)
    ->ArgName("fullStores")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);

void BM_CallsBeforeInsertion(benchmark::State& state)
{
    ReleaseToInsertionSession dictation(Stores::fakes);
    int calls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        dictation.record();
        state.ResumeTiming();
        dictation.releaseAndDeliver();
        state.PauseTiming();
        calls = dictation.callsBeforeInsertion();
        dictation.keepRecords();
        dictation.settle();
        state.ResumeTiming();
    }
    state.counters["calls"] = calls;
}
BENCHMARK(BM_CallsBeforeInsertion)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SAYLOREN_TEST_HOST", "1");
    QApplication application(argc, argv);
    // The session's progress lines would drown the report.
    QLoggingCategory::setFilterRules(QStringLiteral("com.sayloren.*=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
