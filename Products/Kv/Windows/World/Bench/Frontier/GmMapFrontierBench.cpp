// The frontier rebuild of world 2 (cell 25, falloff (20, 500, 1000, 0),
// alpha ramp (0.17, 0.18)): the bounds, the march over the grid with its
// chains and the ribbons of both sides, beside evaluating the field alone
// at the same grid points, timed in the same iterations. Counters: the
// milliseconds of each, their ratio (rebuild / field), the sources, grid
// points, outline nodes and ribbon vertices. The sources are world 2's locations with a
// side, read as the view's holder reads them (the mission table, the map
// rules); the ribbons' geosets are not made (that is the engine's part).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Windows/World/GmMapFrontier.h"
#include "Products/Kv/Windows/World/GmMapRules.h"

namespace {

GmMapFrontier* World2()
{
    static GmMapFrontier* const frontier = [] {
        GmMapFrontier* f = GmMapFrontierCreate();
        GmMapFrontierSetFalloff(f, FRONTIER_OWNER_FALLOFF[0], FRONTIER_OWNER_FALLOFF[1], FRONTIER_OWNER_FALLOFF[2],
                                FRONTIER_OWNER_FALLOFF[3]);
        GmMapFrontierSetCellSize(f, FRONTIER_OWNER_CELL);
        GmMapFrontierSetAlphaRamp(f, FRONTIER_OWNER_ALPHA_LOW, FRONTIER_OWNER_ALPHA_HIGH);
        uint32_t count = 0;
        const uint32_t* const ids = ConstGetWorldMissions(FRONTIER_WORLD, &count);
        for (uint32_t n = 0; n < count; ++n) {
            const ConstMissionRecord* const m = ConstGetMission(ids[n]);
            if (m->point[0] == 0 || m->point[1] == 0) continue;
            const uint32_t side = MapMissionAllegiance(ids[n]);
            if (side < FRONTIER_GROUP_COUNT)
                GmMapFrontierSetSource(f, ids[n], side, float(m->point[0]), -float(m->point[1]));
        }
        return f;
    }();
    return frontier;
}

void FrontierRebuildBesideTheField(benchmark::State& state)
{
    GmMapFrontier* const f = World2();
    double rebuildSeconds = 0, fieldSeconds = 0;
    size_t vertices = 0, nodes = 0;
    GmMapFrontierBounds bounds{};
    int64_t iterations = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bounds = GmMapFrontierGetBounds(f);
        vertices = nodes = 0;
        for (uint32_t group = 0; group < FRONTIER_GROUP_COUNT; ++group) {
            GmMapFrontierChains chains;
            GmMapFrontierMarch(f, group, bounds, &chains);
            nodes += chains.nodes.size();
            GmMapFrontierRibbon ribbon;
            GmMapFrontierBuildRibbon(chains, 1.0f / FRONTIER_OWNER_REPEAT, f->alphaLow, f->alphaHigh, &ribbon);
            vertices += ribbon.vertices.size();
            benchmark::DoNotOptimize(ribbon.indices.data());
        }
        const auto middle = std::chrono::steady_clock::now();
        float sum = 0;
        for (uint32_t group = 0; group < FRONTIER_GROUP_COUNT; ++group)
            for (uint32_t j = 1; j <= bounds.ny; ++j)
                for (uint32_t i = 1; i <= bounds.nx; ++i)
                    sum += GmMapFrontierEvaluate(f, group, bounds.minX + float(i) * f->cellSize,
                                                 bounds.minY + float(j) * f->cellSize)
                               .value;
        benchmark::DoNotOptimize(sum);
        const auto end = std::chrono::steady_clock::now();
        rebuildSeconds += std::chrono::duration<double>(middle - start).count();
        fieldSeconds += std::chrono::duration<double>(end - middle).count();
        ++iterations;
    }
    const double n = iterations != 0 ? double(iterations) : 1.0;
    state.counters["rebuild_ms"] = rebuildSeconds * 1000 / n;
    state.counters["field_ms"] = fieldSeconds * 1000 / n;
    state.counters["rebuild_over_field"] = fieldSeconds > 0 ? rebuildSeconds / fieldSeconds : 0;
    state.counters["sources"] = double(HashCount(&f->sources));
    state.counters["grid_points"] = double(bounds.nx) * double(bounds.ny) * FRONTIER_GROUP_COUNT;
    state.counters["nodes"] = double(nodes);
    state.counters["vertices"] = double(vertices);
}

} // namespace

BENCHMARK(FrontierRebuildBesideTheField)->Unit(benchmark::kMillisecond);
