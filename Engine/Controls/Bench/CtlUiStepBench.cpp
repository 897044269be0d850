// The UI step: one window of 200 controls (60 labels, 40 buttons, 20 edits,
// 20 progress bars, 20 sliders, 10 lists of 20 rows, 20 marked-up texts, 10
// drop lists) on a 1024 x 768 screen, run as the frame event runs it.
//
// Cases, each reported as UI steps per second and seconds per step, and B-D
// also as their time over A's in the same run ("xA"):
//   A  the floor: FrDraw replaying the cached draw list (no layout, no
//      rebuild) and the device frame's end;
//   B  a steady step (nothing changed);
//   C  a typical step (one label's text and one progress value change);
//   D  a full re-layout (the client size alternates every step, so every
//      frame is laid out and its content rebuilt).
//
// Built twice: engine_controls_bench links the engine's recording fake
// (Tests/GrFake.cpp: the interface's own processor time; the fake's record
// of calls and its records of objects that died are emptied every step),
// engine_controls_device_bench the real
// engine, the Direct3D 9 back end and the Host's headless OpenGL device (the
// whole frame, presents included). Texts are literal runs, which the real
// text system decodes without string blocks.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Gr/GrDev.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/EvtOs.h"

#ifdef KV_UI_BENCH_DEVICE
#include "Base/rtl/Handle.h"
#include "TestSupport/KvHeadlessGl.h"
#else
#include "Engine/Controls/Tests/GrFake.h"
#endif

namespace {

constexpr uint32_t kWidth = 1024, kHeight = 768;
constexpr uint32_t kFrameMs = 16;

// An encoded text of one literal run: word 3, the characters, word 1, the terminator.
std::vector<uint16_t> Literal(const std::u16string& text)
{
    std::vector<uint16_t> words {3};
    words.insert(words.end(), text.begin(), text.end());
    words.push_back(1);
    words.push_back(0);
    return words;
}

void Send(EvtHandler handler, uint32_t type, std::initializer_list<uint32_t> words)
{
    const std::vector<uint32_t> data(words);
    int32_t consumed = 0;
    const EvtEvent event = {EVT_ORIGIN_LIVE, type, uint32_t(data.size() * 4), &consumed, nullptr};
    handler(&event, data.data());
}

struct UiBench {
    CEvtContext* context = nullptr;
    HGrDevice device = nullptr;
    HFrame window = 0;
    std::vector<HFrame> labels, progress;
    bool small = false;
    uint32_t turn = 0;

