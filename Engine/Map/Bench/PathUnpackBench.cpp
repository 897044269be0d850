// Unpacking the Path chunk of a generated 12,288 x 12,288 map (128 x 128
// cells of rolling hills whose steeper flanks block, 100 wall polygons, 20
// seeds): the seconds of the gathering with its ground flood and of the
// build of the path maps, beside the floor of the same run, reading the
// terrain's sample grid. The gathering and build benchmarks report how many
// times the floor they cost (vs_read_samples).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Map/MapCollision.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/PathUnpack.h"
#include "Engine/Map/Props.h"
#include "Engine/Terrain/MapIter.h"
#include "Engine/Terrain/TrnCreate.h"

namespace {

// Three stages are timed over one generated input set, which the first benchmark to run builds and
// the others reuse. Each stage accumulates its own steady_clock time around just the call being
// measured, so the seconds counter leaves out setup that the library's own time includes. The read
// stage leaves its mean in g_readSeconds, and the gathering and build stages divide by it. It must
// therefore stay registered first, since benchmarks run in registration order; if it is filtered
// out, the ratio is omitted.
constexpr float kRect[4] = {0, 0, 12288, 12288};

struct BenchInputs {
    MapContext map;
    ITerrain* terrain = nullptr;
    Props* props = nullptr;
    MapCollision collision;
    std::vector<Vec2> seeds;
};

const BenchInputs& Inputs()
{
    // Built once and never freed, because the contexts keep pointers into it. Each benchmark calls
    // this before its loop, so the build is not timed.
    static BenchInputs* inputs = [] {
        auto* in = new BenchInputs;
        for (int i = 0; i < 4; ++i)
            in->map.params.rect[i] = kRect[i];
        in->terrain = TrnCreateEmpty(kRect, 0);
        // The bounds are inclusive because samples sit on cell corners, one more per axis than
        // there are cells. The formula keeps heights between -350 and 150.
        for (uint32_t y = 0; y <= in->terrain->height; ++y)
            for (uint32_t x = 0; x <= in->terrain->width; ++x)
                *TrnGridAt(&in->terrain->maps.heights, x, y) =
                    float(-100.0 - 160.0 * std::sin(x * 0.21) * std::cos(y * 0.17) - 90.0 * std::sin((x + y) * 0.05));
        in->props = PrCreate(&in->map);
        std::mt19937 rng(2027);
        // A corner of at most 11600 plus a size of at most 400 ends by 12000, inside the 12288
        // side.
        std::uniform_real_distribution<float> where(600, 11600), size(60, 400);
        for (uint32_t k = 0; k < 100; ++k) {
            const float x = where(rng), y = where(rng), w = size(rng), h = size(rng);
            // The first corner is repeated to close the ring, hence five vertices for a rectangle.
            const MapCollVertex ring[5] = {{x, y, 0}, {x + w, y, 0}, {x + w, y + h, 0}, {x, y + h, 0}, {x, y, 0}};
            // The vertex count is read before the append, so it is the index of this ring's first
            // vertex: polygon 3 starts at 15.
            in->collision.polygons.Add(MapCollPolygon{k, 5, in->collision.vertices.Count(), 1});
            in->collision.vertices.Append(ring, 5);
        }
        // Seeds continue the same random sequence, so changing the polygon count or the draws
        // above moves them too.
        for (uint32_t k = 0; k < 20; ++k)
            in->seeds.push_back(Vec2{where(rng), where(rng)});
        return in;
    }();
    return *inputs;
}

PathUnpackContext Context(const BenchInputs& in)
{
    PathUnpackContext c;
    c.level = 1;
    c.seeds = in.seeds;
    for (int i = 0; i < 4; ++i)
        c.rect[i] = kRect[i];
    c.terrain = in.terrain;
    c.props = in.props;
    c.collision = &in.collision;
    return c;
}

double g_readSeconds = 0;

void BM_PathReadSamples(benchmark::State& state)
{
    const BenchInputs& in = Inputs();
    std::vector<float> samples;
    double seconds = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        uint32_t w = 0, h = 0;
        PathReadTerrainSamples(in.terrain, &w, &h, &samples);
        benchmark::DoNotOptimize(samples.data());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++runs;
    }
    g_readSeconds = seconds / double(runs);
    state.counters["seconds"] = g_readSeconds;
}
BENCHMARK(BM_PathReadSamples)->Unit(benchmark::kMillisecond);

void BM_PathGatherAndFlood(benchmark::State& state)
{
    const BenchInputs& in = Inputs();
    double seconds = 0;
    int64_t runs = 0;
    size_t segments = 0;
    for (auto _ : state) {
        // Gathering fills the context, so each pass needs a fresh one, made before the clock
        // starts.
        PathUnpackContext c = Context(in);
        const auto t0 = std::chrono::steady_clock::now();
        if (!PathDataGather(&c)) {
            state.SkipWithError("the generated map gathers no ground");
            return;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        segments = c.segments.size();
        ++runs;
    }
    state.counters["seconds"] = seconds / double(runs);
    state.counters["segments"] = double(segments);
    // For example, 0.03 s a run over a floor of 0.01 s reports 3.
    if (g_readSeconds > 0)
        state.counters["vs_read_samples"] = seconds / double(runs) / g_readSeconds;
}
BENCHMARK(BM_PathGatherAndFlood)->Unit(benchmark::kMillisecond);

void BM_PathBuildMaps(benchmark::State& state)
{
    const BenchInputs& in = Inputs();
    PathUnpackContext c = Context(in);
    // Gathered once outside the loop, so the passes time the build alone on identical input.
    if (!PathDataGather(&c)) {
        state.SkipWithError("the generated map gathers no ground");
        return;
    }
    double seconds = 0;
    int64_t runs = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        // A new array each pass makes every build start from empty output; it is destroyed after
        // the clock has been read.
        TArray<uint8_t> out;
        const auto t0 = std::chrono::steady_clock::now();
        if (!PathDataBuildMaps(c.segments, c.portals, c.seedPoints, uint32_t(c.propIds.size()), nullptr, &out)) {
            state.SkipWithError("the generated map's path maps do not build");
            return;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        bytes = out.count;
        ++runs;
    }
    state.counters["seconds"] = seconds / double(runs);
    state.counters["bytes"] = double(bytes);
    if (g_readSeconds > 0)
        state.counters["vs_read_samples"] = seconds / double(runs) / g_readSeconds;
}
BENCHMARK(BM_PathBuildMaps)->Unit(benchmark::kMillisecond);

} // namespace
