// The world map view of world 2 on the graphics engine's recording fake and
// the windows' kit: what creation builds, the levels and batches the zoom
// blend draws, the backdrop's motion, the quest marker, the route dots of
// the trail grid, the tile window, the shade frame and the fog refresh.
// Detail tiles are kit pictures in the default archive, loaded at the
// view's first request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Gr/GrTex.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/ConstWorld.h"
#include "Products/Kv/Text/ConstWorldMap.h"
#include "Products/Kv/Windows/Kit/WinKit.h"
#include "Products/Kv/Windows/World/GmMapView.h"
#include "TestSupport/KvTest.h"

// The programs' tests share one translation unit: helpers stay in their own namespace.
namespace gm_map_view_test {

namespace {

constexpr uint32_t kWorld = 2;

// World 2's detail tile as a kit picture of 8 x 8 texels.
void StoreTile(uint32_t column, uint32_t row)
{
    const uint32_t id = FileNameToId(ConstGetWorldMapTile(0, kWorld, ConstMapCell{column, row}));
    std::vector<uint8_t> bytes(12 + 32, uint8_t(column * 16 + row));
    const uint32_t header[3] = {0x4C49544Bu, 8, 8};   // "KTIL"
    std::memcpy(bytes.data(), header, sizeof header);
    WinKitStoreFile(id, bytes);
}

uint32_t IdOf(HHandle h) { return h != nullptr ? GrFakeIdOf(h) : 0; }

std::u16string IdName(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(id, name);
    return name;
}

uint32_t Floor255(float x) { return uint32_t(std::floor(x * 255)); }

// The difference of two angles, in [0, pi].
float AngleApart(float a, float b)
{
    const float d = std::fmod(std::fabs(a - b), 6.2831855f);
    return std::min(d, 6.2831855f - d);
}
uint32_t White(uint32_t a) { return a << 24 | 0xFFFFFF; }
uint32_t Grey(uint32_t a) { return a << 24 | a << 16 | a << 8 | a; }

class GmMapViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GrFakeReset();
        WinKitReset();
        WinKitWorldReset();
        WinKitEnsureArchive();
        for (uint32_t r = 0; r < 2; ++r)
            for (uint32_t c = 0; c < 3; ++c) StoreTile(c, r);
    }
    void TearDown() override
    {
        MapViewDestroy(view_);
        EXPECT_EQ(GrFakeLiveCount('m'), 0u) << "a model outlived the view";
        EXPECT_EQ(GrFakeLiveCount('a'), 0u) << "a material outlived the view";
        EXPECT_EQ(GrFakeLiveCount('t'), 0u) << "a texture outlived the view";
        EXPECT_EQ(GrFakeLiveCount('g'), 0u) << "a geoset outlived the view";
        GrFakeReset();
        WinKitWorldReset();
    }
    // The view with its tile window over tiles (0..2, 0..1) loaded at once.
    CMapView* Make(uint32_t backdrop = 1)
    {
        view_ = MapViewCreate(kWorld, backdrop);
        MapViewSetWindow(view_, MapViewRect{0, 0, 1000, 600});
        MapViewSetViewRect(view_, MapViewRect{0, 0, 1000, 600});
        return view_;
    }
    // The ids of each GrDeviceRender call since the last reset of the calls.
    static std::vector<std::vector<uint32_t>> Batches()
    {
        std::vector<std::vector<uint32_t>> out;
        for (const GrFakeCall& c : GrFakeCallsOf("GrDeviceRender"))
            out.emplace_back(c.ids.begin(), c.ids.end());
        return out;
    }
    CMapView* view_ = nullptr;
};

} // namespace

// Creation -----------------------------------------------------------------------------------------------

