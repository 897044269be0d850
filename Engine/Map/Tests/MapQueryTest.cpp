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
#include <string>
#include <vector>

#include "Engine/Map/MapAltitude.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapEnv.h"
#include "Engine/Map/MapPath.h"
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
        map_->props = partsfake::kObject;
        map_->sight = partsfake::kObject;
    }
    void TearDown() override
    {
        if (map_) {
            map_->props = map_->sight = map_->pathEngine = nullptr;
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
    MapSetCurrent(nullptr);
    map_ = nullptr;
    EXPECT_EQ(MapOverlayGetModel(h), nullptr);
    MapOverlayHide(h);
    HandleClose(h);
    EXPECT_EQ(MapOverlayCreate(5, nullptr, 0, nullptr), nullptr);   // no map, no overlay
}

} // namespace
