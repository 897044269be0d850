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

#include "Engine/Dx/Tests/DxShadTestUtil.h"

namespace {

using DxShadAsmValidityTest = DxShadDeviceTest;

// Builds 300 programs from pseudo-random keys, has the token checker judge them all in one batch,
// then offers each to the device and compares the two verdicts. The programs, keys and caps
// vectors run in parallel, so index i must mean the same case in all three.
TEST_F(DxShadAsmValidityTest, RandomKeysAreValidOrBeyondTheVersionsLimits)
{
    // The fixed seed repeats the same draws on each run; adding or dropping a pick shifts every
    // later key.
    std::mt19937 rng(1999);
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    std::vector<std::vector<uint32_t>> programs;
    std::vector<DxShadKey> keys;
    std::vector<uint32_t> caps;
    for (int i = 0; i < 300; ++i) {
        DxShadKey key{};
        const uint32_t sets = pick(8);
        // The texture set count starts at bit 8: position, normal and three sets give 0x312.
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
            // Kinds 0 and 5 keep the stage's own number. Testing sets first keeps pick from
            // dividing by zero. Kinds 2 to 4 put a generated-coordinate mode in the high half:
            // kind 3 at stage 2 gives 0x20002.
            uint32_t x = k;
            if (kind == 1 && sets != 0)
                x = pick(sets);
            else if (kind >= 2 && kind <= 4 && lit)
                x = (kind - 1) << 16 | k;
            key.word[DX_SHAD_KEY_TEX_INDEX + k] = x;
            // The low bits count coordinates and 0x100 marks projection; zero is listed twice, so
            // about a third of stages have no transform.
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
    // The loop below indexes the verdicts by program, so a short answer must stop the test here.
    const std::vector<std::string> checked = D3dTokEach(programs, 8, "check");
    ASSERT_EQ(checked.size(), programs.size());
    uint32_t accepted = 0;
    for (size_t i = 0; i < programs.size(); ++i) {
        std::string key;
        for (uint32_t w : keys[i].word)
            key += std::to_string(w) + " ";
        SCOPED_TRACE(key);
        const std::vector<uint32_t> declaration = DxShadTestDeclaration(keys[i].word[DX_SHAD_KEY_FVF], caps[i] != 0);
        uint32_t handle = 0;
        const bool created = device->CreateVertexShader(declaration.data(), programs[i].data(), &handle, 0) == HOST_S_OK;
        ExpectValidOrBeyondLimits(programs[i], checked[i], created, &accepted);
        if (created)
            device->DeleteVertexShader(handle);
    }
    // Refusal by both sides is tolerated above, so this floor stops a run of mostly refused
    // programs from passing.
    EXPECT_GE(accepted, 200u);
}

}  // namespace
