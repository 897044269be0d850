// PathMove: the mover's straight phases (exits, edge and portal crossings)
// and slide phases (the wall cursor, the next wall piece, the continuation
// test), with the points it writes and the limits of its loops.
#include "Engine/Map/PathMove.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/MapContext.h"

uint32_t EvtIsPlayback();

namespace {

// 0.999999 as the mover's axis-near direction component.
const float kAlmostOne = std::bit_cast<float>(0x3F7FFFEFu);
constexpr uint32_t kNoEdge = 4;
// Edges: 0 top (left to right), 1 right side (top to bottom), 2 bottom
// (right to left), 3 left side (bottom to top); walking forward follows
// them clockwise around the trapezoid.
constexpr uint32_t kOpposite[4] = {2, 3, 0, 1};
// The edge the wall continues on after a neighbour is entered across edge
// e, by walking direction (0 forward, 1 backward).
constexpr uint32_t kNextEdge[2][4] = {{3, 0, 1, 2}, {1, 2, 3, 0}};
constexpr uint32_t kMaxCrossings = 500, kMaxCycles = 500, kMaxSteps = 500, kMaxWallMoves = 20;

std::atomic<bool> g_limitLogged{false};

float Clamp(float v, float lo, float hi)
{
    return std::min(std::max(v, lo), hi);
}

float Cross(Vec2 u, Vec2 v)
{
    return u.x * v.y - u.y * v.x;
}

bool Near(Vec2 a, Vec2 b)
{
    return std::fabs(a.x - b.x) <= 0.01f && std::fabs(a.y - b.y) <= 0.01f;
}

bool TopUsable(const PathTrapezoid& t)
{
    return t.upper[0] || t.topLeftX != t.topRightX;
}

bool BottomUsable(const PathTrapezoid& t)
{
    return t.lower[0] || t.bottomLeftX != t.bottomRightX;
}

struct Edge {
    Vec2 origin, dir;
};

// A wall piece the mover follows: its two points, unit direction, edge,
// path map and trapezoid, and whether the mover walks it forward (0) or
// backward (1).
struct Wall {
    uint32_t walk = 0;
    Vec2 p1{}, p2{}, dir{};
    uint32_t edge = 0, plane = 0;
    PathTrapezoid* trapezoid = nullptr;
};

// The neighbours across a horizontal edge (left one first) and the shared
// part of the edge with each.
struct Shared {
    PathTrapezoid* n[2]{};
    float a[2]{}, b[2]{};
    int count = 0;
};

Shared SharedParts(const PathTrapezoid& t, bool top)
{
    Shared s;
    PathTrapezoid* const* list = top ? t.upper : t.lower;
    for (int i = 0; i < 2; ++i) {
        PathTrapezoid* n = list[i];
        if (!n)
            continue;
        s.n[s.count] = n;
        s.a[s.count] = top ? std::max(t.topLeftX, n->bottomLeftX) : std::max(t.bottomLeftX, n->topLeftX);
        s.b[s.count] = top ? std::min(t.topRightX, n->bottomRightX) : std::min(t.bottomRightX, n->topRightX);
        ++s.count;
    }
    return s;
}

struct PathDir {
    PathFinder* finder;
    Wall wall;
    float remaining = 0;
    Vec2 dir{};
    Edge edges[4]{};
    uint32_t lastExit = kNoEdge;
    uint32_t plane = 0;
    MapPos start{};
    Vec2 pos{};
    PathTrapezoid* trapezoid = nullptr;
    MapPos* out = nullptr;
    uint32_t count = 0, max = 0;

    void Message() const
    {
        if (!EvtIsPlayback())
            LogMsg(LOG_LEVEL_WARNING, "PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)", int(MapGetId()),
                   std::bit_cast<uint32_t>(start.x), std::bit_cast<uint32_t>(start.y), int(start.plane),
                   std::bit_cast<uint32_t>(dir.x), std::bit_cast<uint32_t>(dir.y));
    }

