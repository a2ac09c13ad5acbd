// velmora-trig-bench: what the frame's two calls cost, the cosine and sine of the heading
// (vehicle/driving.cpp), against the system's maths library, over every heading the recorded
// steering drive reaches. Run from the repository root: build/velmora-trig-bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "maths/trig.h"
#include "tools/recorded_headings.h"

namespace {

// The heading column of tests/replays/steer_both_cars.csv.
const std::vector<double>& headings() {
    static const std::vector<double> all = [] {
        std::vector<double> read;
        appendRecordedHeadings(VELMORA_SOURCE_DIR "/tests/replays/steer_both_cars.csv", read);
        if (read.empty()) std::fprintf(stderr, "velmora-trig-bench: no headings read\n");
        return read;
    }();
    return all;
}

template <double (*Cos)(double), double (*Sin)(double)>
void frameCalls(benchmark::State& state) {
    const std::vector<double>& all = headings();
    std::size_t i = 0;
    for (auto _ : state) {
        const double heading = all[i];
        benchmark::DoNotOptimize(Cos(heading));
        benchmark::DoNotOptimize(Sin(heading));
        if (++i == all.size()) i = 0;
    }
    state.SetLabel("a frame's cosine and sine");
}

double systemCos(double x) { return std::cos(x); }
double systemSin(double x) { return std::sin(x); }

}  // namespace

BENCHMARK(frameCalls<nearestCos, nearestSin>)->Name("nearest cos+sin of a recorded heading");
BENCHMARK(frameCalls<systemCos, systemSin>)->Name("system cos+sin of a recorded heading");
BENCHMARK_MAIN();
