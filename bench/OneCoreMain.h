#pragma once

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <sched.h>

// Holds this process to the first core it may use, for the library's worker threads and the
// benchmark's own thread alike.
inline void pinToOneCore()
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                sched_setaffinity(0, sizeof(one), &one);
                break;
            }
        }
    }
}

// The main of a benchmark that times work on one core. `Application` is QApplication for one that
// paints widgets.
template <typename Application = QCoreApplication> int runBenchmarksOnOneCore(int argc, char** argv)
{
    pinToOneCore();
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
