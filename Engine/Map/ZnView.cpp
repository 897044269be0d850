// ZnView: the zone map of a Zones object, populated over the map's terrain,
// and the entries the map's view calls.
#include "Base/rtl/Ed.h"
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
    }
    ZnView* v = zones->view;
    v->ground.terrain = zones->set.terrain;
    v->population.ground = zones->set.terrain != nullptr ? &v->ground : nullptr;
    return v;
}

} // namespace

ZnMap* ZnViewMap(Zones* zones) { return zones->view != nullptr ? &zones->view->map : nullptr; }

void ZnViewRelease(Zones* zones)
{
    if (zones->view == nullptr)
        return;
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
    ZnMapRepopulate(&ViewOf(zones)->map);
}
