// TrnUpdateGeo: a chunk's heights as vertex data for the graphics engine,
// its geosets, the swap of pending graphics objects into the model the map
// draws, and the optional border model.
//
// Forms: the shared-vertex form (1089 vertices of 32 bytes, format 261, in
// vertex-number order, indexed by the level-of-detail index list) and, for a
// chunk near the camera under a texture detail of 2 or more
// (TRN_CHUNK_CELLS), the per-cell form (four 56-byte vertices per cell,
// format 3845, a fixed list of 2048 triangles).
//
// A chunk never shows half-built geometry: pending objects become current
// only in TrnChunkSwap, at a generation change of the task loop, and a new
// model is made only once a geoset and a material of one form are pending.
#pragma once

#include <cstdint>

struct ITerrain;
struct TrnChunkRec;
struct TrnUpdateState;

constexpr uint32_t TRN_FVF_SHARED = 261;       // position, vector, one texture pair: 32 bytes
constexpr uint32_t TRN_FVF_CELLS = 3845;       // position, vector, six floats, one pair: 56 bytes
constexpr uint32_t TRN_SHARED_VERTEX_BYTES = 32;
constexpr uint32_t TRN_CELL_VERTEX_BYTES = 56;
constexpr uint32_t TRN_CELL_VERTICES = 4096;
constexpr uint32_t TRN_CELL_INDICES = 6144;
constexpr uint32_t TRN_CHUNK_LAYER = 5;

// The texture coordinate of sample k (0 .. 32): 1/2048 + (k / 32)(2046/2048).
float TrnTexCoord(uint32_t k);
// Fills the update state's shared-vertex buffer for the chunk; nothing when
// it holds that chunk already.
void TrnChunkBuildVertices(TrnUpdateState* update, ITerrain* terrain, uint32_t cx, uint32_t cy);
// A new 229376-byte per-cell buffer for the chunk (the previous one freed).
void TrnChunkBuildCellVertices(TrnUpdateState* update, ITerrain* terrain, uint32_t cx, uint32_t cy);
// Build step 0: the form the chunk is drawn in.
void TrnUpdatePrepareVertices(ITerrain* terrain, TrnChunkRec* chunk, bool cells);
// Build step 1: the pending geoset of the prepared vertices.
void TrnChunkCreateGeoset(ITerrain* terrain, TrnChunkRec* chunk);
// Hands the pending geoset, material and index list to the chunk's model.
void TrnChunkSwap(ITerrain* terrain, TrnChunkRec* chunk);
// Builds or drops the chunk's border model after the terrain's border display.
void TrnChunkBorderModel(ITerrain* terrain, TrnChunkRec* chunk);
