// PathBuild: insertion, the seed phase, the portal phase and the writer.
#include "Engine/Map/PathBuild.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Services/MsChunk.h"

using IPath::CVertex;
using IPath::IBuild::QueryNodeContainer;
using IPath::IBuild::Trapezoid;
using namespace IPath::IBuild;

namespace {

// Turns wall segments into a map of trapezoids plus a search graph that finds the trapezoid under
// a point, and writes both as chunks. Each segment is cut by the segment BSP, and each piece
// splits the trapezoids it passes through and turns their leaves into inner nodes. Afterwards the
// seed phase removes what no seed point reaches, and the portal phase groups trapezoids along
// portal sides and matches them with maps built before. All steps share one PathMapBuilder:
// create, build, write, free, in that order. A failure sets its failed flag, which nothing here
// clears.
constexpr double kEps = 0.01;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr uint32_t kMaxPortalSide = 1023;

struct Pt {
    double x, y;
};

// P above Q in the point order: the larger y, or on one level the larger
// x. This is the order the location structure's point nodes compare by, so
// the walks of the insertion and the descent agree on every pair of points
// (a 0.01 tolerance in y, ordering points within it by x alone, reverses
// pairs whose x and y disagree, and the insertion then leaves the map).
bool Above(double px, double py, double qx, double qy)
{
    // Strict: two equal points are not above each other. On one level (5, 2) is above (3, 2).
    return py > qy || (py == qy && px > qx);
}

// At the two ends the stored x is returned bit for bit, because callers compare shared corners
// exactly. Between them, a segment from (0, 10) to (5, 0) at height 4 gives 0 + (4 - 10) / -10 * 5
// = 3. Other heights divide by dy, so level segments must be sorted out first.
double SegXAt(const PathingSegment& s, double y)
{
    if (y == s.upperY)
        return s.upperX;
    if (y == s.lowerY)
        return s.lowerX;
    return s.upperX + (y - s.upperY) / s.dy * s.dx;
}

// A level segment: its x at a height is not defined, so the trapezoids it
// bounds take the x of their own top and bottom vertices. A segment within
// 0.01 of level is a slanted one: its x at the heights of the trapezoids it
// bounds (its own ends' x at its own ends) is exact.
bool Horizontal(const PathingSegment& s)
{
    return s.dy == 0;
}

// Negative left of the segment, positive right of it, zero on its line: for the segment from (0,
// 10) straight down to (0, 0), the point (3, 5) gives 30 and (-3, 5) gives -30. This holds for
// segments stored upper end first. For a level segment, points above it come out negative and so
// count as left.
double SideValue(const PathingSegment& s, double x, double y)
{
    return (y - s.upperY) * s.dx - (x - s.upperX) * s.dy;
}

// Boundary x of a trapezoid side at its top (top = true) or bottom line.
double BoundaryX(const PathingSegment* s, bool leftSide, bool top, const Trapezoid* t)
{
    // No side means the trapezoid is open there. The infinite x survives until a segment closes
    // it, and the writer refuses trapezoids that still have one.
    if (!s)
        return leftSide ? -kInf : kInf;
    if (Horizontal(*s))
        return top ? t->topX : t->bottomX;
    return SegXAt(*s, top ? t->topY : t->bottomY);
}

// Needs both sides and the top and bottom vertices to be set already, since the four x values are
// derived from them.
void SetXs(Trapezoid* t)
{
    t->topLeftX = BoundaryX(t->left, true, true, t);
    t->bottomLeftX = BoundaryX(t->left, true, false, t);
    t->topRightX = BoundaryX(t->right, false, true, t);
    t->bottomRightX = BoundaryX(t->right, false, false, t);
}

bool CrossesLine(const PathingSegment& s, double vx, double vy, double lx, double rx)
{
    if (Horizontal(s))
        return false;
    // The vertex must lie strictly between the segment's ends in the point order, so a segment
    // that starts or stops at the vertex does not cross its line.
    if (!Above(s.upperX, s.upperY, vx, vy) || !Above(vx, vy, s.lowerX, s.lowerY))
        return false;
    const double x = SegXAt(s, vy);
    // The 0.01 margin lets a segment through a corner count for the trapezoids on both sides of
    // it; the callers' order of tests then decides.
    return x >= lx - kEps && x <= rx + kEps;
}

bool CrossesBottom(const PathingSegment& s, const Trapezoid* t)
{
    return CrossesLine(s, t->bottomX, t->bottomY, t->bottomLeftX, t->bottomRightX);
}

bool CrossesTop(const PathingSegment& s, const Trapezoid* t)
{
    return CrossesLine(s, t->topX, t->topY, t->topLeftX, t->topRightX);
}

// Whether the segment's upper end lies in the trapezoid. A point on either side, or equal to the
// bottom vertex, counts as inside; one at the top height does not, so an end on a shared line
// belongs to the trapezoid above.
bool ContainsUpper(const PathingSegment& s, const Trapezoid* t)
{
    if (!(t->topY > s.upperY))
        return false;
    if (Above(t->bottomX, t->bottomY, s.upperX, s.upperY))
        return false;
    if (t->left && SideValue(*t->left, s.upperX, s.upperY) < 0)
        return false;
    if (t->right && SideValue(*t->right, s.upperX, s.upperY) > 0)
        return false;
    return true;
}

// Replaces from by to in a neighbour pair and normalises it: a repeated
// second is dropped, an empty first takes the second.
void Redirect(Trapezoid* pair[2], const Trapezoid* from, Trapezoid* to)
{
    // A null replacement removes the link: {A, B} with A replaced by null becomes {B, null}.
    // Replacing A by B gives {B, B}, which is reduced to {B, null}.
    for (int k = 0; k < 2; ++k)
        if (pair[k] == from)
            pair[k] = to;
    if (pair[0] == pair[1])
        pair[1] = nullptr;
    if (!pair[0] && pair[1]) {
        pair[0] = pair[1];
        pair[1] = nullptr;
    }
}

QueryNodeContainer* NewNode(PathMapBuilder* b, uint8_t kind)
{
    // Callers keep the returned address while more nodes are added, so the container must not move
    // its elements. The number given here is only a serial; the writer replaces it.
    QueryNodeContainer& n = b->nodes.emplace_back();
    std::memset(&n, 0, sizeof n);
    n.kind = kind;
    n.number = ++b->nodeSerial;
    n.live = true;
    ++b->liveNodes;
    return &n;
}

void FreeNode(PathMapBuilder* b, QueryNodeContainer* n)
{
    // Only marks the node; its memory stays until the builder is deleted, so pointers held during
    // a walk can still be read. A second call changes nothing, which keeps the live count right.
    if (n->live) {
        n->live = false;
        --b->liveNodes;
    }
}

Trapezoid* NewTrapezoid(PathMapBuilder* b)
{
    Trapezoid& t = b->trapezoids.emplace_back();
    std::memset(&t, 0, sizeof t);
    t.serial = ++b->trapezoidSerial;
    // Zeroed memory gives null sides and neighbours, but 0 is a valid output index and portal, so
    // "none" has to be set to -1.
    t.outputIndex = -1;
    t.leftPortal = t.rightPortal = -1;
    t.live = true;
    ++b->liveTrapezoids;
    return &t;
}

void FreeTrapezoid(PathMapBuilder* b, Trapezoid* t)
{
    if (t->live) {
        t->live = false;
        --b->liveTrapezoids;
    }
}

// Joins leaf and trapezoid both ways. The way back from trapezoid to leaf lets an insertion turn
// that leaf into an inner node without a search.
QueryNodeContainer* NewLeaf(PathMapBuilder* b, Trapezoid* t)
{
    QueryNodeContainer* n = NewNode(b, NODE_LEAF);
    n->trapezoid = t;
    t->leaf = n;
    return n;
}

// Whether v is a coordinate a build takes (PATH_BUILD_MAX_COORDINATE):
// finite, its hundredths fit a vertex key.
bool Finite(double v)
{
    return std::fabs(v) <= PATH_BUILD_MAX_COORDINATE;
}

// The key of a vertex (its hundredths, truncated) and the rounded point.
// The build's coordinates are checked (Finite); anything else gets the key
// of the origin rather than an overflowing conversion.
uint64_t VertexKey(double x, double y, double* rx, double* ry)
{
    if (!Finite(x) || !Finite(y))
        x = y = 0;
    // Truncation goes towards zero: 1.239 becomes 123 and then 1.23, -1.239 becomes -1.23. Points
    // that fall into the same hundredths share one vertex.
    const int32_t ix = int32_t(x * 100), iy = int32_t(y * 100);
    *rx = ix * 0.01;
    *ry = iy * 0.01;
    // The low half passes through uint32_t first, or a negative y would spread its sign bits over
    // the x half.
    return uint64_t(uint32_t(ix)) << 32 | uint32_t(iy);
}

void AddVertex(PathMapBuilder* b, double x, double y)
{
    if (!Finite(x) || !Finite(y))
        return;
    double rx, ry;
    const uint64_t key = VertexKey(x, y, &rx, &ry);
    // The first point with a key makes the vertex; later ones reuse it. The index stored is the
    // vertex's position in the list, which the written nodes refer to.
    if (b->vertexIndex.count(key))
        return;
    b->vertexIndex.emplace(key, uint32_t(b->vertices.size()));
    b->vertices.push_back(CVertex{rx, ry, int32_t(b->vertices.size())});
}

// Splits t horizontally at (px, py); returns the upper piece, *below gets
// the lower.
Trapezoid* SplitHorizontal(PathMapBuilder* b, Trapezoid* t, double px, double py, Trapezoid** below)
{
    Trapezoid* u = NewTrapezoid(b);
    Trapezoid* d = NewTrapezoid(b);
    for (Trapezoid* p : {u, d}) {
        p->left = t->left;
        p->right = t->right;
        // The pieces inherit lost portals, or trimming one side after the other would bring back a
        // portal already dropped.
        p->portalDropped[0] = t->portalDropped[0];
        p->portalDropped[1] = t->portalDropped[1];
    }
    u->topX = t->topX;
    u->topY = t->topY;
    u->bottomX = px;
    u->bottomY = py;
    d->topX = px;
    d->topY = py;
    d->bottomX = t->bottomX;
    d->bottomY = t->bottomY;
    // Only after the corners above are set, because the side x values are taken at those heights.
    SetXs(u);
    SetXs(d);
    u->upper[0] = t->upper[0];
    u->upper[1] = t->upper[1];
    // The cut runs across the full width, so the two pieces are each other's only neighbour along
    // it.
    u->lower[0] = d;
    d->upper[0] = u;
    d->lower[0] = t->lower[0];
    d->lower[1] = t->lower[1];
    for (Trapezoid* n : {t->upper[0], t->upper[1]})
        if (n)
            Redirect(n->lower, t, u);
    for (Trapezoid* n : {t->lower[0], t->lower[1]})
        if (n)
            Redirect(n->upper, t, d);
    // The leaf is changed in place: several nodes may share it as a child, and all of them now
    // lead to the cut. Child 0 is the part above the point and child 1 the part below, as the
    // search expects.
    QueryNodeContainer* node = t->leaf;
    node->kind = NODE_POINT;
    node->trapezoid = nullptr;
    node->x = px;
    node->y = py;
    node->child[0] = NewLeaf(b, u);
    node->child[1] = NewLeaf(b, d);
    // The old trapezoid is dead from here on; callers go on with one of the two pieces.
    FreeTrapezoid(b, t);
    *below = d;
    return u;
}

// Ties have fixed answers: a point equal to a point node's own goes to the upper child, and a
// point on a line node's segment goes to the left child. Null comes back when the root is null or
// the way leads to a child the seed phase removed.
QueryNodeContainer* LocateNode(QueryNodeContainer* n, double x, double y)
{
    while (n && n->kind != NODE_LEAF) {
        if (n->kind == NODE_POINT)
            n = (y > n->y || (y == n->y && x >= n->x)) ? n->child[0] : n->child[1];
        else
            n = SideValue(n->segment, x, y) > 0 ? n->child[1] : n->child[0];
    }
    return n;
}

void Fail(PathMapBuilder* b)
{
    b->failed = 1;
}

// One trapezoid the segment passes through and the two parts that replace it.
struct ChainEntry {
    Trapezoid* old;
    Trapezoid* left;
    Trapezoid* right;
};

// Links one end of the chain (top: the uppers, else the lowers) of old
// trapezoid o with parts l and r.
void LinkChainEnd(Trapezoid* o, Trapezoid* l, Trapezoid* r, bool top)
{
    auto nb = [top](Trapezoid* t) { return top ? t->upper : t->lower; };
    auto back = [top](Trapezoid* t) { return top ? t->lower : t->upper; };
    // A part whose width at this end is at most 0.01 is closed: the segment meets the trapezoid's
    // side there, so the part touches no neighbour at that end.
    const bool lClosed = top ? std::fabs(l->topLeftX - l->topRightX) <= kEps
                             : std::fabs(l->bottomLeftX - l->bottomRightX) <= kEps;
    const bool rClosed = top ? std::fabs(r->topLeftX - r->topRightX) <= kEps
                             : std::fabs(r->bottomLeftX - r->bottomRightX) <= kEps;
    Trapezoid* o0 = nb(o)[0];
    Trapezoid* o1 = nb(o)[1];
    Trapezoid** ln = nb(l);
    Trapezoid** rn = nb(r);
    ln[0] = ln[1] = rn[0] = rn[1] = nullptr;
    // The open part takes both neighbours when the other is closed. With both open, the left part
    // gets the first neighbour and the right part the second, or they share the only one.
    if (lClosed) {
        if (!rClosed) {
            rn[0] = o0;
            rn[1] = o1;
        }
    } else if (rClosed) {
        ln[0] = o0;
        ln[1] = o1;
    } else {
        ln[0] = o0;
        rn[0] = o1 ? o1 : o0;
    }
    // With two neighbours the old trapezoid was the only one on their facing side, so slot 0 of
    // each is simply overwritten by the part that now touches it.
    if (o0 && o1) {
        for (Trapezoid* n : {ln[0], ln[1]})
            if (n)
                back(n)[0] = l;
        for (Trapezoid* n : {rn[0], rn[1]})
            if (n)
                back(n)[0] = r;
    } else if (o0) {
        // A single neighbour may link to a second trapezoid besides the old one. If the old one
        // was alone, the open parts take its place, left before right; if it was first of two, the
        // left part takes its slot; if it was second, the right part does. A closed part leaves no
        // link.
        Trapezoid** ub = back(o0);
        if (ub[0] == o && !ub[1]) {
            if (lClosed) {
                ub[0] = rClosed ? nullptr : r;
                ub[1] = nullptr;
            } else if (rClosed) {
                ub[0] = l;
                ub[1] = nullptr;
            } else {
                ub[0] = l;
                ub[1] = r;
            }
        } else if (ub[0] == o) {
            if (lClosed) {
                ub[0] = ub[1];
                ub[1] = nullptr;
            } else {
                ub[0] = l;
            }
        } else if (ub[1] == o) {
            ub[1] = rClosed ? nullptr : r;
        }
    }
}

// Cuts the map at both ends of the segment, collects the trapezoids between them from bottom to
// top, splits each into a left and a right part, links the parts, then updates the search graph
// and merges parts with equal sides. The pointer is kept as a side of the new trapezoids, so the
// segment must stay at its address as long as the builder lives.
bool InsertSubSegment(PathMapBuilder* b, const PathingSegment* s)
{
    // Upper end.
    QueryNodeContainer* leaf = LocateNode(b->root, s->upperX + 0.1 * s->dx, s->upperY + 0.1 * s->dy);
    if (!leaf) {
        LogMsg(LOG_LEVEL_ERROR, "Failure: Path segment (%f, %f) outside the map", s->upperX, s->upperY);
        Fail(b);
        return false;
    }
    Trapezoid* t = leaf->trapezoid;
    // The point may lie below the trapezoid that holds the upper end, so the walk climbs along the
    // segment. With two uppers, crossed lines are tested before the containing test, as a line
    // test is the firmer evidence for a segment near a corner.
    for (;;) {
        Trapezoid* next = nullptr;
        Trapezoid* u0 = t->upper[0];
        Trapezoid* u1 = t->upper[1];
        if (u0 && u1) {
            if (CrossesBottom(*s, u0))
                next = u0;
            else if (CrossesBottom(*s, u1))
                next = u1;
            else if (CrossesTop(*s, u0))
                next = u0;
            else if (CrossesTop(*s, u1))
                next = u1;
            else if (ContainsUpper(*s, u0))
                next = u0;
            else if (ContainsUpper(*s, u1))
                next = u1;
        } else if (u0 && (CrossesBottom(*s, u0) || CrossesTop(*s, u0) || ContainsUpper(*s, u0))) {
            next = u0;
        }
        // Stops once the next trapezoid begins at or above the upper end.
        if (!next || !Above(s->upperX, s->upperY, next->bottomX, next->bottomY))
            break;
        t = next;
    }
    // No cut when the end already is the top vertex, as with segments that share a corner; a cut
    // there would make a piece without height.
    if (!(t->topX == s->upperX && t->topY == s->upperY)) {
        Trapezoid* d;
        SplitHorizontal(b, t, s->upperX, s->upperY, &d);
    }
    // Lower end.
    leaf = LocateNode(b->root, s->lowerX - 0.1 * s->dx, s->lowerY - 0.1 * s->dy);
    if (!leaf) {
        LogMsg(LOG_LEVEL_ERROR, "Failure: Path segment (%f, %f) outside the map", s->lowerX, s->lowerY);
        Fail(b);
        return false;
    }
    t = leaf->trapezoid;
    for (;;) {
        Trapezoid* next = nullptr;
        Trapezoid* l0 = t->lower[0];
        Trapezoid* l1 = t->lower[1];
        if (l0 && l1) {
            if (CrossesTop(*s, l0))
                next = l0;
            else if (CrossesTop(*s, l1))
                next = l1;
            else if (CrossesBottom(*s, l0))
                next = l0;
            else if (CrossesBottom(*s, l1))
                next = l1;
            else if (ContainsUpper(*s, l0))
                next = l0;
            else if (ContainsUpper(*s, l1))
                next = l1;
        } else if (l0 && (CrossesTop(*s, l0) || CrossesBottom(*s, l0) || ContainsUpper(*s, l0))) {
            next = l0;
        }
        // The mirror of the climb: it stops once the next trapezoid ends at or below the lower
        // end.
        if (!next || !Above(next->topX, next->topY, s->lowerX, s->lowerY))
            break;
        t = next;
    }
    if (!(t->bottomX == s->lowerX && t->bottomY == s->lowerY)) {
        Trapezoid* d;
        // The chain starts with the piece above the cut, the lowest one the segment passes
        // through.
        t = SplitHorizontal(b, t, s->lowerX, s->lowerY, &d);
    }
    // Chain, bottom to top.
    std::vector<ChainEntry> chain;
    for (;;) {
        chain.push_back({t, nullptr, nullptr});
        // The chain is complete when the top lies at the upper end's height, within 0.01, and the
        // end is not above the top vertex.
        if (std::fabs(s->upperY - t->topY) <= kEps && !Above(s->upperX, s->upperY, t->topX, t->topY))
            break;
        Trapezoid* next = (t->upper[0] && CrossesBottom(*s, t->upper[0])) ? t->upper[0] : t->upper[1];
        // A chain longer than the number of live trapezoids must have visited one of them twice,
        // so the walk would not end.
        if (!next || chain.size() > size_t(b->liveTrapezoids)) {
            // The map does not hold the neighbour the walk needs: the
            // geometry is beyond what the build handles (nothing changed yet).
            LogMsg(LOG_LEVEL_ERROR, "Failure: Path segment chain broken at (%f, %f)", t->topX, t->topY);
            Fail(b);
            return false;
        }
        t = next;
    }
    // All parts exist before any are linked, since each part links to those of the trapezoids
    // above and below it.
    for (ChainEntry& c : chain) {
        c.left = NewTrapezoid(b);
        c.right = NewTrapezoid(b);
    }
    const size_t n = chain.size();
    for (size_t i = 0; i < n; ++i) {
        Trapezoid* o = chain[i].old;
        Trapezoid* l = chain[i].left;
        Trapezoid* r = chain[i].right;
        // The new segment becomes the right side of the left part and the left side of the right
        // part; the outer sides stay.
        l->left = o->left;
        l->right = s;
        r->left = s;
        r->right = o->right;
        for (Trapezoid* p : {l, r}) {
            p->topX = o->topX;
            p->topY = o->topY;
            p->bottomX = o->bottomX;
            p->bottomY = o->bottomY;
            SetXs(p);
            NewLeaf(b, p);
        }
        if (i + 1 < n) {
            Trapezoid* nx = chain[i + 1].old;
            // The segment goes on through the first upper neighbour, so a second one lies to its
            // right and borders only on the right part. In the other branch the first neighbour
            // lies to the left and borders only on the left part.
            if (nx == o->upper[0]) {
                l->upper[0] = chain[i + 1].left;
                r->upper[0] = chain[i + 1].right;
                r->upper[1] = o->upper[1];
                if (o->upper[1])
                    o->upper[1]->lower[0] = r;
            } else {
                ED_ASSERT(nx == o->upper[1]);
                l->upper[0] = o->upper[0];
                l->upper[1] = chain[i + 1].left;
                r->upper[0] = chain[i + 1].right;
                if (o->upper[0])
                    o->upper[0]->lower[0] = l;
            }
        } else {
            LinkChainEnd(o, l, r, true);
        }
        if (i > 0) {
            Trapezoid* pv = chain[i - 1].old;
            // The same rule for the neighbours below, seen from the previous entry of the chain.
            if (pv == o->lower[0]) {
                l->lower[0] = chain[i - 1].left;
                r->lower[0] = chain[i - 1].right;
                r->lower[1] = o->lower[1];
                if (o->lower[1])
                    o->lower[1]->upper[0] = r;
            } else {
                ED_ASSERT(pv == o->lower[1]);
                l->lower[0] = o->lower[0];
                l->lower[1] = chain[i - 1].left;
                r->lower[0] = chain[i - 1].right;
                if (o->lower[0])
                    o->lower[0]->upper[0] = l;
            }
        } else {
            LinkChainEnd(o, l, r, false);
        }
    }
    // Location structure and merging, bottom to top.
    Trapezoid* curL = chain[0].left;
    Trapezoid* curR = chain[0].right;
    for (size_t i = 0; i < n; ++i) {
        Trapezoid* o = chain[i].old;
        QueryNodeContainer* node = o->leaf;
        // The old leaf becomes the line node in place, so whatever led to the old trapezoid now
        // asks on which side of the segment the point lies.
        node->kind = NODE_LINE;
        node->trapezoid = nullptr;
        node->segment = *s;
        // The current parts may span several chain entries, so line nodes can share a leaf. The
        // search structure is a graph and not a tree, which is why later walks mark the nodes they
        // have seen.
        node->child[0] = curL->leaf;
        node->child[1] = curR->leaf;
        FreeTrapezoid(b, o);
        if (i + 1 == n)
            break;
        auto absorb = [b](Trapezoid* cur, Trapezoid* next) {
            // Sides are compared by address. Parts between the same two segments are one trapezoid
            // cut by lines that no longer reach it: three left parts with the same left side end
            // as one, while the right parts may stay separate. Pieces of one straight segment have
            // different addresses and are not merged.
            if (next->left != cur->left || next->right != cur->right)
                return next;
            // The lower part grows upwards by taking over the upper part's top and neighbours. Its
            // own bottom and links below stay as they are.
            cur->upper[0] = next->upper[0];
            cur->upper[1] = next->upper[1];
            cur->topLeftX = next->topLeftX;
            cur->topRightX = next->topRightX;
            cur->topX = next->topX;
            cur->topY = next->topY;
            for (Trapezoid* u : {next->upper[0], next->upper[1]})
                if (u)
                    Redirect(u->lower, next, cur);
            FreeNode(b, next->leaf);
            FreeTrapezoid(b, next);
            return cur;
        };
        // Merged before the next entry's line node is made, so that node points to the surviving
        // leaf and not to a freed one.
        curL = absorb(curL, chain[i + 1].left);
        curR = absorb(curR, chain[i + 1].right);
    }
    return true;
}

void InsertSegment(PathMapBuilder* b, const PathingSegment& in)
{
    PathingSegment clipped;
    b->splits.clear();
    SegmentBspInsert(b->bsp, in, &clipped, &b->splits);
    // Without split points there is no piece to insert.
    if (b->splits.empty())
        return;
    b->splitPoints.clear();
    for (const SplitPoint& sp : b->splits) {
        // A point at (or within rounding of) an end is the end as it stands:
        // upper + t * (lower - upper) near t = 1 need not give the lower
        // end's bits back (a crossing found at a shared corner lands 1e-13
        // off it), and the insertion compares shared endpoints exactly.
        double x = in.upperX + sp.t * in.dx, y = in.upperY + sp.t * in.dy;
        constexpr double kSnap = 1e-7;
        if (sp.t == 0 || (std::fabs(x - in.upperX) <= kSnap && std::fabs(y - in.upperY) <= kSnap)) {
            x = in.upperX;
            y = in.upperY;
        } else if (sp.t == 1 || (std::fabs(x - in.lowerX) <= kSnap && std::fabs(y - in.lowerY) <= kSnap)) {
            x = in.lowerX;
            y = in.lowerY;
        }
        b->splitPoints.push_back(x);
        b->splitPoints.push_back(y);
        if (sp.newVertex)
            AddVertex(b, x, y);
    }
    // Each pair of neighbouring split points is one piece, so three points give two pieces.
    for (size_t i = 0; i + 1 < b->splits.size(); ++i) {
        const double ux = b->splitPoints[2 * i], uy = b->splitPoints[2 * i + 1];
        const double lx = b->splitPoints[2 * i + 2], ly = b->splitPoints[2 * i + 3];
        // Two split points may snap to the same end; a piece without length is not inserted.
        if (ux == lx && uy == ly)
            continue;
        // The store is not enlarged, because that could move segments whose addresses the
        // trapezoids hold as sides.
        if (b->storeUsed >= b->store.size()) {
            LogMsg(LOG_LEVEL_ERROR, "Failure: Path map %d needs more than %u sub-segments", b->mapIndex,
                   uint32_t(b->store.size()));
            Fail(b);
            return;
        }
        PathingSegment& s = b->store[b->storeUsed++];
        // A record given lower end first is stored upper end first: the
        // insertion walks from the upper end down.
        if (Above(lx, ly, ux, uy))
            s = PathingSegment{lx, ly, ux, uy, ux - lx, uy - ly, 0, in.portal};
        else
            s = PathingSegment{ux, uy, lx, ly, lx - ux, ly - uy, 0, in.portal};
        // The failed flag is already set; the remaining pieces are given up.
        if (!InsertSubSegment(b, &s))
            return;
    }
}

bool Degenerate(const Trapezoid* t)
{
    // A trapezoid without height, at most one link above and one below, and no portal at its
    // sides. The sweep joins its first upper and first lower neighbour directly, which would lose
    // a link if there were a second.
    return t->topY == t->bottomY && !t->upper[1] && !t->lower[1] && !(t->left && t->left->portal >= 0) &&
           !(t->right && t->right->portal >= 0);
}

bool IsDegenerateLeaf(const QueryNodeContainer* n)
{
    return n && n->kind == NODE_LEAF && Degenerate(n->trapezoid);
}

// One pass of the degenerate sweep; the number of trapezoids taken out.
uint32_t SweepPass(PathMapBuilder* b)
{
    std::vector<QueryNodeContainer*> stack, seen;
    std::vector<Trapezoid*> removed;
    auto mark = [&](QueryNodeContainer* n) {
        // Shared nodes are reached from several parents; the flag lets each be handled once per
        // pass.
        if (n && !(n->flags & NODE_SWEPT)) {
            n->flags |= NODE_SWEPT;
            seen.push_back(n);
            stack.push_back(n);
        }
    };
    auto take = [&](Trapezoid* t) {
        // Several parents may offer the same trapezoid, which must be unlinked only once. The
        // root's own is kept, as no parent could take over for it.
        if (t->leaf != b->root && std::find(removed.begin(), removed.end(), t) == removed.end())
            removed.push_back(t);
    };
    mark(b->root);
    while (!stack.empty()) {
        QueryNodeContainer* n = stack.back();
        stack.pop_back();
        if (n->kind == NODE_LINE) {
            for (QueryNodeContainer*& c : n->child)
                if (IsDegenerateLeaf(c)) {
                    take(c->trapezoid);
                    // A line node's side without height becomes empty: a search that ends there
                    // finds no trapezoid.
                    c = nullptr;
                }
        } else if (n->kind == NODE_POINT) {
            for (int k = 0; k < 2; ++k) {
                QueryNodeContainer*& c = n->child[k];
                if (!IsDegenerateLeaf(c))
                    continue;
                Trapezoid* t = c->trapezoid;
                take(t);
                // A point node keeps an answer: the child above the point is replaced by the
                // trapezoid further down, the child below by the one further up. Other trapezoids
                // without height on the way are skipped, so the new child is not one that this
                // pass removes.
                Trapezoid* r = k == 0 ? t->lower[0] : t->upper[0];
                while (r && Degenerate(r))
                    r = k == 0 ? r->lower[0] : r->upper[0];
                c = r ? r->leaf : nullptr;
            }
        }
        if (n->kind != NODE_LEAF)
            for (QueryNodeContainer* c : n->child)
                mark(c);
    }
    // Cleared so that the next pass visits the nodes again.
    for (QueryNodeContainer* n : seen)
        n->flags &= uint8_t(~NODE_SWEPT);
    // Unlinked only after the walk, which still followed these links. Each removal joins the
    // neighbours above and below; if one is missing, the other just loses the link.
    for (Trapezoid* t : removed) {
        Trapezoid* u = t->upper[0];
        Trapezoid* d = t->lower[0];
        if (u)
            Redirect(u->lower, t, d);
        if (d)
            Redirect(d->upper, t, u);
        FreeNode(b, t->leaf);
        FreeTrapezoid(b, t);
    }
    return uint32_t(removed.size());
}

void SeedPhase(PathMapBuilder* b)
{
    // Repeated until nothing is taken out: a removal can leave a neighbour of zero height with a
    // single link, which makes it removable in the next pass.
    while (SweepPass(b) != 0) {
    }
    // Reachability.
    std::vector<Trapezoid*> walk;
    for (const PathSeedPoint& seed : b->seeds) {
        QueryNodeContainer* leaf = LocateNode(b->root, seed.x, seed.y);
        // A seed on a removed spot reaches nothing, and one in an area already filled adds
        // nothing.
        if (!leaf || (leaf->flags & NODE_REACHED))
            continue;
        leaf->flags |= NODE_REACHED;
        walk.push_back(leaf->trapezoid);
        while (!walk.empty()) {
            Trapezoid* t = walk.back();
            walk.pop_back();
            // The fill goes only through upper and lower neighbours. Segments are the left and
            // right sides, so it cannot pass through one and stays within the walls around the
            // seed.
            for (Trapezoid* nb : {t->upper[0], t->upper[1], t->lower[0], t->lower[1]})
                if (nb && !(nb->leaf->flags & NODE_REACHED)) {
                    nb->leaf->flags |= NODE_REACHED;
                    walk.push_back(nb);
                }
        }
    }
    // Dead marking, post-order with an explicit stack.
    if (!b->root)
        return;
    // Each node is stacked first to push its children and again, with true, to be judged after
    // them. The explicit stack keeps deep graphs off the call stack.
    std::vector<std::pair<QueryNodeContainer*, bool>> stack{{b->root, false}};
    while (!stack.empty()) {
        auto [n, expanded] = stack.back();
        stack.pop_back();
        if (n->flags & NODE_DEAD_DONE)
            continue;
        if (n->kind == NODE_LEAF) {
            n->flags |= NODE_DEAD_DONE;
            if (!(n->flags & NODE_REACHED))
                n->flags |= NODE_DEAD;
            continue;
        }
        if (!expanded) {
            stack.push_back({n, true});
            for (QueryNodeContainer* c : n->child)
                if (c && !(c->flags & NODE_DEAD_DONE))
                    stack.push_back({c, false});
            continue;
        }
        n->flags |= NODE_DEAD_DONE;
        // An inner node is dead when each child is empty or dead; a single live child keeps it.
        bool dead = true;
        for (QueryNodeContainer* c : n->child)
            if (c && !(c->flags & NODE_DEAD))
                dead = false;
        if (dead)
            n->flags |= NODE_DEAD;
    }
    // Pruning.
    std::vector<QueryNodeContainer*> todo{b->root};
    b->root->flags |= NODE_PRUNE_VISITED;
    while (!todo.empty()) {
        QueryNodeContainer* n = todo.back();
        todo.pop_back();
        if (n->kind != NODE_LEAF)
            for (QueryNodeContainer*& c : n->child) {
                if (!c)
                    continue;
                // Remembered before the link is cut, because a dead child must still be visited to
                // be freed. Links from dead parents are left alone, as those parents go too.
                QueryNodeContainer* child = c;
                if ((child->flags & NODE_DEAD) && !(n->flags & NODE_DEAD))
                    c = nullptr;
                if (!(child->flags & NODE_PRUNE_VISITED)) {
                    child->flags |= NODE_PRUNE_VISITED;
                    todo.push_back(child);
                }
            }
        if (n->flags & NODE_DEAD) {
            // A reached trapezoid has no dead neighbour, since the fill marks all of its
            // neighbours, so no neighbour links need repair here.
            if (n->kind == NODE_LEAF)
                FreeTrapezoid(b, n->trapezoid);
            FreeNode(b, n);
        }
    }
    // No seed reached anything. The build itself still succeeds; the writer then reports that
    // there is no walkable area.
    if (b->root->flags & NODE_DEAD)
        b->root = nullptr;
}

// The side's portal reference (0 left, 1 right), or -1.
int16_t SidePortal(const Trapezoid* t, int side)
{
    const PathingSegment* s = side == 0 ? t->left : t->right;
    return s && !t->portalDropped[side] ? s->portal : int16_t(-1);
}

// The side loses its portal. The trimming empties the boundary pointer
// ("the x extents stay"), but a trapezoid whose other side is trimmed after
// that is split, and its pieces' x on an empty boundary would be infinite:
// the boundary stays for the pieces' x and the side is marked instead.
void DropPortal(Trapezoid* t, int side)
{
    t->portalDropped[side] = true;
}

void Trim(PathMapBuilder* b)
{
    // Splits append pieces to the container while it is walked, so the size is read anew each turn
    // and every new piece is examined in turn.
    for (size_t i = 0; i < b->trapezoids.size(); ++i) {
        Trapezoid* t = &b->trapezoids[i];
        if (!t->live)
            continue;
        for (int side = 0; side < 2; ++side) {
            const int16_t portal = SidePortal(t, side);
            if (portal < 0)
                continue;
            const PathPortalEntry& e = b->portals[size_t(portal)];
            // The key under which the other map recorded its side of the portal, if it was built
            // earlier with the same link table. Without an entry the side keeps its full height.
            auto it = b->links->links.find(uint32_t(e.otherMapIndex) << 16 | e.portalId);
            if (it == b->links->links.end())
                continue;
            const PathPortalLink& link = it->second;
            const double top = std::min(link.topY, t->topY);
            const double bottom = std::max(link.bottomY, t->bottomY);
            // No common height with the other map's side, so the portal leads nowhere from here.
            // Sides that only touch are kept.
            if (top < bottom) {
                DropPortal(t, side);
                continue;
            }
            // Cuts the side down to the common height. A trapezoid from 0 to 10 against a link
            // from 3 to 8 becomes 8 to 10 without the portal, 3 to 8 with it, and 0 to 3 without
            // it; the middle piece is then checked for its other side.
            if (top != t->topY) {
                // The cut becomes a point node, and the writer fails on a node point that has no
                // vertex.
                AddVertex(b, link.topX, link.topY);
                Trapezoid* d;
                Trapezoid* u = SplitHorizontal(b, t, link.topX, link.topY, &d);
                DropPortal(u, side);
                t = d;
            }
            if (bottom != t->bottomY) {
                AddVertex(b, link.bottomX, link.bottomY);
                Trapezoid* d;
                t = SplitHorizontal(b, t, link.bottomX, link.bottomY, &d);
                DropPortal(d, side);
            }
        }
    }
}

// Moves a side's trapezoids into the shared list, sorted from top to bottom, and returns their
// range there. The list must not be empty, as the first trapezoid is kept without a test.
void FinishSide(PathMapBuilder* b, std::vector<Trapezoid*>* list, int32_t* count, int32_t* first)
{
    const size_t start = b->portalTrapezoids.size();
    // The side lists were built by pushing at the front.
    b->portalTrapezoids.insert(b->portalTrapezoids.end(), list->rbegin(), list->rend());
    list->clear();
    auto begin = b->portalTrapezoids.begin() + std::ptrdiff_t(start);
    std::stable_sort(begin, b->portalTrapezoids.end(), [](const Trapezoid* a, const Trapezoid* c) {
        if (a->topY != c->topY)
            return a->topY > c->topY;
        return a->topX > c->topX;
    });
    size_t keep = start + 1;
    // Keeps only the first unbroken run: with heights 10 to 6, 6 to 2 and 1 to 0 the third is cut
    // off, because its top is 1 below the bottom of the second, and the count is 2.
    while (keep < b->portalTrapezoids.size() &&
           std::fabs(b->portalTrapezoids[keep]->topY - b->portalTrapezoids[keep - 1]->bottomY) <= kEps)
        ++keep;
    b->portalTrapezoids.resize(keep);
    *count = int32_t(keep - start);
    *first = int32_t(start);
}

void PortalPhase(PathMapBuilder* b, uint32_t portalCount, const PathPortalDesc* descs)
{
    for (uint32_t i = 0; i < portalCount; ++i) {
        PathPortalEntry e{};
        e.otherMapIndex = descs[i].otherMapIndex;
        e.portalId = descs[i].portalId;
        e.flags = descs[i].flags;
        b->portals.push_back(e);
    }
    // Map 0 is not trimmed; it only records its sides as links for the maps that follow.
    if (b->mapIndex != 0)
        Trim(b);
    for (Trapezoid& t : b->trapezoids) {
        if (!t.live)
            continue;
        t.leftPortal = SidePortal(&t, 0);
        t.rightPortal = SidePortal(&t, 1);
        // A trapezoid whose left side is the portal lies to the right of it, hence the right list,
        // and the other way round.
        if (t.leftPortal >= 0)
            b->portals[size_t(t.leftPortal)].rightList.push_back(&t);
        if (t.rightPortal >= 0)
            b->portals[size_t(t.rightPortal)].leftList.push_back(&t);
    }
    // The size is read each turn because entries added inside the loop need the same treatment.
    for (size_t i = 0; i < b->portals.size(); ++i) {
        if (b->failed) {
            b->portals[i].leftList.clear();
            b->portals[i].rightList.clear();
            continue;
        }
        if (!b->portals[i].leftList.empty() && !b->portals[i].rightList.empty()) {
            PathPortalEntry& e = b->portals[i];
            // Trapezoids on both sides are allowed only when the portal leads back into this same
            // map; a portal to another map has this map on one side only.
            if (e.otherMapIndex != b->mapIndex) {
                const Trapezoid* f = e.rightList.back();
                LogMsg(LOG_LEVEL_ERROR, "Failure: Dual-sided portal singleton at (%f, %f)", f->topLeftX, f->topY);
                Fail(b);
                e.leftList.clear();
                e.rightList.clear();
                continue;
            }
            // A portal within one map becomes two entries, so that each has one side: this one
            // keeps the left list and the copy takes the right one.
            PathPortalEntry copy{};
            copy.otherMapIndex = e.otherMapIndex;
            copy.portalId = e.portalId;
            copy.flags = e.flags;
            copy.rightList = std::move(e.rightList);
            e.rightList.clear();
            const uint8_t sideBits = e.flags & 3;
            // With 1 in the low two bits the copy's flags become 4, with 2 this entry's do; with 0
            // or 3 both keep the same flags.
            if (sideBits == 1)
                copy.flags = 4;
            else if (sideBits == 2)
                e.flags = 4;
            // The right-hand trapezoids must name the new entry, or the written portal indices
            // would lead to the wrong side.
            const int16_t index = int16_t(b->portals.size());
            for (Trapezoid* t : copy.rightList)
                t->leftPortal = index;
            b->portals.push_back(std::move(copy));
        }
        // Looked up again, as adding an entry may have moved the others.
        PathPortalEntry& e = b->portals[i];
        // Read before the side is finished, because that empties the list.
        const bool leftSide = !e.leftList.empty();
        if (!leftSide && e.rightList.empty())
            continue;
        if (leftSide)
            FinishSide(b, &e.leftList, &e.leftCount, &e.leftFirst);
        else
            FinishSide(b, &e.rightList, &e.rightCount, &e.rightFirst);
        const int32_t count = leftSide ? e.leftCount : e.rightCount;
        const int32_t first = leftSide ? e.leftFirst : e.rightFirst;
        // The range is sorted from top to bottom, so its first and last trapezoids give the
        // heights the portal covers.
        const Trapezoid* top = b->portalTrapezoids[size_t(first)];
        const Trapezoid* bottom = b->portalTrapezoids[size_t(first + count - 1)];
        if (uint32_t(count) > kMaxPortalSide) {
            // The portal record holds at most 1023 trapezoids per side.
            LogMsg(LOG_LEVEL_ERROR, "Failure: Portal side of %d trapezoids at (%f, %f)", count, top->topLeftX, top->topY);
            Fail(b);
            continue;
        }
        if (e.otherMapIndex != b->mapIndex) {
            PathPortalLink link;
            link.key = uint32_t(b->mapIndex) << 16 | e.portalId;
            link.topY = top->topY;
            // Trapezoids left of the portal touch it with their right side, and those right of it
            // with their left side.
            link.topX = leftSide ? top->topRightX : top->topLeftX;
            link.bottomY = bottom->bottomY;
            link.bottomX = leftSide ? bottom->bottomRightX : bottom->bottomLeftX;
            // An existing link with this key is not replaced; the first side recorded stands.
            b->links->links.emplace(link.key, link);
        }
    }
}

template <typename T>
void Put(Array* out, T v)
{
    // Appends the value's bytes as they lie in memory. The array's elements are single bytes, so
    // its count is also the byte position.
    ArrayAppend(out, 1, &v, sizeof v);
}

void PutAt(Array* out, uint32_t pos, uint32_t v)
{
    // Overwrites four bytes that must have been appended already; copied bytewise because the
    // position need not be aligned.
    std::memcpy(static_cast<uint8_t*>(ArrayAt(out, 1, pos)), &v, 4);
}

uint32_t NodeRef(const QueryNodeContainer* n)
{
    if (!n)
        return 0xFFFFFFFFu;
    // The top bits name the table and the rest is the position in it: point node 2 is 0x40000002.
    // The numbers are valid only once the writer has numbered the nodes.
    const uint32_t base = n->kind == NODE_LINE ? 0 : n->kind == NODE_POINT ? 0x40000000u : 0x80000000u;
    return base + uint32_t(n->number);
}

bool VertexOf(const PathMapBuilder* b, double x, double y, uint32_t* index)
{
    double rx, ry;
    // Found by hundredths and not by exact value, so a point matches the vertex made from it
    // despite the rounding.
    auto it = b->vertexIndex.find(VertexKey(x, y, &rx, &ry));
    if (it == b->vertexIndex.end())
        return false;
    *index = it->second;
    return true;
}

} // namespace

