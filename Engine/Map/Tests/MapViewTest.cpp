// The view passes over recording seams: the calls of the prepare pass, the
// reflection pass and the draw list in their order, the overlays' marking,
// the sound listener, the reflection detail levels, the passes with the
// water not visible, the preview's restore and the freeze switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Engine/Map/EnvSun.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapView.h"

namespace {

// Every recording seam appends one entry here, in call order. SetUp empties it, and tests empty it
// again between passes so that an expected list covers one pass only.
std::vector<std::string> g_calls;
bool g_reflection = true;      // what the visibility update reports
uint32_t g_envWanted = 1;      // whether the environment wants the reflection
uint32_t g_envReflection = 7;  // what the reflection mirrors
// Filled by the waterReflect seam with a copy of the models it was passed, so the list can still
// be compared after the pass, when the map's scratch list is expected to be empty.
std::vector<HGrModel> g_reflected;
// These hold the values of the latest call only and SetUp does not reset them, so a test has to
// run the pass that writes them before it reads them.
Vec3 g_listener{}, g_lookEye{}, g_lookAt{};

// Makes a handle out of a plain number. The handles are only stored and compared, never followed.
// Each seam that adds models uses its own number, so a finished list shows who added what and in
// which order.
HGrModel H(uintptr_t v)
{
    return reinterpret_cast<HGrModel>(v);
}

// Stream formatting drops trailing zeros, so 25.0f becomes "25" and 0.5f becomes "0.5".
// std::to_string would give "25.000000", and the expected call texts would no longer match.
std::string F(float v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

void Rec(const std::string& s)
{
    g_calls.push_back(s);
}

// Builds seams that log their name with selected arguments and return fixed answers. The answers
// reappear in later calls: the fog end of 9000 comes back as "propsPrepare 9000" and the wind of
// 0.5 as "zonesModels 0 0.5", which shows that the pass hands them on.
MapViewSeams Recording()
{
    MapViewSeams s{};
    s.soundTarget = [](void*, float x, float y) { Rec("soundTarget " + F(x) + " " + F(y)); };
    // The two switches are written as adjacent digits, so "soundEnable 01" means a is false and b
    // is true.
    s.soundEnable = [](void*, bool a, bool b) { Rec("soundEnable " + std::to_string(a) + std::to_string(b)); };
    s.listener = [](const Vec3& p, const Vec3&) {
        g_listener = p;
        Rec("listener");
    };
    s.soundUpdate = [] { Rec("soundUpdate"); };
    s.envUpdate = [](void*, void*, float, const Vec3&, const Vec3&) { Rec("envUpdate"); };
    s.envWaterLevel = [](void*) {
        Rec("envWaterLevel");
        return 25.0f;
    };
    s.envSunLight = [](void*, EnvSunLight*) { Rec("envSunLight"); };
    s.envSunDirection = [](void*) {
        Rec("envSunDirection");
        return Vec3{0, 0, 1};
    };
    s.envFogEnd = [](void*) {
        Rec("envFogEnd");
        return 9000.0f;
    };
    s.envReflection = [](void*) {
        Rec("envReflection");
        return g_envWanted;
    };
    s.envWaterFlags = [](void*) {
        Rec("envWaterFlags");
        return g_envReflection;
    };
    s.envWind = [](void*) {
        Rec("envWind");
        return 0.5f;
    };
    // Adds two models where the other model seams add at most one, which has to be counted in when
    // the expected attachView numbers are worked out.
    s.envModels = [](void*, const Vec3&, TArray<HGrModel>* list) {
        Rec("envModels");
        list->Add(H(0xE1));
        list->Add(H(0xE2));
    };
    // Fills three bytes only. The fourth byte of the caller's fog colour has to come from the pass
    // itself.
    s.envFogColour = [](void*, uint8_t c[3]) {
        Rec("envFogColour");
        c[0] = 10, c[1] = 20, c[2] = 30;
    };
    s.lightZone = [](uint32_t k) { Rec("lightZone " + std::to_string(k)); };
    s.waterLevel = [](void*) {
        Rec("waterLevel");
        return -25.0f;
    };
    s.waterModels = [](void*, TArray<HGrModel>* list) {
        Rec("waterModels");
        list->Add(H(0xA1));
    };
    s.waterReflect = [](void*, uint32_t n, const HGrModel* m) {
        Rec("waterReflect " + std::to_string(n));
        g_reflected.assign(m, m + n);
    };
    s.shoreUpdate = [](void*, const Vec3&, float, float w) { Rec("shoreUpdate " + F(w)); };
    s.shoreLight = [](void*, const EnvSunLight&, const Vec3&) { Rec("shoreLight"); };
    s.shoreModels = [](void*, TArray<HGrModel>* list) {
        Rec("shoreModels");
        list->Add(H(0x51));
    };
    // Writes both results without a null check, so the caller must pass two valid pointers. The
    // grids count as rebuilt on every call, while g_reflection decides whether the water is
    // visible.
    s.visUpdate = [](float, float, float, float plane, bool* rebuilt, bool* reflection) {
        Rec("visUpdate " + F(plane));
        *rebuilt = true;
        *reflection = g_reflection;
    };
    s.visAllVisible = [] { Rec("visAllVisible"); };
    s.terrainLight = [](ITerrain*, const EnvSunLight&, const Vec3&) { Rec("terrainLight"); };
    s.terrainFrame = [](ITerrain*, const Vec3&, const Vec3&, uint32_t full) { Rec("terrainFrame " + std::to_string(full)); };
    s.terrainModels = [](ITerrain*, uint32_t mode, TArray<HGrModel>* list) {
        Rec("terrainModels " + std::to_string(mode));
        list->Add(H(0x71));
    };
    s.terrainSwitch = [](ITerrain*, uint32_t stop) { Rec("terrainSwitch " + std::to_string(stop)); };
    s.terrainRefresh = [](ITerrain*) { Rec("terrainRefresh"); };
    s.propsPrepare = [](void*, const Vec3&, const Vec3&, float far) { Rec("propsPrepare " + F(far)); };
    // The second list is left untouched, so with these seams the props contribute nothing to it.
    s.propsModels = [](void*, uint32_t mode, float, uint32_t, TArray<HGrModel>* list, TArray<HGrModel>*) {
        Rec("propsModels " + std::to_string(mode));
        list->Add(H(0x91));
    };
    s.propsSwitch = [](void*, uint32_t on) { Rec("propsSwitch " + std::to_string(on)); };
    s.zonesView = [](void*, const Vec3&, const Vec3&) { Rec("zonesView"); };
    s.zonesModels = [](void*, uint32_t mode, float, uint32_t, float wind, TArray<HGrModel>* list) {
        Rec("zonesModels " + std::to_string(mode) + " " + F(wind));
        list->Add(H(0x21));
    };
    s.zonesSwitch = [](void*, uint32_t on) { Rec("zonesSwitch " + std::to_string(on)); };
    s.occluderView = [](void*, const Vec3&) { Rec("occluderView"); };
    s.occluderModels = [](void*, TArray<HGrModel>*) { Rec("occluderModels"); };
    s.pathDebugModel = [](void*) {
        Rec("pathDebugModel");
        return H(0x61);
    };
    s.overlaysDirty = [] { Rec("overlaysDirty"); };
    s.overlayModels = [](TArray<HGrModel>* list, float) {
        Rec("overlayModels");
        list->Add(H(0x41));
    };
    s.viewPush = [] { Rec("viewPush"); };
    s.viewPop = [] { Rec("viewPop"); };
    // Only the eye goes into the call text. The target is kept in g_lookAt, where a test can check
    // it after the pass.
    s.viewLookAt = [](const Vec3& eye, const Vec3& at, const Vec3&) {
        g_lookEye = eye;
        g_lookAt = at;
        Rec("viewLookAt " + F(eye.x) + " " + F(eye.y) + " " + F(eye.z));
    };
    s.attachView = [](uint32_t n, const HGrModel*) { Rec("attachView " + std::to_string(n)); };
    s.setLightZone = [](uint32_t n, const HGrModel*) { Rec("setLightZone " + std::to_string(n)); };
    s.applySettings = [] { Rec("applySettings"); };
    s.modelView = [](const Vec3& p, const Vec3&) { Rec("modelView " + F(p.x) + " " + F(p.y) + " " + F(p.z)); };
    s.deferUpdates = [](uint32_t f) { Rec("deferUpdates " + std::to_string(f)); };
    s.deferTextures = [](uint32_t f) { Rec("deferTextures " + std::to_string(f)); };
    s.renderTo = [](HGrTexture, const uint8_t*, uint32_t n, const HGrModel*) { Rec("renderTo " + std::to_string(n)); };
    s.postRender = [](uint32_t n, const HGrModel*, uint32_t fog, const uint8_t*) {
        Rec("postRender " + std::to_string(n) + " " + std::to_string(fog));
    };
    s.visDebugBuild = [] { Rec("visDebugBuild"); };
    // The handle carries the argument: 0xD0 is the picture (0) and 0xD1 the boxes (1).
    s.visDebugModels = [](uint32_t which, TArray<HGrModel>* list) {
        Rec("visDebugModels " + std::to_string(which));
        list->Add(H(0xD0 + which));
    };
    return s;
}

// Runs each test with a made-up map in MAP_SLOT and the recording seams installed. Both are global
// state, as is detail setting 1, so TearDown has to undo all three for the tests that follow.
class MapViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        seams_ = Recording();
        MapViewSeamsSet(&seams_);
        g_calls.clear();
        g_reflection = true;
        g_envWanted = 1;
        g_envReflection = 7;
        g_reflected.clear();
        // Saved before it is overwritten, because the setting lives outside map_. Level 3 lets the
        // reflection take in every kind of model unless a test lowers it.
        detail_ = MapGetDetailSetting(1);
        MapSetDetailSetting(1, 3);
        // A non-null marker that makes each component look present. No object lives at this
        // address, so a pass may reach a component only through its seam.
        void* const some = reinterpret_cast<void*>(0x1000);
        map_.sounds = map_.environment = map_.water = map_.shores = map_.props = map_.zones = map_.occluders = some;
        map_.terrain = reinterpret_cast<ITerrain*>(some);
        map_.pathMaps = reinterpret_cast<PathFinder*>(some);
        previous_ = PropGetSlot(MAP_SLOT);
        PropSetSlot(MAP_SLOT, &map_);
    }
    void TearDown() override
    {
        // The slot still points at map_, which is destroyed with the fixture, so the earlier value
        // must go back before then.
        PropSetSlot(MAP_SLOT, previous_);
        MapSetDetailSetting(1, detail_);
        MapViewSeamsSet(nullptr);
    }
    // Prepares a view with a fixed step of 0.25. The default up vector is negative z, since
    // heights grow towards negative z in these scenes. The vector returned through d is not
    // checked here.
    void Prepare(const Vec3& camera, const Vec3& target, const Vec3& up = Vec3{0, 0, -1})
    {
        Vec3 d;
        MapPrepareView(camera, target, 0.25f, up, &d);
    }

