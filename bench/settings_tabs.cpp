// Opening a settings tab: the sidebar with the tab's header, and each tab's view made through the
// router over the shared services, laid out and painted, as a click on a sidebar row does.
// Goal: under 16 ms (one frame at 60 Hz) per tab on one core.
#include "OneCoreWidgetMain.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/audio/FluidVADEngine.h"
#include "services/audio/VADManager.h"
#include "services/powermodes/PowerModeManager.h"
#include "services/settings/AppSettings.h"
#include "services/settings/ConfigurationBackupManager.h"
#include "services/text/FillerWords.h"
#include "services/text/TriggerWordRules.h"
#include "services/text/UserDictionary.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakeAudioMLPackage.h"
#include "ui/settings/SettingsTabContent.h"
#include "ui/settings/SettingsView.h"

#include <QApplication>
#include <memory>

namespace {

// The services the tabs read, in a temporary home, made once for the whole run: the router reaches
// them as the process-wide instances.
struct SharedServices
{
    SharedServices()
        : dictionary(UserDefaults::standard(), env.clock())
        , fillerWords(UserDefaults::standard())
        , triggerRules(UserDefaults::standard())
        , backups(
              { dictionary, fillerWords, triggerRules, []() -> PowerModeManager& { return PowerModeManager::shared(); },
                  AppSettings::shared(), UserDefaults::standard(), env.clock(), QStringLiteral("1.0") })
        , sileroEngine(audioPackage)
        , vadManager(UserDefaults::standard(), &sileroEngine, env.clock())
    {
        ConfigurationBackupManager::setShared(&backups);
        DictionaryManager::setShared(&dictionary);
        FillerWordManager::setShared(&fillerWords);
        FluidVADEngine::setShared(&sileroEngine);
        VADManager::setShared(&vadManager);
    }

    TestEnvironment env;
    UserDictionary dictionary;
    FillerWords fillerWords;
    TriggerWordRules triggerRules;
    ConfigurationBackupManager backups;
    FakeAudioMLPackage audioPackage;
    FluidVADEngine sileroEngine;
    VADManager vadManager;
};

SharedServices& services()
{
    static auto* shared = new SharedServices;
    return *shared;
}

} // namespace

// The whole settings view starting on General: its sidebar, header and first tab.
static void BM_SettingsSidebar(benchmark::State& state)
{
    services();
    NotificationCenter notices;
    for (auto _ : state) {
        SettingsView view(SettingsTab::general, notices);
        view.resize(720, 480);
        view.show();
        QCoreApplication::processEvents();
        view.repaint();
        state.PauseTiming();
        view.hide();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SettingsSidebar)->Unit(benchmark::kMillisecond);

static void BM_SettingsTabContent(benchmark::State& state)
{
    services();
    const SettingsTab tab = NavigationTargets::allSettingsTabs().at(int(state.range(0)));
    state.SetLabel(NavigationTargets::rawValue(tab).toStdString());
    QWidget pane;
    pane.resize(506, 480);
    pane.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        std::unique_ptr<QWidget> content(makeSettingsTabContent(tab, &pane));
        content->resize(content->sizeHint().expandedTo(QSize(458, 200)));
        content->show();
        content->repaint();
        state.PauseTiming();
        content.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SettingsTabContent)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runWidgetBenchmarksOnOneCore(argc, argv, true);
}
