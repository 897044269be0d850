// TrnQuery: altitude under a disc, segment intersection, vertex grid
// conversions, surface words and the shadow test.
//
// The disc test works on one triangle at a time, translated so that the
// disc's centre is the origin. Its altitude candidates are the extreme
// points of the triangle's part of the disc, where the linear surface takes
// its smallest z: the triangle's vertices inside the disc, the points where
// its edges cross the rim, and the rim point where the triangle's plane is
// highest when that point lies inside the triangle.
#include "Engine/Terrain/TrnQuery.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Services/GridWalk.h"
#include "Engine/Terrain/TrnChunkLod.h"
#include "Engine/Terrain/TrnCreate.h"

// The graphics engine binds weakly (see the folder's CMakeLists.txt): without
// it no light texture is sampled and no point is in full shadow.
extern decltype(GrTextureSampleAlpha) GrTextureSampleAlpha __attribute__((weak));

namespace {

constexpr float kCell = 96.0f;
constexpr float kInvCell = 0.010416667f;
constexpr float kChunk = 3072.0f;
constexpr float kInvChunk = 0.00032552084f;
constexpr float kMaxSegment = 40000.0f;
constexpr uint32_t kAltitude = 1, kNormal = 2;

uint32_t g_walkedChunks = 0;

void CheckTerrain(const ITerrain* t)
{
    ED_ASSERT(t);
    ED_ASSERT(t->busy == 0);
}

float Left(const ITerrain* t) { return t->rect[0]; }
float Bottom(const ITerrain* t) { return t->rect[1]; }
float Right(const ITerrain* t) { return t->rect[2]; }
float Top(const ITerrain* t) { return t->rect[3]; }

float Cross2(float ax, float ay, float bx, float by)
{
    return ax * by - ay * bx;
}

Vec3 Sub(const Vec3& a, const Vec3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The triangle's normal (not unit) turned up: negative z.
Vec3 UpNormal(const Vec3 v[3])
{
    Vec3 n = Cross(Sub(v[1], v[0]), Sub(v[2], v[0]));
    if (n.z > 0.0f)
        n = {-n.x, -n.y, -n.z};
    return n;
}

// One edge of the disc test: the smallest z of the edge inside the circle of
// radius r around the origin (its ends inside it, the points where it
// crosses the rim) into *candidate; true when the edge meets the disc.
bool EdgePass(const Vec3& s, const Vec3& e, float r, float* candidate)
{
    const float rr = r * r;
    const float ss = s.x * s.x + s.y * s.y;
    const float ee = e.x * e.x + e.y * e.y;
    bool touched = false;
    // An end inside the disc is a point of the disc: it is a candidate even
    // when the edge leaves the disc (a peak inside a small disc).
    if (ss < rr) {
        *candidate = std::min(*candidate, s.z);
        touched = true;
    }
    if (ee < rr) {
        *candidate = std::min(*candidate, e.z);
        touched = true;
    }
    if (ss < rr && ee < rr)
        return true;
    const float dx = e.x - s.x, dy = e.y - s.y, dz = e.z - s.z;
    const float a = dx * dx + dy * dy;
    if (a == 0.0f)
        return touched;
    const float b = 2.0f * (s.x * dx + s.y * dy);
    const float c = ss - rr;
    const float disc = b * b - 4.0f * a * c;
    if (disc < 0.0f)
        return touched;
    const float root = std::sqrt(disc);
    const float roots[2] = {(-b + root) / (2.0f * a), (-b - root) / (2.0f * a)};
    for (float t : roots) {
        if (t >= 0.0f && t <= 1.0f) {
            *candidate = std::min(*candidate, s.z + t * dz);
            touched = true;
        }
    }
    return touched;
}

// The disc test of one triangle (vertices relative to the disc's centre):
// 1 when the triangle meets the disc, lowering *altitude (kAltitude) and
// adding the unit normal to *normals (kNormal).
uint32_t DiscTriangle(const Vec3 v[3], float r, uint32_t mode, float* altitude, Vec3* normals)
{
    float candidate = INFINITY;
    bool touched = false;
    for (uint32_t k = 0; k < 3; ++k)
        touched = EdgePass(v[k], v[(k + 1) % 3], r, &candidate) || touched;
    // No edge meets the disc: the disc lies wholly inside the triangle or
    // misses it.
    if (!touched && !TrnQueryInTriangle(v[0], v[1], v[2], 0.0f, 0.0f))
        return 0;
    const Vec3 n = UpNormal(v);
    if (mode & kAltitude) {
        float best = std::min(*altitude, candidate);
        if (n.x == 0.0f && n.y == 0.0f) {
            best = std::min(best, v[0].z);
        } else {
            // z = z(A) + g . (p - A); the rim point against the gradient is
            // the highest point of the plane on the circle.
            const float gx = -n.x / n.z, gy = -n.y / n.z;
            const float scale = r / std::sqrt(gx * gx + gy * gy);
            const float px = -gx * scale, py = -gy * scale;
            if (!touched || TrnQueryInTriangle(v[0], v[1], v[2], px, py))
                best = std::min(best, v[0].z + gx * (px - v[0].x) + gy * (py - v[0].y));
        }
        *altitude = best;
    }
    if (mode & kNormal) {
        Vec3 unit;
        Vec3NormalizeTo(&unit, n);
        normals->x += unit.x;
        normals->y += unit.y;
        normals->z += unit.z;
    }
    return 1;
}

// The disc of a query, the terrain-relative square it covers, and what the
// triangles found.
struct DiscQuery {
    float x, y, r;
    uint32_t mode;
    float altitude;
    Vec3 normals;
    uint32_t touched;
};

// Both triangles of cell (i, j) of the full grid.
void DiscCell(const ITerrain* t, DiscQuery* q, uint32_t i, uint32_t j)
{
    const float x0 = Left(t) + kCell * float(i) - q->x, x1 = x0 + kCell;
    const float y0 = Top(t) - kCell * float(j) - q->y, y1 = y0 - kCell;
    const float h00 = TrnVertexHeight(t, i, j), h10 = TrnVertexHeight(t, i + 1, j);
    const float h01 = TrnVertexHeight(t, i, j + 1), h11 = TrnVertexHeight(t, i + 1, j + 1);
    const Vec3 nw[3] = {{x0, y0, h00}, {x1, y0, h10}, {x0, y1, h01}};
    const Vec3 se[3] = {{x1, y1, h11}, {x0, y1, h01}, {x1, y0, h10}};
    q->touched |= DiscTriangle(nw, q->r, q->mode, &q->altitude, &q->normals);
    q->touched |= DiscTriangle(se, q->r, q->mode, &q->altitude, &q->normals);
}

// The cell range [c0, c1) x [r0, r1) under the disc's square clipped to the
// terrain; false when the clip is empty.
bool DiscCells(const ITerrain* t, float x, float y, float r, uint32_t cells[4])
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    const float x0 = std::max(x - r, Left(t)), x1 = std::min(x + r, Right(t));
    const float y0 = std::max(y - r, Bottom(t)), y1 = std::min(y + r, Top(t));
    if (!(x0 < x1) || !(y0 < y1))
        return false;
    cells[0] = MathFloorToUInt((x0 - Left(t)) * kInvCell);
    cells[1] = MathFloorToUInt((Top(t) - y1) * kInvCell);
    cells[2] = std::min(MathCeilToUInt((x1 - Left(t)) * kInvCell), t->width);
    cells[3] = std::min(MathCeilToUInt((Top(t) - y0) * kInvCell), t->height);
    return true;
}

// Stores the outputs of a disc query by the floor and no-contact rules.
uint32_t FinishDisc(const ITerrain* t, DiscQuery* q, float* altitude, Vec3* normal)
{
    uint32_t result = q->touched;
    Vec3 n{0.0f, 0.0f, 0.0f};
    if (result && normal)
        Vec3NormalizeTo(&n, q->normals);
    float a = q->altitude;
    if (altitude && (t->mapFlags & TRN_MAP_FLAG_FLOOR) && a > 0.0f) {
        a = 0.0f;
        n = {0.0f, 0.0f, -1.0f};
        result = 1;
    } else if (!result) {
        a = 0.0f;
    }
    if (altitude)
        *altitude = a;
    if (normal)
        *normal = n;
    return result;
}

// A disc beside the terrain: no contact, whatever the floor.
uint32_t MissDisc(float* altitude, Vec3* normal)
{
    if (altitude)
        *altitude = 0.0f;
    if (normal)
        *normal = {0.0f, 0.0f, 0.0f};
    return 0;
}

// A tile's world corners relative to the disc centre: (0, 0), (s, 0),
// (0, s), (s, s) samples from its corner.
void TileCorners(const ITerrain* t, const TrnChunkRec* rec, const TrnLodNode& node, float qx, float qy,
                 float corners[4][2], uint32_t cols[4], uint32_t rows[4])
{
    for (uint32_t k = 0; k < 4; ++k) {
        cols[k] = rec->cx * 32 + node.x + (k & 1) * node.size;
        rows[k] = rec->cy * 32 + node.y + (k >> 1) * node.size;
        corners[k][0] = Left(t) + kCell * float(cols[k]) - qx;
        corners[k][1] = Top(t) - kCell * float(rows[k]) - qy;
    }
}

// The drawn-surface disc test of one chunk: its tiles and triangles, walked
// with the scratch stacks. A tile wholly inside the disc gives its highest
// sample at once.
void DiscDrawnChunk(const ITerrain* t, const TrnChunkRec* rec, DiscQuery* q, uint16_t* tiles, uint16_t* tris)
{
    const float r = q->r, rr = r * r;
    auto keepTile = [&](uint32_t n) {
        const TrnLodNode& node = *TrnLodNodeGet(n);
        float corners[4][2];
        uint32_t cols[4], rows[4];
        TileCorners(t, rec, node, q->x, q->y, corners, cols, rows);
        uint32_t inside = 0;
        for (const auto& c : corners)
            inside += c[0] * c[0] + c[1] * c[1] < rr ? 1 : 0;
        if (inside == 4) {
            float h;
            if (node.size == 1) {
                h = INFINITY;
                for (uint32_t k = 0; k < 4; ++k)
                    h = std::min(h, TrnVertexHeight(t, cols[k], rows[k]));
            } else {
                uint16_t number;
                std::memcpy(&number, rec->nodeData + 2 * n, 2);
                uint32_t col, row;
                TrnLodVertexPos(number, &col, &row);
                h = TrnVertexHeight(t, rec->cx * 32 + col, rec->cy * 32 + row);
            }
            q->altitude = std::min(q->altitude, h);
            q->touched = 1;
            return false;
        }
        return inside != 0 ||
               !(corners[0][0] > r || corners[3][0] < -r || corners[3][1] > r || corners[0][1] < -r);
    };
    auto descend = [&](const Vec3 v[3]) {
        const float minX = std::min({v[0].x, v[1].x, v[2].x}) - q->x, maxX = std::max({v[0].x, v[1].x, v[2].x}) - q->x;
        const float minY = std::min({v[0].y, v[1].y, v[2].y}) - q->y, maxY = std::max({v[0].y, v[1].y, v[2].y}) - q->y;
        return minX <= r && maxX >= -r && minY <= r && maxY >= -r;
    };
    auto leaf = [&](const Vec3 w[3]) {
        Vec3 v[3];
        for (uint32_t k = 0; k < 3; ++k)
            v[k] = {w[k].x - q->x, w[k].y - q->y, w[k].z};
        q->touched |= DiscTriangle(v, r, q->mode, &q->altitude, &q->normals);
    };
    TrnQueryWalkDrawn(t, rec, tiles, tris, keepTile, descend, leaf);
}

// The plane test of the segment s..e against triangle v: the fraction of a
// hit from above, at least minimum.
bool PlaneHit(const Vec3 v[3], const Vec3& s, const Vec3& e, float minimum, float* fraction)
{
    const Vec3 n = UpNormal(v);
    const Vec3 d = Sub(e, s);
    if (n.x * d.x + n.y * d.y + n.z * d.z > 0.0f)
        return false;
    const float w = -(n.x * v[0].x + n.y * v[0].y + n.z * v[0].z);
    const float ds = n.x * s.x + n.y * s.y + n.z * s.z + w;
    const float de = n.x * e.x + n.y * e.y + n.z * e.z + w;
    if ((ds > 0.0f && de > 0.0f) || (ds < 0.0f && de < 0.0f))
        return false;
    const float f = ds == de ? 0.0f : ds / (ds - de);
    if (!(f >= minimum))
        return false;
    *fraction = f;
    return true;
}

// The cells of chunk (cx, cy) along the segment; true at the first hit.
bool SegmentChunk(const ITerrain* t, uint32_t cx, uint32_t cy, const Vec3& s, const Vec3& e, float minimum,
                  float* fraction)
{
    ++g_walkedChunks;
    const float x0 = Left(t) + kChunk * float(cx), y1 = Top(t) - kChunk * float(cy);
    GridWalk walk;
    GridWalkInit(&walk, GridWalkRect{x0, y1 - kChunk, x0 + kChunk, y1}, 32, 32);
    if (!GridWalkStartSegment(&walk, Vec2{s.x, s.y}, Vec2{e.x, e.y}))
        return false;
    const Vec3 d = Sub(e, s);
    do {
        const uint32_t i = cx * 32 + walk.column, j = cy * 32 + walk.row;
        const float cx0 = Left(t) + kCell * float(i), cx1 = cx0 + kCell;
        const float cy0 = Top(t) - kCell * float(j), cy1 = cy0 - kCell;
        const float h00 = TrnVertexHeight(t, i, j), h10 = TrnVertexHeight(t, i + 1, j);
        const float h01 = TrnVertexHeight(t, i, j + 1), h11 = TrnVertexHeight(t, i + 1, j + 1);
        const Vec3 nw[3] = {{cx0, cy0, h00}, {cx1, cy0, h10}, {cx0, cy1, h01}};
        const Vec3 se[3] = {{cx1, cy1, h11}, {cx0, cy1, h01}, {cx1, cy0, h10}};
        float f;
        if (PlaneHit(nw, s, e, minimum, &f)) {
            const float u = s.x + f * d.x - cx0, v = cy0 - (s.y + f * d.y);
            if (u >= 0.0f && v >= 0.0f && u + v <= kCell) {
                *fraction = f;
                return true;
            }
        }
        if (PlaneHit(se, s, e, minimum, &f)) {
            const float u = s.x + f * d.x - cx0, v = cy0 - (s.y + f * d.y);
            if (u <= kCell && v <= kCell && u + v >= kCell) {
                *fraction = f;
                return true;
            }
        }
    } while (GridWalkStep(&walk));
    return false;
}

uint32_t SegmentSearch(const ITerrain* t, const Vec3& s, const Vec3& e, float minimum, float* fraction)
{
    *fraction = 0.0f;
    if (!std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(s.z) || !std::isfinite(e.x) ||
        !std::isfinite(e.y) || !std::isfinite(e.z))
        return 0;
    GridWalk walk;
    GridWalkInit(&walk, GridWalkRect{Left(t), Bottom(t), Right(t), Top(t)}, t->chunksAcross, t->chunksDown);
    if (!GridWalkStartSegment(&walk, Vec2{s.x, s.y}, Vec2{e.x, e.y}))
        return 0;
    bool floorHit = false;
    float floorFraction = 0.0f;
    if (t->mapFlags & TRN_MAP_FLAG_FLOOR) {
        const Vec3 plane[3] = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}};
        float f;
        if (PlaneHit(plane, s, e, minimum, &f)) {
            const float hx = s.x + f * (e.x - s.x), hy = s.y + f * (e.y - s.y);
            floorHit = hx >= Left(t) && hx < Right(t) && hy >= Bottom(t) && hy < Top(t);
            floorFraction = f;
        }
    }
    const float lowX = std::min(s.x, e.x), highX = std::max(s.x, e.x);
    const float lowY = std::min(s.y, e.y), highY = std::max(s.y, e.y);
    const float lowZ = std::min(s.z, e.z), highZ = std::max(s.z, e.z);
    bool hit = false;
    float hitFraction = 0.0f;
    do {
        const uint32_t cx = walk.column, cy = walk.row;
        const float x0 = Left(t) + kChunk * float(cx), y1 = Top(t) - kChunk * float(cy);
        const TrnHeightBounds& b = t->maps.bounds[cx + cy * t->chunksAcross];
        const float zLow = std::min(b.lowest, b.highest), zHigh = std::max(b.lowest, b.highest);
        if (highX < x0 || lowX > x0 + kChunk || highY < y1 - kChunk || lowY > y1 || highZ < zLow || lowZ > zHigh)
            continue;
        if (SegmentChunk(t, cx, cy, s, e, minimum, &hitFraction)) {
            hit = true;
            break;
        }
    } while (GridWalkStep(&walk));
    if (hit && floorHit)
        *fraction = std::min(hitFraction, floorFraction);
    else if (hit)
        *fraction = hitFraction;
    else if (floorHit)
        *fraction = floorFraction;
    else
        return 0;
    return 1;
}

