// The Direct3D 8 material passes, state records, vertex shaders and shader
// constants: record words as tables, the state cache against the Host's
// call counts and read-back states, validation with scripted refusals, the
// shader cache with a driver that refuses every shader, constant uploads
// in runs, overrides, and releases.
#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Dx/DxDraw.h"
#include "Engine/Dx/DxShad.h"
#include "Engine/Dx/Tests/DxShadFixture.h"
#include "Engine/Dx/Tests/DxShadTestUtil.h"
#include "Engine/Dx/dxint.h"
#include "Engine/Gr/GrDev.h"
#include "Host/Gfx/HostGfxTest.h"

using namespace dxtest;

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

// Render states of a compiled pass of n layers, by state number.
std::map<uint32_t, uint32_t> RenderStates(const std::vector<uint32_t>& words, uint32_t n)
{
    size_t at = DX_PASS_LAYERS + 5 * n;
    for (uint32_t s = 0; s < n; ++s)
        at += 1 + size_t(std::popcount(words[at]));
    std::map<uint32_t, uint32_t> states;
    const uint32_t masks[2] = {words[at], words[at + 1]};
    at += 2;
    for (uint32_t w = 0; w < 2; ++w)
        for (int bit = 31; bit >= 0; --bit)
            if (masks[w] & (1u << bit))
                states[32 * w + uint32_t(bit)] = words[at++];
    EXPECT_EQ(at, words.size());
    return states;
}

std::vector<uint32_t> Compile(const DxDevice& dev, std::vector<GrLayerRecord> layers, uint32_t flags = 0,
                              uint32_t pass = 0)
{
    std::vector<uint32_t> words;
    EXPECT_TRUE(DxShadBuildPassRecord(&dev, layers.data(), uint32_t(layers.size()), flags, pass, &words));
    return words;
}

uint64_t StateCalls()
{
    return HostGfxTestCallCount("SetTextureStageState") + HostGfxTestCallCount("SetSamplerState") +
           HostGfxTestCallCount("SetRenderState");
}

}   // namespace

TEST(DxShadRecordTest, AKnownPassCompilesToTheExactWords)
{
    DxDevice dev{};
    const std::vector<uint32_t> words =
        Compile(dev, {Stage(13, 0, GR_ARG_COLOUR_TEXTURE | GR_ARG2_COLOUR_VERTEX | GR_ARG_ALPHA_TEXTURE), Blend(7)});
    const std::vector<uint32_t> want = {
        7, kNone, kNone, DX_PASS_HAS_TEXTURE,
        0, 1,                  // coordinate index: set 0; the blend layer its own number
        0, 0,                  // transform flags
        0, kNone,              // textures
        0, 0,                  // layer flags
        kNone, kNone,          // transforms
        // Stage 0: MIPFILTER point, MINFILTER and MAGFILTER linear, COLORARG2
        // diffuse; the defaults (MODULATE, texture, SELECTARG1, index 0) left out.
        0x00070008, 1, 2, 2, 0,
        0,                     // the last stage's mask
        // RS0: ALPHABLENDENABLE, ALPHAFUNC, ALPHAREF, CULLMODE, DESTBLEND,
        // SRCBLEND, ALPHATESTENABLE; RS1: STENCILPASS.
        0x0B588000, 0x00800000, 1, 7, 1, 1, 6, 5, 1, 3};
    EXPECT_EQ(words, want);

    // A second textured stage reading set 1 keeps its index out (its
    // default is its own number); reading set 0 records it.
    const std::vector<uint32_t> own = Compile(dev, {Stage(13, 16, 0x1), Stage(13, 16, 0x1, 1, 1), Blend(0)});
    const std::vector<uint32_t> other = Compile(dev, {Stage(13, 16, 0x1), Stage(13, 16, 0x1, 1, 0), Blend(0)});
    auto stage1Mask = [](const std::vector<uint32_t>& w) {
        const size_t at = DX_PASS_LAYERS + 15;
        return w[at + 1 + size_t(std::popcount(w[at]))];
    };
    EXPECT_EQ(stage1Mask(own) & (1u << 11), 0u);
    EXPECT_NE(stage1Mask(other) & (1u << 11), 0u);

    // A mode without a stage operation fails the pass.
    std::vector<uint32_t> failed;
    const GrLayerRecord disabled[] = {Stage(1, 0, 0x1), Blend(0)};
    EXPECT_FALSE(DxShadBuildPassRecord(&dev, disabled, 2, 0, 0, &failed));
}