TEST_F(GmMapViewTest, CreationBuildsTheLevelsAndTheArt)
{
    CMapView* v = Make();
    const ConstWorldRecord* const w = ConstGetWorld(kWorld);
    EXPECT_EQ(v->detailColumns, w->words[1]);
    EXPECT_EQ(v->coarseColumns * v->coarseRows, w->words[3] * w->words[4]);
    EXPECT_EQ(v->midSize, w->words[1] * 512 / 8 / w->words[6]);
    EXPECT_EQ(v->questId, -1);
    EXPECT_EQ(v->questToDraw, MAP_VIEW_QUEST_NONE);
    EXPECT_EQ(v->bounds.y0, -float(w->words[11])) << "bounds y negated";
    EXPECT_EQ(v->bounds.y1, -float(w->words[9]));

    // Coarse: one material per tile over the named texture (flags 48), op 7, 410, 0x3E0.
    const GrFakeModel& coarse = GrFakeModelRec(IdOf(v->coarse));
    ASSERT_EQ(coarse.materials.size(), size_t(v->coarseColumns * v->coarseRows));
    for (uint32_t r = 0; r < v->coarseRows; ++r) {
        for (uint32_t c = 0; c < v->coarseColumns; ++c) {
            const GrFakeMaterial& m = GrFakeMaterialRec(coarse.materials[r * v->coarseColumns + c]);
            EXPECT_EQ(m.ops, std::vector<uint32_t>{7});
            EXPECT_EQ(m.layerFlags, std::vector<uint32_t>{410});
            EXPECT_EQ(m.flags, 0x3E0u);
            const GrFakeTexture& t = GrFakeTextureRec(m.textures[0]);
            const char16_t* name = ConstGetWorldMapTile(1, kWorld, ConstMapCell{c, r});
            if (name != nullptr) {
                EXPECT_EQ(t.name, std::u16string(name));
                EXPECT_EQ(t.flags, 48u);
            } else {
                EXPECT_EQ(t.colour, 0xFF000000u) << "an opaque black tile";
            }
        }
    }
    // Mid: DXT3 textures of S x S, flags 0x170, the named images copied in.
    ASSERT_EQ(v->midTextures.Count(), v->midColumns * v->midRows);
    for (HGrTexture t : v->midTextures) {
        const GrFakeTexture& rec = GrFakeTextureRec(GrFakeIdOf(t));
        EXPECT_EQ(rec.format, uint32_t(IMG_FORMAT_DXT3));
        EXPECT_EQ(rec.width, v->midSize);
        EXPECT_EQ(rec.flags, 0x170u);
    }
    uint32_t copies = 0;
    for (const GrFakeCall& c : GrFakeCallsOf("GrTextureCopy")) {
        const GrFakeTexture& src = GrFakeTextureRec(uint32_t(c.ids[3]));
        EXPECT_EQ(src.flags, uint32_t(GR_TEX_KEEP_IMAGE));
        ++copies;
    }
    EXPECT_EQ(copies, v->midColumns * v->midRows);

    // Backdrop A: two layers of 78881 and 78880 (7, 3610 each, texture
    // transforms 0 and 1); B, the grain: 72304, 72168 (15, 3610).
    const GrFakeMaterial& a = GrFakeMaterialRec(GrFakeModelRec(IdOf(v->backdropA)).materials[0]);
    ASSERT_EQ(a.textures.size(), 2u);
    EXPECT_EQ(GrFakeTextureRec(a.textures[0]).name, IdName(78881));
    EXPECT_EQ(GrFakeTextureRec(a.textures[1]).name, IdName(78880));
    EXPECT_EQ(a.ops, (std::vector<uint32_t>{7, 7}));
    EXPECT_EQ(a.layerFlags, (std::vector<uint32_t>{3610, 3610}));
    EXPECT_EQ(a.transforms, (std::vector<uint32_t>{0, 1}));
    for (const auto& [model, file] : {std::pair{v->backdropB, 72304u}, std::pair{v->grain, 72168u}}) {
        const GrFakeMaterial& m = GrFakeMaterialRec(GrFakeModelRec(IdOf(model)).materials[0]);
        EXPECT_EQ(GrFakeTextureRec(m.textures[0]).name, IdName(file));
        EXPECT_EQ(m.ops, std::vector<uint32_t>{15});
        EXPECT_EQ(m.layerFlags, std::vector<uint32_t>{3610});
    }
    // The quad over the world: (0, -rows 512) to (columns 512, 0), v up to rows / columns.
    const GrFakeGeoset& quad = GrFakeGeosetRec(GrFakeModelRec(IdOf(v->grain)).geosets[0]);
    ASSERT_EQ(quad.vertices.size(), 20u);
    EXPECT_EQ(quad.vertices[0 * 5 + 1], 0.0f);
    EXPECT_EQ(quad.vertices[1 * 5 + 1], -float(v->detailRows * 512));
    EXPECT_EQ(quad.vertices[3 * 5 + 0], float(v->detailColumns * 512));
    EXPECT_FLOAT_EQ(quad.vertices[3 * 5 + 4], float(v->detailRows) / float(v->detailColumns));
    // The grain repeats every 192 units: a uniform scale of min(columns, rows) 512 / 192.
    bool grainScaled = false;
    for (const GrFakeCall& c : GrFakeCallsOf("GrModelSetTexTransform"))
        if (c.ids[0] == IdOf(v->grain)) grainScaled = std::fabs(c.values[0] - 12 * 512 * 0.0052083335f) < 1e-4f;
    EXPECT_TRUE(grainScaled);

    // Route dots and quest entries: render layer 6; 66630 (7, 402, sort 15);
    // 111829 (7, 2458), hidden.
    const GrFakeModel& route = GrFakeModelRec(IdOf(v->route));
    EXPECT_EQ(route.layer, 6u);
    const GrFakeMaterial& dot = GrFakeMaterialRec(route.materials[0]);
    EXPECT_EQ(GrFakeTextureRec(dot.textures[0]).name, IdName(66630));
    EXPECT_EQ(dot.layerFlags, std::vector<uint32_t>{402});
    EXPECT_EQ(dot.sortOrder, 15u);
    EXPECT_EQ(WinKitDynasetOf(v->routeSet).format, 0x101u);
    for (const MapViewQuestEntry& e : v->quest) {
        const GrFakeModel& m = GrFakeModelRec(IdOf(e.model));
        EXPECT_EQ(m.layer, 6u);
        EXPECT_EQ(m.shown, 0u);
        const GrFakeMaterial& q = GrFakeMaterialRec(m.materials[0]);
        EXPECT_EQ(GrFakeTextureRec(q.textures[0]).name, IdName(111829));
        EXPECT_EQ(q.layerFlags, std::vector<uint32_t>{2458});
    }
    // Without the backdrop: no backdrop models.
    CMapView* plain = MapViewCreate(kWorld, 0);
    EXPECT_EQ(plain->backdropA, nullptr);
    EXPECT_EQ(plain->backdropB, nullptr);
    EXPECT_EQ(plain->backdropOn, 0u);
    MapViewDestroy(plain);
}

