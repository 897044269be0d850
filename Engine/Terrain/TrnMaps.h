// TrnMaps: the terrain's per-vertex grids and per-chunk stores, built for a
// W x H-cell terrain (multiples of 32): heights with per-chunk bounds, the
// surface-index grid, the surface table, the intensity grid, the shadow store
// and the two-bit cell map.
//
// The shadow store keeps, per chunk (chunk order, row-major), the length and
// offset of its coded 272 x 272 one-bit shadow grid inside one byte Array
// shared by all chunks, and its 128-byte shadow mask inside another. Cleared
// chunks all point at one coded empty grid.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Engine/Terrain/MapIter.h"

struct ITerrain;

constexpr uint32_t TRN_SHADOW_ROW_BITS = 272;
constexpr uint32_t TRN_SHADOW_ROW_BYTES = 34;
constexpr uint32_t TRN_SHADOW_GRID_BYTES = TRN_SHADOW_ROW_BYTES * TRN_SHADOW_ROW_BITS;   // 9248
constexpr uint32_t TRN_SHADOW_MASK_BYTES = 128;

struct TrnHeightBounds {
    float lowest;
    float highest;
};

struct TrnShadowEntry {
    uint32_t length;   // coded bytes
    uint32_t offset;   // into the store's coded bytes
};

struct TrnShadowStore {
    uint32_t chunksAcross = 0;
    uint32_t chunksDown = 0;
    TArray<TrnShadowEntry> entries;
    TArray<uint8_t> masks;   // entry k's mask at 128 k
    TArray<uint8_t> coded{256};
};

struct TrnMaps {
    uint32_t cellsW = 0;
    uint32_t cellsH = 0;
    TrnFloatGrid heights;
    TArray<TrnHeightBounds> bounds;   // chunk column + chunk row x W/32
    TrnByteGrid surfaceIndex;
    TArray<uint32_t> surfaceWords;
    TArray<uint8_t> surfaceBytes;
    TrnByteGrid intensity;
    TrnShadowStore shadows;
    TArray<uint8_t> cellMap;          // W/4 bytes a row, H rows
};

void TrnMapsCreate(TrnMaps* maps, uint32_t cellsW, uint32_t cellsH);
void TrnMapsDestroy(TrnMaps* maps);
void TrnMapsSetSurfaceWords(TrnMaps* maps, uint32_t count, const uint32_t* words);
void TrnMapsSetSurfaceBytes(TrnMaps* maps, uint32_t count, const uint8_t* bytes);

// Lowest and highest of each chunk's 33 x 33 heights.
void TrnComputeHeightBounds(TrnMaps* maps);

// Points every chunk at one coding of an all-clear grid and zeroes the masks.
void TrnShadowStoreClear(TrnShadowStore* store);
// Reads a shadow sub-chunk body (per chunk: u32 length, the coded bytes, the
// 128-byte mask) from [*cursor, end), moving the cursor past it. False, with a
// log line, when a record runs past end.
bool TrnShadowStoreRead(TrnShadowStore* store, const uint8_t** cursor, const uint8_t* end);
// Appends the shadow sub-chunk body.
void TrnShadowStoreWrite(const TrnShadowStore* store, Array* bytes);
// Decodes chunk (column, row)'s grid into 9248 bytes (272 rows of 34).
bool TrnShadowStoreDecode(const TrnShadowStore* store, uint32_t column, uint32_t row, uint8_t* out);

// Copies a chunk-tiled two-bit map body (W/32 x H/32 tiles of 32 rows of 8
// bytes) into the row-major cell map; false when fewer than W x H / 4 bytes
// remain.
bool TrnCellMapRead(TrnMaps* maps, const uint8_t** cursor, const uint8_t* end);

// Iterators over the terrain's heights and surface indices for a vertex
// rectangle [x0, x1) x [y0, y1) inside the (W + 1) x (H + 1) vertices.
void TrnQueryHeightMap(TrnFloatIter* out, const ITerrain* terrain, uint32_t x0, uint32_t y0, uint32_t x1,
                       uint32_t y1);
void TrnQuerySurfaceIndexMap(TrnByteIter* out, const ITerrain* terrain, uint32_t x0, uint32_t y0, uint32_t x1,
                             uint32_t y1);
// The W x H heights of columns 0 .. W - 1 and rows 0 .. H - 1, row by row.
void TrnCopyHeights(const ITerrain* terrain, uint32_t* width, uint32_t* height, TArray<float>* out);
