// Content models against a numpy reference of their geometry (frmodel.py),
// the named-texture cache, and the image lists' cells, sheets, materials,
// copies and extraction, read from the engine fake.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Gr/GrTex2d.h"
#include "TestSupport/KvTest.h"

namespace {

// The assertion must come from the image list source; the dot is escaped because the name is a
// pattern. The statement is variadic so that commas in it do not split it into more macro
// arguments.
#define EXPECT_IMAGE_LIST_ASSERTS(check, ...) KV_EXPECT_ASSERTS("FrImageList\\.cpp", check, __VA_ARGS__)

// The log sink is a plain function without a context argument, so the lines it catches go to a
// global. SetUp empties it for each test.
std::vector<std::string> g_log;

void CaptureLog(int32_t, const char16_t* text)
{
    // Each 16-bit unit is narrowed to one char, which keeps ASCII text such as the texture names
    // intact but not other characters.
    g_log.emplace_back(text, text + StrLenW(text));
}

// Fixture for models and image lists alike. It compares the number of live handles before and
// after each test, so a test must close every model, material, texture and list it obtains, or it
// fails in TearDown.
class FrModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Taken before the test opens anything, as the level to return to.
        m_handles = HandleLiveCount();
        GrFakeReset();
        g_log.clear();
        LogAddSink(CaptureLog);
    }
    void TearDown() override
    {
        LogRemoveSink(CaptureLog);
        // The cache keeps textures alive after their materials are closed, so it has to be emptied
        // before the handles are counted.
        FrFlushTextureCache();
        EXPECT_EQ(FrTextureCacheCount(), 0u);
        EXPECT_EQ(HandleLiveCount(), m_handles) << "a model, material, texture or list was left open";
    }
    uint32_t m_handles = 0;
};

// Runs the reference over the requests, one row of numbers per request.
std::vector<std::vector<double>> Reference(const std::string& requests)
{
    // The script is read from the source tree. If it cannot be opened, the text stays empty and
    // nothing is reported here; the caller's check on the number of rows has to notice the lack of
    // results.
    std::ifstream file(KV_SOURCE_DIR "/Engine/Controls/Tests/frmodel.py");
    std::stringstream script;
    script << file.rdbuf();
    std::istringstream lines(KvRunPython(script.str(), requests));
    std::vector<std::vector<double>> rows;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream numbers(line);
        // A row is added for every line, even one without numbers, so row i keeps belonging to
        // request i. Reading a row stops at the first text that is not a number.
        rows.emplace_back();
        for (double v; numbers >> v;) rows.back().push_back(v);
    }
    return rows;
}

const GrFakeGeoset& GeosetOf(HGrModel model)
{
    // Goes from the handle to the fake's id, then to the model's record and its first geoset.
    // at(0) throws if the model has no geoset, which fails the test instead of reading past the
    // end.
    const GrFakeModel& record = GrFakeModelRec(GrFakeIdOf(model));
    return GrFakeGeosetRec(record.geosets.at(0));
}

// The distinct (x, y, u, v) of the vertices the triangles use, rounded as the
// reference prints them.
std::vector<double> Corners(const GrFakeGeoset& geoset)
{
    // The set merges corners shared by several triangles and sorts them by x, y, u and v, so the
    // result does not depend on vertex order. The reference rows must come in the same sorted
    // order.
    std::set<std::array<double, 4>> corners;
    // Walking the indices instead of the vertices leaves out vertices that no triangle uses.
    for (uint16_t i : geoset.indices) {
        const float* const v = &geoset.vertices[i * 5];
        std::array<double, 4> c;
        // A vertex is five floats, and the one at offset 2 is skipped: k = 0, 1, 2, 3 reads
        // offsets 0, 1, 3, 4. Rounding to five decimals lets corners that differ only by float
        // noise fall together in the set.
        for (int k = 0; k < 4; ++k) c[k] = std::round(double(v[k == 0 ? 0 : k == 1 ? 1 : k + 1]) * 1e5) / 1e5;
        corners.insert(c);
    }
    std::vector<double> out;
    for (const auto& c : corners) out.insert(out.end(), c.begin(), c.end());
    return out;
}

