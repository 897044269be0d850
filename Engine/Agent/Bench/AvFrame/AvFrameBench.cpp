// The avatars' share of a frame with 300 avatars on the real agent layer,
// avatar manager, map, model and graphics engines (the headless Host's
// device), a world and box model of Engine/Agent/E2E/av_frame_fixtures.py.
// Each case times AvUpdateFrame (which advances the agents' clock with
// AgAdvanceTime) + AvCollectModels per 16 ms frame (the map's view and the
// render are not timed):
//   A  the floor: 300 gadget avatars standing, shadows off;
//   B  300 NPC characters of the character module's real agent type (the
//      box as their model file) walking between random points of the map
//      (message 30, facing along their legs), shadows at quality 3;
//   C  B with a projectile and its streak launched every frame (about 50 in
//      flight).
// The characters' box has no footstep events, so no footprints are made.
// Each reports ms_per_frame; the last entry reports the ratios B/A and C/A.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgInt.h"
#include "Engine/Agent/AgMgr.h"
#include "Engine/Agent/AgMsg.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvProj.h"
#include "Engine/Agent/AvSeq.h"
#include "Engine/Agent/AvShadow.h"
#include "Engine/Agent/Bench/AgBenchRatios.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/MapView.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelView.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/CliContext.h"
#include "Products/Kv/State/GdCli.h"
#include "Products/Kv/State/Tests/ScopedConfigHome.h"
#include "TestSupport/KvHeadlessGl.h"

