// The status menu opening over a long history, a full clipboard history and the whole model catalog:
// the devices, permissions and totals are read again and every item below the card is rebuilt, as a
// click on the tray icon does, and the card above them computes its figures and lays itself out.
// Goal: under 30 ms on one core.
#include "OneCoreWidgetMain.h"
#include "services/models/SpeechModelCatalog.h"
#include "ui/menubar/MenuServicesFixture.h"
#include "ui/menubar/SaylorenMenuCardView.h"

#include <QApplication>
#include <QMenu>

static void BM_StatusMenuOpen(benchmark::State& state)
{
    MenuServicesFixture services;
    QList<TranscriptionHistoryItem> history;
    // Ten a day, the newest first, so the week the card shows holds some seventy of them.
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < 10000; ++i) {
        TranscriptionHistoryItem item;
        item.id = QUuid::createUuid();
        item.date = now.addSecs(-qint64(i) * 8640);
        item.duration = 12;
        item.text = QStringLiteral("Dictation number %1 about the quarterly report and Friday's meeting").arg(i);
        history << item;
    }
    services.history.setTranscriptions(history);
    for (int i = 0; i < ClipboardHistoryManager::kMaximumEntries; ++i)
        services.clipboardHistory.addEntry(
            QStringLiteral("clip %1").arg(i), ClipboardHistoryManager::Entry::Source::clipboard);
    services.models.setAvailableModels(SpeechModelCatalog::builtInModels());
    services.audio.inputDevices = { { "1", "Built-in Audio", "Internal", "mic.fill", true },
        { "2", "USB Microphone", "USB", "mic.badge.plus", false } };

    StatusBarController controller(services.dependencies());
    controller.setCardWidget(SaylorenMenuCardView::withTabs(controller.services(), controller.menuPresentation()));
    QMenu& menu = *controller.rootMenu();
    for (auto _ : state) {
        controller.popUpMenu(QPoint(100, 100));
        QCoreApplication::processEvents();
        menu.repaint();
        state.PauseTiming();
        menu.close();
        // The items of the last opening go on the next turn.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StatusMenuOpen)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runWidgetBenchmarksOnOneCore(argc, argv, true);
}
