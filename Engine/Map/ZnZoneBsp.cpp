// ZnZoneBsp: the 2-D BSP tree of a zone polygon and its inside, circle and
// segment tests. A node splits the plane along one edge (or a part of one); the
// front side is to the right of the directed edge, where a zone's inside
// lies. The edges go in a fixed shuffled order (a generator seeded with 0),
// so the same polygon always gives the same tree.
#include <utility>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Random.h"
#include "Engine/Map/ZnInt.h"

namespace {

// Builds a binary space partition from the directed edges of a polygon and answers point, circle
// and segment questions by walking it from its root. ZnBspBuild makes one edge the root and sends
// the others down through ZnBspInsert, which cuts an edge where it crosses a node's line. Trees
// are appended to the node array of a ZnZoneSet, so nodes refer to one another by index and a tree
// is known by its root's index. A child of -1 is an area, not a node: inside on the front, outside
// on the back. The tests read the nodes and change nothing.
struct ZnBspItem {
    int32_t node;
    Vec2 p;
    Vec2 d;
};

int32_t ZnBspNewNode(ZnZoneSet* set, const Vec2& p, const Vec2& d)
{
    set->nodes.push_back(ZnBspNode{p.x, p.y, d.x, d.y, -1, -1});
    return int32_t(set->nodes.size() - 1);
}

// Hands a part of a segment to a child: a new node where the child is a leaf, else the
// part goes on down.
void ZnBspDescend(ZnZoneSet* set, std::vector<ZnBspItem>* stack, int32_t node, bool front, const Vec2& p,
                  const Vec2& d)
{
    const int32_t child = front ? set->nodes[size_t(node)].front : set->nodes[size_t(node)].back;
    if (child >= 0) {
        stack->push_back(ZnBspItem{child, p, d});
        return;
    }
    // Adding a node can move the array, so the parent is looked up again by index afterwards; a
    // reference taken before this call would dangle.
    const int32_t made = ZnBspNewNode(set, p, d);
    if (front)
        set->nodes[size_t(node)].front = made;
    else
        set->nodes[size_t(node)].back = made;
}

void ZnBspInsert(ZnZoneSet* set, std::vector<ZnBspItem>* stack, int32_t root, const Vec2& p, const Vec2& d)
{
    stack->push_back(ZnBspItem{root, p, d});
    while (!stack->empty()) {
        const ZnBspItem item = stack->back();
        stack->pop_back();
        // A copy, because ZnBspDescend may grow the node array while n is still in use.
        const ZnBspNode n = set->nodes[size_t(item.node)];
        float t = 0.0f, s = 0.0f;
        // t is the fraction of the item's length at which the lines cross. The margin at both ends
        // avoids sliver edges where an edge merely touches the line. With p (0,0), d (4,0) and a
        // node line at x = 1, t is 0.25: head (1,0), mid (1,0), tail (3,0).
        if (MathIntersectLines2d(item.p, item.d, Vec2{n.x, n.y}, Vec2{n.dx, n.dy}, &t, &s) && t > 0.0001f &&
            t < 0.9999f) {
            const Vec2 head{item.d.x * t, item.d.y * t};
            const Vec2 mid{item.p.x + head.x, item.p.y + head.y};
            const Vec2 tail{item.p.x + item.d.x - mid.x, item.p.y + item.d.y - mid.y};
            const bool startFront = ZnBspSide(n, item.p.x, item.p.y) >= 0.0f;
            ZnBspDescend(set, stack, item.node, startFront, item.p, head);
            ZnBspDescend(set, stack, item.node, !startFront, mid, tail);
        } else {
            // The midpoint decides, since either end may lie on the line and tell nothing. An edge
            // along the node's own line gives 0 and goes to the back.
            const float side = ZnBspSide(n, item.p.x + item.d.x * 0.5f, item.p.y + item.d.y * 0.5f);
            ZnBspDescend(set, stack, item.node, side > 0.0f, item.p, item.d);
        }
    }
}

} // namespace

// The result is the distance from the node's line times the edge's length, positive to the right.
// An edge from (0,0) with d (0,10) gives 3 x 10 = 30 for the point (3,5).
float ZnBspSide(const ZnBspNode& node, float x, float y)
{
    return (x - node.x) * node.dy - (y - node.y) * node.dx;
}

int32_t ZnBspBuild(ZnZoneSet* set, uint32_t n, const Vec2* v)
{
    ED_ASSERT_MSG(n > 2, "ZnBspBuild: fewer than 3 vertices");
    // Edge i runs from vertex i to i + 1. The closing edge, from vertex n - 1 to 0, is left out of
    // the shuffle and inserted last: with 4 vertices, edges 0 to 2 are shuffled.
    std::vector<uint32_t> edges(n - 1);
    for (uint32_t i = 0; i + 1 < n; ++i) edges[i] = i;
    RandomGen gen;
    RandomSeed(&gen, 0);
    for (uint32_t i = 0; i + 1 < n; ++i) std::swap(edges[i], edges[RandomNextState(&gen) % (n - 1)]);

    std::vector<ZnBspItem> stack;
    stack.reserve(12);
    const auto edge = [v](uint32_t i, uint32_t j, Vec2* p, Vec2* d) {
        *p = v[i];
        *d = Vec2{v[j].x - v[i].x, v[j].y - v[i].y};
    };
    Vec2 p, d;
    edge(edges[0], edges[0] + 1, &p, &d);
    const int32_t root = ZnBspNewNode(set, p, d);
    for (uint32_t k = 1; k + 1 < n; ++k) {
        edge(edges[k], edges[k] + 1, &p, &d);
        ZnBspInsert(set, &stack, root, p, d);
    }
    edge(n - 1, 0, &p, &d);
    ZnBspInsert(set, &stack, root, p, d);
    return root;
}