int32_t Nearest(float v)
{
    return MathRoundToInt(v);
}

}  // namespace

float TrnVertexHeight(const ITerrain* t, uint32_t column, uint32_t row)
{
    return TrnGridGet(&t->maps.heights, column, row);
}

TrnChunkRec* TrnQueryDrawnChunk(ITerrain* t, uint32_t cx, uint32_t cy)
{
    TrnChunkRec* rec = TrnChunkGet(&t->chunks, cx, cy);
    if (!rec || !(rec->flags & TRN_CHUNK_BUILT))
        return nullptr;
    TrnUpdateFlushChunk(t, rec, 3);
    // A chunk whose first triangulation has not run draws nothing yet.
    if (rec->flags & TRN_CHUNK_ALL_SIDES)
        return nullptr;
    return rec;
}

void TrnQueryTriangle(const ITerrain* t, const TrnChunkRec* rec, uint32_t node, uint32_t n, Vec3 out[3])
{
    const TrnLodNode& tile = *TrnLodNodeGet(node);
    const TrnLodTri& tri = *TrnLodTriGet(n);
    const uint32_t shift = 5 - MathHighBit(tile.size);
    for (uint32_t v = 0; v < 3; ++v) {
        const uint32_t col = rec->cx * 32 + tile.x + (tri.p[v][0] >> shift);
        const uint32_t row = rec->cy * 32 + tile.y + (tri.p[v][1] >> shift);
        out[v] = {Left(t) + kCell * float(col), Top(t) - kCell * float(row), TrnVertexHeight(t, col, row)};
    }
}

