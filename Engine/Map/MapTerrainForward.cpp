// MapTerrainForward: the current map's terrain queries and switches that
// pass through to the terrain unchanged, and the seek of the cursors over
// the terrain's blocked byte grids.
#include "Base/rtl/Ed.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapTerrain.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnMaps.h"
#include "Engine/Terrain/TrnQuery.h"
#include "Engine/Terrain/TrnTex.h"
#include "Engine/Terrain/TrnUpdate.h"

namespace {

// Gives null both when no map is current and when the current map has no terrain, so the callers
// below need a single test.
ITerrain* MapTerrainOfCurrent()
{
    MapContext* map = MapGetCurrent();
    return map ? map->terrain : nullptr;
}

constexpr uint32_t kGridBlock = 32;

} // namespace

void MapGetTerrainGridSize(float size[2], uint32_t selector)
{
    ED_ASSERT(size);
    // Cleared before the tests, so a selector out of range or a missing terrain leaves (0, 0) and
    // not the caller's old values.
    size[0] = size[1] = 0.0f;
    ED_ASSERT(selector < 2);
    ITerrain* terrain = MapTerrainOfCurrent();
    if (terrain && selector < 2)
        TrnGetGridUnit(terrain, selector, size);
}

void MapGetTerrainSampleRect(uint32_t rect[4])
{
    ED_ASSERT(rect);
    rect[0] = rect[1] = rect[2] = rect[3] = 0;
    if (ITerrain* terrain = MapTerrainOfCurrent())
        TrnGetVertexRect(terrain, rect);
}

bool MapQueryTerrainMapCursor(TrnByteIter* cursor, const uint32_t rect[4])
{
    ED_ASSERT(cursor && rect);
    ITerrain* terrain = MapTerrainOfCurrent();
    if (!terrain)
        return false;
    uint32_t whole[4];
    TrnGetVertexRect(terrain, whole);
    // The ends are exclusive and may equal the terrain's own. Only they are compared with it,
    // since the starts are already held at or below them; an empty rectangle (start equal to end)
    // passes.
    if (rect[0] > rect[2] || rect[1] > rect[3] || rect[2] > whole[2] || rect[3] > whole[3])
        return false;
    TrnQuerySurfaceIndexMap(cursor, terrain, rect[0], rect[1], rect[2], rect[3]);
    return true;
}

const TrnByteGrid* MapGetTerrainGrid(uint32_t* width)
{
    ED_ASSERT(width);
    *width = 0;
    ITerrain* terrain = MapTerrainOfCurrent();
    if (!terrain)
        return nullptr;
    *width = terrain->maps.surfaceIndex.blocksAcross;
    // Points into the terrain's own maps, not at a copy, so the pointer is good only while that
    // terrain lives.
    return &terrain->maps.surfaceIndex;
}

uint32_t MapQueryTerrainBasic(const float rect[4], uint32_t step, uint32_t out[4], uint32_t centre[2],
                              uint32_t size[2])
{
    ED_ASSERT(rect && out);
    ITerrain* terrain = MapTerrainOfCurrent();
    if (!terrain || !rect || !out)
        return 0;
    return TrnRectToVertexRect(terrain, rect, step, out, centre, size);
}

const uint16_t* MapQueryTerrainTextures(uint32_t* count)
{
    ED_ASSERT(count);
    *count = 0;
    ITerrain* terrain = MapTerrainOfCurrent();
    return terrain ? TrnTexGetLayerColours(terrain, count) : nullptr;
}

HGrTexture MapQueryTerrainTexLight(const uint32_t cell[2])
{
    ED_ASSERT(cell);
    ITerrain* terrain = MapTerrainOfCurrent();
    if (!terrain)
        return nullptr;
    uint32_t level = 0;
    return TrnTexGetChunkLightTexture(terrain, cell[0], cell[1], &level);
}

void MapSetTerrainUpdateSwitch(uint32_t value)
{
    // Non-zero resumes here; the view seams' terrainSwitch has the opposite sense, where non-zero
    // stops.
    if (ITerrain* terrain = MapTerrainOfCurrent())
        TrnUpdateEnable(terrain, value);
}

// The cursor's grid and x1 must be set beforehand; the position, slot, run and pointers are worked
// out from them.
void MapGridSeek(TrnByteIter* cursor, uint32_t x, uint32_t y)
{
    ED_ASSERT(cursor && cursor->grid && cursor->grid->blocks.Count() > 0);
    const TrnByteGrid* grid = cursor->grid;
    // Widened to 64 bits so a huge y cannot wrap back into the grid. With 4 blocks across, (70,
    // 40) is in slot 1 x 4 + 2 = 6.
    uint64_t slot = uint64_t(y / kGridBlock) * grid->blocksAcross + x / kGridBlock;
    if (slot >= grid->blocks.Count()) {
        x = 0;
        y = 0;
        slot = 0;
    }
    cursor->x = x;
    cursor->y = y;
    cursor->slot = uint32_t(slot);
    // A column at or past the rectangle's end gives an empty run rather than
    // one that wraps around to billions of cells.
    const uint32_t inBlock = kGridBlock - x % kGridBlock;
    // For x = 70 and x1 = 80 the block has 32 - 6 = 26 cells left but the rectangle only 10, so
    // the run is 10.
    const uint32_t toEnd = cursor->x1 > x ? cursor->x1 - x : 0;
    cursor->run = toEnd < inBlock ? toEnd : inBlock;
    // Blocks are stored row by row: (70, 40) is byte 8 x 32 + 6 = 262 of its block.
    cursor->current = grid->blocks[cursor->slot] + (y % kGridBlock) * kGridBlock + x % kGridBlock;
    // Inclusive end; an empty run puts it one before current.
    cursor->last = cursor->current + cursor->run - 1;
}
