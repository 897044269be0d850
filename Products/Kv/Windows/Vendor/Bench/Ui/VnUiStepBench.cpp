// The UI step with a vendor window: a merchant's buy page of 250 stock rows
// (icon, name, price) in a scrolling list, with the detail row and its
// quantity editor, on a 1024 x 768 screen, run as the frame event runs it.
//
// Cases, each reported as UI steps per second and milliseconds per step,
// and B and C also as their time over A's in the same run ("xA"):
//   A  the floor: FrDraw replaying the cached draw list (no layout, no
//      rebuild) and the device frame's end (the UI step benchmark's case A,
//      Engine/Controls/Bench);
//   B  a steady step with the window open (nothing changed);
//   C  the list scrolled by one row every step (down to the end and back),
//      so the list's placement and the rows coming into view change.
//
// The interface's own processor time: the engine is its recording fake
// (Engine/Controls/Tests/GrFake.cpp, its record of calls emptied every
// step), texts decode at once through the front end's decoder double
// (UiKitText.cpp), and the item client answers from this file's table of
// 250 stock items (the real item client holds no items here), whose icon
// files count as stored and whose icons are solid pictures.
#include <benchmark/benchmark.h>

#include <chrono>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Prop.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/EvtOs.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiIcon.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"
#include "Products/Kv/Windows/Vendor/VnItem.h"
#include "Products/Kv/Windows/Vendor/VnMerchant.h"
#include "Products/Kv/Windows/Vendor/VnQuantity.h"

namespace {

constexpr uint32_t kWidth = 1024, kHeight = 768;
constexpr uint32_t kFrameMs = 16;
constexpr uint32_t kStock = 250;
constexpr uint32_t kFirstItem = 1000;
// The list's vertical scroll: one row a step.
constexpr int32_t kRowHeight = 36;

} // namespace

// The item client of the stock: every stock item is known, priced by its id.
bool ItCliGetItemModel(uint32_t item, ItCliItemModel* out)
{
    if (item < kFirstItem || item >= kFirstItem + kStock) return false;
    *out = ItCliItemModel{5000, 0, 0};
    out->value = item - kFirstItem + 1;
    out->itemFlags = (item & 1) != 0 ? VN_ITEM_STACKABLE : 0;
    return true;
}
void ItCliGetItemNameEx(uint32_t item, uint32_t, uint32_t, EncodedText* name, EncodedText* description)
{
    *name = TextEncodeIdArgs(8, 7, u"A stock item", 1, item, 0);
    if (description != nullptr) *description = TextEncodeIdArgs(8, 7, u"What the merchant says of it.", 0);
}
uint32_t ItCliGetGold() { return 5000; }
// The icons' files are stored, and each icon is a small solid picture.
bool ArchiveStreamExists(HArchive, uint32_t, uint32_t) { return true; }
HGrTexture UiIconGetTexture(uint32_t)
{
    const uint32_t colour = 0xFF80A040;
    return GrBuildSolidTextureEx(&colour, 0);
}

namespace {

void Send(EvtHandler handler, uint32_t type, std::initializer_list<uint32_t> words)
{
    const std::vector<uint32_t> data(words);
    int32_t consumed = 0;
    const EvtEvent event = {EVT_ORIGIN_LIVE, type, uint32_t(data.size() * 4), &consumed, nullptr};
    handler(&event, data.data());
}

struct VendorBench {
    CEvtContext* context = nullptr;
    HGrDevice device = nullptr;
    HFrame window = 0;
    HFrame view = 0;
    std::vector<uint32_t> stock;
    int32_t scroll = 0, direction = 1, scrollMax = 0;

    VendorBench()
    {
        GrFakeReset();
        device = GrFakeDevice();
        static constexpr EvtExeHooks kHooks = {[](EvtPoolCallback) {}, [](EvtPoolCallback) {}, [] {}};
        EvtSetExeHooks(&kHooks);
        EvtInputReset();
        const uint32_t size[2] = {kWidth, kHeight};
        EvtInputUpdate(EVT_CLIENT_SIZE, sizeof(size), size);
        context = EvtCreateContext(EVT_CONTEXT_PINNED, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
        PropSetContext(EvtContextProp(context));
        const uint32_t fontSizes[2] = {7, 14};
        FrDefineFont(0, 0, 0, 0, fontSizes, 0, nullptr, nullptr);
        FrInitialize(device);
        Build();
        for (int i = 0; i < 4; ++i) Step();
        CtlViewMetrics metrics = {};
        FrSendMsg(view, CTL_VIEW_MSG_GET_VSCROLL, 0, &metrics);
        scrollMax = metrics.max;
    }

    ~VendorBench()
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
        GrFakeReset();
    }

