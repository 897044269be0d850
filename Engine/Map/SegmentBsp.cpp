// SegmentBsp: the insert and its covered-interval list.
#include "Engine/Map/SegmentBsp.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Ed.h"

namespace {

// Inserting a segment walks it down the tree and gathers three things in buffers kept on the tree:
// cut parameters in work, collinear overlaps in covered and the addresses of empty child pointers
// in slots. Only after the walk are the cuts sorted and merged, the segment clipped and a separate
// node put in every slot, as each place grows its own children. Nodes live in a deque because
// adding at its end leaves their addresses valid, which child pointers and slots depend on.
BspNode* MakeNode(SegmentBsp* tree, const PathingSegment& s)
{
    tree->nodes.push_back(BspNode{s.upperX, s.upperY, s.lowerX, s.lowerY, s.dx, s.dy, s.portal >= 0 ? 1 : 0,
                                  nullptr, nullptr});
    return &tree->nodes.back();
}

// Positive on the right: for a node from (0, 10) to (0, 0), the point (3, 5) gives (5 - 10) x 0 -
// 3 x (-10) = 30.
double Side(const BspNode* n, double x, double y)
{
    return (y - n->upperY) * n->dx - (x - n->upperX) * n->dy;
}

// Touching ranges merge, which keeps the list sorted and disjoint: {0, 0.25} and {0.5, 0.75} plus
// 0.25 to 0.5 become {0, 0.75}.
void AddCovered(std::vector<BspRange>* list, double a, double b)
{
    auto it = std::find_if(list->begin(), list->end(), [&](const BspRange& r) { return a <= r.high; });
    if (it == list->end()) {
        list->push_back(BspRange{a, b});
        return;
    }
    if (it->low > b) {
        list->insert(it, BspRange{a, b});
        return;
    }
    it->low = std::min(it->low, a);
    it->high = std::max(it->high, b);
    auto next = it + 1;
    while (next != list->end() && next->low <= b) {
        it->high = std::max(it->high, next->high);
        next = list->erase(next);
    }
}

// Only the inside of a range counts, so a cut on its end survives. The list is sorted, so the
// first range ending past t decides.
bool StrictlyCovered(const std::vector<BspRange>& list, double t)
{
    for (const BspRange& r : list)
        if (r.high > t)
            return r.low < t;
    return false;
}

bool CoversAll(const std::vector<BspRange>& list)
{
    for (const BspRange& r : list)
        if (r.high >= 0.0)
            return r.low <= 0.0 && 1.0 <= r.high;
    return false;
}

// Pushes the present children of n and records its empty child places.
void Spread(SegmentBsp* tree, BspNode* n)
{
    for (BspNode** child : {&n->right, &n->left}) {
        if (*child)
            tree->stack.push_back(*child);
        else
            tree->slots.push_back(child);
    }
}

} // namespace

SegmentBsp* SegmentBspCreate(int32_t mapIndex)
{
    auto* tree = new SegmentBsp;
    tree->mapIndex = mapIndex;
    tree->slots.reserve(64);
    tree->stack.reserve(64);
    tree->work.reserve(16);
    return tree;
}

void SegmentBspDestroy(SegmentBsp* tree)
{
    delete tree;
}

