// The Path chunk's unpacking over the real terrain, collision and props
// (their chunks written by Tests/path_unpack_fixtures.py): path maps built
// for the ground and a prop's walkable plane, the shortfall of degenerate
// props, seed snapping and refusals, portal descriptors, the checksum
// against python's zlib.crc32, the ground painted onto cells against a
// python rasteriser of the built trapezoids, and mutated stored chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Map/MapCollision.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/PathData.h"
#include "Engine/Map/PathFlood.h"
#include "Engine/Map/PathSearch.h"
#include "Engine/Map/PathUnpack.h"
#include "Engine/Map/Props.h"
#include "Engine/Terrain/MapIter.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"

namespace pathbloattest_kit {

using trntest::Bytes;
using trntest::LogCapture;

const uint32_t kKeys[4] = {1, 2, 3, 4};
// Names separated by zeros; the literal's own terminator adds an empty name after the last one,
// which marks the end of the list.
const char16_t kNames[] = u"plane.mdl\0box.mdl\0";

// The stored chunk: header, seeds, checksum, end (n overrides the count).
Bytes Stored(const std::vector<Vec2>& seeds, uint32_t checksum, int n = -1)
{
    // Builds the bytes in order: magic (4), version (1), a value (4), tag 7 with a 16-bit count
    // and the seeds, tag 14 with the checksum, then 0 and the end mark 255. With one seed that is
    // 27 bytes. Tests patch the result by offset, so a change of layout must be carried into them.
    Bytes b;
    auto put = [&](const void* p, size_t size) {
        const auto* c = static_cast<const uint8_t*>(p);
        b.insert(b.end(), c, c + size);
    };
    const uint32_t magic = PATH_MAGIC, value = 7;
    const uint8_t version = PATH_VERSION;
    put(&magic, 4);
    put(&version, 1);
    put(&value, 4);
    b.push_back(7);
    // A negative n means the true number of seeds; any other value lets a test announce more seeds
    // than follow.
    const uint16_t count = uint16_t(n < 0 ? int(seeds.size()) : n);
    put(&count, 2);
    put(seeds.data(), seeds.size() * sizeof(Vec2));
    b.push_back(14);
    put(&checksum, 4);
    b.push_back(0);
    b.push_back(255);
    return b;
}

class PathBloatTest : public ::testing::Test {
protected:
    // The Python fixtures are written once for the whole suite, because each test only reads them.
    static void SetUpTestSuite()
    {
        s_run = new trntest::ToolRun(std::string("sys.path.insert(0, '") + KV_SOURCE_DIR +
                                     "/Engine/Map/Tests')\nimport path_unpack_fixtures as F\nF.write(OUT)\n");
    }
    static void TearDownTestSuite()
    {
        delete s_run;
        s_run = nullptr;
    }

    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so the tests may use the terrain
        // and collision without checking them again.
        ASSERT_TRUE(s_run->ok());
        for (int i = 0; i < 4; ++i)
            map.params.rect[i] = kRect[i];
        terrain = TrnCreateEmpty(kRect, 0);
        // A steep cone (57 degrees) around vertex (26, 6), flat ground at
        // -100 elsewhere.
        for (uint32_t y = 0; y <= terrain->height; ++y)
            for (uint32_t x = 0; x <= terrain->width; ++x) {
                // Heights grow more negative upwards: the centre vertex stands at -550, a
                // neighbour one step away at -400, and from three steps on the ground stays at
                // -100. A rise of 150 over a 96-unit cell is the 57 degrees.
                const double d = std::hypot(double(x) - 26.0, double(y) - 6.0);
                if (d < 3.0)
                    *TrnGridAt(&terrain->maps.heights, x, y) = float(-100.0 - 150.0 * (3.0 - d));
            }
        const Bytes c = s_run->File("collision.bin");
        collision = MapCollisionParse(uint32_t(c.size()), c.data());
        ASSERT_NE(collision, nullptr);
    }
    void TearDown() override
    {
        TrnDestroy(terrain);
        MapCollisionDestroy(collision);
        for (Props* p : owned)
            PrDestroy(p);
    }

