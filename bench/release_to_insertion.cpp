// Everything a dictation does between the release of the key and the start of the insertion, apart
// from the recognizer: the stop of the take, the cleaning with the user's dictionary and filler
// words, the history item with its recording, the performance record and the hand-over to the
// insertion. The recognizer answers at once and the desktop is the tests' recording fakes, so what is
// timed is this program's own work. Goal: under 50 ms on this machine.
#include "app/dictation/DictationFixture.h"
#include "services/records/DictationPerformanceMonitor.h"
#include "services/records/PerfStore.h"
#include "services/records/TranscriptionHistoryStore.h"
#include "services/text/FillerWords.h"
#include "services/text/UserDictionary.h"

#include <QApplication>
#include <QLoggingCategory>
#include <benchmark/benchmark.h>

namespace {

// The session of the dictation tests, with the real stores of what a take leaves behind in place of
// their fakes.
class ReleaseToInsertionSession : public DictationFixture
{
public:
    ReleaseToInsertionSession()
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

        session = makeDictationCoordinator([this](Swapped& swapped) {
            swapped.history = &historyStore;
            swapped.performance = &monitor;
            swapped.dictionary = &realDictionary;
            swapped.fillers = &realFillers;
        });
        models.setCurrentModel(appleSpeechModel());
        // Five seconds of 16-bit mono audio at 48 kHz, as the capture hands it over.
        audio.stopResult = QByteArray(5 * 48000 * 2, '\x10');
        audio.duration = 5.0;
    }

    void TestBody() override { }

    // One take up to the release; the text of the recognizer is ready to be given.
    void record()
    {
        session->toggleDictation();
        runQueuedWork();
        clock().advance(5000);
    }

    // The release, the recognizer's instant answer, and the work up to the insertion's start.
    void releaseAndDeliver()
    {
        session->toggleDictation();
        while (log.filter(QStringLiteral("TranscriptionEngine.stopLiveTranscription")).isEmpty())
            QCoreApplication::processEvents();
        transcription.liveCompletion(QStringLiteral(
            "basically please send the quarterly report to the finance team before friday and um copy the "
            "sales numbers spoken 7 into the summary so we can check them on monday"));
        while (log.filter(QStringLiteral("TextInsertionManager.insertInWordGroups")).isEmpty())
            QCoreApplication::processEvents();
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
    PerfStore perfStore;
    DictationPerformanceMonitor monitor;
    std::unique_ptr<AppCoordinator> session;
};

void BM_ReleaseToInsertion(benchmark::State& state)
{
    ReleaseToInsertionSession dictation;
    for (auto _ : state) {
        state.PauseTiming();
        dictation.record();
        state.ResumeTiming();
        dictation.releaseAndDeliver();
        state.PauseTiming();
        dictation.settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReleaseToInsertion)->Unit(benchmark::kMillisecond)->Iterations(100);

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
