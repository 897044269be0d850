// Route searches per second on a generated ground of about 5,000 trapezoids
// (a grid of 12 x 12 random holes, written by Tools/PathChunk.py), between
// 1,000 random pairs of walkable points, beside the floor of the same run:
// locating the same starts and goals with PathLocate. The route benchmark
// reports its routes per second and how many times the locating floor one
// route costs (route_vs_locate).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Engine/Map/PathData.h"
#include "Engine/Map/PathSearch.h"

// The event system's replay flag, which the path code asks before it logs;
// the benchmark never replays.
uint32_t EvtIsPlayback()
{
    return 0;
}

namespace {

struct BenchMap {
    PathFinder* finder = nullptr;
    uint32_t trapezoids = 0;
    std::vector<MapPos> starts, goals;
};

// Writes the map with the path writer and imports it; the pairs are random
// points the exact location finds.
const BenchMap& Map()
{
    static const BenchMap map = [] {
        BenchMap m;
        namespace fs = std::filesystem;
        const fs::path dir = fs::temp_directory_path() / ("kv-path-bench-" + std::to_string(std::random_device()()));
        fs::create_directories(dir);
        const fs::path out = dir / "holes.path";
        std::ofstream(dir / "write.py") << "import sys\nsys.path.insert(0, '" KV_SOURCE_DIR "/Tools')\n"
                                        << "import PathChunk as P\nrect = [-3072, -3072, 3072, 3072]\n"
                                        << "open('" << out.string()
                                        << "', 'wb').write(P.Path(P.holes_description(5, 12, rect), rect).stage2())\n";
        const std::string command = "/usr/bin/python3 '" + (dir / "write.py").string() + "'";
        std::vector<uint8_t> bytes;
        if (std::system(command.c_str()) == 0) {
            std::ifstream in(out, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        const uint32_t keys[4] = {};
        m.finder = PathImport(keys, uint32_t(bytes.size()), bytes.data(), nullptr);
        if (!m.finder || m.finder->data->maps.empty())
            return m;
        m.trapezoids = m.finder->data->maps[0].trapezoidCount;
        std::mt19937 rng(2026);
        std::uniform_real_distribution<float> coord(-3060, 3060);
        auto walkable = [&] {
            for (;;) {
                const MapPos p{coord(rng), coord(rng), 0, 0};
                if (FindTrapezoid(m.finder, p))
                    return p;
            }
        };
        for (int k = 0; k < 1000; ++k) {
            m.starts.push_back(walkable());
            m.goals.push_back(walkable());
        }
        return m;
    }();
    return map;
}

double g_locateNsPerPair = 0;

void BM_PathLocatePairs(benchmark::State& state)
{
    const BenchMap& m = Map();
    if (!m.finder) {
        state.SkipWithError("python3 with Tools/PathChunk.py could not write the map");
        return;
    }
    double ns = 0;
    int64_t pairs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t k = 0; k < m.starts.size(); ++k) {
            MapPos a, b;
            benchmark::DoNotOptimize(PathLocate(m.finder, m.starts[k], &a));
            benchmark::DoNotOptimize(PathLocate(m.finder, m.goals[k], &b));
        }
        ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        pairs += int64_t(m.starts.size());
    }
    g_locateNsPerPair = ns / double(pairs);
    state.SetItemsProcessed(pairs);
    state.counters["trapezoids"] = m.trapezoids;
}
BENCHMARK(BM_PathLocatePairs)->Unit(benchmark::kMillisecond);

void BM_PathFindRoute(benchmark::State& state)
{
    const BenchMap& m = Map();
    if (!m.finder) {
        state.SkipWithError("python3 with Tools/PathChunk.py could not write the map");
        return;
    }
    std::vector<MapPos> points(64);
    double ns = 0;
    int64_t routes = 0, waypoints = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t k = 0; k < m.starts.size(); ++k) {
            uint32_t count = 0;
            PathFindRoute(m.finder, m.starts[k], m.goals[k], 1.0e9f, 64, &count, points.data());
            waypoints += count;
        }
        ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        routes += int64_t(m.starts.size());
    }
    state.SetItemsProcessed(routes);
    state.counters["routes_per_s"] = benchmark::Counter(double(routes), benchmark::Counter::kIsRate);
    state.counters["waypoints_per_route"] = double(waypoints) / double(routes);
    // Runs after the locating benchmark (registration order).
    if (g_locateNsPerPair > 0)
        state.counters["route_vs_locate"] = ns / double(routes) / g_locateNsPerPair;
}
BENCHMARK(BM_PathFindRoute)->Unit(benchmark::kMillisecond);

} // namespace
