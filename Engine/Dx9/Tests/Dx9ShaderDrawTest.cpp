// Vertex shaders chosen by the back end and drawn on the headless Host
// device (64 x 64): the lowering of a skinned description with 7
// directional and 7 point lights (the most a key holds) on an adapter with
// 96 vertex constants, whose draw shows the lights that remain; and 200 draws through the pass and vertex-shader selection with
// varying definitions, formats, light counts and overrides, each shader
// made once per key, engine constants sent only on change, and sampled
// draws landing where numpy (vsref.py) puts them.
#include <algorithm>
#include <set>
#include <tuple>

#include "Engine/Dx9/Tests/Dx9ShaderFixture.h"
#include "Engine/Dx9/Tests/Dx9ShaderTestUtil.h"
#include "Host/Gfx/HostGfxProfile.h"

using namespace dx9shadertest;

namespace {

class ShaderDraw : public Dx9ShaderFixture {
protected:
    void SetUp() override
    {
        Dx9ShaderFixture::SetUp();
        const HostD3dVertexElement9 elements[] = {
            {0, 0, HOST_D3DDECLTYPE_FLOAT3, 0, HOST_D3DDECLUSAGE_POSITION, 0},
            {0, 12, HOST_D3DDECLTYPE_D3DCOLOR, 0, HOST_D3DDECLUSAGE_BLENDINDICES, 0},
            {0, 16, HOST_D3DDECLTYPE_FLOAT3, 0, HOST_D3DDECLUSAGE_NORMAL, 0},
            {0, 28, HOST_D3DDECLTYPE_D3DCOLOR, 0, HOST_D3DDECLUSAGE_COLOR, 0},
            {0xFF, 0, HOST_D3DDECLTYPE_UNUSED, 0, 0, 0},
        };
        ASSERT_EQ(device_->CreateVertexDeclaration(elements, &declaration_), HOST_S_OK);
        ASSERT_EQ(device_->SetVertexDeclaration(declaration_.get()), HOST_S_OK);
        device_->SetRenderState(HOST_D3DRS_ZENABLE, 0);
        device_->SetRenderState(HOST_D3DRS_CULLMODE, HOST_D3DCULL_NONE);
        device_->SetRenderState(HOST_D3DRS_LIGHTING, 0);
        device_->SetTextureStageState(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_SELECTARG1);
        device_->SetTextureStageState(0, HOST_D3DTSS_COLORARG1, HOST_D3DTA_DIFFUSE);
    }
    void TearDown() override
    {
        declaration_.reset();
        Dx9ShaderFixture::TearDown();
    }
    // Sample s drawn alone; the target's pixels.
    std::vector<uint8_t> DrawAlone(const VsRefSample& s)
    {
        EXPECT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), HOST_S_OK);
        EXPECT_EQ(device_->BeginScene(), HOST_S_OK);
        EXPECT_EQ(device_->SetVertexShaderConstantF(s.reg, s.rows, 4), HOST_S_OK);
        ++sceneUploads_;
        const std::vector<VsRefVertex> triangle = VsRefTriangle(s);
        EXPECT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, 1, triangle.data(), sizeof(VsRefVertex)),
                  HOST_S_OK);
        EXPECT_EQ(device_->EndScene(), HOST_S_OK);
        return ReadBack();
    }
    // The scene of a key drawn with the shader set on the device: the
    // built-in constants go where the table says (as the draw code sends
    // them), every sample lands where numpy puts it.
    // Lights past the two numpy models (ids of light 2 and up) are left
    // out of its request: their registers hold zeros, so they add nothing.
    void ExpectScene(const std::string& key, const Dx9ConstantMap& map, const int32_t* table, uint32_t fog)
    {
        Dx9ConstantMap modelled;
        for (const Dx9ShaderGenConstant& c : map)
            if (c.id < 7 || c.id >= 39 || (c.id - 7) % 8 < 2)
                modelled.push_back(c);
        const VsRefScene scene =
            VsRefDraw(R"({"draw":1,"dialect":9,"key":{)" + key + R"(},"map":)" + MapJson(modelled) + "}");
        ASSERT_FALSE(scene.samples.empty());
        for (const Dx9ShaderGenConstant& c : map) {
            const uint32_t first = c.registers & 0xFFFF, count = c.registers >> 16;
            if (c.id < DX9_SHADER_BUILTIN_COUNT) {
                ASSERT_EQ(table[c.id], int32_t(c.registers));
            }
            ASSERT_LE(4 * size_t(first + count), scene.consts.size());
            device_->SetVertexShaderConstantF(first, &scene.consts[4 * size_t(first)], count);
            ++sceneUploads_;
        }
        // The test's own vertex layout, whatever the format set.
        ASSERT_EQ(device_->SetVertexDeclaration(declaration_.get()), HOST_S_OK);
        device_->SetRenderState(HOST_D3DRS_FOGENABLE, fog != 2);
        device_->SetRenderState(HOST_D3DRS_FOGCOLOR, scene.fog);
        for (size_t i = 0; i < scene.samples.size(); ++i)
            VsRefExpectPixel(DrawAlone(scene.samples[i]), scene.samples[i], i, false);
    }
    // The map the cache holds for a definition's current key.
    const Dx9ConstantMap* MapOf(uint32_t definitionId, uint32_t drawFlags, uint32_t format, uint32_t dir,
                                uint32_t point)
    {
        Dx9TestShaderObject* object = Object(definitionId);
        const Dx9ConstantMap* map = nullptr;
        Dx9ShaderCacheGetVertexShader(dev_.shader.cache, &map, object->recordId,
                                      Dx9ShaderVertexKey(&dev_, object->flags, drawFlags, dir, point), format,
                                      uint32_t(object->stages.size()), object->stages.data(), dev_.boneCapacity);
        return map;
    }

    D3dRef<IHostVertexDeclaration9> declaration_;
    uint64_t sceneUploads_ = 0;   // constants the test itself sent
};

