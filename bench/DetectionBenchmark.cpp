// The launch watch reads /proc on the main thread every second; this is what
// one such read costs with the processes of the machine it runs on.
#include "BenchSupport.h"

#include "platform/desktop/AppLaunches.h"

#include <QCoreApplication>
#include <QDir>

#include <benchmark/benchmark.h>

namespace {
void BM_LaunchWatchSnapshot(benchmark::State& state)
{
    AppLaunchWatcher watcher;
    for (auto _ : state) {
        // Starting takes the snapshot each poll compares against.
        watcher.start();
        watcher.stop();
    }
    state.counters["processes"] =
        static_cast<double>(QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs).size());
}
BENCHMARK(BM_LaunchWatchSnapshot)->Unit(benchmark::kMicrosecond);
}

int main(int argc, char** argv)
{
    return bench::runBenchmarks<QCoreApplication>(argc, argv);
}
