// The map's queries and the path map entry points on a map written by
// Tools/MapWrite.py: a sine-ridge terrain and path maps of a ground, a prop
// surface joined to it by a portal, a second surface of the same prop, a
// surface out of reach and one obstacle. Props, sight geometry and the
// PathEngine wrapper are scripted (MapPartsFake.h); terrain answers are
// the terrain's own queries, path answers come from the path maps' own
// search, checked here only for how the map combines them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapAltitude.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapEnv.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/MapProps.h"
#include "Engine/Map/MapTerrain.h"
#include "Engine/Map/MapView.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/MapDebug.h"
#include "Engine/Map/Props.h"
#include "Engine/Map/MapSight.h"
#include "Engine/Map/MapSurface.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/MapOverlayKit.h"
#include "Engine/Map/MapWalk.h"
#include "Engine/Map/Tests/EnvFakes.h"
#include "Engine/Map/PathApi.h"
#include "Engine/Map/Tests/MapFakes.h"
#include "Engine/Map/Tests/MapPartsFake.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnQuery.h"
#include "Engine/Terrain/TrnUpdate.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"

namespace {

using trntest::LogCapture;

const char kQueryMap[] = R"PY(
import MapWrite as M
t = T.Terrain(64, 64, T.sine_ridge(64, 64))
rect = list(t.rect(-3072.0, 3072.0))
path = {'maps': [
    {'polygons': [[[0, 0], [200, 0], [200, 900], [100, 900], [100, 1000], [0, 1000]]],
     'portals': [{'edge': [0, 3], 'other': 1, 'id': 1}]},
    {'prop': 5, 'polygons': [[[100, 900], [1000, 900], [1000, 1000], [100, 1000]]],
     'portals': [{'edge': [0, 3], 'other': 0, 'id': 1}]},
    {'prop': 5, 'polygons': [[[20, 100], [80, 100], [80, 200], [20, 200]]]},
    {'prop': 6, 'polygons': [[[20, 400], [80, 400], [80, 600], [20, 600]]]}],
    'obstacles': [[150, 300, 20]]}
m = M.Map({'params': {'rect': rect, 'flags': 0x03000000, 'keys': [1, 2, 3, 4]}, 'terrain': {'sine': [64, 64]},
           'path': path})
open(os.path.join(OUT, 'query.map'), 'wb').write(m.unpacked())
)PY";

const std::vector<uint8_t>& QueryMapBytes()
{
    static const std::vector<uint8_t> bytes = [] {
        trntest::ToolRun run(kQueryMap);
        EXPECT_TRUE(run.ok()) << "python3 with numpy and shapely, Tools/MapWrite.py";
        return run.File("query.map");
    }();
    return bytes;
}

AgPoint Pt(float x, float y, uint32_t plane = 0)
{
    return AgPoint{x, y, plane, 0};
}

class MapQueryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mapfake::Reset();
        partsfake::Reset();
        const std::vector<uint8_t>& b = QueryMapBytes();
        ASSERT_FALSE(b.empty());
        map_ = MapDataImport(0, u"query", uint32_t(b.size()), b.data(), nullptr);
        ASSERT_NE(map_, nullptr);
        MapSetCurrent(map_);
        ASSERT_NE(map_->terrain, nullptr);
        ASSERT_NE(map_->pathMaps, nullptr);
        // The map's own (empty) props and sight geometry give way to the
        // scripted ones; they come back for the view passes and the map's
        // release.
        ownProps_ = map_->props;
        ownSight_ = map_->sight;
        map_->props = partsfake::kObject;
        map_->sight = partsfake::kObject;
    }
    void TearDown() override
    {
        if (map_) {
            map_->pathEngine = nullptr;
            map_->sight = ownSight_;
            map_->props = ownProps_;
            MapSetCurrent(nullptr);
        }
    }
    float Terrain(float x, float y, float radius = 1)
    {
        float a = 0;
        EXPECT_TRUE(TrnQueryAltitude(map_->terrain, x, y, radius, &a, nullptr));
        return a;
    }
    std::vector<AgPoint> Find(AgPoint start, AgPoint goal, float limit = 10000)
    {
        std::vector<AgPoint> out(16);
        uint32_t count = 99;
        MapPathFind(&start, &goal, limit, 16, &count, out.data());
        EXPECT_LE(count, 16u);
        out.resize(count);
        return out;
    }

    MapContext* map_ = nullptr;
    void* ownProps_ = nullptr;
    void* ownSight_ = nullptr;
};

TEST_F(MapQueryTest, MapIndicesPropsSwitchesAndTheFreeTest)
{
    PathFinder* f = map_->pathMaps;
    struct {
        uint32_t prop, instance, index;
    } const lookups[] = {{5, 0, 1}, {5, 1, 2}, {6, 0, 3}, {7, 0, 0}, {6, 1, 0}};
    for (const auto& c : lookups) {
        EXPECT_EQ(PathGetMapIndex(f, c.prop, c.instance), c.index) << c.prop << "/" << c.instance;
        if (c.index) {
            uint32_t prop = 0, instance = 0;
            PathGetProp(f, c.index, &prop, &instance);
            EXPECT_EQ(prop, c.prop);
            EXPECT_EQ(instance, c.instance);
        }
    }
    uint32_t prop = 0, instance = 0;
    PathGetProp(f, 0, &prop, &instance);
    EXPECT_EQ(prop, 0xFFFFFFFFu);
    EXPECT_EQ(instance, 0xFFFFFFFFu);
    EXPECT_EQ(PathDataMatches(f), 1u);
    EXPECT_TRUE(MapPathingInSync());

    // 10 units outside the ground is located (moved onto it), yet not free.
    MapPos moved{};
    ASSERT_NE(PathLocate(f, MapPos{-10, 500, 0, 0}, &moved), nullptr);
    struct {
        AgPoint p;
        uint32_t free;
    } const cases[] = {{Pt(50, 500), 1}, {Pt(-10, 500), 0}, {Pt(150, 300), 0}, {Pt(150, 330), 1}, {Pt(500, 950, 1), 1}};
    for (const auto& c : cases)
        EXPECT_EQ(MapPathIsFree(&c.p), c.free) << c.p.x << "," << c.p.y;

    // A switched-off prop surface is not entered; switched on, it is.
    const AgPoint start = Pt(50, 950), goal = Pt(900, 950, 1);
    PathDisableMapIndex(f, 1);
    for (const AgPoint& p : Find(start, goal))
        EXPECT_NE(p.plane, 1u);
    PathEnableMapIndex(f, 1);
    const std::vector<AgPoint> route = Find(start, goal);
    ASSERT_FALSE(route.empty());
    EXPECT_EQ(route.back().plane, 1u);
    EXPECT_FLOAT_EQ(route.back().x, 900);
}