    // Returns null when the import fails and does not fail the test itself. A loaded set belongs
    // to the fixture and is freed in TearDown, so callers must not destroy it.
    Props* LoadProps(const char* file)
    {
        const Bytes b = s_run->File(file);
        Props* p = PrImport(&map, uint32_t(b.size()), b.data(), kNames, 1);
        if (p)
            owned.push_back(p);
        return p;
    }

    // Unpacks a stored chunk over the fixture's components; empty on
    // failure.
    Bytes Bloat(const Bytes& stored, const Props* props, uint32_t flags = 0x01000000)
    {
        // The top byte of the flags is also passed on its own as the first argument, 1 for the
        // default 0x01000000. An empty result stands for failure, so a test that expects success
        // checks empty() first.
        TArray<uint8_t> out;
        if (!PathBloat(flags >> 24, flags, kRect, uint32_t(stored.size()), stored.data(), terrain, props, nullptr,
                       collision, nullptr, &out))
            return {};
        return Bytes(out.Data(), out.Data() + out.count);
    }

    static constexpr float kRect[4] = {0, 0, 3072, 3072};
    static inline trntest::ToolRun* s_run = nullptr;
    MapContext map;
    ITerrain* terrain = nullptr;
    MapCollision* collision = nullptr;
    std::vector<Props*> owned;
};

struct FinderDeleter {
    void operator()(PathFinder* f) const
    {
        if (f)
            PathDestroy(f);
    }
};
using Finder = std::unique_ptr<PathFinder, FinderDeleter>;

Finder Import(const Bytes& b)
{
    // Holds null when the import refuses the chunk; otherwise the deleter destroys the finder at
    // the end of the scope.
    return Finder(PathImport(kKeys, uint32_t(b.size()), b.data(), nullptr));
}

TEST_F(PathBloatTest, PropsWithoutPlanesGiveOnePathMap)
{
    LogCapture log;
    const Bytes out = Bloat(Stored({{300, 1500}}, 0), LoadProps("props_none.bin"));
    ASSERT_FALSE(out.empty());
    const Finder f = Import(out);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->data->maps.size(), 1u);
    // The wall and the cone cut the ground into several pieces, so a handful of trapezoids would
    // mean that the obstacles were missed.
    EXPECT_GT(f->data->maps[0].trapezoidCount, 4u);
    EXPECT_FALSE(log.Has("pathing maps were built"));
}

TEST_F(PathBloatTest, APropOfDegenerateSegmentsFallsShort)
{
    LogCapture log;
    // The shortfall is fatal: the unpacking logs the degenerate segment and both counts, then
    // gives no chunk at all.
    EXPECT_TRUE(Bloat(Stored({{300, 1500}}, 0), LoadProps("props_degenerate.bin")).empty());
    EXPECT_TRUE(log.Has("Degenerate pathing segment at (600, 2800)"));
    EXPECT_TRUE(log.Has("This map has 3 pathable props but only 2 pathing maps were built. This can happen when there "
                        "are props that have nothing but degenerate pathing segments."));
}