// Every world of the table builds and draws (world 7 has no tile names:
// its coarse level is black and its mid level uncoloured), and its
// frontier holds groups only in world 2.
TEST_F(GmMapViewTest, EveryWorldBuildsAndDraws)
{
    for (uint32_t world = 0; world < CONST_WORLD_COUNT; ++world) {
        CMapView* v = MapViewCreate(world, world % 2);
        MapViewSetWindow(v, MapViewRect{0, 0, 700, 500});
        MapViewSetViewRect(v, MapViewRect{-100, -100, 700, 500});
        MapViewSetOpacity(v, 1);
        MapViewSetZoomBlend(v, 0.5f);
        MapViewUpdate(v, 0.1f);
        GrFakeCalls().clear();
        MapViewDraw(v);
        EXPECT_FALSE(Batches().empty()) << world;
        EXPECT_EQ(HashCount(&v->frontier.frontier->groups), world == 2 ? 2u : 0u) << world;
        const GrFakeModel& coarse = GrFakeModelRec(IdOf(v->coarse));
        EXPECT_EQ(coarse.materials.size(), size_t(ConstGetWorld(world)->words[3] * ConstGetWorld(world)->words[4]));
        if (world == 7)
            EXPECT_EQ(GrFakeTextureRec(GrFakeMaterialRec(coarse.materials[0]).textures[0]).colour, 0xFF000000u);
        MapViewDestroy(v);
    }
}

// Levels and batches -------------------------------------------------------------------------------------

