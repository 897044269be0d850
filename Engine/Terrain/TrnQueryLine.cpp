// TrnQueryLine: line profiles over the drawn triangles, overlay geometry and
// surface normals.
//
// The line walk moves a point p through one chunk's drawn triangles: from
// the triangle holding p it takes the crossings of the rest of the line with
// the triangle's edges, records the entry crossing, jumps to the exit
// crossing and one unit beyond it, and finds the triangle there. Tiles and
// triangles are found in sample coordinates of the chunk, where every
// corner is a small integer; points on shared edges are accepted by either
// side with a small tolerance, so a point inside the chunk always has a
// triangle.
#include "Engine/Terrain/TrnQueryLine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Services/GridWalk.h"
#include "Engine/Terrain/TrnChunkLod.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnQuery.h"

// The graphics engine binds weakly (see the folder's CMakeLists.txt): without
// it no overlay geoset is made.
extern decltype(GrGeosetCreate) GrGeosetCreate __attribute__((weak));

namespace {

constexpr float kCell = 96.0f;
constexpr float kInvCell = 0.010416667f;
constexpr float kChunk = 3072.0f;
constexpr float kInvChunk = 0.00032552084f;
constexpr uint32_t kMaxSteps = 1000;
constexpr uint32_t kMaxOverlayVertices = 16383;
constexpr float kInside = 1e-3f;   // sample units squared: shared edges belong to both sides
constexpr float kParam = 1e-5f;    // along an edge or the line

TArray<Vec3>& Profile()
{
    static TArray<Vec3> points;
    return points;
}

TArray<Vec3>* g_overlay = nullptr;

TArray<Vec3>& Overlay()
{
    if (!g_overlay)
        g_overlay = new TArray<Vec3>(21);
    return *g_overlay;
}

float Left(const ITerrain* t) { return t->rect[0]; }
float Top(const ITerrain* t) { return t->rect[3]; }

float Cross2(float ax, float ay, float bx, float by)
{
    return ax * by - ay * bx;
}

// The full grid as a drawn state: every tile split down to the cells, whose
// two triangles are the grid's north-west and south-east halves.
TrnChunkRec* FullChunk(uint32_t cx, uint32_t cy)
{
    static uint8_t bits[TRN_BOX_BITS_BYTES];
    static TrnChunkBox box;
    static TrnChunkRec rec;
    if (!box.splitBits) {
        std::memset(bits, 255, sizeof(bits));
        box.splitBits = bits;
        box.bintree = bits + TRN_BOX_QUAD_BYTES;
        box.hash = TRN_BOX_FULL_HASH;
        rec.box = &box;
    }
    rec.cx = cx;
    rec.cy = cy;
    return &rec;
}

// ---- Line walk ------------------------------------------------------------------

struct Located {
    uint32_t tile;
    uint32_t tri;
};

// Tile corner and size in samples of the chunk.
void TileSquare(uint32_t tile, float* x, float* y, float* size)
{
    const TrnLodNode& n = *TrnLodNodeGet(tile);
    *x = float(n.x);
    *y = float(n.y);
    *size = float(n.size);
}

bool InTileTriangle(uint32_t tile, uint32_t tri, float sx, float sy, float slack)
{
    const TrnLodNode& n = *TrnLodNodeGet(tile);
    const TrnLodTri& t = *TrnLodTriGet(tri);
    const uint32_t shift = 5 - MathHighBit(n.size);
    float px[3], py[3];
    for (uint32_t v = 0; v < 3; ++v) {
        px[v] = float(n.x + (t.p[v][0] >> shift));
        py[v] = float(n.y + (t.p[v][1] >> shift));
    }
    // Every triangle of the tables turns the same way: positive in sample
    // coordinates (x right, y down).
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t m = (k + 1) % 3;
        if (Cross2(px[m] - px[k], py[m] - py[k], sx - px[k], sy - py[k]) < -slack)
            return false;
    }
    return true;
}

