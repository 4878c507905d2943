// The History page over 10,000 kept dictations: from construction to its first complete paint, as
// choosing the page in the main window does, and one keystroke in its search field to the filtered
// page painted. Goals on one core: the first paint under 200 ms, a keystroke under 50 ms.
#include "OneCoreWidgetMain.h"
#include "platform/UserDefaults.h"
#include "services/audio/AudioPlayerManager.h"
#include "services/records/TranscriptionHistoryStore.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakeAudioPlayer.h"
#include "support/fakes/RecordingFileChooser.h"
#include "ui/history/HistoryView.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

constexpr int kItems = 10000;

struct HistoryServices
{
    TestEnvironment env;
    TranscriptionHistoryStore history { { UserDefaults::standard(), env.path("data/Recordings"), {} } };
    AudioPlayerManager player { { [](const QString&, QString*) { return std::make_unique<FakeAudioPlayer>(); },
        &env.clock() } };
    RecordingFileChooser chooser;

    // 10,000 dictations a few minutes apart, newest first; one in ten speaks of a "meeting".
    HistoryServices()
    {
        const QDateTime now = env.clock().now();
        QList<TranscriptionHistoryItem> items;
        items.reserve(kItems);
        for (int i = 0; i < kItems; ++i) {
            TranscriptionHistoryItem item;
            item.id = QUuid::createUuid();
            item.date = now.addSecs(-qint64(i) * 300);
            item.text = QStringLiteral("Dictation number %1, a sentence or two about the %2 and what comes next.")
                            .arg(i)
                            .arg(i % 10 == 0 ? QStringLiteral("meeting") : QStringLiteral("day's work"));
            item.originalText = item.text;
            item.rawTranscriptionText = item.text;
            item.duration = 6.0;
            items << item;
        }
        history.setTranscriptions(items);
    }

    HistoryView::Dependencies dependencies()
    {
        return { history, player, [](const QString&, const QString&) {}, chooser,
            [](const TranscriptionHistoryItem&, HistoryView::RetranscriptionCompletion done) { done(std::nullopt); } };
    }
};

void typeKey(QLineEdit* field, QChar character)
{
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
    QCoreApplication::sendEvent(field, &press);
}

} // namespace

// From construction to the first complete paint.
static void BM_HistoryPageFirstPaint(benchmark::State& state)
{
    HistoryServices services;
    for (auto _ : state) {
        HistoryView page(services.dependencies());
        page.resize(960, 760);
        page.show();
        QCoreApplication::processEvents();
        page.repaint();
        state.PauseTiming();
        page.hide();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HistoryPageFirstPaint)->Unit(benchmark::kMillisecond);

// With "meetin" typed, the "g" that completes the word, to the filtered page painted; then the search
// is put back untimed.
static void BM_HistoryPageSearchKeystroke(benchmark::State& state)
{
    HistoryServices services;
    HistoryView page(services.dependencies());
    page.resize(960, 760);
    page.show();
    QCoreApplication::processEvents();
    for (const QChar character : QStringLiteral("meetin"))
        typeKey(page.searchField(), character);
    QCoreApplication::processEvents();
    page.repaint();
    for (auto _ : state) {
        typeKey(page.searchField(), QLatin1Char('g'));
        QCoreApplication::processEvents();
        page.repaint();
        state.PauseTiming();
        if (page.model().shownItems().size() != kItems / 10)
            state.SkipWithError("the search did not find the meetings");
        page.searchField()->backspace();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HistoryPageSearchKeystroke)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runWidgetBenchmarksOnOneCore(argc, argv, true);
}