TEST_F(MapQueryTest, DistancesAreSymmetricAndBoundedMovesAndRoutes)
{
    const AgPoint a = Pt(150, 500), b = Pt(900, 950, 1), near = Pt(50.5f, 500.5f), mid = Pt(50, 500);
    const float ab = MapPathDistance(&a, &b, 5000, 0);
    EXPECT_EQ(ab, MapPathDistance(&b, &a, 5000, 0));
    // The route bends round the corner (100, 900): longer than the line.
    EXPECT_GT(ab, std::hypot(750.0f, 450.0f) + 1);
    EXPECT_LT(ab, 5001);
    EXPECT_EQ(MapPathDistance(&a, &b, 100, 0), 101);   // longer than max: max + 1

    struct {
        AgPoint p, q;
        float max;
        uint32_t straight;
        float want;
    } const cases[] = {
        {mid, near, 5000, 0, std::hypot(0.5f, 0.5f)},          // one plane within 1 unit: no search
        {Pt(2500, 2500), mid, 5000, 0, 5001},                 // an end off the path maps: no route
        {a, Pt(50, 500, 3), 5000, 1, 100},                    // straight only, whatever the planes
        {a, b, 5000, 1, std::hypot(750.0f, 450.0f)},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(MapPathDistance(&c.p, &c.q, c.max, c.straight), c.want);
        EXPECT_FLOAT_EQ(MapPathDistance(&c.q, &c.p, c.max, c.straight), c.want);
    }
    // The agents' form: no route is +infinity.
    EXPECT_TRUE(std::isinf(MapPathDistance(&cases[1].p, &mid, 0u)));

    // A zero move gives the start, hint and all.
    const AgPoint hinted{40, 60, 0, 7};
    AgPoint out[9];
    uint32_t count = 0;
    const float zero[2] = {0, 0};
    MapPathMove(&hinted, zero, 0, 9, &count, out);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(std::memcmp(&out[0], &hinted, sizeof hinted), 0);
    // A straight move into the wall stops there (mode 1); sliding goes on.
    const float east[2] = {400, 0};
    MapPathMove(&mid, east, 1, 9, &count, out);
    ASSERT_GE(count, 1u);
    EXPECT_NEAR(out[count - 1].x, 200, 0.01);
    EXPECT_NE(out[count - 1].reserved, 0u);

    // The straight probe reaches a free goal: the goal ends the route.
    const std::vector<AgPoint> direct = Find(Pt(50, 100), Pt(150, 800));
    ASSERT_FALSE(direct.empty());
    EXPECT_EQ(direct.back().x, 150);
    EXPECT_EQ(direct.back().y, 800);
    EXPECT_NE(direct.back().reserved, 0u);
    // Through the obstacle the goal is not free: the route search answers.
    const std::vector<AgPoint> blocked = Find(Pt(150, 100), Pt(150, 300));
    ASSERT_FALSE(blocked.empty());
}

TEST_F(MapQueryTest, AnActivePathEngineAnswersMovesRoutesAndAltitudes)
{
    map_->pathEngine = partsfake::kObject;
    partsfake::g_peMesh = true;
    partsfake::g_peAltitude = -321;
    const AgPoint a = Pt(50, 500), b = Pt(60, 800);
    AgPoint out[9];
    uint32_t count = 0;
    const float move[2] = {5, 6};
    MapPathMove(&a, move, 1, 9, &count, out);
    EXPECT_EQ(partsfake::g_peMoves, 1u);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(out[0].x, 55);
    MapPathFind(&a, &b, 10000, 9, &count, out);
    EXPECT_EQ(partsfake::g_peRoutes, 1u);
    EXPECT_EQ(partsfake::g_peModes, (std::vector<uint32_t>{1, 0}));
    float altitude = 0;
    Vec3 normal{};
    EXPECT_EQ(MapQueryAltitude(&a, &altitude, 1, &normal), 1u);
    EXPECT_EQ(altitude, -321);
    EXPECT_EQ(normal.z, -1);
    EXPECT_EQ(MapGetAltitude(50, 500, 0, 10), -321);
    // Without a mesh the path maps answer.
    partsfake::g_peMesh = false;
    MapPathMove(&a, move, 1, 9, &count, out);
    EXPECT_EQ(partsfake::g_peMoves, 1u);
}

