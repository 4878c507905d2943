// One keystroke in the status menu's Recent search over a full clipboard history of 100 clips of
// 20,000 characters each: the search reaches the tab, the clips are matched, the list is laid out
// again and the tab repainted. Goal: under 16 ms (one frame at 60 Hz) per keystroke on one core.
#include "OneCoreWidgetMain.h"
#include "ui/menubar/MenuCardRecentTab.h"
#include "ui/menubar/MenuServicesFixture.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

// Words of several lengths with accents, so folding and matching meet what a clipboard holds.
QString longClip(int number)
{
    static const char* words[] = { "quarterly", "report", "caf\xc3\xa9", "r\xc3\xa9sum\xc3\xa9", "meeting", "Friday",
        "na\xc3\xafve", "engineering", "draft", "notes" };
    QString text = QStringLiteral("clip-%1:").arg(number);
    for (int i = 0; text.size() < ClipboardHistoryManager::kMaximumTextLength - 16; ++i) {
        text += QLatin1Char(' ');
        text += QString::fromUtf8(words[(i * 7 + number) % 10]);
    }
    return text;
}

} // namespace

static void BM_RecentSearchKeystroke(benchmark::State& state)
{
    MenuServicesFixture card;
    for (int i = 0; i < ClipboardHistoryManager::kMaximumEntries; ++i)
        card.clipboardHistory.addEntry(longClip(i), ClipboardHistoryManager::Entry::Source::clipboard);
    MenuCardRecentTab tab(card.menuServices, card.presentation);
    tab.resize(292, tab.sizeHint().height());
    tab.show();
    QCoreApplication::processEvents();

    // Typing on and deleting back, so each keystroke changes which clips show. The second set finds
    // nothing and so reads every clip to its end.
    const QStringList narrowing { QStringLiteral("clip-4"), QStringLiteral("clip-42") };
    const QStringList absent { QStringLiteral("RESUME MEETING Z"), QStringLiteral("RESUME MEETING ZZ") };
    const QStringList& keystrokes = state.range(0) == 0 ? narrowing : absent;
    int turn = 0;
    for (auto _ : state) {
        card.presentation.setRecentSearchText(keystrokes.at(turn++ % 2));
        QCoreApplication::processEvents();
        tab.repaint();
    }
    state.SetLabel(state.range(0) == 0 ? "narrowing" : "no match");
}
BENCHMARK(BM_RecentSearchKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runWidgetBenchmarksOnOneCore(argc, argv, true);
}
