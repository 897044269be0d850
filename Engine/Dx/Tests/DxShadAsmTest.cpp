// The Direct3D 8 shader assembler: fixed-program listings decoded by
// d3dtok.py (Direct3D 8 dialect), relocation of vertex and pixel programs,
// and the refusal of programs that break a limit.

#include "Engine/Dx/DxShadAsm.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Dx/Tests/DxShadTestUtil.h"
#include "Engine/Gr/GrMatConst.h"

namespace {

constexpr uint32_t kXyz = 0x002, kXyzb1 = 0x006, kNormal = 0x010, kDiffuse = 0x040;

DxShadKey Key(uint32_t fvf, uint32_t haze = 2, uint32_t dir = 0, uint32_t point = 0)
{
    return DxShadTestKey(fvf, haze, dir, point);
}

struct Built {
    uint32_t ok = 0;
    std::vector<uint32_t> tokens;
    std::vector<DxShadBinding> bindings;
    uint32_t groups = 0;
    std::string listing;
};

Built Fixed(const DxShadKey& key, uint32_t materialSet = 0, uint32_t caps = 0)
{
    Built b;
    b.ok = DxShadAsmBuild(caps, key, materialSet, nullptr, &b.tokens, &b.bindings, &b.groups);
    b.listing = D3dTokListing(b.tokens, 8);
    return b;
}

// Whether the lines appear in the listing in this order.
::testing::AssertionResult InOrder(const std::string& listing, const std::vector<std::string>& lines)
{
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = listing.find("\n" + line + "\n", at == 0 ? 0 : at - 1);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "missing or out of order: " << line << "\n" << listing;
        at = found + line.size() + 1;
    }
    return ::testing::AssertionSuccess();
}

TEST(DxShadAsmTest, FixedProgramListings)
{
    // No lights, no fog, no material: the version, four dp4 and the diffuse.
    const Built plain = Fixed(Key(kXyz | kDiffuse));
    EXPECT_EQ(plain.ok, 1u);
    EXPECT_EQ(plain.listing,
              "vs_1_1\ndp4 oPos.x, v0, c0\ndp4 oPos.y, v0, c1\ndp4 oPos.z, v0, c2\ndp4 oPos.w, v0, c3\nmov oD0, v5\n");
    EXPECT_EQ(plain.tokens.front(), 0xFFFE0101u);
    EXPECT_EQ(plain.tokens.back(), 0x0000FFFFu);
    EXPECT_EQ(plain.groups, uint32_t(DX_SHAD_GROUP_WORLD_VIEW_PROJ));
    ASSERT_EQ(plain.bindings.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(plain.bindings[i].id, i);
        EXPECT_EQ(plain.bindings[i].reg, i);
    }
    EXPECT_EQ(Fixed(Key(kXyz)).listing.find("oD0"), std::string::npos);

    // Skinned with a directional light: the palette relative to a0.x, the
    // view-projection group instead of world-view-projection.
    const Built skinned = Fixed(Key(kXyzb1 | kNormal, 2, 1));
    EXPECT_TRUE(InOrder(skinned.listing,
                        {"mul r0.x, v2.z, c74.x", "mov a0.x, r0.x", "dp4 r0.x, v0, c[a0.x + 75]",
                         "dp4 r0.y, v0, c[a0.x + 76]", "dp4 r0.z, v0, c[a0.x + 77]", "mov r0.w, c71.z",
                         "dp4 oPos.x, r0, c13", "dp4 oPos.w, r0, c16", "dp3 r1.x, v3, c[a0.x + 75]",
                         "dp3 r1.z, v3, c[a0.x + 77]", "dp3 r1.w, r1, r1", "rsq r1.w, r1.w", "mul r1.xyz, r1, r1.w",
                         "dp3 r3, r1, -c18", "max r3, r3, c71.x", "mul r2, r3, c26", "add oD0, r2, c17"}));
    EXPECT_EQ(skinned.groups & (DX_SHAD_GROUP_VIEW_PROJ | DX_SHAD_GROUP_WORLD_VIEW_PROJ),
              uint32_t(DX_SHAD_GROUP_VIEW_PROJ));
    // UBYTE4 indices come in .x.
    EXPECT_TRUE(InOrder(Fixed(Key(kXyzb1), 2, DX_SHAD_CAPS_UBYTE4).listing, {"mul r0.x, v2.x, c74.x"}));

    // Key word 5: depth equals w from one dp4 of the z row.
    DxShadKey far = Key(kXyz);
    far.word[DX_SHAD_KEY_FAR_PLANE] = 1;
    const Built f = Fixed(far);
    EXPECT_TRUE(InOrder(f.listing, {"dp4 oPos.y, v0, c1", "dp4 oPos.zw, v0, c2"}));
    EXPECT_EQ(f.listing.find("c3"), std::string::npos);

    // Stage 2 from set 0 while stage 1 is unused: oT1 = (1, 1) first.
    DxShadKey tex = Key(kXyz | 0x100);
    tex.word[DX_SHAD_KEY_TEX_INDEX + 2] = 0;
    const Built t = Fixed(tex, 1);
    EXPECT_TRUE(InOrder(t.listing, {"mov oT0.xy, v7", "mov oT1.xy, c71.z", "mov oT2.xy, v7"}));
    EXPECT_EQ(t.listing.find("oT3"), std::string::npos);
    // Without a material no coordinates are written.
    EXPECT_EQ(Fixed(tex, 0).listing.find("oT"), std::string::npos);
}

