// TrnChunkLod: how finely each chunk is triangulated, and its index list.
//
// A distance measure from the camera and a roughness byte per quadtree node
// choose the split state (TrnChunkSelect); every leaf node is drawn as the
// two halves of its square along its anti-diagonal (triangles 0 and 1 of the
// node's bintree), refined as a bintree of right isosceles triangles where
// the area across its edges is finer, so that no triangle edge holds another
// triangle's vertex in its interior, also across chunk borders
// (TrnChunkDecimate, TrnChunkApplyEdge). TrnChunkBuildIndices emits the
// unsplit triangles as u16 vertex numbers (R, E1, E2).
//
// The static tables (nodes, triangles, vertex numbering, base neighbours,
// border triangles, curve order) are built once, on first use.
#pragma once

#include <cstdint>

#include "Engine/Terrain/TrnChunk.h"

struct ITerrain;

constexpr uint32_t TRN_VERTEX_COUNT = 1089;        // 33 x 33
constexpr uint32_t TRN_NODE_TRIANGLES = 4094;      // triangles of a size-32 node
constexpr uint32_t TRN_CELLS_INDEX_COUNT = 4096;   // the index count recorded for a per-cell chunk

// Edge types of the stitching (0x10 vertical, 0x20 horizontal).
enum : uint32_t {
    TRN_EDGE_LEFT = 0x11,
    TRN_EDGE_RIGHT = 0x12,
    TRN_EDGE_TOP = 0x24,
    TRN_EDGE_BOTTOM = 0x28,
};

struct TrnLodNode {
    uint8_t x, y;          // corner sample in the chunk
    uint8_t size;          // 32 .. 1
    uint8_t edgeMask;      // 1 left, 2 right, 4 top, 8 bottom chunk edge
    uint16_t offset;       // first bintree bit
    uint8_t order[4];      // children (0 top-left .. 3 bottom-right) in curve order
};

struct TrnLodTri {
    uint8_t p[3][2];       // R, E1, E2 as (column, row) in a size-32 node at (0, 0)
    int16_t base;          // the triangle across the hypotenuse, -1 when it lies on the node's border
    uint8_t level;
    uint8_t borderSide;    // for a hypotenuse on the border: 0 left, 1 right, 2 top, 3 bottom; else 255
};

const TrnLodNode* TrnLodNodeGet(uint32_t node);
const TrnLodTri* TrnLodTriGet(uint32_t n);
// The vertex number of sample (column, row), and the sample of a number.
uint16_t TrnLodVertexNumber(uint32_t column, uint32_t row);
void TrnLodVertexPos(uint32_t number, uint32_t* column, uint32_t* row);

// Roughness byte of node (x, y, size s) of a chunk's 33 x 33 heights (row
// major): round(4 fastsqrt(sum of squared plane distances) fastrecip((s+1)^2)),
// at most 255.
uint8_t TrnNodeError(const float* heights, uint32_t x, uint32_t y, uint32_t s);
// Node errors, minimum-height vertices and height range of a chunk (Build
// step 1 with TRN_CHUNK_ANALYSE).
void TrnChunkAnalyse(ITerrain* terrain, TrnChunkRec* chunk);
void TrnChunkAnalyseHeights(TrnChunkRec* chunk, const float* heights);
// The distance measure: (q q 1e-13 + fastsqrt(q)) 0.0002 for squared distance q.
float TrnLodDistance(const float camera[3], const float point[3]);
// Chooses state A for the camera; returns whether it changed against B and
// sets the changed sides.
bool TrnChunkSelect(TrnChunkRec* chunk, const float camera[3], uint32_t* changedSides);
// The Predecimate task of a built chunk.
void TrnChunkPredecimate(ITerrain* terrain, TrnChunkRec* chunk, const float camera[3]);
// Decimate step 0: leaf list, triangulation and in-chunk stitching; queues
// edge records for the built neighbours.
void TrnChunkDecimate(ITerrain* terrain, TrnChunkRec* chunk);
// Decimate step 1: the chunk's vertices on side become vertices of the
// neighbour there.
void TrnChunkApplyEdge(ITerrain* terrain, TrnChunkRec* chunk, uint32_t side, TrnChunkRec* neighbour);
// Decimate step 2: the pending index list of state A.
void TrnChunkBuildIndices(ITerrain* terrain, TrnChunkRec* chunk);
// The 33-bit mask of the chunk's vertices on a side (bit k: k samples along it).
uint64_t TrnChunkSideVertices(const TrnChunkRec* chunk, uint32_t side);