    bool Limit(uint32_t n, uint32_t limit) const
    {
        if (n < limit)
            return true;
        if (!EvtIsPlayback() && !g_limitLogged.exchange(true))
            LogMsg(LOG_LEVEL_WARNING, "PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)  value < %d", int(MapGetId()),
                   std::bit_cast<uint32_t>(start.x), std::bit_cast<uint32_t>(start.y), int(start.plane),
                   std::bit_cast<uint32_t>(dir.x), std::bit_cast<uint32_t>(dir.y), int(limit));
        return false;
    }

    void ComputeEdges()
    {
        const PathTrapezoid& t = *trapezoid;
        edges[0] = {{t.topLeftX, t.topY}, {t.topRightX - t.topLeftX, 0.0f}};
        edges[1] = {{t.topRightX, t.topY}, {t.bottomRightX - t.topRightX, t.bottomY - t.topY}};
        edges[2] = {{t.bottomRightX, t.bottomY}, {t.bottomLeftX - t.bottomRightX, 0.0f}};
        edges[3] = {{t.bottomLeftX, t.bottomY}, {t.topLeftX - t.bottomLeftX, t.topY - t.bottomY}};
    }

    void Write()
    {
        if (count >= max)
            return;
        const MapPos p = PathPointToPos(PathPoint{pos.x, pos.y, plane, trapezoid});
        if (count > 0 && out[count - 1].x == p.x && out[count - 1].y == p.y) {
            if (out[count - 1].plane != plane)
                out[count - 1] = p;
            return;
        }
        out[count++] = p;
    }

    void SetWall(Vec2 p1, Vec2 p2, uint32_t edge)
    {
        wall.p1 = p1;
        wall.p2 = p2;
        Vec2Normalize(&wall.dir, Vec2{p2.x - p1.x, p2.y - p1.y});
        wall.walk = wall.dir.x * dir.x + wall.dir.y * dir.y > 0.0f ? 0 : 1;
        wall.edge = edge;
        wall.plane = plane;
        wall.trapezoid = trapezoid;
    }

    // Chooses among tied exit edges by the corner of the trapezoid nearest
    // to the position: the edge leaving that corner most along the movement.
    uint32_t ChooseCorner(const bool tied[4]) const
    {
        const PathTrapezoid& t = *trapezoid;
        const bool top = std::fabs(pos.y - t.topY) < std::fabs(pos.y - t.bottomY);
        const float leftX = top ? t.topLeftX : t.bottomLeftX, rightX = top ? t.topRightX : t.bottomRightX;
        const Vec2 corner{std::fabs(pos.x - leftX) < std::fabs(pos.x - rightX) ? leftX : rightX,
                          top ? t.topY : t.bottomY};
        uint32_t chosen = kNoEdge;
        float best = 0.0f;
        for (uint32_t e = 0; e < 4; ++e) {
            if (!tied[e] || ((e & 1) && t.topY == t.bottomY))
                continue;
            Vec2 d = edges[e].dir;
            if (!Near(edges[e].origin, corner))
                d = Vec2{-d.x, -d.y};
            Vec2Normalize(&d, d);
            const float dot = d.x * dir.x + d.y * dir.y;
            if (chosen == kNoEdge || dot > best) {
                chosen = e;
                best = dot;
            }
        }
        return chosen;
    }