TEST(DxShadAsmTest, LightsFogAndGeneratedCoordinates)
{
    // Two point lights, dual output, linear fog.
    const Built p = Fixed(Key(kXyz | kNormal, 0, 0, 2));
    EXPECT_TRUE(InOrder(p.listing, {"add r3, c34, -r1", "dp3 r3.w, r3, r3", "rsq r3.w, r3.w", "mul r3.xyz, r3, r3.w",
                                    "dp3 r4, r0, r3", "max r4, r4, c71.x", "mul r4, r4, r3.w", "rcp r3.w, r3.w",
                                    "mul r4, r4, c34.w", "slt r5.x, r3.w, c42.w", "mul r4, r4, r5.x",
                                    "mul r2, r4, c42", "mad r2, r4, c43, r2", "add oD0, r2, c17",
                                    "dp4 r3.z, r1, c9", "mad oFog.x, -r3.z, c67.z, c67.w"}));
    DxShadKey dual = Key(kXyz | kNormal, 1, 1, 1);
    dual.word[DX_SHAD_KEY_DUAL_LIGHT] = 1;
    const Built d = Fixed(dual);
    EXPECT_TRUE(InOrder(d.listing, {"mul r1, r2, c26", "mul r3, r5, c42", "add r1, r1, r3", "add oD0, r1, c17",
                                    "add oD1, r3, c17", "mad r5.y, -r2.z, c68.z, c68.w", "max oFog.x, r5.x, r5.z"}));
    dual.word[DX_SHAD_KEY_POINT_LIGHTS] = 0;
    EXPECT_TRUE(InOrder(Fixed(dual).listing, {"mov oD1, c17"}));

    // Camera-space normal, view-space position and reflection, one
    // transformed by a projected three-row matrix.
    DxShadKey gen = Key(kXyz | kNormal | 0x100);
    gen.word[DX_SHAD_KEY_TEX_INDEX + 0] = 0x10000;
    gen.word[DX_SHAD_KEY_TEX_INDEX + 1] = 0x20001;
    gen.word[DX_SHAD_KEY_TEX_INDEX + 2] = 0x30002;
    gen.word[DX_SHAD_KEY_TEX_FLAGS + 2] = 0x103;
    const Built g = Fixed(gen, 1);
    EXPECT_TRUE(InOrder(g.listing, {"dp3 r0.x, v3, c10", "dp3 r0.zw, v3, c12", "mov oT0.xy, r0", "dp4 r1.zw, v0, c12",
                                    "mov oT1.xy, r1", "dp3 r3.w, r1, r1", "mul r3.xyz, -r1, r3.w", "dp3 r4, -r3, r0",
                                    "add r4, r4, r4", "mad r2, r0, -r4, -r3", "mov r4.xyz, r2", "mov r4.w, c71.z",
                                    "dp4 r5.zw, r4, c60", "mov oT2, r5"}));
    EXPECT_EQ(g.groups, uint32_t(DX_SHAD_GROUP_WORLD_VIEW_PROJ | DX_SHAD_GROUP_WORLD_VIEW));
}