    // The forms the buy page applies (the rectangles of Tools/UiContent's
    // forms), registered by code on a scratch frame: the benchmark has no
    // form file.
    static void DefineForms()
    {
        constexpr uint32_t LT = FR_FORM_LEFT | FR_FORM_TOP, LRT = FR_FORM_LEFT | FR_FORM_RIGHT | FR_FORM_TOP;
        constexpr uint32_t ALL = LRT | FR_FORM_BOTTOM, LB = FR_FORM_LEFT | FR_FORM_BOTTOM;
        constexpr uint32_t RT = FR_FORM_RIGHT | FR_FORM_TOP, RB = FR_FORM_RIGHT | FR_FORM_BOTTOM;
        constexpr uint32_t LRB = FR_FORM_LEFT | FR_FORM_RIGHT | FR_FORM_BOTTOM;
        const HFrame scratch = FrCreate(0, FR_STYLE_HIDDEN, 99, CtlDefProc, 0, nullptr);
        const FrFormControlDef buy[] = {
            {VN_BUY_HELP, 8, 4, 364, 28, LRT, 0, 0},    {VN_BUY_LIST, 8, 36, 364, 182, ALL, 0, 0},
            {VN_BUY_DETAIL, 8, 222, 364, 110, LRB, 0, 0}, {VN_BUY_GOLD_TEXT, 8, 338, 120, 24, LB, 0, 0},
            {VN_BUY_GOLD, 132, 338, 120, 24, LB, 0, 0}, {VN_BUY_BUTTON, 8, 368, 170, 28, LB, 0, 0},
            {VN_BUY_EXIT, 202, 368, 170, 28, RB, 0, 0},
        };
        const FrFormControlDef row[] = {
            {VN_ITEM_SELECTION, 0, 0, 340, 36, ALL, 0, 0}, {VN_ITEM_ICON, 2, 2, 32, 32, LT, 0, 0},
            {VN_ITEM_NAME, 40, 2, 196, 32, LRT, 0, 0},     {VN_MERCHANT_ROW_GOLD, 240, 6, 96, 24, RT, 0, 0},
        };
        const FrFormControlDef detail[] = {
            {VN_ITEM_SELECTION, 0, 0, 364, 110, ALL, 0, 0}, {VN_ITEM_ICON, 4, 4, 48, 48, LT, 0, 0},
            {VN_ITEM_NAME, 58, 4, 302, 22, LRT, 0, 0},      {VN_ITEM_DESC, 58, 28, 302, 48, ALL, 0, 0},
            {VN_BUY_ROW_QUANTITY, 4, 80, 200, 26, LB, 0, 0}, {VN_MERCHANT_ROW_GOLD, 250, 82, 110, 24, RB, 0, 0},
        };
        const FrFormControlDef quantity[] = {
            {VN_QUANTITY_LABEL, 0, 3, 86, 20, LT, 0, 0},
            {VN_QUANTITY_EDIT, 90, 0, 86, 26, LRT, 0, 0},
            {VN_QUANTITY_SPINNER, 180, 0, 20, 26, RT, 0, 0},
        };
        const uint32_t buySize[2] = {380, 400}, rowSize[2] = {340, 36}, detailSize[2] = {364, 110}, quantitySize[2] = {200, 26};
        FrDefineForm(scratch, u"VnBuy", buySize, uint32_t(std::size(buy)), buy);
        FrDefineForm(scratch, u"VnBuy-Item", rowSize, uint32_t(std::size(row)), row);
        FrDefineForm(scratch, u"VnBuy-Item-Detail", detailSize, uint32_t(std::size(detail)), detail);
        FrDefineForm(scratch, u"VnQuantity", quantitySize, uint32_t(std::size(quantity)), quantity);
        FrDestroy(scratch);
    }

    void Build()
    {
        DefineForms();
        for (uint32_t i = 0; i < kStock; ++i) stock.push_back(kFirstItem + i);
        window = FrCreate(0, FR_STYLE_TOP_LEVEL, 1, VendorWindowProc, 0, nullptr);
        const float pos[2] = {200, 100}, size[2] = {420, 560};
        FrSetPos(window, pos, size);
        const VendorBuyRecord buy = {{VN_KIND_BUY, 20, 0, 1}, 1.0f, kStock, stock.data()};
        FrSendMsg(window, VN_WINDOW_MSG_ADD, reinterpret_cast<uintptr_t>(&buy), nullptr);
        const VendorOpenRecord sell = {VN_KIND_SELL, 20, 0, 0};
        FrSendMsg(window, VN_WINDOW_MSG_ADD, reinterpret_cast<uintptr_t>(&sell), nullptr);
        HFrame page = 0;
        FrSendMsg(FrGetChildById(window, VN_WINDOW_TABS), CTL_PAGE_MSG_PAGE, 0, &page);
        view = FrGetChildById(page, VN_BUY_LIST);
    }

    void EndOfStep()
    {
        // The fake's log of calls and its records of dead objects are test
        // bookkeeping that would otherwise grow with every step.
        GrFakeCalls().clear();
        GrFakeForgetDeadRecords();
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
    // One row further down (back up from the end).
    void Scroll()
    {
        if (scroll + direction * kRowHeight > scrollMax || scroll + direction * kRowHeight < 0) direction = -direction;
        scroll += direction * kRowHeight;
        FrSendMsg(view, CTL_VIEW_MSG_SET_VSCROLL, uint32_t(scroll), nullptr);
        Step();
    }
    void Settle()
    {
        scroll = 0;
        FrSendMsg(view, CTL_VIEW_MSG_SET_VSCROLL, 0, nullptr);
        Step();
        Step();
    }
};

// Made by the first case, ended by main after the last.
VendorBench* g_bench = nullptr;

VendorBench& Bench()
{
    if (g_bench == nullptr) g_bench = new VendorBench();
    return *g_bench;
}

double g_floor = 0;

template <void (VendorBench::*Run)()>
void Case(benchmark::State& state, bool floor)
{
    VendorBench& b = Bench();
    if (b.scrollMax <= 0) {
        state.SkipWithError("the stock list does not scroll");
        return;
    }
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

void A_DrawListFloor(benchmark::State& state) { Case<&VendorBench::Replay>(state, true); }
void B_SteadyStep(benchmark::State& state) { Case<&VendorBench::Step>(state, false); }
void C_ScrollOneRowAStep(benchmark::State& state) { Case<&VendorBench::Scroll>(state, false); }

BENCHMARK(A_DrawListFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(B_SteadyStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(C_ScrollOneRowAStep)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_bench;
    return 0;
}
