// PathSearch: location on the path maps, the A* route search over
// trapezoids and portals, and the funnel trace that turns the chain of
// trapezoids found into waypoints.
#include "Engine/Map/PathSearch.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/PathMove.h"

uint32_t EvtIsPlayback();

using IPath::PathNode;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr uint32_t kLoopLimit = 50000;
constexpr float kBuffer = 50.0f;
constexpr float kBufferSq = 2500.0f;
constexpr uint32_t kTraceSteps = 3000;
// The weights of the crossing point between the node's and the goal's
// projections; the goal's weight is 1 - 0.9 in single precision.
constexpr float kNear = 0.9f;
constexpr float kFar = 1.0f - kNear;

float Clamp(float v, float lo, float hi)
{
    return std::min(std::max(v, lo), hi);
}

float Cross(Vec2 u, Vec2 v)
{
    return u.x * v.y - u.y * v.x;
}

bool IsZero(Vec2 v)
{
    return v.x == 0.0f && v.y == 0.0f;
}

// The node of a trapezoid in the current search, or null.
PathNode*& NodeOf(PathFinder* finder, const PathTrapezoid* t)
{
    return reinterpret_cast<PathNode*&>(finder->nodesBySerial[t->serial]);
}

// Nearest point of the segment a-b to p, with its squared distance.
float SegmentNearest(Vec2 p, Vec2 a, Vec2 b, Vec2* out)
{
    const Vec2 d{b.x - a.x, b.y - a.y};
    const float dd = d.x * d.x + d.y * d.y;
    float t = 0.0f;
    if (dd > 0.0f)
        t = Clamp(((p.x - a.x) * d.x + (p.y - a.y) * d.y) / dd, 0.0f, 1.0f);
    *out = Vec2{a.x + t * d.x, a.y + t * d.y};
    const float ex = p.x - out->x, ey = p.y - out->y;
    return ex * ex + ey * ey;
}

// The overlap of trapezoid t's side with m's opposite side across a portal
// (right: t's right side against m's left side): its upper end u and lower
// end l.
void PortalOverlap(const PathTrapezoid& t, const PathTrapezoid& m, bool right, Vec2* u, Vec2* l)
{
    if (right) {
        *u = m.topY <= t.topY ? Vec2{m.topLeftX, m.topY} : Vec2{t.topRightX, t.topY};
        *l = t.bottomY > m.bottomY ? Vec2{t.bottomRightX, t.bottomY} : Vec2{m.bottomLeftX, m.bottomY};
    } else {
        *u = m.topY <= t.topY ? Vec2{m.topRightX, m.topY} : Vec2{t.topLeftX, t.topY};
        *l = t.bottomY > m.bottomY ? Vec2{t.bottomLeftX, t.bottomY} : Vec2{m.bottomRightX, m.bottomY};
    }
}

// ---- The route search ------------------------------------------------------------------------------------

struct Search {
    PathFinder* finder;
    PathPoint goal;   // the located goal
    float limit;

    // The A* estimate for trapezoid n: the distance from the goal to the
    // nearer of n's top and bottom edges, a little less when the goal lies
    // in n's band of y.
    float Estimate(const PathTrapezoid& n) const
    {
        const float tx = Clamp(goal.x, n.topLeftX, n.topRightX) - goal.x, ty = n.topY - goal.y;
        const float bx = Clamp(goal.x, n.bottomLeftX, n.bottomRightX) - goal.x, by = n.bottomY - goal.y;
        float h = std::min(MathFastSqrt(tx * tx + ty * ty), MathFastSqrt(bx * bx + by * by));
        if (n.bottomY <= goal.y && goal.y <= n.topY)
            h -= 0.01f;
        return h;
    }

    PathNode* NewNode(PathTrapezoid* t)
    {
        auto* node = static_cast<PathNode*>(MemPoolAlloc(&finder->nodePool, sizeof(PathNode), __FILE_NAME__));
        *node = PathNode{};
        NodeOf(finder, t) = node;
        finder->nodes.Add(node);
        return node;
    }

