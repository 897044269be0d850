// The terrain's level of detail per frame on a 16 x 16-chunk rolling
// terrain of the terrain writer (Tools/TerrainChunk.py), the texturing seam
// empty, four cases in one run:
//   A  the floor: a standing camera's frame once every task has run;
//   B  a fly-over at 600 units/s (10 units a 60 Hz frame) on a circle round
//      the terrain's middle, budget setting 0;
//   C  the same fly-over with budget setting 2;
//   D  the peer: per frame, full-resolution index lists of as many chunks
//      as C built index lists for in its frames (the same chunks, no level
//      of detail).
// Each reports ms_per_frame; B and C also the share of triangles drawn
// against full resolution; the last entry the ratios B/A, C/A and C/D.
//
// Measured once (g++ -O2, the shared 8-core machine, 2026-12-15): A 0.00006
// ms, B 0.014 ms, C 0.012 ms, D 0.017 ms per frame; B/A 242, C/A 212, C/D
// 0.72; 6 % of full resolution's triangles drawn. B stays far below its 2 ms
// per frame (an eighth of a 60 Hz frame). No test asserts a time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Engine/Map/MsProgress.h"
#include "Engine/Terrain/TrnChunkLod.h"
#include "Engine/Terrain/TrnCreate.h"
#include "TestSupport/KvBench.h"