TEST_F(PathBloatTest, RefusedStoredChunks)
{
    const Props* props = LoadProps("props_plane.bin");
    // Announces three seeds, 24 bytes, but only two and the seven closing bytes follow, so the
    // list runs past the end of the chunk.
    Bytes cut = Stored({{300, 1500}, {400, 1500}}, 0, 3);
    Bytes magic = Stored({{300, 1500}}, 0);
    magic[0] ^= 1;
    Bytes version = Stored({{300, 1500}}, 0);
    // Byte 4 is the version, straight after the four bytes of the magic.
    version[4] = 11;
    Bytes noEnd = Stored({{300, 1500}}, 0);
    noEnd.pop_back();
    Bytes noChecksum = Stored({{300, 1500}}, 0);
    // The last seven bytes are tag 14, the four checksum bytes, the 0 and the end mark. Putting
    // 255 back leaves a chunk that ends properly and lacks only its checksum.
    noChecksum.resize(noChecksum.size() - 7);
    noChecksum.push_back(255);
    struct Case {
        const char* name;
        Bytes stored;
        const char* line;
    };
    // Each row names a piece of the expected log line, so a chunk refused for some other reason
    // than the intended one still fails the test.
    const Case cases[] = {
        {"seed list cut short", cut, "seed points"},
        {"magic", magic, "header"},
        {"version", version, "header"},
        {"no end mark", noEnd, "end mark"},
        {"no checksum", noChecksum, "checksum"},
        {"seed at x = 131071", Stored({{131071, 1500}}, 0), "outside the seed range"},
        {"seed at y = -131071", Stored({{300, -131071}}, 0), "outside the seed range"},
        {"seed not a number", Stored({{std::nanf(""), 1500}}, 0), "outside the seed range"},
        {"seed on blocked ground only", Stored({{-50, -50}}, 0), "no seed point lies on walkable ground"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that a line logged for one row cannot satisfy the next.
        LogCapture log;
        EXPECT_TRUE(Bloat(c.stored, props).empty());
        EXPECT_TRUE(log.Has(c.line));
    }
    // Without props the chunk cannot be built.
    LogCapture log;
    EXPECT_TRUE(Bloat(Stored({{300, 1500}}, 0), nullptr).empty());
    EXPECT_TRUE(log.Has("terrain and props are needed"));
}

TEST_F(PathBloatTest, SeedsSnapToMultiplesOfFour)
{
    // Filled by hand so that the gathering step can be run alone and its seeds and segments
    // inspected before any trapezoids are built.
    PathUnpackContext c;
    c.seeds = {{5.0f, 5.0f}, {-7.0f, -7.0f}, {1502.0f, 1498.4f}, {-1.9f, 2.0f}};
    std::memcpy(c.rect, kRect, sizeof c.rect);
    c.terrain = terrain;
    c.props = LoadProps("props_plane.bin");
    c.collision = collision;
    ASSERT_TRUE(PathDataGather(&c));
    // Snapping goes towards zero, not down: 5 becomes 4, -7 becomes -4 rather than -8, and -1.9
    // becomes 0. The seeds keep their order.
    const double expected[4][2] = {{4, 4}, {-4, -4}, {1500, 1496}, {0, 0}};
    ASSERT_GE(c.seedPoints.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c.seedPoints[i].x, expected[i][0]) << i;
        EXPECT_EQ(c.seedPoints[i].y, expected[i][1]) << i;
        EXPECT_EQ(c.seedPoints[i].mapIndex, 0);
    }
    // The plane's own seed follows, and its prop id list has the ground's
    // entry and the plane's.
    ASSERT_EQ(c.seedPoints.size(), 5u);
    EXPECT_EQ(c.seedPoints[4].mapIndex, 1);
    EXPECT_EQ(c.seedPoints[4].x, 2000.0);
    EXPECT_EQ(c.propIds, (std::vector<uint16_t>{0, 0}));
    // Ground segments first (the flood's, then the wall's and the props'),
    // then the plane's.
    ASSERT_FALSE(c.segments.empty());
    // Later steps can tell the ground's segments from the plane's by map index; the check on both
    // ends shows that index 0 comes before index 1.
    EXPECT_EQ(c.segments.front().mapIndex, 0);
    EXPECT_EQ(c.segments.back().mapIndex, 1);
}

