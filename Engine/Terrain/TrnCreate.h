// TrnCreate: the terrain object. The map creates one from the unpacked
// Terrain chunk (TrnCreate) or, for a map without one, a flat terrain
// (TrnCreateEmpty), and destroys it with the map (TrnDestroy).
//
// The grid is width x height samples (multiples of 32, at most 0x1000000
// samples), 96 units apart; sample column i lies at x = x0 + 96 i and row j at
// y = y1 - 96 j, so rows run down from the rectangle's largest y. The grids
// hold one more column and row of vertices, which repeat the last chunk
// column's last column and the last chunk row's last row.
#pragma once

#include <cstdint>

#include "Engine/Terrain/TrnChunk.h"
#include "Engine/Terrain/TrnMaps.h"
#include "Engine/Terrain/TrnPrefs.h"
#include "Engine/Terrain/TrnTask.h"
#include "Engine/Terrain/TrnTex.h"
#include "Engine/Terrain/TrnUpdate.h"

struct MsProgress;

struct ITerrain {
    uint32_t busy;
    uint32_t width, height;             // samples
    uint32_t chunksAcross, chunksDown;
    uint32_t mapFlags;                  // 1: floor, 8: first name is the shiny texture, 0x20: alternate
    float rect[4];                      // x0, y0, x1, y1
    TrnMaps maps;
    uint32_t borderDisplay;
    TrnChunkTable chunks;
    TrnTaskState tasks;
    TrnTexState tex;
    TrnUpdateState update;
};

enum : uint32_t {
    TRN_MAP_FLAG_FLOOR = 0x1,
    TRN_MAP_FLAG_SHINY_NAME = 0x8,
    TRN_MAP_FLAG_ALTERNATE = 0x20,
};

// A terrain from the unpacked chunk body, or null (logged) when the body does
// not import. names: NUL-terminated names ended by an empty one.
ITerrain* TrnCreate(const float rect[4], uint32_t mapFlags, uint32_t size, const void* data, const char16_t* names,
                    MsProgress* progress);
// A flat terrain at height -100 covering the rectangle, its size rounded up to
// whole chunks (0 becomes 64 samples).
ITerrain* TrnCreateEmpty(const float rect[4], uint32_t mapFlags);
void TrnDestroy(ITerrain* terrain);

// Creation steps shared by both ways in (allocation through destruction).
ITerrain* TrnAllocate(const float rect[4], uint32_t mapFlags, uint32_t width, uint32_t height);

// The Terrain chunk: unpacking and import (TrnDataBloat, TrnDataImport).
bool TrnBloatData(const float rect[4], const void* data, uint32_t size, MsProgress* progress, Array* out);
ITerrain* TrnImportData(const float rect[4], uint32_t mapFlags, const void* data, uint32_t size,
                        const char16_t* names, MsProgress* progress);

// Intensity of one vertex from its height and its four neighbours' (north:
// previous row, west, east, south), under the light vector (x, 0, z).
uint8_t TrnIntensityCompute(float h, float north, float west, float east, float south, const float light[3]);
// Appends the width x height intensities of chunk-tiled heights (the decoded
// height sub-chunk) to out, chunk-tiled. The light vector's y must be 0.
void TrnIntensityBake(uint32_t width, uint32_t height, const float light[3], const float* tiledHeights,
                      Array* out);