// One table serves all path maps of a map, and the caller keeps it across their builds; a builder
// only borrows it.
PathPortalLinkTable* PathBuildLinkTableCreate()
{
    return new PathPortalLinkTable;
}

void PathBuildLinkTableDestroy(PathPortalLinkTable* table)
{
    delete table;
}

PathingSegment PathMakeSegment(double x0, double y0, double x1, double y1, int16_t mapIndex, int16_t portal)
{
    // Ensures that the first end is the upper one in the point order, so dy is never positive: (0,
    // 0) to (5, 10) is stored from (5, 10) to (0, 0) with dx = -5 and dy = -10. The side tests
    // depend on this direction.
    if (y1 > y0 || (y1 == y0 && x1 > x0)) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    return PathingSegment{x0, y0, x1, y1, x1 - x0, y1 - y0, mapIndex, portal};
}

PathMapBuilder* PathMapBuilderCreate(int32_t mapIndex, uint32_t segmentCount, PathPortalLinkTable* links)
{
    auto* b = new PathMapBuilder;
    b->mapIndex = mapIndex;
    b->links = links;
    // The map starts as one trapezoid without sides that covers the whole plane, with its leaf as
    // the root, so every point has a place before the first insertion.
    Trapezoid* t = NewTrapezoid(b);
    t->topLeftX = t->bottomLeftX = -kInf;
    t->topRightX = t->bottomRightX = kInf;
    t->topX = t->topY = kInf;
    t->bottomX = t->bottomY = -kInf;
    b->root = NewLeaf(b, t);
    b->bsp = SegmentBspCreate(mapIndex);
    // Room for two pieces per segment on average, sized once because trapezoids keep pointers into
    // the store.
    b->store.resize(size_t(segmentCount) * 2);
    return b;
}