// The signed areas of the triangles (x, y).
std::vector<double> Areas(const GrFakeGeoset& geoset)
{
    std::vector<double> areas;
    // Testing t + 2 against the size skips an incomplete last triangle and cannot wrap around when
    // there are no indices.
    for (size_t t = 0; t + 2 < geoset.indices.size(); t += 3) {
        const float* a = &geoset.vertices[geoset.indices[t] * 5];
        const float* b = &geoset.vertices[geoset.indices[t + 1] * 5];
        const float* c = &geoset.vertices[geoset.indices[t + 2] * 5];
        // Half the cross product of the two edges from a. The sign tells the winding: (0, 0), (32,
        // 0), (0, 16) gives +256, and the same corners in the opposite order give -256.
        areas.push_back(0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])));
    }
    return areas;
}

std::string Join(const std::vector<double>& v)
{
    std::ostringstream out;
    for (double x : v) out << x << ' ';
    return out.str();
}

TEST_F(FrModel, GeometryMatchesTheReference)
{
    struct Case {
        const char* what;
        std::string request;
        std::function<HGrModel()> make;
        // Worked out by hand from the rectangle, independently of the reference: 100 x 50 = 5000
        // for the first case.
        double area;   // the rectangle's, which the triangles must cover
    };
    const uint32_t tex32[2] = {32, 32};
    const uint32_t tex64[2] = {64, 32};
    const HGrMaterial material = FrTextureMaterial(u"Frame.tga", 0, 0);
    ASSERT_NE(material, nullptr);
    auto nine = [&](std::array<float, 4> r, std::array<float, 4> insets) {
        // The inner lambda copies the rectangle and insets, because they are parameters of `nine`
        // and are gone by the time the case is made.
        return [=] { return FrModelNineGrid(r.data(), insets.data(), u"Border.tga", tex32, 0, 0); };
    };
    // Each request line must repeat the numbers its factory uses, since nothing else ties the two
    // together. Insets are left, bottom, right, top. The narrow case has 8 + 24 = 32 of borders in
    // a width of 10, the low one 5 + 15 = 20 in a height of 12, and the mirrored one still covers
    // 100 x 60.
    const std::vector<Case> cases = {
        {"quad", "quad 10 20 110 70 0.25 0.125 0.75 0.625",
         [&] {
             const float r[4] = {10, 20, 110, 70}, a[2] = {0.25f, 0.125f}, b[2] = {0.75f, 0.625f};
             return FrModelQuad(r, a, b, material);
         },
         5000},
        {"texture quad, source 0..32 of 64 texels", "texquad 0 0 32 16 64 32 0 0 32 16",
         [&] {
             const float r[4] = {0, 0, 32, 16}, pos[2] = {0, 0}, size[2] = {32, 16};
             return FrModelTextureQuad(r, u"Skin.tga", tex64, pos, size, 0, 0);
         },
         512},
        {"nine-grid, borders fit", "nine 0 0 100 60 8 8 8 8 32 32", nine({0, 0, 100, 60}, {8, 8, 8, 8}), 6000},
        {"nine-grid, bottom 5 top 15 (mended)", "nine 0 0 100 60 8 5 8 15 32 32", nine({0, 0, 100, 60}, {8, 5, 8, 15}),
         6000},
        {"nine-grid narrower than l + r", "nine 0 0 10 60 8 5 24 15 32 32", nine({0, 0, 10, 60}, {8, 5, 24, 15}), 600},
        {"nine-grid lower than b + t", "nine 0 0 100 12 8 5 8 15 32 32", nine({0, 0, 100, 12}, {8, 5, 8, 15}), 1200},
        {"nine-grid mirrored (x0 > x1)", "nine 100 0 0 60 8 5 20 15 32 32", nine({100, 0, 0, 60}, {8, 5, 20, 15}),
         6000},
    };
    std::string requests;
    // All requests go to Python in one run, in case order, so that rows and cases share an index.
    for (const Case& c : cases) requests += c.request + "\n";
    const auto rows = Reference(requests);
    // Has to stop the test, since the loop indexes the rows by case.
    ASSERT_EQ(rows.size(), cases.size()) << "python3 with numpy is needed";
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const HGrModel model = cases[i].make();
        ASSERT_NE(model, nullptr) << GrFakeDump();
        const GrFakeGeoset& geoset = GeosetOf(model);
        EXPECT_EQ(geoset.format, 0x101u);
        const std::vector<double> corners = Corners(geoset);
        // A difference in length means a missing or extra corner, at four numbers each. It ends
        // the test before the loop can read past the shorter list.
        ASSERT_EQ(corners.size(), rows[i].size()) << Join(corners) << "\nexpected " << Join(rows[i]);
        // Both sides are rounded to 1e-5, so equal values may still land one step apart; 2e-5
        // allows for that.
        for (size_t k = 0; k < corners.size(); ++k) EXPECT_NEAR(corners[k], rows[i][k], 2e-5) << "number " << k;
        // The triangles cover the rectangle once, all wound alike.
        const std::vector<double> areas = Areas(geoset);
        double total = 0;
        int positive = 0, negative = 0;
        for (double a : areas) {
            total += std::fabs(a);
            // Triangles thinner than the threshold count for neither side, so borders squeezed to
            // nothing do not disturb the winding check.
            positive += a > 1e-9;
            negative += a < -1e-9;
        }
        EXPECT_TRUE(positive == 0 || negative == 0) << positive << " and " << negative;
        // With one winding throughout, a gap would make the sum too small and an overlap would
        // make it too large.
        EXPECT_NEAR(total, cases[i].area, 1e-3);
        HandleClose(model);
    }
    HandleClose(material);
}