    // Finds the edge the movement leaves the trapezoid by and moves towards
    // it. The chosen edge, or kNoEdge when the movement leaves by none (a
    // trapezoid without area).
    uint32_t ExitAndMove()
    {
        uint32_t candidates[3];
        int n = 0;
        for (uint32_t e : {dir.y > 0.0f ? 0u : 2u, 3u, 1u})
            if (lastExit == kNoEdge || e != kOpposite[lastExit])
                candidates[n++] = e;
        float ts[4] = {}, us[4] = {};
        bool parallel[4] = {true, true, true, true};
        bool tied[4] = {};
        bool any = false;
        float best = 0.0f;
        for (int i = 0; i < n; ++i) {
            const uint32_t e = candidates[i];
            parallel[e] = !MathIntersectLines2d(pos, dir, edges[e].origin, edges[e].dir, &ts[e], &us[e]);
            if (parallel[e] || !(us[e] >= -0.001f && us[e] <= 1.001f))
                continue;
            if (!any || ts[e] > best + 0.01f) {
                std::fill(tied, tied + 4, false);
                best = ts[e];
                any = true;
                tied[e] = true;
            } else if (ts[e] >= best - 0.01f) {
                tied[e] = true;
            }
        }
        uint32_t chosen = kNoEdge;
        if (!any) {
            // The candidate whose crossing lies nearest to its edge.
            float nearest = 0.0f;
            for (int i = 0; i < n; ++i) {
                const uint32_t e = candidates[i];
                if (parallel[e])
                    continue;
                const float off = us[e] < -0.001f ? -us[e] : us[e] > 1.001f ? us[e] - 1.0f : 0.0f;
                if (chosen == kNoEdge || off < nearest) {
                    chosen = e;
                    nearest = off;
                }
            }
        } else if (std::count(tied, tied + 4, true) > 1) {
            chosen = ChooseCorner(tied);
        } else {
            chosen = uint32_t(std::find(tied, tied + 4, true) - tied);
        }
        if (chosen == kNoEdge)
            return kNoEdge;

        const PathTrapezoid& t = *trapezoid;
        float step = ts[chosen];
        Vec2 p;
        bool moved = false;
        if (chosen == 0 || chosen == 2) {
            const float x = pos.x + step * dir.x;
            p.x = chosen == 0 ? Clamp(x, t.topLeftX, t.topRightX) : Clamp(x, t.bottomLeftX, t.bottomRightX);
            p.y = chosen == 0 ? t.topY : t.bottomY;
            moved = p.x != x;
        } else {
            p = Vec2{pos.x + step * dir.x, pos.y + step * dir.y};
            if (p.y > t.topY) {
                p = Vec2{chosen == 1 ? t.topRightX : t.topLeftX, t.topY};
                moved = true;
            } else if (p.y < t.bottomY) {
                p = Vec2{chosen == 1 ? t.bottomRightX : t.bottomLeftX, t.bottomY};
                moved = true;
            }
        }
        if (moved)
            step = std::sqrt((p.x - pos.x) * (p.x - pos.x) + (p.y - pos.y) * (p.y - pos.y));
        else if (step < 0.0f)
            step = 0.0f;
        if (remaining >= step) {
            pos = p;
            remaining -= step;
        } else {
            pos = Vec2{pos.x + remaining * dir.x, pos.y + remaining * dir.y};
            remaining = 0.0f;
        }
        lastExit = chosen;
        return chosen;
    }

    // Crosses the top (0) or bottom (2) edge: into a neighbour (true), or
    // onto the wall piece under the position (false).
    bool CrossEdge(uint32_t edge)
    {
        const PathTrapezoid& t = *trapezoid;
        const bool top = edge == 0;
        const float y = top ? t.topY : t.bottomY;
        const float leftX = top ? t.topLeftX : t.bottomLeftX, rightX = top ? t.topRightX : t.bottomRightX;
        const Shared s = SharedParts(t, top);
        for (int i = 0; i < s.count; ++i)
            if (std::fabs(y - (top ? s.n[i]->bottomY : s.n[i]->topY)) >= 0.01f)
                Message();
        float a = leftX, b = rightX;   // the wall piece, left to right
        PathTrapezoid* enter = nullptr;
        const float x = pos.x;
        if (s.count == 0) {
        } else if (x < s.a[0]) {
            b = s.a[0];
        } else if (x > s.b[s.count - 1]) {
            a = s.b[s.count - 1];
        } else if (s.count == 2 && x == s.b[0] && x == s.a[1]) {
            enter = dir.x > 0.0f ? s.n[1] : s.n[0];
        } else if (x <= s.b[0]) {
            enter = s.n[0];
        } else if (s.count == 2 && x >= s.a[1]) {
            enter = s.n[1];
        } else {
            a = s.b[0];
            b = s.a[1];
        }
        if (enter) {
            trapezoid = enter;
            return true;
        }
        // Top pieces run left to right, bottom pieces right to left.
        if (top)
            SetWall(Vec2{a, y}, Vec2{b, y}, edge);
        else
            SetWall(Vec2{b, y}, Vec2{a, y}, edge);
        return false;
    }