TEST(DxShadRecordTest, BlendStatesFollowTheTable)
{
    DxDevice dev{};
    enum : uint32_t { kFill = 8, kTest = 15, kSrc = 19, kCull = 22, kRef = 24, kFunc = 25, kEnable = 27,
                      kZBias = 47, kPass = 55, kStFunc = 56 };
    struct Case {
        uint32_t mode, definitionFlags, stageFlags, lastFlags, pass;
        std::map<uint32_t, uint32_t> want;   // kNone: left out (default)
    } cases[] = {
        {1, 0, 0, 0, 0, {{kTest, 1}, {kRef, 128}, {kFunc, 7}, {kEnable, 1}}},
        {2, 0, 0, 0, 0, {{kRef, 127}, {kFunc, 4}}},
        {1, 0, 0x40000, 0, 0, {{kRef, 192}, {kFunc, 7}}},
        {2, 0, 0x40000, 0, 0, {{kRef, 63}, {kFunc, 4}}},
        {5, 0, 0, 0, 0, {{kTest, 1}, {kRef, kNone}, {kFunc, 7}}},
        {8, 0, 0, 0, 0, {{kRef, 254}, {kFunc, 4}}},
        {12, 0x2, 0, 0, 0, {{kTest, 1}, {kRef, 254}, {kFunc, 4}}},
        {3, 0x2, 0, 0, 0, {{kTest, 1}, {kRef, 1}, {kFunc, 7}, {kSrc, kNone}}},
        {3, 0, 0, 0, 0, {{kTest, kNone}, {kRef, kNone}, {kEnable, 1}}},
        {0, 0x2, 0, 0, 0, {{kTest, kNone}, {kSrc, kNone}, {kEnable, kNone}, {kRef, kNone}}},
        {0, 0x4, 0, 0, 0, {{kCull, kNone}}},
        {0, 0x8, 0, 0, 0, {{kCull, 2}}},
        {0, 0, 0, 0, 0, {{kCull, 1}, {kPass, 3}, {kStFunc, kNone}}},
        {0, 0x800000, 0, 0, 0, {{kPass, 4}}},
        {0, 0x1000000, 0, 0, 0, {{kPass, 5}}},
        {0, 0x2000000, 0, 0, 0, {{kPass, kNone}, {kStFunc, 2}}},
        {0, 0, 0, 0x400000, 2, {{kFill, 2}, {kZBias, 2}}},
        {0, 0, 0, 0x400000, 0, {{kFill, 2}, {kZBias, kNone}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " flags " + std::to_string(c.definitionFlags));
        const std::vector<uint32_t> words =
            Compile(dev, {Stage(13, 13, 0x3, 0, 0, c.stageFlags), Blend(c.mode, c.lastFlags)}, c.definitionFlags,
                    c.pass);
        const std::map<uint32_t, uint32_t> states = RenderStates(words, 2);
        for (const auto& [state, value] : c.want) {
            auto it = states.find(state);
            if (value == kNone)
                EXPECT_EQ(it, states.end()) << "state " << state;
            else
                EXPECT_TRUE(it != states.end() && it->second == value) << "state " << state;
        }
    }
}

class DxShadTest : public DxMaterialDeviceTest {};

TEST_F(DxShadTest, InvalidMasksAreLoggedAndNothingAfterThemApplied)
{
    struct Case {
        std::vector<uint32_t> record;
        const char* text;
    } cases[] = {
        {{0x80 | 0x8, 0, 0x08000000, 0, 1}, "Invalid bits 0x00000080 in TSS mask 0x00000088"},
        {{0, 0x08000001, 0, 1}, "Invalid bits 0x00000001 in RS0 mask 0x08000001"},
        {{0, 0x08000000, 0x2, 1}, "Invalid bits 0x00000002 in RS1 mask 0x00000002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DxShadApplyState(dev_, nullptr, 0, 1, c.record.data(), c.record.data() + c.record.size(), false),
                  0u);
        EXPECT_TRUE(Logged(c.text));
        uint32_t blend = 9;
        dev_->device->GetRenderState(27, &blend);
        EXPECT_EQ(blend, 0u);   // ALPHABLENDENABLE never reached
    }
}

TEST_F(DxShadTest, TheCacheSendsOnlyChangesAndLeftOutStatesReturnToDefaults)
{
    DxShadReset(dev_);
    // Stage 0: COLORARG2 diffuse, MAGFILTER linear; stage 1 empty; RS0
    // ALPHABLENDENABLE 1, SRCBLEND 5; RS1 ZBIAS 1.
    const uint32_t record[] = {0x10008, 2, 0, 0, 0x08080000, 0x8000, 1, 5, 1};
    const uint32_t* end = record + std::size(record);
    const uint64_t before = StateCalls();
    ASSERT_EQ(DxShadApplyState(dev_, nullptr, 0, 2, record, end, false), 1u);
    const uint64_t first = StateCalls() - before;
    EXPECT_EQ(first, 5u);
    ASSERT_EQ(DxShadApplyState(dev_, nullptr, 0, 2, record, end, false), 1u);
    EXPECT_EQ(StateCalls() - before, first);   // the second application sends nothing

    const uint32_t empty[] = {0, 0, 0, 0};
    ASSERT_EQ(DxShadApplyState(dev_, nullptr, 0, 2, empty, empty + 4, false), 1u);
    uint32_t arg2 = 0, mag = 0, blend = 1, src = 0, bias = 1;
    dev_->device->GetTextureStageState(0, 3, &arg2);
    dev_->device->GetTextureStageState(0, 16, &mag);
    dev_->device->GetRenderState(27, &blend);
    dev_->device->GetRenderState(19, &src);
    dev_->device->GetRenderState(47, &bias);
    EXPECT_EQ(arg2, 1u);
    EXPECT_EQ(mag, 1u);
    EXPECT_EQ(blend, 0u);
    EXPECT_EQ(src, 2u);
    EXPECT_EQ(bias, 0u);
}

TEST_F(DxShadTest, ValidationReducesLayersAndTwoLayerPassesAreNeverValidated)
{
    dev_->adapter.textureStages = 8;
    source_.definitions[5].passes = {{Stage(13, 13, 0x3), Stage(13, 13, 0x3, 1), Stage(13, 13, 0x3, 2),
                                      Stage(13, 13, 0x3, 3), Blend(0)}};
    source_.definitions[6].passes = {{Stage(13, 13, 0x3), Blend(0)}};
    // The driver refuses passes of more than 3 records.
    HostGfxTestFailWhen(
        "ValidateDevice", [](const HostGfxCall&) { return MaterialSource::Current()->lastRecords > 3; }, HOST_E_FAIL);
    EXPECT_EQ(DxShadPrepareMaterial(dev_, 6), uint32_t(DDI_OK));
    EXPECT_EQ(HostGfxTestCallCount("ValidateDevice"), 0u);
    EXPECT_EQ(DxShadPrepareMaterial(dev_, 5), uint32_t(DDI_OK));
    EXPECT_EQ(HostGfxTestCallCount("ValidateDevice"), 3u);   // 5, 4, then 3 records
    EXPECT_EQ(dev_->shad->materials[5].layerCount[0], 3u);
    EXPECT_EQ(dev_->shad->materials[5].passCount, 1u);
    EXPECT_NE(std::find(source_.resident.begin(), source_.resident.end(),
                        std::pair<uint32_t, uint32_t>{GR_KIND_MATERIAL_DEF, 5}),
              source_.resident.end());
    // Already compiled: nothing more is asked of the driver.
    EXPECT_EQ(DxShadPrepareMaterial(dev_, 5), uint32_t(DDI_OK));
    EXPECT_EQ(HostGfxTestCallCount("ValidateDevice"), 3u);
}

TEST_F(DxShadTest, FailedPassesClearTheEntry)
{
    dev_->adapter.textureStages = 8;
    source_.definitions[5].passes = {{Stage(13, 13, 0x3), Stage(13, 13, 0x3, 1), Blend(0)}};
    HostGfxTestFail("ValidateDevice", 0, HOST_D3DERR_DEVICELOST);
    EXPECT_EQ(DxShadPrepareMaterial(dev_, 5), uint32_t(DDI_FAILED));
    EXPECT_EQ(dev_->shad->materials[5].passCount, 0u);
    EXPECT_EQ(dev_->shad->materials[5].layerCount[0], 0u);
    EXPECT_TRUE(dev_->shad->materials[5].words.empty());

    // A definition that cannot build its pass: opcode 32 answers 7.
    const DdiPrepareMaterial prepare{{sizeof prepare, DDI_OP_PREPARE_MATERIAL}, 77};
    EXPECT_EQ(DxDdiProcess(dev_->slot, sizeof prepare, &prepare), uint32_t(DDI_FAILED));

    // A pixel program on a device without pixel shader 1.1.
    source_.programs[3] = D3dTokAssemble("ps_1_1\nmov r0, c0\n");
    source_.names = {"grConstColor"};
    source_.definitions[8].passes = {{Stage(13, 13, 0x3), Blend(0, 0, 3)}};
    const uint32_t caps = dev_->adapter.capsFlags;
    dev_->adapter.capsFlags &= ~uint32_t(DX_CAPS_PIXEL_SHADERS);
    EXPECT_EQ(DxShadPrepareMaterial(dev_, 8), uint32_t(DDI_FAILED));
    dev_->adapter.capsFlags = caps;
    EXPECT_EQ(DxShadPrepareMaterial(dev_, 8), uint32_t(DDI_OK));
    EXPECT_EQ(HostGfxTestCallCount("CreatePixelShader"), 1u);
    EXPECT_EQ(dev_->shad->pixelBindings[3].size(), 1u);
    EXPECT_EQ(dev_->shad->pixelBindings[3][0].id, 70u);
    // Opcode 28 kind 9 deletes it; the next use makes it again.
    DxShadRelease(dev_, GR_KIND_PIXEL_PROGRAM, 3);
    EXPECT_EQ(dev_->shad->pixelShaders[3], 0u);
    DxShadPassInfo info;
    ASSERT_TRUE(DxShadGetPass(dev_, 8, 0, false, &info));
    EXPECT_EQ(HostGfxTestCallCount("CreatePixelShader"), 2u);
    // Kind 8 clears the compiled passes.
    DxShadRelease(dev_, GR_KIND_MATERIAL_DEF, 8);
    EXPECT_EQ(dev_->shad->materials[8].passCount, 0u);
}

TEST_F(DxShadTest, BumpValidationTexturesOnlyUnderTheirCompatibilityFlag)
{
    dev_->adapter.textureStages = 8;
    source_.definitions[5].passes = {{Stage(23, 16, 0x1), Stage(13, 13, 0x3, 1), Blend(0)}};
    source_.definitions[6] = source_.definitions[5];
    const uint64_t before = HostGfxTestCallCount("CreateTexture");
    EXPECT_EQ(DxShadPrepareMaterial(dev_, 5), uint32_t(DDI_OK));
    EXPECT_EQ(HostGfxTestCallCount("CreateTexture"), before);
    dev_->adapter.compatFlags |= 0x800000;
    EXPECT_EQ(DxShadPrepareMaterial(dev_, 6), uint32_t(DDI_OK));
    EXPECT_EQ(HostGfxTestCallCount("CreateTexture"), before + 1);
    // Bump stages on a device that cannot draw them fail the pass.
    dev_->adapter.compatFlags |= 0x400;
    source_.definitions[7] = source_.definitions[5];
    EXPECT_EQ(DxShadPrepareMaterial(dev_, 7), uint32_t(DDI_FAILED));
}

class DxShadVsTest : public DxMaterialDeviceTest {
protected:
    // A lit position-and-normal draw with one stage.
    DxShadDrawKey Draw(uint32_t dir, uint32_t point, const uint32_t* indices, const uint32_t* flags) const
    {
        DxShadDrawKey k;
        k.fvf = 0x12;
        k.materialSet = true;
        k.dirLights = dir;
        k.pointLights = point;
        k.stageCount = 1;
        k.texIndices = indices;
        k.texFlags = flags;
        return k;
    }
    DxVertexShader* current_ = nullptr;
    uint32_t handle_ = 0;
    uint32_t groups_ = 0;
};

TEST_F(DxShadVsTest, OneShaderPerKeyWordsPastTheStagesNeverSplitAKey)
{
    const uint32_t indicesA[] = {0, 9, 9}, indicesB[] = {0, 5, 6};
    const uint32_t flagsA[] = {0, 2, 2}, flagsB[] = {0, 0, 0};
    ASSERT_TRUE(DxShadSetVertexShader(dev_, &current_, &handle_, Draw(1, 0, indicesA, flagsA), &groups_));
    DxVertexShader* first = current_;
    current_ = nullptr;   // force the hash lookup
    ASSERT_TRUE(DxShadSetVertexShader(dev_, &current_, &handle_, Draw(1, 0, indicesB, flagsB), &groups_));
    EXPECT_EQ(current_, first);
    EXPECT_EQ(DxShadVertexShaderCount(dev_), 1u);
    EXPECT_EQ(HostGfxTestCallCount("CreateVertexShader"), 1u);
    EXPECT_EQ(groups_, uint32_t(DX_SHAD_GROUP_WORLD_VIEW_PROJ | DX_SHAD_GROUP_WORLD));
    // Another light count is another shader.
    ASSERT_TRUE(DxShadSetVertexShader(dev_, &current_, &handle_, Draw(2, 0, indicesA, flagsA), &groups_));
    EXPECT_EQ(DxShadVertexShaderCount(dev_), 2u);
}

TEST_F(DxShadVsTest, ARefusingDriverGetsFewerLightsThenTheDrawIsSkipped)
{
    std::vector<uint32_t> attempts;
    static std::vector<uint32_t>* counts;
    counts = &attempts;
    HostGfxTestFailWhen(
        "CreateVertexShader",
        [](const HostGfxCall&) {
            counts->push_back(0);
            return true;
        },
        HOST_D3DERR_INVALIDCALL);
    const uint32_t indices[] = {0}, flags[] = {0};
    EXPECT_FALSE(DxShadSetVertexShader(dev_, &current_, &handle_, Draw(4, 3, indices, flags), &groups_));
    // (3, 4), (2, 4), (1, 4), (0, 4), (0, 3), (0, 2), (0, 1).
    EXPECT_EQ(attempts.size(), 7u);
    EXPECT_TRUE(Logged("Error creating shader: 0x12 fvf, 1 dir lights, 0 point lights, haze mode: 2, "
                       "dual light: off, skinned: false"));
    EXPECT_TRUE(Logged("[0x0 0x0] [0x1 0x0] [0x2 0x0] [0x3 0x0] [0x4 0x0] [0x5 0x0] [0x6 0x0] "));
    // The failure is cached: no new attempt, the draw is skipped again.
    current_ = nullptr;
    EXPECT_FALSE(DxShadSetVertexShader(dev_, &current_, &handle_, Draw(4, 3, indices, flags), &groups_));
    EXPECT_EQ(attempts.size(), 7u);
}

TEST_F(DxShadVsTest, UploadsGoInRunsOfFifteenAndOnlyWhenChanged)
{
    DxVertexShader shader;
    for (uint32_t r = 0; r < 20; ++r) {
        shader.bindings.push_back({r, r});
        const float v[4] = {float(r), 1.0f, 2.0f, 3.0f};
        DxShadSetConst1(dev_, r, v);
    }
    HostGfxTestCallLog(true);
    DxShadUploadVertexConstants(dev_, &shader, nullptr, 0);
    DxShadUploadVertexConstants(dev_, &shader, nullptr, 0);
    const float changed[4] = {99.0f, 0.0f, 0.0f, 0.0f};
    DxShadSetConst1(dev_, 16, changed);
    DxShadUploadVertexConstants(dev_, &shader, nullptr, 0);
    std::istringstream log(HostGfxTestCallLogText());
    std::vector<std::string> uploads;
    for (std::string line; std::getline(log, line);)
        if (line.rfind("SetVertexShaderConstantF(", 0) == 0)
            uploads.push_back(line.substr(0, line.find(',')) + line.substr(line.rfind(',')));
    EXPECT_EQ(uploads, (std::vector<std::string>{"SetVertexShaderConstantF(0, 15)", "SetVertexShaderConstantF(15, 5)",
                                                 "SetVertexShaderConstantF(15, 5)"}));
}

TEST_F(DxShadVsTest, OverridesHideTheDeviceTableAndIdsPastItGiveZeros)
{
    source_.constants = {1, 2, 3, 4, 5, 6, 7, 8};
    const DxShadOverride overrides[] = {{0, {9, 9, 9, 9}}, {7, {4, 4, 4, 4}}};
    float v[4];
    DxShadGetConstant(dev_, 96 + 1, overrides, 2, v);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{5, 6, 7, 8}));
    DxShadGetConstant(dev_, 96 + 0, overrides, 2, v);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{9, 9, 9, 9}));
    DxShadGetConstant(dev_, 96 + 7, overrides, 2, v);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{4, 4, 4, 4}));
    DxShadGetConstant(dev_, 96 + 2, overrides, 2, v);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{0, 0, 0, 0}));
    // The fixed registers after a reset.
    DxShadGetConstant(dev_, 71, nullptr, 0, v);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{0, 0.5f, 1, 2}));
    DxShadGetConstant(dev_, 70, nullptr, 0, v);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{1, 1, 1, 1}));
}