TEST_F(FrModel, QuadsKeepTheirIndexOrderAndEveryModelItsFrameSettings)
{
    const float rect[4] = {0, 0, 32, 16};
    const float uvA[2] = {0, 0}, uvB[2] = {1, 1}, pos[2] = {0, 0}, size[2] = {32, 16};
    const uint32_t tex[2] = {64, 32};
    const HGrMaterial material = FrTextureMaterial(u"Frame.tga", 3, 0);
    const HGrModel quad = FrModelQuad(rect, uvA, uvB, material);
    const HGrModel texQuad = FrModelTextureQuad(rect, u"Skin.tga", tex, pos, size, 0, 0);
    const float insets[4] = {4, 4, 4, 4};
    const HGrModel nine = FrModelNineGrid(rect, insets, u"Skin.tga", tex, 0, 0);
    const HGrModel outline = FrModelOutline(rect, 0xFF00FF00u, 0xFCFCFCFCu);
    // All four are needed below, where their records are looked up by handle.
    ASSERT_TRUE(quad && texQuad && nine && outline) << GrFakeDump();

    // The two triangles share the edge 1-2, so the vertices run in strip order. The texture quad
    // below shares 0-2 instead, with its vertices going round the rectangle. The corner comparison
    // of the reference test cannot see this difference.
    EXPECT_EQ(GeosetOf(quad).indices, (std::vector<uint16_t>{0, 2, 1, 1, 2, 3}));
    EXPECT_EQ(GeosetOf(texQuad).indices, (std::vector<uint16_t>{0, 2, 1, 0, 3, 2}));
    for (HGrModel model : {quad, texQuad, nine, outline}) {
        const GrFakeModel& record = GrFakeModelRec(GrFakeIdOf(model));
        EXPECT_EQ(record.tag, 1718775141u);
        EXPECT_EQ(record.layer, 6u);
        EXPECT_EQ(record.transform, 0u);
        // The expected matrix has 3 rows of 4: ones on the diagonal and zeros elsewhere, so the
        // model is neither moved, turned nor scaled.
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 4; ++c) EXPECT_EQ(record.transformMatrix.m[r][c], r == c ? 1.0f : 0.0f);
        }
        EXPECT_EQ(GrFakeMaterialRec(record.materials.at(0)).flags, 992u);
    }
    // The caller's material is used as it is; named textures get layer flags
    // 0x12 and the quads' 0x180.
    EXPECT_EQ(GrFakeModelRec(GrFakeIdOf(quad)).materials[0], GrFakeIdOf(material));
    const GrFakeMaterial& texMaterial = GrFakeMaterialRec(GrFakeModelRec(GrFakeIdOf(texQuad)).materials[0]);
    EXPECT_EQ(texMaterial.layerFlags, (std::vector<uint32_t>{0x192}));
    // Everything is closed before the counts below, which look for objects that outlive their
    // owners. Named textures are not counted there, as the cache may still hold them.
    for (HGrModel model : {quad, texQuad, nine, outline}) HandleClose(model);
    HandleClose(material);
    // The models released their geosets and the materials made for them.
    EXPECT_EQ(GrFakeLiveCount('g'), 0u);
    EXPECT_EQ(GrFakeLiveCount('m'), 0u);
    EXPECT_EQ(GrFakeLiveCount('a'), 0u);
}