    // Crosses the right (1) or left (3) side: through its portal into the
    // far trapezoid the position lies on (true, the crossing written), or
    // onto the side as a wall (false).
    bool CrossSide(uint32_t edge)
    {
        const PathTrapezoid& t = *trapezoid;
        const bool right = edge == 1;
        if (const PathPortal* peer = PathPortalPeer(finder, plane, right ? t.rightPortal : t.leftPortal, false)) {
            for (uint32_t k = 0; k < peer->trapezoidCount; ++k) {
                PathTrapezoid* m = peer->trapezoids[k];
                // The far trapezoid's facing side: its left side beyond a
                // right portal, its right side beyond a left one.
                const Vec2 o = right ? Vec2{m->bottomLeftX, m->bottomY} : Vec2{m->topRightX, m->topY};
                const Vec2 d = right ? Vec2{m->topLeftX - m->bottomLeftX, m->topY - m->bottomY}
                                     : Vec2{m->bottomRightX - m->topRightX, m->bottomY - m->topY};
                const float u = ((pos.x - o.x) * d.x + (pos.y - o.y) * d.y) / (d.x * d.x + d.y * d.y);
                if (u >= -0.01f && u <= 1.01f) {
                    plane = peer->mapIndex;
                    trapezoid = m;
                    Write();
                    return true;
                }
            }
        }
        if (right)
            SetWall(Vec2{t.topRightX, t.topY}, Vec2{t.bottomRightX, t.bottomY}, edge);
        else
            SetWall(Vec2{t.bottomLeftX, t.bottomY}, Vec2{t.topLeftX, t.topY}, edge);
        return false;
    }

    // Moves straight until the distance is spent or a wall is met, and
    // writes where it stopped. False on a limit overrun or a trapezoid the
    // movement cannot leave.
    bool Straight()
    {
        lastExit = kNoEdge;
        for (uint32_t crossings = 0;;) {
            const uint32_t edge = ExitAndMove();
            if (edge == kNoEdge) {
                Message();
                return false;
            }
            if (remaining == 0.0f)
                break;
            const bool entered = edge == 0 || edge == 2 ? CrossEdge(edge) : CrossSide(edge);
            if (!entered)
                break;
            ComputeEdges();
            if (!Limit(++crossings, kMaxCrossings))
                return false;
        }
        Write();
        return true;
    }