// The tile and drawn triangle holding sample position (sx, sy) of the
// chunk, boundaries included; with slack, points a rounding error outside.
bool LocateWith(const TrnChunkRec* rec, float sx, float sy, float slack, Located* out)
{
    // Tile 0 when the chunk has no split; otherwise down through the split
    // tiles, the highest-numbered candidate first.
    uint32_t tile = 0;
    while (TrnQueryTileSplit(rec, tile)) {
        uint32_t found = 0xffffffffu;
        for (uint32_t c = 4 * tile + 4; c > 4 * tile; --c) {
            float x, y, s;
            TileSquare(c, &x, &y, &s);
            if (sx - x >= -slack && sx - x <= s + slack && sy - y >= -slack && sy - y <= s + slack) {
                found = c;
                break;
            }
        }
        if (found == 0xffffffffu)
            return false;
        tile = found;
    }
    uint32_t tri = 0xffffffffu;
    for (uint32_t root : {1u, 0u}) {
        if (InTileTriangle(tile, root, sx, sy, slack)) {
            tri = root;
            break;
        }
    }
    if (tri == 0xffffffffu)
        return false;
    while (TrnQueryTriangleSplit(rec, tile, tri)) {
        const uint32_t first = 2 * tri + 2;
        if (InTileTriangle(tile, first, sx, sy, slack))
            tri = first;
        else if (InTileTriangle(tile, first + 1, sx, sy, slack))
            tri = first + 1;
        else
            return false;
    }
    *out = {tile, tri};
    return true;
}

// Exact tests first, so that a point just past a shared edge goes to the
// triangle beyond it; then, for a point a rounding error outside every
// triangle, with a little slack. The tiles and triangles cover the chunk.
Located Locate(const TrnChunkRec* rec, float sx, float sy)
{
    Located at{};
    const bool found = LocateWith(rec, sx, sy, 0.0f, &at) || LocateWith(rec, sx, sy, kInside, &at);
    ED_ASSERT_MSG(found, "TrnQueryLine: no tile or triangle holds the point");
    return at;
}

struct Crossing {
    float t;   // along the segment
    Vec3 point;
};

Vec3 OnEdge(const Vec3& a, const Vec3& b, float u)
{
    return {a.x + u * (b.x - a.x), a.y + u * (b.y - a.y), a.z + u * (b.z - a.z)};
}

// The crossings of p..p + r with edge a-b: none, one, or (on the edge's
// line) the two ends of the overlap.
uint32_t EdgeCrossings(const Vec3& a, const Vec3& b, float px, float py, float rx, float ry, Crossing out[2])
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float ax = a.x - px, ay = a.y - py;
    const float denom = Cross2(rx, ry, dx, dy);
    if (denom != 0.0f) {
        const float t = Cross2(ax, ay, dx, dy) / denom;
        const float u = Cross2(ax, ay, rx, ry) / denom;
        // A crossing at a corner may fall a rounding error outside both
        // edges that meet there.
        if (t < -kParam || t > 1.0f + kParam || u < -kParam || u > 1.0f + kParam)
            return 0;
        out[0] = {std::clamp(t, 0.0f, 1.0f), OnEdge(a, b, std::clamp(u, 0.0f, 1.0f))};
        return 1;
    }
    const float rr = rx * rx + ry * ry;
    if (rr == 0.0f || std::fabs(Cross2(ax, ay, rx, ry)) / std::sqrt(rr) > 0.0001f)
        return 0;
    // On the edge's line: the overlap of [0, 1] with the edge's parameters.
    const float ta = (ax * rx + ay * ry) / rr;
    const float tb = ((b.x - px) * rx + (b.y - py) * ry) / rr;
    const float lo = std::max(std::min(ta, tb), 0.0f), hi = std::min(std::max(ta, tb), 1.0f);
    if (lo > hi)
        return 0;
    const float span = tb - ta;
    auto at = [&](float t) { return Crossing{t, OnEdge(a, b, span == 0.0f ? 0.0f : (t - ta) / span)}; };
    out[0] = at(lo);
    out[1] = at(hi);
    return 2;
}