TEST_F(FrModel, OutlineDashesFollowThePatternEveryThirtyTwoUnits)
{
    // The long edges are 64 / 32 = 2 pattern widths and the short ones 32 / 32 = 1, so the two
    // directions can be told apart in u.
    const float rect[4] = {10, 20, 74, 52};   // 64 x 32
    const HGrModel outline = FrModelOutline(rect, 0xFF123456u, 0xFCFCFCFCu);
    ASSERT_NE(outline, nullptr);
    const GrFakeModel& model = GrFakeModelRec(GrFakeIdOf(outline));
    const GrFakeMaterial& material = GrFakeMaterialRec(model.materials.at(0));
    EXPECT_EQ(material.ops, (std::vector<uint32_t>{7}));
    const GrFakeTexture& pattern = GrFakeTextureRec(material.textures.at(0));
    ASSERT_EQ(pattern.pixels.size(), 32u * 32u);
    // Every 8 texels: a gap of 2, then a dash of 6; every row alike.
    for (uint32_t row : {0u, 31u}) {
        // Texel i follows bit i of the pattern, lowest bit first: each byte 0xFC has its two low
        // bits clear, which gives the two empty texels, and six bits set, which take the outline's
        // colour.
        for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(pattern.pixels[row * 32 + i], i % 8 < 2 ? 0u : 0xFF123456u) << i;
    }
    // One texel is one unit along each edge: u runs to length / 32.
    const GrFakeGeoset& geoset = GeosetOf(outline);
    float maxU = 0;
    // u is the fourth of a vertex's five floats, hence the step of 5 and the offset 3. The largest
    // one belongs to the 64-unit edges.
    for (size_t v = 0; v < geoset.vertices.size(); v += 5) maxU = std::max(maxU, geoset.vertices[v + 3]);
    EXPECT_FLOAT_EQ(maxU, 2.0f);
    HandleClose(outline);
}

TEST_F(FrModel, TexturesAreCachedByNameIgnoringCaseAndMissingOnesAddNothing)
{
    const HGrMaterial a = FrTextureMaterial(u"Skin.tga", 0, 0);
    const HGrMaterial b = FrTextureMaterial(u"skin.TGA", 0, 0);
    // Two materials, one load: the second name differs only in case and finds the first entry.
    EXPECT_EQ(GrFakeCallsOf("GrTextureLoad").size(), 1u);
    EXPECT_EQ(FrTextureCacheCount(), 1u);
    EXPECT_EQ(GrFakeMaterialRec(GrFakeIdOf(a)).textures, GrFakeMaterialRec(GrFakeIdOf(b)).textures);
    // Closing both materials does not empty the cache; the count checked after the failed load is
    // still 1.
    HandleClose(a);
    HandleClose(b);

    // The name is set to fail in one spelling and requested in another, so the failure too has to
    // hold whatever the case.
    GrFakeFailTexture(u"Missing.tga");
    const float rect[4] = {0, 0, 8, 8}, pos[2] = {0, 0}, size[2] = {8, 8};
    const uint32_t tex[2] = {8, 8};
    EXPECT_EQ(FrModelTextureQuad(rect, u"MISSING.tga", tex, pos, size, 0, 0), nullptr);
    EXPECT_EQ(GrFakeCount('m'), 0u);
    EXPECT_EQ(FrTextureCacheCount(), 1u);
    // The message must name the texture in the spelling the caller used.
    EXPECT_TRUE(std::any_of(g_log.begin(), g_log.end(), [](const std::string& line) {
        return line.find("MISSING.tga") != std::string::npos;
    }));

    FrFlushTextureCache();
    // Nothing else holds a texture at this point, because both materials were closed above, so the
    // flush releases the last one.
    EXPECT_EQ(GrFakeLiveCount('t'), 0u);
    HandleClose(FrTextureMaterial(u"SKIN.tga", 0, 0));
    // The three loads are Skin, the failed Missing, which counts as a call too, and Skin again
    // after the flush.
    EXPECT_EQ(GrFakeCallsOf("GrTextureLoad").size(), 3u) << "a flush loads again";
}

// Image lists -----------------------------------------------------------------------------------

using FrImageList = FrModel;

