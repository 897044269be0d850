// Zone BSP trees and their inside, circle and segment tests, against
// shapely's answers on 200 random simple polygons (zones_fixtures.py), and
// the coverage codes of single zones.
#include <cmath>

#include "Engine/Map/Tests/Zones/ZonesKit.h"

using namespace zntest;

namespace {

struct ZoneSet : ::testing::Test {
    ZnZoneSet set;
    ZnDefs defs;
    void SetUp() override
    {
        ZnDefsInit(&defs);
        ZnZoneSetInit(&set, kRect, false);
    }
    void TearDown() override
    {
        ZnZoneSetDestroy(&set, &defs);
        ZnDefDestroyAll(&defs);
    }
    ZnZone* Add(const std::vector<Vec2>& v, bool coverage = false)
    {
        const ZnStoredCover none{0, {0, 0, 0, 0}};
        return ZnZoneAdd(&set, &defs, 0, uint32_t(v.size()), v.data(), 0, 0.0f, coverage ? nullptr : &none);
    }
};

} // namespace

TEST_F(ZoneSet, SquareWoundWithItsInsideToTheRight)
{
    const ZnZone* z = Add({{0, 0}, {0, 100}, {100, 100}, {100, 0}});
    EXPECT_EQ(ZnZoneContains(&set, z, Vec2{50, 50}), 1u);
    for (Vec2 p : {Vec2{-1, 50}, Vec2{101, 50}, Vec2{50, -1}, Vec2{50, 101}, Vec2{500, 500}, Vec2{-300, 20}})
        EXPECT_EQ(ZnZoneContains(&set, z, p), 0u) << p.x << "," << p.y;
    // The same square wound the other way has the plane outside it as inside.
    const ZnZone* reversed = Add({{100, 0}, {100, 100}, {0, 100}, {0, 0}});
    EXPECT_EQ(ZnZoneContains(&set, reversed, Vec2{50, 50}), 0u);
    EXPECT_EQ(ZnZoneContains(&set, reversed, Vec2{150, 50}), 1u);
}

TEST_F(ZoneSet, TriangleBuildsThreeNodesWithTheClosingEdgeLast)
{
    const std::vector<Vec2> v = {{0, 0}, {0, 300}, {200, 100}};
    const ZnZone* z = Add(v);
    ASSERT_EQ(set.nodes.size(), 3u);
    EXPECT_EQ(z->bspRoot, 0);
    // Nodes 0 and 1 are the edges 0->1 and 1->2 in the shuffled order, node 2
    // the closing edge 2->0.
    const ZnBspNode& last = set.nodes[2];
    EXPECT_EQ(last.x, 200.0f);
    EXPECT_EQ(last.y, 100.0f);
    EXPECT_EQ(last.dx, -200.0f);
    EXPECT_EQ(last.dy, -100.0f);
    const bool firstIsEdge0 = set.nodes[0].x == 0.0f && set.nodes[0].y == 0.0f;
    const ZnBspNode& e1 = set.nodes[firstIsEdge0 ? 1 : 0];
    EXPECT_EQ(e1.x, 0.0f);
    EXPECT_EQ(e1.y, 300.0f);
    // The same polygon always gives the same tree.
    const ZnZone* again = Add(v);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(set.nodes[size_t(again->bspRoot + i)].x, set.nodes[size_t(i)].x);
        EXPECT_EQ(set.nodes[size_t(again->bspRoot + i)].y, set.nodes[size_t(i)].y);
    }
}

TEST_F(ZoneSet, QueriesAgreeWithShapelyOnRandomPolygons)
{
    const Bytes& b = Fixture("bsp.bin");
    ASSERT_GT(b.size(), 4u);
    size_t at = 0;
    const auto u32 = [&] {
        const uint32_t v = Get<uint32_t>(b, at);
        at += 4;
        return v;
    };
    const auto f32 = [&] {
        const float v = Get<float>(b, at);
        at += 4;
        return v;
    };
    const auto u8 = [&] { return b[at++]; };
    const uint32_t polygons = u32();
    EXPECT_GE(polygons, 190u);
    uint32_t points = 0, circles = 0, segments = 0, concaveNotSure = 0, concaveCircles = 0;
    for (uint32_t k = 0; k < polygons; ++k) {
        const uint32_t n = u32();
        const bool convex = u32() != 0;
        std::vector<Vec2> v(n);
        for (Vec2& p : v) p = Vec2{f32(), f32()};
        const ZnZone* z = Add(v);
        for (uint32_t i = u32(); i > 0; --i, ++points) {
            const Vec2 p{f32(), f32()};
            const uint32_t inside = u8();
            ASSERT_EQ(ZnZoneContains(&set, z, p), inside) << "polygon " << k << " point " << p.x << "," << p.y;
        }
        for (uint32_t i = u32(); i > 0; --i, ++circles) {
            const Vec2 p{f32(), f32()};
            const float r = f32();
            const uint32_t inside = u8();
            const uint32_t got = ZnZoneCircleInside(&set, z, p, r);
            if (r == 0.0f) {
                ASSERT_EQ(got, ZnZoneContains(&set, z, p));
            }
            if (convex || r == 0.0f) {
                ASSERT_EQ(got, inside) << "polygon " << k << " circle " << p.x << "," << p.y << " r " << r;
            } else {
                // Across a concave polygon an edge's line may pass near a
                // circle that lies inside: the test then answers "not
                // inside". It never calls a circle inside that is not.
                ++concaveCircles;
                if (got) {
                    ASSERT_EQ(inside, 1u) << "polygon " << k << " circle " << p.x << "," << p.y << " r " << r;
                }
                concaveNotSure += got != inside;
            }
        }
        for (uint32_t i = u32(); i > 0; --i, ++segments) {
            const Vec2 a{f32(), f32()}, e{f32(), f32()};
            const uint32_t touches = u8(), within = u8();
            uint32_t wholly = 7;
            const uint32_t got = ZnZoneSegmentTest(&set, z, a, Vec2{e.x - a.x, e.y - a.y}, &wholly);
            ASSERT_EQ(got, touches) << "polygon " << k << " segment " << a.x << "," << a.y << " " << e.x << "," << e.y;
            ASSERT_EQ(wholly, within) << "polygon " << k << " segment " << a.x << "," << a.y << " " << e.x << ","
                                      << e.y;
        }
    }
    EXPECT_EQ(at, b.size());
    EXPECT_GT(points, 7000u);
    EXPECT_GT(circles, 3500u);
    EXPECT_GT(segments, 3500u);
    // The conservative answers stay rare.
    EXPECT_LT(concaveNotSure * 10, concaveCircles);
}

