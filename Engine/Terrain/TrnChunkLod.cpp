// TrnChunkLod: node errors and analysis, the distance measure, the
// selection of split states, the triangulation with its stitching, and the
// index lists.
//
// Stitching invariants:
// - Inside a leaf node the bintree is conforming: a split triangle's base
//   neighbour (across its hypotenuse) inside the node is split too; a
//   triangle is only split once its parent is (ForceSplit makes both hold).
// - Across an edge between two leaves, in one chunk or in two, both sides
//   hold the same vertices. A split whose hypotenuse lies on its node's
//   border makes a vertex there; the leaf across that border is refined
//   until it holds the vertex too (Ensure), which may make further vertices
//   (a work list runs until it is empty). Refinement only ever adds splits,
//   so it ends.
// - Across chunk borders the vertices of a whole side are handed over by
//   edge records (chunk, side): TrnChunkApplyEdge makes every vertex of the
//   chunk's side a vertex of the neighbour's facing side; a neighbour that
//   gains a vertex on another side queues that side in turn. A decimated
//   chunk queues its sides both ways with every built neighbour, so a chunk
//   triangulated afresh takes over the vertices its neighbours already
//   hold, and they take over its own.
// - A near chunk holds the full state: every vertex of its square exists.
#include "Engine/Terrain/TrnChunkLod.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Mem.h"
#include "Engine/Terrain/TrnCreate.h"