// One list of recorded numbers per call of `fn`, in call order. For GrTextureCreate it starts with
// the new texture's id, for GrTextureBlt with the destination's, followed by the destination x and
// y.
std::vector<std::vector<uint64_t>> IdsOf(const char* fn)
{
    std::vector<std::vector<uint64_t>> out;
    for (const GrFakeCall& call : GrFakeCallsOf(fn)) out.push_back(call.ids);
    return out;
}

TEST_F(FrImageList, CellsLieOnSheetsByIndex)
{
    // 56 x 56 cells: 64 x 64 sheets of one cell; cell 3 on sheet 3 at (0, 0).
    const uint32_t cell56[2] = {56, 56};
    const HFrameImageList single = FrImageListCreateEx(IMG_FORMAT_ARGB_8888, 0, 0, cell56);
    // Fresh cells are numbered from 0 upwards. A cell has to be handed out before it is written or
    // read.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(FrImageListAllocCell(single), uint32_t(i));
    const uint32_t origin[2] = {0, 0};
    const ImgSize sourceSize = {64, 64};
    const HGrTexture source = GrTextureCreate(IMG_FORMAT_ARGB_8888, &sourceSize, 0, 0);
    FrImageListBlit(single, 3, source, origin, 0, 1);
    // One texture is the source made above, the other sheet 3. Sheets are created on the first
    // write to one of their cells, so handing out cells 0 to 2 made none.
    ASSERT_EQ(IdsOf("GrTextureCreate").size(), 2u) << GrFakeDump();
    EXPECT_EQ(IdsOf("GrTextureCreate")[1], (std::vector<uint64_t>{2, IMG_FORMAT_ARGB_8888, 64, 64, 0x70}));
    // The destination (0, 0), the cell-sized source rectangle, blend bit 1.
    ASSERT_EQ(IdsOf("GrTextureBlt").size(), 1u);
    // A copy, since IdsOf returns a temporary. Entry 3 is left out of the two comparisons that
    // follow.
    const std::vector<uint64_t> blt = IdsOf("GrTextureBlt")[0];
    EXPECT_EQ(std::vector<uint64_t>(blt.begin() + 1, blt.begin() + 3), (std::vector<uint64_t>{0, 0}));
    EXPECT_EQ(std::vector<uint64_t>(blt.begin() + 4, blt.end()), (std::vector<uint64_t>{0, 0, 56, 56, 0, 1}));
    float uvSize[2], uvOrigin[2];
    const HGrMaterial sheet3 = FrImageListGetCell(single, 3, uvSize, uvOrigin);
    ASSERT_NE(sheet3, nullptr);
    // The uvs start half a texel inside the cell and end half a texel before its far edge, so the
    // size is 56 - 1 = 55 texels. This keeps filtering from reaching into whatever lies beside the
    // cell.
    EXPECT_FLOAT_EQ(uvOrigin[0], 0.5f / 64);
    EXPECT_FLOAT_EQ(uvSize[0], 55.0f / 64);
    // Cell 2's sheet was never written: no material.
    EXPECT_EQ(FrImageListGetCell(single, 2, uvSize, uvOrigin), nullptr);
    HandleClose(sheet3);
    HandleClose(single);

    // A 256 x 256 sheet of 64 x 64 cells: 16 cells; cell 5 at (64, 64) of
    // sheet 0, cell 16 at (0, 0) of sheet 1; uvs half a texel inside.
    const uint32_t cell64[2] = {64, 64}, sheet256[2] = {256, 256};
    // The named texture serves as sheet 0, and the last argument says that 17 cells, 0 to 16, are
    // already in use. A sheet has 256 / 64 = 4 cells per row, so cell 5 lies in column 5 % 4 = 1
    // and row 5 / 4 = 1.
    const HFrameImageList grid =
        FrImageListCreate(IMG_FORMAT_ARGB_8888, 2, 0, cell64, sheet256, u"Icons.tga", 17);
    EXPECT_EQ(FrImageListAllocCell(grid), 17u) << "cells already painted are not handed out again";
    // Set before the cell is fetched, as the material checked below has to carry both values.
    FrImageListSetMaterialParams(grid, 0x4, 9);
    const HGrMaterial m5 = FrImageListGetCell(grid, 5, uvSize, uvOrigin);
    EXPECT_FLOAT_EQ(uvOrigin[0], 64.5f / 256);
    EXPECT_FLOAT_EQ(uvOrigin[1], 64.5f / 256);
    EXPECT_FLOAT_EQ(uvSize[0], 63.0f / 256);
    EXPECT_FLOAT_EQ(uvSize[1], 63.0f / 256);
    const GrFakeMaterial& material = GrFakeMaterialRec(GrFakeIdOf(m5));
    // 0x3E0, the 992 the models' materials have, with the 0x4 set above added.
    EXPECT_EQ(material.flags, 0x3E4u);
    EXPECT_EQ(material.sortOrder, 9u);
    EXPECT_EQ(material.ops, (std::vector<uint32_t>{2}));
    EXPECT_EQ(material.layerFlags, (std::vector<uint32_t>{0x180}));
    EXPECT_EQ(GrFakeTextureRec(material.textures.at(0)).name, u"Icons.tga");
    // Cell 16 is the first of sheet 1 (16 / 16 = 1, remainder 0). Sheet 1 does not exist yet, so
    // this write creates it.
    FrImageListBlit(grid, 16, source, origin, 0, 0);
    const std::vector<uint64_t> blt16 = IdsOf("GrTextureBlt").back();
    EXPECT_EQ(blt16[1], 0u);
    EXPECT_EQ(blt16[2], 0u);
    EXPECT_NE(blt16[0], material.textures.at(0)) << "sheet 1 is a texture of its own";
    EXPECT_EQ(IdsOf("GrTextureCreate").back(), (std::vector<uint64_t>{blt16[0], IMG_FORMAT_ARGB_8888, 256, 256, 0x70}));
    const HGrMaterial m16 = FrImageListGetCell(grid, 16, uvSize, uvOrigin);
    EXPECT_FLOAT_EQ(uvOrigin[0], 0.5f / 256);
    EXPECT_NE(GrFakeIdOf(m16), GrFakeIdOf(m5));
    // Each fetched material is a handle of the caller's own and has to be closed besides the list.
    HandleClose(m5);
    HandleClose(m16);
    HandleClose(grid);
    HandleClose(source);
}