bool PathBuilderBuild(PathMapBuilder* b, uint32_t segmentCount, const PathingSegment* segments,
                      uint32_t seedCount, const PathSeedPoint* seeds, uint32_t portalCount,
                      const PathPortalDesc* portals, MsProgress* progress)
{
    b->seeds.assign(seeds, seeds + seedCount);
    if (seedCount == 0) {
        LogMsg(LOG_LEVEL_ERROR, "Failure: Path map %d has no seed point", b->mapIndex);
        Fail(b);
        return false;
    }
    for (uint32_t i = 0; i < segmentCount; ++i) {
        const PathingSegment& sg = segments[i];
        // -1 stands for no portal; other numbers are later used as indices into the portal list
        // and must lie inside it.
        if (sg.portal >= int32_t(portalCount) || sg.portal < -1) {
            LogMsg(LOG_LEVEL_ERROR, "Failure: Path segment %u names portal %d of %u", i, sg.portal, portalCount);
            Fail(b);
            return false;
        }
        // The segments come from the map's collision, prop and path data.
        if (!Finite(sg.upperX) || !Finite(sg.upperY) || !Finite(sg.lowerX) || !Finite(sg.lowerY)) {
            LogMsg(LOG_LEVEL_ERROR, "Failure: Path segment %u of path map %d lies outside the coordinates a path map holds", i,
                   b->mapIndex);
            Fail(b);
            return false;
        }
    }
    for (uint32_t i = 0; i < seedCount; ++i)
        if (!Finite(seeds[i].x) || !Finite(seeds[i].y)) {
            LogMsg(LOG_LEVEL_ERROR, "Failure: Path seed point %u of path map %d lies outside the coordinates a path map holds", i,
                   b->mapIndex);
            Fail(b);
            return false;
        }
    // All argument checks come before this, so their early returns leave no progress range open.
    if (progress)
        MsProgressPush(progress, 0.8f);
    const float low = progress ? progress->start : 0, high = progress ? progress->end : 0;
    for (uint32_t i = 0; i < segmentCount && !b->failed; ++i) {
        InsertSegment(b, segments[i]);
        if (progress) {
            // With a range from 0 to 0.8 and 200 segments, the value after 50 of them is 0.8 * 50
            // / 200 = 0.2.
            progress->current = low + (high - low) * (float(i + 1) / float(segmentCount));
            if (progress->callback)
                progress->callback(0, progress->user, progress->current);
        }
    }
    // Only the insertion needs the BSP. The null pointer keeps PathBuilderFree from destroying it
    // a second time.
    SegmentBspDestroy(b->bsp);
    b->bsp = nullptr;
    // Popped before the failure return so that pushes and pops stay balanced.
    if (progress)
        MsProgressPop(progress);
    if (b->failed)
        return false;
    if (progress)
        MsProgressPush(progress, 0.1f);
    // Runs before the portal phase so that unreachable trapezoids enter no portal list and no
    // link.
    SeedPhase(b);
    if (progress) {
        MsProgressPop(progress);
        MsProgressPush(progress, 0.1f);
    }
    PortalPhase(b, portalCount, portals);
    if (progress)
        MsProgressPop(progress);
    return !b->failed;
}