// An adapter with 96 vertex constants.
class ShaderDrawFewConstants : public ShaderDraw {
protected:
    void BeforeDevice() override
    {
        HostGfxProfile profile = *HostGfxProfileFind("default");
        profile.maxVertexShaderConst = 96;
        HostGfxTestSetProfile(&profile);
    }
};

uint32_t CountIds(const Dx9ConstantMap& map, uint32_t first, uint32_t count)
{
    std::set<uint32_t> ids;
    for (const Dx9ShaderGenConstant& c : map)
        if (c.id >= first && c.id < first + count)
            ids.insert(c.id);
    return uint32_t(ids.size());
}

TEST_F(ShaderDrawFewConstants, ASkinnedKeyWithFourteenLightsIsLoweredUntilTheHostTakesIt)
{
    D3dRef<IHostVertexShader9> probe;
    dev_.boneCapacity = (96 - 53) / 3;
    dev_.fogOn = false;
    Dx9TestShaderObject* object = Object(1);
    object->flags = 0x1 | 0x4 | 0x8;   // first colour output lit, N.V, wrapped
    int32_t table[DX9_SHADER_BUILTIN_COUNT];
    const uint64_t before = HostGfxTestCallCount("CreateVertexShader");
    ASSERT_TRUE(Dx9ShaderSetVertexShader(&dev_, 1, 0, 0x6 | 0x10, 7, 7, nullptr, 0, table));
    const uint64_t attempts = HostGfxTestCallCount("CreateVertexShader") - before;
    EXPECT_GT(attempts, 1u) << "the full description was expected to be refused";
    const Dx9ConstantMap& map = *MapOf(1, 0, 0x6 | 0x10, 7, 7);
    const uint32_t dir = CountIds(map, 15, 8), point = CountIds(map, 31, 8);
    // Point lights go first, one a step.
    EXPECT_EQ(attempts - 1, (7 - point) + (7 - dir));
    EXPECT_TRUE(point == 0 || dir == 7);
    EXPECT_GT(dir + point, 0u) << "no light left to see";
    for (const Dx9ShaderGenConstant& c : map)
        EXPECT_LT((c.registers & 0xFFFF) + (c.registers >> 16), 97u);
    ExpectScene(R"("skinned":1,"dir":)" + std::to_string(std::min(dir, 2u)) + R"(,"point":)" +
                    std::to_string(std::min(point, 2u)) + R"(,"fog":2,"col0":1,"ndotv":1,"wrap":1)",
                map, table, 2);
}