TEST_F(FrImageList, FreedCellsAreReusedLastFirstAndChecked)
{
    const uint32_t cell[2] = {16, 16};
    const HFrameImageList list = FrImageListCreateEx(IMG_FORMAT_ARGB_8888, 0, 0, cell);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(FrImageListAllocCell(list), i);
    // Freed cells form a stack: after freeing 1 and then 0, the next requests give 0, then 1, and
    // only then the new cell 3.
    FrImageListFreeCell(list, 1);
    FrImageListFreeCell(list, 0);
    EXPECT_EQ(FrImageListAllocCell(list), 0u);
    EXPECT_EQ(FrImageListAllocCell(list), 1u);
    EXPECT_EQ(FrImageListAllocCell(list), 3u);
    FrImageListFreeCell(list, 2);
    // Cell 2 was freed one line earlier, so a second free must assert instead of putting it on the
    // stack twice.
    EXPECT_IMAGE_LIST_ASSERTS("image list cell not handed out", FrImageListFreeCell(list, 2));
    float uv[2], origin[2];
    // Cells 0 to 3 are the only ones ever handed out, so 9 lies outside the range.
    EXPECT_IMAGE_LIST_ASSERTS("image list cell not handed out", FrImageListGetCell(list, 9, uv, origin));
    HandleClose(list);
}

