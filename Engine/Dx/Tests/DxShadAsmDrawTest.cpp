// Fixed programs drawn on the Host's Direct3D 8 device (64 x 64, headless)
// with their vertex declarations: each sample vertex is a small triangle
// whose corners share every attribute but the position; the pixel numpy
// projects it to carries its lit colour blended toward the fog colour,
// within 2 units of the formulas (Engine/Dx9/Tests/vsref.py).

#include "Engine/Dx/DxShadAsm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Dx9/Tests/Dx9ShaderTestUtil.h"
#include "Host/Gfx/HostD3d8.h"
#include "Host/Gfx/HostGfxTest.h"
#include "Host/Gfx/Tests/HostD3d9TestSupport.h"

namespace {

// A headless 64 x 64 Direct3D 8 device per test.
class DxShadAsmDrawTest : public testing::Test {
protected:
    void SetUp() override
    {
        HostGfxTestReset();
        d3d = HostDirect3DCreate8(HOST_D3D_SDK_VERSION8);
        ASSERT_NE(d3d, nullptr);
        HostD3dPresentParameters8 pp{};
        pp.backBufferWidth = 64;
        pp.backBufferHeight = 64;
        pp.backBufferFormat = HOST_D3DFMT_X8R8G8B8;
        pp.swapEffect = HOST_D3DSWAPEFFECT_DISCARD;
        pp.windowed = 1;
        ASSERT_EQ(d3d->CreateDevice(0, HOST_D3DDEVTYPE_HAL, nullptr, HOST_D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                    &device),
                  HOST_S_OK)
            << HostGfxTestLogText();
    }
    void TearDown() override
    {
        if (device != nullptr)
            device->Release();
        if (d3d != nullptr)
            d3d->Release();
        HostGfxTestReset();
    }
    // The program of key (fixed), its scene, and the shader created with
    // the declaration of every stream element.
    VsRefScene Prepare(const DxShadKey& key, uint32_t caps, uint32_t materialSet, const std::string& sceneKey,
                       uint32_t* handle)
    {
        enum : uint32_t { kFloat3 = 2, kColor = 4, kUbyte4 = 5 };
        std::vector<uint32_t> tokens;
        std::vector<DxShadBinding> bindings;
        uint32_t groups = 0;
        EXPECT_EQ(DxShadAsmBuild(caps, key, materialSet, nullptr, &tokens, &bindings, &groups), 1u);
        std::string m = "[";
        for (size_t i = 0; i < bindings.size(); ++i)
            m += std::string(i ? "," : "") + "[" + std::to_string(bindings[i].id) + "," +
                 std::to_string(bindings[i].reg) + "]";
        const VsRefScene scene = VsRefDraw(R"({"draw":1,"dialect":8,"key":{)" + sceneKey + R"(},"map":)" + m + "]}");
        const uint32_t declaration[] = {HostD3dVsdStream(0),
                                        HostD3dVsdReg(0, kFloat3),
                                        HostD3dVsdReg(2, caps ? kUbyte4 : kColor),
                                        HostD3dVsdReg(3, kFloat3),
                                        HostD3dVsdReg(5, kColor),
                                        HOST_D3DVSD_END};
        *handle = 0;
        EXPECT_EQ(device->CreateVertexShader(declaration, tokens.data(), handle, 0), HOST_S_OK)
            << HostGfxTestLogText();
        EXPECT_EQ(device->SetVertexShader(*handle), HOST_S_OK);
        EXPECT_EQ(device->SetVertexShaderConstant(0, scene.consts.data(), uint32_t(scene.consts.size() / 4)),
                  HOST_S_OK);
        return scene;
    }
    // Draws sample s alone; the target's pixels.
    std::vector<uint8_t> DrawAlone(const VsRefSample& s)
    {
        std::vector<uint8_t> rgba;
        EXPECT_EQ(device->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), HOST_S_OK);
        EXPECT_EQ(device->BeginScene(), HOST_S_OK);
        EXPECT_EQ(device->SetVertexShaderConstant(s.reg, s.rows, 4), HOST_S_OK);
        const std::vector<VsRefVertex> triangle = VsRefTriangle(s);
        EXPECT_EQ(device->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, 1, triangle.data(), sizeof(VsRefVertex)),
                  HOST_S_OK);
        EXPECT_EQ(device->EndScene(), HOST_S_OK);
        D3dRef<IHostSurface8> back;
        EXPECT_EQ(device->GetBackBuffer(0, HOST_D3DBACKBUFFER_TYPE_MONO, &back), HOST_S_OK);
        EXPECT_TRUE(HostGfxReadPixels8(HostD3d9SurfaceCore(back.get()), nullptr, &rgba));
        EXPECT_EQ(rgba.size(), 64u * 64u * 4u);
        return rgba;
    }

    IHostDirect3D8* d3d = nullptr;
    IHostDevice8* device = nullptr;
};