TEST(PathConvert, PortalDescriptorsFollowTheSideBitsAndTheReversal)
{
    struct Case {
        uint32_t sides;
        bool reversed;
        uint8_t flags;
    };
    // Side A gives bit 1 and side B bit 2. Reversing the segment's direction swaps the two, so a
    // segment with both sides keeps 3 and one with neither keeps 0.
    const Case cases[] = {
        {PATH_POINT_SIDE_A, false, 1}, {PATH_POINT_SIDE_A, true, 2}, {PATH_POINT_SIDE_B, false, 2},
        {PATH_POINT_SIDE_B, true, 1},  {PATH_POINT_SIDE_A | PATH_POINT_SIDE_B, true, 3}, {0, false, 0},
    };
    for (const Case& c : cases) {
        // Two portal segments of map index 1 after a plain one of map index
        // 0; the first record is the upper end unless reversed.
        const float y0 = c.reversed ? 0.0f : 10.0f, y1 = c.reversed ? 10.0f : 0.0f;
        const uint32_t portal = PATH_POINT_PORTAL | c.sides;
        // Each record joins to the next one unless it ends a chain, so five records with two chain
        // ends give three segments: 0 to 1, 2 to 3 and 3 to 4. The portal number comes from the
        // segment's first record.
        const PathPointRecord records[] = {
            {0, 0, 0, 0, 0, 0, 0},          {5, 5, 0, 0, PATH_POINT_CHAIN_END, 0, 0},
            {0, y0, 0, 1, portal, 7, 0},    {3, y1, 0, 1, portal, 8, 0},
            {6, y0, 0, 1, PATH_POINT_CHAIN_END, 0, 0},
        };
        std::vector<PathingSegment> segments;
        std::vector<PathPortalDesc> portals;
        std::vector<PathSeedPoint> seeds;
        PathConvertRecords(records, 5, &segments, &portals, &seeds);
        ASSERT_EQ(segments.size(), 3u);
        ASSERT_EQ(portals.size(), 2u);
        // -1 marks a segment without a portal.
        EXPECT_EQ(segments[0].portal, -1);
        EXPECT_EQ(segments[1].portal, 0);   // counted from the map index's first descriptor
        EXPECT_EQ(segments[2].portal, 1);
        // The upper end is 10 in both directions, because the conversion orders the ends itself.
        // The second portal segment slopes the other way, so only the first one's flags are
        // compared with the row.
        EXPECT_EQ(segments[1].upperY, 10.0);
        EXPECT_EQ(portals[0].flags, c.flags) << c.sides << " " << c.reversed;
        EXPECT_EQ(portals[0].mapIndex, 1);
        EXPECT_EQ(portals[0].otherMapIndex, 0);
        EXPECT_EQ(portals[0].portalId, 7);
        EXPECT_EQ(portals[1].portalId, 8);
    }
}

// Runs python over the unpacked chunk in OUT/chunk.bin after the prelude.
trntest::ToolRun Python(const Bytes& chunk, const std::string& script)
{
    // The chunk travels inside the script as a base16 literal, which the script decodes into the
    // variable chunk. The digits must be upper case, since b16decode refuses lower case by
    // default.
    return trntest::ToolRun(std::string("sys.path.insert(0, '") + KV_SOURCE_DIR +
                            "/Engine/Map/Tests')\nimport zlib, MsChunk, PathChunk, flood_model\n"
                            "import base64\nchunk = base64.b16decode('" +
                            [&] {
                                std::string hex;
                                char two[3];
                                for (uint8_t byte : chunk) {
                                    std::snprintf(two, sizeof two, "%02X", byte);
                                    hex += two;
                                }
                                return hex;
                            }() +
                            "')\n" + script);
}

TEST_F(PathBloatTest, TheChecksumByteComparesWithZlib)
{
    const Props* props = LoadProps("props_plane.bin");
    const Bytes first = Bloat(Stored({{300, 1500}}, 0), props);
    ASSERT_FALSE(first.empty());
    // The CRCs of sub-records 8 and 13's payloads, exclusive-or'ed.
    trntest::ToolRun run = Python(first, R"PY(
r = MsChunk.Reader(MsChunk.SIZED, chunk, 12)
value = 0
while True:
    ok, tag, size = r.read_any()
    assert ok
    if tag in (8, 13):
        value ^= zlib.crc32(chunk[r.pos:r.pos + size])
    r.pos += size
    if tag == 255:
        break
PathChunk.read_stage2(chunk)
print(value)
)PY");
    // The script walks the sub-records from offset 12 to tag 255 and combines the two CRCs, then
    // parses the whole chunk as a second check. Its printed number is the only output.
    ASSERT_TRUE(run.ok());
    const uint32_t crc = uint32_t(std::stoul(run.Text("stdout.txt")));
    // The sixth byte from the end holds the outcome of the comparison: 1 when the authored
    // checksum differs from the computed one, 0 when they agree. A mismatch is recorded here and
    // does not refuse the chunk.
    EXPECT_EQ(first[first.size() - 6], 1u);   // authored 0 differs
    const Bytes match = Bloat(Stored({{300, 1500}}, crc), props);
    // Flipping one bit makes a value that is certain to differ from the right one.
    const Bytes differ = Bloat(Stored({{300, 1500}}, crc ^ 0x100), props);
    // The sizes must agree before the comparisons below, as std::equal reads as many bytes from
    // the second chunk as the first range holds.
    ASSERT_EQ(match.size(), first.size());
    ASSERT_EQ(differ.size(), first.size());
    EXPECT_EQ(match[match.size() - 6], 0u);
    EXPECT_EQ(differ[differ.size() - 6], 1u);
    // The same input gives the same bytes, but for the authored value and
    // the byte.
    EXPECT_TRUE(std::equal(match.begin(), match.end() - 11, first.begin()));
    EXPECT_TRUE(std::equal(match.begin(), match.end() - 11, differ.begin()));
    // The import reads the byte as the path data differing.
    const Finder a = Import(match), b = Import(differ);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->data->differs, 0u);
    EXPECT_NE(b->data->differs, 0u);
}