float PlaneZ(const Vec3 v[3], float x, float y)
{
    const float ux = v[1].x - v[0].x, uy = v[1].y - v[0].y, uz = v[1].z - v[0].z;
    const float wx = v[2].x - v[0].x, wy = v[2].y - v[0].y, wz = v[2].z - v[0].z;
    const float nx = uy * wz - uz * wy, ny = uz * wx - ux * wz, nz = ux * wy - uy * wx;
    return v[0].z - (nx * (x - v[0].x) + ny * (y - v[0].y)) / nz;
}

// Walks one chunk's triangles from (px, py) along the unit direction for
// length, appending the profile points.
void WalkChunk(const ITerrain* t, const TrnChunkRec* rec, float px, float py, const Vec2& dir, float length,
               TArray<Vec3>* out)
{
    const float left = Left(t) + kChunk * float(rec->cx), top = Top(t) - kChunk * float(rec->cy);
    auto local = [&](float x, float y, float* sx, float* sy) {
        *sx = std::clamp(x - left, 0.0f, kChunk) * kInvCell;
        *sy = std::clamp(top - y, 0.0f, kChunk) * kInvCell;
    };
    float rx = dir.x * length, ry = dir.y * length;
    float sx, sy;
    local(px, py, &sx, &sy);
    Located at = Locate(rec, sx, sy);
    uint32_t steps = 0;
    while (rx * rx + ry * ry >= 10.0f) {
        ED_ASSERT_MSG(++steps <= kMaxSteps, "TrnQueryLine: more than 1000 steps in one chunk");
        Vec3 v[3];
        TrnQueryTriangle(t, rec, at.tile, at.tri, v);
        bool crossed = false;
        Crossing first{}, last{};
        for (uint32_t k = 0; k < 3; ++k) {
            Crossing c[2];
            const uint32_t n = EdgeCrossings(v[k], v[(k + 1) % 3], px, py, rx, ry, c);
            for (uint32_t i = 0; i < n; ++i) {
                if (!crossed || c[i].t < first.t)
                    first = c[i];
                if (!crossed || c[i].t > last.t)
                    last = c[i];
                crossed = true;
            }
        }
        if (!crossed) {
            const float ex = px + rx, ey = py + ry;
            if (ex >= left && ex <= left + kChunk && ey <= top && ey >= top - kChunk)
                out->Add({ex, ey, PlaneZ(v, ex, ey)});
            return;
        }
        // Inside a triangle the one crossing ahead is its exit; a triangle
        // entered on its border (at a chunk's edge) has its entry and its
        // exit ahead, and both are points of the profile.
        out->Add(first.point);
        if (last.t > first.t)
            out->Add(last.point);
        px += last.t * rx;
        py += last.t * ry;
        rx *= 1.0f - last.t;
        ry *= 1.0f - last.t;
        // Past the exit, one unit at a time while the point still reads as
        // inside the triangle (a line almost along its edge).
        for (;;) {
            const float rest = std::sqrt(rx * rx + ry * ry);
            const float step = std::min(rest, 1.0f);
            if (rest > 0.0f) {
                px += rx / rest * step;
                py += ry / rest * step;
                rx -= rx / rest * step;
                ry -= ry / rest * step;
            }
            if (px < left || px > left + kChunk || py > top || py < top - kChunk)
                return;
            local(px, py, &sx, &sy);
            const Located next = Locate(rec, sx, sy);
            if (next.tile != at.tile || next.tri != at.tri) {
                at = next;
                break;
            }
            const float ex = px + rx, ey = py + ry;
            float ux, uy;
            local(ex, ey, &ux, &uy);
            if (InTileTriangle(at.tile, at.tri, ux, uy, 0.0f) && ex >= left && ex <= left + kChunk && ey <= top &&
                ey >= top - kChunk) {
                // The rest of the line stays in this triangle (it was
                // entered on its border): its end closes the profile.
                out->Add({ex, ey, PlaneZ(v, ex, ey)});
                return;
            }
            if (rx * rx + ry * ry < 10.0f)
                return;
            ED_ASSERT_MSG(++steps <= kMaxSteps, "TrnQueryLine: more than 1000 steps in one chunk");
        }
    }
}