// Follows a single path down to an area. A point exactly on a line takes the back, so a point on
// the border of a convex zone counts as outside.
uint32_t ZnBspContains(const ZnZoneSet* set, int32_t root, const Vec2& p)
{
    int32_t at = root;
    for (;;) {
        const ZnBspNode& n = set->nodes[size_t(at)];
        if (ZnBspSide(n, p.x, p.y) > 0.0f) {
            if (n.front < 0)
                return 1;
            at = n.front;
        } else {
            if (n.back < 0)
                return 0;
            at = n.back;
        }
    }
}

uint32_t ZnZoneContains(const ZnZoneSet* set, const ZnZone* zone, const Vec2& p)
{
    return ZnBspContains(set, zone->bspRoot, p);
}

uint32_t ZnZoneCircleInside(const ZnZoneSet* set, const ZnZone* zone, const Vec2& p, float radius)
{
    std::vector<int32_t> stack{zone->bspRoot};
    const float r2 = radius * radius;
    while (!stack.empty()) {
        const ZnBspNode& n = set->nodes[size_t(stack.back())];
        stack.pop_back();
        const float s = ZnBspSide(n, p.x, p.y);
        // Both sides carry the squared edge length, which saves a root and a division. With s = 30
        // on an edge of length 10, radius 2 compares 900 with 400 and clears the line; radius 4
        // compares it with 1600 and straddles it.
        if (s * s < r2 * (n.dx * n.dx + n.dy * n.dy)) {
            // A straddled line with an area on either side refuses the circle; otherwise both
            // subtrees must accept it.
            if (n.front < 0 || n.back < 0)
                return 0;
            stack.push_back(n.front);
            stack.push_back(n.back);
        } else if (s > 0.0f) {
            if (n.front >= 0)
                stack.push_back(n.front);
        } else {
            if (n.back < 0)
                return 0;
            stack.push_back(n.back);
        }
    }
    return 1;
}

// Sends the pieces of the segment down to the areas they end in. The return value tells whether
// some piece ended inside, and whollyInside, which may be null, whether none ended outside.
uint32_t ZnBspSegmentTest(const ZnZoneSet* set, int32_t root, const Vec2& p0, const Vec2& d0, uint32_t* whollyInside)
{
    bool touchedIn = false, touchedOut = false;
    std::vector<ZnBspItem> stack{ZnBspItem{root, p0, d0}};
    const auto go = [&](const ZnBspNode& n, bool front, const Vec2& p, const Vec2& d) {
        const int32_t child = front ? n.front : n.back;
        if (child >= 0)
            stack.push_back(ZnBspItem{child, p, d});
        else if (front)
            touchedIn = true;
        else
            touchedOut = true;
    };
    while (!stack.empty()) {
        const ZnBspItem item = stack.back();
        stack.pop_back();
        const ZnBspNode n = set->nodes[size_t(item.node)];
        const float v = ZnBspSide(n, item.p.x, item.p.y);
        const float w = ZnBspSide(n, item.p.x + item.d.x, item.p.y + item.d.y);
        float t = 0.0f, s = 0.0f;
        // The ends must lie strictly on opposite sides, so a segment that just touches the line is
        // passed on whole.
        if (((v < 0.0f && 0.0f < w) || (w < 0.0f && 0.0f < v)) &&
            MathIntersectLines2d(item.p, item.d, Vec2{n.x, n.y}, Vec2{n.dx, n.dy}, &t, &s)) {
            const Vec2 head{item.d.x * t, item.d.y * t};
            const Vec2 mid{item.p.x + head.x, item.p.y + head.y};
            const Vec2 tail{item.p.x + item.d.x - mid.x, item.p.y + item.d.y - mid.y};
            const bool startFront = v >= 0.0f;
            go(n, startFront, item.p, head);
            go(n, !startFront, mid, tail);
        } else if (v > 0.0f && w >= 0.0f) {
            go(n, true, item.p, item.d);
        } else {
            go(n, false, item.p, item.d);
        }
    }
    if (whollyInside)
        *whollyInside = touchedOut ? 0 : 1;
    return touchedIn ? 1 : 0;
}

uint32_t ZnZoneSegmentTest(const ZnZoneSet* set, const ZnZone* zone, const Vec2& p, const Vec2& d,
                           uint32_t* whollyInside)
{
    return ZnBspSegmentTest(set, zone->bspRoot, p, d, whollyInside);
}