TEST_F(PathBloatTest, RoutesGoAroundTheWallAndAcrossThePortal)
{
    const Bytes out = Bloat(Stored({{300, 1500}}, 0), LoadProps("props_plane.bin"));
    ASSERT_FALSE(out.empty());
    const Finder f = Import(out);
    ASSERT_TRUE(f);
    // Map 0 is the ground and map 1 the prop's plane; both must exist before the second is
    // indexed.
    ASSERT_EQ(f->data->maps.size(), 2u);
    ASSERT_EQ(f->data->maps[1].portalCount, 1u);
    MapPos points[32];
    uint32_t count = 0;
    // The start is on the ground and the goal on plane 1, so a route exists only through the
    // portal. The 32 is the capacity of the points array and must not exceed it.
    PathFindRoute(f.get(), MapPos{300, 1500, 0, 0}, MapPos{2000, 1500, 1, 0}, 10000, 32, &count, points);
    ASSERT_GE(count, 2u);
    EXPECT_EQ(points[count - 1].plane, 1u);
    EXPECT_FLOAT_EQ(points[count - 1].x, 2000);
    EXPECT_FLOAT_EQ(points[count - 1].y, 1500);
    // Around the wall (x 1000-1100, y 600-2400): no leg crosses its band
    // between its ends, and one waypoint passes beyond an end.
    bool around = false;
    Vec2 from{300, 1500};
    for (uint32_t i = 0; i < count; ++i) {
        const Vec2 to{points[i].x, points[i].y};
        around = around || to.y <= 600 || to.y >= 2400;
        // The product is negative only when the leg's ends lie on opposite sides of x = 1050, the
        // middle of the wall. That also rules out equal x values, so the division below cannot be
        // by zero.
        if ((from.x - 1050) * (to.x - 1050) < 0) {
            // The height at which the leg meets the middle line: from (900, 500) to (1200, 800) it
            // is 500 + 300 * 150 / 300 = 650, inside the band, which would fail.
            const float y = from.y + (to.y - from.y) * (1050 - from.x) / (to.x - from.x);
            EXPECT_TRUE(y <= 600 || y >= 2400) << "leg " << i << " crosses the wall at " << y;
        }
        from = to;
    }
    EXPECT_TRUE(around);
    // The ground inside the prop's outline and inside the wall is not
    // walkable; beside them it is.
    MapPos at{};
    // The same point is looked up on both planes: the ground has a hole under the prop, while
    // plane 1 covers it.
    EXPECT_EQ(FindTrapezoid(f.get(), MapPos{2000, 1500, 0, 0}), nullptr);
    EXPECT_EQ(FindTrapezoid(f.get(), MapPos{1050, 1500, 0, 0}), nullptr);
    EXPECT_NE(PathLocate(f.get(), MapPos{1500, 1500, 0, 0}, &at), nullptr);
    EXPECT_NE(FindTrapezoid(f.get(), MapPos{2000, 1500, 1, 0}), nullptr);
}