    void Open(PathTrapezoid* n, const PathPoint& p, PathNode* from)
    {
        const float ex = p.x - from->position.x, ey = p.y - from->position.y;
        const float g = from->g + MathFastSqrt(ex * ex + ey * ey);
        if (g >= limit)
            return;
        const float f = g + Estimate(*n);
        PathNode* node = NodeOf(finder, n);
        if (node && -node->link.keyFloat < f)
            return;
        if (!node)
            node = NewNode(n);
        if (node->link.owner)
            PriQRemove(&finder->open, node);
        node->closed = 0;
        node->g = g;
        node->link.keyFloat = -f;
        node->parent = from;
        node->position = p;
        PriQInsert(&finder->open, node);
    }

    bool Reachable(const PathTrapezoid* n) const
    {
        const PathNode* node = NodeOf(finder, n);
        return !node || !node->closed;
    }

    // Across t's top (upper) or bottom edge into neighbour n.
    void ExpandEdge(PathNode* e, const PathTrapezoid& t, PathTrapezoid* n, bool upper)
    {
        if (!n || !Reachable(n))
            return;
        const float edgeY = upper ? t.topY : t.bottomY;
        const float a = upper ? std::max(t.topLeftX, n->bottomLeftX) : std::max(t.bottomLeftX, n->topLeftX);
        const float c = upper ? std::min(t.topRightX, n->bottomRightX) : std::min(t.bottomRightX, n->topRightX);
        const PathPoint& s = e->position;
        float x = 0.0f;
        bool crossed = false;
        if (goal.y != s.y) {
            const float h = (edgeY - s.y) / (goal.y - s.y);
            if (h >= 0.0f) {
                x = Clamp(s.x + h * (goal.x - s.x), a, c);
                crossed = true;
            }
        }
        if (!crossed)
            x = kNear * Clamp(s.x, a, c) + kFar * Clamp(goal.x, a, c);
        Open(n, PathPoint{x, edgeY, s.plane, n}, e);
    }

    // Across t's left or right side into the trapezoids of the far side.
    void ExpandPortal(PathNode* e, const PathTrapezoid& t, bool right)
    {
        const PathPortal* peer = PathPortalPeer(finder, e->position.plane, right ? t.rightPortal : t.leftPortal, true);
        if (!peer)
            return;
        const PathPoint& s = e->position;
        for (uint32_t k = 0; k < peer->trapezoidCount; ++k) {
            PathTrapezoid* m = peer->trapezoids[k];
            if (!Reachable(m))
                continue;
            Vec2 u, l;
            PortalOverlap(t, *m, right, &u, &l);
            if (u.y < l.y)
                continue;
            const Vec2 d{l.x - u.x, l.y - u.y};
            const Vec2 v{goal.x - s.x, goal.y - s.y};
            float sParam = 0.0f, tParam = 0.0f;
            Vec2 p = u;
            if (MathIntersectLines2d(Vec2{s.x, s.y}, v, u, d, &sParam, &tParam) && tParam >= 0.0f) {
                const float k1 = std::min(tParam, 1.0f);
                p = Vec2{u.x + k1 * d.x, u.y + k1 * d.y};
            } else if (const float dd = d.x * d.x + d.y * d.y; dd > 0.0f) {
                const float a = Clamp((d.x * (s.x - u.x) + d.y * (s.y - u.y)) / dd, 0.0f, 1.0f);
                const float b = Clamp((d.x * (goal.x - u.x) + d.y * (goal.y - u.y)) / dd, 0.0f, 1.0f);
                const float w = kNear * a + kFar * b;
                p = Vec2{u.x + w * d.x, u.y + w * d.y};
            }
            Open(m, PathPoint{p.x, p.y, peer->mapIndex, m}, e);
        }
    }

    void Expand(PathNode* e)
    {
        const PathTrapezoid& t = *e->position.trapezoid;
        ExpandEdge(e, t, t.upper[0], true);
        ExpandEdge(e, t, t.upper[1], true);
        ExpandEdge(e, t, t.lower[0], false);
        ExpandEdge(e, t, t.lower[1], false);
        ExpandPortal(e, t, false);
        ExpandPortal(e, t, true);
    }
};

