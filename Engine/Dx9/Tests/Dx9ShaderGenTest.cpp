// The Direct3D 9 vertex-shader generator: listings decoded by d3dtok.py,
// the constant map, the literal pool and the unhandled combinations.

#include "Engine/Dx9/Dx9ShaderGen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Dx9/Tests/Dx9ShaderTestUtil.h"

namespace {

// Turns one key (options, vertex format, stage words, bone count) into a program and checks it as
// text. Each test calls Build, which generates the tokens and constant map and decodes the tokens
// into a listing; the test then compares the whole listing or picks lines out of it with Lines.
// Map entries hold the first register in the low 16 bits and the register count in the high 16, so
// tests can tie the registers named in the listing to the map. The only shared state is g_logged,
// filled by Record while it is a log sink, so it must be cleared before each build whose messages
// are compared.
struct Built {
    std::vector<uint32_t> tokens;
    std::vector<Dx9ShaderGenConstant> map;
    std::string listing;
};

Built Build(uint32_t options, uint32_t format, std::vector<uint32_t> stages = {}, uint32_t bones = 0)
{
    Built b;
    Dx9ShaderGenBuild(&b.tokens, &b.map, options, format, uint32_t(stages.size()), stages.data(), bones);
    b.listing = D3dTokListing(b.tokens, 9);
    return b;
}

// The fog mode sits in bits 6 and 7 of the options: 0 linear, 1 height, 2 none.
constexpr uint32_t kFogNone = 2 << 6;
// kSkinned already contains the kXyz bit (0x6 = 0x2 | 0x4), so it is passed without kXyz.
constexpr uint32_t kXyz = 0x2, kSkinned = 0x6, kNormal = 0x10, kDiffuse = 0x40;
constexpr uint32_t Sets(uint32_t n)
{
    return n << 8;
}

// Lines of the listing that contain text, in order.
std::vector<std::string> Lines(const std::string& listing, const std::string& text)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < listing.size()) {
        const size_t end = listing.find('\n', at);
        const std::string line = listing.substr(at, end - at);
        if (line.find(text) != std::string::npos)
            out.push_back(line);
        // Without the npos case, end + 1 would wrap to 0 and the scan would start over for ever on
        // a last line that has no newline.
        at = end == std::string::npos ? listing.size() : end + 1;
    }
    return out;
}

std::vector<std::u16string> g_logged;
void Record(int32_t, const char16_t* text)
{
    g_logged.emplace_back(text);
}

TEST(Dx9ShaderGenTest, PositionOnlyIsFourTokensAndOneConstant)
{
    const Built b = Build(kFogNone, kXyz);
    EXPECT_EQ(b.listing, "vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\n");
    ASSERT_GE(b.tokens.size(), 2u);
    EXPECT_EQ(b.tokens.front(), 0xFFFE0101u);
    EXPECT_EQ(b.tokens.back(), 0x0000FFFFu);
    // Version token, dcl (opcode, usage, register), m4x4 (opcode, destination, two sources) and
    // end token: 9 in all.
    EXPECT_EQ(b.tokens.size(), 1u + 3u + 4u + 1u);
    ASSERT_EQ(b.map.size(), 1u);
    EXPECT_EQ(b.map[0].id, 5u);
    EXPECT_EQ(b.map[0].registers, 0u | 4u << 16);
}

TEST(Dx9ShaderGenTest, LiteralsArePooledFourToARegister)
{
    // 0.5 (the colour mapping of the world normal), then 1.0 twice (two
    // two-component texture matrices): one def register (0.5, 1.0, 0, 0)
    // after the built-in registers.
    const Built b = Build(kFogNone, kXyz | kNormal | Sets(1), {0x3B | 0x20000, 0x8000, 0x8000});
    const std::vector<std::string> defs = Lines(b.listing, "def ");
    ASSERT_EQ(defs.size(), 1u) << b.listing;
    uint32_t end = 0;
    // Finds the first register past every mapped range; an entry of 4 registers at c0 gives 4, for
    // instance. The literals are expected there, so they cannot overlap a constant.
    for (const Dx9ShaderGenConstant& c : b.map)
        end = std::max(end, (c.registers & 0xFFFF) + (c.registers >> 16));
    EXPECT_EQ(defs[0], "def c" + std::to_string(end) + ", 0.5, 1.0, 0.0, 0.0");
    // The def comes straight after the version token.
    EXPECT_EQ(b.listing.rfind("vs_1_1\ndef c", 0), 0u);
    // Two lines read .y because both matrices share the single pooled 1.0.
    EXPECT_EQ(Lines(b.listing, "c" + std::to_string(end) + ".y").size(), 2u) << b.listing;
}

TEST(Dx9ShaderGenTest, SkinnedPaletteIsReadRelativeToA0)
{
    const Built b = Build(kFogNone, kSkinned, {}, 10);
    // The loop checks nothing if id 53 is missing from the map, so the flag makes that a failure.
    bool bones = false;
    for (const Dx9ShaderGenConstant& c : b.map) {
        if (c.id == 53) {
            bones = true;
            // Three registers per bone: 10 bones take 30, c53 to c82.
            EXPECT_EQ(c.registers, 53u | 30u << 16);
        }
    }
    EXPECT_TRUE(bones);
    EXPECT_EQ(Lines(b.listing, "dcl_blendindices v1").size(), 1u);
    const std::vector<std::string> scale = Lines(b.listing, ", v1.z, c");
    ASSERT_EQ(scale.size(), 1u) << b.listing;
    // rfind from position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(scale[0].rfind("mul r", 0), 0u);
    // The text after the first ", " is the def's first component, so 768.0 must be the first
    // literal pooled.
    EXPECT_EQ(Lines(b.listing, "def ")[0].find("768.0"), Lines(b.listing, "def ")[0].find(", ") + 2);
    EXPECT_EQ(Lines(b.listing, "mov a0.x, r").size(), 1u);
    EXPECT_EQ(Lines(b.listing, "m4x3 r0.xyz, v0, c[a0.x + 53]").size(), 1u) << b.listing;
    EXPECT_EQ(Lines(b.listing, "m4x4 oPos, r0, c0").size(), 1u) << b.listing;
}

