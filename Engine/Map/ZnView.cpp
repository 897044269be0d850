// ZnView: the zone map of a Zones object, populated over the map's terrain,
// and the entries the map's view calls: the windows' move, the draw pass
// (animation, fades and the see-through fade of the instances that hide
// the focus) and the export sweep.
#include <algorithm>
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/ZnCalls.h"
#include "Engine/Map/ZnCover.h"
#include "Engine/Map/ZnInt.h"
#include "Engine/Terrain/TrnMaps.h"
#include "Engine/Terrain/TrnQuery.h"
#include "Engine/Terrain/TrnQueryLine.h"

namespace {

// The terrain as the population's ground; vertex rows from the map's top.
struct TerrainGround : ZnGround {
    ITerrain* terrain = nullptr;
    uint32_t Surface(uint32_t column, uint32_t row) override { return TrnGetVertexSurface(terrain, column, row); }
    float Height(uint32_t column, uint32_t row) override
    {
        TrnFloatIter it;
        TrnQueryHeightMap(&it, terrain, column, row, column + 1, row + 1);
        return it.current != nullptr ? *it.current : 0.0f;
    }
    Vec3 Normal(float x, float y) override
    {
        Vec3 n{0.0f, 0.0f, -1.0f};
        TrnQuerySurfaceNormal(terrain, x, y, &n);
        return n;
    }
    bool InShadow(float x, float y) override { return TrnIsPointInShadow(terrain, x, y) != 0; }
    float Altitude(float x, float y) override
    {
        float z = 0.0f;
        Vec3 n;
        TrnQueryAltitude(terrain, x, y, 0.0f, &z, &n);
        return z;
    }
};

} // namespace

struct ZnView {
    ZnMap map;
    ZnPopulation population;
    TerrainGround ground;
    ZnClusterGr cluster;
    // The block batches, the atlas and the material were released
    // (ZnClusterRelease): no draw pass may follow.
    bool clusterReleased = false;
};

namespace {

ZnView* ViewOf(Zones* zones)
{
    if (zones->view == nullptr) {
        zones->view = new ZnView;
        ZnView* v = zones->view;
        v->population.zones = zones;
        v->population.map = &v->map;
        ZnMapInit(&v->map, zones->rect, zones->param, &v->population);
        v->map.grid = zones->grid != nullptr ? zones->grid : MapVisGetGrid;
        v->cluster.zones = zones;
        v->map.batches = zones->batches != nullptr ? zones->batches : &v->cluster;
    }
    ZnView* v = zones->view;
    v->cluster.lightTexture = zones->lightTexture;
    v->ground.terrain = zones->set.terrain;
    v->population.ground = zones->set.terrain != nullptr ? &v->ground : nullptr;
    return v;
}

} // namespace

ZnMap* ZnViewMap(Zones* zones) { return zones->view != nullptr ? &zones->view->map : nullptr; }

void ZnClusterRelease(Zones* zones)
{
    ED_ASSERT(zones != nullptr);
    ZnView* v = zones->view;
    if (v == nullptr)
        return;
    for (auto& [at, block] : v->map.blocks)
        if (block.batch != nullptr && v->map.batches != nullptr)
            v->map.batches->Close(block.batch);
    v->map.blocks.clear();
    v->map.blockLists[0].clear();
    v->map.blockLists[1].clear();
    v->cluster.Release();
    v->clusterReleased = true;
}

void ZnViewRelease(Zones* zones)
{
    if (zones->view == nullptr)
        return;
    ZnClusterRelease(zones);
    ZnMapDestroy(&zones->view->map);
    delete zones->view;
    zones->view = nullptr;
}

bool ZnUpdateView(Zones* zones, const float focus[3], const float camera[3])
{
    ED_ASSERT(zones != nullptr);
    ZnView* v = ViewOf(zones);
    return ZnMapMoveView(&v->map, Vec3{focus[0], focus[1], focus[2]}, Vec3{camera[0], camera[1], camera[2]});
}

void ZnMapPostImport(Zones* zones)
{
    ED_ASSERT(zones != nullptr);
    ZnView* v = ViewOf(zones);
    // The atlas first: the level-0 blocks repopulated below are baked from it.
    if (v->map.batches == &v->cluster)
        v->cluster.Build();
    ZnMapRepopulate(&v->map);
}