// Empties the open list and returns every node handed out.
void ResetSearch(PathFinder* finder)
{
    PriQClear(&finder->open);
    for (PathNode* node : finder->nodes) {
        NodeOf(finder, node->position.trapezoid) = nullptr;
        MemPoolFree(&finder->nodePool, node);
    }
    finder->nodes.Shrink(0);
}

// Turns the parent chain ending at last into next links from the start.
void ReverseChain(PathNode* last)
{
    PathNode* next = nullptr;
    while (last) {
        PathNode* parent = last->parent;
        last->parent = next;
        next = last;
        last = parent;
    }
}

// ---- The funnel trace ------------------------------------------------------------------------------------

// A funnel side: its point, path map, trapezoid and the corridor count when
// it was set.
struct Side {
    PathPoint point;
    uint32_t corridor = 0;
};

// The cross product with a dead zone: near-parallel vectors count as
// parallel (0).
float CrossDead(Vec2 u, Vec2 v)
{
    if (IsZero(u) || IsZero(v))
        return 0.0f;
    const float c = Cross(u, v);
    if (c > -0.01f && c < 0.01f)
        return 0.0f;
    if (c > -1.0f && c < 1.0f) {
        Vec2 nu, nv;
        Vec2NormalizeFast(&nu, u);
        Vec2NormalizeFast(&nv, v);
        const float n = Cross(nu, nv);
        if (n > -0.01f && n < 0.01f)
            return 0.0f;
    }
    return c;
}

struct Trace {
    PathFinder* finder = nullptr;
    PathPoint start, goal;
    Side a, b;          // the traveller's left and right
    Vec2 va{}, vb{};
    PathPoint apex;
    uint32_t plane = 0;
    PathPoint last{kInf, kInf, 0xFFFFFFFFu, nullptr};
    MapPos* out = nullptr;
    uint32_t count = 0, max = 0;
    PathNode* current = nullptr;
    PathNode* goalNode = nullptr;

    void Write(const PathPoint& p)
    {
        if (p.x == last.x && p.y == last.y && p.plane == last.plane)
            return;
        last = p;
        if (count > 0 && out[count - 1].x == p.x && out[count - 1].y == p.y)
            out[count - 1] = PathPointToPos(p);
        else if (count < max)
            out[count++] = PathPointToPos(p);
    }

    // The points from the apex o to q: where the line crosses each portal
    // segment of the corridor, then q.
    void WriteTo(const PathPoint& q)
    {
        const PathPoint o = apex;
        for (const PathCorridor& c : finder->corridor) {
            if (count >= max)
                break;
            Vec2 p{c.x, c.y};
            if (c.dx != 0.0f || c.dy != 0.0f) {
                float s = 0.0f, t = 0.0f;
                if (MathIntersectLines2d(Vec2{o.x, o.y}, Vec2{q.x - o.x, q.y - o.y}, Vec2{c.x, c.y},
                                         Vec2{c.dx, c.dy}, &s, &t)) {
                    if (t > 1.01f)
                        p = Vec2{c.x + c.dx, c.y + c.dy};
                    else if (t >= -0.01f)
                        p = Vec2{c.x + t * c.dx, c.y + t * c.dy};
                }
            }
            Write(PathPoint{p.x, p.y, c.plane, c.trapezoid});
        }
        finder->corridor.Shrink(0);
        Write(q);
    }

    // Moves the apex to side s (its point, path map and trapezoid), writing
    // the way there.
    void MoveApex(const Side& s)
    {
        finder->corridor.Shrink(std::min(s.corridor, finder->corridor.Count()));
        WriteTo(s.point);
        apex = s.point;
        plane = s.point.plane;
        va = vb = Vec2{};
    }

    bool StepTo(const Side& s)
    {
        current = s.point.trapezoid ? NodeOf(finder, s.point.trapezoid) : nullptr;
        return current != nullptr;
    }

