// HostPathEngine: the stand-in of the path-finding library (see the header
// for its mesh format and where it differs). A mesh is a walkable
// rectangle with walls; its edges are walls too. Paths run on the
// visibility graph of the start, the goal and points 2 units beyond each
// wall end (to either side), searched with Dijkstra's algorithm; a
// collision is the nearest wall or edge the moving centre crosses.
#include "Host/HostPathEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Host/HostLibrary.h"

// A named namespace around the local types keeps them apart from other
// units in a unity batch.
namespace pestandin {
namespace {

struct Pt {
    double x, y;
};

// The end order fixes the sign of the side tests in Crosses but not their outcome. A wall whose
// two ends coincide gives 0 for every point, so it never blocks anything.
struct Wall {
    Pt a, b;
};

// Twice the signed area of triangle o, a, b. The sign tells which side of the line o -> a the
// point b lies on, and 0 means it is on that line.
double Cross(const Pt& o, const Pt& a, const Pt& b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// True when p -> q crosses the wall (touching the wall's line from the
// start does not count); *t is the fraction along p -> q.
bool Crosses(const Pt& p, const Pt& q, const Wall& w, double* t)
{
    const double dp = Cross(w.a, w.b, p), dq = Cross(w.a, w.b, q);
    if (dp == 0.0)
        return false;
    // A zero dq passes this test, so a move that ends exactly on the wall's line can still count
    // as a crossing. When p equals q the two values match and nothing is crossed.
    if (dq != 0.0 && (dp > 0.0) == (dq > 0.0))
        return false;
    // The wall's ends must not both lie strictly on one side of p -> q; grazing an end counts as a
    // hit. For the wall (5,0)-(5,10) and the move (0,5) to (20,5), dp is 50 and dq is -150, so t =
    // 50 / 200 = 0.25, which is x = 5.
    const double da = Cross(p, q, w.a), db = Cross(p, q, w.b);
    if ((da > 0.0 && db > 0.0) || (da < 0.0 && db < 0.0))
        return false;
    *t = dp / (dp - dq);
    return true;
}

class Shape final : public IPeShape {
public:
    std::vector<int32_t> coordinates;
    void Destroy() override { delete this; }
};

class Path final : public IPePath {
public:
    std::vector<PePosition> points;
    uint32_t Size() const override { return uint32_t(points.size()); }
    PePosition Position(uint32_t index) const override
    {
        // An index past the end yields cell -1, the same mark that PositionFor3D gives a point off
        // the mesh.
        return index < points.size() ? points[index] : PePosition{0, 0, -1};
    }
    void Destroy() override { delete this; }
};

// Rounds to the nearest whole unit, halves away from zero (2.5 becomes 3, -2.5 becomes -3), and
// marks the result as on the mesh with cell 0.
PePosition At(const Pt& p) { return PePosition{int32_t(std::lround(p.x)), int32_t(std::lround(p.y)), 0}; }

// Built by LoadMesh, which fills the rectangle, height and walls. A shape must go through the
// matching Generate call before FindShortestPath or FirstCollision will accept it. Paths handed
// out are separate objects that the caller ends with Destroy.
class Mesh final : public IPeMesh {
public:
    // Copied from the engine when the mesh is loaded, so a handler set on the engine later does
    // not reach this mesh. Not owned; while null, reports are dropped.
    IPeErrorHandler* handler = nullptr;
    double rect[4] = {};
    float height = 0.0f;
    std::vector<Wall> walls;   // the mesh's walls, then its four edges
    // Shape addresses serve purely as keys here: the shapes are neither owned nor read.
    std::set<IPeShape*> collision, pathfind;

    void Report(const char16_t* text) const
    {
        if (handler != nullptr)
            handler->Handle(u"NonFatal", text);
    }
    // The borders belong to the mesh, so a point exactly on an edge is inside.
    bool Inside(const Pt& p) const { return p.x >= rect[0] && p.x <= rect[2] && p.y >= rect[1] && p.y <= rect[3]; }
    bool Clear(const Pt& p, const Pt& q) const
    {
        double t;
        for (const Wall& w : walls)
            if (Crosses(p, q, w, &t))
                return false;
        return true;
    }

    void GenerateCollisionPreprocess(IPeShape* shape) override { collision.insert(shape); }
    void GeneratePathfindPreprocess(IPeShape* shape) override { pathfind.insert(shape); }
    PePosition PositionFor3D(int32_t x, int32_t y, int32_t) override
    {
        return PePosition{x, y, Inside(Pt{double(x), double(y)}) ? 0 : -1};
    }
    float HeightAt(const PePosition& position) override
    {
        if (position.cell < 0) {
            Report(u"height asked off the mesh");
            return 0.0f;
        }
        return height;
    }
    IPePath* FindShortestPath(IPeShape* shape, const PePosition& start, const PePosition& goal) override
    {
        if (pathfind.count(shape) == 0) {
            Report(u"no path-finding preprocessing for this shape");
            return nullptr;
        }
        // A position off the mesh is answered with null and no report, unlike the missing
        // preprocessing above.
        if (start.cell < 0 || goal.cell < 0)
            return nullptr;
        // Node 0 is the start and node 1 the goal; the search and the walk back rely on these
        // indices.
        std::vector<Pt> nodes = {Pt{double(start.x), double(start.y)}, Pt{double(goal.x), double(goal.y)}};
        // LoadMesh appends four edges to every mesh it returns, so this cannot go below zero. The
        // edges get no detour nodes of their own.
        const size_t own = walls.size() - 4;   // the mesh's walls before its edges
        for (size_t i = 0; i < own; ++i) {
            const Wall& w = walls[i];
            const double dx = w.b.x - w.a.x, dy = w.b.y - w.a.y, l = std::hypot(dx, dy);
            // A wall without length has no direction, and the division below would be by zero.
            if (l == 0.0)
                continue;
            const double ux = 2.0 * dx / l, uy = 2.0 * dy / l;
            for (const Pt& pt : {Pt{w.b.x + ux, w.b.y + uy}, Pt{w.a.x - ux, w.a.y - uy}})
                for (double side : {1.0, -1.0}) {
                    // (-uy, ux) is the wall's direction turned a quarter, so each end gets one
                    // node per side. For a wall from (0,0) to (10,0), the end b gives (12,2) and
                    // (12,-2). Standing off the wall's line matters because Crosses ignores a wall
                    // whose line the move starts on.
                    const Pt n{pt.x - side * uy, pt.y + side * ux};
                    if (Inside(n))
                        nodes.push_back(n);
                }
        }
        const size_t n = nodes.size();
        std::vector<double> dist(n, std::numeric_limits<double>::infinity());
        // SIZE_MAX means no predecessor. The start keeps it, which is what ends the walk back from
        // the goal.
        std::vector<size_t> from(n, SIZE_MAX);
        std::vector<bool> done(n, false);
        dist[0] = 0.0;
        for (;;) {
            constexpr double kNone = std::numeric_limits<double>::infinity();
            size_t u = SIZE_MAX;
            for (size_t i = 0; i < n; ++i)
                if (!done[i] && dist[i] < kNone && (u == SIZE_MAX || dist[i] < dist[u]))
                    u = i;
            // Either nothing reachable is left, or the goal is the nearest open node and its
            // distance can no longer shrink.
            if (u == SIZE_MAX || u == 1)
                break;
            done[u] = true;
            for (size_t v = 0; v < n; ++v) {
                // Sight lines are tested as the search needs them, against all walls, so the cost
                // grows with the square of the node count times the wall count.
                if (done[v] || !Clear(nodes[u], nodes[v]))
                    continue;
                const double d = dist[u] + std::hypot(nodes[v].x - nodes[u].x, nodes[v].y - nodes[u].y);
                if (d < dist[v]) {
                    dist[v] = d;
                    from[v] = u;
                }
            }
        }
        if (from[1] == SIZE_MAX && !(start.x == goal.x && start.y == goal.y))
            return nullptr;
        Path* path = new Path;
        // Follows the predecessors from goal to start, inserting at the front so that the points
        // end up in travel order.
        for (size_t v = 1; v != SIZE_MAX; v = from[v]) path->points.insert(path->points.begin(), At(nodes[v]));
        if (path->points.size() == 1)
            path->points.insert(path->points.begin(), start);
        // At rounds and sets cell 0, so the caller's own positions are put back at both ends with
        // their cells intact.
        path->points.front() = start;
        path->points.back() = goal;
        return path;
    }
    // Replaces each inner corner with two points, one on each adjoining leg, and keeps the first
    // and last points. A path under three points has no corner and gives null. The input path is
    // only read and stays the caller's; the result is a new object.
    IPePath* FindCurvedPath(IPeShape*, IPePath* path, int32_t sectionLength, float, float) override
    {
        if (path == nullptr || path->Size() < 3)
            return nullptr;
        Path* curved = new Path;
        curved->points.push_back(path->Position(0));
        for (uint32_t i = 1; i + 1 < path->Size(); ++i) {
            const PePosition a = path->Position(i - 1), c = path->Position(i), b = path->Position(i + 1);
            const double la = std::hypot(c.x - a.x, c.y - a.y), lb = std::hypot(b.x - c.x, b.y - c.y);
            // Half a leg is the limit, so the cuts from both ends of one leg cannot pass each
            // other. For (0,0), (10,0), (10,6) and a section length of 4, the cut is min(4, 5, 3)
            // = 3, giving (7,0) and (10,3).
            const double cut = std::min({double(sectionLength), la / 2.0, lb / 2.0});
            // Repeated points leave a leg without direction, so the corner is kept as it is
            // instead of dividing by zero.
            if (la == 0.0 || lb == 0.0) {
                curved->points.push_back(c);
                continue;
            }
            curved->points.push_back(At(Pt{c.x - cut * (c.x - a.x) / la, c.y - cut * (c.y - a.y) / la}));
            curved->points.push_back(At(Pt{c.x + cut * (b.x - c.x) / lb, c.y + cut * (b.y - c.y) / lb}));
        }
        curved->points.push_back(path->Position(path->Size() - 1));
        return curved;
    }
    bool FirstCollision(IPeShape* shape, const PePosition& start, int32_t x, int32_t y, int32_t line[4]) override
    {
        if (collision.count(shape) == 0) {
            Report(u"no collision preprocessing for this shape");
            return false;
        }
        const Pt p{double(start.x), double(start.y)}, q{double(x), double(y)};
        // Starts above 1, the largest fraction Crosses can give. On equal fractions the earlier
        // wall wins, so the mesh's own walls come before its edges.
        double best = 2.0;
        const Wall* hit = nullptr;
        for (const Wall& w : walls) {
            double t;
            if (Crosses(p, q, w, &t) && t < best) {
                best = t;
                hit = &w;
            }
        }
        if (hit == nullptr)
            return false;
        // The caller receives the two ends of the wall that was hit, not the point of contact.
        // When nothing is hit, line is left untouched.
        line[0] = int32_t(std::lround(hit->a.x));
        line[1] = int32_t(std::lround(hit->a.y));
        line[2] = int32_t(std::lround(hit->b.x));
        line[3] = int32_t(std::lround(hit->b.y));
        return true;
    }
    void Destroy() override { delete this; }
};

class Engine final : public IPathEngine {
public:
    IPeErrorHandler* handler = nullptr;

    IPeShape* NewShape(uint32_t count, const int32_t* coordinates) override
    {
        if (count < 3 || coordinates == nullptr) {
            if (handler != nullptr)
                handler->Handle(u"NonFatal", u"a shape needs three vertices");
            return nullptr;
        }
        Shape* s = new Shape;
        // Each vertex is an x, y pair, so count vertices take 2 * count integers. They are copied,
        // and the caller's array is not needed afterwards.
        s->coordinates.assign(coordinates, coordinates + 2 * count);
        return s;
    }
    IPeMesh* LoadMesh(const char* format, const char* data, uint32_t size) override
    {
        if (format == nullptr || std::strcmp(format, "tok") != 0 || data == nullptr) {
            if (handler != nullptr)
                handler->Handle(u"NonFatal", u"unknown mesh format");
            return nullptr;
        }
        // The length comes from size, so data needs no terminator.
        std::istringstream in(std::string(data, size));
        std::string word;
        Mesh* mesh = new Mesh;
        mesh->handler = handler;
        bool ok = static_cast<bool>(in >> word) && word == "mesh";
        ok = ok && static_cast<bool>(in >> mesh->rect[0] >> mesh->rect[1] >> mesh->rect[2] >> mesh->rect[3] >>
                                     mesh->height);
        ok = ok && mesh->rect[0] < mesh->rect[2] && mesh->rect[1] < mesh->rect[3];
        // Ends normally when no word is left. An unknown word or a wall with fewer than four
        // numbers rejects the whole mesh. "mesh 0 0 100 50 0 wall 40 0 40 30" loads with five
        // walls, one of its own and four edges.
        while (ok && in >> word) {
            Wall w;
            ok = word == "wall" && static_cast<bool>(in >> w.a.x >> w.a.y >> w.b.x >> w.b.y);
            if (ok)
                mesh->walls.push_back(w);
        }
        if (!ok) {
            if (handler != nullptr)
                handler->Handle(u"NonFatal", u"the mesh could not be read");
            delete mesh;
            return nullptr;
        }
        const double* r = mesh->rect;
        const Pt c[4] = {{r[0], r[1]}, {r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}};
        // The edges must come last and number exactly four, since FindShortestPath subtracts them
        // from the end of the list.
        for (int i = 0; i < 4; ++i) mesh->walls.push_back(Wall{c[i], c[(i + 1) % 4]});
        return mesh;
    }
};

Engine& TheEngine()
{
    // Created on the first call and shared by every caller of the entry function.
    static Engine engine;
    return engine;
}

const HostLibraryExport kExports[] = {{"#1", reinterpret_cast<void*>(&HostPathEngineEntry)}};

} // namespace
} // namespace pestandin

IPathEngine* HostPathEngineEntry(IPeErrorHandler* handler)
{
    // Each call replaces the handler for the one shared engine, null included; meshes already
    // loaded keep theirs.
    pestandin::TheEngine().handler = handler;
    return &pestandin::TheEngine();
}

void HostPathEngineRegister()
{
    // The last argument is the number of entries in kExports and must change along with the table.
    HostLibraryRegisterBuiltin("PathEngine.dll", pestandin::kExports, 1);
}