TEST_F(ShaderDraw, TwoHundredDrawsThroughPassAndSelection)
{
    // Definitions 1-3 generated (first colour lit), 4 a record shader with
    // two material constants.
    for (uint32_t id = 1; id <= 3; ++id)
        Object(id)->flags = 0x1;
    Object(2)->passes = 2;
    const std::vector<uint8_t> record = MakeRecord(
        PositionTokens(), {{"grWorldViewProj", 0 | 4u << 16}, {"matTint", 20 | 1u << 16}, {"matGlow", 21 | 1u << 16}});
    Object(4)->recordId = Dx9ShaderCacheAddRecord(dev_.shader.cache, AsRecord(record));
    dev_.boneCapacity = 10;

    const uint32_t formats[] = {0x2 | 0x10, 0x6 | 0x10, 0x2 | 0x10 | 0x40};
    const char* formatKeys[] = {"", R"("skinned":1,)", R"("diffuse":1,)"};
    std::set<std::tuple<uint32_t, uint32_t, uint32_t>> keys;   // generated: options, format, definition
    std::set<uint32_t> records;
    float cached[2][4] = {};   // registers 20 and 21 as the back end last sent them
    bool sent[2] = {};
    uint64_t expectedUploads = 0;
    const uint64_t created = HostGfxTestCallCount("CreateVertexShader");
    const uint64_t uploads = HostGfxTestCallCount("SetVertexShaderConstantF");
    uint32_t drawn = 0;
    for (uint32_t i = 0; i < 200; ++i) {
        const uint32_t definition = 1 + i % 4;
        const uint32_t formatIndex = (i / 4) % 3;
        const uint32_t format = definition == 4 ? 0x2 : formats[formatIndex];
        const uint32_t dir = (i / 3) % 3, point = (i / 7) % 2;
        dev_.fogOn = (i / 11) % 2 == 1;
        const uint32_t drawFlags = (i % 13 == 0) ? 0x100 : 0;
        // Overrides of material constants 2 (matTint) and 5 (matGlow):
        // the value changes every fifth draw.
        const float tint = float((i / 5) % 3), glow = 0.5f;
        const Dx9ShaderOverride overrides[] = {{2, {tint, 0, 0, 1}}, {5, {glow, glow, glow, 1}}};

        bool last = false;
        const uint32_t passes = definition == 2 ? 2 : 1;
        for (uint32_t pass = 0; pass < passes; ++pass) {
            ASSERT_EQ(Dx9ShaderSetPass(&dev_, definition, pass, nullptr, &last), Object(definition));
            EXPECT_EQ(last, pass + 1 == passes);
            int32_t table[DX9_SHADER_BUILTIN_COUNT];
            ASSERT_TRUE(Dx9ShaderSetVertexShader(&dev_, definition, drawFlags, format, dir, point, overrides, 2, table));
            if (definition == 4) {
                records.insert(definition);
                const float* values[2] = {overrides[0].value, overrides[1].value};
                for (int r = 0; r < 2; ++r)
                    if (!sent[r] || std::memcmp(cached[r], values[r], sizeof cached[r]) != 0) {
                        std::memcpy(cached[r], values[r], sizeof cached[r]);
                        sent[r] = true;
                        ++expectedUploads;
                    }
                EXPECT_EQ(table[5] & 0xFFFF, 0);
                continue;
            }
            const uint32_t key = Dx9ShaderVertexKey(&dev_, 0x1, drawFlags, dir, point);
            keys.insert({key, format, definition});
            // Every 20th draw is checked on the target.
            if (i % 20 == 5 && pass == 0) {
                const uint32_t fog = key >> 6 & 3;
                const std::string json = std::string(formatKeys[formatIndex]) + R"("dir":)" + std::to_string(dir) +
                                         R"(,"point":)" + std::to_string(point) + R"(,"fog":)" +
                                         std::to_string(fog) + R"(,"col0":1)";
                SCOPED_TRACE("draw " + std::to_string(i) + ": " + json);
                ExpectScene(json, *MapOf(definition, drawFlags, format, dir, point), table, fog);
                ++drawn;
            }
        }
    }
    // Generated shaders are keyed by description, not by definition: the
    // three definitions share theirs.
    std::set<std::pair<uint32_t, uint32_t>> descriptions;
    for (const auto& [key, format, definition] : keys)
        descriptions.insert({key, format});
    EXPECT_EQ(HostGfxTestCallCount("CreateVertexShader") - created, descriptions.size() + records.size());
    EXPECT_EQ(HostGfxTestCallCount("SetVertexShaderConstantF") - uploads, expectedUploads + sceneUploads_);
    EXPECT_EQ(drawn, 10u);
    Dx9ShaderCacheReleaseRecord(dev_.shader.cache, Object(4)->recordId);
}

}   // namespace
