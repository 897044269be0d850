// PathApi: map index lookups, switches, the free test and the obstacle
// sweep over the map's PathFinder (PathData.h).
#include "Engine/Map/PathApi.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/MapContext.h"

// Answers the map's questions about its path maps by checking the arguments and handing the work
// to the path data's own search functions. A finder may have no path data: lookups and the free
// test then return 0, the data counts as matching, and the sweep runs on an empty grid. The
// switches belong to the finder itself and work without the data.
uint32_t PathGetMapIndex(const PathFinder* finder, uint32_t propId, uint32_t instance)
{
    ED_ASSERT(finder);
    if (!finder->data)
        return 0;
    const uint32_t index = PathFindProp(finder->data, propId, instance);
    return index == PATH_NONE ? 0 : index;
}

void PathGetProp(const PathFinder* finder, uint32_t mapIndex, uint32_t* propId, uint32_t* instance)
{
    ED_ASSERT(finder && propId && instance);
    const PathMapSet* set = finder->data;
    const uint32_t count = set ? uint32_t(set->maps.size()) : 0;
    if (mapIndex >= count) {
        const uint32_t zero[4] = {};
        const uint32_t* k = set ? set->keys : zero;
        // Logged before the assertion so that the data's key and the bad index are on record;
        // without path data the key prints as zeros.
        LogMsg(LOG_LEVEL_WARNING, "PathGetProp: Map=%d (guid=%08x-%08x-%08x-%08x)", int(mapIndex), k[0], k[1], k[2], k[3]);
        LogMsg(LOG_LEVEL_WARNING, "PathGetProp: mission=%d map=%d", int(MapGetId()), int(mapIndex));
        ED_ASSERT(mapIndex < count);
    }
    *propId = set->maps[mapIndex].propId;
    *instance = set->maps[mapIndex].propInstance;
}

uint32_t PathDataMatches(const PathFinder* finder)
{
    ED_ASSERT(finder);
    return finder->data && finder->data->differs ? 0 : 1;
}

void PathDisableMapIndex(PathFinder* finder, uint32_t mapIndex)
{
    ED_ASSERT(finder && mapIndex < finder->switches.Count());
    // Only bit 0 is the switch; the other bits of the entry keep their values.
    finder->switches[mapIndex] |= 1u;
}

void PathEnableMapIndex(PathFinder* finder, uint32_t mapIndex)
{
    ED_ASSERT(finder && mapIndex < finder->switches.Count());
    finder->switches[mapIndex] &= ~1u;
}

uint32_t PathIsFree(PathFinder* finder, const float rect[4], const MapPos& position)
{
    ED_ASSERT(finder && rect);
    if (!finder->data)
        return 0;
    MapPos located{};
    if (!PathLocate(finder, position, &located))
        return 0;
    // An exact comparison: a located point that differs at all was moved, and the position itself
    // is not free.
    if (located.x != position.x || located.y != position.y)
        return 0;
    return PathObstacleContains(&finder->data->obstacles, rect, Vec2{position.x, position.y}) ? 0 : 1;
}

float PathObstacleSweep(PathFinder* finder, const float rect[4], const MapPos& start, const float vector[2],
                        float moverRadius, const GridWalkRect& cellBox, float hitCentre[2], float* hitRadius)
{
    ED_ASSERT(finder && rect && vector && hitCentre && hitRadius);
    // One shared empty grid spares the sweep a separate path for missing data.
    static const PathObstacleGrid kEmpty;
    const PathObstacleGrid* grid = finder->data ? &finder->data->obstacles : &kEmpty;
    Vec2 centre{};
    const float t = PathObstacleSweep(grid, rect, Vec2{start.x, start.y}, Vec2{vector[0], vector[1]}, moverRadius,
                                      cellBox, &centre, hitRadius);
    hitCentre[0] = centre.x;
    hitCentre[1] = centre.y;
    return t;
}
