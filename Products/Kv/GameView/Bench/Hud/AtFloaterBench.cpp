// The floaters' overlap pass (AtAvoidPass) over 200 visible avoiding
// floaters in 20 clusters of 10 overlapping boxes, beside a std::stable_sort
// of the same 200 boxes by their centres, timed in the same iterations.
// The floaters are real avoiding floaters over real frames of the frame
// framework (the heads-up kit: the graphics engine's recording fake, the
// Host's manual clock): the pass walks the registry, sorts them into its
// sorted list, stacks each cluster and moves every frame. Their update
// gives each its cluster box instead of projecting an agent, so every
// iteration starts from the same overlapping boxes and the time is the
// pass's own. Counters: the microseconds of each, their ratio (pass / sort)
// and the floaters raised.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Engine/Controls/Fr.h"
#include "Products/Kv/GameView/AtFloater.h"
#include "Products/Kv/GameView/AtInt.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "TestSupport/KvTest.h"

namespace {

constexpr int kClusters = 20;
constexpr int kPerCluster = 10;

uint32_t PlainProc(const FrMsgRecord*, uintptr_t, void*) { return 0; }

// A floater whose box is given.
class CBoxFloater : public AtAvoid {
public:
    CBoxFloater(HFrame frame, const AtBox& box) : AtAvoid(frame), given(box) {}
    bool Update() override
    {
        box = given;
        position[0] = box.x0;
        position[1] = box.y0;
        size[0] = box.x1 - box.x0;
        size[1] = box.y1 - box.y0;
        return true;
    }
    AtBox given;
};

class CFloaterBenchKit : public HudKitTest {
public:
    void TestBody() override {}
    void Begin() { SetUp(); }
    void End() { TearDown(); }
    HFrame Parent() const { return parent; }
};

float Centre(const AtBox& b) { return (b.y1 - b.y0) / 2 + b.y0; }

void OverlapPassBesideStableSort(benchmark::State& state)
{
    CFloaterBenchKit kit;
    kit.Begin();
    std::mt19937 random(20261217);
    std::uniform_real_distribution<float> unit(0, 1);
    std::vector<AtBox> boxes;
    std::vector<HFrame> frames;
    std::vector<CBoxFloater*> floaters;
    for (int c = 0; c < kClusters; ++c) {
        // Clusters far enough apart that each stacks on its own.
        const float cx = 60 + float(c % 5) * 200, cy = 60 + float(c / 5) * 300;
        for (int i = 0; i < kPerCluster; ++i) {
            const float w = 60 + unit(random) * 60, h = 18 + unit(random) * 6;
            const float x = cx + (unit(random) - 0.5f) * 40, y = cy + (unit(random) - 0.5f) * 20;
            boxes.push_back({x, y, x + w, y + h});
        }
    }
    // Created in an order that is not the boxes' order on screen.
    std::shuffle(boxes.begin(), boxes.end(), random);
    for (const AtBox& b : boxes) {
        const HFrame frame = FrCreate(kit.Parent(), 0, 0, PlainProc, 0, nullptr);
        frames.push_back(frame);
        floaters.push_back(new CBoxFloater(frame, b));
    }
    double passSeconds = 0, sortSeconds = 0;
    int64_t iterations = 0;
    size_t raised = 0;
    std::vector<AtBox> sorted;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        AtAvoidPass();
        passSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        sorted = boxes;
        std::stable_sort(sorted.begin(), sorted.end(), [](const AtBox& a, const AtBox& b) { return Centre(a) < Centre(b); });
        benchmark::DoNotOptimize(sorted.data());
        sortSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++iterations;
    }
    for (const CBoxFloater* f : floaters) raised += f->box.y0 != f->given.y0 ? 1 : 0;
    const double n = iterations > 0 ? double(iterations) : 1;
    state.counters["pass_us"] = passSeconds * 1e6 / n;
    state.counters["stable_sort_us"] = sortSeconds * 1e6 / n;
    state.counters["pass_over_sort"] = sortSeconds > 0 ? passSeconds / sortSeconds : 0;
    state.counters["floaters"] = double(floaters.size());
    state.counters["raised"] = double(raised);
    for (CBoxFloater* f : floaters) delete f;
    for (const HFrame frame : frames) FrDestroy(frame);
    kit.End();
}
BENCHMARK(OverlapPassBesideStableSort)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    EdSetCrashDialogHook(KvReportOnStderr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
