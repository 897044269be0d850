// TrnMaps: the terrain's grids, surface table, shadow store and cell map.
#include "Engine/Terrain/TrnMaps.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Terrain/TrnCodec.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnData.h"

namespace {

// Zero-length pieces are skipped, so data is not looked at when n is 0, as for a shadow record
// with no coded bytes.
void Put(Array* bytes, const void* data, uint32_t n)
{
    if (n != 0)
        ArrayAppend(bytes, 1, data, n);
}

}  // namespace

// Each array is freed before it is grown, so a repeated call starts again from zeroed contents at
// the new size. The surface table is left alone. Bounds stay zero until TrnComputeHeightBounds
// runs, and shadow entries have length 0 until the store is cleared or read.
void TrnMapsCreate(TrnMaps* maps, uint32_t cellsW, uint32_t cellsH)
{
    ED_ASSERT(maps && cellsW % 32 == 0 && cellsH % 32 == 0);
    maps->cellsW = cellsW;
    maps->cellsH = cellsH;
    TrnGridCreate(&maps->heights, cellsW, cellsH);
    // A 64 x 96-cell terrain has 2 x 3 = 6 chunks, hence 6 bounds, 6 shadow entries and 768 mask
    // bytes.
    const uint32_t chunks = (cellsW / 32) * (cellsH / 32);
    maps->bounds.Free();
    maps->bounds.GrowZero(chunks);
    TrnGridCreate(&maps->surfaceIndex, cellsW, cellsH);
    TrnGridCreate(&maps->intensity, cellsW, cellsH);
    maps->shadows.chunksAcross = cellsW / 32;
    maps->shadows.chunksDown = cellsH / 32;
    maps->shadows.entries.Free();
    maps->shadows.entries.GrowZero(chunks);
    maps->shadows.masks.Free();
    maps->shadows.masks.GrowZero(chunks * TRN_SHADOW_MASK_BYTES);
    maps->shadows.coded.Free();
    maps->cellMap.Free();
    maps->cellMap.GrowZero(cellsW / 4 * cellsH);
}

// The cell and chunk counts keep their old values, so functions that loop over them must wait for
// another TrnMapsCreate.
void TrnMapsDestroy(TrnMaps* maps)
{
    ED_ASSERT(maps);
    maps->cellMap.Free();
    maps->shadows.entries.Free();
    maps->shadows.masks.Free();
    maps->shadows.coded.Free();
    TrnGridDestroy(&maps->intensity);
    maps->surfaceWords.Free();
    maps->surfaceBytes.Free();
    TrnGridDestroy(&maps->surfaceIndex);
    TrnGridDestroy(&maps->heights);
    maps->bounds.Free();
}

// Replaces the whole table; a count of 0 empties it and words is then not read.
void TrnMapsSetSurfaceWords(TrnMaps* maps, uint32_t count, const uint32_t* words)
{
    maps->surfaceWords.Shrink(0);
    if (count != 0)
        maps->surfaceWords.Append(words, count);
}

void TrnMapsSetSurfaceBytes(TrnMaps* maps, uint32_t count, const uint8_t* bytes)
{
    maps->surfaceBytes.Shrink(0);
    if (count != 0)
        maps->surfaceBytes.Append(bytes, count);
}