TEST_F(FrImageList, TwoLayersShareCellsAndExtractionCombinesThem)
{
    const uint32_t cell[2] = {24, 24};
    const HFrameImageList list = FrImageListCreateEx(IMG_FORMAT_ARGB_8888, 1, 0x2, cell);
    // The list starts with one layer (operation 1, flags 0x2) and gets its second here (operation
    // 5, flags 0x4). Two is the limit, so the next attempt has to assert.
    FrImageListAddLayer(list, IMG_FORMAT_ARGB_8888, 5, 0x4);
    EXPECT_IMAGE_LIST_ASSERTS("image list has two layers already", FrImageListAddLayer(list, IMG_FORMAT_ARGB_8888, 5, 0));
    const uint32_t c = FrImageListAllocCell(list);
    const ImgSize size = {32, 32};
    const HGrTexture picture = GrTextureCreate(IMG_FORMAT_ARGB_8888, &size, 0, 0);
    const HGrTexture mask = GrTextureCreate(IMG_FORMAT_ARGB_8888, &size, 0, 0);
    const uint32_t origin[2] = {0, 0};
    // The last argument selects the layer through bit 2: 0 writes layer 0, and the later write
    // with 2 goes to layer 1.
    FrImageListBlit(list, c, picture, origin, 0, 0);
    float uv[2], uvOrigin[2];
    const HGrMaterial first = FrImageListGetCell(list, c, uv, uvOrigin);
    // Only layer 0 has been written, so the material has just that one texture although the list
    // has two layers.
    EXPECT_EQ(GrFakeMaterialRec(GrFakeIdOf(first)).textures.size(), 1u);
    // Layer 1's first write makes its sheet and drops the sheet's material.
    FrImageListBlit(list, c, mask, origin, 0, 2);
    // Fetched anew, because the earlier material was built without layer 1. The test still owns
    // `first` and closes both.
    const HGrMaterial both = FrImageListGetCell(list, c, uv, uvOrigin);
    const GrFakeMaterial& material = GrFakeMaterialRec(GrFakeIdOf(both));
    EXPECT_EQ(material.ops, (std::vector<uint32_t>{1, 5}));
    // Each layer's own flags joined with 0x180: 0x2 gives 0x182 and 0x4 gives 0x184.
    EXPECT_EQ(material.layerFlags, (std::vector<uint32_t>{0x182, 0x184}));
    HandleClose(first);
    HandleClose(both);

    // Forgets the calls and counts so far, so the ids start again at 1 and the sequence below
    // holds only what the extraction does.
    GrFakeReset();
    const HGrTexture extracted = FrImageListExtractCell(list, c, uv, uvOrigin);
    ASSERT_NE(extracted, nullptr);
    // The 24-texel cell comes out on a 32 x 32 texture, again half a texel inside: 24 - 1 = 23
    // texels of 32.
    EXPECT_FLOAT_EQ(uvOrigin[0], 0.5f / 32);
    EXPECT_FLOAT_EQ(uv[0], 23.0f / 32);
    // Result 1 and scratch 2; layer 0 then layer 1 through the scratch
    // texture, copied over the result with options 0 and 1.
    std::vector<std::string> sequence;
    // Only blits and copies are kept, each with its destination id and, for copies, the option in
    // entry 4. Their order matters, since both layers pass through the same scratch texture.
    for (const GrFakeCall& call : GrFakeCalls()) {
        if (call.fn == "GrTextureBlt") sequence.push_back("blt " + std::to_string(call.ids[0]));
        if (call.fn == "GrTextureCopy")
            sequence.push_back("copy " + std::to_string(call.ids[0]) + " option " + std::to_string(call.ids[4]));
    }
    EXPECT_EQ(sequence, (std::vector<std::string>{"blt 2", "copy 1 option 0", "blt 2", "copy 1 option 1"}))
        << GrFakeDump();
    // The one left is the extracted texture; those made before the reset are no longer counted.
    EXPECT_EQ(GrFakeLiveCount('t'), 1u) << "the scratch texture is released";
    HandleClose(extracted);

    // Copying a cell between lists of one cell size goes into the chosen layer.
    const HFrameImageList other = FrImageListCreateEx(IMG_FORMAT_ARGB_8888, 0, 0, cell);
    const uint32_t d = FrImageListAllocCell(other);
    // The destination list and cell come first, then the source list and cell, then the layer.
    FrImageListCopyCell(other, d, list, c, 0);
    EXPECT_EQ(GrFakeCallsOf("GrTextureBlt").back().ids[8], 0u);
    const uint32_t cell32[2] = {32, 32};
    const HFrameImageList wider = FrImageListCreateEx(IMG_FORMAT_ARGB_8888, 0, 0, cell32);
    // The destination cell is a valid one, so the differing sizes, 32 against 24, are all that is
    // left to assert.
    const uint32_t w = FrImageListAllocCell(wider);
    EXPECT_IMAGE_LIST_ASSERTS("image lists of different cell sizes", FrImageListCopyCell(wider, w, list, c, 0));
    HandleClose(wider);
    HandleClose(other);
    HandleClose(list);
    // The source textures stay the test's own after being blitted and have to be closed too, or
    // the handle count in TearDown would not match.
    HandleClose(picture);
    HandleClose(mask);
}

} // namespace