std::vector<std::u16string> g_logged;
void Record(int32_t, const char16_t* text)
{
    g_logged.emplace_back(text);
}

Built Vertex(const std::vector<uint32_t>& program, const std::vector<const char*>& names, const DxShadKey& key0)
{
    DxShadKey key = key0;
    key.word[DX_SHAD_KEY_PROGRAM] = 7;
    const DxShadProgram p{uint32_t(program.size() * 4), program.data(), uint32_t(names.size()), names.data()};
    Built b;
    b.ok = DxShadAsmBuild(0, key, 1, &p, &b.tokens, &b.bindings, &b.groups);
    if (b.ok)
        b.listing = D3dTokListing(b.tokens, 8);
    return b;
}

Built Pixel(const std::vector<uint32_t>& program, const std::vector<const char*>& names)
{
    Built b;
    b.ok = DxShadAsmRelocatePixel(uint32_t(program.size() * 4), program.data(), uint32_t(names.size()), names.data(),
                                  &b.tokens, &b.bindings);
    if (b.ok)
        b.listing = D3dTokListing(b.tokens, 8);
    return b;
}

// Tokens with a macro (and its operands) inserted before the end token.
std::vector<uint32_t> WithMacro(std::vector<uint32_t> tokens, std::vector<uint32_t> macro, bool atStart = false)
{
    tokens.insert(atStart ? tokens.begin() + 1 : tokens.end() - 1, macro.begin(), macro.end());
    return tokens;
}

// An unknown constant name whose binding register (96 + id) mod 75 is one
// of wanted: registered with the engine as the search goes.
std::string NameLanding(const std::set<uint32_t>& wanted)
{
    for (int i = 0; i < 200; ++i) {
        const std::string name = "shadAsmTest" + std::to_string(i);
        if (wanted.count((96 + GrMatConstRegister(name.c_str(), 1)) % 75))
            return name;
    }
    return "";
}

