// The sight build over the ground cover: two zones populated from their
// definitions hand their level-1 instances with a footprint to the sight
// build's sources (forward (0, 1, 0), their own up and scale, no key); the
// built chunk imports, no state call reaches a keyless instance, and 300
// random segments agree with Tools/SightChunk.py's scan of the hulls as it
// places the same sources.
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Map/MapParts.h"
#include "Engine/Map/Sight.h"
#include "Engine/Map/Tests/Zones/ZonesKit.h"
#include "Engine/Map/ZnCover.h"
#include "Engine/Map/ZnInt.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"

namespace {

// This 6144-unit square serves both as the zones' map rectangle and as the rectangle of the sight
// build, so the sources and the built chunk share one extent.
constexpr float kRect[4] = {0.0f, 0.0f, 6144.0f, 6144.0f};

// The grids are globals because the zones take a plain function pointer for them, which has no
// room for a fixture pointer. SetUp fills them again before each test.
std::vector<uint32_t> g_sightGrids[2][4];
const uint32_t* SightGrid(uint32_t set, uint32_t level) { return g_sightGrids[set][level].data(); }

// A cube of half size 8 with the flags: 9 solid only in state 1, else 8.
StHull Cube(uint32_t flags)
{
    // Each row is a plane as normal and offset, negative inside: the point (3, 0, 0) gives 3 - 8 =
    // -5 on the first plane, while (9, 0, 0) gives 1 and lies outside.
    return StHull{flags, {1, 0, 0, -8, -1, 0, 0, -8, 0, 1, 0, -8, 0, -1, 0, -8, 0, 0, 1, -8, 0, 0, -1, -8}};
}

// The hull callback given to StBloat. It assigns the list instead of appending, so hulls left in
// it from an earlier model do not carry over. The shapes must stay equal to the hulls table in the
// Python script below, or the two answers cannot be compared.
bool CoverHulls(const char16_t* model, std::vector<StHull>* hulls, void*)
{
    // b.mdl: a door hull (state 1 only) and a wall hull; the others a wall.
    *hulls = {Cube(8)};
    // The wall of half size 3 sits inside the door of half size 8, so the place where a segment
    // hits b.mdl tells whether the door counted as solid.
    if (std::u16string(model) == u"b.mdl")
        *hulls = {Cube(9), StHull{8, {1, 0, 0, -3, -1, 0, 0, -3, 0, 1, 0, -3, 0, -1, 0, -3, 0, 0, 1, -3, 0, 0, -1, -3}}};
    return true;
}

// The fixture describes the fake model files before the test creates its zones. a.mdl gets no
// entry, so the fake opens no collision stream for it, and e.mdl has a shape whose first size is
// 0; b, c and d share one ordinary shape.
struct ZnSightTest : ::testing::Test {
    Zones* zones = nullptr;
    void SetUp() override
    {
        g_modelFiles.clear();
        for (const char16_t* n : {u"b.mdl", u"c.mdl", u"d.mdl"}) g_modelFiles[n].shapes = {{1, 20.0f, 80.0f}};
        g_modelFiles[u"e.mdl"].shapes = {{1, 0.0f, 80.0f}};
        // Every bit is set at all four levels, with the width rounded up to whole 32-bit words:
        // level 0 takes 272 * 9 = 2448 words, level 3 takes 34 * 2 = 68.
        for (uint32_t l = 0; l < 4; ++l)
            for (auto& g : g_sightGrids) g[l].assign((272u >> l) * (((272u >> l) + 31) / 32), ~0u);
    }
    // Runs after a failed ASSERT too, and ZnDestroy accepts the null left when creation failed.
    void TearDown() override { ZnDestroy(zones); }
};

// The zones' export is checked first against the collected sources, then those sources are built
// into a chunk and imported. The same sources are written into a Python script, whose 300 answers
// are read back and compared one by one with StTestSegment.
TEST_F(ZnSightTest, GroundCoverThroughTheBuildAgreesWithTheToolsScan)
{
    zones = ZnCreate(kRect, 0);
    ASSERT_NE(zones, nullptr);
    zones->grid = SightGrid;
    const ZnLayerDesc layers[5] = {{0, 5.0f, 6.0f, 1.0f, 0.0f, 4, 1},  {0, 15.0f, 20.0f, 0.8f, 0.25f, 0, 1},
                                   {0, 30.0f, 40.0f, 0.8f, 0.0f, 1, 1}, {0, 60.0f, 70.0f, 1.0f, 0.5f, 4, 1},
                                   {0, 100.0f, 120.0f, 1.0f, 0.0f, 4, 1}};
    const float thresholds[5] = {1, 1, 1, 1, 1};
    const uint32_t flags[5] = {0x41, 0x841, 0x43, 0x41, 0x41};
    // An array rather than a pointer, with the zero after e.mdl written out: the literal's own
    // terminator then makes the second zero that ends the list.
    const char16_t names[] = u"a.mdl\0b.mdl\0c.mdl\0d.mdl\0e.mdl\0";
    ZnDef* def = ZnDefCreate(&zones->defs, 0, nullptr, 5, layers, thresholds, flags, names);
    ASSERT_NE(def, nullptr);
    // The outlines are kept well apart, x from 500 to 1500 and from 3000 to 4000, so that a
    // position's x alone tells its zone.
    const std::vector<Vec2> squares[2] = {{{500, 500}, {500, 1500}, {1500, 1500}, {1500, 500}},
                                          {{3000, 3500}, {3000, 4200}, {4000, 4200}, {4000, 3500}}};
    for (const auto& sq : squares) {
        ZnZone* zone = ZnZoneAdd(&zones->set, &zones->defs, def->id, uint32_t(sq.size()), sq.data(), 7, -50.0f, nullptr);
        ASSERT_NE(zone, nullptr);
        ZnZonePlace(&zones->set, zone);
    }
    const float focus[3] = {3072.0f, 3072.0f, -50.0f}, eye[3] = {3072.0f, 2500.0f, -600.0f};
    ZnUpdateView(zones, focus, eye);

    // The sources are the export of level 1 with the footprint filter.
    TArray<ZnExportRecord> exported;
    ZnExportInstances(zones, 1, 1, &exported);
    std::vector<StSource> sources;
    StCollectSources(nullptr, zones, &sources);
    // Must stop the test on a mismatch, because the loop below indexes both lists with one
    // counter.
    ASSERT_EQ(sources.size(), exported.Count());
    ASSERT_GT(sources.size(), 20u);
    bool inBoth[2] = {false, false};
    for (uint32_t i = 0; i < exported.Count(); ++i) {
        const ZnExportRecord& r = exported[i];
        const StSource& s = sources[i];
        EXPECT_EQ(s.model, std::u16string(r.model));
        EXPECT_EQ(s.key, -1);
        EXPECT_EQ(s.scale, r.scale);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(s.position[k], r.position[k]);
            EXPECT_EQ(s.up[k], r.up[k]);
        }
        EXPECT_EQ(s.forward[0], 0.0f);
        EXPECT_EQ(s.forward[1], 1.0f);
        EXPECT_EQ(s.forward[2], 0.0f);
        // The comparison is the index: x = 1200 marks entry 0, the first zone, and x = 3400 marks
        // entry 1.
        inBoth[s.position[0] > 2000.0f] = true;
    }
    EXPECT_TRUE(inBoth[0] && inBoth[1]);   // both zones give instances