TEST_F(MapQueryTest, AltitudesClampOutsidePointsAndTakeTheHigherPropSurface)
{
    float rect[4];
    ASSERT_TRUE(MapGetRect(rect));
    {
        LogCapture log;
        const AgPoint outside = Pt(rect[0] - 10, 123, 0);
        float altitude = 0;
        EXPECT_EQ(MapQueryAltitude(&outside, &altitude, 1, nullptr), 1u);
        EXPECT_EQ(altitude, Terrain(rect[0] + 1, 123));
        EXPECT_TRUE(log.Has("MapQueryAltitude() invalid params point=("));
        EXPECT_EQ(log.Count(), 1u);
    }
    const float ground = Terrain(500, 950, 5);
    struct {
        bool ok;
        float prop;
        uint32_t result;
        float want;
    } const cases[] = {{true, ground - 50, 1, ground - 50}, {true, ground + 50, 1, ground}, {false, 0, 0, ground}};
    for (const auto& c : cases) {
        partsfake::g_propAltitudeOk = c.ok;
        partsfake::g_propAltitude = c.prop;
        partsfake::g_altitudeProps.clear();
        const AgPoint p = Pt(500, 950, 1);
        float altitude = 0;
        Vec3 normal{};
        EXPECT_EQ(MapQueryAltitude(&p, &altitude, 5, &normal), c.result);
        EXPECT_EQ(altitude, c.want);
        EXPECT_EQ(normal.x, 0);
        EXPECT_EQ(normal.z, -1);
        EXPECT_EQ(partsfake::g_altitudeProps, std::vector<uint32_t>{5u << 16});
    }
    // A plane the path maps do not hold finds no prop surface.
    const AgPoint unknown = Pt(500, 950, 40);
    float altitude = 0;
    EXPECT_EQ(MapQueryAltitude(&unknown, &altitude, 5, nullptr), 0u);
    EXPECT_EQ(altitude, ground);
}

TEST_F(MapQueryTest, SightAndSegmentsTakeTheNearerHit)
{
    const float ground = Terrain(500, 950);
    const Vec3 from{500, 950, ground - 1000}, to{500, 950, ground + 1000};
    float fraction = 1;
    partsfake::g_sightHit = true;
    partsfake::g_sightFraction = 0.9f;
    EXPECT_FALSE(MapTestSight(&from, &from, MAP_SIGHT_TERRAIN, &fraction, 0));
    EXPECT_EQ(partsfake::g_sightCalls, 0u);
    struct {
        float sight;
        uint32_t flags;
        float want, tolerance;
    } const cases[] = {{0.9f, MAP_SIGHT_TERRAIN, 0.5f, 0.01f}, {0.1f, MAP_SIGHT_TERRAIN, 0.1f, 0}, {0.9f, 0, 0.9f, 0}};
    for (const auto& c : cases) {
        partsfake::g_sightFraction = c.sight;
        fraction = 1;
        EXPECT_TRUE(MapTestSight(&from, &to, c.flags, &fraction, 0));
        EXPECT_NEAR(fraction, c.want, c.tolerance) << c.sight << " " << c.flags;
    }

    const Vec3 down{0, 0, 1};
    Vec3 point{};
    uint32_t plane = 99;
    partsfake::g_propHit = true;
    partsfake::g_hit = {400, 5, 2};   // instance 2 of prop 5: map index 2
    ASSERT_TRUE(MapIntersectSegment(&from, &down, &point, &plane));
    EXPECT_EQ(plane, 2u);
    EXPECT_EQ(point.z, from.z + 400);
    partsfake::g_hit = {1500, 5, 2};  // behind the terrain
    ASSERT_TRUE(MapIntersectSegment(&from, &down, &point, &plane));
    EXPECT_EQ(plane, 0u);
    EXPECT_NEAR(point.z, ground, 0.5);
    partsfake::g_propHit = false;
    const Vec3 up{0, 0, -1};
    EXPECT_FALSE(MapIntersectSegment(&from, &up, &point, &plane));
    EXPECT_EQ(point.z, 0);
}

TEST_F(MapQueryTest, SurfaceCodesAndNormals)
{
    struct {
        uint32_t flags, code;
    } const cases[] = {{0x100, 28}, {0x190, 28}, {0x10, 40}, {0x90, 40}, {0x80, 12}, {0x1, 0}};
    for (const auto& c : cases) {
        partsfake::g_modelFlags = c.flags;
        EXPECT_EQ(MapGetSurfaceKind(500, 950, 1), c.code) << c.flags;
        EXPECT_EQ(MapGetSurfaceType(500, 950, 1), c.code) << c.flags;
    }
    // The written terrain's surface words carry no surface bits: plain
    // ground (4); off the terrain no code.
    EXPECT_EQ(MapGetSurfaceKind(500, 950, 0), 4u);
    EXPECT_EQ(MapGetSurfaceKind(1.0e6f, 1.0e6f, 0), 0u);
    Vec3 normal{};
    MapGetSurfaceNormal(500, 950, 1, &normal, 10);
    EXPECT_EQ(normal.z, -1);
    MapGetSurfaceNormal(500, 950, 0, &normal, 10);
    EXPECT_LT(normal.z, 0);
    EXPECT_NEAR(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z, 1, 0.01);
    EXPECT_NE(normal.x, 0);   // the ridge slopes along x
    EXPECT_EQ(MapGetTerrainAltitude(500, 950, 1), Terrain(500, 950));
}