    // The funnel narrowed by a crossing segment from l (the traveller's left
    // end) to r into trapezoid n. False when the trace cannot go on.
    bool Update(Vec2 l, Vec2 r, PathTrapezoid* n)
    {
        const Vec2 vl{l.x - apex.x, l.y - apex.y}, vr{r.x - apex.x, r.y - apex.y};
        const uint32_t corridor = finder->corridor.Count();
        Side ca = a, cb = b;
        Vec2 cva = va, cvb = vb;
        if (CrossDead(vl, va) >= 0.0f) {
            ca = Side{PathPoint{l.x, l.y, plane, n}, corridor};
            cva = vl;
        }
        if (!(CrossDead(vr, vb) > 0.0f)) {
            cb = Side{PathPoint{r.x, r.y, plane, n}, corridor};
            cvb = vr;
        }
        if (!IsZero(va) && CrossDead(cva, cvb) > 0.0f)
            return AdvanceApex(ca, cb);
        a = ca;
        b = cb;
        va = cva;
        vb = cvb;
        current = current->parent;
        return true;
    }

    // The funnel closed: the side that stayed (or the nearer one) becomes
    // the apex.
    bool AdvanceApex(const Side& ca, const Side& cb)
    {
        Side next;
        if (ca.point.x == a.point.x && ca.point.y == a.point.y) {
            b = a;
            next = a;
            if (!StepTo(a))
                return false;
        } else if (cb.point.x == b.point.x && cb.point.y == b.point.y) {
            a = b;
            next = b;
            if (!StepTo(b))
                return false;
        } else {
            const float db = (cb.point.x - apex.x) * (cb.point.x - apex.x) + (cb.point.y - apex.y) * (cb.point.y - apex.y);
            const float da = (ca.point.x - apex.x) * (ca.point.x - apex.x) + (ca.point.y - apex.y) * (ca.point.y - apex.y);
            next = db <= da ? b : a;
        }
        MoveApex(next);
        return true;
    }

    // The last stretch to the goal; true when the goal was written.
    bool Finish(bool* ok)
    {
        const Vec2 v{goal.x - apex.x, goal.y - apex.y};
        const bool leftOk = CrossDead(v, va) >= 0.0f;
        if (leftOk && !(CrossDead(v, vb) > 0.0f)) {
            WriteTo(goal);
            return true;
        }
        Side next;
        if (leftOk) {
            a = b;
            next = b;
        } else {
            b = a;
            next = a;
        }
        *ok = StepTo(next);
        MoveApex(next);
        return false;
    }

    void Log(const char* what) const
    {
        if (!EvtIsPlayback())
            LogMsg(LOG_LEVEL_WARNING, "%s", what);
    }

    void Run(PathNode* first, PathNode* last)
    {
        a.point = b.point = apex = start;
        plane = start.plane;
        finder->corridor.Shrink(0);
        current = first;
        goalNode = last;
        for (uint32_t steps = 0;; ++steps) {
            if (steps == kTraceSteps) {
                // Ends the trace with the points written so far.
                if (!EvtIsPlayback())
                    LogMsg(LOG_LEVEL_WARNING, "PathFind: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x,%d)", int(MapGetId()),
                           std::bit_cast<uint32_t>(start.x), std::bit_cast<uint32_t>(start.y), int(start.plane),
                           std::bit_cast<uint32_t>(goal.x), std::bit_cast<uint32_t>(goal.y), int(goal.plane));
                break;
            }
            if (current->parent && current != goalNode) {
                // The path map of the trapezoid being left (after an apex
                // moved back across a portal the apex's may differ).
                plane = current->position.plane;
                PathTrapezoid& t = *current->position.trapezoid;
                PathTrapezoid* n = current->parent->position.trapezoid;
                bool ok = true;
                if (n == t.upper[0] || n == t.upper[1]) {
                    ok = Update(Vec2{std::max(t.topLeftX, n->bottomLeftX), t.topY},
                                Vec2{std::min(t.topRightX, n->bottomRightX), t.topY}, n);
                } else if (n == t.lower[0] || n == t.lower[1]) {
                    ok = Update(Vec2{std::min(t.bottomRightX, n->topRightX), t.bottomY},
                                Vec2{std::max(t.bottomLeftX, n->topLeftX), t.bottomY}, n);
                } else if (const int side = PortalSide(t, n); side >= 0) {
                    const PathPortal* peer = PathPortalPeer(finder, plane, side ? t.rightPortal : t.leftPortal, false);
                    Vec2 u, l;
                    PortalOverlap(t, *n, side == 1, &u, &l);
                    plane = peer->mapIndex;
                    finder->corridor.Add(PathCorridor{u.x, u.y, l.x - u.x, l.y - u.y, plane, n});
                    // Moving east the traveller's left is the upper end.
                    ok = side ? Update(u, l, n) : Update(l, u, n);
                } else {
                    Log("Next pathing trapezoid not found");
                    break;
                }
                if (!ok)
                    break;
            } else {
                bool ok = true;
                if (Finish(&ok) || !ok)
                    break;
            }
        }
        finder->corridor.Shrink(0);
    }