    UiBench()
    {
#ifdef KV_UI_BENCH_DEVICE
        device = GrDeviceCreate(GR_BACK_END_DX9, 0, nullptr);
        GrDeviceSelectStateSet(device, 2);
        GrDeviceSetState(device, 2, GR_STATE_WIDTH, kWidth);
        GrDeviceSetState(device, 2, GR_STATE_HEIGHT, kHeight);
        GrDeviceValidate(device);
#else
        GrFakeReset();
        device = GrFakeDevice();
#endif
        static constexpr EvtExeHooks kHooks = {[](EvtPoolCallback) {}, [](EvtPoolCallback) {}, [] {}};
        EvtSetExeHooks(&kHooks);
        EvtInputReset();
        const uint32_t size[2] = {kWidth, kHeight};
        EvtInputUpdate(EVT_CLIENT_SIZE, sizeof(size), size);
        // Pinned: an interactive context, as the main one is (the engine makes
        // textures only there).
        context = EvtCreateContext(EVT_CONTEXT_PINNED, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
        PropSetContext(EvtContextProp(context));
        const uint32_t fontSizes[2] = {7, 14};
        FrDefineFont(0, 0, 0, 0, fontSizes, 0, nullptr, nullptr);
        FrInitialize(device);
        Build();
        for (int i = 0; i < 4; ++i) Step();
    }

    ~UiBench()
    {
        FrShutdown();
        FrReleaseHandles();
        PropSetContext(nullptr);
        EvtRequestQuit();
        for (int i = 0; i < 4 && EvtContextStep(context, 0) != 0; ++i) PropSetContext(nullptr);
        PropSetContext(nullptr);
        EvtSchedulerReset();
        EvtSetExeHooks(nullptr);
        EvtInputReset();
#ifdef KV_UI_BENCH_DEVICE
        HandleClose(device);
#else
        GrFakeReset();
#endif
    }

    // The controls in a grid of cells: 200 controls, 10 columns.
    void Place(HFrame frame, uint32_t index, float height)
    {
        const float cellW = 100, cellH = 36;
        const float pos[2] = {4 + float(index % 10) * cellW, 4 + float(index / 10) * cellH};
        const float size[2] = {cellW - 8, height};
        FrSetPos(frame, pos, size);
    }

    void Build()
    {
        window = FrCreate(0, FR_STYLE_TOP_LEVEL, 1, CtlDefGroupProc, 0, nullptr);
        const float pos[2] = {8, 8}, size[2] = {kWidth - 16.0f, kHeight - 16.0f};
        FrSetPos(window, pos, size);
        uint32_t index = 0;
        int32_t id = 10;
        auto text = [](const char* prefix, uint32_t n) {
            std::u16string s(prefix, prefix + std::strlen(prefix));
            s += u" ";
            s += char16_t(u'0' + n / 10 % 10);
            s += char16_t(u'0' + n % 10);
            return Literal(s);
        };
        for (uint32_t i = 0; i < 60; ++i) {
            const std::vector<uint16_t> t = text("Label", i);
            const HFrame f = FrCreate(window, CTL_TEXT_ONE_LINE, id++, CtlTextProc, reinterpret_cast<uintptr_t>(t.data()), nullptr);
            Place(f, index++, 16);
            labels.push_back(f);
        }
        for (uint32_t i = 0; i < 40; ++i) {
            const std::vector<uint16_t> t = text("Button", i);
            Place(FrCreate(window, 0, id++, CtlBtnProc, reinterpret_cast<uintptr_t>(t.data()), nullptr), index++, 24);
        }
        for (uint32_t i = 0; i < 20; ++i) {
            const HFrame f = FrCreate(window, CTL_STYLE_TAB_STOP, id++, CtlEditProc, 0, nullptr);
            CtlEditSetText(f, u"an edit");
            Place(f, index++, 20);
        }
        for (uint32_t i = 0; i < 20; ++i) {
            const HFrame f = FrCreate(window, 0, id++, CtlProgressProc, 0, nullptr);
            FrSendMsg(f, CTL_PROGRESS_MSG_SET_MAX, 100, nullptr);
            FrSendMsg(f, CTL_PROGRESS_MSG_SET_VALUE, 5 * i, nullptr);
            Place(f, index++, 16);
            progress.push_back(f);
        }
        static const int32_t range[2] = {0, 100};
        for (uint32_t i = 0; i < 20; ++i) {
            const HFrame f = FrCreate(window, 0, id++, CtlSliderProc, reinterpret_cast<uintptr_t>(range), nullptr);
            FrSendMsg(f, CTL_SLIDER_MSG_SET_VALUE, 5 * i, nullptr);
            Place(f, index++, 20);
        }
        static const float fractions[1] = {0.5f};
        static const CtlListColumns columns = {2, fractions, nullptr};
        for (uint32_t i = 0; i < 10; ++i) {
            const HFrame f = FrCreate(window, CTL_STYLE_TAB_STOP, id++, CtlListProc, reinterpret_cast<uintptr_t>(&columns), nullptr);
            for (uint32_t row = 0; row < 20; ++row) {
                std::vector<uint16_t> a = text("Row", row), b = text("Value", row);
                CtlListCell cells[2] = {};
                cells[0].flags = cells[1].flags = CTL_LIST_CELL_TEXT;
                cells[0].text = reinterpret_cast<char16_t*>(a.data());
                cells[1].text = reinterpret_cast<char16_t*>(b.data());
                FrSendMsg(f, CTL_LIST_MSG_ADD, reinterpret_cast<uintptr_t>(cells), nullptr);
            }
            Place(f, index++, 32);
        }
        for (uint32_t i = 0; i < 20; ++i) {
            const std::vector<uint16_t> t = Literal(u"Some <b>marked-up</b> text with <a=1>a link</a>");
            Place(FrCreate(window, 0, id++, CtlTextMlProc, reinterpret_cast<uintptr_t>(t.data()), nullptr), index++, 32);
        }
        for (uint32_t i = 0; i < 10; ++i) {
            const HFrame f = FrCreate(window, CTL_STYLE_TAB_STOP, id++, CtlDropListProc, 0, nullptr);
            for (uint32_t item = 0; item < 8; ++item) {
                const std::vector<uint16_t> t = text("Choice", item);
                CtlDropListAddItem(f, reinterpret_cast<const char16_t*>(t.data()), item);
            }
            Place(f, index++, 20);
        }
    }

    void EndOfStep()
    {
#ifndef KV_UI_BENCH_DEVICE
        // The fake's log of calls and its records of dead objects are test
        // bookkeeping that would otherwise grow with every step.
        GrFakeCalls().clear();
        GrFakeForgetDeadRecords();
#endif
    }

    // One UI step as the frame event runs it.
    void Step()
    {
        Send(FrOnTick, EVT_TICK, {kFrameMs});
        Send(FrOnFrame, EVT_FRAME, {kFrameMs});
        EndOfStep();
    }
    // The floor: the cached draw list replayed and the device frame ended.
    void Replay()
    {
        FrDraw(kFrameMs * 0.001f);
        GrDeviceEndFrame(device);
        EndOfStep();
    }
    void Change()
    {
        ++turn;
        CtlTextSetDisplayText(labels[turn % labels.size()], turn % 2 ? u"Changed text" : u"Other text");
        FrSendMsg(progress[turn % progress.size()], CTL_PROGRESS_MSG_SET_VALUE, turn % 100, nullptr);
        Step();
    }
    void Relayout()
    {
        small = !small;
        Send(FrOnClientSize, EVT_CLIENT_SIZE, {small ? kWidth - 24 : kWidth, small ? kHeight - 18 : kHeight});
        Step();
    }
    // Back to the full size, laid out and drawn.
    void Settle()
    {
        if (small) Relayout();
        Step();
        Step();
    }
};

// Made by the first case, ended by main after the last.
UiBench* g_bench = nullptr;

UiBench& Bench()
{
    if (g_bench == nullptr) g_bench = new UiBench();
    return *g_bench;
}

double g_floor = 0;

template <void (UiBench::*Run)()>
void Case(benchmark::State& state, bool floor)
{
    UiBench& b = Bench();
    b.Settle();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) (b.*Run)();
    const double perStep =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
    state.counters["steps/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["ms/step"] = perStep * 1000;
    if (floor) g_floor = perStep;
    else if (g_floor > 0) state.counters["xA"] = perStep / g_floor;
}

void A_DrawListFloor(benchmark::State& state) { Case<&UiBench::Replay>(state, true); }
void B_SteadyStep(benchmark::State& state) { Case<&UiBench::Step>(state, false); }
void C_TypicalStep(benchmark::State& state) { Case<&UiBench::Change>(state, false); }
void D_FullRelayout(benchmark::State& state) { Case<&UiBench::Relayout>(state, false); }

BENCHMARK(A_DrawListFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(B_SteadyStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(C_TypicalStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(D_FullRelayout)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
#ifdef KV_UI_BENCH_DEVICE
    // The device program runs headless on Mesa's llvmpipe, whatever the machine has.
    KvUseHeadlessGl("");
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_bench;
    return 0;
}
