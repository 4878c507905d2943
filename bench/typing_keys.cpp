// Typing into another X client's window through the keyboard synthesizer, on a private Xvfb: 2,000
// characters in one call, and character by character as the insertion types them. Each key is sent
// under a server grab with the keyboard's state and grabs looked at, so what is timed is that cost
// per key. The CPU time is this process's (every thread); server_cpu_ms the X server's.
#include "platform/x11/X11KeySynthesizer.h"
#include "support/X11TextWindow.h"
#include "support/XvfbServer.h"

#include <QCoreApplication>
#include <QFile>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <unistd.h>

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

} // namespace

int main(int argc, char** argv)
{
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