    MapViewSeams seams_{};
    MapContext map_;
    void* previous_ = nullptr;
    uint32_t detail_ = 0;
};

using Calls = std::vector<std::string>;

TEST_F(MapViewTest, PassesCallTheComponentsInOrder)
{
    Prepare({100, 200, -300}, {100, 600, -300});
    // The lists are compared whole, so an added, missing or moved seam call fails the test. As the
    // first view of a fresh map, this one also gets visAllVisible, applySettings and a full
    // terrain update (terrainFrame 1).
    const Calls prepare = {"soundTarget 100 600", "envUpdate", "waterLevel", "shoreUpdate -25", "envWaterLevel",
                           "visUpdate -25", "visAllVisible", "applySettings", "envSunLight", "envSunDirection",
                           "terrainLight", "shoreLight", "terrainFrame 1", "envFogEnd", "propsPrepare 9000",
                           "zonesView", "listener", "soundUpdate", "overlaysDirty"};
    EXPECT_EQ(g_calls, prepare);

    g_calls.clear();
    const HGrModel extra[2] = {H(0xB1), H(0xB2)};
    // The first attachView counts 5 models: two extras and one each from props, zones and terrain.
    // The environment's two are attached under a second view whose eye has x and y at zero, and
    // waterReflect then receives all 7.
    MapUpdateViewModels(2, extra, 0.25f);
    // The mirror of z = -300 in the plane z = -25 is z = 250.
    const Calls reflect = {"envReflection", "envWaterFlags", "waterLevel", "viewPush", "viewLookAt 100 200 250",
                           "modelView 100 200 250", "propsModels 1", "envWind", "zonesModels 1 0.5",
                           "terrainModels 1", "occluderView", "attachView 5", "viewLookAt 0 0 250", "envModels",
                           "attachView 2", "waterReflect 7", "viewPop"};
    EXPECT_EQ(g_calls, reflect);
    EXPECT_EQ(g_reflected, (std::vector<HGrModel>{H(0xB1), H(0xB2), H(0x91), H(0x21), H(0x71), H(0xE1), H(0xE2)}));
    EXPECT_TRUE(map_.modelScratch.Empty());

    g_calls.clear();
    TArray<HGrModel> list, second;
    uint32_t fogWanted = 0;
    uint8_t fog[4] = {};
    // Props, zones, overlays, terrain, shores and the path display give one model each, hence
    // attachView 6; the occluder seam adds none. The second list stays empty, hence attachView 0.
    // The sky view attaches two environment models and one of water, hence 3, and the list ends
    // with 9.
    MapBuildDrawList(&list, &second, 0.25f, &fogWanted, fog);
    const Calls draw = {"envWind", "propsModels 0", "zonesModels 0 0.5", "overlayModels", "terrainModels 0",
                        "shoreModels", "pathDebugModel", "occluderModels", "occluderView", "attachView 6",
                        "attachView 0", "viewPush", "viewLookAt 0 0 -300", "envModels", "waterModels",
                        "attachView 3", "lightZone 2", "setLightZone 3", "lightZone 0", "viewPop", "envFogColour"};
    EXPECT_EQ(g_calls, draw);
    EXPECT_EQ(std::vector<HGrModel>(list.begin(), list.end()),
              (std::vector<HGrModel>{H(0x91), H(0x21), H(0x41), H(0x71), H(0x51), H(0x61), H(0xE1), H(0xE2), H(0xA1)}));
    // The sky view's target moves by the eye's offset.
    EXPECT_EQ(g_lookAt.x, 0.0f);
    // The target's y of 600 less the eye's y of 200 leaves 400, so the viewing direction is
    // unchanged although the eye now stands at x = y = 0.
    EXPECT_EQ(g_lookAt.y, 400.0f);
    EXPECT_EQ(fogWanted, 1u);
    EXPECT_EQ(fog[0], 10);
    // The seam writes only the first three bytes and the array starts at zero, so this 255 was set
    // by the pass.
    EXPECT_EQ(fog[3], 255);

    // A second view: not the first any more, grids rebuilt (the fake always
    // rebuilds), so the terrain's update is not full; the settings were
    // applied once.
    g_calls.clear();
    Prepare({100, 200, -300}, {100, 600, -300});
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "terrainFrame 0"), 1);
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "applySettings"), 0);
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "visAllVisible"), 0);
}