bool TrnQueryTriangleSplit(const TrnChunkRec* rec, uint32_t node, uint32_t n)
{
    const TrnLodNode& tile = *TrnLodNodeGet(node);
    // A triangle on the last level of its tile has no children.
    if (TrnLodTriGet(n)->level >= 2 * MathHighBit(tile.size))
        return false;
    return TrnBoxTriExists(rec->box, tile.offset, 2 * n + 2) && TrnBoxTriExists(rec->box, tile.offset, 2 * n + 3);
}

bool TrnQueryTileSplit(const TrnChunkRec* rec, uint32_t node)
{
    return TrnBoxIsSplit(rec->box, node);
}

bool TrnQueryInTriangle(const Vec3& a, const Vec3& b, const Vec3& c, float px, float py)
{
    const float o = Cross2(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y);
    const Vec3* v[3] = {&a, &b, &c};
    for (uint32_t k = 0; k < 3; ++k) {
        const Vec3& p = *v[k];
        const Vec3& q = *v[(k + 1) % 3];
        const float side = Cross2(q.x - p.x, q.y - p.y, px - p.x, py - p.y);
        if (o < 0.0f ? side > 0.0f : side < 0.0f)
            return false;
    }
    return true;
}

bool TrnQueryEdgeMeetsCircle(const Vec3& s, const Vec3& e, float r)
{
    const float dx = e.x - s.x, dy = e.y - s.y;
    const float a = dx * dx + dy * dy;
    if (a == 0.0f)
        return false;
    const float b = 2.0f * (s.x * dx + s.y * dy);
    const float c = s.x * s.x + s.y * s.y - r * r;
    const float disc = b * b - 4.0f * a * c;
    if (disc < 0.0f)
        return false;
    const float root = std::sqrt(disc);
    const float t0 = (-b - root) / (2.0f * a), t1 = (-b + root) / (2.0f * a);
    return (t0 >= 0.0f && t0 <= 1.0f) || (t1 >= 0.0f && t1 <= 1.0f);
}