// The prop pick of the developer keys: each prop from the caller's
// distance, by its bounds then its model; the last that passes is the
// answer, not the nearest. The display mode steps 0..6 on the map's props.
TEST_F(MapQueryTest, PropPickLabelAndDisplayMode)
{
    partsfake::g_props = {{true, 900, u"near.mdl"}, {true, 450, u"nearer.mdl"}, {false, 10, u"missed.mdl"},
                          {true, 3000, u"far.mdl"}};
    const Vec3 from{0, 0, -50}, to{0, 2000, -50};
    float distance = 2000;
    uint32_t index = 99;
    EXPECT_TRUE(MapIntersectProps(&from, &to, &distance, &index));
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(distance, 450.0f);
    // Bounds and model of props 0, 1, 3 and the bounds of prop 2, every one
    // from 2000.
    EXPECT_EQ(partsfake::g_lengthsAsked, std::vector<float>(7, 2000.0f));
    EXPECT_EQ(std::u16string(MapGetPropLabel(index)), u"nearer.mdl");
    // Nothing passes below 450; identical ends give no direction.
    distance = 400;
    index = 99;
    EXPECT_FALSE(MapIntersectProps(&from, &to, &distance, &index));
    EXPECT_EQ(index, 99u);
    EXPECT_EQ(distance, 400.0f);
    distance = 2000;
    EXPECT_FALSE(MapIntersectProps(&from, &from, &distance, &index));

    // The map's own props hold the mode, 6 (plain) when made: the first
    // step gives 0, the seventh is back at 6.
    map_->props = ownProps_;
    auto* props = static_cast<Props*>(ownProps_);
    ASSERT_EQ(PrGetDisplayMode(props), 6u);
    for (uint32_t step = 1; step <= 7; ++step) {
        MapPropCycleDisplayMode();
        EXPECT_EQ(PrGetDisplayMode(props), (step + 6) % 7);
    }
    map_->props = partsfake::kObject;
}

void QueryTestPainter(HGrTexture, uint32_t, uint32_t) {}

TEST_F(MapQueryTest, PropChangesReachTheKeyedPropAndItsPathMaps)
{
    // Key 70 is prop 5 (path maps 1 and 2), key 71 prop 6 (map 3), key 72 a
    // prop without path maps; the model handle is prop 5's.
    partsfake::g_keyIndex = {{70, 5}, {71, 6}, {72, 9}};
    int modelTag = 0, otherTag = 0;
    const HModel model = reinterpret_cast<HModel>(&modelTag), other = reinterpret_cast<HModel>(&otherTag);
    partsfake::g_modelIndex[model] = 5;
    PathFinder* f = map_->pathMaps;
    ASSERT_EQ(f->switches.Count(), 4u);
    struct {
        std::function<void()> act;
        bool off[3];   // map indices 1, 2, 3 switched off afterwards
        const char* what;
    } const steps[] = {
        {[] { MapPropSetPathBlock(70, 1, 0); }, {false, true, false}, "key 70 part 1 blocked"},
        {[] { MapPropSetPathBlock(71, 0, 0); }, {false, true, true}, "key 71 part 0 blocked"},
        {[] { MapPropSetPathBlock(72, 0, 0); }, {false, true, true}, "a prop without path maps"},
        {[] { MapPropSetPathBlock(99, 0, 0); }, {false, true, true}, "no prop has the key"},
        {[] { MapPropSetPathBlock(71, 1, 0); }, {false, true, true}, "no such part"},
        {[] { MapPropSetPathBlock(70, 0x10000, 0); }, {false, true, true}, "a part past 16 bits"},
        {[] { MapPropSetPathBlock(70, 1, 1); }, {false, false, true}, "key 70 part 1 open"},
        {[&] { MapSetPropPathEnabled(model, 0, 0); }, {true, false, true}, "the model's instance 0 off"},
        {[&] { MapSetPropPathEnabled(other, 0, 1); }, {true, false, true}, "an unknown model"},
        {[&] { MapSetPropPathEnabled(nullptr, 0, 1); }, {true, false, true}, "no model"},
        {[&] { MapSetPropPathEnabled(model, 0, 1); }, {false, false, true}, "the model's instance 0 on"},
        {[] { MapPropSetPathBlock(71, 0, 1); }, {false, false, false}, "key 71 part 0 open"},
    };
    for (const auto& step : steps) {
        step.act();
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ((f->switches[i + 1] & 1) != 0, step.off[i]) << step.what << ", map " << i + 1;
        EXPECT_EQ(f->switches[0], 0u) << step.what;
    }
    // A part blocked by its key is not entered by a route; opened, it is.
    const AgPoint start = Pt(50, 950), goal = Pt(900, 950, 1);
    MapPropSetPathBlock(70, 0, 0);
    for (const AgPoint& p : Find(start, goal))
        EXPECT_NE(p.plane, 1u);
    MapPropSetPathBlock(70, 0, 1);
    ASSERT_FALSE(Find(start, goal).empty());
    EXPECT_EQ(Find(start, goal).back().plane, 1u);

    // The texture, sequence and sight changes reach the keyed prop and the
    // sight geometry unchanged; an unknown key and a map without props or
    // sight geometry reach nothing.
    const MapPropDye dye{{1, 2, 3, 4, 5}};
    MapPropRestoreTexture(70, 2);
    MapPropRestoreTexture(99, 2);
    MapPropSetSequence(71, 3, 4);
    MapPropSetDye(70, &dye);
    MapPropSetTexturePainter(71, QueryTestPainter, 33);
    MapPropSetTexturePainter(71, nullptr, 33);
    MapSightSetState(0x1234, 2);
    map_->props = map_->sight = nullptr;
    MapPropRestoreTexture(70, 1);
    MapSightSetState(0x1234, 1);
    MapPropSetPathBlock(70, 0, 0);
    EXPECT_EQ(f->switches[1], 0u);
    const std::vector<std::string> want = {"restore 5 2 0", "sequence 6 3 4", "dye 5 1 5",
                                           "painter 6 33 1", "painter 6 0 0", "sight 4660 2 0"};
    EXPECT_EQ(partsfake::g_changes, want);
}