TEST_F(DxShadVsTest, ReleasingAVertexProgramDeletesEveryShaderMadeFromIt)
{
    source_.programs[9] = D3dTokAssemble("vs_1_1\nmov oPos, v0\n");
    const uint32_t indices[] = {0}, flags[] = {0};
    DxShadDrawKey a = Draw(1, 0, indices, flags), b = Draw(2, 1, indices, flags), fixed = Draw(1, 0, indices, flags);
    a.vertexProgram = b.vertexProgram = 9;
    ASSERT_TRUE(DxShadSetVertexShader(dev_, &current_, &handle_, a, &groups_));
    ASSERT_TRUE(DxShadSetVertexShader(dev_, &current_, &handle_, b, &groups_));
    ASSERT_TRUE(DxShadSetVertexShader(dev_, &current_, &handle_, fixed, &groups_));
    EXPECT_EQ(DxShadVertexShaderCount(dev_), 3u);
    EXPECT_NE(std::find(source_.resident.begin(), source_.resident.end(),
                        std::pair<uint32_t, uint32_t>{GR_KIND_VERTEX_PROGRAM, 9}),
              source_.resident.end());
    DxShadReleaseVertexShaders(dev_, 9);
    EXPECT_EQ(DxShadVertexShaderCount(dev_), 1u);   // the fixed program's shader stays
    // Releasing everything (as before a reset) leaves none.
    DxShadReleaseAll(dev_);
    EXPECT_EQ(DxShadVertexShaderCount(dev_), 0u);
}