uint32_t TrnQueryWalkedChunks()
{
    return g_walkedChunks;
}

uint32_t TrnQueryAltitude(ITerrain* t, float x, float y, float radius, float* altitude, Vec3* normal)
{
    CheckTerrain(t);
    ED_ASSERT(radius >= 0.0f);
    DiscQuery q{x, y, std::max(radius, 1.0f), (altitude ? kAltitude : 0) | (normal ? kNormal : 0), INFINITY,
                {0.0f, 0.0f, 0.0f}, 0};
    uint32_t cells[4];
    if (!DiscCells(t, x, y, q.r, cells))
        return MissDisc(altitude, normal);
    for (uint32_t j = cells[1]; j < cells[3]; ++j)
        for (uint32_t i = cells[0]; i < cells[2]; ++i)
            DiscCell(t, &q, i, j);
    return FinishDisc(t, &q, altitude, normal);
}

uint32_t TrnQuerySurfaceAltitude(ITerrain* t, float x, float y, float radius, float* altitude)
{
    CheckTerrain(t);
    ED_ASSERT(radius >= 0.0f);
    ED_ASSERT(altitude);
    DiscQuery q{x, y, std::max(radius, 1.0f), kAltitude, INFINITY, {0.0f, 0.0f, 0.0f}, 0};
    uint32_t cells[4];
    if (!DiscCells(t, x, y, q.r, cells))
        return MissDisc(altitude, nullptr);
    {
        uint16_t* tiles = static_cast<uint16_t*>(TrnQueryScratchBegin(0));
        uint16_t* tris = static_cast<uint16_t*>(TrnQueryScratchBegin(1));
        const uint32_t cx0 = cells[0] >> 5, cy0 = cells[1] >> 5;
        const uint32_t cx1 = (cells[2] + 31) >> 5, cy1 = (cells[3] + 31) >> 5;
        for (uint32_t cy = cy0; cy < cy1; ++cy) {
            for (uint32_t cx = cx0; cx < cx1; ++cx) {
                if (const TrnChunkRec* rec = TrnQueryDrawnChunk(t, cx, cy)) {
                    DiscDrawnChunk(t, rec, &q, tiles, tris);
                    continue;
                }
                const uint32_t j0 = std::max(cells[1], cy * 32), j1 = std::min(cells[3], cy * 32 + 32);
                const uint32_t i0 = std::max(cells[0], cx * 32), i1 = std::min(cells[2], cx * 32 + 32);
                for (uint32_t j = j0; j < j1; ++j)
                    for (uint32_t i = i0; i < i1; ++i)
                        DiscCell(t, &q, i, j);
            }
        }
        TrnQueryScratchEnd(1);
        TrnQueryScratchEnd(0);
    }
    return FinishDisc(t, &q, altitude, nullptr);
}

