// The fake map's path calls (see AgFakeMap.h). The agent benchmark builds
// this unit too.
#include "Engine/Agent/Tests/AgFakeMap.h"

#include <cmath>
#include <limits>

#include "Engine/Map/MapPath.h"

// Stands in for the map's path calls with answers computed from one shared global, which a test
// fills in beforehand. Blocking times come from scripted answers first, then from disc obstacles;
// moves and routes ignore the obstacles and give a single point. The move and distance calls also
// count themselves there.
AgFakeMap g_agFakeMap;

// ---- the fake map ----

uint32_t MapPathLocate(AgPoint* position)
{
    if (!g_agFakeMap.locate) return 0;
    position->reserved = g_agFakeMap.locateCell;
    return 1;
}

float MapPathTimeToBlock(const AgPoint* p, const float* v, float radius, const float* rect, AgPoint* block,
                         float* blockerRadius)
{
    // Each call uses up one scripted answer, whatever the obstacles or rectangle. The block lies
    // 30 units ahead along v; with zero velocity it is left unwritten.
    if (!g_agFakeMap.blockScript.empty()) {
        const float answer = g_agFakeMap.blockScript.front();
        g_agFakeMap.blockScript.erase(g_agFakeMap.blockScript.begin());
        const float len = std::sqrt(v[0] * v[0] + v[1] * v[1]);
        if (len > 0) *block = AgPoint{p->x + v[0] / len * 30.0f, p->y + v[1] / len * 30.0f, p->plane, 0};
        *blockerRadius = 10.0f;
        return answer;
    }
    // 1.0e9 is returned when nothing blocks, and then neither output is written.
    double best = 1.0e9;
    for (const AgFakeObstacle& o : g_agFakeMap.obstacles) {
        // Only obstacles whose disc meets the rectangle count.
        if (o.x + o.radius < rect[0] || o.x - o.radius > rect[2] || o.y + o.radius < rect[1] ||
            o.y - o.radius > rect[3])
            continue;
        const double dx = o.x - p->x, dy = o.y - p->y, R = o.radius + radius;
        const double vv = double(v[0]) * v[0] + double(v[1]) * v[1];
        const double k = dx * v[0] + dy * v[1];
        if (vv == 0 || k <= 0) continue;  // not moving towards it
        const double c = dx * dx + dy * dy - R * R;
        double t;
        // Already overlapping while still heading inwards counts as blocked at once.
        if (c <= 0) {
            t = 0;
        } else {
            // The smaller root is first contact: 1000 units away, R 620, speed 400 gives (400000 -
            // 248000) / 160000 = 0.95.
            const double disc = k * k - vv * c;
            if (disc < 0) continue;
            t = (k - std::sqrt(disc)) / vv;
        }
        if (t < best) {
            best = t;
            *block = AgPoint{o.x, o.y, p->plane, 0};
            *blockerRadius = o.radius;
        }
    }
    return static_cast<float>(best);
}

uint32_t MapPathMove(const AgPoint* start, const float* vector, uint32_t max, AgPoint* out)
{
    ++g_agFakeMap.moveCalls;
    if (max == 0) return 0;
    out[0] = AgPoint{start->x + vector[0], start->y + vector[1], g_agFakeMap.movePlane, 0};
    return 1;
}

float MapPathDistance(const AgPoint* a, const AgPoint* b, uint32_t)
{
    // Counted even when there is no route.
    ++g_agFakeMap.distanceCalls;
    if (g_agFakeMap.noRoute) return std::numeric_limits<float>::infinity();
    return std::hypot(b->x - a->x, b->y - a->y) * g_agFakeMap.routeFactor;
}

uint32_t MapPathFind(const AgPoint*, const AgPoint* goal, float, uint32_t max, AgPoint* out)
{
    if (g_agFakeMap.noRoute || max == 0) return 0;
    out[0] = *goal;
    return 1;
}
