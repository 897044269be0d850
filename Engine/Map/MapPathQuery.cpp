// MapPathQuery: the map's route queries: distance, move, route and the
// free test, on the map's path maps or the active PathEngine wrapper.
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Engine/Map/MapParts.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/MapQueryKit.h"
#include "Engine/Map/PathApi.h"
#include "Engine/Map/PathMove.h"

namespace {

// Room for the distance query's route.
constexpr uint32_t kDistancePoints = 20;
// Room for a ray's turns along the walls.
constexpr uint32_t kRayPoints = 32;

float MapPathLength(float ax, float ay, float bx, float by)
{
    return std::hypot(bx - ax, by - ay);
}

} // namespace

float MapPathDistance(const AgPoint* a, const AgPoint* b, float maxDistance, uint32_t straightOnly)
{
    // Unlike the move and the route query, this one reads only the path maps, even while the
    // PathEngine wrapper is active.
    ED_ASSERT(a && b);
    // The first is the one with the larger plane, then the larger or equal
    // y, so the answer does not depend on the order of the arguments.
    const bool aFirst = a->plane != b->plane ? a->plane > b->plane : a->y >= b->y;
    const AgPoint& first = aFirst ? *a : *b;
    const AgPoint& second = aFirst ? *b : *a;
    const float dx = second.x - first.x, dy = second.y - first.y;
    // Compares squared lengths, so 1.0 stands for 1 unit. This answer needs no map, and a straight
    // distance is not capped by maxDistance.
    if ((first.plane == second.plane && dx * dx + dy * dy <= 1.0f) || straightOnly)
        return std::sqrt(dx * dx + dy * dy);
    // Serves both as the "no route" answer and as the cap. With maxDistance 1000 the search runs
    // up to 1500, and a route of 1200 still comes back as 1001.
    const float none = maxDistance + 1.0f;
    MapContext* map = MapGetCurrent();
    if (!map || !map->pathMaps)
        return none;
    MapPos points[kDistancePoints];
    uint32_t k = 0;
    PathFindRoute(map->pathMaps, MapPosOf(first), MapPosOf(second), maxDistance + 500.0f, kDistancePoints, &k,
                  points);
    if (k == 0)
        return none;
    // The legs from first to the first point and from the last point to second are added
    // separately, so the sum spans both ends whatever points the route holds. A leg between equal
    // points adds 0.
    float length = MapPathLength(first.x, first.y, points[0].x, points[0].y);
    for (uint32_t i = 1; i < k; ++i)
        length += MapPathLength(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
    length += MapPathLength(points[k - 1].x, points[k - 1].y, second.x, second.y);
    return length < none ? length : none;
}

void MapPathMove(const AgPoint* start, const float* move, uint32_t mode, uint32_t capacity, uint32_t* count,
                 AgPoint* points)
{
    // capacity must be at least 1, because a zero move writes one point without looking at it.
    ED_ASSERT(start && move && capacity && count && points);
    *count = 0;
    MapContext* map = MapGetCurrent();
    if (!map)
        return;
    // The path functions write MapPos records straight into the caller's AgPoint array, so both
    // types must keep the same size and alignment. MapPathFind relies on this check too.
    static_assert(sizeof(AgPoint) == sizeof(MapPos) && alignof(AgPoint) == alignof(MapPos));
    MapPos* out = reinterpret_cast<MapPos*>(points);
    // The wrapper takes the move vector as it is and needs no path maps; PathMove below takes a
    // unit direction and a length.
    if (MapPathEngineActive(map)) {
        PeMove(map->pathEngine, MapPosOf(*start), move, mode, capacity, out, count);
    } else {
        const float length = std::hypot(move[0], move[1]);
        // Handled before the division by length below, and before the path map test, so a zero
        // move also answers on a map without them.
        if (length == 0.0f) {
            points[0] = *start;
            *count = 1;
            return;
        }
        // Written as a negated comparison so that a NaN length is refused along with huge and
        // infinite ones; the count stays 0.
        if (!map->pathMaps || !(length < 1.0e30f))
            return;
        const float direction[2] = {move[0] / length, move[1] / length};
        // A move of {3, 4} has length 5 and goes out as direction {0.6, 0.8} with a reach of 5.5.
        PathMove(map->pathMaps, MapPosOf(*start), direction, length + 0.5f, mode, capacity, count, out);
    }
    ED_ASSERT(*count <= capacity);
}

void MapPathFind(const AgPoint* start, const AgPoint* goal, float limit, uint32_t capacity, uint32_t* count,
                 AgPoint* points)
{
    ED_ASSERT(start && goal && capacity && count && points);
    *count = 0;
    MapContext* map = MapGetCurrent();
    if (!map)
        return;
    MapPos* out = reinterpret_cast<MapPos*>(points);
    if (MapPathEngineActive(map)) {
        *count = PeFindPath(map->pathEngine, MapPosOf(*start), MapPosOf(*goal), 0, capacity, out);
        ED_ASSERT(*count <= capacity);
        return;
    }
    if (!map->pathMaps)
        return;
    // A straight probe first: when it reaches a free goal on the goal's
    // plane, the goal ends the route.
    const float d = MapPathLength(start->x, start->y, goal->x, goal->y);
    // A goal at the start's x and y, or a distance that is NaN or huge, skips the probe and goes
    // to the route search.
    if (d > 0.0f && d < 1.0e30f) {
        const float direction[2] = {(goal->x - start->x) / d, (goal->y - start->y) / d};
        uint32_t k = 0;
        // Mode 1 stops at the first wall. The probe writes into the caller's array but counts in
        // k, so *count stays 0 if the probe is rejected and the route search then reuses the
        // array.
        PathMove(map->pathMaps, MapPosOf(*start), direction, d + 0.5f, 1, capacity, &k, out);
        if (k > 0) {
            const MapPos last = out[k - 1];
            MapPos located{};
            // The extra 0.5 lets an unhindered probe end at or past the goal. With d = 10 it may
            // walk 10.5 and passes, while a wall at 8 leaves 8 < 10 and the route search takes
            // over.
            if (MapPathLength(start->x, start->y, last.x, last.y) >= d && last.plane == goal->plane &&
                PathIsFree(map->pathMaps, map->params.rect, MapPosOf(*goal)) &&
                PathLocate(map->pathMaps, MapPosOf(*goal), &located)) {
                // Replaces the probe's end, which may lie past the goal, with the goal itself and
                // its located trapezoid.
                out[k - 1] = MapPos{goal->x, goal->y, goal->plane, located.trapezoid};
                // Points of the probe that already stand on the goal are
                // folded into it.
                for (uint32_t i = k - 1; i-- > 0;) {
                    // The loop starts at the point before the last and does not run when k is 1.
                    // With k = 3 and out[1] on the goal, out[1] takes over as the last point and k
                    // becomes 2.
                    if (out[i].x != goal->x || out[i].y != goal->y)
                        break;
                    out[i].plane = goal->plane;
                    out[i].trapezoid = located.trapezoid;
                    --k;
                }
                *count = k;
                return;
            }
        }
    }
    PathFindRoute(map->pathMaps, MapPosOf(*start), MapPosOf(*goal), limit, capacity, count, out);
}

float MapPathRay(const AgPoint* start, const float* direction, uint32_t mode, AgPoint* end)
{
    ED_ASSERT(start && direction && end);
    *end = *start;
    MapContext* map = MapGetCurrent();
    const float length = std::hypot(direction[0], direction[1]);
    // Also turns away a NaN direction, since both comparisons are negated; *end already holds the
    // start.
    if (!map || !map->pathMaps || !(length > 0.0f) || !(length < 1.0e30f))
        return 0.0f;
    const float* rect = map->params.rect;
    // No straight line inside the rectangle is longer than its diagonal: a 300 by 400 map gives a
    // reach of 500.
    const float reach = std::hypot(rect[2] - rect[0], rect[3] - rect[1]);
    const float unit[2] = {direction[0] / length, direction[1] / length};
    MapPos points[kRayPoints];
    uint32_t k = 0;
    PathMove(map->pathMaps, MapPosOf(*start), unit, reach, mode, kRayPoints, &k, points);
    if (k == 0)
        return 0.0f;
    // Sums the legs between turns, so a ray sliding along walls can report more than the straight
    // distance from start to end.
    float walked = MapPathLength(start->x, start->y, points[0].x, points[0].y);
    for (uint32_t i = 1; i < k; ++i)
        walked += MapPathLength(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
    *end = MapAgPointOf(points[k - 1]);
    return walked;
}

uint32_t MapPathIsFree(const AgPoint* position)
{
    ED_ASSERT(position);
    MapContext* map = MapGetCurrent();
    if (!map || !map->pathMaps)
        return 0;
    return PathIsFree(map->pathMaps, map->params.rect, MapPosOf(*position));
}

uint32_t MapPathDataMatches()
{
    MapContext* map = MapGetCurrent();
    // Without path maps there is nothing that could differ, so the answer is a match.
    if (!map || !map->pathMaps)
        return 1;
    return PathDataMatches(map->pathMaps);
}