// ---- Overlays -------------------------------------------------------------------

struct OverlayShape {
    virtual ~OverlayShape() = default;
    // Whether the shape meets the square [x0, x1] x [y0, y1] (world).
    virtual bool MeetsSquare(float x0, float y0, float x1, float y1) const = 0;
    virtual bool MeetsTriangle(const Vec3 v[3]) const = 0;
};

struct CircleShape final : OverlayShape {
    float x, y, r;
    float bx0, by0, bx1, by1;   // bounding square clipped to the terrain
    bool MeetsSquare(float x0, float y0, float x1, float y1) const override
    {
        return x0 <= bx1 && x1 >= bx0 && y0 <= by1 && y1 >= by0;
    }
    bool MeetsTriangle(const Vec3 w[3]) const override
    {
        Vec3 v[3];
        for (uint32_t k = 0; k < 3; ++k)
            v[k] = {w[k].x - x, w[k].y - y, w[k].z};
        for (const Vec3& p : v)
            if (p.x * p.x + p.y * p.y < r * r)
                return true;
        for (uint32_t k = 0; k < 3; ++k)
            if (TrnQueryEdgeMeetsCircle(v[k], v[(k + 1) % 3], r))
                return true;
        return TrnQueryInTriangle(v[0], v[1], v[2], 0.0f, 0.0f);
    }
};

// Whether segments a-b and c-d cross or touch.
bool SegmentsMeet(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy)
{
    const float rx = bx - ax, ry = by - ay, sx = dx - cx, sy = dy - cy;
    const float denom = Cross2(rx, ry, sx, sy);
    if (denom == 0.0f)
        return false;
    const float t = Cross2(cx - ax, cy - ay, sx, sy) / denom;
    const float u = Cross2(cx - ax, cy - ay, rx, ry) / denom;
    return t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f;
}

struct QuadShape final : OverlayShape {
    Vec2 c[4];
    // Inside when every edge's cross product has one sign (either turning).
    bool Inside(float px, float py) const
    {
        uint32_t negative = 0, positive = 0;
        for (uint32_t k = 0; k < 4; ++k) {
            const Vec2& a = c[k];
            const Vec2& b = c[(k + 1) % 4];
            const float side = Cross2(b.x - a.x, b.y - a.y, px - a.x, py - a.y);
            negative += side < 0.0f ? 1 : 0;
            positive += side > 0.0f ? 1 : 0;
        }
        return negative == 4 || positive == 4;
    }
    // Parametric clipping of edge k against the square.
    bool EdgeMeetsSquare(uint32_t k, float x0, float y0, float x1, float y1) const
    {
        const Vec2& a = c[k];
        const Vec2& b = c[(k + 1) % 4];
        const float d[2] = {b.x - a.x, b.y - a.y};
        const float p[4] = {-d[0], d[0], -d[1], d[1]};
        const float q[4] = {a.x - x0, x1 - a.x, a.y - y0, y1 - a.y};
        float lo = 0.0f, hi = 1.0f;
        for (uint32_t i = 0; i < 4; ++i) {
            if (p[i] == 0.0f) {
                if (q[i] < 0.0f)
                    return false;
                continue;
            }
            const float r = q[i] / p[i];
            if (p[i] < 0.0f)
                lo = std::max(lo, r);
            else
                hi = std::min(hi, r);
            if (lo > hi)
                return false;
        }
        return true;
    }
    bool MeetsSquare(float x0, float y0, float x1, float y1) const override
    {
        for (uint32_t k = 0; k < 4; ++k)
            if (EdgeMeetsSquare(k, x0, y0, x1, y1))
                return true;
        // The tile's far corner (largest column and row: right, bottom).
        return Inside(x1, y0);
    }
    bool MeetsTriangle(const Vec3 v[3]) const override
    {
        for (uint32_t k = 0; k < 4; ++k) {
            const Vec2& a = c[k];
            const Vec2& b = c[(k + 1) % 4];
            for (uint32_t e = 0; e < 3; ++e) {
                const Vec3& p = v[e];
                const Vec3& q = v[(e + 1) % 3];
                if (SegmentsMeet(a.x, a.y, b.x, b.y, p.x, p.y, q.x, q.y))
                    return true;
            }
        }
        for (uint32_t e = 0; e < 3; ++e)
            if (Inside(v[e].x, v[e].y))
                return true;
        for (const Vec2& q : c)
            if (TrnQueryInTriangle(v[0], v[1], v[2], q.x, q.y))
                return true;
        return false;
    }
};