// Blend 0: coarse and mid; 1: coarse and detail; between: all three, the
// detail tiles at b^(1/4) and the mid level at 1 - b; then the frontier,
// the grain, and the last batch of backdrop B, backdrop A, route and shade.
TEST_F(GmMapViewTest, LevelsAndBatchesFollowTheZoomBlend)
{
    CMapView* v = Make();
    MapViewSetRouteDots(v, 1);
    const float opacity = 0.8f;
    MapViewSetOpacity(v, opacity);
    std::vector<uint32_t> tiles;
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t c = 0; c < 2; ++c) {
            const MapTile* t = MapTileCacheFind(v->tiles, c, r);
            ASSERT_NE(t, nullptr);
            ASSERT_NE(t->model, nullptr) << "loaded at the first request";
            tiles.push_back(IdOf(t->model));
        }
    ASSERT_EQ(v->windowColumns, 3u);
    std::vector<uint32_t> frontier;
    for (HGrModel m : v->frontierModels) frontier.push_back(IdOf(m));
    const uint32_t coarse = IdOf(v->coarse), mid = IdOf(v->mid), grain = IdOf(v->grain);
    const uint32_t a = IdOf(v->backdropA), b = IdOf(v->backdropB), route = IdOf(v->route), shade = IdOf(v->shade);
    const std::vector<uint32_t> last = {b, a, route, shade};

    struct Case {
        float blend;
        bool detail, mid;
        float backdropKeep;
    };
    const std::vector<Case> cases = {
        {0, false, true, 1}, {0.5f, true, true, 1}, {0.75f, true, true, 1}, {0.85f, true, true, 0.5f},
        {0.95f, true, true, 0}, {1, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blend);
        GrFakeCalls().clear();
        MapViewSetZoomBlend(v, c.blend);
        MapViewDraw(v);
        std::vector<std::vector<uint32_t>> expected;
        if (c.detail) {
            expected.push_back({coarse});
            // Tiles (0..2, 0..1) of the window hold models; row 0 first.
            std::vector<uint32_t> shown;
            for (uint32_t r = 0; r < 2; ++r)
                for (uint32_t col = 0; col < 3; ++col) shown.push_back(IdOf(MapTileCacheFind(v->tiles, col, r)->model));
            expected.push_back(shown);
        }
        if (c.mid) {
            if (!c.detail) expected.push_back({coarse});
            expected.push_back({mid});
        }
        if (!frontier.empty()) expected.push_back(frontier);
        expected.push_back({grain});
        expected.push_back(last);
        EXPECT_EQ(Batches(), expected);

        const uint32_t a0 = Floor255(opacity);
        const uint32_t faded = Floor255(opacity * c.blend);
        EXPECT_EQ(GrFakeModelRec(coarse).colour, White(a0));
        EXPECT_EQ(GrFakeModelRec(shade).colour, Grey(a0));
        EXPECT_EQ(GrFakeModelRec(grain).colour, Grey(faded));
        EXPECT_EQ(GrFakeModelRec(b).colour, Grey(faded));
        EXPECT_EQ(GrFakeModelRec(route).colour, Grey(faded));
        EXPECT_NEAR(double(GrFakeModelRec(a).colour >> 24), Floor255(c.backdropKeep * opacity), 1);
        for (uint32_t f : frontier) EXPECT_EQ(GrFakeModelRec(f).colour, White(a0));
        if (c.mid) EXPECT_EQ(GrFakeModelRec(mid).colour, White(Floor255((1 - c.blend) * opacity)));
        if (c.detail)
            EXPECT_NEAR(double(GrFakeModelRec(tiles[0]).colour >> 24), Floor255(std::pow(c.blend, 0.25f) * opacity), 1);
        // The quest marker's alpha follows the level drawn last.
        const float x = c.mid ? 1 - c.blend : std::pow(c.blend, 0.25f);
        EXPECT_NEAR(double(v->questAlpha), Floor255(x * opacity), 1);
        // Every drawn model was attached to the view of the view rectangle.
        EXPECT_EQ(GrFakeModelRec(shade).view.m[1][3], 600.0f) << "top + height";
    }

    // Without route dots the route leaves the last batch.
    MapViewSetRouteDots(v, 0);
    GrFakeCalls().clear();
    MapViewDraw(v);
    EXPECT_EQ(Batches().back(), (std::vector<uint32_t>{b, a, shade}));
}

TEST_F(GmMapViewTest, OpacityAndBlendOutsideTheirRangeAreAssertions)
{
    CMapView* v = Make();
    EXPECT_DEATH(MapViewSetOpacity(v, 1.01f), "");
    EXPECT_DEATH(MapViewSetOpacity(v, -0.01f), "");
    EXPECT_DEATH(MapViewSetZoomBlend(v, 1.5f), "");
    EXPECT_DEATH(MapViewSetZoomBlend(v, -1), "");
}

// At clock t: backdrop A texture 0 translated (-0.01 t, 0.01 t) and scaled
// s = min(columns, rows) / 12; backdrop B the same at 3s; A texture 1
// (-0.005 t, 0.005 t) at 1.5 s.
TEST_F(GmMapViewTest, BackdropTexturesDriftWithTheClock)
{
    CMapView* v = Make();
    GrFakeCalls().clear();
    MapViewUpdate(v, 7.5f);
    const float t = 7.5f, s = 12 * 0.083333336f;
    struct Expect {
        uint32_t model, slot;
        float tx, scale;
    };
    const std::vector<Expect> expected = {
        {IdOf(v->backdropA), 0, -0.01f * t, s}, {IdOf(v->backdropB), 0, -0.01f * t, 3 * s},
        {IdOf(v->backdropA), 1, -0.005f * t, 1.5f * s}};
    const std::vector<GrFakeCall> calls = GrFakeCallsOf("GrModelSetTexTransform");
    for (const Expect& e : expected) {
        const auto it = std::find_if(calls.begin(), calls.end(), [&](const GrFakeCall& c) {
            return c.ids[0] == e.model && c.ids[1] == e.slot;
        });
        ASSERT_NE(it, calls.end()) << e.model << " slot " << e.slot;
        const std::vector<float> rows = {e.scale, 0, 0, e.tx, 0, e.scale, 0, -e.tx, 0, 0, e.scale, 0};
        for (size_t i = 0; i < rows.size(); ++i) EXPECT_NEAR(it->values[i], rows[i], 1e-5f) << e.model << " " << i;
    }
}

