// A one-second pause: how long it really lasts, and how much processor time
// it costs (a pause that polls would use a whole core).
#include "speech/pause.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

// Adds user and system time of the whole process, all threads included, so only the difference
// between two calls is of use.
double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_Pause(benchmark::State &state)
{
    const double seconds = double(state.range(0)) / 1000.0;
    double total = 0;
    double longest = 0;
    // Starts far above a real pause, so the first measured length replaces it.
    double shortest = 1e300;
    double processor = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        // Read before the clock starts, and again after the length is taken, so neither reading
        // lengthens the measured pause.
        const double processorBefore = processorSeconds();
        clock.start();
        speech::Pause(seconds);
        const double length = double(clock.nsecsElapsed()) / 1e9;
        processor += processorSeconds() - processorBefore;
        state.SetIterationTime(length);
        total += length;
        longest = std::max(longest, length);
        shortest = std::min(shortest, length);
    }
    const double count = double(state.iterations());
    state.counters["length_s"] = total / count;
    state.counters["shortest_s"] = shortest;
    state.counters["longest_s"] = longest;
    // Both sums are in seconds: 0.05 s of processor time over 5 s of pauses gives 1.
    state.counters["cpu_percent"] = 100.0 * processor / total;
}
// The argument is in milliseconds, so 1000 becomes a pause of 1.0 s; manual time makes the report
// use SetIterationTime.
BENCHMARK(BM_Pause)->Arg(1000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
