// Shared pieces of the Direct3D 8 assembler's tests: keys, bindings as
// JSON for vsref.py, and a headless Direct3D 8 device that creates fixed
// programs with their declarations and draws sample vertices alone.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Engine/Dx/DxShad.h"
#include "Engine/Dx/DxShadAsm.h"
#include "Engine/Dx9/Tests/Dx9ShaderTestUtil.h"
#include "Host/Gfx/HostD3d8.h"
#include "Host/Gfx/HostGfxTest.h"
#include "Host/Gfx/Tests/HostD3d9TestSupport.h"

// A fixed-program key: each stage's index its own number (unused).
inline DxShadKey DxShadTestKey(uint32_t fvf, uint32_t haze = 2, uint32_t dir = 0, uint32_t point = 0)
{
    DxShadKey key{};
    key.word[DX_SHAD_KEY_FVF] = fvf;
    key.word[DX_SHAD_KEY_HAZE] = haze;
    key.word[DX_SHAD_KEY_DIR_LIGHTS] = dir;
    key.word[DX_SHAD_KEY_POINT_LIGHTS] = point;
    for (uint32_t k = 0; k < 7; ++k)
        key.word[DX_SHAD_KEY_TEX_INDEX + k] = k;
    key.word[DX_SHAD_KEY_PROGRAM] = 0xFFFFFFFFu;
    return key;
}

inline std::string BindingsJson(const std::vector<DxShadBinding>& bindings)
{
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (const DxShadBinding& b : bindings)
        pairs.emplace_back(b.id, b.reg);
    return JsonPairs(pairs);
}

// The declaration of a vertex format: the back end's own.
inline std::vector<uint32_t> DxShadTestDeclaration(uint32_t fvf, bool ubyte4)
{
    return DxShadBuildDeclaration(fvf, ubyte4);
}

// A headless 64 x 64 Direct3D 8 device per test.
class DxShadDeviceTest : public testing::Test {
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
        pp.enableAutoDepthStencil = 1;
        pp.autoDepthStencilFormat = HOST_D3DFMT_D24S8;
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
    // the given declaration (by default one of every stream element of
    // VsRefVertex).
    VsRefScene Prepare(const DxShadKey& key, uint32_t caps, uint32_t materialSet, const std::string& sceneKey,
                       uint32_t* handle, const uint32_t* declaration = nullptr)
    {
        enum : uint32_t { kFloat3 = 2, kColor = 4, kUbyte4 = 5 };
        std::vector<uint32_t> tokens;
        std::vector<DxShadBinding> bindings;
        uint32_t groups = 0;
        EXPECT_EQ(DxShadAsmBuild(caps, key, materialSet, nullptr, &tokens, &bindings, &groups), 1u);
        const VsRefScene scene =
            VsRefDraw(R"({"draw":1,"dialect":8,"key":{)" + sceneKey + R"(},"map":)" + BindingsJson(bindings) + "}");
        const uint32_t all[] = {HostD3dVsdStream(0),
                                HostD3dVsdReg(0, kFloat3),
                                HostD3dVsdReg(2, caps ? kUbyte4 : kColor),
                                HostD3dVsdReg(3, kFloat3),
                                HostD3dVsdReg(5, kColor),
                                HOST_D3DVSD_END};
        *handle = 0;
        EXPECT_EQ(device->CreateVertexShader(declaration != nullptr ? declaration : all, tokens.data(), handle, 0),
                  HOST_S_OK)
            << HostGfxTestLogText();
        EXPECT_EQ(device->SetVertexShader(*handle), HOST_S_OK);
        EXPECT_EQ(device->SetVertexShaderConstant(0, scene.consts.data(), uint32_t(scene.consts.size() / 4)),
                  HOST_S_OK);
        return scene;
    }
    // Draws sample s alone (depth cleared to depth); the target's pixels.
    std::vector<uint8_t> DrawAlone(const VsRefSample& s, float depth = 1.0f)
    {
        const std::vector<VsRefVertex> triangle = VsRefTriangle(s);
        return DrawAlone(s, triangle.data(), sizeof(VsRefVertex), depth);
    }
    // The same with the three vertices given (of the shader's declaration).
    std::vector<uint8_t> DrawAlone(const VsRefSample& s, const void* triangle, uint32_t stride, float depth = 1.0f)
    {
        std::vector<uint8_t> rgba;
        EXPECT_EQ(device->Clear(0, nullptr, HOST_D3DCLEAR_TARGET | HOST_D3DCLEAR_ZBUFFER, 0xFF000000u, depth, 0),
                  HOST_S_OK);
        EXPECT_EQ(device->BeginScene(), HOST_S_OK);
        EXPECT_EQ(device->SetVertexShaderConstant(s.reg, s.rows, 4), HOST_S_OK);
        EXPECT_EQ(device->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, 1, triangle, stride), HOST_S_OK);
        EXPECT_EQ(device->EndScene(), HOST_S_OK);
        D3dRef<IHostSurface8> back;
        EXPECT_EQ(device->GetBackBuffer(0, HOST_D3DBACKBUFFER_TYPE_MONO, &back), HOST_S_OK);
        EXPECT_TRUE(HostGfxReadPixels8(HostD3d9SurfaceCore(back.get()), nullptr, &rgba));
        EXPECT_EQ(rgba.size(), 64u * 64u * 4u);
        return rgba;
    }

    // A point-filtered 256 x 256 gradient on stage 0 (texel (x, y) holds
    // red x and green y), the stage's colour the texture's; released by the
    // caller.
    IHostTexture8* Gradient()
    {
        IHostTexture8* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(256, 256, 1, 0, HOST_D3DFMT_A8R8G8B8, HOST_D3DPOOL_MANAGED, &texture),
                  HOST_S_OK);
        if (texture == nullptr)
            return nullptr;
        HostD3dLockedRect locked{};
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), HOST_S_OK);
        for (uint32_t y = 0; y < 256; ++y)
            for (uint32_t x = 0; x < 256; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + size_t(y) * size_t(locked.pitch))[x] =
                    0xFF000000u | x << 16 | y << 8;
        EXPECT_EQ(texture->UnlockRect(0), HOST_S_OK);
        device->SetTexture(0, texture);
        device->SetTextureStageState(0, HOST_D3DTSS8_MINFILTER, HOST_D3DTEXF_POINT);
        device->SetTextureStageState(0, HOST_D3DTSS8_MAGFILTER, HOST_D3DTEXF_POINT);
        device->SetTextureStageState(0, HOST_D3DTSS8_COLOROP, HOST_D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, HOST_D3DTSS8_COLORARG1, HOST_D3DTA_TEXTURE);
        return texture;
    }

    IHostDirect3D8* d3d = nullptr;
    IHostDevice8* device = nullptr;
};