namespace {

// Whether an instance hides the focus from the camera: a tall model
// without the file's flag whose footprint circle the ground-plane segment
// from the focus to the camera crosses, and one of whose graphics models
// (models[0..count)) the ray from the focus toward the camera meets.
bool HidesFocus(const ZnMap& map, const ZnInstance& in, const HGrModel* models, uint32_t count)
{
    const ZnModelInfo* info = in.info;
    if (info == nullptr || info->flag != 0 || !(info->height > 36.0f) || !(map.distance > 0.0f))
        return false;
    const Circle2 circle{in.position.x, in.position.y, info->footprint * in.scale};
    const Vec2 p{map.focus.x, map.focus.y};
    const Vec2 d{map.camera.x - map.focus.x, map.camera.y - map.focus.y};
    float t1, t2;
    if (!MathSegmentCircle2d(circle, p, d, &t1, &t2))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        float reach = map.distance;
        if (ZN_CALL(GrModelIntersectRay, models[i], map.focus, map.direction, 0.0f, &reach, 0u))
            return true;
    }
    return false;
}

struct DrawAnimator : ZnAnimator {
    ZnMap* map = nullptr;
    Array* out = nullptr;
    uint32_t pass = 0;
    bool held = false;
    float step = 0.0f;
    void Animate(ZnInstance* in, float advance, uint32_t flags) override
    {
        const uint32_t first = ArrayCount(out);
        if (in->handle != nullptr)
            ZN_CALL(ModelUpdateAnimation, in->handle, out, advance, flags);
        if (pass != 0)
            return;
        const uint32_t added = ArrayCount(out) - first;
        const HGrModel* models = static_cast<const HGrModel*>(out->data) + first;
        ZnInstanceUpdate(*map, in, step, !held && in->level >= 2 && HidesFocus(*map, *in, models, added));
    }
};

} // namespace

void ZnInstanceUpdate(const ZnMap& map, ZnInstance* in, float step, bool hiding)
{
    ED_ASSERT(in->level >= 1);
    const float end = ZnFadeEnd(in->level);
    const Vec3& f = map.focus;
    const float dx = in->position.x - f.x, dy = in->position.y - f.y, dz = in->position.z - f.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    float o = in->fade;
    if (d > in->visible)
        o = end > in->visible ? std::clamp((end - d) / (end - in->visible), 0.0f, 1.0f) : 0.0f;
    else if (in->level < 2)
        o = 1.0f;
    else
        ZnSeeThroughStep(&in->timer, &o, hiding, step);
    if (o != in->fade) {
        in->fade = o;
        if (in->handle != nullptr)
            ZN_CALL(ModelSetOpacity, in->handle, uint32_t(std::lround(o * 255.0f)));
    }
}

void ZnCollectModels(Zones* zones, uint32_t pass, float step, float rate, int32_t stamp, Array* out)
{
    ED_ASSERT(zones != nullptr && pass <= 1 && out != nullptr);
    ZnView* v = ViewOf(zones);
    ED_ASSERT_MSG(!v->clusterReleased, "ZnCollectModels: the cluster resources were released");
    ZnMap& map = v->map;
    std::vector<ZnInstance*> list;
    for (const ZnRunRef& run : map.runs[pass]) {
        ZnInstance* records = ZnRunRecords(&map.pools, run.length, run.index);
        for (uint32_t i = 0; i < run.length; ++i) list.push_back(records + i);
    }
    DrawAnimator animator;
    animator.map = &map;
    animator.out = out;
    animator.pass = pass;
    animator.held = zones->hold == 0;
    animator.step = step;
    ZnAnimateInstances(list.data(), uint32_t(list.size()), pass, map.focus, step, stamp, &animator);
    for (ZnBlock* block : map.blockLists[pass]) {
        ZnBlockFade(&map, block);
        if ((block->flags & 2) && map.batches != nullptr)
            map.batches->SetTexTransform(*block);
        if (block->alpha != 0)
            static_cast<TArray<HGrModel>*>(out)->Add(static_cast<HGrModel>(block->batch));
    }
    map.sway = ZnSwayAdvance(map.sway, step, rate);
    if (map.batches != nullptr)
        map.batches->SetSway(map.sway);
}

// Every instance that populating the cells of levels first to 4 over the
// whole map makes, once per cell, without the models of flag 0x02 and,
// with filter set, those of footprint 0; the view's windows are populated
// again afterwards, with the same instances.
void ZnExportInstances(Zones* zones, uint32_t first, uint32_t filter, TArray<ZnExportRecord>* out)
{
    ED_ASSERT(zones != nullptr && out != nullptr);
    ED_ASSERT(first <= 4);
    ZnView* v = ViewOf(zones);
    v->population.exportOut = out;
    v->population.exportFilter = filter;
    v->population.exported.clear();
    ZnMapExportSweep(&v->map, first);
    v->population.ExportDone();
}
