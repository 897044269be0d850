// Shared by the benchmarks (Bench/ folders) that time frames.
//
// KvMeasureFrames(state, frame): runs frame() once per benchmark iteration,
// timing only the calls, and returns the mean milliseconds per frame, also
// reported as the counter "ms_per_frame".
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

template <class Frame>
double KvMeasureFrames(benchmark::State& state, Frame frame)
{
    double seconds = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        frame();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++frames;
    }
    const double ms = frames ? seconds * 1000.0 / static_cast<double>(frames) : 0.0;
    state.counters["ms_per_frame"] = ms;
    return ms;
}
