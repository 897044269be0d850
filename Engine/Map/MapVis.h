// MapVis: the current map's visibility grids around the viewer.
//
// A window of 17 x 17 terrain blocks (272 x 272 visibility cells of 2 x 2
// terrain cells, 192 units) is placed around the camera, whole blocks,
// eight blocks before the camera's block. Each cell has a height range from
// the terrain (raised by a margin for what stands on it, and by the map's
// VisData where present); rays cast from the camera's cell over these
// ranges mark the cells that rise above the horizon (set 0) and the cells
// seen beyond the water plane (set 1). Each set is intersected with the
// view frustum and reduced into five levels (272, 136, 68, 34 and 17 cells
// a side), each cell of a level the OR of four cells of the level below.
//
// Heights are z values: z grows downwards, so a smaller value is higher.
// Rows count from the window's max-y edge, columns from its min-x edge.
// Process-wide state for the current map, main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"

struct ITerrain;
struct GrCullSpan;

constexpr uint32_t MAP_VIS_SIDE = 272;        // cells a side of level 0
constexpr uint32_t MAP_VIS_ROW_WORDS = 9;     // 288 bits a row of level 0 and the cast grids
constexpr float MAP_VIS_CELL = 192.0f;        // units a visibility cell
constexpr float MAP_VIS_OUTSIDE = -3.4028235e38f;   // both bounds of a cell outside the map

// The words of visibility grid set 0 or 1 at detail level 0-4: (272 >>
// level) rows of ((272 >> level) + 31) / 32 words, row-major; bit k of
// word w is column 32 w + k. Rebuilt for each prepared view. Read-only for
// the callers.
const uint32_t* MapVisGetGrid(uint32_t set, uint32_t level);
// The same words, under a name of the grids' own unit: MapVisGetGrid lives
// in a unit of its own so that test kits can script it beside the real
// grids.
const uint32_t* MapVisLevelWords(uint32_t set, uint32_t level);

// The window for a camera over a map rectangle {min x, min y, max x, max y}.
struct MapVisWindow {
    int32_t originColumn, originRow;   // terrain cells, multiples of 32 (may be negative)
    float originX, originY;            // the window's min-x, max-y corner in map units
    int32_t inside[4];                 // terrain cells inside the map: column0, row0, column1, row1 (ends exclusive)
    uint32_t cameraColumn, cameraRow;  // the camera's visibility cell, 128-143
};
// The window around (x, y), clamped into the rectangle. False for a
// rectangle a terrain cannot cover.
bool MapVisComputeWindow(const float rect[4], float x, float y, MapVisWindow* out);

// Updates the grids for a camera (x, y, z) and the reflection plane's z on
// the current map (its terrain and VisData); rebuilt tells whether the
// height grid was rebuilt or the rays cast again, reflection whether any
// cell is seen beyond the plane. Without a map nothing changes and both
// are false.
void MapVisUpdate(float x, float y, float z, float plane, bool* rebuilt, bool* reflection);
// The same over an explicit terrain, rectangle and VisData (any may be
// null: no terrain reads as flat ground at 0).
struct MapVisData;
void MapVisUpdateOn(ITerrain* terrain, const float rect[4], const MapVisData* data, float x, float y, float z,
                    float plane, bool* rebuilt, bool* reflection);
// Sets every bit of the ten grids (the first view of a map).
void MapVisSetAllVisible();
// Turns the VisData switch over and resets.
void MapVisToggleData();
bool MapVisDataEnabled();
// MapVisReset and MapVisRelease: MapComponents.h.

// The loaded VisData chunk: the block table's size and the data.
struct MapVisData {
    uint32_t width = 0, height = 0;    // blocks
    float margin = 240.0f;
    uint32_t size = 0;
    uint8_t* data = nullptr;           // offsets table, then the entries
};
// A loaded VisData chunk, or null when the chunk is too short, has another
// magic or version, or an entry does not decode (logged; the map then has
// no visibility data).
MapVisData* MapVisDataImport(const float rect[4], uint32_t size, const uint8_t* data);
void MapVisDataDestroy(MapVisData* data);
// Lowers the high bounds of block (column, row)'s 256 cells (pairs high,
// low, row by row) to the heights the chunk gives them.
void MapVisDataApply(const MapVisData* data, uint32_t column, uint32_t row, float cells[256][2]);
// Decodes a block's run-length cell stream into 256 values; false when it
// runs out or does not give exactly 256 cells.
bool MapVisDecodeCells(const uint8_t* stream, uint32_t size, uint8_t out[256]);

// ---- Inspection and seams (tests, the benchmark, the debug display) ----

// The height grid's cell (row, column): high and low bounds.
void MapVisGetBounds(uint32_t row, uint32_t column, float* high, float* low);
// The working grid of the last cast (set 0 or 1), before the frustum:
// 272 rows of 9 words.
const uint32_t* MapVisGetCast(uint32_t set);
// The last cast's window corner (min x, max y), camera cell and reflection
// plane; false before the first cast since a reset.
bool MapVisGetView(float* originX, float* originY, uint32_t* cameraColumn, uint32_t* cameraRow, float* plane);
// Terrain blocks read into the cache since the process started.
uint32_t MapVisBlockReads();
// Rays cast since the process started.
uint32_t MapVisCastCount();
// The frustum's per-row column spans: spans[k] is the span of culler row
// firstRow + k (cells of 192 units, row r covering y in [192 r, 192 r +
// 192)). False when there is no view to cull with (every column counts).
using MapVisSpanSource = bool (*)(int32_t firstRow, int32_t rows, GrCullSpan* spans);
// Null restores the graphics engine's culler.
void MapVisSetSpanSource(MapVisSpanSource source);
// The frustum and pyramid step alone, from the last cast.
void MapVisApplyFrustum();
// Levels 1-4 of one set from its level 0 (levels: the five grids of a set,
// laid as MapVisGetGrid lays them).
void MapVisBuildPyramid(uint32_t* levels[5]);

// ---- The debug display (detail setting 0 = 1) ----

// The window's picture, 256 x 256 RGB 565 texels for the central cells
// (texel (u, v) is cell (row v + 8, column u + 8)): 0x5555 outside the map;
// inside, green by the ground's height (brighter higher), blue full where
// the ground lies below the reflection plane, red full where the last cast
// did not see the cell. False (nothing written) before the first cast.
bool MapVisDebugImage(uint16_t* texels);
// The boxes of the cells inside the map within 16 cells of the camera's:
// per box its corners (min x, min y, top z, max x, max y, bottom z) and
// colour ARGB: red the camera's cell, green a cell the last cast saw, blue
// a hidden one. False before the first cast.
struct MapVisDebugBox {
    float low[3], high[3];
    uint32_t colour;
};
bool MapVisDebugBoxes(std::vector<MapVisDebugBox>* boxes);
// Rebuilds the display's two models from the last cast (none without the
// graphics engine); appends model 0 (the picture, laid flat over the
// window's central cells at z 0) or 1 (the boxes, drawn as wire frames).
void MapVisDebugDisplay();
void MapVisDebugModels(uint32_t which, TArray<HHandle>* list);
