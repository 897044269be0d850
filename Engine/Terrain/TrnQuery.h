// TrnQuery: the geometric questions asked of the terrain: the altitude (and
// normal) under a disc, the first point where a segment meets the terrain,
// the conversions between world positions and the vertex grid, the surface
// word of a vertex and the full-shadow state of a position.
//
// Every query splits cell (i, j) along the diagonal from vertex (i + 1, j) to
// vertex (i, j + 1): the north-west triangle {(i, j), (i + 1, j), (i, j + 1)}
// and the south-east triangle {(i + 1, j), (i + 1, j + 1), (i, j + 1)}.
// Vertex (i, j) lies at (left + 96 i, top - 96 j). Altitudes are z values
// (z grows downwards), so the altitude under a disc is the smallest z of the
// surface inside it, and up normals have a negative z.
//
// The queries are read-only on the terrain's data and run on the thread that
// owns the map; each asserts that no terrain update is under way (busy 0).
// The drawn-surface query may complete one chunk's pending level-of-detail
// change first. Tree walks use the terrain's query scratch slots 0 and 1 as
// stacks, so they neither recurse nor allocate.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"

struct ITerrain;
struct TrnChunkRec;

// Altitude (smallest z) of the terrain under the disc (x, y, radius >= 0; a
// radius below 1 counts as 1) and the unit average normal of the triangles
// it touches. 1 when the disc touches the terrain (or, with the floor flag
// and an altitude wanted, the floor at 0); otherwise 0 with the altitude 0.
uint32_t TrnQueryAltitude(ITerrain* terrain, float x, float y, float radius, float* altitude, Vec3* normal);
// The same rule, measured on the triangles the chunks draw now (chunks
// without level-of-detail state on the full grid).
uint32_t TrnQuerySurfaceAltitude(ITerrain* terrain, float x, float y, float radius, float* altitude);

// 1 and the distance to the first hit (distance x fraction: a length for a
// unit direction) of the segment from start along direction for *distance
// (at most 40000); 0 with *distance untouched.
uint32_t TrnIntersectSegment(ITerrain* terrain, const Vec3& start, const Vec3& direction, float* distance);
// 1 and the fraction of start..end at the first hit; 0 with the fraction 0.
// Only surfaces faced from above are hit; with the floor flag the plane z = 0
// counts inside the terrain rectangle.
uint32_t TrnIntersectSegmentFraction(ITerrain* terrain, const Vec3& start, const Vec3& end, float* fraction);

// Kind 0: a chunk's size (3072, 3072); kind 1: a cell's (96, 96).
void TrnGetGridUnit(const ITerrain* terrain, uint32_t kind, float size[2]);
// {0, 0, cells across + 1, cells down + 1}.
void TrnGetVertexRect(const ITerrain* terrain, uint32_t rect[4]);
// The vertices of a world rectangle {x0, y0, x1, y1} centred on a vertex,
// clipped to the grid, with a power-of-two step (first vertices and ends on
// multiples of it); the optional centre vertex and the size in vertices
// before clipping. 1 when the vertex rectangle is not empty.
uint32_t TrnRectToVertexRect(const ITerrain* terrain, const float rect[4], uint32_t step, uint32_t out[4],
                             uint32_t centre[2], uint32_t size[2]);
// 1 and the nearest vertex of a point within half a cell of the grid; 0
// with the output untouched.
uint32_t TrnPointToVertex(const ITerrain* terrain, float x, float y, uint32_t vertex[2]);
// The surface word of a vertex; an index past the surface table (the index
// map comes from the map file) reads as 0 with a log line.
uint32_t TrnGetVertexSurface(ITerrain* terrain, uint32_t column, uint32_t row);
// The surface table and its length.
const uint32_t* TrnGetSurfaceTable(const ITerrain* terrain, uint32_t* count);
// 1 when the chunk's light texture is fully dark (alpha 255) at the point.
uint32_t TrnIsPointInShadow(ITerrain* terrain, float x, float y);

// ---- Shared with the line and geometry queries (TrnQueryLine) ----------------

// Height of vertex (column, row) of the whole grid.
float TrnVertexHeight(const ITerrain* terrain, uint32_t column, uint32_t row);
// The chunk record whose drawn triangles the queries read, after its
// pending level-of-detail change is completed; null when the chunk has no
// level-of-detail state (the full grid stands for it).
TrnChunkRec* TrnQueryDrawnChunk(ITerrain* terrain, uint32_t cx, uint32_t cy);
// World corners of triangle n of tile node (heights from the grid), in the
// order R, E1, E2.
void TrnQueryTriangle(const ITerrain* terrain, const TrnChunkRec* chunk, uint32_t node, uint32_t n, Vec3 out[3]);
// Whether triangle n of tile node is split in the chunk's drawn state.
bool TrnQueryTriangleSplit(const TrnChunkRec* chunk, uint32_t node, uint32_t n);
// Whether tile node is split in the chunk's drawn state.
bool TrnQueryTileSplit(const TrnChunkRec* chunk, uint32_t node);
// Walks a chunk's drawn state: the tiles from the root (its four children
// when it is split), into a tile that keepTile(tile) lets in: its children
// when it is split, else its bintree from root 0, then root 1. A split
// triangle whose corners descend(v) accepts has its children walked (2n + 2
// first); leaf(v) gets every unsplit triangle reached. tiles and tris are
// stacks of at least 64 entries.
template <typename KeepTile, typename Descend, typename Leaf>
void TrnQueryWalkDrawn(const ITerrain* terrain, const TrnChunkRec* chunk, uint16_t* tiles, uint16_t* tris,
                       KeepTile&& keepTile, Descend&& descend, Leaf&& leaf)
{
    uint32_t depth = 0;
    if (TrnQueryTileSplit(chunk, 0)) {
        for (uint32_t k = 4; k >= 1; --k)
            tiles[depth++] = uint16_t(k);
    } else {
        tiles[depth++] = 0;
    }
    while (depth) {
        const uint32_t tile = tiles[--depth];
        if (!keepTile(tile))
            continue;
        if (TrnQueryTileSplit(chunk, tile)) {
            for (uint32_t k = 4; k >= 1; --k)
                tiles[depth++] = uint16_t(4 * tile + k);
            continue;
        }
        uint32_t tdepth = 0;
        tris[tdepth++] = 1;
        tris[tdepth++] = 0;
        while (tdepth) {
            const uint32_t n = tris[--tdepth];
            Vec3 v[3];
            TrnQueryTriangle(terrain, chunk, tile, n, v);
            if (TrnQueryTriangleSplit(chunk, tile, n)) {
                if (descend(v)) {
                    tris[tdepth++] = uint16_t(2 * n + 3);
                    tris[tdepth++] = uint16_t(2 * n + 2);
                }
                continue;
            }
            leaf(v);
        }
    }
}

// Whether the triangle abc (x-y) contains p, boundary included.
bool TrnQueryInTriangle(const Vec3& a, const Vec3& b, const Vec3& c, float px, float py);
// Whether edge a-b meets the circle of radius r around the origin (the
// quadratic of the disc test): a root of |a + t (b - a)| = r in [0, 1].
bool TrnQueryEdgeMeetsCircle(const Vec3& a, const Vec3& b, float r);

// Chunks whose cells a segment search walked (for tests and diagnostics).
uint32_t TrnQueryWalkedChunks();