TEST_F(DxShadAsmDrawTest, SampleVerticesLandLitAndFogged)
{
    const struct {
        const char* what;
        uint32_t fvf, haze, dir, point, dual, caps;
        const char* key;
    } cases[] = {
        {"lit, linear fog", 0x2 | 0x10, 0, 2, 2, 0, 0, R"("dir":2,"point":2,"fog":0)"},
        {"lit, skinned over 3 bones (D3DCOLOR index)", 0x6 | 0x10, 0, 2, 2, 0, 0,
         R"("skinned":1,"dir":2,"point":2,"fog":0)"},
        {"lit, skinned (UBYTE4 index), haze", 0x6 | 0x10, 1, 2, 2, 0, DX_SHAD_CAPS_UBYTE4,
         R"("skinned":1,"ubyte4":1,"dir":2,"point":2,"fog":1)"},
        {"diffuse colour, linear fog", 0x2 | 0x40, 0, 0, 0, 0, 0, R"("diffuse":1,"fog":0)"},
    };
    enum : uint32_t { kFloat3 = 2, kColor = 4, kUbyte4 = 5 };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DxShadKey key{};
        key.word[DX_SHAD_KEY_FVF] = c.fvf;
        key.word[DX_SHAD_KEY_HAZE] = c.haze;
        key.word[DX_SHAD_KEY_DIR_LIGHTS] = c.dir;
        key.word[DX_SHAD_KEY_POINT_LIGHTS] = c.point;
        key.word[DX_SHAD_KEY_DUAL_LIGHT] = c.dual;
        for (uint32_t k = 0; k < 7; ++k)
            key.word[DX_SHAD_KEY_TEX_INDEX + k] = k;
        key.word[DX_SHAD_KEY_PROGRAM] = 0xFFFFFFFFu;
        uint32_t handle = 0;
        const VsRefScene scene = Prepare(key, c.caps, 0, c.key, &handle);
        ASSERT_FALSE(scene.samples.empty());
        device->SetRenderState(HOST_D3DRS_ZENABLE, 0);
        device->SetRenderState(HOST_D3DRS_CULLMODE, HOST_D3DCULL_NONE);
        device->SetRenderState(HOST_D3DRS_LIGHTING, 0);
        device->SetRenderState(HOST_D3DRS_FOGENABLE, 1);
        device->SetRenderState(HOST_D3DRS_FOGCOLOR, scene.fog);
        device->SetTextureStageState(0, HOST_D3DTSS8_COLOROP, HOST_D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, HOST_D3DTSS8_COLORARG1, HOST_D3DTA_DIFFUSE);
        device->SetTextureStageState(0, HOST_D3DTSS8_ALPHAOP, HOST_D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, HOST_D3DTSS8_ALPHAARG1, HOST_D3DTA_DIFFUSE);
        for (size_t i = 0; i < scene.samples.size(); ++i) {
            const VsRefSample& s = scene.samples[i];
            ASSERT_TRUE(s.px >= 0 && s.px < 64 && s.py >= 0 && s.py < 64);
            const std::vector<uint8_t> rgba = DrawAlone(s);
            ASSERT_EQ(rgba.size(), 64u * 64u * 4u);
            const uint8_t* p = &rgba[(size_t(s.py) * 64 + size_t(s.px)) * 4];
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(double(p[k]), s.rgb[k], 2.0) << "sample " << i << " channel " << k << " at " << s.px
                                                           << ", " << s.py;
            const uint8_t* away = &rgba[(size_t((s.py + 32) % 64) * 64 + size_t((s.px + 32) % 64)) * 4];
            EXPECT_EQ(away[0] | away[1] | away[2], 0) << "sample " << i;
        }
        ASSERT_EQ(device->SetVertexShader(0x2), HOST_S_OK);
        ASSERT_EQ(device->DeleteVertexShader(handle), HOST_S_OK);
    }
}