TEST_F(MapQueryTest, TerrainForwardersAndTheGridSeek)
{
    ITerrain* t = map_->terrain;
    float size[2] = {7, 7};
    MapGetTerrainGridSize(size, 0);
    EXPECT_EQ(size[0], 3072);
    EXPECT_EQ(size[1], 3072);
    MapGetTerrainGridSize(size, 1);
    EXPECT_EQ(size[0], 96);
    uint32_t rect[4] = {9, 9, 9, 9};
    MapGetTerrainSampleRect(rect);
    const uint32_t whole[4] = {0, 0, 65, 65};   // the writer's 64 x 64 cells
    EXPECT_TRUE(std::equal(rect, rect + 4, whole));

    uint32_t width = 0;
    const TrnByteGrid* grid = MapGetTerrainGrid(&width);
    ASSERT_EQ(grid, &t->maps.surfaceIndex);
    EXPECT_EQ(width, 3u);   // 64 / 32 + 1 blocks to a row

    // A cursor inside the terrain reads the surface indices; one reaching
    // past it is refused.
    TrnByteIter cursor{};
    const uint32_t inside[4] = {30, 2, 40, 5}, past[4] = {30, 2, 66, 5}, inverted[4] = {40, 2, 30, 5};
    ASSERT_TRUE(MapQueryTerrainMapCursor(&cursor, inside));
    EXPECT_EQ(cursor.current, TrnGridAt(grid, 30, 2));
    EXPECT_EQ(cursor.run, 2u);   // to the block's edge at 32
    EXPECT_FALSE(MapQueryTerrainMapCursor(&cursor, past));
    EXPECT_FALSE(MapQueryTerrainMapCursor(&cursor, inverted));

    // The seek against the terrain's own cursor and addressing: the block
    // row by row, the run cut by the block and by the rectangle, a block past
    // the grid back at (0, 0), a column past the rectangle an empty run.
    struct {
        uint32_t x, y, x1;
        uint32_t run;
        uint32_t atX, atY;
    } const seeks[] = {
        {0, 0, 65, 32, 0, 0},   {31, 0, 65, 1, 31, 0},   {33, 40, 65, 31, 33, 40}, {64, 64, 65, 1, 64, 64},
        {40, 7, 45, 5, 40, 7},  {50, 7, 45, 0, 50, 7},   {5, 200, 65, 32, 0, 0},
    };
    for (const auto& c : seeks) {
        TrnByteIter mine{}, theirs{};
        TrnGridIterInit(&mine, grid, 0, 0, c.x1, 65);
        TrnGridIterInit(&theirs, grid, 0, 0, c.x1, 65);
        MapGridSeek(&mine, c.x, c.y);
        TrnGridIterSeek(&theirs, c.x, c.y);
        EXPECT_EQ(mine.run, c.run) << c.x << "," << c.y;
        EXPECT_EQ(mine.x, c.atX);
        EXPECT_EQ(mine.y, c.atY);
        EXPECT_EQ(mine.current, TrnGridAt(grid, c.atX, c.atY)) << c.x << "," << c.y;
        EXPECT_EQ(mine.slot, theirs.slot);
        EXPECT_EQ(mine.run, theirs.run);
        EXPECT_EQ(mine.current, theirs.current);
        EXPECT_EQ(mine.last, theirs.last);
    }

    // The vertex rectangle of a world square centred on a vertex (the
    // terrain's left edge at x -3072, its top at y 3072, 96 units a cell):
    // vertex (10, 20) with one cell around it, the same square on a step of
    // 4, and a square at corner (0, 0) clipped to the grid whose size stays
    // the unclipped one.
    struct {
        float rect[4];
        uint32_t step;
        uint32_t out[4], centre[2], size[2];
    } const basics[] = {
        {{-2208, 1056, -2016, 1248}, 1, {9, 19, 12, 22}, {10, 20}, {3, 3}},
        {{-2208, 1056, -2016, 1248}, 4, {8, 16, 12, 24}, {10, 20}, {3, 3}},
        {{-3264, 2880, -2880, 3264}, 1, {0, 0, 3, 3}, {0, 0}, {5, 5}},
    };
    for (const auto& c : basics) {
        uint32_t out[4] = {}, centre[2] = {}, vertices[2] = {};
        EXPECT_EQ(MapQueryTerrainBasic(c.rect, c.step, out, centre, vertices), 1u);
        EXPECT_TRUE(std::equal(out, out + 4, c.out)) << out[0] << "," << out[1] << "," << out[2] << "," << out[3];
        EXPECT_TRUE(std::equal(centre, centre + 2, c.centre)) << centre[0] << "," << centre[1];
        EXPECT_TRUE(std::equal(vertices, vertices + 2, c.size)) << vertices[0] << "," << vertices[1];
    }
    // A square beside the terrain clips to nothing.
    const float beside[4] = {-9000, 0, -8000, 100};
    uint32_t none[4] = {7, 7, 7, 7};
    EXPECT_EQ(MapQueryTerrainBasic(beside, 1, none, nullptr, nullptr), 0u);
    EXPECT_EQ(none[2], 0u);
    // The layer colours: the terrain's own table.
    uint32_t layers = 99;
    const uint16_t* colours = MapQueryTerrainTextures(&layers);
    EXPECT_EQ(layers, t->tex.colours.count);
    EXPECT_EQ(colours, t->tex.colours.Data());

    // Switches and the debug toggle reach the terrain.
    MapSetTerrainUpdateSwitch(0);
    EXPECT_NE(t->update.flags & TRN_UPDATE_SUSPENDED, 0u);
    MapSetTerrainUpdateSwitch(1);
    EXPECT_EQ(t->update.flags & TRN_UPDATE_SUSPENDED, 0u);
    const uint32_t budgets[3] = {3000, 5000, 5000000};
    for (uint32_t mode = 0; mode < 3; ++mode) {
        MapSetTerrainUpdateMode(mode);
        EXPECT_EQ(t->update.prefBudget, budgets[mode]);
    }
    EXPECT_EQ(t->borderDisplay, 0u);
    MapToggleTerrainDebug();
    EXPECT_EQ(t->borderDisplay, 1u);
    MapToggleTerrainDebug();
    EXPECT_EQ(t->borderDisplay, 0u);
}