uint32_t TrnIntersectSegment(ITerrain* t, const Vec3& start, const Vec3& direction, float* distance)
{
    ED_ASSERT(t && distance);
    CheckTerrain(t);
    const float length = std::min(*distance, kMaxSegment);
    const Vec3 end{start.x + direction.x * length, start.y + direction.y * length, start.z + direction.z * length};
    float fraction;
    if (!SegmentSearch(t, start, end, 0.0f, &fraction))
        return 0;
    *distance = length * fraction;
    return 1;
}

uint32_t TrnIntersectSegmentFraction(ITerrain* t, const Vec3& start, const Vec3& end, float* fraction)
{
    ED_ASSERT(t && fraction);
    CheckTerrain(t);
    return SegmentSearch(t, start, end, 0.0f, fraction);
}

void TrnGetGridUnit(const ITerrain* t, uint32_t kind, float size[2])
{
    ED_ASSERT(t && size);
    ED_ASSERT(kind <= 1);
    size[0] = size[1] = kind == 0 ? kChunk : kCell;
}

void TrnGetVertexRect(const ITerrain* t, uint32_t rect[4])
{
    ED_ASSERT(t && rect);
    rect[0] = rect[1] = 0;
    rect[2] = t->width + 1;
    rect[3] = t->height + 1;
}