TEST_F(PathBloatTest, TheGroundMaskMatchesThePythonRasteriser)
{
    const Bytes out = Bloat(Stored({{300, 1500}}, 0), LoadProps("props_plane.bin"));
    ASSERT_FALSE(out.empty());
    trntest::ToolRun run = Python(out, R"PY(
m = PathChunk.read_stage2(chunk)['maps'][0]
traps = [(t['top'], t['bottom'], t['tl'], t['tr'], t['bl'], t['br']) for t in m['trapezoids']]
mask = flood_model.rasterise(traps, 0.0, 3072.0, 32, 32)
print(''.join(str(v) for v in mask.flatten()))
)PY");
    ASSERT_TRUE(run.ok());
    std::string expected = run.Text("stdout.txt");
    // Strips the newline that print adds, in either line ending style, so that only the 1024
    // digits are compared.
    while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r'))
        expected.pop_back();
    const Finder f = Import(out);
    ASSERT_TRUE(f);
    // Starts with every cell blocked; the marking clears the cells that the ground's trapezoids
    // cover, so 0 means walkable. Each of the 32 by 32 cells is 96 units wide, as in the script.
    std::vector<uint8_t> mask(32 * 32, 1);
    PathFloodMarkGround(f->data, 0, 3072, 32, 32, mask.data());
    std::string got;
    for (uint8_t v : mask)
        got += char('0' + v);
    EXPECT_EQ(got, expected);
    // Most of the flat map is walkable; the cone and the prop's footprint
    // are not.
    const size_t cleared = size_t(std::count(got.begin(), got.end(), '0'));
    // These bounds keep two equal but useless masks, all blocked or all clear, from passing.
    EXPECT_GT(cleared, 32u * 32u / 2);
    EXPECT_LT(cleared, 32u * 32u);
}

TEST_F(PathBloatTest, MutatedStoredChunksFailCleanly)
{
    // A small map keeps each unpacking quick.
    const float small[4] = {0, 0, 768, 768};
    // This terrain is separate from the fixture's, so the test has to destroy it itself.
    ITerrain* t = TrnCreateEmpty(small, 0);
    // Gives uneven ground between -100 and -340: at x = 1, y = 0 the remainder is 2 and the height
    // -220.
    for (uint32_t y = 0; y <= t->height; ++y)
        for (uint32_t x = 0; x <= t->width; ++x)
            *TrnGridAt(&t->maps.heights, x, y) = float(-100.0 - 60.0 * ((x * 7 + y * 3) % 5));
    const Props* props = LoadProps("props_none.bin");
    // The checksum need not match, because a mismatch only sets a byte in the output; edits that
    // touch it can therefore still build.
    const Bytes base = Stored({{300, 300}, {500, 200}}, 0x12345678);
    // A fixed seed and plain calls to the generator give the same sequence of mutations on every
    // platform, so a failing index can be run again.
    std::mt19937 rng(11);
    uint32_t built = 0;
    for (int i = 0; i < 5000; ++i) {
        Bytes b = base;
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            // Needs at least one byte. Cutting at offset 0 empties the chunk, which is why the
            // loop leaves as soon as that happens.
            const size_t at = rng() % b.size();
            switch (rng() % 4) {
            case 0: b[at] = uint8_t(rng()); break;
            case 1: b[at] ^= uint8_t(1u << (rng() % 8)); break;
            case 2: b.resize(at); break;
            default: b.insert(b.begin() + long(at), uint8_t(rng())); break;
            }
            if (b.empty())
                break;
        }
        TArray<uint8_t> out;
        if (PathBloat(1, 0x01000000, small, uint32_t(b.size()), b.empty() ? nullptr : b.data(), t, props, nullptr,
                      nullptr, nullptr, &out)) {
            ++built;
            const Bytes chunk(out.Data(), out.Data() + out.count);
            // Whatever a mutated chunk unpacks to must be accepted by the import, so a damaged
            // input may be refused but may not yield a malformed path chunk.
            EXPECT_TRUE(Import(chunk)) << i;
        }
    }
    TrnDestroy(t);
    // Guards against a run in which nearly all mutations are refused and the import check above is
    // hardly reached.
    EXPECT_GT(built, 100u);
}

} // namespace pathbloattest_kit