// A tile's world square: x0, y0 (bottom), x1, y1 (top).
void TileWorld(const ITerrain* t, uint32_t cx, uint32_t cy, uint32_t tile, float sq[4])
{
    const TrnLodNode& n = *TrnLodNodeGet(tile);
    sq[0] = Left(t) + kCell * float(cx * 32 + n.x);
    sq[3] = Top(t) - kCell * float(cy * 32 + n.y);
    sq[2] = sq[0] + kCell * float(n.size);
    sq[1] = sq[3] - kCell * float(n.size);
}

void PushTiles(uint32_t tile, uint16_t* stack, uint32_t* depth)
{
    for (uint32_t k = 4; k >= 1; --k)
        stack[(*depth)++] = uint16_t(4 * tile + k);
}

// The full grid's cells of a chunk meeting the shape: both triangles of each.
void CollectCells(const ITerrain* t, uint32_t cx, uint32_t cy, const OverlayShape& shape, TArray<Vec3>* out)
{
    uint16_t stack[64];
    uint32_t depth = 0;
    PushTiles(0, stack, &depth);
    while (depth) {
        const uint32_t tile = stack[--depth];
        float sq[4];
        TileWorld(t, cx, cy, tile, sq);
        if (!shape.MeetsSquare(sq[0], sq[1], sq[2], sq[3]))
            continue;
        const TrnLodNode& n = *TrnLodNodeGet(tile);
        if (n.size >= 2) {
            PushTiles(tile, stack, &depth);
            continue;
        }
        const uint32_t c = cx * 32 + n.x, r = cy * 32 + n.y;
        auto vertex = [&](uint32_t i, uint32_t j) {
            return Vec3{Left(t) + kCell * float(i), Top(t) - kCell * float(j), TrnVertexHeight(t, i, j)};
        };
        const Vec3 six[6] = {vertex(c, r),         vertex(c + 1, r), vertex(c, r + 1),
                             vertex(c + 1, r + 1), vertex(c + 1, r), vertex(c, r + 1)};
        out->Append(six, 6);
    }
}

// The drawn triangles of a chunk meeting the shape.
void CollectDrawn(const ITerrain* t, const TrnChunkRec* rec, const OverlayShape& shape, TArray<Vec3>* out)
{
    uint16_t tiles[64];
    uint16_t tris[64];
    auto keepTile = [&](uint32_t tile) {
        float sq[4];
        TileWorld(t, rec->cx, rec->cy, tile, sq);
        return shape.MeetsSquare(sq[0], sq[1], sq[2], sq[3]);
    };
    auto meets = [&](const Vec3 v[3]) { return shape.MeetsTriangle(v); };
    auto leaf = [&](const Vec3 v[3]) {
        if (shape.MeetsTriangle(v))
            out->Append(v, 3);
    };
    TrnQueryWalkDrawn(t, rec, tiles, tris, keepTile, meets, leaf);
}