    Array out;
    ArrayInit(&out);
    const uint8_t stored[9] = {0x54, 0x48, 0x47, 0x53, 2, 0, 0, 0, 255};
    ASSERT_TRUE(StBloat(9, stored, kRect, sources, CoverHulls, nullptr, &out));
    Sight* sight = StImport(out.count, static_cast<const uint8_t*>(out.data));
    // The built bytes are released before the first query, so the imported object has to stand
    // without them.
    ArrayFree(&out);
    ASSERT_NE(sight, nullptr);
    EXPECT_EQ(StInstanceCount(sight), uint32_t(sources.size()));
    // If the state did reach b.mdl's instances, their outer door cube would turn solid and hits
    // would land on half size 8 instead of the inner wall's 3.
    StSetState(sight, 0xFFFFFFFFu, 1);   // no instance has a key: nothing changes

    // The tool places the same sources and answers random segments.
    std::ostringstream script;
    script << "import SightChunk as S\nimport random\nsrc = [\n";
    for (const StSource& s : sources) {
        // The leading number is the key into the script's hulls table: 1 for b.mdl with door and
        // wall, 0 for the models with a wall alone.
        script << "(" << (s.model == u"b.mdl" ? 1 : 0) << ", [" << s.position[0] << ", " << s.position[1] << ", "
               << s.position[2] << "], [0.0, 1.0, 0.0], [" << s.up[0] << ", " << s.up[1] << ", " << s.up[2] << "], "
               << s.scale << "),\n";
    }
    script.precision(9);
    // The text opens with the bracket that closes the src list. Placement rows and segment ends
    // are rounded to 32-bit floats so that the tool works on values the engine can hold exactly.
    // The planes are already moved to world space, hence the identity rows in wi. Segments start
    // and end within 700 units of a zone's middle and within 2 of height -50, so some begin
    // outside the outline: 300 to 1700 against 500 to 1500. The fixed seed repeats the same set
    // each run.
    script << R"PY(]
def cube(h):
    return [(1.0, 0, 0, -h), (-1.0, 0, 0, -h), (0, 1.0, 0, -h), (0, -1.0, 0, -h), (0, 0, 1.0, -h), (0, 0, -1.0, -h)]
hulls = {0: [(8, cube(8))], 1: [(9, cube(8)), (8, cube(3))]}
wi, wm, rects = [], {}, []
ident = [1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0, 0]
for k, (m, p, f, u, sc) in enumerate(src):
    rows = S.placement_rows(p, f, u, sc)
    rows = [[float(np.float32(v)) for v in row] for row in rows]
    wi.append((k, ident, -1))
    wm[k] = [(fl, S.world_planes(pl, rows)) for fl, pl in hulls[m]]
    corners = [S.apply_rows(sum(rows, []), (x, y, z)) for x in (-8, 8) for y in (-8, 8) for z in (-8, 8)]
    rects.append([min(c[0] for c in corners) - 1, min(c[1] for c in corners) - 1,
                  max(c[0] for c in corners) + 1, max(c[1] for c in corners) + 1])
rng = random.Random(3)
with open(os.path.join(OUT, 'segments.txt'), 'w') as o:
    for q in range(300):
        zx, zy = rng.choice([(1000, 1000), (3500, 3850)])
        s = [float(np.float32(zx + rng.uniform(-700, 700))), float(np.float32(zy + rng.uniform(-700, 700))),
             float(np.float32(rng.uniform(-52, -48)))]
        e = [float(np.float32(zx + rng.uniform(-700, 700))), float(np.float32(zy + rng.uniform(-700, 700))),
             float(np.float32(rng.uniform(-52, -48)))]
        a = S.answer(wi, wm, rects, s, e, 0, {}, 0.0)
        o.write('%r %r %r %r %r %r %s\n' % (*s, *e, 'skip' if a is None else repr(a)))
)PY";
    // The Tools directory has to be on the path before the script's first line imports SightChunk.
    trntest::ToolRun run(std::string("sys.path.insert(0, '") + KV_SOURCE_DIR + "/Tools')\n" + script.str());
    ASSERT_TRUE(run.ok()) << "Tools/SightChunk.py with numpy";
    std::istringstream lines(run.Text("segments.txt"));
    std::string line;
    size_t checked = 0, hits = 0;
    while (std::getline(lines, line)) {
        std::istringstream l(line);
        float p[6];
        std::string want;
        for (float& v : p) l >> v;
        l >> want;
        // The tool gave no answer for this segment, so there is nothing to compare; the check on
        // the count below bounds how many may drop out this way.
        if (want == "skip")
            continue;
        const double expect = std::stod(want);
        float f = 0;
        const bool hit = StTestSegment(sight, Vec3{p[0], p[1], p[2]}, Vec3{p[3], p[4], p[5]}, 0, &f, 0.0f);
        // A negative answer from the tool means no hit. The fraction is compared only when both
        // sides report one.
        ASSERT_EQ(hit, expect >= 0.0) << line;
        if (hit)
            EXPECT_NEAR(f, expect, 1e-3) << line;
        ++checked;
        hits += hit;
    }
    // At least 281 of the 300 segments must be compared and 21 must hit; otherwise the loop could
    // pass by agreeing on misses alone.
    EXPECT_GT(checked, 280u);
    EXPECT_GT(hits, 20u);
    StDestroy(sight);
}

} // namespace