TEST_F(MapQueryTest, RaysStopAtWallsOrSlideOnAcrossPortals)
{
    struct {
        AgPoint start;
        float direction[2];
        uint32_t mode;
        float walked;
        AgPoint end;
    } const rays[] = {
        {Pt(50, 500), {1, 0}, 1, 150, Pt(200, 500)},          // the ground's east wall
        {Pt(50, 500), {25, 0}, 1, 150, Pt(200, 500)},         // any length of direction
        {Pt(50, 100), {0, 1}, 1, 900, Pt(50, 1000)},          // north to the wall at 1000
        {Pt(50, 950), {1, 0}, 1, 950, Pt(1000, 950, 1)},      // through the portal onto the prop
        {Pt(50, 500), {0, 0}, 1, 0, Pt(50, 500)},             // no direction
        {Pt(2500, 2500), {1, 0}, 1, 0, Pt(2500, 2500)},       // off the path maps
    };
    for (const auto& r : rays) {
        AgPoint end{1, 1, 9, 9};
        const float walked = MapPathRay(&r.start, r.direction, r.mode, &end);
        // The mover keeps its stops a little off the walls.
        EXPECT_NEAR(walked, r.walked, 1) << r.start.x << "," << r.start.y;
        EXPECT_NEAR(end.x, r.end.x, 1);
        EXPECT_NEAR(end.y, r.end.y, 1);
        EXPECT_EQ(end.plane, r.end.plane);
        EXPECT_EQ(end.reserved != 0, r.walked > 0) << "the hint of a reached point";
    }
}

class MapOverlayTest : public MapQueryTest {
protected:
    void SetUp() override
    {
        envfake::Reset();
        MapQueryTest::SetUp();
        // No view has run: open the terrain's update window over the whole
        // terrain so its overlay meshes cover every chunk.
        uint32_t* window = map_->terrain->update.window;
        window[0] = window[1] = 0;
        window[2] = map_->terrain->width / 32;
        window[3] = map_->terrain->height / 32;
    }
    void TearDown() override
    {
        for (HMapOverlay h : overlays_)
            HandleClose(h);
        MapQueryTest::TearDown();
    }
    HMapOverlay Keep(HMapOverlay h)
    {
        EXPECT_NE(h, nullptr);
        overlays_.push_back(h);
        return h;
    }
    void Draw(float frameTime)
    {
        TArray<HGrModel> list;
        MapOverlayAddToDrawList(&list, frameTime);
        drawn_ = list.Count();
    }
    std::vector<HMapOverlay> overlays_;
    uint32_t drawn_ = 0;
};

TEST_F(MapOverlayTest, ShapesAreAtLeastOneUnitAndLayersAreChecked)
{
    const uint32_t pulse[2] = {1, 1};
    HMapOverlay circle = Keep(MapOverlayCreate(0.5f, nullptr, 0, nullptr));
    const CMapOverlay* c = MapOverlayOf(circle);
    EXPECT_EQ(c->size, 1);
    EXPECT_EQ(c->local[0], -1);
    EXPECT_EQ(c->texScale[0], 0.5f);
    const float thin[4] = {10, 20, 10.2f, 60};
    HMapOverlay rect = Keep(MapOverlayCreateRect(thin, 0, nullptr, nullptr));
    const CMapOverlay* r = MapOverlayOf(rect);
    EXPECT_FLOAT_EQ(r->local[2] - r->local[0], 1);
    EXPECT_FLOAT_EQ(r->texScale[0], 1);
    EXPECT_FLOAT_EQ(r->texScale[1], -1.0f / 40);
    EXPECT_EQ(r->flags & MAP_OVERLAY_CIRCLE, 0u);

    struct {
        uint32_t flags[2];
        MapOverlayLayerValue values[2];
        bool valid;
    } const cases[] = {
        {{1, 1}, {{0, 2, 0.5f}, {1, 2, 0.75f}}, false},   // two pulse frequencies
        {{1, 1}, {{0, 2, 0.75f}, {1, 2, 0.75f}}, true},
        {{1, 0}, {{0, 0, 0.0f}, {1, 0, 0.0f}}, false},    // pulse amplitude 0
        {{1, 0}, {{0, 0, 1.0f}, {1, 0, 0.0f}}, true},
        {{4, 0}, {{0, 3, 1.5f}, {1, 3, 1.5f}}, false},    // scale amplitude above 1
        {{4, 0}, {{0, 5, -1.0f}, {1, 5, 0.0f}}, false},   // negative scale frequency
        {{0, 0}, {{0, 3, 1.5f}, {1, 0, 0.0f}}, true},     // unchecked without the flags
    };
    for (const auto& k : cases) {
        HMapOverlay h = Keep(MapOverlayCreate(10, nullptr, 0, nullptr));
        CMapOverlay* o = MapOverlayOf(h);
        for (uint32_t i = 0; i < 2; ++i) {
            MapOverlayLayer layer{};
            layer.flags = k.flags[i];
            const float defaults[7] = {0.5f, 0, 0.5f, 0.1f, 0, 2, 0.7853982f};
            std::copy(defaults, defaults + 7, layer.values);
            o->layers.Add(layer);
        }
        for (const MapOverlayLayerValue& v : k.values)
            o->layers[v.layer].values[v.index] = v.value;
        EXPECT_EQ(MapOverlayLayersValid(h), k.valid) << k.flags[0] << " " << k.values[0].value;
    }
    // Equal pulses pass the setter's check.
    HMapOverlay two = Keep(MapOverlayCreate(10, std::vector<HGrTexture>(2).data(), 2, pulse));
    const MapOverlayLayerValue same[2] = {{0, 2, 0.25f}, {1, 2, 0.25f}};
    MapOverlaySetLayerValues(two, 2, same);
    EXPECT_EQ(MapOverlayOf(two)->layers[1].values[2], 0.25f);
}

