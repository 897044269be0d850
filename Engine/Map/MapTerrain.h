// MapTerrain: the terrain of the current map as the camera reads it: its
// height grid (cells 96 units on a side, two triangles a cell), samples of
// its height along a line, and the terrain's level-of-detail budget.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Math.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Terrain/MapIter.h"

// The terrain's height grid and the cells a query answered. Corner (i, j)
// lies at (originX + i x cellSize, originY + j x cellSize); cell (i, j) is
// split into the triangles (i, j)-(i+1, j)-(i+1, j+1) and
// (i, j)-(i+1, j+1)-(i, j+1). Heights are z values (z grows downward).
struct MapTerrainGrid {
    float originX = 0;
    float originY = 0;
    float cellSize = 96;
    uint32_t columns = 0;   // cells along x
    uint32_t rows = 0;      // cells along y
    // The cells answered, inclusive; their corners are cellX0 .. cellX1 + 1
    // by cellY0 .. cellY1 + 1.
    uint32_t cellX0 = 0, cellY0 = 0, cellX1 = 0, cellY1 = 0;
};

// The corners {x, y, z} of the terrain cells that the world rectangle
// (x0, y0, x1, y1) covers, clamped to the grid: row by row from cellY0,
// (cellX1 - cellX0 + 2) corners a row, into corners (emptied first). False,
// with no corners, without a terrain or when the rectangle misses it.
bool MapQueryTerrainMap(const float rect[4], MapTerrainGrid* grid, TArray<Vec3>* corners);

// Samples of the terrain along the line from (fromX, fromY) to (toX, toY),
// ordered from the start: {x, y, z}, at least two for a line inside the map
// (the first at the start, the last at the end). samples is emptied first;
// the count is returned (0 without a terrain).
uint32_t MapQueryTerrainLine(float fromX, float fromY, float toX, float toY, TArray<Vec3>* samples);

// The terrain's grid units: selector 0 a block's size (3072, 3072), 1 a
// cell's (96, 96); another selector is a programming error and, like a map
// without terrain, gives (0, 0).
void MapGetTerrainGridSize(float size[2], uint32_t selector);
// The terrain's vertex rectangle {0, 0, cells across + 1, cells down + 1};
// zeros without a terrain.
void MapGetTerrainSampleRect(uint32_t rect[4]);
// The terrain's vertices of the world rectangle rect {x0, y0, x1, y1}
// centred on a vertex, clipped to the grid, with a power-of-two step: the
// vertex rectangle into out (required), the centre vertex and the size in
// vertices before clipping when asked. 1 when the vertex rectangle is not
// empty; 0 without a terrain or without out.
uint32_t MapQueryTerrainBasic(const float rect[4], uint32_t step, uint32_t out[4], uint32_t centre[2],
                              uint32_t size[2]);
// The terrain's layer colours (RGB565, one a texture layer) and their count;
// null and 0 without a terrain.
const uint16_t* MapQueryTerrainTextures(uint32_t* count);
// A cursor over the terrain's blocked byte grid (the surface index of each
// vertex) for the vertex rectangle {x0, y0, x1, y1} (ends exclusive); false,
// the cursor untouched, without a terrain or for a rectangle that does not
// lie inside the terrain.
bool MapQueryTerrainMapCursor(TrnByteIter* cursor, const uint32_t rect[4]);
// The terrain's blocked byte grid and its width in blocks; null (width 0)
// without a terrain.
const TrnByteGrid* MapGetTerrainGrid(uint32_t* width);
// A new reference to the light texture of the terrain chunk that holds
// vertex {column, row} (the caller closes it), or null.
HGrTexture MapQueryTerrainTexLight(const uint32_t cell[2]);
// Suspends (0) or resumes (non-zero) the terrain's level-of-detail work.
void MapSetTerrainUpdateSwitch(uint32_t value);
// The terrain's level-of-detail budget (its preference budget of 3000, 5000
// or 5000000 thousand cost units a frame): the normal mode, the one while a
// cut-scene plays or a game camera mode is active, and the far one. Nothing
// without a map or terrain; a mode above 2 is an assertion.
enum : uint32_t {
    MAP_TERRAIN_UPDATE_NORMAL = 0,
    MAP_TERRAIN_UPDATE_CAMERA = 1,
    MAP_TERRAIN_UPDATE_FAR = 2,
};
void MapSetTerrainUpdateMode(uint32_t mode);

// Positions cursor on element (x, y) of its blocked byte grid (blocks of
// 32 x 32 bytes, blocksAcross to a row): the block (y / 32) x blocksAcross +
// x / 32, at (0, 0) when that block lies past the grid; a run of at most the
// rest of the block's row and of the rectangle's row (x1), empty when x lies
// at or past x1. The grid must have a block.
void MapGridSeek(TrnByteIter* cursor, uint32_t x, uint32_t y);
