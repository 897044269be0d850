// Fixed programs of random shader keys: every one is well formed for
// d3dtok.py's checker (Direct3D 8 dialect) and accepted by the Host's
// Direct3D 8 device with the key's vertex declaration, unless it needs more
// instruction slots or temporaries than version 1.1 offers (the device
// then retries with fewer lights); then both refuse it.

#include "Engine/Dx/DxShadAsm.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Engine/Dx9/Tests/Dx9ShaderTestUtil.h"
#include "Host/Gfx/HostD3d8.h"
#include "Host/Gfx/HostGfxTest.h"
#include "Host/Gfx/Tests/HostD3d9TestSupport.h"

namespace {

// The declaration of a vertex format: position, blend index (UBYTE4 or
// D3DCOLOR), normal, diffuse, two-float texture sets.
std::vector<uint32_t> Declaration(uint32_t fvf, bool ubyte4)
{
    enum : uint32_t { kFloat2 = 1, kFloat3 = 2, kColor = 4, kUbyte4 = 5 };
    std::vector<uint32_t> d{HostD3dVsdStream(0), HostD3dVsdReg(0, kFloat3)};
    if ((fvf & 0xE) == 0x6)
        d.push_back(HostD3dVsdReg(2, ubyte4 ? kUbyte4 : kColor));
    if (fvf & 0x10)
        d.push_back(HostD3dVsdReg(3, kFloat3));
    if (fvf & 0x40)
        d.push_back(HostD3dVsdReg(5, kColor));
    for (uint32_t i = 0; i < ((fvf >> 8) & 0xF); ++i)
        d.push_back(HostD3dVsdReg(7 + i, kFloat2));
    d.push_back(HOST_D3DVSD_END);
    return d;
}

void Usage(const std::vector<uint32_t>& tokens, uint32_t* temps, uint32_t* slots)
{
    *temps = 0;
    *slots = 0;
    for (size_t i = 1; i < tokens.size();) {
        if (tokens[i] == 0xFFFF)
            break;
        ++*slots;
        for (++i; i < tokens.size() && (tokens[i] & 0x80000000u); ++i) {
            if (((tokens[i] >> 28) & 7) == HOST_D3DSPR_TEMP)
                *temps = std::max(*temps, (tokens[i] & 0x7FF) + 1);
        }
    }
}

TEST(DxShadAsmValidityTest, RandomKeysAreValidOrBeyondTheVersionsLimits)
{
    HostGfxTestReset();
    IHostDirect3D8* d3d = HostDirect3DCreate8(HOST_D3D_SDK_VERSION8);
    ASSERT_NE(d3d, nullptr);
    HostD3dPresentParameters8 pp{};
    pp.backBufferWidth = 16;
    pp.backBufferHeight = 16;
    pp.backBufferFormat = HOST_D3DFMT_X8R8G8B8;
    pp.swapEffect = HOST_D3DSWAPEFFECT_DISCARD;
    pp.windowed = 1;
    IHostDevice8* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, HOST_D3DDEVTYPE_HAL, nullptr, HOST_D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                &device),
              HOST_S_OK)
        << HostGfxTestLogText();

    std::mt19937 rng(1999);
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    std::vector<std::vector<uint32_t>> programs;
    std::vector<DxShadKey> keys;
    std::vector<uint32_t> caps;
    for (int i = 0; i < 300; ++i) {
        DxShadKey key{};
        const uint32_t sets = pick(8);
        const uint32_t fvf = (pick(2) ? 0x6u : 0x2u) | pick(2) * 0x10 | pick(2) * 0x40 | sets << 8;
        key.word[DX_SHAD_KEY_FVF] = fvf;
        key.word[DX_SHAD_KEY_HAZE] = pick(3);
        const bool lit = (fvf & 0x10) != 0;
        key.word[DX_SHAD_KEY_DIR_LIGHTS] = lit ? pick(9) : 0;
        key.word[DX_SHAD_KEY_POINT_LIGHTS] = lit ? pick(9) : 0;
        key.word[DX_SHAD_KEY_DUAL_LIGHT] = lit ? pick(2) : 0;
        key.word[DX_SHAD_KEY_FAR_PLANE] = pick(2);
        for (uint32_t k = 0; k < 7; ++k) {
            const uint32_t kind = pick(6);
            uint32_t x = k;
            if (kind == 1 && sets != 0)
                x = pick(sets);
            else if (kind >= 2 && kind <= 4 && lit)
                x = (kind - 1) << 16 | k;
            key.word[DX_SHAD_KEY_TEX_INDEX + k] = x;
            static const uint32_t kFlags[] = {0, 0, 2, 3, 0x103, 0x102};
            key.word[DX_SHAD_KEY_TEX_FLAGS + k] = kFlags[pick(6)];
        }
        key.word[DX_SHAD_KEY_PROGRAM] = 0xFFFFFFFFu;
        caps.push_back(pick(2) ? DX_SHAD_CAPS_UBYTE4 : 0);
        std::vector<uint32_t> tokens;
        std::vector<DxShadBinding> bindings;
        uint32_t groups = 0;
        EXPECT_EQ(DxShadAsmBuild(caps.back(), key, pick(2), nullptr, &tokens, &bindings, &groups), 1u);
        for (const DxShadBinding& b : bindings)
            EXPECT_LT(b.reg, 75u);
        programs.push_back(tokens);
        keys.push_back(key);
    }
    const std::vector<std::string> checked = D3dTokEach(programs, 8, "check");
    ASSERT_EQ(checked.size(), programs.size());
    uint32_t accepted = 0;
    for (size_t i = 0; i < programs.size(); ++i) {
        std::string key;
        for (uint32_t w : keys[i].word)
            key += std::to_string(w) + " ";
        SCOPED_TRACE(key);
        uint32_t temps = 0, slots = 0;
        Usage(programs[i], &temps, &slots);
        const std::vector<uint32_t> declaration = Declaration(keys[i].word[DX_SHAD_KEY_FVF], caps[i] != 0);
        uint32_t handle = 0;
        const HostHResult hr = device->CreateVertexShader(declaration.data(), programs[i].data(), &handle, 0);
        if (temps <= 12 && slots <= 128) {
            EXPECT_EQ(checked[i], "ok\n");
            EXPECT_EQ(hr, HOST_S_OK) << HostGfxTestLogText();
            accepted += hr == HOST_S_OK;
        } else {
            EXPECT_NE(checked[i], "ok\n");
            EXPECT_NE(hr, HOST_S_OK);
        }
        if (hr == HOST_S_OK)
            device->DeleteVertexShader(handle);
    }
    EXPECT_GE(accepted, 200u);
    device->Release();
    d3d->Release();
    HostGfxTestReset();
}

}  // namespace
