// What generated programs compute: lit colours, fog, clip position and
// generated texture coordinates of eight sample vertices, from d3dtok.py's
// interpreter of the program against numpy formulas of the lighting and
// texture-coordinate rules (vsref.py).

#include "Engine/Dx9/Dx9ShaderGen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Dx9/Tests/Dx9ShaderTestUtil.h"

namespace {

struct Case {
    const char* what;
    uint32_t options, format;
    std::vector<uint32_t> stages;
    std::string key;   // the scene's reading of it (vsref.py)
};

TEST(Dx9ShaderGenSemanticsTest, ProgramsComputeTheFormulas)
{
    constexpr uint32_t kLinear = 0 << 6, kHeight = 1 << 6, kNone = 2 << 6;
    constexpr uint32_t kLit = 2 | 2 << 3;   // two directional and two point lights
    const Case cases[] = {
        {"lit, linear fog", kLit | kLinear | 0x100, 0x2 | 0x10, {}, R"("dir":2,"point":2,"fog":0,"col0":1)"},
        {"lit, skinned over 3 bones, height fog", kLit | kHeight | 0x100, 0x6 | 0x10, {},
         R"("skinned":1,"dir":2,"point":2,"fog":1,"col0":1)"},
        {"diffuse colour is never lit", kLit | kLinear | 0x300, 0x2 | 0x10 | 0x40, {},
         R"("diffuse":1,"fog":0,"col0":1,"col1":1)"},
        {"both outputs, one directional light", 1 | kNone | 0x300, 0x2 | 0x10, {},
         R"("dir":1,"col0":1,"col1":1,"fog":2)"},
        {"second output only: light 0 skipped", kLit | kNone | 0x200, 0x2 | 0x10, {},
         R"("dir":2,"point":2,"col1":1,"fog":2)"},
        {"both outputs, several lights", kLit | kNone | 0x300, 0x6 | 0x10, {},
         R"("skinned":1,"dir":2,"point":2,"col0":1,"col1":1,"fog":2)"},
        {"N.V, wrapped diffuse, halved", kLit | kNone | 0x100 | 0x400 | 0x800 | 0x1000, 0x2 | 0x10, {},
         R"("dir":2,"point":2,"col0":1,"fog":2,"ndotv":1,"wrap":1,"halve":1)"},
        {"both outputs halved, N.V", kLit | kNone | 0x300 | 0x400 | 0x1000, 0x2 | 0x10, {},
         R"("dir":2,"point":2,"col0":1,"col1":1,"fog":2,"ndotv":1,"halve":1)"},
        {"generated coordinates", kNone, 0x2 | 0x10 | 0x100,
         {0x2B, 0x2C | 0x200, 0x28 | 0x2000, 0x8000, 0x2B | 0x10000 | 0x100},
         R"("fog":2,"tex":[["normal",0,3],["position",0,7],["reflect",0,3],["set",2,3],["normal",259,15]])"},
        // Every vector by space (source | space << 4), with a tangent frame,
        // then the same with the frame packed and the vertex skinned.
        {"vectors by space", kNone, 0x2 | 0x10 | 0x10000 | 0x20000,
         {0x38, 0x28, 0x18, 0x39, 0x29, 0x19},
         R"("fog":2,"tex":[["Vw",0,3],["Ve",0,3],["Vt",0,7],["Hw",0,7],["He",0,7],["Ht",0,7]])"},
        {"light and normal vectors by space", kNone, 0x2 | 0x10 | 0x10000 | 0x20000,
         {0x3A, 0x0A, 0x1A, 0x0B, 0x1B, 0x3B, 0x0C, 0x3C},
         R"("fog":2,"tex":[["Lw",0,7],["Lo",0,7],["Lt",0,7],["No",0,3],["Nt",0,3],["Nw",0,3],["Po",0,3],["Pw",0,3]])"},
        {"tangent vectors, packed frame, skinned", kNone, 0x6 | 0x40000, {0x18, 0x19, 0x1A, 0x0A, 0x3A},
         R"("skinned":1,"packed":1,"fog":2,"tex":[["Vt",0,7],["Ht",0,7],["Lt",0,7],["Lo",0,7],["Lw",0,7]])"},
        {"generated coordinates, skinned", kNone, 0x6 | 0x10 | 0x100, {0x2B, 0x28 | 0x2000},
         R"("skinned":1,"fog":2,"tex":[["normal",0,3],["reflect",0,3]])"},
        // World normal to colour 0, an empty stage, set 0.
        {"stage words to colour 0, texture outputs 0 and 1", kNone, 0x2 | 0x10 | 0x100, {0x3B | 0x20000, 0xFFFFFFFF, 0},
         R"("fog":2,"colour":["Nw"],"tex":[["zero",0,3],["set",0,3]])"},
    };
    std::vector<std::string> requests;
    for (const Case& c : cases) {
        std::vector<uint32_t> tokens;
        std::vector<Dx9ShaderGenConstant> map;
        Dx9ShaderGenBuild(&tokens, &map, c.options, c.format, uint32_t(c.stages.size()), c.stages.data(), 3);
        requests.push_back(R"({"dialect":9,"key":{)" + c.key + R"(},"tokens":)" + JsonWords(tokens) + R"(,"map":)" +
                           MapJson(map) + "}");
    }
    const std::vector<std::string> results = VsRef(requests);
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], "ok") << cases[i].what;
}

}  // namespace