uint32_t TrnRectToVertexRect(const ITerrain* t, const float rect[4], uint32_t step, uint32_t out[4],
                             uint32_t centre[2], uint32_t size[2])
{
    ED_ASSERT(t && rect && out);
    ED_ASSERT(rect[2] >= rect[0] && rect[3] >= rect[1]);
    ED_ASSERT(step != 0 && (step & (step - 1)) == 0);
    const float hx = (rect[2] - rect[0]) * 0.5f, hy = (rect[3] - rect[1]) * 0.5f;
    const float cx = float(Nearest((rect[0] + hx) * kInvCell)) * kCell;
    const float cy = float(Nearest((rect[1] + hy) * kInvCell)) * kCell;
    if (size) {
        size[0] = uint32_t(Nearest((cx + hx) * kInvCell) - Nearest((cx - hx) * kInvCell) + 1);
        size[1] = uint32_t(Nearest((cy + hy) * kInvCell) - Nearest((cy - hy) * kInvCell) + 1);
    }
    if (centre) {
        centre[0] = uint32_t(Nearest((cx - Left(t)) * kInvCell));
        centre[1] = uint32_t(Nearest((Top(t) - cy) * kInvCell));
    }
    const float x0 = std::max(cx - hx, Left(t)), x1 = std::min(cx + hx, Right(t));
    const float y0 = std::max(cy - hy, Bottom(t)), y1 = std::min(cy + hy, Top(t));
    // A square beside the terrain clips to nothing.
    if (x0 > x1 || y0 > y1) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return 0;
    }
    int32_t first[2] = {Nearest((x0 - Left(t)) * kInvCell), Nearest((Top(t) - y1) * kInvCell)};
    int32_t end[2] = {Nearest((x1 - Left(t)) * kInvCell) + 1, Nearest((Top(t) - y0) * kInvCell) + 1};
    if (step > 1) {
        const int32_t mask = ~int32_t(step - 1);
        const int32_t limit[2] = {int32_t(t->width), int32_t(t->height)};
        for (uint32_t k = 0; k < 2; ++k) {
            first[k] &= mask;
            end[k] = std::min((end[k] + int32_t(step) - 1) & mask, limit[k]);
        }
    }
    out[0] = uint32_t(first[0]);
    out[1] = uint32_t(first[1]);
    out[2] = uint32_t(end[0]);
    out[3] = uint32_t(end[1]);
    return first[0] < end[0] && first[1] < end[1] ? 1 : 0;
}