// Quest marker -----------------------------------------------------------------------------------------------

// Entry 0 (elsewhere) is drawn only at blend 1, entry 1 below it; the arrow
// points away from the focus middle unless the player stands beyond it.
TEST_F(GmMapViewTest, TheQuestArrowAndMarkerTakeTurnsAndPointAway)
{
    CMapView* v = Make();
    MapViewSetFocus(v, MapRect{100, 100, 300, 300});
    MapViewSetOpacity(v, 1);
    struct Case {
        const char* name;
        Vec2 player, elsewhere;
        float angle;
    };
    const float pi = 3.14159265f;
    const std::vector<Case> cases = {
        {"east of the middle", {250, 200}, {400, 200}, 0},
        {"north of the middle (map y down)", {200, 200}, {200, 50}, pi / 2},
        {"the player beyond the arrow", {500, 200}, {400, 200}, pi},
        {"the player beyond, to the south-east", {460, 260}, {400, 200}, std::atan2(60.0f, -60.0f)},
    };
    for (const Case& c : cases) {
        MapViewSetPlayerPos(v, c.player.x, c.player.y);
        MapViewSetQuestMarker(v, 7, c.elsewhere, Vec2{1000, 1000});
        EXPECT_LT(AngleApart(v->quest[0].angle, c.angle), 1e-5f) << c.name << ": " << v->quest[0].angle;
    }
    EXPECT_EQ(GrFakeModelRec(IdOf(v->quest[0].model)).shown, 1u);
    EXPECT_EQ(GrFakeModelRec(IdOf(v->quest[1].model)).shown, 1u);

    for (const float blend : {0.0f, 0.5f, 0.99f, 1.0f}) {
        MapViewSetZoomBlend(v, blend);
        MapViewDraw(v);
        EXPECT_EQ(v->questToDraw, blend == 1 ? MAP_VIEW_QUEST_ELSEWHERE : MAP_VIEW_QUEST_HERE) << blend;
        GrFakeCalls().clear();
        MapViewDrawOverlay(v);
        const uint32_t drawn = IdOf(v->quest[blend == 1 ? 0 : 1].model);
        EXPECT_EQ(Batches(), (std::vector<std::vector<uint32_t>>{{drawn}})) << blend;
    }
    // The arrow's transform: at (x, -y), 24 pixels at the scale, turned by its angle.
    MapViewSetScale(v, 2);
    MapViewDrawOverlay(v);
    const GrFakeModel& arrow = GrFakeModelRec(IdOf(v->quest[0].model));
    EXPECT_FLOAT_EQ(arrow.transformMatrix.m[0][3], 400);
    EXPECT_FLOAT_EQ(arrow.transformMatrix.m[1][3], -200);
    EXPECT_NEAR(std::hypot(arrow.transformMatrix.m[0][0], arrow.transformMatrix.m[1][0]), 48, 1e-3);
    // The texture halves: entry 0 the right half, entry 1 the left.
    GrFakeCalls().clear();
    MapViewSetQuestMarker(v, 7, Vec2{400, 200}, Vec2{1000, 1000});
    const std::vector<GrFakeCall> halves = GrFakeCallsOf("GrModelSetTexTransform");
    bool right = false, left = false;
    for (const GrFakeCall& c : halves) {
        if (c.ids[0] == IdOf(v->quest[0].model)) right = c.values[0] == 0.5f && c.values[3] == 0.5f;
        if (c.ids[0] == IdOf(v->quest[1].model)) left = c.values[0] == 0.5f && c.values[3] == 0.0f;
    }
    EXPECT_TRUE(right);
    EXPECT_TRUE(left);

    MapViewClearQuestMarker(v);
    EXPECT_EQ(v->questId, -1);
    EXPECT_EQ(GrFakeModelRec(IdOf(v->quest[0].model)).shown, 0u);
    GrFakeCalls().clear();
    MapViewDrawOverlay(v);
    EXPECT_TRUE(Batches().empty()) << "nothing without a point";
}