// Collects the triangles of the chunks [cx0, cx1) x [cy0, cy1), narrowed to
// the update window, and replaces the geoset when their content changed.
void BuildOverlay(ITerrain* t, const OverlayShape* shape, const uint32_t range[4], HGrGeoset* geoset,
                  uint32_t* hash, uint32_t* changed)
{
    TArray<Vec3>& vertices = Overlay();
    vertices.Shrink(0);
    if (shape) {
        const uint32_t* w = t->update.window;
        const uint32_t cx0 = std::max(range[0], w[0]), cy0 = std::max(range[1], w[1]);
        const uint32_t cx1 = std::min(range[2], w[2]), cy1 = std::min(range[3], w[3]);
        for (uint32_t cy = cy0; cy < cy1; ++cy) {
            for (uint32_t cx = cx0; cx < cx1; ++cx) {
                if (const TrnChunkRec* rec = TrnQueryDrawnChunk(t, cx, cy))
                    CollectDrawn(t, rec, *shape, &vertices);
                else
                    CollectCells(t, cx, cy, *shape, &vertices);
            }
        }
    }
    const uint32_t n = vertices.Count();
    if (n == 0) {
        *hash = 0;
        HandleCloseSafe(*geoset);
        *geoset = nullptr;
        *changed = 1;
        return;
    }
    ED_ASSERT_MSG(n <= kMaxOverlayVertices, "TrnQueryLine: an overlay of more than 16383 vertices");
    const uint32_t h = HashKeyFromBytes(vertices.Data(), size_t(n) * sizeof(Vec3)) ^ n;
    if (h == *hash) {
        *changed = 0;
        return;
    }
    *hash = h;
    HandleCloseSafe(*geoset);
    *geoset = nullptr;
    TArray<uint32_t> indices;
    TrnOverlayIndices(n, &indices);
    if (GrGeosetCreate)
        *geoset = GrGeosetCreate(n, GR_FVF_POSITION, vertices.Data(), n,
                                 reinterpret_cast<const uint16_t*>(indices.Data()), 0);
    *changed = 1;
}

// The chunk range of a clipped world box: floor to ceil of its chunk
// coordinates.
void ChunkRange(const ITerrain* t, float x0, float y0, float x1, float y1, uint32_t range[4])
{
    range[0] = MathFloorToUInt((x0 - Left(t)) * kInvChunk);
    range[1] = MathFloorToUInt((Top(t) - y1) * kInvChunk);
    range[2] = std::min(MathCeilToUInt((x1 - Left(t)) * kInvChunk), t->chunksAcross);
    range[3] = std::min(MathCeilToUInt((Top(t) - y0) * kInvChunk), t->chunksDown);
}

void CheckTerrain(const ITerrain* t)
{
    ED_ASSERT(t);
    ED_ASSERT(t->busy == 0);
}

Vec3 Unit(float x, float y, float z)
{
    Vec3 out;
    Vec3NormalizeTo(&out, Vec3{x, y, z});
    return out;
}

}  // namespace