TEST(DxShadAsmTest, RelocationBindsNamesOnceAndAvoidsBuiltinRegisters)
{
    const std::vector<uint32_t> program =
        D3dTokAssemble("vs_1_1\ndp4 oPos.x, v0, c0\nmov r0, c1\nadd oD0, r0, c0\nmul oD1, r0, c2\n");
    // "grWorldT1" as name 0 and again as name 2: one binding (5, 5); the
    // unknown name 1 binds 96 + its id at (96 + id) mod 75.
    const std::string unknown = "shadAsmPlain";
    const uint32_t id = DxShadAsmConstId(unknown.c_str());
    EXPECT_EQ(id, 96 + GrMatConstRegister(unknown.c_str(), 1));
    EXPECT_EQ(DxShadAsmConstId("grWorldT1"), 5u);
    EXPECT_EQ(DxShadAsmConstId("grOne"), 73u);
    EXPECT_GE(DxShadAsmConstId("grNotAName"), 96u);
    const Built b = Vertex(program, {"grWorldT1", unknown.c_str(), "grWorldT1"}, Key(kXyz));
    ASSERT_EQ(b.ok, 1u);
    const uint32_t reg = id % 75 == 5 ? 0 : id % 75;
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (const DxShadBinding& x : b.bindings)
        got.emplace_back(x.id, x.reg);
    std::vector<std::pair<uint32_t, uint32_t>> want{{5, 5}, {id, reg}};
    std::sort(want.begin(), want.end(), [](auto& a, auto& c) { return a.second < c.second; });
    EXPECT_EQ(got, want);
    EXPECT_EQ(b.groups, uint32_t(DX_SHAD_GROUP_WORLD));
    EXPECT_TRUE(InOrder(b.listing, {"dp4 oPos.x, v0, c5", "mov r0, c" + std::to_string(reg), "add oD0, r0, c5",
                                    "mul oD1, r0, c5"}));

    // A world-position macro first: its registers (c4-c6, c71) enter the
    // register table, so a program constant landing on one of them takes the
    // lowest free register instead.
    const std::string landing = NameLanding({4, 5, 6, 71});
    ASSERT_FALSE(landing.empty());
    const uint32_t mask = 0x1;   // the program uses r0
    const Built m = Vertex(WithMacro(D3dTokAssemble("vs_1_1\nmov oD0, c0\n"), {0xF002, mask, 0x800F0001}, true),
                           {landing.c_str()}, Key(kXyz));
    ASSERT_EQ(m.ok, 1u);
    EXPECT_TRUE(InOrder(m.listing, {"dp4 r1.x, v0, c4", "dp4 r1.z, v0, c6", "mov r1.w, c71.z", "mov oD0, c0"}));
    std::set<uint32_t> registers;
    for (const DxShadBinding& x : m.bindings)
        EXPECT_TRUE(registers.insert(x.reg).second) << "register " << x.reg << " bound twice";
    EXPECT_EQ(m.bindings.front().reg, 0u);
    EXPECT_EQ(m.bindings.front().id, DxShadAsmConstId(landing.c_str()));

    // Pixel programs: "grConstColor" (70) takes c6 unless "grWorldT2" (6)
    // holds it, then the lowest free register.
    const std::vector<uint32_t> ps = D3dTokAssemble("ps_1_1\nmov r0, c0\nadd r0, r0, c1\n");
    const Built alone = Pixel(D3dTokAssemble("ps_1_1\nmov r0, c0\nadd r0, r0, c0\n"), {"grConstColor"});
    ASSERT_EQ(alone.ok, 1u);
    EXPECT_EQ(alone.listing, "ps_1_1\nmov r0, c6\nadd r0, r0, c6\n");
    const Built taken = Pixel(ps, {"grWorldT2", "grConstColor"});
    ASSERT_EQ(taken.bindings.size(), 2u);
    EXPECT_EQ(taken.bindings[0].id, 70u);
    EXPECT_EQ(taken.bindings[0].reg, 0u);
    EXPECT_EQ(taken.bindings[1].id, 6u);
    EXPECT_EQ(taken.bindings[1].reg, 6u);
}

TEST(DxShadAsmTest, MacrosExpandIntoTheProgramsRegisters)
{
    // A skinned key: the bone index first; then the world normal into r1
    // (its write mask dropped), fog into r2.x with linear fog (its scratch
    // register never the target, though the mask leaves r2 free), the texture
    // coordinates of the key's stages; macros and their operands vanish.
    DxShadKey key = Key(kXyzb1 | kNormal | 0x100, 0);
    key.word[DX_SHAD_KEY_TEX_INDEX + 1] = 0;
    std::vector<uint32_t> program = D3dTokAssemble("vs_1_1\nmov r0, v0\nmov oD0, r1\nmov oFog.x, r2.x\n");
    program.insert(program.end() - 1, {0xF003, 0x1, 0x80010001, 0xF000, 0x3, 0x80010002, 0xF001, 0x7});
    const Built b = Vertex(program, {}, key);
    ASSERT_EQ(b.ok, 1u);
    EXPECT_TRUE(InOrder(b.listing, {"mul r0.x, v2.z, c74.x", "mov a0.x, r0.x", "mov r0, v0", "mov oD0, r1",
                                    "mov oFog.x, r2.x", "dp3 r1.x, v3, c[a0.x + 75]", "dp3 r1.z, v3, c[a0.x + 77]",
                                    "dp3 r1.w, r1, r1", "rsq r1.w, r1.w", "mul r1.xyz, r1, r1.w",
                                    "dp4 r3.z, v0, c12", "mad r2.x, -r3.z, c67.z, c67.w", "mov oT0.xy, v7",
                                    "mov oT1.xy, v7"}));
    // Only the macros' fixed constants are bound, at their own registers.
    for (const DxShadBinding& x : b.bindings)
        EXPECT_EQ(x.id, x.reg);
    EXPECT_EQ(b.groups, uint32_t(DX_SHAD_GROUP_WORLD_VIEW));
    // Without a material the coordinates macro writes nothing.
    key.word[DX_SHAD_KEY_PROGRAM] = 7;
    const DxShadProgram p{uint32_t(program.size() * 4), program.data(), 0, nullptr};
    Built bare;
    ASSERT_EQ(DxShadAsmBuild(0, key, 0, &p, &bare.tokens, &bare.bindings, &bare.groups), 1u);
    EXPECT_EQ(D3dTokListing(bare.tokens, 8).find("oT"), std::string::npos);
}