// Detail setting 0 = 1: the prepared view rebuilds the visibility debug
// display; the draw list takes its picture after the shores and its boxes
// after the environment's models.
TEST_F(MapViewTest, VisibilityDebugDisplayAtDetailOne)
{
    // TearDown restores detail setting 1 only, so this test has to put setting 0 back itself.
    const uint32_t before = MapGetDetailSetting(0);
    for (const uint32_t detail : {0u, 1u, 2u}) {
        SCOPED_TRACE(detail);
        MapSetDetailSetting(0, detail);
        g_calls.clear();
        Prepare({100, 200, -300}, {100, 600, -300});
        // The comparison works both ways: at detail 1 the debug build must be the very last call
        // of the preparation, and at 0 and 2 it must not be.
        EXPECT_EQ(g_calls.back() == "visDebugBuild", detail == 1);
        g_calls.clear();
        TArray<HGrModel> list, second;
        // Passing null for both fog results is allowed when the caller has no use for them.
        MapBuildDrawList(&list, &second, 0.25f, nullptr, nullptr);
        // Gives the position of the first matching call. A call that was not made yields the size
        // of g_calls, not an error.
        const auto at = [&](const std::string& call) {
            return std::find(g_calls.begin(), g_calls.end(), call) - g_calls.begin();
        };
        if (detail != 1) {
            EXPECT_EQ(std::count_if(g_calls.begin(), g_calls.end(),
                                    [](const std::string& c) { return c.rfind("visDebug", 0) == 0; }),
                      0);
            continue;
        }
        EXPECT_EQ(at("visDebugModels 0"), at("shoreModels") + 1);
        EXPECT_EQ(at("visDebugModels 1"), at("viewPop") + 1);
        // Props, zones, overlays, terrain and shores fill indices 0 to 4, so the picture lands at
        // 5, ahead of the path display's model.
        EXPECT_EQ(list.Data()[5], H(0xD0));
        EXPECT_EQ(list.Data()[list.Count() - 1], H(0xD1));
    }
    MapSetDetailSetting(0, before);
}