    // 1 when n lies behind t's right portal, 0 behind its left, else -1.
    int PortalSide(const PathTrapezoid& t, const PathTrapezoid* n) const
    {
        for (int side = 1; side >= 0; --side) {
            const PathPortal* peer = PathPortalPeer(finder, plane, side ? t.rightPortal : t.leftPortal, false);
            if (!peer)
                continue;
            for (uint32_t k = 0; k < peer->trapezoidCount; ++k)
                if (peer->trapezoids[k] == n)
                    return side;
        }
        return -1;
    }
};

// Readies the locate stack for a walk of the path map of position.plane:
// false when there is no such path map.
bool StartWalk(PathFinder* finder, const MapPos& position)
{
    ED_ASSERT(finder);
    if (position.plane >= finder->data->maps.size())
        return false;
    finder->locateStack.Shrink(0);
    finder->locateStack.Add(finder->data->maps[position.plane].root);
    return true;
}

} // namespace

const PathPortal* PathPortalPeer(const PathFinder* finder, uint32_t plane, uint16_t index, bool searching)
{
    if (index == PATH_NO_PORTAL)
        return nullptr;
    const PathMap& map = finder->data->maps[plane];
    ED_ASSERT(index < map.portalCount);   // the import refuses other indices
    const PathPortal& portal = map.portals[index];
    if (searching && (portal.flags & PATH_PORTAL_NO_SEARCH))
        return nullptr;
    // An unpaired portal leads nowhere: it is a wall. The far path map is
    // the peer's own (the import pairs portals by id and that index).
    const PathPortal* peer = portal.peer;
    if (!peer || (finder->switches[peer->mapIndex] & 1))
        return nullptr;
    return peer;
}

MapPos PathPointToPos(const PathPoint& p)
{
    return MapPos{p.x, p.y, p.plane, p.trapezoid ? p.trapezoid->serial + 1 : 0};
}

bool PathTrapezoidContains(const PathTrapezoid& t, float x, float y)
{
    if (!(t.bottomY < y && y < t.topY))
        return false;
    const Vec2 p{x, y};
    const Vec2 a{t.topLeftX, t.topY}, d{t.bottomLeftX, t.bottomY};
    const Vec2 b{t.topRightX, t.topY}, c{t.bottomRightX, t.bottomY};
    return Cross(Vec2{d.x - a.x, d.y - a.y}, Vec2{p.x - a.x, p.y - a.y}) >= 0.0f &&
           Cross(Vec2{c.x - b.x, c.y - b.y}, Vec2{p.x - b.x, p.y - b.y}) <= 0.0f;
}

float PathTrapezoidDistSq(const PathTrapezoid& t, float x, float y)
{
    if (PathTrapezoidContains(t, x, y))
        return 0.0f;
    const Vec2 p{x, y};
    const Vec2 tl{t.topLeftX, t.topY}, tr{t.topRightX, t.topY};
    const Vec2 br{t.bottomRightX, t.bottomY}, bl{t.bottomLeftX, t.bottomY};
    return std::min({MathDistSqPointSegment2d(p, tl, tr), MathDistSqPointSegment2d(p, tr, br),
                     MathDistSqPointSegment2d(p, br, bl), MathDistSqPointSegment2d(p, bl, tl)});
}