TEST_F(DxShadAsmDrawTest, GeneratedCoordinatesSampleTheGradientWhereNumpySays)
{
    // A point-filtered gradient: texel (x, y) holds red x and green y.
    IHostTexture8* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(256, 256, 1, 0, HOST_D3DFMT_A8R8G8B8, HOST_D3DPOOL_MANAGED, &texture), HOST_S_OK);
    HostD3dLockedRect locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), HOST_S_OK);
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + size_t(y) * size_t(locked.pitch))[x] =
                0xFF000000u | x << 16 | y << 8;
    ASSERT_EQ(texture->UnlockRect(0), HOST_S_OK);
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, HOST_D3DTSS8_MINFILTER, HOST_D3DTEXF_POINT);
    device->SetTextureStageState(0, HOST_D3DTSS8_MAGFILTER, HOST_D3DTEXF_POINT);
    device->SetTextureStageState(0, HOST_D3DTSS8_COLOROP, HOST_D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, HOST_D3DTSS8_COLORARG1, HOST_D3DTA_TEXTURE);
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
        DxShadKey key{};
        key.word[DX_SHAD_KEY_FVF] = c.fvf;
        key.word[DX_SHAD_KEY_HAZE] = 2;
        for (uint32_t k = 0; k < 7; ++k)
            key.word[DX_SHAD_KEY_TEX_INDEX + k] = k;
        key.word[DX_SHAD_KEY_TEX_INDEX] = c.index;
        key.word[DX_SHAD_KEY_TEX_FLAGS] = c.flags;
        key.word[DX_SHAD_KEY_PROGRAM] = 0xFFFFFFFFu;
        uint32_t handle = 0;
        const VsRefScene scene = Prepare(key, 0, 1, std::string(R"("fog":2,)") + c.key, &handle);
        ASSERT_FALSE(scene.samples.empty());
        for (size_t i = 0; i < scene.samples.size(); ++i) {
            const VsRefSample& s = scene.samples[i];
            const std::vector<uint8_t> rgba = DrawAlone(s);
            ASSERT_EQ(rgba.size(), 64u * 64u * 4u);
            const uint8_t* p = &rgba[(size_t(s.py) * 64 + size_t(s.px)) * 4];
            for (int k = 0; k < 2; ++k) {
                const double want = VsRefTexel(s.uv[k]);
                const double got = p[k];
                EXPECT_TRUE(std::fabs(got - want) <= 1.0 || std::fabs(std::fabs(got - want) - 256.0) <= 1.0)
                    << "sample " << i << " coordinate " << k << ": texel " << got << ", numpy " << s.uv[k] << " -> "
                    << want;
            }
        }
        ASSERT_EQ(device->SetVertexShader(0x2), HOST_S_OK);
        ASSERT_EQ(device->DeleteVertexShader(handle), HOST_S_OK);
    }
    device->SetTexture(0, nullptr);
    texture->Release();
}

}  // namespace