TEST_F(MapViewTest, OverlaysMarkedOnlyWhenTheViewChanges)
{
    struct Case {
        Vec3 camera, target, up;
        bool marked;
    };
    // The rows depend on their order, as each is compared with the view prepared just before it.
    // Row 2 repeats row 1, rows 3 to 5 change only the camera, the target and the up vector in
    // turn, and row 6 repeats row 5.
    const Case cases[] = {
        {{1, 2, 3}, {4, 5, 6}, {0, 0, -1}, true},
        {{1, 2, 3}, {4, 5, 6}, {0, 0, -1}, false},
        {{1, 2, 3.5f}, {4, 5, 6}, {0, 0, -1}, true},
        {{1, 2, 3.5f}, {4, 5, 7}, {0, 0, -1}, true},
        {{1, 2, 3.5f}, {4, 5, 7}, {0, 1, 0}, true},
        {{1, 2, 3.5f}, {4, 5, 7}, {0, 1, 0}, false},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        Prepare(c.camera, c.target, c.up);
        EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "overlaysDirty"), c.marked ? 1 : 0);
    }
}

TEST_F(MapViewTest, ListenerInFrontOfAFarTarget)
{
    struct Case {
        Vec3 camera, target;
        bool frozen;
        Vec3 listener;
    };
    // The listener stands 360 units before the target on the line from the camera. In row 2 the
    // offset (240, 0, -320) has length 400 and direction (0.6, 0, -0.8), so 360 units back is
    // (216, 0, -288). In row 4 the target is only 300 away, so the listener stays at the camera,
    // as it does in row 3 while the views are frozen.
    const Case cases[] = {
        {{0, 0, 0}, {0, 400, 0}, false, {0, 40, 0}},
        {{10, 20, -30}, {10 + 240, 20, -30 - 320}, false, {10 + 240 - 216, 20, -30 - 320 + 288}},
        {{0, 0, 0}, {0, 400, 0}, true, {0, 0, 0}},
        {{5, 5, 5}, {5, 5, 305}, false, {5, 5, 5}},
    };
    for (const Case& c : cases) {
        // The listener is placed during the preparation, so the freeze must come before it. The
        // thaw afterwards keeps the frozen state from reaching the next row.
        if (c.frozen)
            MapFreezeViews();
        Prepare(c.camera, c.target);
        if (c.frozen)
            MapThawViews();
        EXPECT_NEAR(g_listener.x, c.listener.x, 1e-3f);
        EXPECT_NEAR(g_listener.y, c.listener.y, 1e-3f);
        EXPECT_NEAR(g_listener.z, c.listener.z, 1e-3f);
    }
}