// The marker turns at pi/8 a second and wraps into [0, 2 pi); a marker
// given before the player's position gets its angle again from the real one.
TEST_F(GmMapViewTest, TheMarkerSpinsAndTheArrowWaitsForThePlayer)
{
    CMapView* v = Make();
    MapViewSetFocus(v, MapRect{100, 100, 300, 300});
    MapViewSetQuestMarker(v, 3, Vec2{400, 200}, Vec2{50, 60});
    EXPECT_NEAR(v->quest[0].angle, 0, 1e-6f) << "from the middle while the player is unknown";
    MapViewSetPlayerPos(v, 500, 200);
    EXPECT_LT(AngleApart(v->quest[0].angle, 3.14159265f), 1e-5f) << "set again once the player is known";
    MapViewSetPlayerPos(v, 250, 200);
    EXPECT_LT(AngleApart(v->quest[0].angle, 3.14159265f), 1e-5f) << "only the first position sets it again";

    struct Step {
        float dt, angle;
    };
    const float twoPi = 6.2831855f;
    const std::vector<Step> steps = {{1, twoPi - 0.3926991f}, {2, twoPi - 3 * 0.3926991f}, {16, twoPi - 3 * 0.3926991f}};
    for (const Step& s : steps) {
        MapViewUpdate(v, s.dt);
        EXPECT_NEAR(v->quest[1].angle, s.angle, 1e-4f) << s.dt;
        EXPECT_GE(v->quest[1].angle, 0.0f);
        EXPECT_LT(v->quest[1].angle, twoPi);
    }
}

// At blend 1 a quest point within 36 units of the player fades by
// distance / 36; at other blends or farther it keeps the level's alpha.
TEST_F(GmMapViewTest, TheMarkerFadesNearThePlayerInTheCloseView)
{
    CMapView* v = Make();
    MapViewSetOpacity(v, 1);
    MapViewSetQuestMarker(v, 3, Vec2{MAP_UNSET, MAP_UNSET}, Vec2{1000, 1000});
    struct Case {
        float blend, distance;
        uint32_t alpha;
    };
    const std::vector<Case> cases = {
        {1, 18, 127}, {1, 9, 63}, {1, 36, 255}, {1, 40, 255}, {1, 0, 0}, {0.99f, 18, Floor255(1 - 0.99f)},
        {0.5f, 9, 127},
    };
    for (const Case& c : cases) {
        MapViewSetPlayerPos(v, 1000 + c.distance * 0.6f, 1000 - c.distance * 0.8f);
        MapViewSetZoomBlend(v, c.blend);
        MapViewDraw(v);
        MapViewDrawOverlay(v);
        const uint32_t alpha = GrFakeModelRec(IdOf(v->quest[1].model)).colour >> 24;
        EXPECT_NEAR(double(alpha), double(c.alpha), 1.5) << c.blend << " at " << c.distance;
    }
}

// Route dots ----------------------------------------------------------------------------------------------

// Rebuilt only when the player enters another 1152-unit cell (12 map
// units); each dot a quad of +-4 units at (j + x/63, i + y/63) cells from
// the focus rectangle's left and bottom.
TEST_F(GmMapViewTest, RouteDotsFollowTheTrailGridCellByCell)
{
    CMapView* v = Make();
    MapViewSetFocus(v, MapRect{1000, 500, 1100, 900});
    MapViewSetRouteDots(v, 1);
    WinKitWorldState& w = WinKitWorld();
    w.trailWidth = 4;
    w.trailHeight = 3;
    w.trail.assign(12, 0);
    w.trail[0 * 4 + 1] = uint16_t(63 | 0 << 6);    // column 1, row 0: x fraction 1
    w.trail[2 * 4 + 3] = uint16_t(0 | 63 << 6);    // column 3, row 2: y fraction 1
    w.trail[1 * 4 + 2] = uint16_t(21 | 42 << 6);
    const WinKitDynaset& set = WinKitDynasetOf(v->routeSet);

    struct Move {
        const char* name;
        Vec2 player;
        bool rebuilt;
    };
    const std::vector<Move> moves = {
        {"the first cell", {1018, 882}, true},                  // cell (1, 1)
        {"within the same cell", {1023.9f, 877}, false},
        {"the next cell east", {1024.1f, 877}, true},           // cell (2, 1)
        {"far outside: clamped", {5000, -5000}, true},          // cell (3, 2)
        {"farther outside: the same clamped cell", {9000, -9000}, false},
    };
    uint32_t writes = 0;
    for (const Move& m : moves) {
        MapViewSetPlayerPos(v, m.player.x, m.player.y);
        MapViewDraw(v);
        if (m.rebuilt) ++writes;
        EXPECT_EQ(set.writes, writes) << m.name;
    }
    ASSERT_EQ(set.vertexCount, 12u);
    ASSERT_EQ(set.indices.size(), 18u);
    struct Dot {
        float x, y;
    };
    const float cell = 12;
    const std::vector<Dot> dots = {{1000 + 2 * cell, 900 - 0},
                                   {1000 + (2 + 21 / 63.0f) * cell, 900 - (1 + 42 / 63.0f) * cell},
                                   {1000 + 3 * cell, 900 - 3 * cell}};
    for (uint32_t d = 0; d < 3; ++d) {
        MapQuadVertex q[4];
        std::memcpy(q, set.bytes.data() + d * 4 * sizeof(MapQuadVertex), sizeof q);
        EXPECT_NEAR(q[0].x, dots[d].x - 4, 1e-3) << d;
        EXPECT_NEAR(q[0].y, -dots[d].y + 4, 1e-3) << d << " (drawing y is -map y)";
        EXPECT_NEAR(q[3].x, dots[d].x + 4, 1e-3) << d;
        EXPECT_NEAR(q[3].y, -dots[d].y - 4, 1e-3) << d;
        EXPECT_EQ(q[0].u, 0.0f);
        EXPECT_EQ(q[3].u, 1.0f);
        EXPECT_EQ(q[3].v, 1.0f);
    }
    EXPECT_EQ(set.minimum.y, -float(v->detailRows * 512)) << "bounds: the whole world";
    EXPECT_EQ(set.maximum.x, float(v->detailColumns * 512));
    EXPECT_EQ(std::vector<uint16_t>(set.indices.begin() + 6, set.indices.begin() + 12),
              (std::vector<uint16_t>{4, 5, 6, 6, 5, 7}));

    // Route dots off: nothing is rebuilt.
    MapViewSetRouteDots(v, 0);
    MapViewSetPlayerPos(v, 1018, 882);
    MapViewDraw(v);
    EXPECT_EQ(set.writes, writes);
}

