// AgBenchRatios: the agent benchmarks' last row: the frame times of their
// scenes B and C against scene A's as counters (none before A has run).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

inline void AgBenchRatios(benchmark::State& state, const double msPerFrame[3])
{
    int64_t runs = 0;
    for (auto _ : state) benchmark::DoNotOptimize(++runs);
    if (msPerFrame[0] > 0) {
        state.counters["B_over_A"] = msPerFrame[1] / msPerFrame[0];
        state.counters["C_over_A"] = msPerFrame[2] / msPerFrame[0];
    }
}
