// The home page over two years of dictation, 10,000 history items: its first complete paint, as
// opening the main window does, a row's delete updating the page, and, deep in the history, a page
// scrolled and a new dictation arriving. Goals on one core: the first paint under 200 ms, a delete
// under 50 ms, a scroll within a frame.
#include "OneCoreWidgetMain.h"
#include "platform/UserDefaults.h"
#include "services/hotkeys/ShortcutManager.h"
#include "services/records/TranscriptionHistoryStore.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"
#include "services/settings/OnboardingStateStore.h"
#include "support/ShortcutOnFakes.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakeAccessibility.h"
#include "support/fakes/FakeEventTap.h"
#include "support/fakes/FakePasteboard.h"
#include "support/fakes/FakeRecordsServices.h"
#include "support/fakes/FakeSystemInfo.h"
#include "ui/common/RowListView.h"
#include "ui/main/home/CompactTranscriptionRowDelegate.h"
#include "ui/main/home/HomeContentView.h"
#include "ui/main/home/HomeListModel.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace {

constexpr int kItems = 10000;
constexpr int kDays = 730;

struct Services
{
    TestEnvironment env;
    TranscriptionHistoryStore history { { UserDefaults::standard(), env.path("data/Recordings"), {} } };
    FakeAnalyticsManager analytics;
    AppState appState { UserDefaults::standard(), env.clock() };
    ShortcutOnFakes shortcut;
    FakePasteboard pasteboard;
    FakeSystemInfo systemInfo;

    // 10,000 dictations spread over the last two years, newest first, with the daily figures they make.
    Services()
    {
        const QDateTime now = env.clock().now();
        UsageStatistics stats;
        QList<TranscriptionHistoryItem> items;
        items.reserve(kItems);
        const qint64 span = qint64(kDays) * 24 * 3600;
        for (int i = 0; i < kItems; ++i) {
            TranscriptionHistoryItem item;
            item.id = QUuid::createUuid();
            item.date = now.addSecs(-span * i / kItems);
            item.text = QStringLiteral("Dictation number %1, a sentence or two about the day's work and what "
                                       "comes next in the plan.")
                            .arg(i);
            item.originalText = item.text;
            item.rawTranscriptionText = item.text;
            item.duration = 6.0;
            items << item;
            const qint64 words = item.text.split(' ').size();
            DailyStats& day
                = stats.dailyStats
                      [item.date.toTimeZone(env.clock().timeZone()).date().toString(QStringLiteral("yyyy-MM-dd"))];
            day.transcriptionCount += 1;
            day.wordCount += words;
            day.recordingTime += 6.0;
            stats.totalTranscriptions += 1;
            stats.totalWords += words;
            stats.totalRecordingTime += 6.0;
        }
        history.setTranscriptions(items);
        analytics.publishStatistics(stats);
    }

    HomeContentView::Dependencies dependencies()
    {
        return { analytics, history, appState, shortcut.manager, pasteboard, systemInfo, env.clock(),
            AppSettings::shared() };
    }
};

// Half way down the two years of the history.
void scrollDeep(HomeContentView& page)
{
    QScrollBar* bar = page.scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QCoreApplication::processEvents();
}

void sendMouse(QWidget* viewport, QEvent::Type type, QPoint at)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(type, at, viewport->mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &event);
}

} // namespace

// From construction to the first complete paint.
static void BM_HomePageFirstPaint(benchmark::State& state)
{
    Services services;
    for (auto _ : state) {
        HomeContentView page(services.dependencies());
        page.resize(960, 760);
        page.show();
        QCoreApplication::processEvents();
        page.repaint();
        state.PauseTiming();
        page.hide();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HomePageFirstPaint)->Unit(benchmark::kMillisecond);

// The first row's delete button, under the pointer, to the page painted without it.
static void BM_HomePageRowDelete(benchmark::State& state)
{
    Services services;
    HomeContentView page(services.dependencies());
    page.resize(960, 760);
    page.show();
    QCoreApplication::processEvents();
    page.repaint();
    RowListView* list = page.list();
    for (auto _ : state) {
        // The first dictation follows the first day's heading.
        const QModelIndex first = page.listModel().index(1);
        sendMouse(list->viewport(), QEvent::MouseMove, list->visualRect(first).center());
        const std::optional<RowButton> remove = list->buttonOf(first, CompactTranscriptionRowDelegate::deleteButton);
        if (!remove) {
            state.SkipWithError("the row shows no delete button");
            break;
        }
        sendMouse(list->viewport(), QEvent::MouseButtonPress, remove->rect.center());
        sendMouse(list->viewport(), QEvent::MouseButtonRelease, remove->rect.center());
        QCoreApplication::processEvents();
        page.repaint();
    }
}
BENCHMARK(BM_HomePageRowDelete)->Iterations(200)->Unit(benchmark::kMillisecond);

// Half way down the history, a page further scrolled and painted.
static void BM_HomePageScrollDeep(benchmark::State& state)
{
    Services services;
    HomeContentView page(services.dependencies());
    page.resize(960, 760);
    page.show();
    QCoreApplication::processEvents();
    scrollDeep(page);
    QScrollBar* bar = page.scrollArea()->verticalScrollBar();
    for (auto _ : state) {
        bar->setValue(bar->value() + bar->pageStep());
        QCoreApplication::processEvents();
        page.repaint();
    }
}
BENCHMARK(BM_HomePageScrollDeep)->Iterations(50)->Unit(benchmark::kMillisecond);

// Half way down the history, a new dictation: its history item and its statistics, to the page
// painted.
static void BM_HomePageNewDictationDeep(benchmark::State& state)
{
    Services services;
    HomeContentView page(services.dependencies());
    page.resize(960, 760);
    page.show();
    QCoreApplication::processEvents();
    scrollDeep(page);
    UsageStatistics stats = services.analytics.statistics();
    for (auto _ : state) {
        state.PauseTiming();
        QList<TranscriptionHistoryItem> items = services.history.transcriptions();
        TranscriptionHistoryItem item = items.first();
        item.id = QUuid::createUuid();
        item.date = services.env.clock().now();
        items.prepend(item);
        stats.totalTranscriptions += 1;
        stats.totalWords += 10;
        state.ResumeTiming();
        services.history.setTranscriptions(items);
        services.analytics.publishStatistics(stats);
        QCoreApplication::processEvents();
        page.repaint();
    }
}
BENCHMARK(BM_HomePageNewDictationDeep)->Iterations(20)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runWidgetBenchmarksOnOneCore(argc, argv, true);
}
