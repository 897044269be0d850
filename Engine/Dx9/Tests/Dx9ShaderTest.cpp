// The Direct3D 9 back end's state records and vertex-shader selection on a
// headless Host device: only changes reach the device (the Host's call
// counters), states left out of a record go back to their defaults, the
// reset leaves every state at its default as the Host reads them back; the
// vertex key, the constant names, and the engine constants uploaded only
// when they change.
#include "Engine/Dx9/Dx9Shader.h"

#include "Engine/Dx9/Tests/Dx9ShaderFixture.h"

using namespace dx9shadertest;

namespace {

constexpr uint32_t kSrcBlend = 19, kDestBlend = 20, kCull = 22, kAlphaBlend = 27, kFogColour = 34, kZEnable = 7;
constexpr uint32_t kAddressU = 1, kMagFilter = 5, kMipFilter = 7;
constexpr uint32_t kColorOp = 1, kTexCoordIndex = 11;

using Shader = Dx9ShaderFixture;

uint64_t RenderCalls()
{
    return HostGfxTestCallCount("SetRenderState");
}

TEST_F(Shader, RenderRecordsSendOnlyChangesAndRestoreDefaults)
{
    // SRCBLEND 5, DESTBLEND 6, ALPHABLENDENABLE 1, FOGCOLOR 0x123456.
    const uint32_t blend[] = {1u << kSrcBlend | 1u << kDestBlend | 1u << kAlphaBlend, 1u << (kFogColour - 32), 5, 6, 1,
                              0x123456};
    uint64_t before = RenderCalls();
    HostGfxTestCallLog(true);
    Dx9ShaderApplyRenderStates(&dev_, 6, blend);
    EXPECT_EQ(RenderCalls() - before, 4u);
    // Lowest state first, RS0 before RS1.
    const std::string log = HostGfxTestCallLogText();
    EXPECT_LT(log.find("SetRenderState(19"), log.find("SetRenderState(20"));
    EXPECT_LT(log.find("SetRenderState(27"), log.find("SetRenderState(34"));
    HostGfxTestCallLog(false);
    EXPECT_EQ(Render(kSrcBlend), 5u);
    EXPECT_EQ(Render(kFogColour), 0x123456u);

    // The same record again: nothing.
    before = RenderCalls();
    Dx9ShaderApplyRenderStates(&dev_, 6, blend);
    EXPECT_EQ(RenderCalls(), before);

    // A record with SRCBLEND alone: the other three go back to their defaults.
    const uint32_t srcOnly[] = {1u << kSrcBlend, 0, 5};
    Dx9ShaderApplyRenderStates(&dev_, 3, srcOnly);
    EXPECT_EQ(RenderCalls() - before, 3u);
    EXPECT_EQ(Render(kSrcBlend), 5u);
    EXPECT_EQ(Render(kDestBlend), 1u);
    EXPECT_EQ(Render(kAlphaBlend), 0u);
    EXPECT_EQ(Render(kFogColour), 0u);

    // Setting SRCBLEND back to its default (2) clears its bit: an empty
    // record then sends nothing, and a second set of the default neither.
    before = RenderCalls();
    Dx9ShaderSetRenderState(&dev_, kSrcBlend, 2);
    Dx9ShaderSetRenderState(&dev_, kSrcBlend, 2);
    EXPECT_EQ(RenderCalls() - before, 1u);
    EXPECT_EQ(dev_.shader.renderMask[0], 0u);
    const uint32_t empty[] = {0, 0};
    Dx9ShaderApplyRenderStates(&dev_, 2, empty);
    EXPECT_EQ(RenderCalls() - before, 1u);
    // A value other than the default is cached: set once.
    Dx9ShaderSetRenderState(&dev_, kCull, 1);
    Dx9ShaderSetRenderState(&dev_, kCull, 1);
    EXPECT_EQ(RenderCalls() - before, 2u);
    EXPECT_EQ(Render(kCull), 1u);
}

TEST_F(Shader, SamplerAndStageRecordsWorkTheSameWay)
{
    // Sampler 2: ADDRESSU 3, MIPFILTER 2; again sends nothing; then
    // MAGFILTER 2 alone returns ADDRESSU and MIPFILTER to 1 and 0.
    const uint32_t first[] = {1u << kAddressU | 1u << kMipFilter, 3, 2};
    const uint32_t* end = Dx9ShaderApplySamplerStates(&dev_, 2, 3, first);
    EXPECT_EQ(end, first + 3);
    uint64_t before = HostGfxTestCallCount("SetSamplerState");
    Dx9ShaderApplySamplerStates(&dev_, 2, 3, first);
    EXPECT_EQ(HostGfxTestCallCount("SetSamplerState"), before);
    const uint32_t second[] = {1u << kMagFilter, 2};
    Dx9ShaderApplySamplerStates(&dev_, 2, 2, second);
    EXPECT_EQ(HostGfxTestCallCount("SetSamplerState") - before, 3u);
    uint32_t value = 0;
    device_->GetSamplerState(2, kAddressU, &value);
    EXPECT_EQ(value, 1u);
    device_->GetSamplerState(2, kMipFilter, &value);
    EXPECT_EQ(value, 0u);
    device_->GetSamplerState(2, kMagFilter, &value);
    EXPECT_EQ(value, 2u);

    // Stage 3: TEXCOORDINDEX 0 and COLOROP 2, then a record without
    // TEXCOORDINDEX gives it back the stage's own number.
    const uint32_t stage[] = {1u << kColorOp | 1u << kTexCoordIndex, 2, 0};
    Dx9ShaderApplyStageStates(&dev_, 3, 3, stage);
    device_->GetTextureStageState(3, kTexCoordIndex, &value);
    EXPECT_EQ(value, 0u);
    const uint32_t colourOnly[] = {1u << kColorOp, 2};
    before = HostGfxTestCallCount("SetTextureStageState");
    Dx9ShaderApplyStageStates(&dev_, 3, 2, colourOnly);
    EXPECT_EQ(HostGfxTestCallCount("SetTextureStageState") - before, 1u);
    device_->GetTextureStageState(3, kTexCoordIndex, &value);
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(Dx9ShaderStageStateDefault(0, kColorOp), 4u);
    EXPECT_EQ(Dx9ShaderStageStateDefault(5, kColorOp), 1u);
    EXPECT_EQ(Dx9ShaderStageStateDefault(5, kTexCoordIndex), 5u);
}

TEST_F(Shader, ResetLeavesEveryStateAtItsDefault)
{
    const uint32_t render[] = {1u << kSrcBlend | 1u << kCull | 1u << kZEnable, 1u << (kFogColour - 32), 5, 1, 0, 7};
    Dx9ShaderApplyRenderStates(&dev_, 6, render);
    const uint32_t sampler[] = {1u << kAddressU | 1u << kMagFilter, 3, 2};
    const uint32_t stage[] = {1u << kColorOp | 1u << kTexCoordIndex, 7, 2};
    for (uint32_t unit = 0; unit < 8; ++unit) {
        Dx9ShaderApplySamplerStates(&dev_, unit, 3, sampler);
        Dx9ShaderApplyStageStates(&dev_, unit, 3, stage);
    }
    Dx9ShaderReset(&dev_);
    EXPECT_EQ(dev_.shader.renderMask[0] | dev_.shader.renderMask[1], 0u);
    for (uint32_t state : {8u, 15u, 19u, 20u, 22u, 24u, 25u, 27u, 34u, 55u, 56u})
        EXPECT_EQ(Render(state), Dx9ShaderRenderStateDefault(state)) << "render state " << state;
    const uint32_t samplerStates[] = {1, 2, 5, 6, 7, 8, 10};
    const uint32_t stageStates[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 24};
    for (uint32_t unit = 0; unit < 8; ++unit) {
        EXPECT_EQ(dev_.shader.samplerMask[unit] | dev_.shader.stageMask[unit], 0u);
        uint32_t value = 0;
        for (uint32_t state : samplerStates) {
            device_->GetSamplerState(unit, state, &value);
            EXPECT_EQ(value, Dx9ShaderSamplerStateDefault(state)) << unit << " sampler state " << state;
        }
        for (uint32_t state : stageStates) {
            device_->GetTextureStageState(unit, state, &value);
            EXPECT_EQ(value, Dx9ShaderStageStateDefault(unit, state)) << unit << " stage state " << state;
        }
    }
    // The fixed records: blending on, stage 0 modulating.
    Dx9ShaderResetFixed(&dev_);
    EXPECT_EQ(Render(kSrcBlend), 5u);
    EXPECT_EQ(Render(kDestBlend), 6u);
    EXPECT_EQ(Render(kAlphaBlend), 1u);
    uint32_t value = 0;
    device_->GetTextureStageState(0, 4, &value);
    EXPECT_EQ(value, 4u);
}

TEST_F(Shader, RecordFaultsAssert)
{
    const uint32_t shortRecord[] = {1u << kSrcBlend | 1u << kDestBlend, 0, 5};
    EXPECT_DEATH(Dx9ShaderApplyRenderStates(&dev_, 3, shortRecord), "");
    const uint32_t sampler[] = {1u << kAddressU, 3, 4};
    EXPECT_DEATH(Dx9ShaderApplySamplerStates(&dev_, 0, 3, sampler), "");
    // ZENABLE has no default: leaving it out of a later record logs its
    // number and asserts.
    const uint32_t z[] = {1u << kZEnable, 0, 0};
    Dx9ShaderApplyRenderStates(&dev_, 3, z);
    const uint32_t none[] = {0, 0};
    EXPECT_DEATH(
        {
            LogAddSink(StderrSink);
            Dx9ShaderApplyRenderStates(&dev_, 2, none);
        },
        "index 7");
    // A stage state without default (BUMPENVLSCALE, 22).
    const uint32_t lscale[] = {1u << 22, 0};
    Dx9ShaderApplyStageStates(&dev_, 1, 2, lscale);
    const uint32_t noStage[] = {0};
    EXPECT_DEATH(Dx9ShaderApplyStageStates(&dev_, 1, 1, noStage), "");
}

TEST(Dx9ShaderConstIdTest, NamesOfTheBuiltInConstants)
{
    for (uint32_t id = 0; id < DX9_SHADER_BUILTIN_COUNT; ++id)
        EXPECT_EQ(Dx9ShaderConstId(Dx9ShaderConstName(id)), id) << Dx9ShaderConstName(id);
    const std::pair<const char*, uint32_t> cases[] = {
        {"grProjection", 0},       {"grWorldViewProj", 5},   {"grLightDirDiffuse7", 14}, {"grLightDirDir0", 15},
        {"grLightPtPos7", 38},     {"grTexTrans0", 39},      {"grCameraPosition", 47},   {"grHazeParams", 52},
        {"grBones", 53},           {"grBone", 54},           {"grLightPtPos8", 54},      {"grprojection", 54},
        {"Projection", 54},        {"matTint", 54},          {"", 54},                   {"gr", 54},
    };
    for (const auto& [name, id] : cases)
        EXPECT_EQ(Dx9ShaderConstId(name), id) << name;
}

TEST_F(Shader, VertexKeyLayout)
{
    struct Case {
        bool fogOn, fadeOn;
        uint32_t objectFlags, drawFlags, a, b, key;
    };
    const Case cases[] = {
        {false, false, 0, 0, 0, 0, 2 << 6},                    // device fog off
        {true, false, 0, 0, 3, 2, 3 | 2 << 3},                 // fog on, no fade
        {true, true, 0, 0, 1, 0, 1 | 1 << 6},                  // fade
        {true, true, 0, 0x100, 0, 7, 7 << 3 | 2 << 6},         // draw flag 0x100
        {true, false, 0x3, 0x800, 2, 1, 2 | 1 << 3 | 0xB << 8}, // draw flag 0x800 adds 0x8
        {true, false, 0x10, 0, 0, 0, 0x10 << 8},
        {true, false, 0, 0, 8, 9, 7 | 7 << 3},                 // counts past the field: the most it holds
    };
    for (const Case& c : cases) {
        dev_.fogOn = c.fogOn;
        dev_.fadeOn = c.fadeOn;
        EXPECT_EQ(Dx9ShaderVertexKey(&dev_, c.objectFlags, c.drawFlags, c.a, c.b), c.key)
            << c.fogOn << c.fadeOn << " " << c.drawFlags;
    }
}

TEST_F(Shader, PassesAndObjects)
{
    bool last = false;
    Dx9TestShaderObject* object = Object(4);
    ASSERT_NE(object, nullptr);
    object->passes = 2;
    EXPECT_EQ(Dx9ShaderSetPass(&dev_, 4, 0, nullptr, &last), object);
    EXPECT_FALSE(last);
    EXPECT_EQ(Dx9ShaderSetPass(&dev_, 4, 1, nullptr, &last), object);
    EXPECT_TRUE(last);
    object->passes = 0;
    EXPECT_EQ(Dx9ShaderSetPass(&dev_, 4, 0, nullptr, &last), nullptr);

    // A file-form definition whose binary object has no passes falls back
    // to the texture-stage object; one with passes is kept.
    g_dx9Services.materialDefIsFile = [](uint32_t) { return 1u; };
    Dx9FakeBinaryMaker() = [](Dx9Device*, uint32_t id) {
        auto* binary = new Dx9TestShaderObject(id);
        binary->passes = id == 7 ? 0 : 3;
        return static_cast<Dx9ShaderObject*>(binary);
    };
    Dx9FakeCalls().clear();
    ASSERT_NE(Object(7), nullptr);
    EXPECT_EQ(Object(7)->PassCount(), 1u);
    EXPECT_EQ(Dx9FakeCalls(), (std::vector<Dx9FakeCall>{
                                  {"ShaderBinaryCreate", 7}, {"ObjectDestroy", 7, 1}, {"ShaderStageCreate", 7}}));
    EXPECT_EQ(Object(8)->PassCount(), 3u);
    // Release (opcode 28 kind 8) destroys the object; the next use makes a new one.
    Dx9FakeCalls().clear();
    Dx9ShaderRelease(&dev_, 8);
    Dx9ShaderRelease(&dev_, 8);
    Dx9ShaderRelease(&dev_, 900);
    EXPECT_EQ(Dx9FakeCalls(), (std::vector<Dx9FakeCall>{{"ObjectDestroy", 8, 1}}));
}

TEST_F(Shader, EngineConstantsUploadedOnlyOnChange)
{
    // A record shader with a built-in constant and three material ones.
    const std::vector<uint8_t> record = MakeRecord(PositionTokens(), {{"grWorldViewProj", 0 | 4u << 16},
                                                                      {"matTint", 10 | 1u << 16},
                                                                      {"matGlow", 11 | 1u << 16},
                                                                      {"matOther", 12 | 1u << 16}});
    const uint32_t id = Dx9ShaderCacheAddRecord(dev_.shader.cache, AsRecord(record));
    Object(3)->recordId = id;

    static const float kDeviceConstants[6][4] = {{}, {}, {9, 9, 9, 9}, {}, {}, {0.5f, 0.25f, 0.125f, 1}};
    g_dx9Services.deviceSlotGetConstants = [](uint32_t, uint32_t* count, const float** data) {
        *count = 6;
        *data = &kDeviceConstants[0][0];
    };
    const Dx9ShaderOverride overrides[] = {{1, {7, 7, 7, 7}}, {2, {1, 2, 3, 4}}, {8, {5, 5, 5, 5}}};
    int32_t table[DX9_SHADER_BUILTIN_COUNT];
    Dx9FakeCalls().clear();
    const uint64_t shaders = HostGfxTestCallCount("SetVertexShader");
    const uint64_t uploads = HostGfxTestCallCount("SetVertexShaderConstantF");
    ASSERT_TRUE(Dx9ShaderSetVertexShader(&dev_, 3, 0, 0x2, 0, 0, overrides, 3, table));
    // The built-in one goes to the caller's table; the override wins over
    // the device table; matOther (9) has neither: nothing is sent for it.
    EXPECT_EQ(table[5], int32_t(4u << 16));
    for (uint32_t i = 0; i < DX9_SHADER_BUILTIN_COUNT; ++i) {
        if (i != 5) {
            EXPECT_EQ(table[i], -1);
        }
    }
    EXPECT_EQ(HostGfxTestCallCount("SetVertexShaderConstantF") - uploads, 2u);
    float value[4];
    device_->GetVertexShaderConstantF(10, value, 1);
    EXPECT_EQ(std::vector<float>(value, value + 4), (std::vector<float>{1, 2, 3, 4}));
    device_->GetVertexShaderConstantF(11, value, 1);
    EXPECT_EQ(std::vector<float>(value, value + 4), (std::vector<float>{0.5f, 0.25f, 0.125f, 1}));
    EXPECT_EQ(HostGfxTestStateCount(HOST_GFX_STATE_VS_CONSTANT, 12), 0u);

    // Unchanged: no upload, no shader change; the format set once.
    ASSERT_TRUE(Dx9ShaderSetVertexShader(&dev_, 3, 0, 0x2, 0, 0, overrides, 3, table));
    EXPECT_EQ(HostGfxTestCallCount("SetVertexShaderConstantF") - uploads, 2u);
    EXPECT_EQ(HostGfxTestCallCount("SetVertexShader") - shaders, 1u);
    EXPECT_EQ(dev_.shader.vertexFormat, 0x2u);
    // One changed override: one upload; without overrides the device table.
    const Dx9ShaderOverride changed[] = {{2, {1, 2, 3, 5}}};
    ASSERT_TRUE(Dx9ShaderSetVertexShader(&dev_, 3, 0, 0x2, 0, 0, changed, 1, table));
    EXPECT_EQ(HostGfxTestCallCount("SetVertexShaderConstantF") - uploads, 3u);
    ASSERT_TRUE(Dx9ShaderSetVertexShader(&dev_, 3, 0, 0x2, 0, 0, nullptr, 0, table));
    device_->GetVertexShaderConstantF(10, value, 1);
    EXPECT_EQ(value[0], 9.0f);
    Dx9ShaderCacheReleaseRecord(dev_.shader.cache, id);
}

TEST_F(Shader, ConstantsPastTheCachedRegistersAreNotSent)
{
    const std::vector<uint8_t> record =
        MakeRecord(PositionTokens(), {{"grWorldViewProj", 0 | 4u << 16}, {"matTint", 60 | 1u << 16}});
    const uint32_t id = Dx9ShaderCacheAddRecord(dev_.shader.cache, AsRecord(record));
    Object(3)->recordId = id;
    const Dx9ShaderOverride overrides[] = {{2, {1, 2, 3, 4}}};
    int32_t table[DX9_SHADER_BUILTIN_COUNT];
    const uint64_t uploads = HostGfxTestCallCount("SetVertexShaderConstantF");
    ASSERT_TRUE(Dx9ShaderSetVertexShader(&dev_, 3, 0, 0x2, 0, 0, overrides, 1, table));
    EXPECT_EQ(HostGfxTestCallCount("SetVertexShaderConstantF"), uploads);
    Dx9ShaderCacheReleaseRecord(dev_.shader.cache, id);
}

TEST_F(Shader, ADrawWithoutAVertexShaderIsSkipped)
{
    ASSERT_NE(Object(3), nullptr);
    Dx9FakeCalls().clear();
    HostGfxTestFail("CreateVertexShader", 0, HOST_E_FAIL);
    int32_t table[DX9_SHADER_BUILTIN_COUNT];
    EXPECT_FALSE(Dx9ShaderSetVertexShader(&dev_, 3, 0, 0x2, 2, 1, nullptr, 0, table));
    EXPECT_EQ(HostGfxTestCallCount("SetVertexShader"), 0u);
    EXPECT_EQ(dev_.shader.vertexFormat, 0xFFFFFFFFu);
}

}   // namespace
