// The skill list filing and re-sorting 1,000 entries, beside the standard
// library's stable sort of the same decoded names in the same run.
//
// Cases, each reported as milliseconds per run, and B and C also as their
// time over A's in the same run ("xPeer"):
//   A  the peer: std::stable_sort of the 1,000 decoded skill names (a fresh
//      copy each run), in the list's order (ascending by name);
//   B  filing: the list emptied and the 1,000 entries added (grouped by the
//      elite flag, each group sorted by name as entries come);
//   C  re-sorting: the sort key switched between the recharge and the
//      profession keys, so every entry is collected and filed again.
//
// The interface's own processor time: the engine is its recording fake
// (Engine/Controls/Tests/GrFake.cpp), texts decode at once through the front
// end's decoder double (UiKitText.cpp: a name reads "T<string id>{}"), and
// the skills are the first 1,000 of the program's skill table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/EvtOs.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Windows/Controls/GmCtlSkList.h"
#include "Products/Kv/Windows/Controls/GmCtlSkListContext.h"

namespace {

constexpr uint32_t kWidth = 1024, kHeight = 768;
constexpr uint32_t kEntries = 1000;
constexpr uint32_t kSortElite = 3, kSortRecharge = 5, kSortProfession = 4;

std::u16string Decoded(EncodedText text)
{
    std::u16string out;
    TextDecodeRequest(text, [](uintptr_t c, const char16_t* t) { *reinterpret_cast<std::u16string*>(c) = t; },
                      reinterpret_cast<uintptr_t>(&out));
    return out;
}

struct ListBench {
    CEvtContext* context = nullptr;
    HFrame list = 0;
    std::vector<SkillListItem> items;
    std::vector<std::u16string> names;
    uint32_t key = kSortRecharge;

    ListBench()
    {
        GrFakeReset();
        static constexpr EvtExeHooks kHooks = {[](EvtPoolCallback) {}, [](EvtPoolCallback) {}, [] {}};
        EvtSetExeHooks(&kHooks);
        EvtInputReset();
        const uint32_t size[2] = {kWidth, kHeight};
        EvtInputUpdate(EVT_CLIENT_SIZE, sizeof(size), size);
        context = EvtCreateContext(EVT_CONTEXT_PINNED, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
        PropSetContext(EvtContextProp(context));
        FrInitialize(GrFakeDevice());
        PrefInitialize();
        GmCtlSkListContextInit();
        PrefSetValue(GMCTL_SKLIST_PREF_SORT, kSortElite);
        PrefSetValue(GMCTL_SKLIST_PREF_VIEW, 0);
        for (uint32_t s = 1; s < CONST_SKILL_COUNT && items.size() < kEntries; ++s) {
            items.push_back(SkillListItem{s, 0});
            names.push_back(Decoded(TextEncodeId(ConstGetSkill(s)->name)));
        }
        list = FrCreate(0, FR_STYLE_TOP_LEVEL | GMCTL_SKLIST_STYLE_COMPACT, 1, GmCtlSkListProc, 0, nullptr);
        const float pos[2] = {0, 0}, extent[2] = {400, 600};
        FrSetPos(list, pos, extent);
        Fill();
    }

    ~ListBench()
    {
        FrShutdown();
        FrReleaseHandles();
        GmCtlSkListContextFree();
        PropSetContext(nullptr);
        EvtRequestQuit();
        for (int i = 0; i < 4 && EvtContextStep(context, 0) != 0; ++i) PropSetContext(nullptr);
        PropSetContext(nullptr);
        EvtSchedulerReset();
        EvtSetExeHooks(nullptr);
        EvtInputReset();
        GrFakeReset();
    }

    void EndOfRun()
    {
        GrFakeCalls().clear();
        GrFakeForgetDeadRecords();
        TextBufferRecycleAll();
    }
    void Fill()
    {
        FrSendMsg(list, GMCTL_SKLIST_MSG_CLEAR, 0, nullptr);
        for (const SkillListItem& item : items) FrSendMsg(list, GMCTL_SKLIST_MSG_ADD, reinterpret_cast<uintptr_t>(&item), nullptr);
        EndOfRun();
    }
    void Resort()
    {
        key = key == kSortRecharge ? kSortProfession : kSortRecharge;
        PrefSetValue(GMCTL_SKLIST_PREF_SORT, key);
        EndOfRun();
    }
    void Peer()
    {
        std::vector<std::u16string> copy = names;
        std::stable_sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
    uint32_t Count() const
    {
        uint32_t total = 0;
        for (const SkillListItem& item : items) {
            uint32_t n = 0;
            FrSendMsg(list, GMCTL_SKLIST_MSG_COUNT, item.skill, &n);
            total += n;
        }
        return total;
    }
};

ListBench* g_bench = nullptr;
ListBench& Bench()
{
    if (g_bench == nullptr) g_bench = new ListBench();
    return *g_bench;
}

double g_peer = 0;

template <void (ListBench::*Run)()>
void Case(benchmark::State& state, bool peer)
{
    ListBench& b = Bench();
    if (b.items.size() != kEntries || b.Count() != kEntries) {
        state.SkipWithError("the list does not hold the 1,000 entries");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) (b.*Run)();
    const double perRun =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
    state.counters["ms/run"] = perRun * 1000;
    if (peer) g_peer = perRun;
    else if (g_peer > 0) state.counters["xPeer"] = perRun / g_peer;
}

void A_StableSortOfTheNames(benchmark::State& state) { Case<&ListBench::Peer>(state, true); }
void B_FileThousandEntries(benchmark::State& state) { Case<&ListBench::Fill>(state, false); }
void C_ResortOnASortKeyChange(benchmark::State& state) { Case<&ListBench::Resort>(state, false); }

BENCHMARK(A_StableSortOfTheNames)->Unit(benchmark::kMillisecond);
BENCHMARK(B_FileThousandEntries)->Unit(benchmark::kMillisecond);
BENCHMARK(C_ResortOnASortKeyChange)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_bench;
    g_bench = nullptr;
    return 0;
}