// Window, shade and fog ------------------------------------------------------------------------------------

TEST_F(GmMapViewTest, TheTileWindowChangesSizeOnlyBeyondAHundredthOfAUnit)
{
    CMapView* v = Make();
    struct Case {
        MapViewRect rect;
        uint32_t columns, rows;
        int32_t origin[2];
    };
    const std::vector<Case> cases = {
        {{0, 0, 1024, 512}, 3, 2, {0, 0}},
        {{0, 0, 1024.009f, 512.009f}, 3, 2, {0, 0}},     // within 0.01: the old size holds
        {{0, 0, 1024.02f, 512}, 4, 2, {0, 0}},
        {{-700, 600, 324.02f, 1112}, 4, 2, {-2, 1}},
        {{0, 0, 1, 1}, 2, 2, {0, 0}},
    };
    for (const Case& c : cases) {
        MapViewSetWindow(v, c.rect);
        EXPECT_EQ(v->windowColumns, c.columns) << c.rect.right;
        EXPECT_EQ(v->windowRows, c.rows) << c.rect.bottom;
        EXPECT_EQ(v->windowOrigin[0], c.origin[0]);
        EXPECT_EQ(v->windowOrigin[1], c.origin[1]);
    }
    // Tiles of the window are requested (clipped to the world's grid).
    EXPECT_NE(MapTileCacheFind(v->tiles, 0, 1), nullptr);
    EXPECT_EQ(MapTileCacheFind(v->tiles, 0, 3), nullptr);
}

// The shade frame is rebuilt only when the extent grows; its border is 85
// wide while the bounds meet the world's, 16 otherwise.
TEST_F(GmMapViewTest, TheShadeFrameGrowsWithTheViewAndNarrowsAwayFromTheWorld)
{
    CMapView* v = Make();
    const auto rebuilds = [] { return GrFakeCallsOf("GrModelSetGeoset").size(); };
    const size_t start = rebuilds();
    MapViewSetViewRect(v, MapViewRect{100, 100, 900, 700});
    EXPECT_EQ(rebuilds(), start) << "inside the extent";
    MapViewSetViewRect(v, MapViewRect{-300, -200, 900, 700});
    EXPECT_EQ(rebuilds(), start + 1) << "the extent grew";
    EXPECT_EQ(v->shadeExtent.x0, -300.0f);
    EXPECT_EQ(v->shadeExtent.y1, 200.0f);
    MapViewSetViewRect(v, MapViewRect{-300, -200, 900, 700});
    EXPECT_EQ(rebuilds(), start + 1) << "the same rectangle again";

    // The geometry against the shared builder's: inner = bounds shrunk by
    // 4 (max(coarse columns, rows) - 1), outer = the extent.
    const auto frameOf = [v](float width) {
        const float inset = 4.0f * float(std::max(v->coarseColumns, v->coarseRows) - 1);
        const MapDrawRect inner = {v->bounds.x0 + inset, v->bounds.y0 + inset, v->bounds.x1 - inset,
                                   v->bounds.y1 - inset};
        std::vector<MapQuadVertex> out(MAP_SHADE_VERTICES);
        MapShadeFrameFill(inner, v->shadeExtent, width, out.data());
        return out;
    };
    const auto current = [v] {
        const GrFakeModel& m = GrFakeModelRec(IdOf(v->shade));
        return GrFakeGeosetRec(m.geosets[0]).vertices;
    };
    const auto same = [](const std::vector<float>& got, const std::vector<MapQuadVertex>& want) {
        if (got.size() != want.size() * 5) return false;
        return std::memcmp(got.data(), want.data(), got.size() * sizeof(float)) == 0;
    };
    EXPECT_TRUE(same(current(), frameOf(85)));
    MapViewSetBounds(v, MapViewRect{20000, 20000, 21000, 21000});
    EXPECT_EQ(v->shadeExtent.x0, 20000.0f) << "the extent becomes the bounds";
    EXPECT_TRUE(same(current(), frameOf(16))) << "bounds away from the world's";
    const size_t before = rebuilds();
    MapViewSetBounds(v, MapViewRect{20000, 20000, 21000, 21000});
    EXPECT_EQ(rebuilds(), before) << "the same bounds";
}