TEST_F(MapOverlayTest, GeometryIsRebuiltOnlyWhenSomethingChanged)
{
    const uint32_t pulse = 1;
    HGrTexture none = nullptr;
    HMapOverlay h = Keep(MapOverlayCreate(40, &none, 1, &pulse));
    MapOverlaySetColor(h, 0xC8102030);   // alpha 200
    const AgPoint at = Pt(500, 950);
    MapOverlayUpdate(h, &at, Vec2{0, 1});
    Draw(0);
    EXPECT_EQ(MapOverlayGetBuildCount(h), 1u);
    ASSERT_NE(MapOverlayGetModel(h), nullptr);
    EXPECT_EQ(drawn_, 1u);
    Draw(0);
    MapOverlayHide(h);
    Draw(0);
    EXPECT_EQ(drawn_, 0u);
    MapOverlayShow(h);
    Draw(0);
    EXPECT_EQ(MapOverlayGetBuildCount(h), 1u);
    MapOverlayUpdate(h, &at, Vec2{0, 1});   // unchanged
    Draw(0);
    EXPECT_EQ(MapOverlayGetBuildCount(h), 1u);
    const AgPoint moved = Pt(520, 950);
    MapOverlayUpdate(h, &moved, Vec2{0, 1});
    Draw(0);
    EXPECT_EQ(MapOverlayGetBuildCount(h), 2u);
    MapOverlayMarkDirty();
    Draw(0);
    EXPECT_EQ(MapOverlayGetBuildCount(h), 3u);
    MapOverlaySetAlpha(h, 0);   // alpha 0 hides
    Draw(0);
    EXPECT_EQ(drawn_, 0u);
    // The ground mesh sits 0.5 above the terrain.
    const std::vector<envfake::Call> transforms = envfake::CallsOf("GrModelSetTransform");
    ASSERT_FALSE(transforms.empty());
    EXPECT_EQ(transforms.back().v.z, -0.5f);
    // The layer's coordinates are camera-space positions: its texture
    // transform takes them back to the world through the inverse view
    // (on the texture stack), once for each draw of the overlay.
    const std::vector<envfake::Call> inverse = envfake::CallsOf("GrTransMultiplyInverseView");
    ASSERT_FALSE(inverse.empty());
    EXPECT_EQ(inverse.back().word, GR_STACK_TEXTURE);
}

TEST_F(MapOverlayTest, PulseAlphaFollowsTheClockAndPropPlanesUseTheSurface)
{
    const uint32_t pulse = 1;
    HGrTexture none = nullptr;
    HMapOverlay h = Keep(MapOverlayCreate(40, &none, 1, &pulse));
    const MapOverlayLayerValue values[2] = {{0, 0, 0.6f}, {0, 2, 0.25f}};   // amplitude, frequency
    MapOverlaySetLayerValues(h, 2, values);
    MapOverlaySetColor(h, 0xC8102030);
    const AgPoint at = Pt(500, 950);
    MapOverlayUpdate(h, &at, Vec2{0, 1});
    // (1 - (cos(2 pi f t) + 1) a / 2) x 200 at t = 0 and t = 1 / (2 f) = 2.
    struct {
        float frameTime;
        uint32_t alpha;
    } const steps[] = {{0, 80}, {2, 200}, {1, 140}};
    for (const auto& s : steps) {
        envfake::Reset();
        Draw(s.frameTime);
        const std::vector<envfake::Call> colours = envfake::CallsOf("GrModelSetColor");
        ASSERT_FALSE(colours.empty());
        EXPECT_EQ(colours.back().word, s.alpha << 24 | 0x102030u) << s.frameTime;
    }

    // On prop plane 1 the prop's surface mesh is asked at the map's altitude
    // (the prop's surface when it is higher) for part instance + 1.
    partsfake::g_propAltitudeOk = true;
    partsfake::g_propAltitude = Terrain(500, 950, 40) - 80;
    const AgPoint onProp = Pt(500, 950, 1);
    MapOverlayUpdate(h, &onProp, Vec2{0, 1});
    envfake::Reset();
    Draw(0);
    ASSERT_EQ(partsfake::g_meshAltitudes.size(), 1u);
    EXPECT_EQ(partsfake::g_meshAltitudes[0], partsfake::g_propAltitude);
    EXPECT_EQ(partsfake::g_meshParts[0], 1u);
    const std::vector<envfake::Call> transforms = envfake::CallsOf("GrModelSetTransform");
    ASSERT_EQ(transforms.size(), 1u);
    EXPECT_EQ(transforms[0].v.z, -0.5f);
}

TEST_F(MapOverlayTest, AnOverlayOutlivesItsMapSafely)
{
    HMapOverlay h = MapOverlayCreate(5, nullptr, 0, nullptr);
    ASSERT_NE(h, nullptr);
    const AgPoint at = Pt(100, 100);
    MapOverlayUpdate(h, &at, Vec2{0, 1});
    Draw(0);
    map_->props = ownProps_;
    map_->sight = ownSight_;
    MapSetCurrent(nullptr);
    map_ = nullptr;
    EXPECT_EQ(MapOverlayGetModel(h), nullptr);
    MapOverlayHide(h);
    HandleClose(h);
    EXPECT_EQ(MapOverlayCreate(5, nullptr, 0, nullptr), nullptr);   // no map, no overlay
}