void SegmentBspInsert(SegmentBsp* tree, const PathingSegment& s, PathingSegment* clipped,
                      std::vector<SplitPoint>* splits)
{
    ED_ASSERT(splits->empty());
    *clipped = s;
    if (!tree->root) {
        tree->root = MakeNode(tree, s);
        *splits = {{0.0, 1}, {1.0, 1}};
        return;
    }
    tree->covered.clear();
    tree->slots.clear();
    tree->stack.clear();
    std::vector<SplitPoint>& work = tree->work;
    // Entries 0 and 1 stay the segment's two ends until the sort; the tests below clear their
    // marks by index.
    work = {{0.0, 1}, {1.0, 1}};
    tree->stack.push_back(tree->root);
    while (!tree->stack.empty()) {
        BspNode* n = tree->stack.back();
        tree->stack.pop_back();
        for (;;) {
            // Zero for parallel lines. Otherwise t is the meeting point's place along s and u its
            // place along n: n from (0, 10) to (0, 0) and s from (5, 8) to (-5, 3) give c = 100, t
            // = 0.5 and u = 0.45.
            const double c = n->dy * s.dx - n->dx * s.dy;
            const double ex = s.upperX - n->upperX, ey = s.upperY - n->upperY;
            if (c != 0.0) {
                const double t = (n->dx * ey - n->dy * ex) / c;
                const double u = (s.dx * ey - s.dy * ex) / c;
                // With t inside, s crosses n's line and goes on to both children, even when u
                // shows that it misses n itself. At u 0 or 1 the cut falls on an end of n, which
                // is already a vertex.
                if (t > 0.0 && t < 1.0) {
                    if (u == 0.0 || u == 1.0)
                        work.push_back({t, 0});
                    else if (u > 0.0 && u < 1.0)
                        work.push_back({t, 1});
                    Spread(tree, n);
                    break;
                }
                if ((t == 0.0 || t == 1.0) && (u == 0.0 || u == 1.0))
                    work[t == 0.0 ? 0 : 1].newVertex = 0;
            } else if ((n->lowerX - s.upperX) * s.dy == (n->lowerY - s.upperY) * s.dx) {
                // Collinear: the ends the two share and the overlap.
                if ((s.upperX == n->upperX && s.upperY == n->upperY) ||
                    (s.upperX == n->lowerX && s.upperY == n->lowerY))
                    work[0].newVertex = 0;
                if ((s.lowerX == n->upperX && s.lowerY == n->upperY) ||
                    (s.lowerX == n->lowerX && s.lowerY == n->lowerY))
                    work[1].newVertex = 0;
                double t1, t2;
                // Dividing by the larger component keeps a horizontal or vertical s from dividing
                // by zero.
                if (std::fabs(s.dy) >= std::fabs(s.dx)) {
                    t1 = (n->upperY - s.upperY) / s.dy;
                    t2 = (n->lowerY - s.upperY) / s.dy;
                } else {
                    t1 = (n->upperX - s.upperX) / s.dx;
                    t2 = (n->lowerX - s.upperX) / s.dx;
                }
                const double tmin = std::min(t1, t2), tmax = std::max(t1, t2);
                if (tmin > 0.0 && tmin < 1.0)
                    work.push_back({tmin, 0});
                if (tmax > 0.0 && tmax < 1.0)
                    work.push_back({tmax, 0});
                if (tmax > 0.0 && tmin < 1.0)
                    AddCovered(&tree->covered, tmin, tmax);
            }
            // Classification by the sides of s's two ends.
            const double su = Side(n, s.upperX, s.upperY), sl = Side(n, s.lowerX, s.lowerY);
            BspNode** next = nullptr;
            if (su > 0.0 && sl > 0.0)
                next = &n->right;
            else if (su < 0.0 && sl < 0.0)
                next = &n->left;
            // An s with an end on n's line belongs to neither side alone, so both children are
            // visited.
            if (!next) {
                Spread(tree, n);
                break;
            }
            if (!*next) {
                tree->slots.push_back(next);
                break;
            }
            n = *next;
        }
    }
    if (CoversAll(tree->covered))
        return;
    std::sort(work.begin(), work.end(), [](const SplitPoint& a, const SplitPoint& b) { return a.t < b.t; });
    for (const SplitPoint& p : work) {
        if (StrictlyCovered(tree->covered, p.t))
            continue;
        // Cuts at equal t become one, and a single 0 mark wins, so an existing vertex is not
        // reported as new.
        if (!splits->empty() && splits->back().t == p.t)
            splits->back().newVertex &= p.newVertex;
        else
            splits->push_back(p);
    }
    ED_ASSERT(splits->size() >= 2);
    // With -0.2 to 0.4 covered, the cut at 0 is dropped and clipped starts at 0.4. The t values in
    // splits still refer to s, not to clipped.
    const double t0 = splits->front().t, t1 = splits->back().t;
    clipped->upperX = s.upperX + t0 * s.dx;
    clipped->upperY = s.upperY + t0 * s.dy;
    clipped->lowerX = s.upperX + t1 * s.dx;
    clipped->lowerY = s.upperY + t1 * s.dy;
    clipped->dx = clipped->lowerX - clipped->upperX;
    clipped->dy = clipped->lowerY - clipped->upperY;
    for (BspNode** slot : tree->slots)
        *slot = MakeNode(tree, *clipped);
}