// The fog refresh of an area: the loaded detail tiles of the area +-128
// rebuild their fog grids and no others; the mid level's pixels of the
// area +-16 (8 units a pixel in world 2).
TEST_F(GmMapViewTest, RefreshingTheFogTouchesOnlyTheAreasTilesAndPixels)
{
    CMapView* v = Make();
    std::vector<std::string> rows(192, std::string(256, '#'));
    WinKitSetExplored(rows);
    GrFakeCalls().clear();
    MapViewRefreshFog(v, MapViewRect{600, 200, 700, 300});
    std::map<uint32_t, uint32_t> rebuilt;
    for (const GrFakeCall& c : GrFakeCallsOf("GrModelSetGeoset")) ++rebuilt[uint32_t(c.ids[0])];
    // Tiles floor(472 / 512) = 0 .. ceil(828 / 512) = 2 across, rows 0 .. 1.
    std::map<uint32_t, uint32_t> expected;
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t c = 0; c < 3; ++c)
            if (c < 2 && r < 1) expected[IdOf(MapTileCacheFind(v->tiles, c, r)->model)] = 1;
    EXPECT_EQ(rebuilt, expected);
    const std::vector<GrFakeCall> copies = GrFakeCallsOf("GrTextureCopy");
    EXPECT_FALSE(copies.empty()) << "the mid level's alpha was rewritten";
    for (const GrFakeCall& c : copies) {
        EXPECT_LT(c.ids[1], 512u);
        EXPECT_LT(c.ids[2], 512u);
    }

    struct Case {
        MapViewRect rect;
        MapViewPixels pixels;
    };
    const std::vector<Case> cases = {
        {{800, 400, 1600, 1200}, {84, 34, 216, 166}},
        {{0, 0, 64, 64}, {0, 0, 24, 24}},
        {{8000, 6000, 8192, 6144}, {984, 734, 1024, 784}},
    };
    for (const Case& c : cases) {
        const MapViewPixels p = MapViewMidFogPixels(v, c.rect);
        EXPECT_EQ(p.x0, c.pixels.x0) << c.rect.left;
        EXPECT_EQ(p.y0, c.pixels.y0) << c.rect.top;
        EXPECT_EQ(p.x1, c.pixels.x1) << c.rect.right;
        EXPECT_EQ(p.y1, c.pixels.y1) << c.rect.bottom;
    }
}

// Frontier ----------------------------------------------------------------------------------------------------

// Rebuilding closes the old frontier models and collects the frontier's
// models again from the reloaded sources.
TEST_F(GmMapViewTest, RebuildingTheFrontierReloadsItsSources)
{
    uint32_t count = 0;
    const uint32_t* const ids = ConstGetWorldMissions(kWorld, &count);
    ASSERT_GE(count, 2u);
    for (uint32_t n = 0; n < count; ++n) {
        ConstMissionRecord r = *ConstGetMission(ids[n]);
        r.point[0] = r.point[1] = 0;
        WinKitWorld().missions[ids[n]] = r;
    }
    for (uint32_t n = 0; n < 2; ++n) {
        ConstMissionRecord& r = WinKitWorld().missions[ids[n]];
        r.point[0] = 1000 + 160 * n;
        r.point[1] = 1000;
        r.value10 = 0;
        r.value11 = n;
    }
    CMapView* v = Make();
    ASSERT_EQ(v->frontierModels.Count(), 2u);
    const uint32_t old = IdOf(v->frontierModels[0]);
    WinKitWorld().missions[ids[1]].value11 = 4;
    MapViewRebuildFrontier(v);
    EXPECT_EQ(v->frontierModels.Count(), 0u);
    EXPECT_FALSE(GrFakeModelRec(old).alive);
    WinKitWorld().missions[ids[1]].value11 = 1;
    MapViewRebuildFrontier(v);
    EXPECT_EQ(v->frontierModels.Count(), 2u);
}

} // namespace gm_map_view_test