TEST_F(ZoneSet, CoverageOfSmallZones)
{
    // Smaller than a square, crossing none of its edges: code 0.
    const ZnZone* tiny = Add({{10, 10}, {50, 100}, {100, 10}}, true);
    EXPECT_EQ(std::vector<int32_t>(tiny->cover, tiny->cover + 4), (std::vector<int32_t>{0, 0, 1, 1}));
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(ZnCoverageCode(&set, tiny, c, 0), 0u);
    uint32_t size = 0;
    ZnCoverageGet(&set, &size);
    EXPECT_EQ(size, 1u);

    // Five columns (x 200..1100, columns 1 to 5) store eight a row; the
    // extra three are computed: the square past the zone is outside.
    const ZnZone* wide = Add({{200, 200}, {200, 500}, {1100, 500}, {1100, 200}}, true);
    EXPECT_EQ(wide->coverOffset, 1u);
    EXPECT_EQ(std::vector<int32_t>(wide->cover, wide->cover + 4), (std::vector<int32_t>{1, 1, 6, 3}));
    ZnCoverageGet(&set, &size);
    EXPECT_EQ(size, 1u + 2u * 2u);
    const uint32_t rows[2][8] = {{1, 1, 1, 1, 1, 0, 0, 0}, {1, 1, 1, 1, 1, 0, 0, 0}};
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t c = 0; c < 8; ++c) EXPECT_EQ(ZnCoverageCode(&set, wide, c, r), rows[r][c]) << r << "," << c;

    // A square wholly inside gets 3; the first square sits in the top bits.
    const ZnZone* big = Add({{100, 100}, {100, 700}, {700, 700}, {700, 100}}, true);
    EXPECT_EQ(ZnCoverageCode(&set, big, 1, 1), 3u);
    EXPECT_EQ(ZnCoverageCode(&set, big, 0, 0), 1u);
    const uint8_t* bytes = ZnCoverageGet(&set, &size);
    EXPECT_EQ(bytes[big->coverOffset + 1], 0x7D);   // row 1: 1, 3, 3, 1
}

// Zone vertices come from the map: a zone reaching far past the map, or
// lying wholly outside it, covers at most the map's cells (its bounds are
// clamped into the map before they become cell numbers, which would
// overflow otherwise), and outside its polygon the codes are 0.
TEST_F(ZoneSet, ZonesPastTheMapCoverOnlyTheMapsCells)
{
    const float far = 1.0e30f;
    const struct {
        const char* name;
        std::vector<Vec2> v;
    } cases[] = {
        {"beyond every side", {{-far, -far}, {-far, far}, {far, far}, {far, -far}}},
        {"wholly right of the map", {{1.0e12f, 10}, {1.0e12f, 500}, {2.0e12f, 10}}},
        {"wholly below the map", {{10, -3.0e20f}, {500, -3.0e20f}, {10, -2.0e20f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ZnZone* zone = Add(c.v, true);
        const int32_t* r = zone->cover;
        EXPECT_LE(0, r[0]);
        EXPECT_LE(r[0], r[2]);
        EXPECT_LE(r[2], 160);   // 30720 / 192
        EXPECT_LE(0, r[1]);
        EXPECT_LE(r[1], r[3]);
        EXPECT_LE(r[3], 160);
    }
    // A map rectangle beyond the coverage grid's reach holds no zones.
    const float distant[4] = {5.0e9f, 5.0e9f, 5.0e9f + 1000.0f, 5.0e9f + 1000.0f};
    EXPECT_FALSE(ZnRectIsUsable(distant));
    EXPECT_TRUE(ZnRectIsUsable(kRect));
}

TEST_F(ZoneSet, ReleaseDropsTheDefinitionReferences)
{
    ZnLayerDesc layer{0, 5.0f, 1.0f, 0.5f, 0.1f, 0, 1};
    const float weight = 1.0f;
    const uint32_t flag = 0;
    ZnDef* def = ZnDefCreate(&defs, 4, nullptr, 1, &layer, &weight, &flag, u"a.mdl");
    ZnDefCreate(&defs, 6, nullptr, 1, &layer, &weight, &flag, u"b.mdl");
    const std::vector<Vec2> v = {{0, 0}, {0, 100}, {100, 0}};
    ZnZoneAdd(&set, &defs, 4, 3, v.data(), 1, 0.0f, nullptr);
    ZnZoneAdd(&set, &defs, 4, 3, v.data(), 1, 0.0f, nullptr);
    EXPECT_EQ(def->refs, 2u);
    ZnZonesRelease(&set, &defs);   // sweeps first: 6 goes, 4 is still used then
    EXPECT_EQ(def->refs, 0u);
    EXPECT_EQ(ZnDefGet(&defs, 6), nullptr);
    EXPECT_EQ(ZnDefGet(&defs, 4), def);
    EXPECT_TRUE(set.zones.empty());
}
