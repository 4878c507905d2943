// The settings' Performance tab shown over full stores: 1,000 performance records and 500 cloud usage
// records, read from their files in a temporary home. Timed: the figures alone (both stores' copies,
// the 30-day medians and percentiles, the exact cost sum) and the whole tab made, laid out and painted.
// Goal: under 50 ms for the whole tab on one core.
#include "OneCoreWidgetMain.h"
#include "platform/UserDefaults.h"
#include "services/records/CloudUsageMeter.h"
#include "services/records/PerfStore.h"
#include "support/ScopedVariable.h"
#include "support/TestEnvironment.h"
#include "ui/settings/PerformanceDashboardView.h"

#include <QDir>
#include <QFile>
#include <memory>

namespace {

// Makes the parent directory first, since opening a file for writing does not create it. A failed
// open or a short write ends the program, so nothing is timed over half-written stores.
void writeBenchFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("Cannot write %s", qPrintable(path));
}

// Both stores full, their records spread over the last 60 days, made from their files as at start-up.
struct FullStores
{
    // The files are written before the stores are made from them, which is why the stores are
    // pointers filled in here and not plain members.
    FullStores()
    {
        const QDateTime now = env.clock().now();
        QList<PerfStore::SessionRecord> sessions;
        for (int i = 0; i < PerfStore::kDefaultMaximumRecords; ++i) {
            PerfStore::SessionRecord record;
            record.id = QUuid::createUuid();
            // Oldest first: with 1,000 records the first lies 1,000 × 5,184 s = 60 days back and
            // the last 5,184 s, so about half fall within the last 30 days.
            record.recordedAt = now.addSecs(-qint64(PerfStore::kDefaultMaximumRecords - i) * 5184);
            record.engine = QStringLiteral("whisper");
            record.modelID = QStringLiteral("ggml-base.en");
            record.fixtureDurationSeconds = 2.0 + (i % 17);
            // The factor scatters the values between 120 and 1,019 instead of letting them rise
            // with time: record 24 gets 1,008 and record 25 gets 145.
            record.decodeMs = 120.0 + (i * 37 % 900);
            record.firstTickMs = 80.0 + (i % 50);
            record.vadMethod = QStringLiteral("silero");
            record.vadDecisionCounts = { { QStringLiteral("speech"), i % 40 }, { QStringLiteral("silence"), i % 25 } };
            if (i % 2 == 0) {
                record.enhancementMs = 300.0 + (i * 13 % 700);
                record.provider = QStringLiteral("Groq");
            }
            sessions.append(record);
        }
        writeBenchFile(PerfStore::defaultFilePath(), PerfStore::encode(sessions).value());

        const char* const models[][2]
            = { { "Deepgram", "nova-3" }, { "groq", "whisper-large-v3-turbo" }, { "xAI", "grok-stt" } };
        QList<UsageRecord> usage;
        // Newest first, one an hour: 500 records reach back 499 hours, just under 21 days. The
        // three models take turns.
        for (int i = 0; i < CloudUsageMeter::kDefaultMaximumRecords; ++i)
            usage.append({ QString::fromLatin1(models[i % 3][0]), QString::fromLatin1(models[i % 3][1]), 3.5 + (i % 90),
                now.addSecs(-qint64(i) * 3600), QStringLiteral("streamed") });
        writeBenchFile(usagePath(), CloudUsageMeter::encode(usage));

        store = std::make_unique<PerfStore>(
            QString(), PerfStore::kDefaultMaximumRecords, UserDefaults::standard(), env.clock());
        meter = std::make_unique<CloudUsageMeter>(usagePath(), CloudUsageMeter::kDefaultMaximumRecords, env.clock());
        // A file that loads only in part would make the timings look better than they are, so the
        // run ends here.
        if (store->records().size() != PerfStore::kDefaultMaximumRecords
            || meter->records().size() != CloudUsageMeter::kDefaultMaximumRecords)
            qFatal("The stores did not load their files");
    }

    QString usagePath() const { return env.path("usage-meter.json"); }

    // Members are initialised in this order: the paths below need env, and the variable is set
    // before the constructor's body asks for the default path.
    TestEnvironment env;
    QByteArray resultsDir = env.path("results").toUtf8();
    ScopedVariable resultsVariable { "SAYLOREN_RESULTS_DIR", resultsDir.constData() };
    std::unique_ptr<PerfStore> store;
    std::unique_ptr<CloudUsageMeter> meter;
};

FullStores& fullStores()
{
    // Made on the first call and shared by both benchmarks. It is never deleted, so the variable
    // stays set for the whole run.
    static auto* stores = new FullStores;
    return *stores;
}

} // namespace

static void BM_PerformanceFigures(benchmark::State& state)
{
    // Fetched ahead of the loop, so writing and loading the files is not timed.
    FullStores& stores = fullStores();
    for (auto _ : state) {
        const PerformanceDashboardModel::Figures figures
            = PerformanceDashboardModel::load(*stores.store, *stores.meter, stores.env.clock().now());
        benchmark::DoNotOptimize(figures.aggregate.count);
    }
}
BENCHMARK(BM_PerformanceFigures)->Unit(benchmark::kMillisecond);

static void BM_PerformanceTabShown(benchmark::State& state)
{
    FullStores& stores = fullStores();
    QWidget pane;
    pane.resize(506, 720);
    // A child widget becomes visible only inside a visible parent, and an invisible one is not
    // repainted. Showing the pane here also keeps its own first show out of the timing.
    pane.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        auto view = std::make_unique<PerformanceDashboardView>(*stores.store, *stores.meter, stores.env.clock(), &pane);
        // The size hint, but at least 458 by 200: a hint of 400 by 900 gives 458 by 900.
        view->resize(view->sizeHint().expandedTo(QSize(458, 200)));
        view->show();
        view->repaint();
        state.PauseTiming();
        view.reset();
        // Objects released with deleteLater would otherwise pile up from pass to pass, as the loop
        // never returns to an event loop that would delete them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PerformanceTabShown)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runWidgetBenchmarksOnOneCore(argc, argv, true);
}