uint32_t TrnPointToVertex(const ITerrain* t, float x, float y, uint32_t vertex[2])
{
    ED_ASSERT(t && vertex);
    const float dx = x - Left(t), dy = Top(t) - y;
    if (!(dx >= -48.0f && dx < kCell * float(t->width) + 48.0f && dy >= -48.0f &&
          dy < kCell * float(t->height) + 48.0f))
        return 0;
    vertex[0] = uint32_t(std::max(Nearest(dx * kInvCell), 0));
    vertex[1] = uint32_t(std::max(Nearest(dy * kInvCell), 0));
    return 1;
}

uint32_t TrnGetVertexSurface(ITerrain* t, uint32_t column, uint32_t row)
{
    ED_ASSERT(t);
    ED_ASSERT(column <= t->width && row <= t->height);
    TrnByteIter it;
    TrnQuerySurfaceIndexMap(&it, t, column, row, column + 1, row + 1);
    const uint32_t index = *it.current;
    const uint32_t count = t->maps.surfaceWords.Count();
    // The index map comes from the map file: an index past the table is
    // logged and reads as 0 instead of ending the client.
    if (index >= count) {
        LogMsg(LOG_LEVEL_ERROR, "Terrain: vertex (%u, %u) has surface %u of %u; reading surface 0", column, row, index, count);
        return 0;
    }
    return t->maps.surfaceWords[index];
}

const uint32_t* TrnGetSurfaceTable(const ITerrain* t, uint32_t* count)
{
    ED_ASSERT(t && count);
    *count = t->maps.surfaceWords.Count();
    return t->maps.surfaceWords.Data();
}

uint32_t TrnIsPointInShadow(ITerrain* t, float x, float y)
{
    CheckTerrain(t);
    if (!(x >= Left(t) && x < Right(t) && y >= Bottom(t) && y < Top(t)))
        return 0;
    const float fx = (x - Left(t)) * kInvChunk, fy = (Top(t) - y) * kInvChunk;
    const uint32_t cx = std::min(MathFloorToUInt(fx), t->chunksAcross - 1);
    const uint32_t cy = std::min(MathFloorToUInt(fy), t->chunksDown - 1);
    uint32_t level = 0;
    HGrTexture texture = TrnTexGetChunkLightTexture(t, cx * 32, cy * 32, &level);
    if (!texture)
        return 0;
    // The light image at the sampled level is 64 x 64 texels (32 x 32 at
    // texture level 3).
    const uint32_t sampled = level > 1 ? 0 : 2 - level;
    const uint8_t alpha = GrTextureSampleAlpha ? GrTextureSampleAlpha(texture, fx - float(cx), fy - float(cy), sampled) : 0;
    HandleClose(texture);
    return alpha == 255 ? 1 : 0;
}