Vec2 PathTrapezoidNearest(const PathTrapezoid& t, float x, float y)
{
    const Vec2 p{x, y};
    Vec2 best{Clamp(x, t.topLeftX, t.topRightX), t.topY};
    float bestSq = (best.x - x) * (best.x - x) + (best.y - y) * (best.y - y);
    auto offer = [&](Vec2 c) {
        const float sq = (c.x - x) * (c.x - x) + (c.y - y) * (c.y - y);
        if (sq < bestSq) {
            bestSq = sq;
            best = c;
        }
    };
    offer(Vec2{Clamp(x, t.bottomLeftX, t.bottomRightX), t.bottomY});
    // The sides run between corners moved 0.01 inwards along edges wide
    // enough, so a point moved onto a side is not on a corner.
    float tl = t.topLeftX, tr = t.topRightX, bl = t.bottomLeftX, br = t.bottomRightX;
    if (tr - tl >= 0.02f) {
        tl += 0.01f;
        tr -= 0.01f;
    }
    if (br - bl >= 0.02f) {
        bl += 0.01f;
        br -= 0.01f;
    }
    for (const auto& [top, bottom] : {std::pair{Vec2{tr, t.topY}, Vec2{br, t.bottomY}},
                                      std::pair{Vec2{tl, t.topY}, Vec2{bl, t.bottomY}}}) {
        Vec2 c;
        SegmentNearest(p, top, bottom, &c);
        c.y = Clamp(c.y, bottom.y, top.y);
        offer(c);
    }
    return best;
}

PathTrapezoid* FindTrapezoid(PathFinder* finder, const MapPos& position)
{
    TArray<const PathLocateNode*>& stack = finder->locateStack;
    if (!StartWalk(finder, position))
        return nullptr;
    const float x = position.x, y = position.y;
    for (uint32_t passes = 1; !stack.Empty(); ++passes) {
        if (passes == kLoopLimit) {
            LogMsg(LOG_LEVEL_WARNING, "Path: FindTrapezoid loop count exceeded");
            return nullptr;
        }
        const PathLocateNode* node = stack.PopBack();
        if (!node)
            continue;
        switch (node->kind) {
        case PATH_NODE_LEAF:
            return node->trapezoid;
        case PATH_NODE_POINT:
            // Side 0 above (or level and to the right), side 1 below; a
            // point on the node's own point tries side 0 first.
            if (y > node->y) {
                stack.Add(node->child[0]);
            } else if (y < node->y) {
                stack.Add(node->child[1]);
            } else if (y == node->y) {
                if (x > node->x) {
                    stack.Add(node->child[0]);
                } else if (x < node->x) {
                    stack.Add(node->child[1]);
                } else if (x == node->x) {
                    stack.Add(node->child[1]);
                    stack.Add(node->child[0]);
                }
            }
            break;
        default: {
            const float c = (y - node->y) * node->dx - (x - node->x) * node->dy;
            if (c > 0.0f) {
                stack.Add(node->child[1]);
            } else if (c < 0.0f) {
                stack.Add(node->child[0]);
            } else if (c == 0.0f) {
                stack.Add(node->child[0]);
                stack.Add(node->child[1]);
            }
            break;
        }
        }
    }
    return nullptr;
}

PathTrapezoid* FindBufferTrapezoid(PathFinder* finder, const MapPos& position)
{
    ED_ASSERT(finder && finder->visited.empty());
    TArray<const PathLocateNode*>& stack = finder->locateStack;
    if (!StartWalk(finder, position))
        return nullptr;
    const float x = position.x, y = position.y;
    PathTrapezoid* best = nullptr;
    float bestSq = kInf;
    for (uint32_t passes = 1; !stack.Empty(); ++passes) {
        if (passes == kLoopLimit) {
            LogMsg(LOG_LEVEL_WARNING, "Path: FindBufferTrapezoid loop count exceeded");
            best = nullptr;
            break;
        }
        const PathLocateNode* node = stack.PopBack();
        if (!node || !finder->visited.insert(node->serial).second)
            continue;
        if (node->kind == PATH_NODE_LEAF) {
            const float sq = PathTrapezoidDistSq(*node->trapezoid, x, y);
            if (sq == 0.0f) {
                best = node->trapezoid;
                break;
            }
            if (sq < bestSq && sq < kBufferSq) {
                best = node->trapezoid;
                bestSq = sq;
            }
            continue;
        }
        // Children farther than the buffer from the dividing line are not
        // visited.
        const uint32_t far = node->kind == PATH_NODE_POINT ? 0 : 1;
        const float d = node->kind == PATH_NODE_POINT
                            ? y - node->y
                            : ((y - node->y) * node->dx - (x - node->x) * node->dy) *
                                  MathFastRSqrt(node->dx * node->dx + node->dy * node->dy);
        if (d > kBuffer) {
            stack.Add(node->child[far]);
        } else {
            stack.Add(node->child[1 - far]);
            if (d >= -kBuffer)
                stack.Add(node->child[far]);
        }
    }
    finder->visited.clear();
    return best;
}

