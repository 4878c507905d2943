// One live-text update of a long take in the mini recorder panel: the notice reaches the card, the
// transcript of 5,000 words is measured again, the panel is asked for its height and repainted.
// Goal: under 16 ms (one frame at 60 Hz) per update on one core.
#include "OneCoreWidgetMain.h"
#include "core/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/settings/AppState.h"
#include "support/fakes/FakeAudioServices.h"
#include "support/fakes/FakeScreenProvider.h"
#include "ui/overlays/MiniRecorderWindow.h"
#include "ui/overlays/RecorderScreenResolver.h"
#include "ui/overlays/RecordingOverlays.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

QString transcript(int words)
{
    static const char* pool[] = { "so", "I", "think", "we", "should", "send", "the", "quarterly", "report", "to",
        "Mary", "before", "Friday,", "and", "then", "schedule", "a", "meeting", "with", "engineering." };
    QRandomGenerator random(11);
    QStringList text;
    for (int i = 0; i < words; ++i)
        text << QString::fromLatin1(pool[random.bounded(20)]);
    return text.join(QLatin1Char(' '));
}

} // namespace

static void BM_LiveTextUpdate(benchmark::State& state)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("preferences.json"));
    AppState appState(defaults, Clock::shared());
    NotificationCenter notices;
    FakeAudioManager audio;
    FakeScreenProvider screens;
    screens.displays = { FakeScreenProvider::screen("only", { 0, 0, 1920, 1080 }) };
    RecorderScreenLock lock(screens);
    RecordingOverlays overlays({ appState, notices, Clock::shared(), lock, [&audio] { return &audio; }, {}, {} });
    appState.setRecordingState(RecordingState::recording());
    overlays.showMiniRecorder();
    MiniRecorderWindow& panel = *overlays.miniRecorder();
    QCoreApplication::processEvents();

    const QString text = transcript(int(state.range(0)));
    // Each update adds a word, as a live engine does, so nothing is measured from a cache.
    const QString extra[] = { QStringLiteral(" and"), QStringLiteral(" then") };
    int turn = 0;
    for (auto _ : state) {
        notices.post("LiveTranscriptionUpdate", { { "text", text + extra[turn++ % 2] }, { "pending", "next" } });
        panel.repaint();
    }
    state.counters["words"] = double(state.range(0));
    overlays.hideRecordingOverlays();
}
BENCHMARK(BM_LiveTextUpdate)->Arg(5000)->Arg(500)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runWidgetBenchmarksOnOneCore(argc, argv, false);
}
