// Fixed programs drawn on the Host's Direct3D 8 device (64 x 64, headless)
// with their vertex declarations: each sample vertex is a small triangle
// whose corners share every attribute but the position; the pixel numpy
// projects it to carries its lit colour blended toward the fog colour,
// within 2 units of the formulas (Engine/Dx9/Tests/vsref.py).

#include "Engine/Dx/DxShadAsm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Dx/Tests/DxShadTestUtil.h"

namespace {

using DxShadAsmDrawTest = DxShadDeviceTest;

TEST_F(DxShadAsmDrawTest, SampleVerticesLandLitAndFogged)
{
    const struct {
        const char* what;
        uint32_t fvf, haze, dir, point, dual, caps, far;
        const char* key;
    } cases[] = {
        {"lit, linear fog", 0x2 | 0x10, 0, 2, 2, 0, 0, 0, R"("dir":2,"point":2,"fog":0)"},
        {"lit, skinned over 3 bones (D3DCOLOR index)", 0x6 | 0x10, 0, 2, 2, 0, 0, 0,
         R"("skinned":1,"dir":2,"point":2,"fog":0)"},
        {"lit, skinned (UBYTE4 index), haze", 0x6 | 0x10, 1, 2, 2, 0, DX_SHAD_CAPS_UBYTE4, 0,
         R"("skinned":1,"ubyte4":1,"dir":2,"point":2,"fog":1)"},
        {"diffuse colour, linear fog", 0x2 | 0x40, 0, 0, 0, 0, 0, 0, R"("diffuse":1,"fog":0)"},
        // The listing's program: no lights, no fog, the diffuse colour.
        {"unlit, no fog", 0x2 | 0x40, 2, 0, 0, 0, 0, 0, R"("diffuse":1,"fog":2)"},
        // Key word 5: oPos.zw from the depth row, so w comes from it too.
        {"on the far plane, unlit", 0x2 | 0x40, 2, 0, 0, 0, 0, 1, R"("diffuse":1,"fog":2,"far":1)"},
        {"on the far plane, lit, skinned, linear fog", 0x6 | 0x10, 0, 2, 2, 0, 0, 1,
         R"("skinned":1,"dir":2,"point":2,"fog":0,"far":1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DxShadKey key = DxShadTestKey(c.fvf, c.haze, c.dir, c.point);
        key.word[DX_SHAD_KEY_DUAL_LIGHT] = c.dual;
        key.word[DX_SHAD_KEY_FAR_PLANE] = c.far;
        uint32_t handle = 0;
        const VsRefScene scene = Prepare(key, c.caps, 0, c.key, &handle);
        ASSERT_FALSE(scene.samples.empty());
        // On the far plane the depth is 1: drawn with LESSEQUAL against the
        // cleared 1.0 (as skies are), hidden behind a depth of 0.999 (where
        // the same scene's depth is 0.5 off the far plane).
        device->SetRenderState(HOST_D3DRS_ZENABLE, c.far);
        device->SetRenderState(HOST_D3DRS_ZFUNC, HOST_D3DCMP_LESSEQUAL);
        device->SetRenderState(HOST_D3DRS_CULLMODE, HOST_D3DCULL_NONE);
        device->SetRenderState(HOST_D3DRS_LIGHTING, 0);
        device->SetRenderState(HOST_D3DRS_FOGENABLE, c.haze != 2);
        device->SetRenderState(HOST_D3DRS_FOGCOLOR, scene.fog);
        device->SetTextureStageState(0, HOST_D3DTSS8_COLOROP, HOST_D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, HOST_D3DTSS8_COLORARG1, HOST_D3DTA_DIFFUSE);
        device->SetTextureStageState(0, HOST_D3DTSS8_ALPHAOP, HOST_D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, HOST_D3DTSS8_ALPHAARG1, HOST_D3DTA_DIFFUSE);
        for (size_t i = 0; i < scene.samples.size(); ++i)
            VsRefExpectPixel(DrawAlone(scene.samples[i]), scene.samples[i], i, false);
        for (size_t i = 0; c.far && i < scene.samples.size(); ++i) {
            const VsRefSample& s = scene.samples[i];
            const std::vector<uint8_t> rgba = DrawAlone(s, 0.999f);
            const uint8_t* p = &rgba[(size_t(s.py) * 64 + size_t(s.px)) * 4];
            EXPECT_EQ(p[0] | p[1] | p[2], 0) << "sample " << i << " in front of the depth 0.999";
        }
        ASSERT_EQ(device->SetVertexShader(0x2), HOST_S_OK);
        ASSERT_EQ(device->DeleteVertexShader(handle), HOST_S_OK);
    }
}

TEST_F(DxShadAsmDrawTest, GeneratedCoordinatesSampleTheGradientWhereNumpySays)
{
    // A point-filtered gradient: texel (x, y) holds red x and green y.
    IHostTexture8* texture = Gradient();
    ASSERT_NE(texture, nullptr);
    device->SetRenderState(HOST_D3DRS_ZENABLE, 0);
    device->SetRenderState(HOST_D3DRS_CULLMODE, HOST_D3DCULL_NONE);
    const struct {
        const char* what;
        uint32_t fvf, index, flags;
        const char* key;
    } cases[] = {
        {"camera-space normal", 0x2 | 0x10, 0x10000, 0, R"("tex":[["normal",0,3]])"},
        {"view-space position", 0x2 | 0x10, 0x20000, 0, R"("tex":[["position",0,3]])"},
        {"reflection", 0x2 | 0x10, 0x30000, 0, R"("tex":[["reflect",0,3]])"},
        {"camera-space normal through the stage matrix", 0x2 | 0x10, 0x10000, 2, R"("tex":[["normal",3,3]])"},
        {"reflection, skinned", 0x6 | 0x10, 0x30000, 0, R"("skinned":1,"tex":[["reflect",0,3]])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DxShadKey key = DxShadTestKey(c.fvf);
        key.word[DX_SHAD_KEY_TEX_INDEX] = c.index;
        key.word[DX_SHAD_KEY_TEX_FLAGS] = c.flags;
        uint32_t handle = 0;
        const VsRefScene scene = Prepare(key, 0, 1, std::string(R"("fog":2,)") + c.key, &handle);
        ASSERT_FALSE(scene.samples.empty());
        for (size_t i = 0; i < scene.samples.size(); ++i)
            VsRefExpectPixel(DrawAlone(scene.samples[i]), scene.samples[i], i, true);
        ASSERT_EQ(device->SetVertexShader(0x2), HOST_S_OK);
        ASSERT_EQ(device->DeleteVertexShader(handle), HOST_S_OK);
    }
    device->SetTexture(0, nullptr);
    texture->Release();
}

// Stage 2 from set 0 while stage 1 has no set: the program writes
// oT1 = (1, 1) between oT0 and oT2 (both set 0). A stage reading oT1
// with clamped addressing samples the gradient's last texel; stages
// reading oT0 and oT2 sample where the vertex's set says.
TEST_F(DxShadAsmDrawTest, UnusedStageBetweenUsedOnesReadsOneOne)
{
    enum : uint32_t { kFloat2 = 1, kFloat3 = 2 };
    IHostTexture8* texture = Gradient();
    ASSERT_NE(texture, nullptr);
    device->SetRenderState(HOST_D3DRS_ZENABLE, 0);
    device->SetRenderState(HOST_D3DRS_CULLMODE, HOST_D3DCULL_NONE);
    DxShadKey key = DxShadTestKey(0x2 | 0x100);
    key.word[DX_SHAD_KEY_TEX_INDEX + 2] = 0;
    const uint32_t declaration[] = {HostD3dVsdStream(0), HostD3dVsdReg(0, kFloat3), HostD3dVsdReg(7, kFloat2),
                                    HOST_D3DVSD_END};
    uint32_t handle = 0;
    const VsRefScene scene =
        Prepare(key, 0, 1, R"("fog":2,"uv":2,"tex":[["set",0,3],["one",0,3],["set",0,3]])", &handle, declaration);
    ASSERT_FALSE(scene.samples.empty());
    struct Vertex {
        float x, y, z, u, v;
    };
    for (size_t i = 0; i < scene.samples.size(); ++i) {
        const VsRefSample& s = scene.samples[i];
        Vertex triangle[3];
        for (int k = 0; k < 3; ++k)
            triangle[k] = {s.corners[3 * k], s.corners[3 * k + 1], s.corners[3 * k + 2], float(s.uv[0]),
                           float(s.uv[1])};
        for (const uint32_t output : {0u, 2u}) {
            SCOPED_TRACE(output);
            device->SetTextureStageState(0, HOST_D3DTSS8_TEXCOORDINDEX, output);
            device->SetTextureStageState(0, HOST_D3DTSS8_ADDRESSU, HOST_D3DTADDRESS_WRAP);
            device->SetTextureStageState(0, HOST_D3DTSS8_ADDRESSV, HOST_D3DTADDRESS_WRAP);
            VsRefExpectPixel(DrawAlone(s, triangle, sizeof(Vertex)), s, i, true);
        }
        device->SetTextureStageState(0, HOST_D3DTSS8_TEXCOORDINDEX, 1);
        device->SetTextureStageState(0, HOST_D3DTSS8_ADDRESSU, HOST_D3DTADDRESS_CLAMP);
        device->SetTextureStageState(0, HOST_D3DTSS8_ADDRESSV, HOST_D3DTADDRESS_CLAMP);
        const std::vector<uint8_t> rgba = DrawAlone(s, triangle, sizeof(Vertex));
        const uint8_t* p = &rgba[(size_t(s.py) * 64 + size_t(s.px)) * 4];
        EXPECT_EQ(p[0], 255) << "sample " << i;
        EXPECT_EQ(p[1], 255) << "sample " << i;
    }
    ASSERT_EQ(device->SetVertexShader(0x2), HOST_S_OK);
    ASSERT_EQ(device->DeleteVertexShader(handle), HOST_S_OK);
    device->SetTexture(0, nullptr);
    texture->Release();
}

// A point light lights only what lies nearer than its range: at exactly
// the range the vertex keeps the ambient colour; one step of float
// precision further out the range lights it.
TEST_F(DxShadAsmDrawTest, PointLightAtExactlyItsRangeLightsNothing)
{
    enum : uint32_t { kFloat3 = 2 };
    const uint32_t declaration[] = {HostD3dVsdStream(0), HostD3dVsdReg(0, kFloat3), HostD3dVsdReg(3, kFloat3),
                                    HOST_D3DVSD_END};
    std::vector<uint32_t> tokens;
    std::vector<DxShadBinding> bindings;
    uint32_t groups = 0;
    ASSERT_EQ(DxShadAsmBuild(0, DxShadTestKey(0x2 | 0x10, 2, 0, 1), 0, nullptr, &tokens, &bindings, &groups), 1u);
    uint32_t handle = 0;
    ASSERT_EQ(device->CreateVertexShader(declaration, tokens.data(), &handle, 0), HOST_S_OK) << HostGfxTestLogText();
    ASSERT_EQ(device->SetVertexShader(handle), HOST_S_OK);
    device->SetRenderState(HOST_D3DRS_ZENABLE, 0);
    device->SetRenderState(HOST_D3DRS_CULLMODE, HOST_D3DCULL_NONE);
    device->SetRenderState(HOST_D3DRS_FOGENABLE, 0);
    device->SetTextureStageState(0, HOST_D3DTSS8_COLOROP, HOST_D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, HOST_D3DTSS8_COLORARG1, HOST_D3DTA_DIFFUSE);
    for (const VsRangeCase& rc : VsRangeProbeCases()) {
        const VsRangeProbe p = VsRangeProbeMake(rc.d, rc.range);
        const float zhot[4] = {0, 0.5f, 1, 2};
        for (const DxShadBinding& b : bindings) {
            const float* rows = b.id < 4 ? &p.clip[4 * b.id]
                                : b.id < 7              ? &p.world[4 * (b.id - 4)]
                                : b.id == 17            ? p.ambient
                                : b.id == 34            ? p.lightPos
                                : b.id == 42            ? p.lightDiffuse
                                : b.id == 71            ? zhot
                                                        : nullptr;
            ASSERT_NE(rows, nullptr) << "constant " << b.id;
            ASSERT_EQ(device->SetVertexShaderConstant(b.reg, rows, 1), HOST_S_OK);
        }
        ASSERT_EQ(device->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), HOST_S_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, 1, p.vertices, sizeof p.vertices[0]), HOST_S_OK);
        D3dRef<IHostSurface8> back;
        ASSERT_EQ(device->GetBackBuffer(0, HOST_D3DBACKBUFFER_TYPE_MONO, &back), HOST_S_OK);
        std::vector<uint8_t> rgba;
        ASSERT_TRUE(HostGfxReadPixels8(HostD3d9SurfaceCore(back.get()), nullptr, &rgba));
        VsRangeProbeExpect(rgba, p, rc.lit);
    }
    ASSERT_EQ(device->SetVertexShader(0x2), HOST_S_OK);
    ASSERT_EQ(device->DeleteVertexShader(handle), HOST_S_OK);
}

}  // namespace
