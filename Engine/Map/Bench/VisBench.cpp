// Visibility updates per second over a generated hilly terrain filling the
// 17-block window, each with a forced recast (the reflection plane changes
// every update), beside the floor of the same run: the frustum and pyramid
// step alone. The recast benchmark reports its updates per second and how
// many times the floor one update costs (recast_vs_frustum).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "Engine/Map/MapComponents.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Terrain/TrnCreate.h"

namespace {

struct Hills {
    float rect[4] = {-26112, -26112, 26112, 26112};
    ITerrain* terrain = nullptr;
    Hills()
    {
        terrain = TrnAllocate(rect, 0, 544, 544);
        for (uint32_t y = 0; y <= 544; ++y)
            for (uint32_t x = 0; x <= 544; ++x)
                *TrnGridAt(&terrain->maps.heights, x, y) =
                    -600.0f * (std::sin(float(x) / 29.0f) * std::cos(float(y) / 37.0f) + 1.0f) -
                    150.0f * std::sin(float(x + 2 * y) / 11.0f);
    }
};

const Hills& Terrain()
{
    static const Hills h;
    return h;
}

double g_frustumNs = 0;

void BM_MapVisFrustumAndPyramid(benchmark::State& state)
{
    const Hills& h = Terrain();
    MapVisReset();
    MapVisUpdateOn(h.terrain, h.rect, nullptr, 100, -100, -900, -50, nullptr, nullptr);
    double ns = 0;
    int64_t steps = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        MapVisApplyFrustum();
        ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        ++steps;
    }
    g_frustumNs = ns / double(steps);
    state.SetItemsProcessed(steps);
    state.counters["steps_per_s"] = benchmark::Counter(double(steps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MapVisFrustumAndPyramid);

void BM_MapVisRecast(benchmark::State& state)
{
    const Hills& h = Terrain();
    MapVisReset();
    double ns = 0;
    int64_t updates = 0;
    float plane = -50;
    for (auto _ : state) {
        plane = plane == -50 ? -60 : -50;
        bool rebuilt = false, reflection = false;
        const auto t0 = std::chrono::steady_clock::now();
        MapVisUpdateOn(h.terrain, h.rect, nullptr, 100, -100, -900, plane, &rebuilt, &reflection);
        ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(reflection);
        if (!rebuilt) {
            state.SkipWithError("the update did not recast");
            return;
        }
        ++updates;
    }
    state.SetItemsProcessed(updates);
    state.counters["updates_per_s"] = benchmark::Counter(double(updates), benchmark::Counter::kIsRate);
    // Runs after the frustum benchmark (registration order).
    if (g_frustumNs > 0)
        state.counters["recast_vs_frustum"] = ns / double(updates) / g_frustumNs;
}
BENCHMARK(BM_MapVisRecast)->Unit(benchmark::kMicrosecond);

} // namespace
