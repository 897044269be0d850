// TrnCreate: building and destroying the terrain object.
#include "Engine/Terrain/TrnCreate.h"

#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Mem.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Terrain/TrnQueryLine.h"

namespace {

// Builds a terrain object, either from imported data or as a flat plain, and tears it down.
// TrnCreateEmpty sizes the grid, gets the object with its sub-states set up from TrnAllocate, then
// fills heights, surfaces, shadows and intensities. TrnCreate leaves the work to TrnImportData and
// reports failure as null. The caller owns the result and ends it with TrnDestroy.
constexpr float kFlatHeight = -100.0f;

uint32_t SamplesFromExtent(float extent)
{
    // The factor is 1/96, the sample spacing. An extent of 3200 gives 33 samples, which round up
    // to 64, two chunks.
    uint32_t n = MathRoundToUInt(extent * 0.010416667f);
    n = (n + 31) / 32 * 32;
    return n == 0 ? 64 : n;
}

}  // namespace

ITerrain* TrnAllocate(const float rect[4], uint32_t mapFlags, uint32_t width, uint32_t height)
{
    ITerrain* t = new ITerrain{};
    t->busy = 0;
    t->width = width;
    t->height = height;
    t->chunksAcross = width / 32;
    t->chunksDown = height / 32;
    t->mapFlags = mapFlags;
    std::memcpy(t->rect, rect, sizeof(t->rect));
    TrnMapsCreate(&t->maps, width, height);
    t->borderDisplay = 0;
    TrnChunkTableCreate(&t->chunks, t->chunksAcross, t->chunksDown);
    TrnTaskInit(&t->tasks);
    TrnTexCreate(&t->tex);
    TrnUpdateCreate(&t->update);
    TrnPrefsApply(t);
    if (mapFlags & TRN_MAP_FLAG_ALTERNATE)
        TrnTexSetAlternate(t, 1);
    return t;
}

ITerrain* TrnCreate(const float rect[4], uint32_t mapFlags, uint32_t size, const void* data, const char16_t* names,
                    MsProgress* progress)
{
    // The size is the map file's: an empty chunk body fails like any other
    // body that does not import.
    ED_ASSERT((data || size == 0) && names && progress);
    // A size of 0 skips the import and takes the same logged null path as a failed one.
    ITerrain* terrain = size != 0 ? TrnImportData(rect, mapFlags, data, size, names, progress) : nullptr;
    if (!terrain)
        LogMsg(LOG_LEVEL_ERROR, "Terrain: Failed to import data.");
    return terrain;
}

ITerrain* TrnCreateEmpty(const float rect[4], uint32_t mapFlags)
{
    ED_ASSERT(rect[2] - rect[0] >= 0.0f);
    ED_ASSERT(rect[3] - rect[1] >= 0.0f);
    const uint32_t columns = SamplesFromExtent(rect[2] - rect[0]);
    const uint32_t rows = SamplesFromExtent(rect[3] - rect[1]);
    ED_ASSERT(columns <= 4096);
    ED_ASSERT(rows <= 4096);
    // The left and top edges stay put and the rectangle grows right and down, because row 0 lies
    // at the largest y. For (0, 0, 100, 100) both counts are 32, giving (0, -2972, 3072, 100).
    const float sized[4] = {rect[0], rect[3] - 96.0f * float(rows), rect[0] + 96.0f * float(columns), rect[3]};
    ITerrain* t = TrnAllocate(sized, mapFlags, columns, rows);

    // Every vertex, the extra edge column and row included, lies at the flat
    // height, so the east and south edges have no cliff.
    for (uint32_t y = 0; y <= rows; ++y)
        for (uint32_t x = 0; x <= columns; ++x)
            *TrnGridAt(&t->maps.heights, x, y) = kFlatHeight;
    // Comes after the fill, as the bounds depend on the heights just written.
    TrnComputeHeightBounds(&t->maps);
    const uint32_t zeroWord = 0;
    const uint8_t zeroByte = 0;
    TrnMapsSetSurfaceBytes(&t->maps, 1, &zeroByte);
    TrnMapsSetSurfaceWords(&t->maps, 1, &zeroWord);
    TrnShadowStoreClear(&t->maps.shadows);
    const uint8_t flat = TrnTexFlatIntensity(&t->tex);
    // The <= bounds reach the extra edge column and row, as in the height loop.
    for (uint32_t y = 0; y <= rows; ++y)
        for (uint32_t x = 0; x <= columns; ++x)
            *TrnGridAt(&t->maps.intensity, x, y) = flat;
    TrnTexSetLayers(t, 0, nullptr);
    TrnTexSetShadowColour(t, 0);
    return t;
}

void TrnDestroy(ITerrain* terrain)
{
    ED_ASSERT(terrain);
    // Pending work runs while the chunks, maps and texture state it may use still exist. The
    // teardown after it goes in the reverse order of TrnAllocate.
    if (terrain->tasks.pending != 0)
        TrnUpdateRun(terrain, 5000);
    TrnUpdateDestroy(&terrain->update);
    TrnTexDestroy(&terrain->tex);
    TrnTaskDestroy(&terrain->tasks);
    TrnChunkTableDestroy(&terrain->chunks);
    TrnMapsDestroy(&terrain->maps);
    TrnQueryLineRelease();
    delete terrain;
}
