// PathSearch: locating points on the path maps and searching routes across
// their trapezoids and portals.
//
// Location walks a path map's location structure with an explicit stack:
// exactly (FindTrapezoid), or within 50 units of the walkable area with the
// point moved onto the nearest trapezoid (FindBufferTrapezoid, PathLocate).
// A route is an A* search whose nodes are trapezoids and whose node
// positions are the points where the route crosses into them; the chain of
// trapezoids found is pulled tight by a funnel pass into a few waypoints,
// which bend only at wall corners and portal crossings.
//
// The search state lives in the PathFinder (PathData.h) and is empty between
// calls: every node handed out is returned and its entry in the
// node-by-serial array cleared before a query returns, and the visited set
// of the buffered walk is cleared at its end. Not reentrant: one query at a
// time per PathFinder, on the map's thread.
#pragma once

#include <cstdint>

#include "Base/rtl/PriQ.h"
#include "Engine/Map/PathData.h"

// A position on the path maps: x, y, the map index (plane: 0 the ground,
// 1.. the walkable surfaces of props) and a trapezoid hint, the serial of
// the trapezoid under the point plus 1 (0 none). Queries ignore the hint
// they are given and fill the hint of what they return.
struct MapPos {
    float x;
    float y;
    uint32_t plane;
    uint32_t trapezoid;
};
static_assert(sizeof(MapPos) == 16);

// A position with its trapezoid, as the search and the mover carry it.
struct PathPoint {
    float x = 0, y = 0;
    uint32_t plane = 0;
    PathTrapezoid* trapezoid = nullptr;
};

namespace IPath {
// One search node per reached trapezoid, pooled.
struct PathNode {
    uint32_t closed;    // 1 once taken from the open list
    float g;            // route length from the start to position
    PriQLink link;      // keyFloat: minus f (g plus the estimate)
    PathPoint position; // where the route enters the trapezoid
    PathNode* parent;   // reversed into the next node before the trace
};
} // namespace IPath

// The MapPos of a point (its hint from its trapezoid).
MapPos PathPointToPos(const PathPoint& point);

// The far side's portal of a trapezoid side's portal index in path map
// plane, or null when the side is a wall: no portal, a portal without a
// peer, a far path map switched off, or (searching) a portal that searches
// do not cross.
const PathPortal* PathPortalPeer(const PathFinder* finder, uint32_t plane, uint16_t index, bool searching);

// Exact location in the path map of position.plane: the first leaf the walk
// reaches, or null (no path map of that index, or the point is in no
// trapezoid, or the walk's loop limit).
PathTrapezoid* FindTrapezoid(PathFinder* finder, const MapPos& position);
// The trapezoid under the point, or else the nearest one within 50 units
// (squared distance below 2500), or null.
PathTrapezoid* FindBufferTrapezoid(PathFinder* finder, const MapPos& position);
// FindTrapezoid, else FindBufferTrapezoid with the point moved to the
// trapezoid's nearest point. out gets the point, the input's plane and the
// trapezoid's hint (0 and the input point when nothing is found).
PathTrapezoid* PathLocate(PathFinder* finder, const MapPos& in, MapPos* out);

// Whether the point lies inside the trapezoid: strictly between its bottom
// and top edges and not outside either side (points on the sides count).
bool PathTrapezoidContains(const PathTrapezoid& t, float x, float y);
// Squared distance from the point to the trapezoid (0 inside).
float PathTrapezoidDistSq(const PathTrapezoid& t, float x, float y);
// The trapezoid's point nearest to (x, y), as location moves points.
Vec2 PathTrapezoidNearest(const PathTrapezoid& t, float x, float y);

// A route from start to goal not longer than limit: writes at most
// maxPoints waypoints (the start is not written; the last is the goal when
// it is reached) and their count. When the goal cannot be reached, a route
// to a reached trapezoid that holds the goal point, else the straight move
// towards the goal for limit units up to the first wall. A start that cannot
// be located gives 0 points. maxPoints 0 and missing outputs are
// programming errors.
void PathFindRoute(PathFinder* finder, const MapPos& start, const MapPos& goal, float limit, uint32_t maxPoints,
                   uint32_t* count, MapPos* points);