namespace {

constexpr uint32_t kNone = 0xffff;
constexpr float kErrorSplit = 40.0f;

struct Tables {
    TrnLodNode nodes[TRN_BOX_ALL_NODES];
    TrnLodTri tris[TRN_NODE_TRIANGLES];
    uint16_t numbers[33 * 33];             // sample -> vertex number
    uint8_t positions[TRN_VERTEX_COUNT][2];   // vertex number -> (column, row)
    int16_t borderTri[4][33];              // triangle whose hypotenuse on that side has its middle there
};

uint32_t LevelOf(uint32_t n)
{
    return MathHighBit(n + 2) - 1;
}

// Curve patterns: children in visiting order and the patterns they take.
enum { kRoot, kA, kB, kC, kD };
const uint8_t kPatternOrder[5][4] = {{0, 1, 3, 2}, {2, 0, 1, 3}, {1, 3, 2, 0}, {2, 3, 1, 0}, {1, 0, 2, 3}};
const uint8_t kPatternChildren[5][4] = {{kA, kA, kB, kB}, {kC, kA, kA, kD}, {kD, kB, kB, kC}, {kA, kC, kC, kB},
                                        {kB, kD, kD, kA}};

Tables* BuildTables()
{
    Tables* t = new Tables;
    std::memset(t, 0, sizeof(*t));
    // Nodes: positions, sizes, edge masks, bintree offsets, curve order.
    uint8_t pattern[TRN_BOX_ALL_NODES] = {};
    t->nodes[0] = TrnLodNode{0, 0, 32, 15, 0, {}};
    pattern[0] = kRoot;
    for (uint32_t c = 0; c < TRN_BOX_ALL_NODES; ++c) {
        TrnLodNode& n = t->nodes[c];
        if (c > 0) {
            const TrnLodNode& p = t->nodes[(c - 1) / 4];
            const uint32_t k = (c - 1) % 4, half = p.size / 2u;
            n.x = uint8_t(p.x + (k % 2) * half);
            n.y = uint8_t(p.y + (k / 2) * half);
            n.size = uint8_t(half);
            n.offset = uint16_t(p.offset + k * 4 * half * half);
            n.edgeMask = uint8_t((n.x == 0 ? 1 : 0) | (n.x + half == 32 ? 2 : 0) | (n.y == 0 ? 4 : 0) |
                                 (n.y + half == 32 ? 8 : 0));
        }
        std::memcpy(n.order, kPatternOrder[pattern[c]], 4);
        if (c < TRN_BOX_SPLITTABLE)
            for (uint32_t i = 0; i < 4; ++i)
                pattern[4 * c + 1 + kPatternOrder[pattern[c]][i]] = kPatternChildren[pattern[c]][i];
    }
    // Triangles of a size-32 node.
    auto set = [&](uint32_t n, const uint8_t r[2], const uint8_t e1[2], const uint8_t e2[2]) {
        std::memcpy(t->tris[n].p[0], r, 2);
        std::memcpy(t->tris[n].p[1], e1, 2);
        std::memcpy(t->tris[n].p[2], e2, 2);
        t->tris[n].level = uint8_t(LevelOf(n));
    };
    const uint8_t c00[2] = {0, 0}, c10[2] = {32, 0}, c01[2] = {0, 32}, c11[2] = {32, 32};
    set(0, c00, c10, c01);
    set(1, c11, c01, c10);
    for (uint32_t n = 0; 2 * n + 3 < TRN_NODE_TRIANGLES; ++n) {
        const TrnLodTri tri = t->tris[n];
        const uint8_t m[2] = {uint8_t((tri.p[1][0] + tri.p[2][0]) / 2), uint8_t((tri.p[1][1] + tri.p[2][1]) / 2)};
        if (tri.level % 2 == 0) {
            set(2 * n + 2, m, tri.p[2], tri.p[0]);
            set(2 * n + 3, m, tri.p[0], tri.p[1]);
        } else {
            set(2 * n + 2, m, tri.p[0], tri.p[1]);
            set(2 * n + 3, m, tri.p[2], tri.p[0]);
        }
    }
    // Base neighbours and border hypotenuses.
    for (auto& side : t->borderTri)
        for (int16_t& v : side)
            v = -1;
    for (uint32_t n = 0; n < TRN_NODE_TRIANGLES; ++n) {
        TrnLodTri& tri = t->tris[n];
        tri.base = -1;
        tri.borderSide = 255;
        const uint8_t* a = tri.p[1];
        const uint8_t* b = tri.p[2];
        if (a[0] == b[0] && (a[0] == 0 || a[0] == 32))
            tri.borderSide = a[0] == 0 ? 0 : 1;
        else if (a[1] == b[1] && (a[1] == 0 || a[1] == 32))
            tri.borderSide = a[1] == 0 ? 2 : 3;
        // A border hypotenuse has its middle on a sample (levels 1 to 9).
        if (tri.borderSide != 255 && tri.level < 10) {
            const uint32_t pos = tri.borderSide < 2 ? (a[1] + b[1]) / 2u : (a[0] + b[0]) / 2u;
            ED_ASSERT(t->borderTri[tri.borderSide][pos] == -1);
            t->borderTri[tri.borderSide][pos] = int16_t(n);
        }
    }
    // Pairing by a sort of (level, hypotenuse) keys.
    std::vector<std::pair<uint64_t, uint32_t>> keys;
    for (uint32_t n = 0; n < TRN_NODE_TRIANGLES; ++n) {
        const TrnLodTri& tri = t->tris[n];
        if (tri.borderSide != 255)
            continue;
        uint32_t ka = tri.p[1][0] + 33u * tri.p[1][1], kb = tri.p[2][0] + 33u * tri.p[2][1];
        if (ka > kb)
            std::swap(ka, kb);
        keys.push_back({(uint64_t(tri.level) << 32) | (uint64_t(ka) << 16) | kb, n});
    }
    std::sort(keys.begin(), keys.end());
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
        if (keys[i].first == keys[i + 1].first) {
            t->tris[keys[i].second].base = int16_t(keys[i + 1].second);
            t->tris[keys[i + 1].second].base = int16_t(keys[i].second);
            ++i;
        }
    }
    // Vertex numbers, coarse to fine.
    for (uint16_t& v : t->numbers)
        v = kNone;
    uint32_t next = 0;
    auto number = [&](uint32_t col, uint32_t row) {
        uint16_t& v = t->numbers[row * 33 + col];
        if (v != kNone)
            return;
        v = uint16_t(next);
        t->positions[next][0] = uint8_t(col);
        t->positions[next][1] = uint8_t(row);
        ++next;
    };
    number(0, 32);
    number(0, 0);
    number(32, 0);
    number(32, 32);
    number(16, 16);
    for (uint32_t n = 6; n < TRN_NODE_TRIANGLES; ++n)
        number(t->tris[n].p[0][0], t->tris[n].p[0][1]);
    ED_ASSERT(next == TRN_VERTEX_COUNT);
    return t;
}

