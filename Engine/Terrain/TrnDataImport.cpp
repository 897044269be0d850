// TrnDataImport: checks the unpacked Terrain chunk and builds a terrain from
// it. Every check that fails destroys what was built and returns null.
#include <cmath>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Services/MsChunk.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnData.h"

namespace {

// Turns a byte range holding a terrain chunk into an ITerrain. One cursor moves through eleven
// steps in fixed order, and each step that takes a sized sub-chunk leaves the cursor just past it
// for the next. The header step allocates the terrain that the later steps fill, so nothing that
// touches maps or texturing can run before it. The first failing step ends the walk. Only after
// the last one are the texture names handed over and the terrain given to the caller.
struct Import {
    const uint8_t* cur;
    const uint8_t* end;
    const float* rect;
    uint32_t mapFlags;
    ITerrain* terrain = nullptr;
};

// Reads the next sized sub-chunk, which must be id with at least min body
// bytes; *body and *size describe it and the cursor moves past it.
bool Sub(Import* im, uint32_t id, uint64_t min, const uint8_t** body, uint32_t* size, const char* what)
{
    uint32_t n = 0;
    // On success the cursor stands at the body, not at the sub-chunk's start, so it can be handed
    // out as *body before n is added.
    if (!MsChunkRead(MS_CHUNK_MODE_SIZED, &im->cur, im->end, id, &n)) {
        LogMsg(LOG_LEVEL_ERROR, "Terrain: %s (sub-chunk %u) is missing or cut short", what, id);
        return false;
    }
    // A body longer than min is accepted: the cursor moves by the stored size n, so surplus bytes
    // are skipped.
    if (n < min) {
        LogMsg(LOG_LEVEL_ERROR, "Terrain: %s holds %u bytes, fewer than %llu", what, n, static_cast<unsigned long long>(min));
        return false;
    }
    *body = im->cur;
    *size = n;
    im->cur += n;
    return true;
}

// Copies chunk-tiled blocks (1024 elements each) into a grid and repeats the
// last chunk column's last column and the last chunk row's last row in the
// extra vertex column and row.
template <typename T>
void CopyTiles(TrnGridT<T>* grid, const uint8_t* src)
{
    // The source stores whole chunks row by row, while the grid indexes its blocks with its own
    // blocksAcross, which need not equal across. A grid of 64 x 32 cells takes two source chunks,
    // 2048 elements.
    const uint32_t across = grid->cellsW / 32;
    const uint32_t down = grid->cellsH / 32;
    for (uint32_t cy = 0; cy < down; ++cy)
        for (uint32_t cx = 0; cx < across; ++cx, src += 1024 * sizeof(T))
            std::memcpy(grid->blocks[cx + cy * grid->blocksAcross], src, 1024 * sizeof(T));
    // With a zero dimension, cellsW - 1 or cellsH - 1 below would wrap to a huge unsigned index.
    if (across == 0 || down == 0)
        return;
    // The column must be filled before the row: the row loop runs up to and including x = cellsW,
    // so the corner vertex copies a value that this loop has just written.
    for (uint32_t y = 0; y < grid->cellsH; ++y)
        *TrnGridAt(grid, grid->cellsW, y) = TrnGridGet(grid, grid->cellsW - 1, y);
    for (uint32_t x = 0; x <= grid->cellsW; ++x)
        *TrnGridAt(grid, x, grid->cellsH) = TrnGridGet(grid, x, grid->cellsH - 1);
}

bool StepMagic(Import* im)
{
    if (im->end - im->cur < 8) {
        LogMsg(LOG_LEVEL_ERROR, "Terrain: data is cut short before its header");
        return false;
    }
    uint32_t magic, version;
    // Copying the bytes avoids any alignment demand on the data pointer.
    std::memcpy(&magic, im->cur, 4);
    std::memcpy(&version, im->cur + 4, 4);
    if (magic != TRN_DATA_MAGIC || version != TRN_DATA_VERSION) {
        LogMsg(LOG_LEVEL_ERROR, "Terrain: bad magic %#x or version %u", magic, version);
        return false;
    }
    im->cur += 8;
    return true;
}

bool StepHeader(Import* im)
{
    const uint8_t* body;
    uint32_t size;
    if (!Sub(im, TRN_SUB_HEADER, TRN_DATA_HEADER_BYTES, &body, &size, "header record"))
        return false;
    const TrnDataHeader h = TrnDataHeaderRead(body);
    // Maps are stored in chunks of 32 x 32 samples, hence the multiples of 32. The product is
    // taken in 64 bits because 65536 x 65536 would wrap to 0 in 32 bits and pass.
    if (h.width % 32 != 0 || h.height % 32 != 0 || uint64_t(h.width) * h.height > TRN_DATA_MAX_SAMPLES) {
        LogMsg(LOG_LEVEL_ERROR, "Terrain: %u x %u samples is not a terrain size", h.width, h.height);
        return false;
    }
    // The comparisons are negated rather than reversed so that a NaN, which compares false with
    // everything, is refused as well.
    if (!(h.radius >= 0.0f) || !(h.angle >= 0.0f && h.angle <= TRN_DATA_MAX_ANGLE)) {
        LogMsg(LOG_LEVEL_ERROR, "Terrain: update radius %g or light angle %g is out of range", double(h.radius), double(h.angle));
        return false;
    }
    const float* r = im->rect;
    // A sample spans 96 map units and the match must be exact: 64 samples need a rectangle 6144
    // wide.
    if (r[2] - r[0] != 96.0f * float(h.width) || r[3] - r[1] != 96.0f * float(h.height)) {
        LogMsg(LOG_LEVEL_ERROR, "Terrain: map rectangle %g x %g does not match %u x %u samples", double(r[2] - r[0]),
               double(r[3] - r[1]), h.width, h.height);
        return false;
    }
    ITerrain* t = TrnAllocate(im->rect, im->mapFlags, h.width, h.height);
    // Stored at once, so that TrnImportData can destroy the terrain if a later step fails.
    im->terrain = t;
    TrnUpdateSetRadius(&t->update, h.radius);
    // Ambient, like diffuse below, is kept at 0.01 or more; a NaN fails the comparison and also
    // becomes 0.01.
    TrnTexSetAmbient(t, h.ambient >= 0.01f ? h.ambient : 0.01f);
    TrnTexSetLightAngle(t, h.angle);
    TrnTexSetShadowColour565(t, h.shadowColour);
    TrnTexSetDiffuse(t, h.diffuse >= 0.01f ? h.diffuse : 0.01f);
    return true;
}

bool StepTiles(Import* im, uint32_t id, uint32_t elementSize, const char* what)
{
    ITerrain* t = im->terrain;
    const uint8_t* body;
    uint32_t size;
    // The cast comes first so that the whole product is 64-bit. Heights of 64 x 64 samples need 4
    // * 64 * 64 = 16384 bytes.
    if (!Sub(im, id, uint64_t(elementSize) * t->width * t->height, &body, &size, what))
        return false;
    if (id == TRN_SUB_HEIGHTS) {
        CopyTiles(&t->maps.heights, body);
        // The bounds are computed from the grid, so they must follow the copy and its extra column
        // and row.
        TrnComputeHeightBounds(&t->maps);
    } else {
        CopyTiles(id == TRN_SUB_INTENSITY ? &t->maps.intensity : &t->maps.surfaceIndex, body);
    }
    return true;
}

bool StepList(Import* im, uint32_t id)
{
    const uint8_t* body;
    uint32_t size;
    if (!Sub(im, id, 1, &body, &size, "surface list"))
        return false;
    // The count is a single byte, at most 255, and the minimum of 1 passed to Sub guarantees that
    // it is there.
    const uint32_t n = body[0];
    if (size < 1 + n) {
        LogMsg(LOG_LEVEL_ERROR, "Terrain: surface list %u of %u entries holds %u bytes", id, n, size);
        return false;
    }
    if (id == TRN_SUB_SURFACE_BYTES) {
        TrnMapsSetSurfaceBytes(&im->terrain->maps, n, body + 1);
    } else {
        uint32_t words[256];
        // The top bit of each entry is dropped, so 0x85 is stored as 5. With n at most 255 the
        // index stays inside words.
        for (uint32_t i = 0; i < n; ++i)
            words[i] = body[1 + i] & 0x7f;
        TrnMapsSetSurfaceWords(&im->terrain->maps, n, words);
    }
    return true;
}

bool StepCellMap(Import* im)
{
    const uint8_t* body;
    uint32_t size;
    if (!Sub(im, TRN_SUB_CELL_MAP, 0, &body, &size, "two-bit map"))
        return false;
    // The reader advances only the local body pointer. Sub has already moved the import cursor, so
    // the next step starts at the next sub-chunk however much is read here.
    if (!TrnCellMapRead(&im->terrain->maps, &body, body + size)) {
        LogMsg(LOG_LEVEL_ERROR, "Terrain: two-bit map of %u bytes is cut short", size);
        return false;
    }
    return true;
}

bool StepShadows(Import* im)
{
    const uint8_t* body;
    uint32_t size;
    if (!Sub(im, TRN_SUB_SHADOWS, 0, &body, &size, "shadow records"))
        return false;
    return TrnShadowStoreRead(&im->terrain->maps.shadows, &body, body + size);
}

bool StepShiny(Import* im)
{
    // This record is optional. When the next sub-chunk is a different one, the cursor goes back to
    // the mark so that StepEnd can read it.
    const uint8_t* mark = im->cur;
    uint32_t id = 0, size = 0;
    if (!MsChunkReadAny(MS_CHUNK_MODE_SIZED, &im->cur, im->end, &id, &size) || id != TRN_SUB_CELL_MAP) {
        im->cur = mark;
        return true;
    }
    if (size < TRN_DATA_SHINY_BYTES) {
        LogMsg(LOG_LEVEL_ERROR, "Terrain: shiny record of %u bytes is cut short", size);
        return false;
    }
    // The four floats start at byte 1 and are not aligned, hence TrnReadF32. No texture name is
    // known yet; HandNames supplies it later.
    const uint8_t* p = im->cur;
    TrnTexSetShiny(im->terrain, nullptr, TrnReadF32(p + 1), TrnReadF32(p + 5), TrnReadF32(p + 9),
                   TrnReadF32(p + 13));
    im->cur += size;
    return true;
}

bool StepEnd(Import* im)
{
    const uint8_t* body;
    uint32_t size;
    return Sub(im, TRN_SUB_END, 0, &body, &size, "end marker");
}

// Hands the texture names to the texturing: with map flag 8 the first one is
// the shiny texture; the others are the layers.
void HandNames(ITerrain* t, const char16_t* names)
{
    // The names are zero-terminated strings laid end to end, and an empty string closes the list.
    // With the flag set, the list a, b, c gives a as the shiny texture and leaves p at b with a
    // count of 2.
    const char16_t* p = names;
    if ((t->mapFlags & TRN_MAP_FLAG_SHINY_NAME) && *p) {
        const TrnTexState& tex = t->tex;
        // The setter takes name and numbers together, so the numbers already held in t->tex are
        // passed back with the name.
        TrnTexSetShiny(t, p, tex.normalScale, tex.shinyHeight, tex.shinyScale, tex.shinyStrength);
        while (*p)
            ++p;
        ++p;
    }
    uint32_t count = 0;
    for (const char16_t* q = p; *q; ++count) {
        while (*q)
            ++q;
        ++q;
    }
    TrnTexSetLayers(t, count, p);
}

}  // namespace

