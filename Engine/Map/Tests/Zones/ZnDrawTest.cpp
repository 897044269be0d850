// The ground cover's view over a recording fake of the model layer: the
// models of the instances of levels 1-4, the visibility lists read from the
// map's grids, the draw pass (animation, fades, see-through) and the
// export sweep.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/Tests/Zones/ZonesKit.h"
#include "Engine/Map/ZnCover.h"
#include "Engine/Map/ZnInt.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelInstApi.h"

namespace {

// A model made by the fake: its name, creation flags, the calls it got and
// the graphics models its update appends.
struct FakeModel : CRefCounted {
    std::u16string name;
    uint32_t flags = 0;
    Vec3 position{}, forward{}, up{};
    float scale = 0.0f, draw = 0.0f;
    int32_t layer = -1, opacity = -1;
    std::vector<std::pair<float, uint32_t>> updates;
    std::vector<HGrModel> gr;
};
struct FakeGr : CRefCounted {};

std::set<HModel> g_live;
bool g_rayHits = false;
uint32_t g_rays = 0;

FakeModel* Of(HModel m) { return static_cast<FakeModel*>(HandleGet(m, 0)); }

void CloseModel(HHandle h) { g_live.erase(h); }

} // namespace

HModel ModelCreate(const char16_t* name, const float*, uint32_t flags, const HGrTexture*)
{
    auto* m = new FakeModel;
    m->name = name;
    m->flags = flags;
    for (int i = 0; i < 2; ++i) m->gr.push_back(HandleCreate(new FakeGr, u"HGrModel", 0, nullptr, nullptr));
    HModel h = HandleCreate(m, u"HModel", 0, CloseModel, nullptr);
    g_live.insert(h);
    return h;
}
HModel ModelCreate(const char16_t* name, const float* position) { return ModelCreate(name, position, 0, nullptr); }
void ModelSetTexture(HModel, uint32_t, HGrTexture) {}
void ModelSetPosition(HModel model, const Vec3& p, const Vec3& f, const Vec3& u)
{
    Of(model)->position = p;
    Of(model)->forward = f;
    Of(model)->up = u;
}
void ModelSetScale(HModel model, float scale) { Of(model)->scale = scale; }
void ModelSetSortLayer(HModel model, uint32_t layer) { Of(model)->layer = int32_t(layer); }
void ModelSetOpacity(HModel model, uint32_t opacity) { Of(model)->opacity = int32_t(opacity); }
void ModelSetImpostorDistance(HModel model, float distance) { Of(model)->draw = distance; }
uint32_t ModelUpdateAnimation(HModel model, Array* models, float seconds, uint32_t flags)
{
    FakeModel* m = Of(model);
    m->updates.emplace_back(seconds, flags);
    for (HGrModel g : m->gr) static_cast<TArray<HGrModel>*>(models)->Add(g);
    return 0;
}
uint32_t GrModelIntersectRay(HGrModel, const Vec3&, const Vec3& direction, float, float* distance, uint32_t)
{
    ++g_rays;
    EXPECT_NEAR(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z, 1.0f, 1e-4f);
    if (g_rayHits)
        *distance *= 0.5f;
    return g_rayHits ? 1 : 0;
}