const Tables& T()
{
    static const Tables* tables = BuildTables();
    return *tables;
}

// ---- Bintree refinement ------------------------------------------------------

struct Work {
    uint16_t leaf;
    uint8_t x, y;   // a sample on the leaf's border
};

// One chunk's refinement under way: its state A, the work list and the
// chunk sides that gained vertices.
struct Refine {
    TrnChunkBox* box;
    std::vector<Work>* work;
    uint32_t sides;
};

std::vector<Work>& WorkList()
{
    static std::vector<Work> work;
    return work;
}

// The leaf holding the point (px, py) given in half samples (0 .. 64).
uint32_t FindLeaf(const TrnChunkBox* box, uint32_t px, uint32_t py)
{
    uint32_t c = 0;
    while (TrnBoxIsSplit(box, c)) {
        const TrnLodNode& n = T().nodes[c];
        const uint32_t k = (px > 2u * n.x + n.size ? 1u : 0u) + (py > 2u * n.y + n.size ? 2u : 0u);
        c = 4 * c + 1 + k;
    }
    return c;
}

// The vertex (x, y) of the node's border was made: the leaf across that
// border must hold it too.
void Across(Refine* r, const TrnLodNode& n, uint32_t x, uint32_t y)
{
    int32_t px = int32_t(2 * x), py = int32_t(2 * y);
    uint32_t side;
    if (x == n.x)
        side = 0, px -= 1;
    else if (x == n.x + n.size)
        side = 1, px += 1;
    else if (y == n.y)
        side = 2, py -= 1;
    else
        side = 3, py += 1;
    if (px < 0 || py < 0 || px > 64 || py > 64) {
        r->sides |= 1u << side;
        return;
    }
    r->work->push_back(Work{uint16_t(FindLeaf(r->box, uint32_t(px), uint32_t(py))), uint8_t(x), uint8_t(y)});
}

bool Split(const TrnChunkBox* box, uint32_t offset, uint32_t n)
{
    return TrnBoxTriExists(box, offset, 2 * n + 2) && TrnBoxTriExists(box, offset, 2 * n + 3);
}

// Splits triangle n of a leaf and whatever its conformity needs.
void ForceSplit(Refine* r, uint32_t leaf, uint32_t n)
{
    const TrnLodNode& node = T().nodes[leaf];
    const uint32_t off = node.offset;
    if (Split(r->box, off, n))
        return;
    ED_ASSERT_MSG(T().tris[n].level < 2 * (MathHighBit(node.size)), "TrnChunkLod: triangle cannot be split");
    if (!TrnBoxTriExists(r->box, off, n))
        ForceSplit(r, leaf, (n - 2) / 2);
    const int32_t b = T().tris[n].base;
    if (b >= 0 && !TrnBoxTriExists(r->box, off, uint32_t(b)))
        ForceSplit(r, leaf, (uint32_t(b) - 2) / 2);
    TrnBoxTriSet(r->box, off, 2 * n + 2);
    TrnBoxTriSet(r->box, off, 2 * n + 3);
    if (b >= 0) {
        TrnBoxTriSet(r->box, off, 2 * uint32_t(b) + 2);
        TrnBoxTriSet(r->box, off, 2 * uint32_t(b) + 3);
        return;
    }
    // The new vertex lies on the node's border.
    const TrnLodTri& tri = T().tris[n];
    const uint32_t shift = 5 - MathHighBit(node.size);
    const uint32_t mx = (uint32_t(tri.p[1][0]) + tri.p[2][0]) / 2, my = (uint32_t(tri.p[1][1]) + tri.p[2][1]) / 2;
    Across(r, node, node.x + (mx >> shift), node.y + (my >> shift));
}