namespace {

constexpr uint32_t kSamples = 512;            // 16 chunks
constexpr float kStep = 10.0f;                // 600 units/s at 60 Hz
constexpr float kRadius = 12000.0f;
double g_msPerFrame[4] = {0, 0, 0, 0};
std::vector<uint32_t> g_listsPerFrame;        // index lists C built, frame by frame

const std::vector<uint8_t>& Unpacked()
{
    static const std::vector<uint8_t> bytes = [] {
        namespace fs = std::filesystem;
        const fs::path dir = fs::temp_directory_path() / ("kv-trn-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const std::string cmd = std::string("/usr/bin/python3 '") + KV_SOURCE_DIR + "/Tools/TerrainChunk.py' rolling " +
                                std::to_string(kSamples) + ' ' + std::to_string(kSamples) + " '" +
                                (dir / "stored.bin").string() + "' '" + (dir / "unpacked.bin").string() + "'";
        if (std::system(cmd.c_str()) != 0)
            std::abort();
        std::ifstream in(dir / "unpacked.bin", std::ios::binary);
        std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fs::remove_all(dir);
        return b;
    }();
    return bytes;
}

// The index lists built per frame, counted through the paid seam.
uint32_t g_listsThisFrame = 0;
void Paid(ITerrain*, uint32_t list, uint32_t step, uint32_t, uint32_t, uint32_t)
{
    if (list == TRN_TASK_DECIMATE && step == 2)
        ++g_listsThisFrame;
}

class FlyOver {
public:
    explicit FlyOver(uint32_t setting)
    {
        const float rect[4] = {0.0f, 0.0f, 96.0f * kSamples, 96.0f * kSamples};
        MsProgress progress;
        const char16_t names[1] = {0};
        t_ = TrnCreate(rect, 0, uint32_t(Unpacked().size()), Unpacked().data(), names, &progress);
        if (!t_)
            std::abort();
        seams_ = *TrnSeamsGet();
        seams_.paid = Paid;
        seams_.viewMask = nullptr;
        TrnSeamsSet(&seams_);
        TrnUpdateSetBudget(t_, setting);
        // Settle at the start of the path: every chunk of the window built.
        Camera(camera_);
        const uint32_t view[3] = {0, 0, 0};
        for (int i = 0; i < 200 && (i == 0 || t_->tasks.pending); ++i)
            TrnUpdateFrame(t_, camera_, view, 1);
    }
    ~FlyOver()
    {
        TrnSeamsSet(nullptr);
        TrnDestroy(t_);
    }
    void Frame(bool move)
    {
        if (move) {
            angle_ += kStep / kRadius;
            Camera(camera_);
        }
        const uint32_t view[3] = {0, 0, 0};
        TrnUpdateFrame(t_, camera_, view, 1);
    }
    // Triangles of the built chunks' index lists against full resolution.
    double TriangleShare() const
    {
        uint64_t drawn = 0, full = 0;
        for (uint32_t cy = 0; cy < t_->chunksDown; ++cy)
            for (uint32_t cx = 0; cx < t_->chunksAcross; ++cx) {
                const TrnChunkRec* r = TrnChunkGet(&t_->chunks, cx, cy);
                if (!r || !(r->flags & TRN_CHUNK_BUILT))
                    continue;
                full += 2048;
                drawn += (r->flags & TRN_CHUNK_CELLS) ? 2048 : r->indexCount / 3;
            }
        return full ? double(drawn) / double(full) : 0.0;
    }
    ITerrain* Terrain() const { return t_; }

private:
    void Camera(float out[3]) const
    {
        const float mid = 48.0f * kSamples;
        out[0] = mid + kRadius * std::cos(angle_);
        out[1] = mid + kRadius * std::sin(angle_);
        out[2] = -1500.0f;
    }
    ITerrain* t_ = nullptr;
    TrnSeams seams_{};
    float angle_ = 0.0f;
    float camera_[3] = {0, 0, 0};
};

template <class F>
void Measure(benchmark::State& state, int which, F frame)
{
    g_msPerFrame[which] = KvMeasureFrames(state, frame);
}

void BM_A_StandingCamera(benchmark::State& state)
{
    FlyOver fly(0);
    Measure(state, 0, [&] { fly.Frame(false); });
}
BENCHMARK(BM_A_StandingCamera)->Unit(benchmark::kMillisecond);

void BM_B_FlyOverSetting0(benchmark::State& state)
{
    FlyOver fly(0);
    Measure(state, 1, [&] { fly.Frame(true); });
    state.counters["triangles_vs_full"] = fly.TriangleShare();
}
BENCHMARK(BM_B_FlyOverSetting0)->Unit(benchmark::kMillisecond);

void BM_C_FlyOverSetting2(benchmark::State& state)
{
    FlyOver fly(2);
    g_listsPerFrame.clear();
    Measure(state, 2, [&] {
        g_listsThisFrame = 0;
        fly.Frame(true);
        g_listsPerFrame.push_back(g_listsThisFrame);
    });
    state.counters["triangles_vs_full"] = fly.TriangleShare();
}
BENCHMARK(BM_C_FlyOverSetting2)->Unit(benchmark::kMillisecond);

void BM_D_FullResolutionPeer(benchmark::State& state)
{
    FlyOver fly(2);
    // One built chunk at full resolution, its list built as often as C built
    // lists, frame by frame.
    ITerrain* t = fly.Terrain();
    TrnChunkRec* rec = nullptr;
    for (uint32_t i = 0; i < t->chunksAcross * t->chunksDown && !rec; ++i) {
        TrnChunkRec* r = TrnChunkGet(&t->chunks, i % t->chunksAcross, i / t->chunksAcross);
        if (r && (r->flags & TRN_CHUNK_BUILT) && !(r->flags & TRN_CHUNK_CELLS))
            rec = r;
    }
    if (!rec || g_listsPerFrame.empty()) {
        state.SkipWithError("no chunk or no lists recorded");
        return;
    }
    TrnBoxSetFull(&rec->boxA);
    TrnBoxBuildLeaves(&rec->boxA);
    size_t frame = 0;
    Measure(state, 3, [&] {
        for (uint32_t k = g_listsPerFrame[frame++ % g_listsPerFrame.size()]; k > 0; --k)
            TrnChunkBuildIndices(t, rec);
    });
}
BENCHMARK(BM_D_FullResolutionPeer)->Unit(benchmark::kMillisecond);

void BM_Ratios(benchmark::State& state)
{
    for (auto _ : state) {
        state.counters["B_over_A"] = g_msPerFrame[1] / g_msPerFrame[0];
        state.counters["C_over_A"] = g_msPerFrame[2] / g_msPerFrame[0];
        state.counters["C_over_D"] = g_msPerFrame[3] > 0 ? g_msPerFrame[2] / g_msPerFrame[3] : 0.0;
    }
}
BENCHMARK(BM_Ratios)->Iterations(1);

}  // namespace
