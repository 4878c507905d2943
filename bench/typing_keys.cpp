// Typing into another X client's window through the keyboard synthesizer, on a private Xvfb: 2,000
// characters in one call, character by character as the insertion types into a browser, and word
// group by word group as a dictation is typed, beside xdotool typing the same text into the same kind
// of window. Keys are sent under a server grab with the focus, the keyboard's state and grabs looked
// at; what is timed is that cost. The CPU time is this process's (every thread); server_cpu_ms the X
// server's.
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "platform/x11/X11KeySynthesizer.h"
#include "services/text/DesktopTextInsertion.h"
#include "support/TestEnvironment.h"
#include "support/X11TextWindow.h"
#include "support/XvfbServer.h"
#include "support/fakes/FakeAccessibility.h"
#include "support/fakes/FakePasteboard.h"
#include "support/fakes/FakeScreenContext.h"
#include "support/fakes/FakeWorkspace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

XvfbServer* g_xvfb = nullptr;

// The X server's CPU time so far, in milliseconds.
double serverCpuMs()
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(g_xvfb->processId()));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // utime and stime are the 14th and 15th fields, counted after the command's closing parenthesis.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Letters, digits and punctuation of the layout, with Shift where capitals and symbols need it.
QString layoutText(int length)
{
    const QString sentence = QStringLiteral("The quick brown Fox jumps over 12 lazy dogs; (Quiet) \"zebras\" yell? ");
    QString text;
    while (text.size() < length)
        text += sentence;
    return text.left(length);
}

void TypeInOneCall(benchmark::State& state)
{
    X11KeySynthesizer synthesizer(g_xvfb->displayName());
    const QString text = layoutText(int(state.range(0)));
    double serverMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<X11TextWindow>(g_xvfb->displayName());
        const double serverBefore = serverCpuMs();
        state.ResumeTiming();
        if (synthesizer.typeText(text, window->windowId()) != KeyDelivery::sent)
            state.SkipWithError("the text was not sent");
        state.PauseTiming();
        serverMs += serverCpuMs() - serverBefore;
        if (window->text() != text)
            state.SkipWithError("the window received other text");
        window.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["server_cpu_ms"] = benchmark::Counter(serverMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(TypeInOneCall)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void TypeCharacterByCharacter(benchmark::State& state)
{
    X11KeySynthesizer synthesizer(g_xvfb->displayName());
    const QString text = layoutText(int(state.range(0)));
    double serverMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<X11TextWindow>(g_xvfb->displayName());
        const double serverBefore = serverCpuMs();
        state.ResumeTiming();
        for (const QChar character : text) {
            if (synthesizer.typeText(QString(character), window->windowId()) != KeyDelivery::sent) {
                state.SkipWithError("a character was not sent");
                break;
            }
        }
        state.PauseTiming();
        serverMs += serverCpuMs() - serverBefore;
        if (window->text() != text)
            state.SkipWithError("the window received other text");
        window.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["server_cpu_ms"] = benchmark::Counter(serverMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(TypeCharacterByCharacter)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The dictation's road: the insertion types the text in word groups of three on its typing queue, one
// synthesizer call per group, as a take's text is typed. The pause the dictation leaves between groups
// (12 ms each, about 1.4 s for this text) is left out: it is the same whatever typing costs, and
// xdotool has none. xdotool types the same characters with no delay between keys (`--delay 0`), its
// start included as a command's is. Each round types with both into fresh windows, one first in one
// round and the other first in the next; the time runs from the start to the window holding the whole
// text. The benchmark's time is our median; xdotool_ms is xdotool's, ratio ours over xdotool's (goal:
// at most 1.3).
void WordGroupsBesideXdotool(benchmark::State& state)
{
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty()) {
        std::fprintf(stderr, "xdotool is not installed (Debian package xdotool): there is nothing to compare with.\n");
        state.SkipWithError("xdotool is not installed");
        return;
    }
    TestEnvironment env;
    X11KeySynthesizer synthesizer(g_xvfb->displayName());
    FakePasteboard pasteboard;
    FakeScreenContext screen;
    FakeWorkspace workspace;
    FakeAccessibility accessibility;
    SerialQueue typingQueue(QStringLiteral("com.sayloren.typing"));
    DesktopTextInsertion insertion(
        { pasteboard, synthesizer, screen, workspace, accessibility, env.clock(), typingQueue });
    const QString text = layoutText(int(state.range(0)));
    const int rounds = int(state.range(1));

    // Milliseconds until the window holds the whole text; nullopt when it did not get there.
    const auto typeWithSayloren = [&]() -> std::optional<double> {
        X11TextWindow window(g_xvfb->displayName());
        QElapsedTimer timer;
        timer.start();
        std::optional<InsertionResult> result;
        insertion.insertInWordGroups(
            text, 3, 0.0, { window.windowId() }, [&result](const InsertionResult& r) { result = r; });
        while (!result)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!result->reachedWindow() || window.text() != text)
            return std::nullopt;
        return double(timer.nsecsElapsed()) / 1e6;
    };
    const auto typeWithXdotool = [&]() -> std::optional<double> {
        X11TextWindow window(g_xvfb->displayName());
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        process.start(xdotool,
            { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("0"), QStringLiteral("--"), text });
        if (!process.waitForFinished(60000) || process.exitCode() != 0 || window.text() != text)
            return std::nullopt;
        return double(timer.nsecsElapsed()) / 1e6;
    };

    for (auto _ : state) {
        std::vector<double> ours, theirs;
        for (int round = 0; round < rounds; ++round) {
            const bool oursFirst = round % 2 == 0;
            const std::optional<double> first = oursFirst ? typeWithSayloren() : typeWithXdotool();
            const std::optional<double> second = oursFirst ? typeWithXdotool() : typeWithSayloren();
            const std::optional<double>& sayloren = oursFirst ? first : second;
            const std::optional<double>& other = oursFirst ? second : first;
            if (!sayloren || !other) {
                state.SkipWithError(sayloren ? "xdotool's window received other text"
                                             : "our window received other text, or it went to the clipboard");
                return;
            }
            ours.push_back(*sayloren);
            theirs.push_back(*other);
        }
        const double oursMs = median(ours);
        const double theirsMs = median(theirs);
        state.SetIterationTime(oursMs / 1000.0);
        state.counters["xdotool_ms"] = theirsMs;
        state.counters["ratio"] = oursMs / theirsMs;
        std::fprintf(stderr, "%d rounds of %d characters: ours %.0f ms, xdotool %.0f ms (median), ratio %.2f\n", rounds,
            int(text.size()), oursMs, theirsMs, oursMs / theirsMs);
    }
}
BENCHMARK(WordGroupsBesideXdotool)->Args({ 2000, 9 })->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    // The insertion's settings keep their keys in memory, not in the desktop's keychain.
    qputenv("SAYLOREN_TEST_HOST", "1");
    QCoreApplication app(argc, argv);
    XvfbServer xvfb;
    QString error;
    if (!xvfb.start(&error)) {
        std::fprintf(stderr, "Xvfb did not start: %s\n", qPrintable(error));
        return 1;
    }
    g_xvfb = &xvfb;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