TEST_F(DxShadVsTest, TheShaderModeChangeAndThePerformanceDisplayReachTheShaderState)
{
    const uint32_t indices[] = {0}, flags[] = {0};
    ASSERT_TRUE(DxShadSetVertexShader(dev_, &current_, &handle_, Draw(1, 0, indices, flags), &groups_));
    EXPECT_EQ(DxShadVertexShaderCount(dev_), 1u);
    // State 14 changed: every shader goes, the mode follows the state.
    GrDeviceSetState(device_, DX_MODE_WINDOWED, GR_STATE_SHADER_MODE, 1);
    EXPECT_TRUE(GrDeviceValidate(device_));
    EXPECT_EQ(DxShadVertexShaderCount(dev_), 0u);
    EXPECT_TRUE(dev_->shad->shaderMode);

    // The performance display draws over the default record and makes the
    // next draw set its vertex format again.
    DxDrawResetCache(dev_);
    dev_->draw->vertexShaderValue = 0x42;
    const uint32_t rs[] = {0, 0x8000, 0, 1};   // ALPHATESTENABLE
    ASSERT_EQ(DxShadApplyState(dev_, nullptr, 0, 1, rs, rs + 4, false), 1u);
    DxPerfHudShow(dev_, 1);
    DxPerfHudDraw(dev_);
    EXPECT_EQ(dev_->shad->renderMask[0], 0x08180000u);
    EXPECT_EQ(dev_->shad->stageMask[0], 0x3eu);
    EXPECT_EQ(dev_->draw->vertexShaderValue, 0u);
}