    // Examines the cursor copy's edge for the wall follower: true when a
    // wall piece was found (its points set), false when the copy moved on
    // to another edge or trapezoid.
    bool Examine(Wall* c) const
    {
        const PathTrapezoid& t = *c->trapezoid;
        const bool forward = c->walk == 0;
        if (c->edge == 0 || c->edge == 2) {
            const bool top = c->edge == 0;
            const float y = top ? t.topY : t.bottomY;
            const float leftX = top ? t.topLeftX : t.bottomLeftX, rightX = top ? t.topRightX : t.bottomRightX;
            const Shared s = SharedParts(t, top);
            // Towards larger x: forward on the top edge, backward on the
            // bottom edge.
            const bool rightwards = top == forward;
            float a = leftX, b = rightX;
            PathTrapezoid* enter = nullptr;
            const float x = pos.x;
            const float last = s.count ? s.b[s.count - 1] : 0.0f;
            if (s.count == 0) {
            } else if (x < s.a[0] || (x == s.a[0] && !rightwards && leftX < s.a[0])) {
                b = s.a[0];
            } else if (x > last || (x == last && rightwards && last < rightX)) {
                a = last;
            } else if (s.count == 2 && (x > s.b[0] || (x == s.b[0] && rightwards))) {
                if (x > s.a[1] || (x == s.a[1] && rightwards))
                    enter = s.n[1];
                else {
                    a = s.b[0];
                    b = s.a[1];
                }
            } else {
                enter = s.n[0];
            }
            if (enter) {
                c->trapezoid = enter;
                c->edge = kNextEdge[c->walk][c->edge];
                return false;
            }
            c->p1 = top ? Vec2{a, y} : Vec2{b, y};
            c->p2 = top ? Vec2{b, y} : Vec2{a, y};
            return true;
        }
        const bool right = c->edge == 1;
        const Vec2 upper{right ? t.topRightX : t.topLeftX, t.topY};
        const Vec2 lower{right ? t.bottomRightX : t.bottomLeftX, t.bottomY};
        if (!Near(pos, upper) && !Near(pos, lower)) {
            c->edge = kNextEdge[c->walk][c->edge];
            return false;
        }
        if (const PathPortal* peer = PathPortalPeer(finder, c->plane, right ? t.rightPortal : t.leftPortal, false)) {
            // Level bottoms count going up: forward on the right side,
            // backward on the left.
            const bool level = right ? forward : !forward;
            PathTrapezoid* m = nullptr;
            for (uint32_t k = 0; k < peer->trapezoidCount && !m; ++k) {
                PathTrapezoid* q = peer->trapezoids[k];
                if (q->bottomY < pos.y || (q->bottomY == pos.y && level))
                    m = q;
            }
            for (uint32_t k = peer->trapezoidCount; k-- > 0 && !m;)
                if (peer->trapezoids[k]->bottomY == pos.y)
                    m = peer->trapezoids[k];
            if (m) {
                c->trapezoid = m;
                c->plane = peer->mapIndex;
                return false;
            }
        }
        c->p1 = right ? upper : lower;
        c->p2 = right ? lower : upper;
        return true;
    }

    // The wall piece after the cursor's. False on a limit overrun.
    bool NextPiece(Wall* c) const
    {
        const PathTrapezoid& t = *c->trapezoid;
        const bool forward = c->walk == 0;
        switch (c->edge) {
        case 0:
            c->edge = forward ? 1 : 3;
            break;
        case 1:
            c->edge = forward ? (BottomUsable(t) ? 2 : 3) : (TopUsable(t) ? 0 : 3);
            break;
        case 2:
            c->edge = forward ? 3 : 1;
            break;
        default:
            c->edge = forward ? (TopUsable(t) ? 0 : 1) : (BottomUsable(t) ? 2 : 1);
            break;
        }
        for (uint32_t moves = 0; !Examine(c);)
            if (!Limit(++moves, kMaxWallMoves))
                return false;
        Vec2Normalize(&c->dir, Vec2{c->p2.x - c->p1.x, c->p2.y - c->p1.y});
        return true;
    }

    enum Continuation { kSlide, kLeave, kBlocked };

    Continuation Continues(const Wall& piece) const
    {
        Vec2 w{piece.p2.x - piece.p1.x, piece.p2.y - piece.p1.y};
        if (w.x * w.x + w.y * w.y < 0.0001f)
            return kSlide;
        Vec2Normalize(&w, w);
        if (Cross(w, dir) < 0.0f)
            return kLeave;   // the movement points away from the wall
        float along = w.x * dir.x + w.y * dir.y;
        if (piece.walk == 1)
            along = -along;
        if (along >= 0.0f)
            return piece.plane == plane ? kSlide : kLeave;
        return kBlocked;   // the wall turns against the movement
    }