TEST(DxShadAsmTest, ProgramsBreakingALimitAreRefused)
{
    const std::vector<uint32_t> vs = D3dTokAssemble("vs_1_1\nmov oD0, c0\n");
    const std::vector<uint32_t> ps = D3dTokAssemble("ps_1_1\nmov r0, c0\n");
    std::vector<uint32_t> wrongVersion = vs;
    wrongVersion[0] = 0xFFFE0100;
    std::vector<uint32_t> noEnd(vs.begin(), vs.end() - 1);
    std::vector<uint32_t> strayParameter = WithMacro(vs, {0x800F0000}, true);
    std::string many = "ps_1_1\nmov r0, c0\n";
    std::vector<const char*> nine;
    static const char* const kNine[] = {"grWorldT0", "grWorldT1", "grWorldT2", "grViewT0", "grViewT1",
                                        "grViewT2",  "grFogColor", "grFogParams", "grCamera"};
    for (int i = 1; i < 9; ++i)
        many += "add r0, r0, c" + std::to_string(i) + "\n";
    for (const char* n : kNine)
        nine.push_back(n);
    std::string vmany = "vs_1_1\nmov r0, c0\n";
    std::vector<std::string> vnames;
    std::vector<const char*> vnamePtrs;
    for (int i = 1; i < 76; ++i)
        vmany += "add r0, r0, c" + std::to_string(i) + "\n";
    for (int i = 0; i < 76; ++i)
        vnames.push_back("shadAsmMany" + std::to_string(i));
    for (const std::string& n : vnames)
        vnamePtrs.push_back(n.c_str());
    DxShadKey eightSets = Key(kXyz | 0x800);
    DxShadKey farSet = Key(kXyz | 0x100);
    farSet.word[DX_SHAD_KEY_TEX_INDEX + 1] = 9;

    LogAddSink(Record);
    const struct {
        const char* what;
        Built built;
    } cases[] = {
        {"version", Vertex(wrongVersion, {"grOne"}, Key(kXyz))},
        {"end token", Vertex(noEnd, {"grOne"}, Key(kXyz))},
        {"instruction layout", Vertex(strayParameter, {"grOne"}, Key(kXyz))},
        {"names", Vertex(vs, {}, Key(kXyz))},
        {"temporaries", Vertex(WithMacro(vs, {0xF000, 0xFFFFFFFF, 0x800F0000}), {"grOne"}, Key(kXyz, 0))},
        {"vertex constants", Vertex(D3dTokAssemble(vmany), vnamePtrs, Key(kXyz))},
        {"pixel constants", Pixel(D3dTokAssemble(many), nine)},
        {"macro in a pixel program", Pixel(WithMacro(ps, {0xF002, 0, 0x800F0000}), {"grOne"})},
        {"texture sets", Fixed(eightSets, 1)},
        {"texture set past v15", Fixed(farSet, 1)},
    };
    LogRemoveSink(Record);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.built.ok, 0u);
        EXPECT_TRUE(c.built.tokens.empty());
        EXPECT_TRUE(c.built.bindings.empty());
    }
    size_t lines = 0;
    for (const std::u16string& l : g_logged)
        lines += l.rfind(u"DxShadAsm: ", 0) == 0;
    EXPECT_EQ(lines, std::size(cases));
    // The same limits met exactly are accepted: 8 pixel constants.
    EXPECT_EQ(Pixel(D3dTokAssemble("ps_1_1\nmov r0, c0\n"), {"grOne"}).ok, 1u);
}

}  // namespace
