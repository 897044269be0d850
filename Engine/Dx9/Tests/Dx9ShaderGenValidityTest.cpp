// Generated programs of random keys: every one is well formed for
// d3dtok.py's checker and accepted by the Host's Direct3D 9 device, unless
// it needs more temporaries or instruction slots than version 1.1 offers
// (the shader cache lowers those keys); then both refuse it.

#include "Engine/Dx9/Dx9ShaderGen.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Engine/Dx9/Tests/Dx9ShaderTestUtil.h"
#include "Host/Gfx/Tests/HostD3d9TestSupport.h"

namespace {

class Dx9ShaderGenValidityTest : public D3d9Test {};

// Works in two phases: 300 random keys are built into programs first, then the checker's verdict
// on each is compared with the device's.
TEST_F(Dx9ShaderGenValidityTest, RandomKeysAreValidOrBeyondTheVersionsLimits)
{
    HostGfxTestSetStrict(false);
    ExpectStrictErrors();
    ASSERT_TRUE(MakeDevice(16, 16));
    // The seed is fixed, so a failing key comes up again when the same build is rerun.
    std::mt19937 rng(2024);
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    std::vector<std::vector<uint32_t>> programs;
    std::vector<std::string> keys;
    for (int i = 0; i < 300; ++i) {
        // Four fields packed at bits 0, 3, 6 and 8: draws of 3, 2, 1 and 0x10 give 0x1053. The
        // field at bit 6 is two bits wide but takes only 0 to 2.
        const uint32_t options = pick(8) | pick(8) << 3 | pick(3) << 6 | pick(32) << 8;
        // Bit 1 is set in both base values; the field at bit 8 runs from 0 to 8.
        uint32_t format = (pick(2) ? 6u : 2u) | pick(2) * 0x10 | pick(2) * 0x40 | pick(9) << 8 | pick(2) * 0x10000 |
                          pick(2) * 0x20000 | (pick(4) == 0 ? 0x40000u : 0u);
        const uint32_t count = pick(5);
        std::vector<uint32_t> stages;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t kind = pick(10);
            if (kind == 0) {
                stages.push_back(0xFFFFFFFFu);
            } else if (kind == 1) {
                stages.push_back(13);
            } else {
                static const uint32_t kBits[] = {0x100, 0x200, 0x400, 0x2000, 0x8000, 0x10000, 0x20000, 0x40000};
                // Bits 4 to 7 mostly stay within 0 to 3; one word in eight draws from the full 0
                // to 15.
                uint32_t word = pick(16) | (pick(8) == 0 ? pick(16) : pick(4)) << 4;
                for (uint32_t b : kBits)
                    word |= pick(4) == 0 ? b : 0;
                stages.push_back(word);
            }
        }
        std::vector<uint32_t> tokens;
        std::vector<Dx9ShaderGenConstant> map;
        Dx9ShaderGenBuild(&tokens, &map, options, format, count, stages.data(), 1 + pick(20));
        std::string key = "options " + std::to_string(options) + " format " + std::to_string(format) + " stages";
        for (uint32_t s : stages)
            key += " " + std::to_string(s);
        // Built-in constants end at or below 53; literals follow them.
        for (const Dx9ShaderGenConstant& c : map) {
            // The low half of registers is the first register, the high half the count: four
            // registers from 49 end at 53 and just pass.
            if (c.id != 53)
                EXPECT_LE((c.registers & 0xFFFF) + (c.registers >> 16), 53u) << key;
            else
                EXPECT_EQ(c.registers & 0xFFFF, 53u) << key;
        }
        programs.push_back(tokens);
        keys.push_back(key);
    }
    // One call checks the whole batch; result i belongs to program i, hence the size check before
    // indexing.
    const std::vector<std::string> checked = D3dTokEach(programs, 9, "check");
    ASSERT_EQ(checked.size(), programs.size());
    // Raised through the helper; the final minimum stops a run of mostly refused programs from
    // passing.
    uint32_t accepted = 0;
    for (size_t i = 0; i < programs.size(); ++i) {
        SCOPED_TRACE(keys[i]);
        D3dRef<IHostVertexShader9> shader;
        // A refusal is no failure by itself; the helper weighs it against the checker's result.
        const bool created = device_->CreateVertexShader(programs[i].data(), &shader) == HOST_S_OK;
        ExpectValidOrBeyondLimits(programs[i], checked[i], created, &accepted);
    }
    // Most keys stay within the limits.
    EXPECT_GE(accepted, 200u);
}

}  // namespace
