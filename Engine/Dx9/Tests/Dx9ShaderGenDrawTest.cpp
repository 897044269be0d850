// Generated programs drawn on the Host's Direct3D 9 device (64 x 64,
// headless): each sample vertex is a small triangle whose corners share
// every attribute but the position; the pixel numpy projects it to carries
// its lit colour blended toward the fog colour by its fog value, within 2
// units of the formulas (vsref.py).

#include "Engine/Dx9/Dx9ShaderGen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/Dx9/Tests/Dx9ShaderTestUtil.h"
#include "Host/Gfx/Tests/HostD3d9TestSupport.h"

namespace {

class Dx9ShaderGenDrawTest : public D3d9Test {
protected:
    // The device and the declaration of every stream element (position,
    // blend index, normal, colour).
    void SetUp() override
    {
        D3d9Test::SetUp();
        ASSERT_TRUE(MakeDevice(64, 64));
        const HostD3dVertexElement9 elements[] = {
            {0, 0, HOST_D3DDECLTYPE_FLOAT3, 0, HOST_D3DDECLUSAGE_POSITION, 0},
            {0, 12, HOST_D3DDECLTYPE_D3DCOLOR, 0, HOST_D3DDECLUSAGE_BLENDINDICES, 0},
            {0, 16, HOST_D3DDECLTYPE_FLOAT3, 0, HOST_D3DDECLUSAGE_NORMAL, 0},
            {0, 28, HOST_D3DDECLTYPE_D3DCOLOR, 0, HOST_D3DDECLUSAGE_COLOR, 0},
            {0xFF, 0, HOST_D3DDECLTYPE_UNUSED, 0, 0, 0},
        };
        ASSERT_EQ(device_->CreateVertexDeclaration(elements, &declaration_), HOST_S_OK);
        device_->SetRenderState(HOST_D3DRS_ZENABLE, 0);
        device_->SetRenderState(HOST_D3DRS_CULLMODE, HOST_D3DCULL_NONE);
    }
    void TearDown() override
    {
        declaration_.reset();
        D3d9Test::TearDown();
    }
    // The program of the key, its scene, and the shader set with its
    // constants and the given declaration (by default the fixture's).
    VsRefScene Prepare(uint32_t options, uint32_t format, uint32_t stageCount, const uint32_t* stages,
                       const std::string& sceneKey, IHostVertexShader9** shader,
                       IHostVertexDeclaration9* declaration = nullptr)
    {
        std::vector<uint32_t> tokens;
        std::vector<Dx9ShaderGenConstant> map;
        Dx9ShaderGenBuild(&tokens, &map, options, format, stageCount, stages, 3);
        const VsRefScene scene =
            VsRefDraw(R"({"draw":1,"dialect":9,"key":{)" + sceneKey + R"(},"map":)" + MapJson(map) + "}");
        EXPECT_EQ(device_->CreateVertexShader(tokens.data(), shader), HOST_S_OK) << HostGfxTestLogText();
        EXPECT_EQ(device_->SetVertexShader(*shader), HOST_S_OK);
        EXPECT_EQ(device_->SetVertexDeclaration(declaration != nullptr ? declaration : declaration_.get()), HOST_S_OK);
        EXPECT_EQ(device_->SetVertexShaderConstantF(0, scene.consts.data(), uint32_t(scene.consts.size() / 4)),
                  HOST_S_OK);
        return scene;
    }
    // Draws sample s alone (no other triangle covers its pixel); the
    // target's pixels.
    std::vector<uint8_t> DrawAlone(const VsRefSample& s)
    {
        const std::vector<VsRefVertex> triangle = VsRefTriangle(s);
        return DrawAlone(s, triangle.data(), sizeof(VsRefVertex));
    }
    // The same with the three vertices given (of the shader's declaration).
    std::vector<uint8_t> DrawAlone(const VsRefSample& s, const void* triangle, uint32_t stride)
    {
        EXPECT_TRUE(s.px >= 0 && s.px < 64 && s.py >= 0 && s.py < 64);
        EXPECT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), HOST_S_OK);
        EXPECT_EQ(device_->BeginScene(), HOST_S_OK);
        EXPECT_EQ(device_->SetVertexShaderConstantF(s.reg, s.rows, 4), HOST_S_OK);
        EXPECT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, 1, triangle, stride), HOST_S_OK);
        EXPECT_EQ(device_->EndScene(), HOST_S_OK);
        std::vector<uint8_t> rgba = ReadBack();
        EXPECT_EQ(rgba.size(), 64u * 64u * 4u);
        if (rgba.size() != 64u * 64u * 4u)
            rgba.assign(64u * 64u * 4u, 0);
        return rgba;
    }

    // A 256 x 256 gradient: texel (x, y) holds red x and green y.
    IHostTexture9* Gradient()
    {
        std::vector<uint32_t> texels(256 * 256);
        for (uint32_t y = 0; y < 256; ++y)
            for (uint32_t x = 0; x < 256; ++x)
                texels[y * 256 + x] = 0xFF000000u | x << 16 | y << 8;
        return MakeTexture(256, 256, texels);
    }

    D3dRef<IHostVertexDeclaration9> declaration_;
};

