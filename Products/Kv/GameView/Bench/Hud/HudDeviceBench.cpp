// The heads-up display's share of the whole frame on the real engine: the
// frame framework on the Direct3D 9 back end and the Host's headless device
// at 1024 x 768, the real text decoder reading the string blocks of an
// archive packed from Tools/UiContent (Tools/UiPack.py), the game view made
// as in play over the real game-state modules and character avatars (a bare
// map: its rectangle only, the world's rays and paths scripted below), on
// town 152. The busy-town stream reaches the modules through the game
// session's receive path (MsgOnReceive on a keyed game connection), from
// memory, in equal shares over 600 UI steps of 16 ms; each step is one
// scheduler turn that draws and presents a frame.
//
//   A  the floor: the game view with none of its children;
//   B  the whole heads-up display, the stream delivered before (untimed),
//      no messages;
//   C  the whole heads-up display while the stream arrives;
//   D  the stream through the game-state modules with no game view.
//
// Each reports ms_per_step and steps_per_s; B adds b_over_a, D adds
// c_minus_d_ms and c_minus_d_over_a. The cases run in registration order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/platform/ExeTime.h"
#include "Base/platform/OsInput.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgInt.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapPath.h"
#include "Host/HostClock.h"
#include "Host/HostInput.h"
#include "Host/HostWindow.h"
#include "Products/Kv/GameView/Bench/Hud/HudBenchStream.h"
#include "Products/Kv/GameView/GmContext.h"
#include "Products/Kv/GameView/GmPerson.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/EvtOs.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CtApi.h"
#include "Products/Kv/State/MsCli.h"
#include "Products/Kv/Text/ConstText.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiE2E.h"
#include "TestSupport/KvHeadlessGl.h"
#include "TestSupport/KvTest.h"

// The download manager and the preference store's sends have no place here.
uint32_t DnProcess() { return 0; }
void CharCliSendPrefsBlock(uint32_t, const void*) {}
uint32_t GcStorePreferences(uint32_t, const void*) { return 0; }
int32_t GcGetAccountTerritory() { return 0; }

namespace {

constexpr uint32_t kWidth = 1024;
constexpr uint32_t kHeight = 768;
constexpr uint32_t kTown = 152;
constexpr uint32_t kClear = 0xFF3060A0;
constexpr float kMapRect[4] = {-4000, -4000, 4000, 4000};
constexpr int kTurnBound = 20000;

struct Harness {
    HGrDevice device = nullptr;
    CEvtContext* context = nullptr;
    HArchive archive = nullptr;
    uint32_t frames = 0;
    HFrame parent = 0;
    HFrame view = 0;
    uint32_t connect = 0;
};
Harness g;

void BeforeFrame(const EvtEvent*, const void* data)
{
    uint32_t ms = 0;
    std::memcpy(&ms, data, 4);
    TextCacheUpdate(ms);
    TextBufferRecycleAll();
    GrDeviceClear(g.device, 1, &kClear);
    GrDeviceFlush(g.device);
    ++g.frames;
}

void OnQuit(const EvtEvent*, const void*) { FrShutdown(); }

// Every string block comes from the archive; nothing is downloaded.
void OnLoadRequest(uint32_t) {}

void Init(const EvtEvent*, const void*)
{
    FrInitialize(g.device);
    EvtRegisterHandler(EVT_FRAME, BeforeFrame, 1);
    EvtRegisterHandler(EVT_QUIT, OnQuit, 0);
    TextCacheSetLoadCallback(OnLoadRequest, 1024);
    for (uint32_t language : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 17u})
        TextCacheSetLanguageFiles(language, CONST_LANGUAGE_FILE_COUNT, ConstGetLanguageFiles(0));
    TextSetLanguage(0);
    FrFormsClear();
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdEncode(96337, 0, name);
    FrLoadFormFile(name);
    PrefInitialize();
    GmPersonCreateCollector();
    g.parent = FrCreate(0, FR_STYLE_FILL, 1, nullptr, 0, u"Game");
}

void NoCallback(EvtPoolCallback) {}
void NoQuit() {}
const EvtExeHooks kHooks = {NoCallback, NoCallback, NoQuit};

template <typename F>
auto InContext(F f) -> decltype(f())
{
    PropSetContext(EvtContextProp(g.context));
    auto result = f();
    PropSetContext(nullptr);
    return result;
}

void Turn()
{
    HostClockAdvance(kHudBenchStepMs);
    EvtSchedulerRun(ExeTimeGetMs(), 1);
}

bool Frames(uint32_t n)
{
    const uint32_t until = g.frames + n;
    for (int i = 0; i < kTurnBound && g.frames < until; ++i)
        Turn();
    return g.frames >= until;
}

const std::string& Archive()
{
    static const std::string packed = UiE2E::PackArchive("hud-bench", "", "", "");
    return packed;
}