// Detail setting 1 chooses what the water mirrors; the environment's flags
// choose within it (bit 0 the extra models, bit 1 props and zones, bit 2
// the terrain).
TEST_F(MapViewTest, ReflectionDetailLevels)
{
    struct Case {
        uint32_t detail, flags;
        std::vector<HGrModel> reflected;
    };
    const HGrModel e1 = H(0xE1), e2 = H(0xE2), x = H(0xB1), p = H(0x91), z = H(0x21), t = H(0x71);
    // Level 0 mirrors the environment's models alone, level 1 adds the terrain if bit 2 is set,
    // and level 2 follows all three bits. Level 3 takes props, zones and terrain even with only
    // bit 0 set. The environment's models come last in each row.
    const Case cases[] = {
        {0, 7, {e1, e2}},
        {1, 7, {t, e1, e2}},
        {1, 3, {e1, e2}},
        {2, 1, {x, e1, e2}},
        {2, 2, {p, z, e1, e2}},
        {2, 4, {t, e1, e2}},
        {3, 1, {x, p, z, t, e1, e2}},
    };
    // One preparation serves all rows. The detail level and the flags change after it, so the
    // reflection pass has to read both afresh on each run.
    Prepare({0, 0, -100}, {0, 100, -100});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail * 10 + c.flags);
        MapSetDetailSetting(1, c.detail);
        g_envReflection = c.flags;
        // Emptied for each row, so that a pass which never reaches waterReflect cannot succeed on
        // the list left by the row before.
        g_reflected.clear();
        MapUpdateViewModels(1, &x, 0);
        EXPECT_EQ(g_reflected, c.reflected);
    }
    // No reflection wanted by the environment: nothing is rendered.
    g_envWanted = 0;
    g_calls.clear();
    MapUpdateViewModels(1, &x, 0);
    // Only viewPush is counted, since the pass still has to ask the environment before it can know
    // that no reflection is wanted.
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "viewPush"), 0);
}