TEST_F(Dx9ShaderGenDrawTest, SampleVerticesLandLitAndFogged)
{
    const struct {
        const char* what;
        uint32_t options, format;
        std::vector<uint32_t> stages;
        const char* key;
    } cases[] = {
        {"lit, linear fog", 2 | 2 << 3 | 0 << 6 | 0x100, 0x2 | 0x10, {}, R"("dir":2,"point":2,"fog":0,"col0":1)"},
        {"lit, skinned over 3 bones", 2 | 2 << 3 | 0 << 6 | 0x100, 0x6 | 0x10, {},
         R"("skinned":1,"dir":2,"point":2,"fog":0,"col0":1)"},
        {"diffuse colour, linear fog", 2 | 2 << 3 | 0 << 6 | 0x100, 0x2 | 0x10 | 0x40, {},
         R"("diffuse":1,"fog":0,"col0":1)"},
        // The listings' programs: the palette read relative to a0.x, and the
        // position through a temporary for a depth stage (no fog).
        {"skinned palette", 2 << 6 | 0x100, 0x6 | 0x40, {}, R"("skinned":1,"diffuse":1,"fog":2,"col0":1)"},
        {"position through a temporary", 2 << 6 | 0x100, 0x2 | 0x40, {13}, R"("diffuse":1,"fog":2,"col0":1)"},
    };
    device_->SetRenderState(HOST_D3DRS_LIGHTING, 0);
    device_->SetTextureStageState(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, HOST_D3DTSS_COLORARG1, HOST_D3DTA_DIFFUSE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        D3dRef<IHostVertexShader9> shader;
        const VsRefScene scene =
            Prepare(c.options, c.format, uint32_t(c.stages.size()), c.stages.data(), c.key, &shader);
        device_->SetRenderState(HOST_D3DRS_FOGENABLE, (c.options >> 6 & 3) != 2);
        ASSERT_FALSE(scene.samples.empty());
        device_->SetRenderState(HOST_D3DRS_FOGCOLOR, scene.fog);
        for (size_t i = 0; i < scene.samples.size(); ++i)
            VsRefExpectPixel(DrawAlone(scene.samples[i]), scene.samples[i], i, false);
        ASSERT_EQ(device_->SetVertexShader(nullptr), HOST_S_OK);
    }
}

