// The per-frame model update: 300 skinned models of 40 bones (a loose model
// of bench_model.py, Tools/MdlWrite.py) cross-fading between two sequences,
// updated into one draw list per frame, on the real engine over the
// Direct3D 9 back end of the Host's headless device (nothing is rendered:
// the update is timed). Two cases in one run:
//   A  the floor: as many precomputed transforms stored with
//      GrModelSetTransform (40 per model) and the graphics models appended
//      to the draw list;
//   B  ModelUpdateAnimation of every model at 60 Hz, each starting the other
//      sequence every 0.5 s (a 0.2 s cross-fade runs 40 % of the time).
// Each reports models_per_ms; B also its time over A's ("xA").
// No test asserts a time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/ModelSequence.h"
#include "Engine/Model/ModelView.h"
#include "TestSupport/KvHeadlessGl.h"

namespace {

constexpr uint32_t kModels = 300;
constexpr uint32_t kBones = 40;
constexpr float kFrame = 1.0f / 60;
constexpr uint32_t kSwitchFrames = 30;

struct Scene {
    HGrDevice device = nullptr;
    std::vector<HModel> models;
    std::vector<GrMatrix> transforms;   // kBones per model
    TArray<HGrModel> list;
    uint32_t frame = 0;

    Scene() {
        namespace fs = std::filesystem;
        const fs::path dir = fs::temp_directory_path() / ("kv-mdl-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const fs::path file = dir / "bench.mdl";
        const std::string command = std::string("/usr/bin/python3 '") + KV_SOURCE_DIR +
                                    "/Engine/Model/Bench/bench_model.py' '" + file.string() + "'";
        if (std::system(command.c_str()) != 0)
            std::abort();
        device = GrDeviceCreate(GR_BACK_END_DX9, 0, nullptr);
        if (device == nullptr)
            std::abort();
        ModelSetView({0, -500, 0}, {0, 1, 0});
        const std::string path = file.string();
        const std::u16string name(path.begin(), path.end());
        for (uint32_t i = 0; i < kModels; ++i) {
            const float at[3] = {float(i % 20) * 10, float(i / 20) * 10, 0};
            const HModel model = ModelCreate(name.c_str(), at, 0x32, nullptr);
            if (!(ModelInstanceOf(model)->flags & MDL_INST_RENDERABLE))
                std::abort();
            // Spread over the switch period, so fades overlap every frame.
            ModelSetSequence(model, i % 2, 0);
            ModelUpdateAnimation(model, nullptr, kFrame * float(i % kSwitchFrames), 0);
            // The timed update must pose the bones, not only re-append.
            if (!(ModelInstanceOf(model)->flags & MDL_INST_POSED))
                std::abort();
            models.push_back(model);
        }
        // The floor's transforms: one pose of the bones, made once.
        for (uint32_t b = 0; b < kModels * kBones; ++b) {
            GrTransIdentity(GR_STACK_MODEL);
            GrTransTranslate(GR_STACK_MODEL, {float(b % kBones), 0, float(b / kBones)});
            transforms.push_back(*GrTransGetTop(GR_STACK_MODEL));
        }
        fs::remove_all(dir);
    }
    ~Scene() {
        for (HModel model : models)
            HandleClose(model);
        MdlTexFreeIdleSets();
        ModelCacheFlush();
        HandleClose(device);
    }

    void Floor() {
        list.count = 0;
        for (uint32_t i = 0; i < kModels; ++i) {
            const HGrModel gr = ModelInstanceOf(models[i])->grModel;
            for (uint32_t b = 0; b < kBones; ++b) {
                GrTransLoad(GR_STACK_MODEL, &transforms[i * kBones + b]);
                GrModelSetTransform(gr, b);
            }
            list.Add(gr);
        }
    }
    void Update() {
        list.count = 0;
        ModelUpdateTime(kFrame);
        for (uint32_t i = 0; i < kModels; ++i) {
            if ((frame + i) % kSwitchFrames == 0)
                ModelSetSequence(models[i], (frame / kSwitchFrames + i) % 2, 0);
            ModelUpdateAnimation(models[i], &list, kFrame, 0);
        }
        ++frame;
    }
};

Scene* g_scene = nullptr;
Scene& S() {
    if (g_scene == nullptr)
        g_scene = new Scene();
    return *g_scene;
}
double g_floorMs = 0;

template <void (Scene::*Run)()>
double Case(benchmark::State& state) {
    Scene& s = S();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        (s.*Run)();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                      double(state.iterations());
    state.counters["models_per_ms"] = double(kModels) / ms;
    state.counters["ms_per_frame"] = ms;
    return ms;
}

void A_StoredTransformsFloor(benchmark::State& state) { g_floorMs = Case<&Scene::Floor>(state); }
void B_UpdateCrossFading(benchmark::State& state) {
    const double ms = Case<&Scene::Update>(state);
    if (g_floorMs > 0)
        state.counters["xA"] = ms / g_floorMs;
}

BENCHMARK(A_StoredTransformsFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(B_UpdateCrossFading)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Headless on Mesa's llvmpipe, whatever the machine has.
    KvUseHeadlessGl("");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_scene;
    return 0;
}