ITerrain* TrnImportData(const float rect[4], uint32_t mapFlags, const void* data, uint32_t size,
                        const char16_t* names, MsProgress* progress)
{
    ED_ASSERT(data || size == 0);
    ED_ASSERT(names && rect);
    // Null data with size 0 gives an empty range, which StepMagic rejects.
    Import im{static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size, rect, mapFlags};
    // One weight per step, indexed like the switch below; a new step needs a weight, a case and a
    // higher loop bound.
    static const float kWeights[11] = {0.04f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.12f, 0.12f, 0.04f, 0.12f};
    bool ok = true;
    for (uint32_t step = 0; step < 11 && ok; ++step) {
        if (progress)
            MsProgressPush(progress, kWeights[step]);
        switch (step) {
        case 0: ok = StepMagic(&im); break;
        case 1: ok = StepHeader(&im); break;
        case 2: ok = StepTiles(&im, TRN_SUB_HEIGHTS, 4, "heights"); break;
        case 3: ok = StepTiles(&im, TRN_SUB_SURFACE_INDEX, 1, "surface index map"); break;
        case 4: ok = StepList(&im, TRN_SUB_SURFACE_BYTES); break;
        case 5: ok = StepList(&im, TRN_SUB_SURFACE_WORDS); break;
        case 6: ok = StepCellMap(&im); break;
        case 7: ok = StepTiles(&im, TRN_SUB_INTENSITY, 1, "intensity map"); break;
        case 8: ok = StepShadows(&im); break;
        case 9: ok = StepShiny(&im); break;
        default: ok = StepEnd(&im); break;
        }
        // The pop also runs after a failed step, which keeps pushes and pops balanced.
        if (progress)
            MsProgressPop(progress);
    }
    if (!ok) {
        // The terrain is still null when the magic or the header was refused.
        if (im.terrain)
            TrnDestroy(im.terrain);
        return nullptr;
    }
    HandNames(im.terrain, names);
    return im.terrain;
}