// Makes the border sample (x, y) of a leaf one of its vertices.
void Ensure(Refine* r, uint32_t leaf, uint32_t x, uint32_t y)
{
    const TrnLodNode& n = T().nodes[leaf];
    const uint32_t lx = x - n.x, ly = y - n.y;
    uint32_t side, pos;
    if (lx == 0)
        side = 0, pos = ly;
    else if (lx == n.size)
        side = 1, pos = ly;
    else if (ly == 0)
        side = 2, pos = lx;
    else
        side = 3, pos = lx;
    if (pos == 0 || pos == n.size)
        return;   // a corner
    ED_ASSERT(lx <= n.size && ly <= n.size && n.size > 1);
    const int16_t tri = T().borderTri[side][pos << (5 - MathHighBit(n.size))];
    ED_ASSERT(tri >= 0);
    ForceSplit(r, leaf, uint32_t(tri));
}

void RunWork(Refine* r)
{
    while (!r->work->empty()) {
        const Work w = r->work->back();
        r->work->pop_back();
        Ensure(r, w.leaf, w.x, w.y);
    }
}

// Clears a leaf's bintree range and makes its two halves.
void ResetLeaf(TrnChunkBox* box, uint32_t leaf)
{
    const TrnLodNode& n = T().nodes[leaf];
    const uint32_t bits = 4u * n.size * n.size;
    for (uint32_t b = n.offset; b < n.offset + bits; ++b)
        box->bintree[b >> 3] = uint8_t(box->bintree[b >> 3] & ~(1u << (b & 7)));
    TrnBoxTriSet(box, n.offset, 0);
    TrnBoxTriSet(box, n.offset, 1);
}

bool IsFull(const TrnChunkBox* box)
{
    return box->hash == TRN_BOX_FULL_HASH;
}

bool Built(const TrnChunkRec* rec)
{
    return rec && (rec->flags & TRN_CHUNK_BUILT);
}

void ListForDecimation(ITerrain* t, TrnChunkRec* rec)
{
    if (rec->flags & TRN_CHUNK_LOD_LISTED)
        return;
    rec->flags |= TRN_CHUNK_LOD_LISTED;
    t->update.changed.Add(TrnChunkPos{rec->cx, rec->cy});
}

// Queues an edge record: the chunk's vertices of a side go to the built
// neighbour there, once per side until it is applied.
void QueueEdge(ITerrain* t, TrnChunkRec* rec, uint32_t side)
{
    if (!Built(rec->neighbours[side]) || (rec->queuedSides & (1u << side)))
        return;
    rec->queuedSides = uint8_t(rec->queuedSides | (1u << side));
    t->update.edges.Add(TrnEdgeRec{rec->cx, rec->cy, side});
}

void SideVerticesOf(const TrnChunkBox* box, uint32_t c, uint32_t side, uint64_t* mask)
{
    const TrnLodNode& n = T().nodes[c];
    if (TrnBoxIsSplit(box, c)) {
        for (uint32_t k = 0; k < 4; ++k)
            if (T().nodes[4 * c + 1 + k].edgeMask & (1u << side))
                SideVerticesOf(box, 4 * c + 1 + k, side, mask);
        return;
    }
    const uint32_t start = side < 2 ? n.y : n.x;
    *mask |= (uint64_t(1) << start) | (uint64_t(1) << (start + n.size));
    if (n.size == 1 || !TrnBoxTriExists(box, n.offset, 0))
        return;
    const uint32_t shift = 5 - MathHighBit(n.size);
    for (uint32_t pos = 1; pos < n.size; ++pos) {
        const int16_t tri = T().borderTri[side][pos << shift];
        if (Split(box, n.offset, uint32_t(tri)))
            *mask |= uint64_t(1) << (start + pos);
    }
}

}  // namespace

