// The share page's card image at full size (880 x 660 points at twice the pixels), rendered as the
// page does when it appears and at every theme change. Goal on one core: under 100 ms, so choosing
// a theme answers at once.
#include "OneCoreWidgetMain.h"
#include "platform/UserDefaults.h"
#include "services/notices/ErrorLogger.h"
#include "services/records/DictationTotals.h"
#include "services/settings/AppState.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakePasteboard.h"
#include "support/fakes/RecordingUrlOpener.h"
#include "ui/main/share/ShareStatsModel.h"

namespace {

struct Services
{
    TestEnvironment env;
    AppState appState { UserDefaults::standard(), env.clock() };
    DictationTotals totals { UserDefaults::standard() };
    FakePasteboard pasteboard;
    RecordingUrlOpener urlOpener;

    Services()
    {
        appState.recordTranscription(123456);
        totals.recordSession(123456, 40000);
    }

    ShareStatsModel::Services services()
    {
        return { appState, totals, nullptr, pasteboard, urlOpener, ErrorLogger::shared(), env.clock() };
    }
};

} // namespace

// A theme change: the card made from the totals and painted into a new image.
static void BM_ShareCardImage(benchmark::State& state)
{
    Services services;
    ShareStatsModel model(services.services());
    int theme = 0;
    for (auto _ : state) {
        theme = (theme + 1) % int(ShareStatsModel::gradients().size());
        model.setSelectedGradient(theme);
        benchmark::DoNotOptimize(model.renderedCardImage().constBits());
    }
}
BENCHMARK(BM_ShareCardImage)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runWidgetBenchmarksOnOneCore(argc, argv, true);
}