TEST_F(DxShadTest, WithAVertexShaderTheStagesReadTheShadersCoordinates)
{
    DxShadReset(dev_);
    // Fixed function: stage 0 index 0x10000 (camera-space normal) with
    // projected three-coordinate transforms; stage 2 reading set 5.
    const uint32_t fixed[] = {(1u << 24) | (1u << 11), 0x103, 0x10000, 0, 1u << 11, 5, 0, 0, 0};
    ASSERT_EQ(DxShadApplyState(dev_, nullptr, 0, 4, fixed, fixed + std::size(fixed), false), 1u);
    auto stage = [&](uint32_t s, uint32_t state) {
        uint32_t v = 0xDEAD;
        dev_->device->GetTextureStageState(s, state, &v);
        return v;
    };
    EXPECT_EQ(stage(0, 11), 0x10000u);
    EXPECT_EQ(stage(2, 11), 5u);
    // The same stage 0 with a vertex shader, two stages: no index is sent
    // (stage 0 back to its own number), the transform keeps only the
    // projection; stage 2, past the pass, reads its own output again.
    const uint32_t shader[] = {(1u << 24) | (1u << 11), 0x103, 0x10000, 0, 0, 0};
    ASSERT_EQ(DxShadApplyState(dev_, nullptr, 0, 2, shader, shader + std::size(shader), true), 1u);
    EXPECT_EQ(stage(0, 11), 0u);
    EXPECT_EQ(stage(0, 24), 0x100u);
    EXPECT_EQ(stage(2, 11), 2u);
    EXPECT_EQ(dev_->shad->stageMask[0] & (1u << 11), 0u);
    // Without vertex-shader support the record is refused.
    dev_->adapter.capsFlags &= ~uint32_t(DX_CAPS_VERTEX_SHADERS);
    EXPECT_EQ(DxShadApplyState(dev_, nullptr, 0, 2, shader, shader + std::size(shader), true), 0u);
}