    // Slides along the wall cursor and the pieces after it. False on a
    // limit overrun.
    bool Slide()
    {
        for (uint32_t steps = 0, retries = 0;;) {
            const Vec2 target = wall.walk == 0 ? wall.p2 : wall.p1;
            if (wall.edge == 1 || wall.edge == 3) {
                const Vec2 d{target.x - pos.x, target.y - pos.y};
                const float length = std::sqrt(d.x * d.x + d.y * d.y);
                if (remaining >= length) {
                    pos = target;
                    remaining -= length;
                } else {
                    pos = Vec2{pos.x + d.x * (remaining / length), pos.y + d.y * (remaining / length)};
                    remaining = 0.0f;
                }
            } else {
                const float length = std::fabs(target.x - pos.x);
                if (remaining >= length) {
                    pos.x = target.x;
                    remaining -= length;
                } else {
                    pos.x += std::copysign(remaining, target.x - pos.x);
                    remaining = 0.0f;
                }
            }
            if (remaining == 0.0f) {
                Write();
                return true;
            }
            Wall piece = wall;
            if (!NextPiece(&piece))
                return false;
            while (piece.p1.x == piece.p2.x && piece.p1.y == piece.p2.y) {
                if (!piece.trapezoid) {
                    Write();
                    remaining = 0.0f;
                    return true;
                }
                wall = piece;
                if (!Limit(++retries, kMaxSteps) || !NextPiece(&piece))
                    return false;
            }
            const Continuation next = Continues(piece);
            if (next == kSlide) {
                if (piece.dir.x * wall.dir.y != piece.dir.y * wall.dir.x) {
                    plane = piece.plane;
                    trapezoid = piece.trapezoid;
                    Write();   // a corner
                }
                wall = piece;
                if (!Limit(++steps, kMaxSteps))
                    return false;
                continue;
            }
            plane = piece.plane;
            trapezoid = piece.trapezoid;
            Write();
            if (next == kBlocked)
                remaining = 0.0f;
            else
                ComputeEdges();
            return true;
        }
    }
};

} // namespace

void PathMoveRearmLimitMessage()
{
    g_limitLogged = false;
}

void PathMove(PathFinder* finder, const MapPos& start, const float direction[2], float distance,
              uint32_t straightOnly, uint32_t maxPoints, uint32_t* count, MapPos* points)
{
    ED_ASSERT(finder && direction && count && points);
    *count = 0;
    PathDir d;
    d.finder = finder;
    d.start = start;
    d.remaining = distance;
    d.dir = Vec2{direction[0], direction[1]};
    // Never exactly along an axis, so never along a top or bottom edge.
    if (std::fabs(d.dir.y) < 0.001f)
        d.dir = Vec2{std::copysign(kAlmostOne, d.dir.x), 0.001f};
    else if (std::fabs(d.dir.x) < 0.001f)
        d.dir = Vec2{0.001f, std::copysign(kAlmostOne, d.dir.y)};
    d.out = points;
    d.max = maxPoints;
    MapPos located;
    d.trapezoid = PathLocate(finder, start, &located);
    if (!d.trapezoid)
        return;
    d.pos = Vec2{located.x, located.y};
    d.plane = located.plane;
    d.ComputeEdges();

    if (straightOnly) {
        if (d.Straight())
            *count = d.count;
        return;
    }
    const PathTrapezoid* previousEnd = nullptr;
    for (uint32_t cycles = 0;;) {
        if (!d.Straight())
            return;
        if (d.remaining == 0.0f)
            break;
        if (d.trapezoid == previousEnd) {
            d.remaining = 0.0f;   // stuck: the last slide led back here
            break;
        }
        previousEnd = d.trapezoid;
        if (!d.Slide())
            return;
        if (d.remaining == 0.0f)
            break;
        if (!d.Limit(++cycles, kMaxCycles))
            return;
    }
    *count = d.count;
}