namespace {

constexpr uint32_t kBox = 7620;  // av_frame_fixtures.py's BOX
constexpr uint32_t kAvatars = 300;
constexpr uint32_t kGadgetType = 2, kCharacterType = 1;
// NPC 0 of the character module's definitions (message 74): the box.
constexpr uint32_t kNpcName = 0x20000000;
double g_msPerFrame[3] = {0, 0, 0};

uint32_t Bits(float f)
{
    uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// The two-character archive name of a file id.
std::u16string Encoded(uint32_t id)
{
    std::u16string name;
    name.push_back(char16_t((id - 1) % 65280 + 256));
    name.push_back(char16_t((id - 1) / 65280 + 256));
    return name;
}

// Message 21 of a gadget of the gadget table's entry 0 (the box), or of a
// character of NPC 0 facing along its moves (move mode 1).
std::vector<uint32_t> CreateRecord(uint32_t agent, float x, float y, bool character)
{
    const float inf = std::numeric_limits<float>::infinity();
    const uint32_t typeWord = character ? kNpcName : 0, type = character ? kCharacterType : kGadgetType;
    const uint32_t moveMode = character ? 1 : 0;
    return {21, agent, typeWord, type, 0, Bits(x), Bits(y), 0, Bits(1), Bits(0), moveMode, Bits(100), Bits(1), Bits(20),
            0x0101, Bits(10), 0, 0, 0, 0, Bits(0), Bits(0), Bits(inf), Bits(inf), 0, 0, Bits(inf), Bits(inf), 0};
}

// The fixture archive, the device, a context as the program's main one
// (the agents', gadgets' and characters' contexts), the flat world current
// and 300 gadgets or NPC characters placed on it.
class Town {
public:
    explicit Town(bool characters)
    {
        // The preference store over a scratch profile (the characters'
        // display reads it), once for the program.
        static CScopedConfigHome config;
        static const bool prefs = (PrefInitialize(), true);
        (void)prefs;
        KvUseHeadlessGl("");
        std::string pattern = "/tmp/kv-av-bench-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) return;
        folder_ = pattern;
        const std::string script = std::string(KV_SOURCE_DIR) + "/Engine/Agent/E2E/av_frame_fixtures.py";
        if (std::system(("/usr/bin/python3 " + script + " " + folder_ + " " + KV_KVIMG + " " + KV_KVARC).c_str()) !=
            0)
            return;
        uint32_t error = 0;
        const std::string path = folder_ + "/Kv.dat";
        archive_ = ArchiveOpen(std::u16string(path.begin(), path.end()).c_str(), FILE_OPEN_READ, &error, nullptr);
        if (archive_ == nullptr) return;
        ArchiveSetDefault(archive_);
        device_ = GrDeviceCreate(GR_BACK_END_DX9, 0, nullptr);
        if (device_ == nullptr) return;
        GrDeviceSetState(device_, 2, GR_STATE_WIDTH, 256);
        GrDeviceSetState(device_, 2, GR_STATE_HEIGHT, 192);
        GrDeviceSelectStateSet(device_, 2);
        GrDeviceValidate(device_);
        previous_ = PropGetContext();
        context_ = PropCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(context_);
        if (PropGetSlot(AG_MGR_SLOT) == nullptr) return;
        const GdCliEntryWords words{kBox, 0, 100, {0, 0, 0}};
        GdCliSetEntry(0, &words, u"Box");
        const uint32_t npc[8] = {kBox};
        ChCliMsg74(0, npc, u"Box");
        std::ifstream in(folder_ + "/flat.unpacked", std::ios::binary);
        const std::vector<uint8_t> world{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        MapContext* const map = MapDataImport(0, u"avbench", static_cast<uint32_t>(world.size()), world.data(), nullptr);
        if (map == nullptr) return;
        MapSetCurrent(map);
        if (!MapGetRect(rect_)) return;
        AgSetMapBounds(rect_);
        AvStartup();
        for (uint32_t id = 1; id <= kAvatars; ++id) {
            const std::vector<uint32_t> create = CreateRecord(id, X(), Y(), characters);
            if (AgMsgCreateAgent(create.data(), nullptr) != 1) return;
        }
        eye_ = Vec3{(rect_[0] + rect_[2]) / 2, (rect_[1] + rect_[3]) / 2 - 2600.0f, -1800.0f};
        target_ = Vec3{(rect_[0] + rect_[2]) / 2, (rect_[1] + rect_[3]) / 2, -128.0f};
        ready_ = true;
    }

    ~Town()
    {
        if (AvManagerIsStarted()) AvShutdown();
        if (MapGetCurrent() != nullptr) MapSetCurrent(nullptr);
        if (context_ != nullptr) {
            PropSetContext(previous_);
            PropDestroy(context_);
        }
        MdlTexFreeIdleSets();
        ModelCacheFlush();
        ModelShutdown();
        HandleCloseSafe(device_);
        ArchiveSetDefault(nullptr);
        HandleCloseSafe(archive_);
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    // The busy square: 3000 units a side round the world's centre.
    float X() { return (rect_[0] + rect_[2]) / 2 - 1500.0f + static_cast<float>(rng_() % 3000); }
    float Y() { return (rect_[1] + rect_[3]) / 2 - 1500.0f + static_cast<float>(rng_() % 3000); }

    // One 16 ms frame: the timed avatars' share, then (untimed) the models'
    // clock, the map's view and the device's end of frame (nothing is
    // rendered: only the avatars' cost is measured).
    double Frame()
    {
        const Vec3 up{0.0f, 0.0f, -1.0f};
        TArray<HGrModel> list(512);
        uint32_t first = 0, count = 0;
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransPerspective(GR_STACK_PROJECTION, 1.2f, 20000.0f);
        GrTransIdentity(GR_STACK_VIEW);
        GrTransLookAt(GR_STACK_VIEW, eye_, target_, up);
        // The server's clock ticks with the frames (message 19), so that the
        // view clock keeps its pace and the walkers keep walking.
        const uint32_t tick[] = {19, 16};
        AgMsgTimeTick(tick, nullptr);
        const auto start = std::chrono::steady_clock::now();
        AvSetCamera(eye_, target_);
        AvUpdateFrame(0.016f);
        AvCollectModels(&list, &first, 0.016f, &count);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        models_ = count;
        listed_ = list.Count();
        ModelUpdateTime(0.016f);
        Vec3 direction{};
        MapPrepareView(eye_, target_, 0.016f, up, &direction);
        for (uint32_t i = first; i < first + count; ++i) HandleClose(list[i]);
        GrDeviceEndFrame(device_);
        return seconds;
    }

    // Every fourth frame twenty agents get a new target.
    void Walk()
    {
        if (++frame_ % 4 != 0) return;
        for (int k = 0; k < 20; ++k) {
            const uint32_t move[] = {30, 1 + static_cast<uint32_t>(rng_() % kAvatars), Bits(X()), Bits(Y()), 0, 0};
            AgMsgMoveTo(move, nullptr);
        }
    }

    // A projectile with a streak, 0.8 s from a point in the air over the
    // square to a point on its ground.
    void Launch()
    {
        const Vec3 from{X(), Y(), -300.0f};
        const Vec3 to{X(), Y(), -128.0f};
        AvProjectile* const p = AvProjLaunch(Encoded(kBox).c_str(), from, to, 0.8f, 0);
        if (p == nullptr) return;
        AvProjSetStreak(p, 1);
        ++launched_;
    }

    // The agents walking on the view table.
    uint32_t Walking() const
    {
        uint32_t n = 0;
        CAgentMgr* const mgr = static_cast<CAgentMgr*>(PropGetSlot(AG_MGR_SLOT));
        for (uint32_t id = 1; id <= kAvatars; ++id) {
            const CAgent* a = AgFind(mgr, 1, id);
            n += a != nullptr && a->Moving() ? 1 : 0;
        }
        return n;
    }

    void Trace(int i) const
    {
        uint32_t avatars = 0, withModel = 0, opaque = 0;
        for (uint32_t id = 1; id <= kAvatars; ++id) {
            const IAgentView::CAvatar* a = AvManagerGetAvatar(id);
            avatars += a != nullptr;
            withModel += a != nullptr && a->model != nullptr;
            opaque += a != nullptr && a->opacity > 0;
        }
        std::fprintf(stderr, "frame %d rect %g %g %g %g models %u avatars %u with model %u visible %u\n", i, rect_[0],
                     rect_[1], rect_[2], rect_[3], models_, avatars, withModel, opaque);
    }

    bool ready_ = false;
    uint32_t models_ = 0;    // the models AvCollectModels reported in the last frame
    uint32_t launched_ = 0;  // the projectiles launched
    uint32_t listed_ = 0;    // the whole list of the last frame (footprints, projectiles, streaks too)

private:
    std::string folder_;
    HArchive archive_ = nullptr;
    HGrDevice device_ = nullptr;
    PropContext* previous_ = nullptr;
    PropContext* context_ = nullptr;
    float rect_[4] = {};
    Vec3 eye_{}, target_{};
    uint32_t frame_ = 0;
    std::mt19937 rng_{7};
};

template <class Before>
void Run(benchmark::State& state, int which, bool characters, uint32_t shadows, Before before)
{
    Town town(characters);
    if (!town.ready_) {
        state.SkipWithError("the fixture world could not be made");
        return;
    }
    AvSetShadowSetting(shadows);
    // A second of frames first: the models load and fade in, walkers get
    // going and the projectiles reach their steady number.
    for (int i = 0; i < 60; ++i) {
        before(town);
        town.Frame();
        if (std::getenv("AV_BENCH_TRACE")) town.Trace(i);
    }
    double seconds = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        before(town);
        seconds += town.Frame();
        ++frames;
    }
    const double ms = frames ? seconds * 1000.0 / static_cast<double>(frames) : 0.0;
    state.counters["ms_per_frame"] = ms;
    state.counters["models"] = town.models_;
    state.counters["walking"] = town.Walking();
    state.counters["launched"] = town.launched_;
    state.counters["listed"] = town.listed_;
    g_msPerFrame[which] = ms;
}

void BM_A_StandingFloor(benchmark::State& state)
{
    Run(state, 0, false, 0, [](Town&) {});
}
BENCHMARK(BM_A_StandingFloor)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_B_WalkingWithShadows(benchmark::State& state)
{
    Run(state, 1, true, 3, [](Town& t) { t.Walk(); });
}
BENCHMARK(BM_B_WalkingWithShadows)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_C_WithProjectiles(benchmark::State& state)
{
    Run(state, 2, true, 3, [](Town& t) {
        t.Walk();
        t.Launch();
    });
}
BENCHMARK(BM_C_WithProjectiles)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_Ratios(benchmark::State& state)
{
    AgBenchRatios(state, g_msPerFrame);
}
BENCHMARK(BM_Ratios)->Iterations(1);

} // namespace

// The item module's model block of every item: the box.
bool ItCliGetItemModel(uint32_t, ItCliItemModel* out)
{
    out->model = kBox;
    out->type = 0;
    return true;
}
