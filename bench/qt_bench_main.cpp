// The main of a benchmark whose code needs an application object (timers, queued calls, coroutines);
// a widgets application where the benchmark shows windows, which can trace its long deliveries.
#ifdef TANDREL_BENCH_GUI
#include "bench/event_trace.h"
// Times its deliveries when BENCH_EVENT_TRACE is set (bench/event_trace.h).
using BenchApplication = tandrel::bench::TracedApplication;
#else
#include <QCoreApplication>
using BenchApplication = QCoreApplication;
#endif

#include <benchmark/benchmark.h>

int main(int argc, char **argv)
{
    BenchApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