const TrnLodNode* TrnLodNodeGet(uint32_t node)
{
    ED_ASSERT_MSG(node < TRN_BOX_ALL_NODES, "TrnChunkLod: invalid node");
    return &T().nodes[node];
}

const TrnLodTri* TrnLodTriGet(uint32_t n)
{
    ED_ASSERT(n < TRN_NODE_TRIANGLES);
    return &T().tris[n];
}

uint16_t TrnLodVertexNumber(uint32_t column, uint32_t row)
{
    ED_ASSERT(column <= 32 && row <= 32);
    return T().numbers[row * 33 + column];
}

void TrnLodVertexPos(uint32_t number, uint32_t* column, uint32_t* row)
{
    ED_ASSERT(number < TRN_VERTEX_COUNT);
    *column = T().positions[number][0];
    *row = T().positions[number][1];
}

uint8_t TrnNodeError(const float* h, uint32_t x, uint32_t y, uint32_t s)
{
    const float w = 96.0f * float(s);
    const float h00 = h[y * 33 + x], h10 = h[y * 33 + x + s], h01 = h[(y + s) * 33 + x],
                h11 = h[(y + s) * 33 + x + s];
    const Vec3 A{0.0f, 0.0f, h00}, B{w, 0.0f, h10}, D{0.0f, -w, h01}, E{w, -w, h11};
    auto sub = [](const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; };
    auto cross = [](const Vec3& a, const Vec3& b) {
        return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    auto dot = [](const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    auto unit = [&](const Vec3& v) {
        const float k = MathFastRSqrt(dot(v, v));
        return Vec3{v.x * k, v.y * k, v.z * k};
    };
    const Vec3 n1 = unit(cross(sub(D, B), sub(A, B)));
    const float d1 = -dot(n1, A);
    const Vec3 n2 = unit(cross(sub(E, B), sub(D, B)));
    const float d2 = -dot(n2, D);
    float sum = 0.0f;
    for (uint32_t j = 0; j <= s; ++j) {
        for (uint32_t i = 0; i <= s; ++i) {
            const Vec3 p{96.0f * float(i), -96.0f * float(j), h[(y + j) * 33 + x + i]};
            const float d = i + j <= s ? dot(n1, p) + d1 : dot(n2, p) + d2;
            sum += d * d;
        }
    }
    const float e = 4.0f * MathFastSqrt(sum) * MathFastRecip(float((s + 1) * (s + 1)));
    return e >= 255.0f ? 255 : uint8_t(MathRoundToUInt(e));
}

void TrnChunkAnalyseHeights(TrnChunkRec* rec, const float* h)
{
    uint8_t* errors = rec->nodeErrors;
    for (uint32_t c = 0; c < TRN_BOX_SPLITTABLE; ++c) {
        const TrnLodNode& n = T().nodes[c];
        errors[c] = TrnNodeError(h, n.x, n.y, n.size);
    }
    uint16_t vertex[TRN_BOX_SPLITTABLE];
    float low[TRN_BOX_SPLITTABLE];
    float largest = -INFINITY, smallest = INFINITY;
    for (uint32_t c = 85; c < TRN_BOX_SPLITTABLE; ++c) {
        const TrnLodNode& n = T().nodes[c];
        float best = INFINITY;
        uint16_t v = 0;
        for (uint32_t j = 0; j <= 2; ++j) {
            for (uint32_t i = 0; i <= 2; ++i) {
                const float z = h[(n.y + j) * 33 + n.x + i];
                largest = std::max(largest, z);
                smallest = std::min(smallest, z);
                if (z < best) {
                    best = z;
                    v = TrnLodVertexNumber(n.x + i, n.y + j);
                }
            }
        }
        vertex[c] = v;
        low[c] = best;
    }
    for (uint32_t c = 85; c-- > 0;) {
        uint32_t pick = 4 * c + 1;
        for (uint32_t k = 4 * c + 2; k <= 4 * c + 4; ++k)
            if (low[k] < low[pick])
                pick = k;
        vertex[c] = vertex[pick];
        low[c] = low[pick];
    }
    std::memcpy(rec->nodeData, vertex, sizeof(vertex));
    rec->largest = largest;
    rec->smallest = smallest;
}

void TrnChunkAnalyse(ITerrain* t, TrnChunkRec* rec)
{
    ED_ASSERT(t && rec);
    float h[33 * 33];
    for (uint32_t j = 0; j <= 32; ++j)
        for (uint32_t i = 0; i <= 32; ++i)
            h[j * 33 + i] = TrnGridGet(&t->maps.heights, rec->cx * 32 + i, rec->cy * 32 + j);
    TrnChunkAnalyseHeights(rec, h);
}

float TrnLodDistance(const float camera[3], const float point[3])
{
    const float dx = point[0] - camera[0], dy = point[1] - camera[1], dz = point[2] - camera[2];
    const float q = dx * dx + dy * dy + dz * dz;
    const float d = MathFastSqrt(q);
    return (q * q * 1e-13f + d) * 0.0002f;
}

bool TrnChunkSelect(TrnChunkRec* rec, const float camera[3], uint32_t* changedSides)
{
    TrnChunkBox* a = &rec->boxA;
    const TrnChunkBox* b = &rec->boxB;
    const float corners[4][3] = {{rec->x, rec->y, rec->corners[0]},
                                 {rec->x + 3072.0f, rec->y, rec->corners[1]},
                                 {rec->x, rec->y - 3072.0f, rec->corners[2]},
                                 {rec->x + 3072.0f, rec->y - 3072.0f, rec->corners[3]}};
    float L[4];
    for (uint32_t i = 0; i < 4; ++i)
        L[i] = TrnLodDistance(camera, corners[i]);
    TrnBoxResetRoot(a);
    uint32_t sides = 0;
    const uint8_t* errors = rec->nodeErrors;
    auto error = [&](uint32_t node) { return node < TRN_BOX_SPLITTABLE ? uint32_t(errors[node]) : 0u; };
    uint16_t stack[64];
    uint32_t depth = 0;
    stack[depth++] = 0;
    while (depth) {
        const uint32_t c = stack[--depth];
        const TrnLodNode& n = T().nodes[c];
        const uint32_t s = n.size;
        const float u = float(n.x) / 32.0f, v0 = float(n.y) / 32.0f;
        const float top = L[0] + u * (L[1] - L[0]);
        const float bottom = L[2] + u * (L[3] - L[2]);
        const float v = top + v0 * (bottom - top);
        const float scaled = std::floor(v * 0.6666667f);
        const uint32_t e = scaled <= 0.0f ? 0u : scaled >= 1073741824.0f ? 1073741824u : uint32_t(scaled);
        uint32_t f = 1u << MathHighBit(2 * e + 1);
        f = std::min(f, s);
        uint32_t q = c;
        for (uint32_t size = s; size > f; size /= 2)
            q = 4 * q + 1;
        while (f < s) {
            const uint32_t p = (q - 1) / 4;
            bool pass = true;
            for (uint32_t k = 4 * p + 1; k <= 4 * p + 4; ++k)
                if (error(k) > error(p) || error(p) - error(k) > 6)
                    pass = false;
            if (!pass)
                break;
            q = p;
            f *= 2;
        }
        if (f == s && float(error(q)) > kErrorSplit)
            f /= 2;
        if (f >= s) {
            if (TrnBoxIsSplit(b, c))
                sides |= n.edgeMask;
            continue;
        }
        TrnBoxSplit(a, c);
        if (!TrnBoxIsSplit(b, c))
            sides |= n.edgeMask;
        if (s > 2)
            for (uint32_t k = 4; k >= 1; --k)
                stack[depth++] = uint16_t(4 * c + k);
    }
    *changedSides = sides;
    return a->leafCount != b->leafCount || a->hash != b->hash;
}

void TrnChunkPredecimate(ITerrain* t, TrnChunkRec* rec, const float camera[3])
{
    ED_ASSERT(t && rec && Built(rec));
    TrnChunkBox* a = &rec->boxA;
    TrnChunkBox* b = &rec->boxB;
    TrnBoxCopy(b, a);
    TrnBoxMoveLeaves(b, a);
    bool changed;
    uint32_t sides = 0;
    if (rec->flags & TRN_CHUNK_NEAR) {
        TrnBoxSetFull(a);
        changed = b->hash != TRN_BOX_FULL_HASH;
        sides = changed ? 15u : 0u;
        changed = changed || a->leafCount != b->leafCount;
    } else {
        changed = TrnChunkSelect(rec, camera, &sides);
    }
    if (rec->flags & TRN_CHUNK_CHANGED) {
        changed = true;
        rec->flags &= ~TRN_CHUNK_CHANGED;
    }
    if (rec->flags & TRN_CHUNK_ALL_SIDES)
        sides = 15;
    if (changed) {
        rec->box = b;   // drawn until the new triangles are built
        ListForDecimation(t, rec);
    } else {
        TrnBoxMoveLeaves(a, b);
    }
    for (uint32_t s = 0; s < 4; ++s) {
        TrnChunkRec* n = rec->neighbours[s];
        if ((sides & (1u << s)) && Built(n) && !(n->flags & TRN_CHUNK_LOD_LISTED))
            ListForDecimation(t, n);
    }
}

void TrnChunkDecimate(ITerrain* t, TrnChunkRec* rec)
{
    ED_ASSERT(t && rec);
    TrnChunkBox* a = &rec->boxA;
    TrnBoxBuildLeaves(a);
    if (!(rec->flags & TRN_CHUNK_NEAR) && !IsFull(a)) {
        TrnBoxForLeaves(a, [&](uint16_t leaf) { ResetLeaf(a, leaf); });
        // Every leaf corner lying inside the edge of a larger leaf becomes a
        // vertex of that leaf.
        Refine r{a, &WorkList(), 0};
        r.work->clear();
        TrnBoxForLeaves(a, [&](uint16_t leaf) {
            const TrnLodNode& n = T().nodes[leaf];
            for (uint32_t corner = 0; corner < 4; ++corner) {
                const uint32_t x = n.x + (corner & 1) * n.size, y = n.y + (corner >> 1) * n.size;
                for (uint32_t d = 0; d < 4; ++d) {
                    const int32_t px = int32_t(2 * x) + ((d & 1) ? 1 : -1);
                    const int32_t py = int32_t(2 * y) + ((d & 2) ? 1 : -1);
                    if (px < 0 || py < 0 || px > 64 || py > 64)
                        continue;
                    const uint32_t other = FindLeaf(a, uint32_t(px), uint32_t(py));
                    if (other != leaf)
                        r.work->push_back(Work{uint16_t(other), uint8_t(x), uint8_t(y)});
                }
            }
        });
        RunWork(&r);
    }
    // Sides both ways with every built neighbour.
    for (uint32_t s = 0; s < 4; ++s) {
        TrnChunkRec* n = rec->neighbours[s];
        if (!Built(n))
            continue;
        QueueEdge(t, rec, s);
        QueueEdge(t, n, s ^ 1);
    }
    rec->box = a;
    rec->flags &= ~(TRN_CHUNK_LOD_LISTED | TRN_CHUNK_ALL_SIDES);
    TrnBoxFreeLeaves(&rec->boxB);
}

uint64_t TrnChunkSideVertices(const TrnChunkRec* rec, uint32_t side)
{
    ED_ASSERT(side < 4);
    const TrnChunkBox* a = &rec->boxA;
    if (IsFull(a))
        return (uint64_t(1) << 33) - 1;
    uint64_t mask = 0;
    SideVerticesOf(a, 0, side, &mask);
    return mask;
}

void TrnChunkApplyEdge(ITerrain* t, TrnChunkRec* rec, uint32_t side, TrnChunkRec* n)
{
    ED_ASSERT(t && rec && n && side < 4);
    rec->queuedSides = uint8_t(rec->queuedSides & ~(1u << side));
    TrnChunkBox* a = &n->boxA;
    // A full neighbour holds every vertex; one not triangulated yet takes
    // the side over when it is decimated.
    if (IsFull(a) || !TrnBoxTriExists(a, 0, 0))
        return;
    const uint64_t mask = TrnChunkSideVertices(rec, side);
    Refine r{a, &WorkList(), 0};
    r.work->clear();
    for (uint32_t k = 0; k <= 32; ++k) {
        if (!(mask & (uint64_t(1) << k)))
            continue;
        uint32_t x, y, px, py;
        switch (side) {
        case 0: x = 32, y = k, px = 63, py = 2 * k; break;   // the neighbour's right side
        case 1: x = 0, y = k, px = 1, py = 2 * k; break;
        case 2: x = k, y = 32, px = 2 * k, py = 63; break;   // its bottom side
        default: x = k, y = 0, px = 2 * k, py = 1; break;
        }
        r.work->push_back(Work{uint16_t(FindLeaf(a, px, py)), uint8_t(x), uint8_t(y)});
    }
    RunWork(&r);
    for (uint32_t s = 0; s < 4; ++s)
        if (r.sides & (1u << s))
            QueueEdge(t, n, s);
}

void TrnChunkBuildIndices(ITerrain* t, TrnChunkRec* rec)
{
    ED_ASSERT(t && rec);
    rec->flags &= ~TRN_CHUNK_INDEX_LISTED;
    // A list not handed over yet (two decimations in one generation) is
    // replaced.
    MemFree(rec->pendingIndices);
    rec->pendingIndices = nullptr;
    if (rec->flags & TRN_CHUNK_CELLS) {
        rec->indexCount = TRN_CELLS_INDEX_COUNT;
        rec->indexRange = 0;
        return;
    }
    const TrnChunkBox* a = &rec->boxA;
    uint16_t* out = static_cast<uint16_t*>(MemAlloc(2048 * 3 * sizeof(uint16_t), 0, "TrnChunkLod", __LINE__));
    uint32_t count = 0, range = 0;
    const Tables& tab = T();
    TrnBoxForLeaves(a, [&](uint16_t leaf) {
        const TrnLodNode& n = tab.nodes[leaf];
        const uint32_t shift = 5 - MathHighBit(n.size);
        const uint32_t maxLevel = 2 * MathHighBit(n.size);
        uint16_t stack[32];
        uint32_t depth = 0;
        stack[depth++] = 1;
        stack[depth++] = 0;
        while (depth) {
            const uint32_t k = stack[--depth];
            if (tab.tris[k].level < maxLevel && Split(a, n.offset, k)) {
                stack[depth++] = uint16_t(2 * k + 3);
                stack[depth++] = uint16_t(2 * k + 2);
                continue;
            }
            ED_ASSERT(count + 3 <= 2048 * 3);
            for (uint32_t v = 0; v < 3; ++v) {
                const uint16_t num = tab.numbers[(n.y + (tab.tris[k].p[v][1] >> shift)) * 33 + n.x +
                                                 (tab.tris[k].p[v][0] >> shift)];
                out[count++] = num;
                range = std::max<uint32_t>(range, num + 1u);
            }
        }
    });
    rec->pendingIndices = out;
    rec->indexCount = count;
    rec->indexRange = range;
}