// The harness, the game's contexts and the town entered; false when the
// archive, the device or the context could not be made.
bool Begin()
{
    g = Harness{};
    // A writable copy: the preferences the game view stores are written
    // into it.
    const std::filesystem::path copy = std::filesystem::path(Archive()).parent_path() / "Kv-run.dat";
    std::error_code failed;
    std::filesystem::copy_file(Archive(), copy, std::filesystem::copy_options::overwrite_existing, failed);
    if (failed)
        return false;
    uint32_t error = 0;
    g.archive = ArchiveOpen(copy.u16string().c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (g.archive == nullptr)
        return false;
    ArchiveSetDefault(g.archive);
    HostClockUseManual(1000000);
    EvtSetExeHooks(&kHooks);
    EvtSchedulerReset();
    EvtSetFrameRate(0);
    EvtInputReset();
    OsInputReset();
    HostInputReset();
    static const bool fonts = [] {
        const uint32_t sizes[2] = {8, 16};
        FrDefineFont(0, 0, 0, 0, sizes, 0, nullptr, nullptr);
        return true;
    }();
    (void)fonts;
    g.device = GrDeviceCreate(GR_BACK_END_DX9, 0, nullptr);
    if (g.device == nullptr)
        return false;
    GrDeviceSelectStateSet(g.device, 2);
    GrDeviceSetState(g.device, 2, GR_STATE_WIDTH, kWidth);
    GrDeviceSetState(g.device, 2, GR_STATE_HEIGHT, kHeight);
    if (!GrDeviceValidate(g.device) || GrDeviceGetWindow(g.device) == nullptr)
        return false;
    HostSetFocus(GrDeviceGetWindow(g.device));
    g.context = EvtCreateMainContext(Init, 0, nullptr, nullptr);
    if (g.context == nullptr || !Frames(2))
        return false;
    InContext([] {
        CtChatEditInit();
        GmContextCreate();
        // The map as the avatars need it, then the town (395: player 1,
        // outside instances).
        static MapContext map;
        std::copy(kMapRect, kMapRect + 4, map.params.rect);
        PropSetSlot(MAP_SLOT, &map);
        AgSetMapBounds(kMapRect);
        AvStartup();
        const uint32_t record[7] = {395, 1, kTown, 0, 0, 0, 0};
        MsCliMsg395(record, nullptr);
        return 0;
    });
    return Frames(1);
}

void MakeView()
{
    InContext([] {
        g.view = FrCreate(g.parent, FR_STYLE_FILL, GMVIEW_CHILD_ID, GmViewProc, reinterpret_cast<uintptr_t>(&g.connect),
                          nullptr);
        return 0;
    });
    Frames(2);
}

void EmptyView()
{
    InContext([] {
        std::vector<HFrame> children;
        for (HFrame c = FrGetRelated(g.view, FR_REL_FIRST_CREATED); c != 0;
             c = FrGetRelated(g.view, FR_REL_NEXT_CREATED, c))
            children.push_back(c);
        for (const HFrame c : children)
            if (FrIsValid(c) != 0)
                FrDestroy(c);
        return 0;
    });
    Frames(1);
}

void End()
{
    if (g.context != nullptr) {
        InContext([] {
            if (g.view != 0 && FrIsValid(g.view) != 0)
                FrDestroy(g.view);
            if (AvManagerIsStarted())
                AvShutdown();
            PropSetSlot(MAP_SLOT, nullptr);
            if (g.parent != 0 && FrIsValid(g.parent) != 0)
                FrDestroy(g.parent);
            GmPersonDestroyCollector();
            GmContextDestroy();
            CtChatEditShutdown();
            FrShutdown();
            FrReleaseHandles();
            return 0;
        });
        EvtRequestQuit();
        for (int i = 0; i < kTurnBound && EvtLiveContextCount() != 0; ++i)
            Turn();
    }
    if (g.device != nullptr)
        HandleClose(g.device);
    HostMsg m;
    while (HostPeekMessage(&m, nullptr, 0, 0, HOST_PM_REMOVE)) {
    }
    OsInputReset();
    HostInputReset();
    EvtInputReset();
    EvtSchedulerReset();
    EvtSetExeHooks(nullptr);
    HostClockUseSystem();
    ArchiveSetDefault(nullptr);
    if (g.archive != nullptr)
        HandleClose(g.archive);
    g = Harness{};
}

void Run(benchmark::State& state, HudBenchCase which)
{
    if (HudBenchStream().empty() || Archive().empty()) {
        state.SkipWithError("no stream or no archive (python3, kvarc, kvimg)");
        return;
    }
    double seconds = 0;
    uint64_t runs = 0;
    for (auto _ : state) {
        bool ok = Begin();
        CMsgConn* conn = ok ? InContext([] { return HudBenchOpenGame(); }) : nullptr;
        ok = ok && conn != nullptr;
        if (ok && which != HUD_BENCH_STATE)
            MakeView();
        if (ok && which == HUD_BENCH_FLOOR)
            EmptyView();
        if (ok && which == HUD_BENCH_STEADY) {
            ok = InContext([&] { return HudBenchDeliverAll(conn); });
            Frames(2);
        }
        const bool stream = which == HUD_BENCH_STREAM || which == HUD_BENCH_STATE;
        const auto start = std::chrono::steady_clock::now();
        for (uint32_t step = 0; ok && step < kHudBenchSteps; ++step) {
            if (stream)
                ok = InContext([&] { return HudBenchDeliverShare(conn, step); });
            ok = ok && Frames(1);
        }
        const double run = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(run);
        seconds += run;
        ++runs;
        if (conn != nullptr)
            InContext([&] {
                HudBenchClose(conn);
                return 0;
            });
        End();
        if (!ok) {
            state.SkipWithError("the harness or the game connection failed");
            return;
        }
    }
    HudBenchReport(state, which, seconds, runs);
}

} // namespace

// Headless on Mesa's llvmpipe.
int main(int argc, char** argv)
{
    KvUseHeadlessGl(KV_BINARY_DIR);
    EdSetCrashDialogHook(KvReportOnStderr);
    HudBenchRegisterCases(Run, 2);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