uint32_t TrnQueryLine(ITerrain* t, float x0, float y0, float x1, float y1, TArray<Vec3>* points)
{
    CheckTerrain(t);
    ED_ASSERT(points);
    TArray<Vec3>& scratch = Profile();
    scratch.Shrink(0);
    uint32_t result = 0;
    GridWalk walk;
    GridWalkInit(&walk, GridWalkRect{t->rect[0], t->rect[1], t->rect[2], t->rect[3]}, t->chunksAcross,
                 t->chunksDown);
    const bool finite = std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1);
    if (finite && GridWalkStartSegment(&walk, Vec2{x0, y0}, Vec2{x1, y1})) {
        result = 1;
        float z = 0.0f;
        TrnQuerySurfaceAltitude(t, walk.point.x, walk.point.y, 0.0f, &z);
        scratch.Add({walk.point.x, walk.point.y, z});
        Vec2 dir{x1 - x0, y1 - y0};
        Vec2Normalize(&dir, dir);
        do {
            const float px = walk.point.x, py = walk.point.y;
            const float length = (x1 - px) * dir.x + (y1 - py) * dir.y;
            const TrnChunkRec* rec = TrnQueryDrawnChunk(t, walk.column, walk.row);
            // A chunk without level-of-detail state gives the full grid's
            // profile, not a gap.
            WalkChunk(t, rec ? rec : FullChunk(walk.column, walk.row), px, py, dir, length, &scratch);
        } while (GridWalkStep(&walk));
        const uint32_t n = scratch.Count();
        for (uint32_t i = 0; i < n; ++i) {
            const Vec3& p = scratch[i];
            if (n > 2 && i + 1 < n) {
                const Vec3& q = scratch[i + 1];
                if (std::fabs(p.x - q.x) <= 0.1f && std::fabs(p.y - q.y) <= 0.1f && std::fabs(p.z - q.z) <= 0.1f)
                    continue;
            }
            points->Add(p);
        }
    }
    if (points->Count() < 2) {
        points->Shrink(0);
        points->Add({x0, y0, 0.0f});
        points->Add({x1, y1, 0.0f});
    }
    return result;
}

void TrnOverlayIndices(uint32_t n, TArray<uint32_t>* words)
{
    ED_ASSERT(n >= 1 && n <= kMaxOverlayVertices);
    words->Shrink(0);
    for (uint32_t k = 0; k < (n + 1) / 2; ++k)
        words->Add((2 * k) | (2 * k + 1) << 16);
}

void TrnBuildOverlayCircle(ITerrain* t, float x, float y, float radius, HGrGeoset* geoset, uint32_t* hash,
                           uint32_t* changed)
{
    CheckTerrain(t);
    ED_ASSERT(geoset && hash && changed);
    ED_ASSERT(radius >= 0.0f);
    CircleShape circle;
    circle.x = x;
    circle.y = y;
    circle.r = radius;
    circle.bx0 = std::max(x - radius, t->rect[0]);
    circle.by0 = std::max(y - radius, t->rect[1]);
    circle.bx1 = std::min(x + radius, t->rect[2]);
    circle.by1 = std::min(y + radius, t->rect[3]);
    uint32_t range[4] = {0, 0, 0, 0};
    const bool some = radius > 0.0f && std::isfinite(x) && std::isfinite(y) && circle.bx0 < circle.bx1 &&
                      circle.by0 < circle.by1;
    if (some)
        ChunkRange(t, circle.bx0, circle.by0, circle.bx1, circle.by1, range);
    BuildOverlay(t, some ? &circle : nullptr, range, geoset, hash, changed);
}

void TrnBuildOverlayQuad(ITerrain* t, const Vec2 corners[4], HGrGeoset* geoset, uint32_t* hash, uint32_t* changed)
{
    CheckTerrain(t);
    ED_ASSERT(corners && geoset && hash && changed);
    QuadShape quad;
    float bx0 = INFINITY, by0 = INFINITY, bx1 = -INFINITY, by1 = -INFINITY;
    bool finite = true;
    for (uint32_t k = 0; k < 4; ++k) {
        quad.c[k] = corners[k];
        finite = finite && std::isfinite(corners[k].x) && std::isfinite(corners[k].y);
        bx0 = std::min(bx0, corners[k].x);
        by0 = std::min(by0, corners[k].y);
        bx1 = std::max(bx1, corners[k].x);
        by1 = std::max(by1, corners[k].y);
    }
    bx0 = std::max(bx0, t->rect[0]);
    by0 = std::max(by0, t->rect[1]);
    bx1 = std::min(bx1, t->rect[2]);
    by1 = std::min(by1, t->rect[3]);
    uint32_t range[4] = {0, 0, 0, 0};
    const bool some = finite && bx0 < bx1 && by0 < by1;
    if (some)
        ChunkRange(t, bx0, by0, bx1, by1, range);
    BuildOverlay(t, some ? &quad : nullptr, range, geoset, hash, changed);
}

