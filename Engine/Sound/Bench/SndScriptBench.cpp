// Sound-script machine speed: one full run of the instruction budget (a
// loop that counts in a local without waiting, 499 instructions), and the
// cost of creating a context on the compiled code.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Base/rtl/Riff.h"
#include "Engine/Sound/SndScript.h"

namespace {

// top: PushLocal 0; PushConst 1; Add; StoreLocal 0; Pop; Jump top
const std::vector<uint8_t> kLoop = {
    'f', 'f', 'y', 'v', 8,                               // chunk file of kind 8
    2, 0, 0, 0, 14, 0, 0, 0,                             // chunk 2, 14 bytes of code
    0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00, 0x04, 0x01, 0x00, 0x03, 0x09, 0x00, 0x00,
};

HSndScriptCode Compile()
{
    HRiff riff = RiffOpen(0, uint32_t(kLoop.size()), kLoop.data());
    HSndScriptCode code = SndScriptCodeCreate(u"bench.snd", riff);
    HandleClose(riff);
    return code;
}

void BM_ScriptFullBudgetRun(benchmark::State& state)
{
    HSndScriptCode code = Compile();
    const Vec3 origin{0, 0, 0};
    for (auto _ : state) {
        state.PauseTiming();
        HSndScriptContext context = SndScriptCreate(code, &origin, 0, 0);
        state.ResumeTiming();
        const uint32_t wait = SndScriptRun(context);
        state.PauseTiming();
        SndScriptState s{};
        SndScriptTestState(context, &s);
        if (wait != 0 || s.steps != SND_SCRIPT_BUDGET) state.SkipWithError("the run did not use the whole budget");
        HandleClose(context);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * SND_SCRIPT_BUDGET);
    HandleClose(code);
}
BENCHMARK(BM_ScriptFullBudgetRun);

void BM_ScriptContextCreate(benchmark::State& state)
{
    HSndScriptCode code = Compile();
    const Vec3 origin{0, 0, 0};
    for (auto _ : state) {
        HandleClose(SndScriptCreate(code, &origin, 0, 0));
    }
    HandleClose(code);
}
BENCHMARK(BM_ScriptContextCreate);

} // namespace