TEST_F(MapViewTest, InvisibleWaterDrawsNoShoresNorWaterNorFog)
{
    // Has to be set before the preparation, because that is when the visibility update reports it.
    // The later passes work from the stored result.
    g_reflection = false;
    Prepare({0, 0, -100}, {0, 100, -100});
    g_calls.clear();
    MapUpdateViewModels(0, nullptr, 0);
    // With the water out of sight the pass stops before its first seam, so not even the
    // environment is asked.
    EXPECT_TRUE(g_calls.empty());
    TArray<HGrModel> list;
    // Starts at a value other than 0, so the check below proves that the pass writes the result
    // and does not merely leave it alone.
    uint32_t fogWanted = 7;
    uint8_t fog[4] = {};
    MapBuildDrawList(&list, nullptr, 0, &fogWanted, fog);
    EXPECT_EQ(fogWanted, 0u);
    for (const char* absent : {"shoreModels", "waterModels", "envFogColour"})
        EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), absent), 0) << absent;
    // Shows that the draw list was really built, which the absence checks above could not tell
    // from a pass that did nothing.
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "terrainModels 0"), 1);
}

TEST_F(MapViewTest, PreviewRestoresTheViewAndPreparesAgain)
{
    // An unusual view, with its own up vector, so that values left over from the preview could not
    // pass for the restored ones.
    Prepare({1, 2, -3}, {4, 5, -6}, {0, 1, 0});
    const uint32_t flags = map_.viewFlags, passFlags = map_.passFlags;
    for (const bool withTarget : {true, false}) {
        SCOPED_TRACE(withTarget);
        g_calls.clear();
        MapRenderPreview({100, 200, -300}, {100, 600, -300}, {0, 0, -1},
                         withTarget ? reinterpret_cast<HGrTexture>(0x77) : nullptr);
        EXPECT_EQ(map_.camera[0], 1.0f);
        EXPECT_EQ(map_.camera[2], -3.0f);
        EXPECT_EQ(map_.lookAt[1], 5.0f);
        EXPECT_EQ(map_.up[1], 1.0f);
        EXPECT_EQ(map_.viewFlags, flags);
        EXPECT_EQ(map_.passFlags, passFlags);
        EXPECT_TRUE(map_.modelScratch.Empty());
        // Both preparations count as first views; the preview's draws no
        // overlays and is rendered once.
        EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "visAllVisible"), 2);
        EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "overlayModels"), 0);
        EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "deferUpdates 1"), 1);
        EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "deferUpdates 0"), 1);
        EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "modelView 100 200 -300"), 1);
        // The draw list of the first test has 9 models, and without the overlay 8 remain. With a
        // texture they go to renderTo, without one to postRender, whose second number says that
        // fog is wanted.
        EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), withTarget ? "renderTo 8" : "postRender 8 1"), 1);
        // The last preparation is the stored view's.
        EXPECT_EQ(g_calls.back(), "soundUpdate");
        // The stored target is only about 5 units from its camera, so the listener sits at the
        // camera itself, whose x is 1.
        EXPECT_EQ(g_listener.x, 1.0f);
    }
}