TEST_F(MapOverlayTest, TheViewPassesCarryTheOverlaysAndRebuildThemWhenTheCameraMoves)
{
    const uint32_t pulse = 1;
    HGrTexture none = nullptr;
    HMapOverlay h = Keep(MapOverlayCreate(40, &none, 1, &pulse));
    const AgPoint at = Pt(500, 950);
    MapOverlayUpdate(h, &at, Vec2{0, 1});
    map_->props = ownProps_;   // the view passes run the map's own props
    const Vec3 up{0, 0, -1};
    struct {
        Vec3 camera, target;
        uint32_t builds;
    } const views[] = {
        {{0, 0, -500}, {500, 950, 0}, 1},   // the first build
        {{0, 0, -500}, {500, 950, 0}, 1},   // the same view: no rebuild
        {{0, 10, -500}, {500, 950, 0}, 2},  // the camera moved
        {{0, 10, -500}, {500, 951, 0}, 3},  // the target moved
    };
    uint32_t counter = map_->viewCounter;
    for (const auto& v : views) {
        Vec3 direction{};
        MapPrepareView(v.camera, v.target, 0, up, &direction);
        EXPECT_EQ(map_->viewCounter, ++counter);
        const Vec3 d{v.target.x - v.camera.x, v.target.y - v.camera.y, v.target.z - v.camera.z};
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        EXPECT_NEAR(direction.x, d.x / length, 1e-6);
        EXPECT_NEAR(direction.z, d.z / length, 1e-6);
        TArray<HGrModel> list;
        uint32_t fog = 7;
        uint8_t colour[4] = {};
        MapBuildDrawList(&list, nullptr, 0, &fog, colour);
        // Fog is wanted, and the water drawn, while the grids see a cell
        // beyond the water plane.
        uint32_t beyond = 0;
        for (uint32_t row = 0; row < 17; ++row)
            beyond |= MapVisGetGrid(1, 4)[row];
        EXPECT_EQ(fog, beyond ? 1u : 0u);
        const auto* water = static_cast<const EnvWater*>(map_->water);
        const uint32_t waterShown = beyond && water && water->model && water->visible ? 1u : 0u;
        // The overlay, then the environment's models as it appends them,
        // then the water.
        TArray<HHandle> sky;
        EnvAddDrawModels(static_cast<EnvContext*>(map_->environment), v.camera, &sky);
        ASSERT_EQ(list.Count(), 1u + sky.Count() + waterShown);
        EXPECT_EQ(list[0], MapOverlayGetModel(h));
        EXPECT_TRUE(std::equal(sky.Data(), sky.Data() + sky.Count(), list.Data() + 1));
        if (waterShown)
            EXPECT_EQ(list[list.Count() - 1], water->model);
        EXPECT_EQ(MapOverlayGetBuildCount(h), v.builds);
        // The target lies more than 360 from the camera: the listener stands
        // 360 in front of it toward the camera, facing the view direction.
        ASSERT_FALSE(mapfake::g_listener.empty());
        const auto& [at, facing] = mapfake::g_listener.back();
        EXPECT_NEAR(at.x, v.target.x - 360 * d.x / length, 1e-3);
        EXPECT_NEAR(at.y, v.target.y - 360 * d.y / length, 1e-3);
        EXPECT_NEAR(at.z, v.target.z - 360 * d.z / length, 1e-3);
        EXPECT_NEAR(facing.y, d.y / length, 1e-6);
    }
    // The environment followed the view target: its sky lists the default
    // record.
    EXPECT_GE(static_cast<EnvContext*>(map_->environment)->sky.weights.Count(), 1u);
    // A near target, or views frozen: the listener is the camera.
    for (const uint32_t frozen : {0u, 1u}) {
        map_->viewsFrozen = frozen;
        const Vec3 camera{0, 10, -500}, target = frozen ? Vec3{500, 951, 0} : Vec3{100, 10, -500};
        Vec3 direction{};
        MapPrepareView(camera, target, 0, up, &direction);
        const Vec3 at = mapfake::g_listener.back().first;
        EXPECT_EQ(at.x, camera.x) << frozen;
        EXPECT_EQ(at.y, camera.y) << frozen;
        EXPECT_EQ(at.z, camera.z) << frozen;
    }
    map_->viewsFrozen = 0;
    // With the reflection visible (the visibility pass's bit), the fog is
    // wanted in the environment's fog colour, opaque.
    ASSERT_NE(map_->environment, nullptr);
    auto* env = static_cast<EnvContext*>(map_->environment);
    const uint8_t rgb[3] = {12, 34, 56};
    std::memcpy(env->effective.fog.colour, rgb, 3);
    map_->passFlags |= 2u;
    {
        TArray<HGrModel> fogged;
        uint32_t fog = 0;
        uint8_t colour[4] = {};
        MapBuildDrawList(&fogged, nullptr, 0, &fog, colour);
        EXPECT_EQ(fog, 1u);
        const uint8_t want[4] = {12, 34, 56, 255};
        EXPECT_TRUE(std::equal(colour, colour + 4, want));
    }
    // Without the overlay pass flag the list holds the environment's models
    // (and the water, the reflection bit being set) and no overlay.
    map_->passFlags &= ~1u;
    TArray<HGrModel> list;
    MapBuildDrawList(&list, nullptr, 0, nullptr, nullptr);
    TArray<HHandle> sky;
    EnvAddDrawModels(static_cast<EnvContext*>(map_->environment), Vec3{0, 10, -500}, &sky);
    const auto* water = static_cast<const EnvWater*>(map_->water);
    ASSERT_EQ(list.Count(), sky.Count() + (water && water->model && water->visible ? 1u : 0u));
    EXPECT_TRUE(std::find(list.Data(), list.Data() + list.Count(), MapOverlayGetModel(h)) ==
                list.Data() + list.Count());
    map_->passFlags |= 1u;
}

} // namespace