void TrnComputeHeightBounds(TrnMaps* maps)
{
    const uint32_t across = maps->cellsW / 32;
    const uint32_t down = maps->cellsH / 32;
    for (uint32_t r = 0; r < down; ++r) {
        for (uint32_t c = 0; c < across; ++c) {
            // The range starts inverted, so the first ordinary height replaces both ends.
            TrnHeightBounds b{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
            // The upper ends are inclusive because neighbouring chunks share their edge vertices:
            // chunk column 0 covers x 0 to 32 and column 1 covers 32 to 64.
            for (uint32_t y = 32 * r; y <= 32 * r + 32; ++y) {
                for (uint32_t x = 32 * c; x <= 32 * c + 32; ++x) {
                    const float h = TrnGridGet(&maps->heights, x, y);
                    b.lowest = h < b.lowest ? h : b.lowest;
                    b.highest = h > b.highest ? h : b.highest;
                }
            }
            maps->bounds[c + r * across] = b;
        }
    }
}

// Emptying the coded bytes invalidates every earlier offset, so all entries are rewritten to the
// one coding at offset 0.
void TrnShadowStoreClear(TrnShadowStore* store)
{
    uint8_t* empty = static_cast<uint8_t*>(MEM_ALLOC(TRN_SHADOW_GRID_BYTES, MEM_FLAG_ZERO));
    store->coded.Shrink(0);
    const uint32_t length = TrnShadowEncodeRows(empty, TRN_SHADOW_ROW_BITS, TRN_SHADOW_ROW_BYTES,
                                                TRN_SHADOW_ROW_BITS, &store->coded);
    MemFree(empty);
    ED_ASSERT(length != 0);
    for (TrnShadowEntry& e : store->entries)
        e = TrnShadowEntry{length, 0};
    if (!store->masks.Empty())
        std::memset(store->masks.Data(), 0, store->masks.Count());
}

// The cursor moves only on success, but the store changes record by record. After false it mixes
// new and earlier entries and needs a clear or a complete read before decoding.
bool TrnShadowStoreRead(TrnShadowStore* store, const uint8_t** cursor, const uint8_t* end)
{
    const uint8_t* p = *cursor;
    const uint32_t chunks = store->entries.Count();
    store->coded.Shrink(0);
    const uint64_t left = uint64_t(end - p);
    // Only the length words are subtracted, so the reservation is an upper bound that still
    // includes the masks. With 1000 bytes left and 2 chunks it is 992, enough to hold all coded
    // bytes without growing again.
    const uint64_t fixed = uint64_t(4) * chunks;
    const uint32_t want = left > fixed ? uint32_t(left - fixed) : 0;
    if (want > store->coded.capacity)
        store->coded.SetCapacity(want, 0);
    for (uint32_t k = 0; k < chunks; ++k) {
        if (end - p < 4) {
            LogMsg(LOG_LEVEL_ERROR, "Terrain: shadow record %u of %u is cut short", k, chunks);
            return false;
        }
        const uint32_t length = TrnReadU32(p);
        p += 4;
        // The sum is 64-bit because a length near the 32-bit limit would wrap: 0xFFFFFFFF + 128
        // would become 127 and pass.
        if (uint64_t(end - p) < uint64_t(length) + TRN_SHADOW_MASK_BYTES) {
            LogMsg(LOG_LEVEL_ERROR, "Terrain: shadow record %u runs past its sub-chunk", k);
            return false;
        }
        // The offset is taken before the bytes are appended, so it marks their start. Lengths 10
        // and 20 give offsets 0 and 10.
        store->entries[k] = TrnShadowEntry{length, store->coded.Count()};
        Put(&store->coded, p, length);
        p += length;
        std::memcpy(store->masks.Data() + size_t(k) * TRN_SHADOW_MASK_BYTES, p, TRN_SHADOW_MASK_BYTES);
        p += TRN_SHADOW_MASK_BYTES;
    }
    *cursor = p;
    return true;
}

// Chunks sharing one coding each get their own copy of it in the output.
void TrnShadowStoreWrite(const TrnShadowStore* store, Array* bytes)
{
    for (uint32_t k = 0; k < store->entries.Count(); ++k) {
        const TrnShadowEntry& e = store->entries[k];
        // The length goes out low byte first whatever the host's byte order: 300 becomes 44, 1, 0,
        // 0.
        const uint8_t len[4] = {uint8_t(e.length), uint8_t(e.length >> 8), uint8_t(e.length >> 16),
                                uint8_t(e.length >> 24)};
        Put(bytes, len, 4);
        Put(bytes, store->coded.Data() + e.offset, e.length);
        Put(bytes, store->masks.Data() + size_t(k) * TRN_SHADOW_MASK_BYTES, TRN_SHADOW_MASK_BYTES);
    }
}

bool TrnShadowStoreDecode(const TrnShadowStore* store, uint32_t column, uint32_t row, uint8_t* out)
{
    ED_ASSERT(column < store->chunksAcross && row < store->chunksDown);
    const TrnShadowEntry& e = store->entries[column + row * store->chunksAcross];
    // An entry of length 0 has no bytes to point at, so the decoder gets an empty range at a valid
    // static byte instead of a null pointer.
    const uint8_t* coded = e.length ? store->coded.Data() + e.offset : nullptr;
    static const uint8_t none = 0;
    if (!coded)
        coded = &none;
    return TrnShadowDecodeRows(coded, coded + e.length, out, TRN_SHADOW_ROW_BITS, TRN_SHADOW_ROW_BYTES,
                               TRN_SHADOW_ROW_BITS);
}

bool TrnCellMapRead(TrnMaps* maps, const uint8_t** cursor, const uint8_t* end)
{
    const uint32_t rowBytes = maps->cellsW / 4;
    // The full size is checked before any copying, so a short body leaves both the map and the
    // cursor untouched.
    if (uint64_t(end - *cursor) < uint64_t(rowBytes) * maps->cellsH)
        return false;
    const uint8_t* p = *cursor;
    // Each 8-byte piece holds 32 cells of one tile row. At W = 64 a map row is 16 bytes, so row 2
    // of tile (1, 0) goes to byte 2 x 16 + 8 = 40.
    for (uint32_t ty = 0; ty < maps->cellsH / 32; ++ty)
        for (uint32_t tx = 0; tx < maps->cellsW / 32; ++tx)
            for (uint32_t j = 0; j < 32; ++j, p += 8)
                std::memcpy(maps->cellMap.Data() + size_t(32 * ty + j) * rowBytes + 8 * tx, p, 8);
    *cursor = p;
    return true;
}

void TrnQueryHeightMap(TrnFloatIter* out, const ITerrain* terrain, uint32_t x0, uint32_t y0, uint32_t x1,
                       uint32_t y1)
{
    ED_ASSERT(terrain);
    // An end may equal width + 1 to take in the last vertex, and an empty rectangle is accepted.
    ED_ASSERT(x1 <= terrain->width + 1 && y1 <= terrain->height + 1 && x1 >= x0 && y1 >= y0);
    TrnGridIterInit(out, &terrain->maps.heights, x0, y0, x1, y1);
}

void TrnQuerySurfaceIndexMap(TrnByteIter* out, const ITerrain* terrain, uint32_t x0, uint32_t y0, uint32_t x1,
                             uint32_t y1)
{
    ED_ASSERT(terrain);
    ED_ASSERT(x1 <= terrain->width + 1 && y1 <= terrain->height + 1 && x1 >= x0 && y1 >= y0);
    TrnGridIterInit(out, &terrain->maps.surfaceIndex, x0, y0, x1, y1);
}

void TrnCopyHeights(const ITerrain* terrain, uint32_t* width, uint32_t* height, TArray<float>* out)
{
    ED_ASSERT(terrain && width && height && out);
    *width = terrain->width;
    *height = terrain->height;
    out->Shrink(0);
    out->SetCapacity(terrain->width * terrain->height, 0);
    // Rows are copied in runs of 32 starting at multiples of 32, which relies on the grid keeping
    // such a run contiguous. At width 64 the runs start at 0 and 32, leaving out the extra vertex
    // at 64.
    for (uint32_t y = 0; y < terrain->height; ++y)
        for (uint32_t x = 0; x < terrain->width; x += 32)
            out->Append(TrnGridAt(&terrain->maps.heights, x, y), 32);
}