namespace {

using zntest::g_modelFiles;

constexpr float kDrawMap[4] = {0.0f, 0.0f, 24576.0f, 24576.0f};
// Small enough that every level's window holds the whole map.
constexpr float kTinyMap[4] = {0.0f, 0.0f, 6144.0f, 6144.0f};

// Grids of the test: one per set and detail level, 272 >> level rows.
std::vector<uint32_t> g_grids[2][4];
const uint32_t* Grid(uint32_t set, uint32_t level) { return g_grids[set][level].data(); }
void FillGrids(uint32_t first, uint32_t second)
{
    for (uint32_t l = 0; l < 4; ++l) {
        const uint32_t words = (272u >> l) * (((272u >> l) + 31) / 32);
        g_grids[0][l].assign(words, first);
        g_grids[1][l].assign(words, second);
    }
}

struct ViewFixture : ::testing::Test {
    Zones* zones = nullptr;
    ZnDef* def = nullptr;
    void SetUp() override
    {
        g_modelFiles.clear();
        // Footprint 20, height 80 (tall enough to hide the focus); the level-4
        // model has no footprint.
        for (const char16_t* n : {u"b.mdl", u"c.mdl", u"d.mdl"}) g_modelFiles[n].shapes = {{1, 20.0f, 80.0f}};
        g_modelFiles[u"e.mdl"].shapes = {{1, 0.0f, 80.0f}};
        FillGrids(~0u, ~0u);
        g_rayHits = false;
    }
    void TearDown() override
    {
        ZnDestroy(zones);
        EXPECT_TRUE(g_live.empty()) << g_live.size() << " models left open";
        g_live.clear();
    }
    // Five layers (levels 0-4) over a square zone; the level-2 model has
    // flag 0x02 (not listed by the export).
    void Make(const float rect[4], const std::vector<Vec2>& square)
    {
        zones = ZnCreate(rect, 0);
        ASSERT_NE(zones, nullptr);
        zones->grid = Grid;
        const ZnLayerDesc layers[5] = {{0, 5.0f, 6.0f, 1.0f, 0.0f, 4, 1},  {0, 15.0f, 20.0f, 0.8f, 0.25f, 0, 1},
                                       {0, 30.0f, 40.0f, 0.8f, 0.0f, 1, 1}, {0, 60.0f, 70.0f, 1.0f, 0.5f, 4, 1},
                                       {0, 100.0f, 120.0f, 1.0f, 0.0f, 4, 1}};
        const float thresholds[5] = {1, 1, 1, 1, 1};
        const uint32_t flags[5] = {0x41, 0x841, 0x43, 0x41, 0x41};
        const char16_t names[] = u"a.mdl\0b.mdl\0c.mdl\0d.mdl\0e.mdl\0";
        def = ZnDefCreate(&zones->defs, 0, nullptr, 5, layers, thresholds, flags, names);
        ASSERT_NE(def, nullptr);
        ZnZone* zone = ZnZoneAdd(&zones->set, &zones->defs, def->id, uint32_t(square.size()), square.data(), 7,
                                 -50.0f, nullptr);
        ASSERT_NE(zone, nullptr);
        ZnZonePlace(&zones->set, zone);
    }
    void View(float x, float y, const Vec3& camera)
    {
        const float focus[3] = {x, y, -50.0f}, eye[3] = {camera.x, camera.y, camera.z};
        ZnUpdateView(zones, focus, eye);
    }
    template <typename F> void EachInstance(F&& each)
    {
        ZnMap* map = ZnViewMap(zones);
        for (uint32_t a = 0; a < ZN_LEVELS; ++a) {
            const ZnLevel& l = map->levels[a];
            for (int32_t y = l.window[1]; y < l.window[3]; ++y)
                for (int32_t x = l.window[0]; x < l.window[2]; ++x) {
                    uint32_t n, taken;
                    ZnInstance* in = ZnMapCell(map, a, x, y, &n, &taken);
                    for (uint32_t k = 0; k < n; ++k) each(a, x, y, in[k]);
                }
        }
    }
};

// Levels 1-4 get models placed, scaled, layered 8 and faded as the
// instance; level 0 keeps a registration id and no model.
TEST_F(ViewFixture, ModelsOfTheInstances)
{
    Make(kDrawMap, {{2000, 2000}, {2000, 7000}, {7000, 7000}, {7000, 2000}});
    View(4500.0f, 4500.0f, Vec3{4500.0f, 4000.0f, -600.0f});
    size_t perLevel[5] = {};
    EachInstance([&](uint32_t a, int32_t, int32_t, const ZnInstance& in) {
        ++perLevel[a];
        if (a == 0) {
            EXPECT_EQ(in.handle, nullptr);
            return;
        }
        ASSERT_NE(in.handle, nullptr);
        const FakeModel* m = Of(in.handle);
        EXPECT_EQ(m->name, std::u16string(1, char16_t(u'a' + a)) + u".mdl");
        EXPECT_EQ(m->flags, 0u);   // no ground: never in shadow
        EXPECT_EQ(m->layer, 8);
        EXPECT_EQ(m->position.x, in.position.x);
        EXPECT_EQ(m->position.y, in.position.y);
        EXPECT_EQ(m->position.z, -50.0f);
        EXPECT_EQ(m->up.z, in.up.z);
        EXPECT_EQ(m->scale, in.scale);
        // The model's distance (3000 from a file without a cylinder) when it
        // lies beyond the layer's, else the layer's.
        const float layer = def->layers[a].viewDistance;
        EXPECT_EQ(m->draw, layer >= 3000.0f ? layer : 3000.0f) << a;
        EXPECT_EQ(in.visible, m->draw);
        const float dx = in.position.x - 4500.0f, dy = in.position.y - 4500.0f;
        const float d = std::sqrt(dx * dx + dy * dy);
        const float end = ZnFadeEnd(a);
        const float want = d >= end ? 0.0f : d <= in.visible ? 1.0f : (end - d) / (end - in.visible);
        EXPECT_NEAR(in.fade, want, 1e-5f);
        EXPECT_EQ(m->opacity, int32_t(std::lround(want * 255.0f)));
    });
    for (uint32_t a = 0; a < ZN_LEVELS; ++a) EXPECT_GT(perLevel[a], 0u) << a;
    // Moving away far releases and closes every model of the old windows.
    const size_t before = g_live.size();
    EXPECT_GT(before, 0u);
    View(20000.0f, 20000.0f, Vec3{20000.0f, 19500.0f, -600.0f});
    size_t now = 0;
    EachInstance([&](uint32_t a, int32_t, int32_t, const ZnInstance& in) { now += a > 0 && in.handle != nullptr; });
    EXPECT_EQ(g_live.size(), now);
}

// The window cell of a level cell: the window covers 17 x 17 blocks of 32
// squares whose middle block holds the focus; cells of 2^(level + 1)
// squares, columns from the map's left and rows from its top.
bool WindowCell(uint32_t level, int32_t column, int32_t row, float fx, float fy, const float rect[4], uint32_t* wx,
                uint32_t* wy)
{
    const int32_t per = 32 >> (level + 1);   // cells a block
    const int32_t bx = int32_t((fx - rect[0]) / 96.0f) / 32, by = int32_t((rect[3] - fy) / 96.0f) / 32;
    const int32_t x = column - (bx - 8) * per, y = row - (by - 8) * per;
    const int32_t side = 17 * per;
    if (x < 0 || y < 0 || x >= side || y >= side)
        return false;
    *wx = uint32_t(x);
    *wy = uint32_t(y);
    return true;
}

// Set 0: a random half of the bits; set 1: none, then all. The pass lists
// hold exactly the populated cells of levels 1-4 whose bit is set.
TEST_F(ViewFixture, VisibilityListsFollowTheGrids)
{
    Make(kDrawMap, {{1000, 1000}, {1000, 12000}, {12000, 12000}, {12000, 1000}});
    RandomGen gen;
    RandomSeed(&gen, 99);
    FillGrids(0, 0);
    for (uint32_t l = 0; l < 4; ++l)
        for (uint32_t& w : g_grids[0][l])
            w = uint32_t(RandomNextFloat(&gen) * 65536.0f) << 16 | uint32_t(RandomNextFloat(&gen) * 65536.0f);
    const float fx = 6500.0f, fy = 5200.0f;
    View(fx, fy, Vec3{fx, fy - 500.0f, -600.0f});
    ZnMap* map = ZnViewMap(zones);
    auto listed = [&](uint32_t pass) {
        std::multiset<const ZnInstance*> out;
        for (const ZnRunRef& r : map->runs[pass]) {
            const ZnInstance* in = ZnRunRecords(&map->pools, r.length, r.index);
            for (uint32_t k = 0; k < r.length; ++k) out.insert(in + k);
        }
        return out;
    };
    std::multiset<const ZnInstance*> want, all;
    EachInstance([&](uint32_t a, int32_t x, int32_t y, const ZnInstance& in) {
        if (a == 0)
            return;
        all.insert(&in);
        const ZnLevel& l = map->levels[a];
        uint32_t wx, wy;
        if (!WindowCell(a - 1, x - l.limits[0], l.limits[3] - 1 - y, fx, fy, kDrawMap, &wx, &wy))
            return;
        const uint32_t rowWords = ((272u >> (a - 1)) + 31) / 32;
        if (g_grids[0][a - 1][wy * rowWords + wx / 32] & (1u << (wx % 32)))
            want.insert(&in);
    });
    EXPECT_GT(want.size(), 10u);
    EXPECT_LT(want.size(), all.size());
    EXPECT_EQ(listed(0), want);
    EXPECT_TRUE(listed(1).empty());
    // A camera move alone rebuilds the lists.
    FillGrids(0, ~0u);
    View(fx, fy, Vec3{fx, fy - 700.0f, -600.0f});
    EXPECT_TRUE(listed(0).empty());
    EXPECT_EQ(listed(1), all);
}

// The draw pass: pass 0 animates the instances within their fade end by
// the frame step and appends both of each model's graphics models; a level-2
// instance that hides the focus keeps its opacity for 1.5 s and then fades
// at 2/s to 0.2 (51 of 255); held, nothing hides.
TEST_F(ViewFixture, DrawPassAnimatesAndSeesThrough)
{
    Make(kDrawMap, {{2000, 2000}, {2000, 7000}, {7000, 7000}, {7000, 2000}});
    View(4500.0f, 4500.0f, Vec3{4500.0f, 4000.0f, -600.0f});
    // A level-2 instance within its visible distance: the focus moves onto
    // it, the camera stands 300 units away over the ground.
    Vec3 spot{};
    EachInstance([&](uint32_t a, int32_t, int32_t, const ZnInstance& in) {
        if (a == 2 && spot.x == 0.0f && in.fade == 1.0f)
            spot = in.position;
    });
    ASSERT_NE(spot.x, 0.0f);
    View(spot.x, spot.y, Vec3{spot.x + 300.0f, spot.y, -400.0f});
    ZnInstance* target = nullptr;
    EachInstance([&](uint32_t a, int32_t, int32_t, ZnInstance& in) {
        if (a == 2 && in.position.x == spot.x && in.position.y == spot.y)
            target = &in;
    });
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(target->fade, 1.0f);
    TArray<HGrModel> out;
    ZnCollectModels(zones, 0, 0.25f, 1.0f, 1, &out);
    size_t near = 0;
    ZnMap* map = ZnViewMap(zones);
    EachInstance([&](uint32_t a, int32_t, int32_t, const ZnInstance& in) {
        if (a == 0)
            return;
        const float dx = in.position.x - map->focus.x, dy = in.position.y - map->focus.y;
        const bool isNear = std::sqrt(dx * dx + dy * dy) < ZnFadeEnd(a);
        near += isNear;
        EXPECT_EQ(Of(in.handle)->updates.size(), isNear ? 1u : 0u);
    });
    EXPECT_EQ(out.Count(), 2 * near);
    // The ray toward the camera was cast at the target's models, and missed.
    EXPECT_GT(g_rays, 0u);
    EXPECT_EQ(Of(target->handle)->opacity, 255);
    g_rayHits = true;
    // Frames of 0.25 s: six frames of hiding keep it opaque (1.5 s), then
    // 0.5 a frame down to 0.2.
    const int32_t want[10] = {255, 255, 255, 255, 255, 255, 128, 51, 51, 51};
    for (int f = 0; f < 10; ++f) {
        ArrayShrinkCount(&out, 0);
        ZnCollectModels(zones, 0, 0.25f, 1.0f, 2 + f, &out);
        EXPECT_EQ(Of(target->handle)->opacity, want[f]) << f;
    }
    // Held: nothing hides; 0.5 s of waiting (frames of 0.125 s), then 4/s
    // back to opaque (0.7, then 1 with the timer back at 1.5).
    ZnSetHold(zones, 0);
    const int32_t back[6] = {51, 51, 51, 51, 178, 255};
    for (int f = 0; f < 6; ++f) {
        ArrayShrinkCount(&out, 0);
        ZnCollectModels(zones, 0, 0.125f, 1.0f, 20 + f, &out);
        EXPECT_NEAR(Of(target->handle)->opacity, back[f], 1) << f;
    }
    EXPECT_EQ(target->timer, 1.5f);
    ArrayShrinkCount(&out, 0);
    ZnCollectModels(zones, 0, 0.25f, 1.0f, 30, &out);
    // Pass 1 with the same stamp: update flag 2, advanced by 0.
    ArrayShrinkCount(&out, 0);
    ZnCollectModels(zones, 1, 0.25f, 1.0f, 30, &out);
    EXPECT_EQ(Of(target->handle)->updates.back(), (std::pair<float, uint32_t>{0.0f, 2u}));
    // The sway phase: 0.25 x rate a pass, modulo 2 pi.
    const float before = map->sway;
    ArrayShrinkCount(&out, 0);
    ZnCollectModels(zones, 1, 2.0f, 3.5f, 31, &out);
    EXPECT_NEAR(map->sway, std::fmod(before + 7.0f, 6.2831855f), 1e-5f);
}

// Every instance of a level-1 export: the instances the view makes over a
// map small enough for every window to hold it whole, without the flag-0x02
// models, and with the filter without footprint 0; once per cell; the view
// is populated again as it was.
TEST_F(ViewFixture, ExportListsEveryInstanceOnce)
{
    Make(kTinyMap, {{500, 500}, {500, 5600}, {5600, 5600}, {5600, 500}});
    View(3072.0f, 3072.0f, Vec3{3072.0f, 2500.0f, -600.0f});
    using Rec = std::tuple<std::u16string, float, float, float, float, float, float>;
    std::multiset<Rec> want[2];
    std::string before;
    EachInstance([&](uint32_t a, int32_t x, int32_t y, const ZnInstance& in) {
        before += std::to_string(a) + " " + std::to_string(x) + " " + std::to_string(y) + " " +
                  std::to_string(in.position.x) + " " + std::to_string(in.position.y) + "\n";
        if (a < 1 || a == 2)
            return;
        const float footprint = a == 4 ? 0.0f : 20.0f * in.scale;
        const Rec r{std::u16string(1, char16_t(u'a' + a)) + u".mdl", in.position.x, in.position.y, in.position.z,
                    in.forward.x, footprint, in.scale};
        want[0].insert(r);
        if (footprint != 0.0f)
            want[1].insert(r);
    });
    ASSERT_FALSE(want[1].empty());
    ASSERT_NE(want[0].size(), want[1].size());
    for (uint32_t filter = 0; filter < 2; ++filter) {
        TArray<ZnExportRecord> out;
        ZnExportInstances(zones, 1, filter, &out);
        std::multiset<Rec> got;
        for (uint32_t i = 0; i < out.Count(); ++i) {
            const ZnExportRecord& r = out[i];
            got.insert(Rec{r.model, r.position[0], r.position[1], r.position[2], r.forward[0], r.radius, r.scale});
        }
        EXPECT_EQ(got, want[filter]) << filter;
        std::string after;
        EachInstance([&](uint32_t a, int32_t x, int32_t y, const ZnInstance& in) {
            after += std::to_string(a) + " " + std::to_string(x) + " " + std::to_string(y) + " " +
                     std::to_string(in.position.x) + " " + std::to_string(in.position.y) + "\n";
            if (a > 0)
                EXPECT_NE(in.handle, nullptr);
        });
        EXPECT_EQ(after, before);
    }
}

// On a map larger than the windows the sweep walks it in steps: each
// instance is listed once, and the view's windows come back as they were.
TEST_F(ViewFixture, ExportWalksALargeMapOnce)
{
    Make(kDrawMap, {{1000, 1000}, {1000, 23000}, {23000, 23000}, {23000, 1000}});
    View(4000.0f, 4000.0f, Vec3{4000.0f, 3500.0f, -600.0f});
    std::string before;
    EachInstance([&](uint32_t a, int32_t x, int32_t y, const ZnInstance& in) {
        before += std::to_string(a) + " " + std::to_string(x) + " " + std::to_string(y) + " " +
                  std::to_string(in.position.x) + "\n";
    });
    TArray<ZnExportRecord> out;
    ZnExportInstances(zones, 1, 0, &out);
    std::set<std::tuple<float, float, float>> seen;
    size_t perLevel[5] = {};
    for (uint32_t i = 0; i < out.Count(); ++i) {
        const ZnExportRecord& r = out[i];
        EXPECT_TRUE(seen.emplace(r.position[0], r.position[1], r.position[2]).second)
            << "listed twice: " << r.position[0] << "," << r.position[1];
        const uint32_t a = uint32_t(r.model[0] - u'a');
        ASSERT_LT(a, 5u);
        EXPECT_NE(a, 2u);
        ++perLevel[a];
        // Inside the zone, up to the 0.2-cell overhang of a whole cell.
        EXPECT_GE(r.position[0], 1000.0f);
        EXPECT_GE(r.position[1], 1000.0f);
        EXPECT_LE(r.position[0], 23000.0f + 0.2f * ZnCellSize(a));
        EXPECT_LE(r.position[1], 23000.0f + 0.2f * ZnCellSize(a));
    }
    // Level 1 cells of 192 units at density 0.8 over 22000 units a side:
    // far more than one window's worth.
    EXPECT_GT(perLevel[1], size_t(48 * 48));
    EXPECT_GT(perLevel[4], 0u);
    std::string after;
    EachInstance([&](uint32_t a, int32_t x, int32_t y, const ZnInstance& in) {
        after += std::to_string(a) + " " + std::to_string(x) + " " + std::to_string(y) + " " +
                 std::to_string(in.position.x) + "\n";
    });
    EXPECT_EQ(after, before);
}

} // namespace