PathTrapezoid* PathLocate(PathFinder* finder, const MapPos& in, MapPos* out)
{
    ED_ASSERT(out);
    PathPoint p{in.x, in.y, in.plane, FindTrapezoid(finder, in)};
    if (!p.trapezoid) {
        p.trapezoid = FindBufferTrapezoid(finder, in);
        // A point the exact walk missed but that lies in the trapezoid
        // stays where it is.
        if (p.trapezoid && PathTrapezoidDistSq(*p.trapezoid, in.x, in.y) > 0.0f) {
            const Vec2 q = PathTrapezoidNearest(*p.trapezoid, in.x, in.y);
            p.x = q.x;
            p.y = q.y;
        }
    }
    *out = PathPointToPos(p);
    return p.trapezoid;
}

void PathFindRoute(PathFinder* finder, const MapPos& start, const MapPos& goal, float limit, uint32_t maxPoints,
                   uint32_t* count, MapPos* points)
{
    ED_ASSERT(finder && count && points && maxPoints);
    *count = 0;
    PathTrapezoid* startTrapezoid = FindBufferTrapezoid(finder, start);
    if (!startTrapezoid)
        return;
    const PathPoint s{start.x, start.y, start.plane, startTrapezoid};
    MapPos located;
    PathTrapezoid* goalTrapezoid = PathLocate(finder, goal, &located);
    const PathPoint g{located.x, located.y, located.plane, goalTrapezoid};
    if (goalTrapezoid == startTrapezoid) {
        points[0] = located;
        *count = 1;
        return;
    }

    if (finder->open.linkOffset == PRIQ_OFFSET_UNSET)
        PriQSetLinkOffset(&finder->open, int32_t(offsetof(PathNode, link)), PriQBeforeFloatMax);
    Search search{finder, g, limit};
    PathNode* first = search.NewNode(startTrapezoid);
    first->position = s;
    PriQInsert(&finder->open, first);
    PathTrapezoid* best = nullptr;
    float bestSq = kInf;
    uint32_t bestPlane = 0;
    Trace trace;
    trace.finder = finder;
    trace.start = s;
    trace.goal = g;
    trace.out = points;
    trace.max = maxPoints;
    bool traced = false;
    while (PathNode* e = static_cast<PathNode*>(PriQPop(&finder->open))) {
        e->closed = 1;
        PathTrapezoid* t = e->position.trapezoid;
        if (t == goalTrapezoid) {
            ReverseChain(e);
            trace.Run(first, e);
            traced = true;
            break;
        }
        const float sq = PathTrapezoidDistSq(*t, g.x, g.y);
        if (sq < bestSq) {
            best = t;
            bestSq = sq;
            bestPlane = e->position.plane;
        }
        search.Expand(e);
    }
    if (!traced) {
        if (best && PathTrapezoidContains(*best, g.x, g.y)) {
            PathNode* last = NodeOf(finder, best);
            ReverseChain(last);
            trace.goal = PathPoint{g.x, g.y, bestPlane, best};
            trace.Run(first, last);
        } else {
            Vec2 dir{};
            Vec2Normalize(&dir, Vec2{goal.x - start.x, goal.y - start.y});
            const float vector[2] = {dir.x, dir.y};
            ResetSearch(finder);
            PathMove(finder, start, vector, limit, 1, maxPoints, count, points);
            return;
        }
    }
    *count = trace.count;
    ResetSearch(finder);
}