void TrnQuerySurfaceNormal(ITerrain* t, float x, float y, Vec3* normal)
{
    CheckTerrain(t);
    ED_ASSERT(normal);
    const float dx = std::clamp(x - t->rect[0], 0.0f, kCell * float(t->width));
    const float dy = std::clamp(t->rect[3] - y, 0.0f, kCell * float(t->height));
    const uint32_t c = std::min(MathFloorToUInt(dx * kInvCell), t->width - 1);
    const uint32_t r = std::min(MathFloorToUInt(dy * kInvCell), t->height - 1);
    const float fx = dx - kCell * float(c), fy = dy - kCell * float(r);
    const float h00 = TrnVertexHeight(t, c, r), h10 = TrnVertexHeight(t, c + 1, r);
    const float h01 = TrnVertexHeight(t, c, r + 1), h11 = TrnVertexHeight(t, c + 1, r + 1);
    if (fx + fy <= kCell)
        *normal = Unit(kCell * (h10 - h00), kCell * (h00 - h01), -9216.0f);
    else
        *normal = Unit(kCell * (h11 - h01), kCell * (h10 - h11), -9216.0f);
}

void TrnQueryAverageNormal(ITerrain* t, float x, float y, float radius, Vec3* normal)
{
    CheckTerrain(t);
    ED_ASSERT(normal);
    ED_ASSERT(radius >= 0.0f);
    if (radius < kCell) {
        TrnQuerySurfaceNormal(t, x, y, normal);
        return;
    }
    const float x0 = std::max(x - radius, t->rect[0]), x1 = std::min(x + radius, t->rect[2]);
    const float y0 = std::max(y - radius, t->rect[1]), y1 = std::min(y + radius, t->rect[3]);
    ED_ASSERT_MSG(x0 < x1 && y0 < y1, "TrnQueryLine: the disc of an average normal misses the terrain");
    uint32_t c0 = MathFloorToUInt((x0 - t->rect[0]) * kInvCell);
    uint32_t c1 = MathCeilToUInt((x1 - t->rect[0]) * kInvCell);
    uint32_t r0 = MathFloorToUInt((t->rect[3] - y1) * kInvCell);
    uint32_t r1 = MathCeilToUInt((t->rect[3] - y0) * kInvCell);
    c0 = std::max(c0, 1u);
    r0 = std::max(r0, 1u);
    c1 = std::min(c1, t->width - 1);
    r1 = std::min(r1, t->height - 1);
    if (c0 > c1 || r0 > r1) {
        TrnQuerySurfaceNormal(t, x, y, normal);
        return;
    }
    const float inv = 1.0f / (radius * radius);
    Vec3 sum{0.0f, 0.0f, 0.0f};
    for (uint32_t j = r0; j <= r1; ++j) {
        for (uint32_t i = c0; i <= c1; ++i) {
            const float vx = t->rect[0] + kCell * float(i) - x, vy = t->rect[3] - kCell * float(j) - y;
            const float w = 1.0f - (vx * vx + vy * vy) * inv;
            if (w < 0.0f)
                continue;
            const Vec3 n = Unit(TrnVertexHeight(t, i + 1, j) - TrnVertexHeight(t, i - 1, j),
                                TrnVertexHeight(t, i, j - 1) - TrnVertexHeight(t, i, j + 1), -192.0f);
            sum.x += w * n.x;
            sum.y += w * n.y;
            sum.z += w * n.z;
        }
    }
    Vec3NormalizeTo(normal, sum);
}

void TrnQueryLineRelease()
{
    delete g_overlay;
    g_overlay = nullptr;
}