namespace {

// Records the batches made, faded and closed.
struct RecordingBatches : ZnBatchMaker {
    struct Batch : CRefCounted {
        float centre[2], z;
        uint32_t count;
        uint32_t alpha = 255;
    };
    std::map<HHandle, Batch*> live;
    size_t made = 0, closed = 0;
    float phase = -1.0f;
    HHandle Make(ZnBlock* block, const ZnInstance* const* instances, uint32_t count) override
    {
        auto* b = new Batch;
        b->centre[0] = block->centre[0];
        b->centre[1] = block->centre[1];
        b->z = block->z;
        b->count = count;
        for (uint32_t i = 0; i < count; ++i) EXPECT_NE(instances[i]->model, 0u);
        HHandle h = HandleCreate(b, u"HGrModel", 0, nullptr, nullptr);
        live[h] = b;
        ++made;
        return h;
    }
    void SetAlpha(HHandle batch, uint32_t alpha) override { live.at(batch)->alpha = alpha; }
    void SetSway(float p) override { phase = p; }
    void Close(HHandle batch) override
    {
        EXPECT_EQ(live.erase(batch), 1u);
        HandleClose(batch);
        ++closed;
    }
};

// Level-0 blocks: a batch for every 4 x 4 block of the window holding a
// level-0 instance (none for the others), centred at its origin + 192 and
// at its instances' mean height; the draw pass appends the visible ones
// that have not faded (alpha from the distance: opaque to 1440, gone past
// 2208); leaving the window closes them.
TEST_F(ViewFixture, LevelZeroBlocks)
{
    Make(kDrawMap, {{2000, 2000}, {2000, 3100}, {3100, 3100}, {3100, 2000}});
    const char16_t* reg[1] = {u"a.mdl"};
    const uint32_t size[2] = {64, 64};
    ZnModelRegister(&zones->models, 1, reg, size);
    RecordingBatches batches;
    zones->batches = &batches;
    View(2500.0f, 2500.0f, Vec3{2500.0f, 2000.0f, -600.0f});
    std::map<std::pair<int32_t, int32_t>, std::pair<uint32_t, float>> want;   // block: count, z sum
    EachInstance([&](uint32_t a, int32_t x, int32_t y, const ZnInstance& in) {
        if (a != 0)
            return;
        EXPECT_EQ(in.model, ZnModelFindRegistration(&zones->models, u"a.mdl")->id);
        auto& w = want[{x >> 2, y >> 2}];
        ++w.first;
        w.second += in.position.z;
    });
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(batches.live.size(), want.size());
    std::map<std::pair<int32_t, int32_t>, const RecordingBatches::Batch*> got;
    for (const auto& [h, b] : batches.live) got[{int32_t(b->centre[0] - 192.0f) / 384, int32_t(b->centre[1] - 192.0f) / 384}] = b;
    for (const auto& [key, w] : want) {
        ASSERT_TRUE(got.count(key)) << key.first << "," << key.second;
        EXPECT_EQ(got[key]->count, w.first);
        EXPECT_FLOAT_EQ(got[key]->z, w.second / float(w.first));
    }
    // The focus 1800 units east of the zone's blocks: those within 1440
    // draw opaque, those past 2208 are left out.
    View(4900.0f, 2500.0f, Vec3{4900.0f, 2000.0f, -600.0f});
    TArray<HGrModel> out;
    ZnCollectModels(zones, 0, 0.5f, 2.0f, 1, &out);
    std::set<HHandle> drawn(out.Data(), out.Data() + out.Count());
    size_t opaque = 0, faded = 0, gone = 0;
    for (const auto& [h, b] : batches.live) {
        const float d = std::hypot(b->centre[0] - 4900.0f, b->centre[1] - 2500.0f);
        const uint32_t want = d <= 1440.0f ? 255u : d > 2208.0f ? 0u : uint32_t(std::lround(255.0f * (2208.0f - d) / 768.0f));
        EXPECT_NEAR(b->alpha, want, 1) << d;
        EXPECT_EQ(drawn.count(h), want != 0 ? 1u : 0u) << d;
        opaque += want == 255;
        gone += want == 0;
        faded += want != 0 && want != 255;
    }
    EXPECT_GT(opaque + faded, 0u);
    EXPECT_GT(gone, 0u);
    EXPECT_FLOAT_EQ(batches.phase, 1.0f);
    // Far away: every batch closed.
    View(20000.0f, 20000.0f, Vec3{20000.0f, 19500.0f, -600.0f});
    EXPECT_TRUE(batches.live.empty());
    EXPECT_EQ(batches.closed, batches.made);
    ZnDestroy(zones);
    zones = nullptr;
}

} // namespace

