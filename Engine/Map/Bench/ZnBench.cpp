// The ground cover's view per frame over a 16 x 16-chunk map (49,152 units
// a side) covered by one zone of dense cover on every detail level: a
// fly-over at 600 units/s (60 frames a second: the windows' move plus both
// draw passes) beside the floor of the same run, a standing camera that
// runs the draw passes only. Each reports milliseconds per frame; the
// fly-over also reports how many times the floor one frame costs
// (flyover_vs_standing).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "Engine/Gr/GrTypes.h"
#include "Engine/Map/ZnCover.h"
#include "Engine/Map/ZnInt.h"
#include "Engine/Map/Zones.h"

namespace {

constexpr float kSide = 16.0f * 3072.0f;
constexpr float kRect[4] = {0.0f, 0.0f, kSide, kSide};
constexpr float kFrame = 1.0f / 60.0f;

Zones* MakeZones()
{
    Zones* zones = ZnCreate(kRect, 0);
    const ZnLayerDesc layers[5] = {{0, 5.0f, 6.0f, 1.0f, 0.0f, 4, 1},  {0, 15.0f, 20.0f, 1.0f, 0.25f, 0, 1},
                                   {0, 30.0f, 40.0f, 1.0f, 0.0f, 1, 1}, {0, 60.0f, 70.0f, 1.0f, 0.5f, 4, 1},
                                   {0, 100.0f, 120.0f, 1.0f, 0.0f, 4, 1}};
    const float thresholds[5] = {1, 1, 1, 1, 1};
    const uint32_t flags[5] = {0x41, 0x41, 0x41, 0x41, 0x41};
    const char16_t names[] = u"a.mdl\0b.mdl\0c.mdl\0d.mdl\0e.mdl\0";
    ZnDef* def = ZnDefCreate(&zones->defs, 0, nullptr, 5, layers, thresholds, flags, names);
    const Vec2 square[4] = {{10, 10}, {10, kSide - 10}, {kSide - 10, kSide - 10}, {kSide - 10, 10}};
    ZnZone* zone = ZnZoneAdd(&zones->set, &zones->defs, def->id, 4, square, 1, -50.0f, nullptr);
    ZnZonePlace(&zones->set, zone);
    return zones;
}

// One frame: optionally the move of the focus, then both draw passes.
void Frame(Zones* zones, const float focus[3], bool move, int32_t stamp, TArray<HGrModel>* out)
{
    if (move) {
        const float camera[3] = {focus[0] - 400.0f, focus[1] - 400.0f, -700.0f};
        ZnUpdateView(zones, focus, camera);
    }
    ArrayShrinkCount(out, 0);
    ZnCollectModels(zones, 0, kFrame, 1.0f, stamp, out);
    ZnCollectModels(zones, 1, kFrame, 1.0f, stamp, out);
}

double g_standingMs = 0.0;

void BM_Standing(benchmark::State& state)
{
    Zones* zones = MakeZones();
    TArray<HGrModel> out;
    const float focus[3] = {kSide / 2, kSide / 2, -50.0f};
    Frame(zones, focus, true, 0, &out);
    int32_t stamp = 1;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) Frame(zones, focus, false, stamp++, &out);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    g_standingMs = ms / double(state.iterations());
    state.counters["ms_per_frame"] = g_standingMs;
    ZnDestroy(zones);
}

void BM_FlyOver(benchmark::State& state)
{
    Zones* zones = MakeZones();
    TArray<HGrModel> out;
    // Along the diagonal through the middle and back, 10 units a frame,
    // with the windows inside the map as the standing camera's are.
    const float step = 600.0f * kFrame;
    float t = kSide / 2, dir = 1.0f;
    int32_t stamp = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        t += dir * step;
        if (t > kSide - 16000.0f || t < 16000.0f)
            dir = -dir;
        const float focus[3] = {t, t, -50.0f};
        Frame(zones, focus, true, stamp++, &out);
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double perFrame = ms / double(state.iterations());
    state.counters["ms_per_frame"] = perFrame;
    if (g_standingMs > 0.0)
        state.counters["flyover_vs_standing"] = perFrame / g_standingMs;
    ZnDestroy(zones);
}

} // namespace

BENCHMARK(BM_Standing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlyOver)->Unit(benchmark::kMillisecond);