TEST_F(MapViewTest, FreezeAndThawSendTheSwitches)
{
    // The terrain's switch means stop while those of props and zones mean on, so freezing sends 1
    // to the first and 0 to the others. Thawing reverses them and also refreshes the terrain.
    MapFreezeViews();
    EXPECT_EQ(map_.viewsFrozen, 1u);
    EXPECT_EQ(g_calls, (Calls{"terrainSwitch 1", "propsSwitch 0", "zonesSwitch 0", "soundEnable 01"}));
    g_calls.clear();
    MapThawViews();
    EXPECT_EQ(map_.viewsFrozen, 0u);
    EXPECT_EQ(g_calls, (Calls{"terrainSwitch 0", "terrainRefresh", "propsSwitch 1", "zonesSwitch 1", "soundEnable 11"}));
    // Without a map nothing is sent.
    PropSetSlot(MAP_SLOT, nullptr);
    g_calls.clear();
    MapFreezeViews();
    MapThawViews();
    EXPECT_TRUE(g_calls.empty());
    PropSetSlot(MAP_SLOT, &map_);
}

TEST_F(MapViewTest, LookAtFlags)
{
    struct Case {
        uint32_t flags;
        Vec3 eye, at;
    };
    const Vec3 camera = {10, 20, -30}, target = {15, 25, -40};
    // Flag 1 subtracts the camera's x and y from both points and flag 2 its z. Flag 4 mirrors
    // heights in the plane z = 10: the eye goes from -30 to 2 * 10 + 30 = 50 and the target from
    // -40 to 60. Flags combine, so 5 moves x and y and mirrors z.
    const Case cases[] = {
        {1, {0, 0, -30}, {5, 5, -40}},
        {2, {10, 20, 0}, {15, 25, -10}},
        {4, {10, 20, 50}, {15, 25, 60}},
        {5, {0, 0, 50}, {5, 5, 60}},
        {3, {0, 0, 0}, {5, 5, -10}},
    };
    for (const Case& c : cases) {
        Vec3 eye, at;
        MapViewLookAtPoints(c.flags, camera, target, 10, &eye, &at);
        EXPECT_EQ(eye.x, c.eye.x) << c.flags;
        EXPECT_EQ(eye.y, c.eye.y) << c.flags;
        EXPECT_EQ(eye.z, c.eye.z) << c.flags;
        EXPECT_EQ(at.x, c.at.x) << c.flags;
        EXPECT_EQ(at.y, c.at.y) << c.flags;
        EXPECT_EQ(at.z, c.at.z) << c.flags;
    }
}

} // namespace
