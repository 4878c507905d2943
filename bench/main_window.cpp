// The main window's sidebar built as the window opens, and a page switch from the sidebar: the old
// page goes, the new one is made, and the window paints. Goal: under 16 ms on one core, a frame.
#include "OneCoreWidgetMain.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/settings/AppState.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakeModelManager.h"
#include "support/fakes/FakeRecognitionEngines.h"
#include "ui/main/MainDashboardView.h"
#include "ui/main/ModernSidebarItem.h"
#include "ui/main/SidebarView.h"

#include <QCoreApplication>

namespace {
struct Services
{
    TestEnvironment env;
    NotificationCenter notifications;
    AppState appState { UserDefaults::standard(), env.clock() };
    FakeModelManager models;
    FakeWhisperEngine engine;

    Services()
    {
        models.setCurrentModel(menuModel(QStringLiteral("base"), QStringLiteral("Whisper Base"), ModelCategory::local));
    }
};
} // namespace

static void BM_SidebarBuild(benchmark::State& state)
{
    Services services;
    for (auto _ : state) {
        SidebarView sidebar(
            { services.appState, &services.models, [] {}, QStringLiteral("2.3.0") }, NavigationItem::home);
        sidebar.resize(240, 700);
        sidebar.show();
        sidebar.repaint();
    }
}
BENCHMARK(BM_SidebarBuild)->Unit(benchmark::kMillisecond);

static void BM_PageSwitch(benchmark::State& state)
{
    Services services;
    MainDashboardView view({ services.notifications, services.appState, &services.models, &services.engine, [] {},
        QStringLiteral("2.3.0"), std::nullopt });
    view.resize(900, 700);
    view.show();
    QCoreApplication::processEvents();
    // Between a placeholder page, the settings and the home page without its services (the full home
    // page has its own benchmark).
    const NavigationItem pages[] = { NavigationItem::history, NavigationItem::settings, NavigationItem::home };
    int next = 0;
    for (auto _ : state) {
        view.sidebar()->row(pages[next++ % 3])->click();
        view.repaint();
    }
}
BENCHMARK(BM_PageSwitch)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runWidgetBenchmarksOnOneCore(argc, argv, true);
}
