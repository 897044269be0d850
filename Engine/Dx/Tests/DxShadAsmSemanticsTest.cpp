// What the fixed programs compute: clip position (on the far plane too),
// lit colours (single and dual output), linear fog and haze, generated
// texture coordinates, of eight sample vertices, from d3dtok.py's
// interpreter (Direct3D 8 dialect) against numpy formulas
// (Engine/Dx9/Tests/vsref.py).

#include "Engine/Dx/DxShadAsm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Dx/Tests/DxShadTestUtil.h"

namespace {

// One row describes the same program twice: as key fields for the assembler and as JSON for the
// reference. Nothing derives one from the other, so change both together.
struct Case {
    const char* what;
    // materialSet must be nonzero in rows that expect texture coordinates, since without a
    // material the program writes none.
    uint32_t fvf, haze, dir, point, dual, caps, materialSet;
    // Entry k belongs to stage k. Both lists need the same length, because the loop over texIndex
    // also indexes texFlags.
    std::vector<uint32_t> texIndex, texFlags;
    // JSON members without the outer braces, which the request adds.
    std::string key;
    uint32_t far = 0;   // key word 5: on the far plane
};

// Builds a program for each case, sends them all to the reference in one batch, then expects "ok"
// for each answer.
TEST(DxShadAsmSemanticsTest, FixedProgramsComputeTheFormulas)
{
    const Case cases[] = {
        {"lit, linear fog", 0x2 | 0x10, 0, 2, 2, 0, 0, 0, {}, {}, R"("dir":2,"point":2,"fog":0)"},
        {"lit, dual, haze, skinned (D3DCOLOR index)", 0x6 | 0x10, 1, 2, 2, 1, 0, 0, {}, {},
         R"("skinned":1,"dir":2,"point":2,"fog":1,"dual":1)"},
        {"skinned (UBYTE4 index), directional only, dual", 0x6 | 0x10, 2, 2, 0, 1, DX_SHAD_CAPS_UBYTE4, 0, {}, {},
         R"("skinned":1,"ubyte4":1,"dir":2,"fog":2,"dual":1)"},
        {"unlit with a diffuse colour", 0x2 | 0x40, 2, 0, 0, 0, 0, 0, {}, {}, R"("diffuse":1,"fog":2)"},
        {"on the far plane, lit", 0x2 | 0x10, 0, 2, 2, 0, 0, 0, {}, {}, R"("dir":2,"point":2,"fog":0,"far":1)", 1},
        {"on the far plane, skinned", 0x6 | 0x10, 2, 0, 0, 0, 0, 0, {}, {}, R"("skinned":1,"fog":2,"far":1)", 1},
        {"generated coordinates", 0x2 | 0x10 | 0x100, 2, 0, 0, 0, 0, 1, {0x10000, 0x20001, 0x30002, 0},
         {0, 0, 0x103, 2}, R"("fog":2,"tex":[["normal",0,3],["position",0,3],["reflect",259,15],["set",2,3]])"},
        {"generated coordinates, skinned", 0x6 | 0x10 | 0x100, 2, 0, 0, 0, 0, 1, {0x10000, 0x30001}, {0, 0},
         R"("skinned":1,"fog":2,"tex":[["normal",0,3],["reflect",0,3]])"},
        {"stage 2 from set 0, stage 1 without a set", 0x2 | 0x100, 2, 0, 0, 0, 0, 1, {0, 1, 0}, {0, 0, 0},
         R"("fog":2,"tex":[["set",0,3],["one",0,3],["set",0,3]])"},
    };
    std::vector<std::string> requests;
    for (const Case& c : cases) {
        DxShadKey key = DxShadTestKey(c.fvf, c.haze, c.dir, c.point);
        key.word[DX_SHAD_KEY_DUAL_LIGHT] = c.dual;
        key.word[DX_SHAD_KEY_FAR_PLANE] = c.far;
        // Stages past the end of the list keep what DxShadTestKey gave them. In "generated
        // coordinates" stage 2 gets flags 0x103, which its JSON spells as decimal 259.
        for (uint32_t k = 0; k < c.texIndex.size(); ++k) {
            key.word[DX_SHAD_KEY_TEX_INDEX + k] = c.texIndex[k];
            key.word[DX_SHAD_KEY_TEX_FLAGS + k] = c.texFlags[k];
        }
        std::vector<uint32_t> tokens;
        std::vector<DxShadBinding> bindings;
        uint32_t groups = 0;
        // The null program selects the fixed one. A failed build doesn't stop the loop, so
        // requests stay in step with cases.
        EXPECT_EQ(DxShadAsmBuild(c.caps, key, c.materialSet, nullptr, &tokens, &bindings, &groups), 1u);
        requests.push_back(R"({"dialect":8,"key":{)" + c.key + R"(},"tokens":)" + JsonWords(tokens) + R"(,"map":)" +
                           BindingsJson(bindings) + "}");
    }
    const std::vector<std::string> results = VsRef(requests);
    // Answers are matched to cases by position.
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], "ok") << cases[i].what;
}

}  // namespace
