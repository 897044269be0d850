// The heads-up display's own processor time per UI step, over the graphics
// engine's recording fake (the heads-up kit, Products/Kv/GameView/Tests/
// HudKit: the frame framework on the fake device, texts decoded at once,
// the Host's manual clock). The game view is made as in play, on the own
// player's character in town 152 (made by the kit: the kit's agent layer
// makes no objects of the stream's own), over the real game-state modules; the
// busy-town stream reaches them through the game session's receive path
// (MsgOnReceive on a keyed game connection), from memory, in equal shares
// over 600 UI steps of 16 ms.
//
//   A  the floor: the UI step with the game view and none of its children;
//   B  the whole heads-up display, the stream delivered before (untimed),
//      no messages;
//   C  the whole heads-up display while the stream arrives;
//   D  the stream through the game-state modules with no game view.
//
// Each reports ms_per_step and steps_per_s; B adds b_over_a, D adds
// c_minus_d_ms and c_minus_d_over_a (the display's share while the stream
// arrives). The cases run in registration order.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Engine/Controls/Fr.h"
#include "Products/Kv/GameView/Bench/Hud/HudBenchStream.h"
#include "Products/Kv/GameView/GmContext.h"
#include "Products/Kv/GameView/GmPerson.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "TestSupport/KvTest.h"

namespace {

constexpr uint32_t kTown = 152;

// The kit's fixture, driven by hand.
class CHudBenchKit : public HudKitTest {
public:
    void TestBody() override {}
    void Begin()
    {
        SetUp();
        GmContextCreate();
        GmPersonCreateCollector();
        HudEnterMap(kTown, 1, 0, 0);
        HudSetOwnCharacter(1, kHudBenchOwnAgent);
    }
    void End()
    {
        if (view != 0 && FrIsValid(view) != 0)
            FrDestroy(view);
        view = 0;
        TearDown();
        GmPersonDestroyCollector();
        GmContextDestroy();
    }
    void MakeView()
    {
        view = FrCreate(parent, FR_STYLE_FILL, GMVIEW_CHILD_ID, GmViewProc, reinterpret_cast<uintptr_t>(&connect),
                        nullptr);
        Step();
    }
    // The floor: the view without any of its children.
    void EmptyView()
    {
        std::vector<HFrame> children;
        for (HFrame c = FrGetRelated(view, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(view, FR_REL_NEXT_CREATED, c))
            children.push_back(c);
        for (const HFrame c : children)
            if (FrIsValid(c) != 0)
                FrDestroy(c);
        Step();
    }
    void OneStep() { Step(kHudBenchStepMs); }
    HFrame view = 0;
    uint32_t connect = 0;
};

void Run(benchmark::State& state, HudBenchCase which)
{
    if (HudBenchStream().empty()) {
        state.SkipWithError("no stream (python3)");
        return;
    }
    double seconds = 0;
    uint64_t runs = 0;
    for (auto _ : state) {
        CHudBenchKit kit;
        kit.Begin();
        CMsgConn* conn = HudBenchOpenGame();
        bool ok = conn != nullptr;
        if (which != HUD_BENCH_STATE)
            kit.MakeView();
        if (which == HUD_BENCH_FLOOR)
            kit.EmptyView();
        if (which == HUD_BENCH_STEADY) {
            ok = ok && HudBenchDeliverAll(conn);
            kit.OneStep();
        }
        const bool stream = which == HUD_BENCH_STREAM || which == HUD_BENCH_STATE;
        const auto start = std::chrono::steady_clock::now();
        for (uint32_t step = 0; ok && step < kHudBenchSteps; ++step) {
            if (stream)
                ok = HudBenchDeliverShare(conn, step);
            kit.OneStep();
        }
        const double run = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(run);
        seconds += run;
        ++runs;
        HudBenchClose(conn);
        kit.End();
        if (!ok) {
            state.SkipWithError("the game connection refused the stream");
            return;
        }
    }
    HudBenchReport(state, which, seconds, runs);
}

} // namespace

int main(int argc, char** argv)
{
    EdSetCrashDialogHook(KvReportOnStderr);
    HudBenchRegisterCases(Run, 3);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