IPath::IBuild::Trapezoid* PathBuilderLocate(const PathMapBuilder* b, double x, double y)
{
    // Null where the seed phase removed the area. The trapezoid belongs to the builder and ends
    // with it.
    QueryNodeContainer* n = LocateNode(b->root, x, y);
    return n ? n->trapezoid : nullptr;
}

bool PathBuilderWrite(PathMapBuilder* b, Array* out, uint32_t mode)
{
    if (!b->root) {
        LogMsg(LOG_LEVEL_ERROR, "Failure: Path map %d has no walkable area", b->mapIndex);
        Fail(b);
        return false;
    }
    uint32_t counts = 0;
    MsChunkWrite(mode, 0, 32, nullptr, out);
    // The position of the eight counts, written as zeros first and filled in as each section
    // becomes known. Later failures are noticed after bytes were appended, so the array can hold
    // partial content when false is returned.
    counts = ArrayCount(out);
    for (int k = 0; k < 8; ++k)
        Put(out, uint32_t(0));
    // Seeds.
    MsChunkWrite(mode, 11, uint32_t(8 * b->seeds.size()), nullptr, out);
    for (const PathSeedPoint& s : b->seeds) {
        Put(out, float(s.x));
        Put(out, float(s.y));
    }
    PutAt(out, counts + 0, uint32_t(b->seeds.size()));
    // Vertices.
    const bool sized = mode != MS_CHUNK_MODE_COMPACT;
    uint32_t sizePos = 0;
    MsChunkWrite(mode, 1, 0, sized ? &sizePos : nullptr, out);
    for (const CVertex& v : b->vertices) {
        Put(out, float(v.x));
        Put(out, float(v.y));
    }
    if (sized)
        MsChunkPatchSize(mode, sizePos, out);
    PutAt(out, counts + 4, uint32_t(b->vertices.size()));
    // Trapezoids.
    int32_t index = 0;
    // Numbered before any record is written, because a record may refer to a neighbour that comes
    // later. Dead trapezoids are skipped, which keeps the numbers without gaps.
    for (Trapezoid& t : b->trapezoids)
        if (t.live)
            t.outputIndex = index++;
    MsChunkWrite(mode, 2, 0, sized ? &sizePos : nullptr, out);
    auto ref = [](const Trapezoid* t) { return t ? t->outputIndex : -1; };
    for (Trapezoid& t : b->trapezoids) {
        if (!t.live)
            continue;
        for (const Trapezoid* n : {t.upper[0], t.upper[1], t.lower[0], t.lower[1]})
            Put(out, int32_t(ref(n)));
        Put(out, t.leftPortal);
        Put(out, t.rightPortal);
        // The larger value is taken so that rounding cannot turn a trapezoid over: a left x of 5
        // and a right x of 4.999999 are written as 5 and 5.
        const float topY = float(std::max(t.topY, t.bottomY)), bottomY = float(t.bottomY);
        const float tl = float(t.topLeftX), tr = float(std::max(t.topRightX, t.topLeftX));
        const float bl = float(t.bottomLeftX), br = float(std::max(t.bottomRightX, t.bottomLeftX));
        for (float v : {topY, bottomY, tl, tr, bl, br})
            Put(out, v);
        const float inf = std::numeric_limits<float>::infinity();
        // An infinite bound means that a seed reached an area the segments do not enclose. Writing
        // goes on, but the map has failed, and only the first case is logged.
        if (tl == -inf || bl == -inf || tr == inf || br == inf || topY == inf || bottomY == -inf ||
            std::isnan(tl) || std::isnan(tr) || std::isnan(bl) || std::isnan(br) || std::isnan(topY) ||
            std::isnan(bottomY)) {
            if (!b->failed)
                LogMsg(LOG_LEVEL_ERROR, "Failure: Infinite trapezoid bounds");
            Fail(b);
        }
    }
    if (sized)
        MsChunkPatchSize(mode, sizePos, out);
    PutAt(out, counts + 8, uint32_t(index));
    // Root and numbering.
    MsChunkWrite(mode, 3, 1, nullptr, out);
    // The kind is enough to find the root: it is numbered first and so has number 0 in its table.
    Put(out, uint8_t(b->root->kind));
    std::vector<QueryNodeContainer*> lists[3], stack{b->root};
    b->root->flags |= NODE_NUMBERED;
    while (!stack.empty()) {
        QueryNodeContainer* n = stack.back();
        stack.pop_back();
        // Nodes are numbered per kind, in the order they are visited; this replaces the serial
        // from their creation. The marks are not cleared afterwards, so a builder can be written
        // once only.
        n->number = int32_t(lists[n->kind].size());
        lists[n->kind].push_back(n);
        if (n->kind == NODE_LEAF)
            continue;
        for (QueryNodeContainer* c : n->child)
            if (c && !(c->flags & NODE_NUMBERED)) {
                c->flags |= NODE_NUMBERED;
                stack.push_back(c);
            }
    }
    bool missing = false;
    MsChunkWrite(mode, 4, uint32_t(16 * lists[NODE_LINE].size()), nullptr, out);
    for (const QueryNodeContainer* n : lists[NODE_LINE]) {
        uint32_t u = 0, l = 0;
        missing |= !VertexOf(b, n->segment.upperX, n->segment.upperY, &u);
        missing |= !VertexOf(b, n->segment.lowerX, n->segment.lowerY, &l);
        for (uint32_t v : {u, l, NodeRef(n->child[0]), NodeRef(n->child[1])})
            Put(out, v);
    }
    MsChunkWrite(mode, 5, uint32_t(12 * lists[NODE_POINT].size()), nullptr, out);
    for (const QueryNodeContainer* n : lists[NODE_POINT]) {
        uint32_t p = 0;
        missing |= !VertexOf(b, n->x, n->y, &p);
        for (uint32_t v : {p, NodeRef(n->child[0]), NodeRef(n->child[1])})
            Put(out, v);
    }
    MsChunkWrite(mode, 6, uint32_t(4 * lists[NODE_LEAF].size()), nullptr, out);
    for (const QueryNodeContainer* n : lists[NODE_LEAF])
        Put(out, uint32_t(n->trapezoid->outputIndex));
    if (missing) {
        LogMsg(LOG_LEVEL_ERROR, "Failure: Path map %d names a point that is not a vertex", b->mapIndex);
        Fail(b);
    }
    PutAt(out, counts + 12, uint32_t(lists[NODE_LINE].size()));
    PutAt(out, counts + 16, uint32_t(lists[NODE_POINT].size()));
    PutAt(out, counts + 20, uint32_t(lists[NODE_LEAF].size()));
    // Portal trapezoid references and portals.
    MsChunkWrite(mode, 10, uint32_t(4 * b->portalTrapezoids.size()), nullptr, out);
    for (const Trapezoid* t : b->portalTrapezoids)
        Put(out, uint32_t(t->outputIndex));
    PutAt(out, counts + 28, uint32_t(b->portalTrapezoids.size()));
    MsChunkWrite(mode, 9, uint32_t(9 * b->portals.size()), nullptr, out);
    for (const PathPortalEntry& e : b->portals) {
        // The portal phase leaves at most one side per entry, so one count and one start are
        // enough. A portal no trapezoid touches is written with zeros and keeps its index.
        const bool left = e.leftCount > 0;
        Put(out, uint16_t(left ? e.leftCount : e.rightCount));
        Put(out, uint16_t(left ? e.leftFirst : e.rightFirst));
        Put(out, e.otherMapIndex);
        Put(out, e.portalId);
        Put(out, e.flags);
    }
    PutAt(out, counts + 24, uint32_t(b->portals.size()));
    return !b->failed;
}

void PathBuilderFree(PathMapBuilder* b)
{
    if (!b)
        return;
    // Still set when the build was refused by its argument checks or was never run. The link table
    // is not freed here, as it belongs to the caller.
    if (b->bsp)
        SegmentBspDestroy(b->bsp);
    delete b;
}

bool PathBuildMap(uint32_t streamMode, int32_t mapIndex, uint32_t segmentCount, const PathingSegment* segments,
                  uint32_t portalCount, const PathPortalDesc* portals, uint32_t seedCount,
                  const PathSeedPoint* seeds, MsProgress* progress, PathPortalLinkTable* links, Array* out)
{
    // Builds one path map from start to end. The output stays untouched when the build step fails,
    // and the builder is freed in every case. Maps that share portals must use the same link
    // table, and the one built first decides the extent to which the later one is trimmed.
    PathMapBuilder* b = PathMapBuilderCreate(mapIndex, segmentCount, links);
    bool ok = PathBuilderBuild(b, segmentCount, segments, seedCount, seeds, portalCount, portals, progress);
    if (ok)
        ok = PathBuilderWrite(b, out, streamMode);
    PathBuilderFree(b);
    return ok;
}