TEST_F(DxShadTest, FogColourFollowsTheBlendModeWhileFogIsOn)
{
    source_.definitions[1].passes = {{Stage(0, 0, 0x30, -1), Blend(0)}};
    source_.definitions[2].passes = {{Stage(0, 0, 0x30, -1), Blend(3)}};
    source_.definitions[3].passes = {{Stage(0, 0, 0x30, -1), Blend(14)}};
    dev_->fogOn = true;
    dev_->fogColour = 0xFF808080;
    const std::pair<uint32_t, uint32_t> cases[] = {{1, 0xFF808080}, {2, 0}, {3, 0xFF7F7F7F}, {1, 0xFF808080}};
    for (const auto& [definition, want] : cases) {
        DxShadPassInfo info;
        ASSERT_TRUE(DxShadGetPass(dev_, definition, 0, false, &info));
        uint32_t fog = 0xDEAD;
        dev_->device->GetRenderState(HOST_D3DRS_FOGCOLOR, &fog);
        EXPECT_EQ(fog, want) << definition;
    }
}

// A pass's texture stages end at the stage after its last one: a one-stage
// pass drawn after a two-stage pass sees stage 1 disabled again, so it does
// not go on combining with a stage it never set (and whose texture is not
// bound), and drawing the two-stage pass again restores stage 1.
TEST_F(DxShadTest, TheStageAfterAPassesLastOneIsDisabledForTheNextPass)
{
    dev_->adapter.textureStages = 8;
    source_.definitions[5].passes = {{Stage(13, 13, 0x3), Stage(13, 13, 0x3, 1), Blend(0)}};
    source_.definitions[6].passes = {{Stage(13, 13, 0x3), Blend(0)}};
    const auto stageOneColourOp = [this] {
        uint32_t op = 0;
        dev_->device->GetTextureStageState(1, 1, &op);
        return op;
    };
    DxShadReset(dev_);
    DxShadPassInfo info;
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(DxShadGetPass(dev_, 5, 0, false, &info));
        EXPECT_EQ(info.layerCount, 3u);
        EXPECT_NE(stageOneColourOp(), 1u) << "round " << round;   // the second stage combines
        ASSERT_TRUE(DxShadGetPass(dev_, 6, 0, false, &info));
        EXPECT_EQ(info.layerCount, 2u);
        EXPECT_EQ(stageOneColourOp(), 1u) << "round " << round;   // D3DTOP_DISABLE
    }
}