TEST(Dx9ShaderGenTest, FogModesAndDepthStage)
{
    // Linear fog is -r0.z * c7.z + c7.w. Height fog takes the smaller of two such ramps, then the
    // larger of that and a third.
    const struct {
        uint32_t options;
        std::vector<uint32_t> stages;
        std::vector<std::string> want;   // lines in this order
        std::vector<std::string> absent;
    } cases[] = {
        {kFogNone, {}, {"m4x4 oPos, v0, c0"}, {"oFog"}},
        {0 << 6, {}, {"m4x4 oPos, v0, c0", "dp4 r0.z, v0, c6", "mad oFog.x, -r0.z, c7.z, c7.w"}, {}},
        {1 << 6,
         {},
         {"dp4 r0.z, v0, c6", "m4x3 r1.xyz, v0, c8", "mad r2.x, -r0.z, c7.z, c7.w", "mad r2.y, -r1.z, c11.z, c11.w",
          "mad r2.z, -r0.z, c11.y, r2.w", "min r2.x, r2.x, r2.y", "max oFog.x, r2.x, r2.z"},
         {}},
        // Depth: the position through a temporary, then z / w.
        {kFogNone, {13}, {"m4x4 r0, v0, c0", "mov oPos, r0", "rcp r1.y, r0.w", "mul r1.x, r0.z, r1.y", "mov oT0.xy, r1"}, {}},
    };
    for (const auto& c : cases) {
        const Built b = Build(c.options, kXyz, c.stages);
        size_t at = 0;
        for (const std::string& line : c.want) {
            // The added newline stops a match on a mere prefix of a longer line. Other
            // instructions may stand between the wanted ones; only their order counts. After a
            // miss, at stays put, so the later lines are still checked.
            const size_t found = b.listing.find(line + "\n", at);
            EXPECT_NE(found, std::string::npos) << line << "\n" << b.listing;
            if (found != std::string::npos)
                at = found;
        }
        for (const std::string& text : c.absent)
            EXPECT_EQ(b.listing.find(text), std::string::npos) << b.listing;
    }
}

TEST(Dx9ShaderGenTest, StageOutputsAndUnhandledCombinations)
{
    // World normal to colour 0, an empty stage, set 0: colour 0, then
    // texture outputs 0 and 1 (an empty stage takes the next output).
    const Built b = Build(kFogNone, kXyz | kNormal | Sets(1), {0x3B | 0x20000, 0xFFFFFFFF, 0});
    // " o" picks the instructions that write an output register; outputs[0] is the position.
    const std::vector<std::string> outputs = Lines(b.listing, " o");
    ASSERT_EQ(outputs.size(), 4u) << b.listing;
    EXPECT_EQ(outputs[1].rfind("mad oD0, r", 0), 0u);
    EXPECT_EQ(outputs[2].rfind("mov oT0.xy, c", 0), 0u);
    EXPECT_EQ(outputs[3], "mov oT1.xy, v7");

    // Half vector in object space twice, and depth without a stage word of
    // exactly 13 (depth with bit 17): one log line, zeros written.
    LogAddSink(Record);
    g_logged.clear();
    const Built h = Build(kFogNone, kXyz | kNormal, {0x09, 0x09});
    // Comparing the whole vector also proves the count: two identical failing stages log one
    // message. The 9 is the low four bits of the stage word, the 0 its space.
    EXPECT_EQ(g_logged, std::vector<std::u16string>{u"Unhandled vector / space combination 9, 0."});
    g_logged.clear();
    const Built d = Build(kFogNone, kXyz, {13 | 0x20000});
    EXPECT_EQ(g_logged, std::vector<std::u16string>{u"Unhandled vector / space combination 13, 0."});
    LogRemoveSink(Record);
    // Both unhandled stages still write a texture output, so a stage after them would keep its
    // number.
    EXPECT_EQ(Lines(h.listing, "mov oT").size(), 2u);
    EXPECT_EQ(Lines(h.listing, "def ")[0].find(", 0.0, 0.0, 0.0, 0.0"), Lines(h.listing, "def ")[0].find(","));
    // 0 mapped into [0, 1]: 0 x 0.5 + 0.5.
    EXPECT_EQ(Lines(d.listing, "def c4, 0.0, 0.5, 0.0, 0.0").size(), 1u) << d.listing;
    EXPECT_EQ(Lines(d.listing, "mad oD0, c4.x, c4.y, c4.y").size(), 1u) << d.listing;
}

TEST(Dx9ShaderGenTest, DiffuseColourIsNeverLit)
{
    // Asks for both colour outputs with three directional and two point lights, so the lack of
    // lighting below comes from the vertex colour alone.
    const Built b = Build(kFogNone | 0x300 | 3 | (2 << 3), kXyz | kNormal | kDiffuse);
    EXPECT_EQ(Lines(b.listing, "mov oD0, v5").size(), 1u);
    EXPECT_EQ(Lines(b.listing, "mov oD1, v5").size(), 1u);
    EXPECT_EQ(Lines(b.listing, "dp3").size(), 0u) << b.listing;
    // Only the position matrix is mapped; no light constants are requested.
    EXPECT_EQ(b.map.size(), 1u);
}

}  // namespace