namespace {

// Ground in full shadow west of x = 4500.
struct HalfShadow : ZnGround {
    uint32_t Surface(uint32_t, uint32_t) override { return 0; }
    float Height(uint32_t, uint32_t) override { return 0.0f; }
    Vec3 Normal(float, float) override { return Vec3{0.0f, 0.0f, -1.0f}; }
    bool InShadow(float x, float) override { return x < 4500.0f; }
    float Altitude(float, float) override { return -5.0f; }
};

// A model standing in full shadow is made with creation flag 64, unless
// its footprint radius is above 76.8 (the level-4 layer's 100).
TEST_F(ViewFixture, ShadowedModelsGetFlag64)
{
    Make(kDrawMap, {{2000, 2000}, {2000, 7000}, {7000, 7000}, {7000, 2000}});
    HalfShadow ground;
    ZnMap map;
    ZnPopulation pop;
    pop.zones = zones;
    pop.map = &map;
    pop.ground = &ground;
    ZnMapInit(&map, kDrawMap, 0, &pop);
    ZnMapMoveView(&map, Vec3{4500.0f, 4500.0f, 0.0f}, Vec3{4500.0f, 4000.0f, -600.0f});
    size_t shadowed[5] = {}, lit[5] = {};
    for (uint32_t a = 1; a < ZN_LEVELS; ++a) {
        const ZnLevel& l = map.levels[a];
        for (int32_t y = l.window[1]; y < l.window[3]; ++y)
            for (int32_t x = l.window[0]; x < l.window[2]; ++x) {
                uint32_t n, taken;
                const ZnInstance* in = ZnMapCell(&map, a, x, y, &n, &taken);
                for (uint32_t k = 0; k < n; ++k) {
                    ASSERT_NE(in[k].handle, nullptr);
                    const bool dark = in[k].position.x < 4500.0f && in[k].layer->radius <= 76.8f;
                    EXPECT_EQ(Of(in[k].handle)->flags, dark ? 64u : 0u) << a;
                    (dark ? shadowed : lit)[a] += 1;
                }
            }
    }
    EXPECT_GT(shadowed[1], 0u);
    EXPECT_GT(lit[1], 0u);
    EXPECT_EQ(shadowed[4], 0u);
    EXPECT_GT(lit[4], 0u);
    ZnMapDestroy(&map);
}

} // namespace