// The position-only program writes no colour: a stage of the constant
// texture factor (white) shows where its triangles land.
TEST_F(Dx9ShaderGenDrawTest, PositionOnlyProgramLandsWhereNumpySays)
{
    device_->SetRenderState(HOST_D3DRS_FOGENABLE, 0);
    device_->SetRenderState(HOST_D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
    device_->SetTextureStageState(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, HOST_D3DTSS_COLORARG1, HOST_D3DTA_TFACTOR);
    D3dRef<IHostVertexShader9> shader;
    const VsRefScene scene = Prepare(2 << 6, 0x2, 0, nullptr, R"("fog":2)", &shader);
    ASSERT_FALSE(scene.samples.empty());
    for (size_t i = 0; i < scene.samples.size(); ++i)
        VsRefExpectPixel(DrawAlone(scene.samples[i]), scene.samples[i], i, false);
    ASSERT_EQ(device_->SetVertexShader(nullptr), HOST_S_OK);
}

TEST_F(Dx9ShaderGenDrawTest, GeneratedCoordinatesSampleTheGradientWhereNumpySays)
{
    // A point-filtered gradient: texel (x, y) holds red x and green y.
    IHostTexture9* texture = Gradient();
    ASSERT_NE(texture, nullptr);
    device_->SetTexture(0, texture);
    device_->SetSamplerState(0, HOST_D3DSAMP_MINFILTER, HOST_D3DTEXF_POINT);
    device_->SetSamplerState(0, HOST_D3DSAMP_MAGFILTER, HOST_D3DTEXF_POINT);
    device_->SetTextureStageState(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, HOST_D3DTSS_COLORARG1, HOST_D3DTA_TEXTURE);
    const struct {
        const char* what;
        uint32_t format, stage;
        const char* key;
    } cases[] = {
        {"eye normal", 0x2 | 0x10, 0x2B, R"("tex":[["normal",0,3]])"},
        {"eye position", 0x2 | 0x10, 0x2C, R"("tex":[["position",0,3]])"},
        {"reflected eye view vector", 0x2 | 0x10, 0x28 | 0x2000, R"("tex":[["reflect",0,3]])"},
        {"eye normal, two-component matrix", 0x2 | 0x10, 0x2B | 0x8000, R"("tex":[["normal",2,3]])"},
        {"eye normal, three-component matrix", 0x2 | 0x10, 0x2B | 0x10000, R"("tex":[["normal",3,3]])"},
        {"reflection, skinned", 0x6 | 0x10, 0x28 | 0x2000, R"("skinned":1,"tex":[["reflect",0,3]])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        D3dRef<IHostVertexShader9> shader;
        const VsRefScene scene = Prepare(2 << 6, c.format, 1, &c.stage, std::string(R"("fog":2,)") + c.key, &shader);
        ASSERT_FALSE(scene.samples.empty());
        for (size_t i = 0; i < scene.samples.size(); ++i)
            VsRefExpectPixel(DrawAlone(scene.samples[i]), scene.samples[i], i, true);
        ASSERT_EQ(device_->SetVertexShader(nullptr), HOST_S_OK);
    }
    device_->SetTexture(0, nullptr);
    texture->Release();
}

// The stage words (world normal to colour, an empty stage, set 0): the
// diffuse colour is the mapped world normal, and a stage reading texture
// output 1 samples the vertex's set (output 0, the empty stage's, holds
// zeros).
TEST_F(Dx9ShaderGenDrawTest, StageWordsWriteColourZeroThenTextureOutputsZeroAndOne)
{
    const HostD3dVertexElement9 elements[] = {
        {0, 0, HOST_D3DDECLTYPE_FLOAT3, 0, HOST_D3DDECLUSAGE_POSITION, 0},
        {0, 12, HOST_D3DDECLTYPE_FLOAT3, 0, HOST_D3DDECLUSAGE_NORMAL, 0},
        {0, 24, HOST_D3DDECLTYPE_FLOAT2, 0, HOST_D3DDECLUSAGE_TEXCOORD, 0},
        {0xFF, 0, HOST_D3DDECLTYPE_UNUSED, 0, 0, 0},
    };
    D3dRef<IHostVertexDeclaration9> declaration;
    ASSERT_EQ(device_->CreateVertexDeclaration(elements, &declaration), HOST_S_OK);
    IHostTexture9* texture = Gradient();
    ASSERT_NE(texture, nullptr);
    device_->SetSamplerState(0, HOST_D3DSAMP_MINFILTER, HOST_D3DTEXF_POINT);
    device_->SetSamplerState(0, HOST_D3DSAMP_MAGFILTER, HOST_D3DTEXF_POINT);
    device_->SetRenderState(HOST_D3DRS_FOGENABLE, 0);
    device_->SetRenderState(HOST_D3DRS_LIGHTING, 0);
    const uint32_t stages[] = {0x3B | 0x20000, 0xFFFFFFFF, 0};
    D3dRef<IHostVertexShader9> shader;
    const VsRefScene scene = Prepare(2 << 6, 0x2 | 0x10 | 0x100, 3, stages,
                                     R"("fog":2,"uv":1,"colour":["Nw"],"tex":[["zero",0,3],["set",0,3]])", &shader,
                                     declaration.get());
    ASSERT_FALSE(scene.samples.empty());
    struct Vertex {
        float x, y, z, nx, ny, nz, u, v;
    };
    for (size_t i = 0; i < scene.samples.size(); ++i) {
        const VsRefSample& s = scene.samples[i];
        Vertex triangle[3];
        for (int k = 0; k < 3; ++k)
            triangle[k] = {s.corners[3 * k], s.corners[3 * k + 1], s.corners[3 * k + 2], s.normal[0], s.normal[1],
                           s.normal[2], float(s.uv[0]),   float(s.uv[1])};
        device_->SetTexture(0, nullptr);
        device_->SetTextureStageState(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_SELECTARG1);
        device_->SetTextureStageState(0, HOST_D3DTSS_COLORARG1, HOST_D3DTA_DIFFUSE);
        VsRefExpectPixel(DrawAlone(s, triangle, sizeof(Vertex)), s, i, false);
        device_->SetTexture(0, texture);
        device_->SetTextureStageState(0, HOST_D3DTSS_COLORARG1, HOST_D3DTA_TEXTURE);
        device_->SetTextureStageState(0, HOST_D3DTSS_TEXCOORDINDEX, 1);
        VsRefExpectPixel(DrawAlone(s, triangle, sizeof(Vertex)), s, i, true);
    }
    device_->SetTextureStageState(0, HOST_D3DTSS_TEXCOORDINDEX, 0);
    device_->SetTexture(0, nullptr);
    texture->Release();
    ASSERT_EQ(device_->SetVertexShader(nullptr), HOST_S_OK);
}

// A point light lights only what lies nearer than its range: at exactly
// the range the vertex keeps the ambient colour; one step of float
// precision further out the range lights it.
TEST_F(Dx9ShaderGenDrawTest, PointLightAtExactlyItsRangeLightsNothing)
{
    const HostD3dVertexElement9 elements[] = {
        {0, 0, HOST_D3DDECLTYPE_FLOAT3, 0, HOST_D3DDECLUSAGE_POSITION, 0},
        {0, 12, HOST_D3DDECLTYPE_FLOAT3, 0, HOST_D3DDECLUSAGE_NORMAL, 0},
        {0xFF, 0, HOST_D3DDECLTYPE_UNUSED, 0, 0, 0},
    };
    D3dRef<IHostVertexDeclaration9> declaration;
    ASSERT_EQ(device_->CreateVertexDeclaration(elements, &declaration), HOST_S_OK);
    // One point light into the first output, no fog.
    std::vector<uint32_t> tokens;
    std::vector<Dx9ShaderGenConstant> map;
    Dx9ShaderGenBuild(&tokens, &map, 1 << 3 | 2 << 6 | 0x100, 0x2 | 0x10, 0, nullptr, 0);
    D3dRef<IHostVertexShader9> shader;
    ASSERT_EQ(device_->CreateVertexShader(tokens.data(), &shader), HOST_S_OK) << HostGfxTestLogText();
    ASSERT_EQ(device_->SetVertexShader(shader.get()), HOST_S_OK);
    ASSERT_EQ(device_->SetVertexDeclaration(declaration.get()), HOST_S_OK);
    device_->SetRenderState(HOST_D3DRS_FOGENABLE, 0);
    device_->SetRenderState(HOST_D3DRS_LIGHTING, 0);
    device_->SetTextureStageState(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, HOST_D3DTSS_COLORARG1, HOST_D3DTA_DIFFUSE);
    for (const VsRangeCase& rc : VsRangeProbeCases()) {
        const VsRangeProbe p = VsRangeProbeMake(rc.d, rc.range);
        for (const Dx9ShaderGenConstant& c : map) {
            // grWorldViewProj, grWorld, grLightAmbient, grLightPtDiffuse0, grLightPtPos0.
            const float* rows = c.id == 5    ? p.clip
                                : c.id == 3  ? p.world
                                : c.id == 6  ? p.ambient
                                : c.id == 23 ? p.lightDiffuse
                                : c.id == 31 ? p.lightPos
                                             : nullptr;
            ASSERT_NE(rows, nullptr) << "constant " << c.id;
            ASSERT_EQ(device_->SetVertexShaderConstantF(c.registers & 0xFFFF, rows, c.registers >> 16), HOST_S_OK);
        }
        ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), HOST_S_OK);
        ASSERT_EQ(device_->BeginScene(), HOST_S_OK);
        ASSERT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, 1, p.vertices, sizeof p.vertices[0]),
                  HOST_S_OK);
        ASSERT_EQ(device_->EndScene(), HOST_S_OK);
        VsRangeProbeExpect(ReadBack(), p, rc.lit);
    }
    ASSERT_EQ(device_->SetVertexShader(nullptr), HOST_S_OK);
}

}  // namespace
