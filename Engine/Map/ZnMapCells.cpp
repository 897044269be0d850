// ZnMapCells: the zone map's instance pools (one per run length, with a free
// list of runs), the cell words that point into them, and the coverage test
// that tells how a zone covers a level cell.
#include <algorithm>

#include "Base/rtl/Ed.h"
#include "Engine/Map/ZnCover.h"
#include "Engine/Map/ZnInt.h"

// Stores the instances of level cells in five pools, one for each run length from 1 to 5, and
// works out how a zone covers a cell. ZnCellStore takes a run, copies the instances in and returns
// the packed word; ZnCellInstances turns that word back into records. Freed runs form a list
// threaded through the stamp of their first record, so a run must be freed with the length it was
// allocated with.
void ZnPoolsInit(ZnPools* pools)
{
    for (uint32_t i = 0; i < 5; ++i) {
        pools->byLength[i] = ZnPool{};
        pools->byLength[i].length = i + 1;
        pools->byLength[i].records.reserve(64);
    }
}

uint32_t ZnRunAlloc(ZnPools* pools, uint32_t n)
{
    ED_ASSERT(n >= 1 && n <= 5);
    ZnPool& pool = pools->byLength[n - 1];
    if (pool.freeHead >= 0) {
        const uint32_t index = uint32_t(pool.freeHead);
        // The first record's stamp holds the next free run. It stays in the record until the
        // caller fills the run, as ZnCellStore does.
        pool.freeHead = pool.records[index].stamp;
        return index;
    }
    const size_t index = pool.records.size();
    // A cell word has 24 bits for the run index, which counts records, not runs: runs of 3 start
    // at 0, 3, 6.
    ED_ASSERT(index + n <= 0xFFFFFFu);
    pool.records.resize(index + n);
    return uint32_t(index);
}

void ZnRunFree(ZnPools* pools, uint32_t n, uint32_t index)
{
    ED_ASSERT(n >= 1 && n <= 5);
    ZnPool& pool = pools->byLength[n - 1];
    ED_ASSERT(size_t(index) + n <= pool.records.size());
    // Blanked first, because the next line reuses the first record's stamp as the list link.
    for (uint32_t i = 0; i < n; ++i) pool.records[index + i] = ZnInstance{};
    pool.records[index].stamp = pool.freeHead;
    pool.freeHead = int32_t(index);
}

// The pointer is good until ZnRunAlloc next grows the same pool, which may move the records.
ZnInstance* ZnRunRecords(ZnPools* pools, uint32_t n, uint32_t index)
{
    ED_ASSERT(n >= 1 && n <= 5);
    ZnPool& pool = pools->byLength[n - 1];
    ED_ASSERT(size_t(index) + n <= pool.records.size());
    return &pool.records[index];
}

uint32_t ZnCellStore(ZnPools* pools, const ZnInstance* instances, uint32_t n, uint32_t taken)
{
    ED_ASSERT(n >= 1 && n <= 5);
    const uint32_t index = ZnRunAlloc(pools, n);
    std::copy(instances, instances + n, ZnRunRecords(pools, n, index));
    return ZnCellWord(n, taken, index);
}

ZnInstance* ZnCellInstances(ZnPools* pools, uint32_t word, uint32_t* count)
{
    *count = ZnCellCount(word);
    if (word == 0 || *count == 0)
        return nullptr;
    ED_ASSERT(*count <= 5);
    return ZnRunRecords(pools, *count, ZnCellRun(word));
}

// Returns 0, 1 or 3. A single square with code 1 settles the result as 1, whatever the others
// hold.
uint32_t ZnCoverageTest(const ZnZoneSet* set, const ZnZone* zone, uint32_t level, int32_t x, int32_t y)
{
    int32_t cell[4];
    if (level == 0) {
        // Halved towards minus infinity: a level-0 cell is half a square.
        cell[0] = x >> 1;
        cell[1] = y >> 1;
        cell[2] = cell[0] + 1;
        cell[3] = cell[1] + 1;
    } else {
        const int32_t d = 1 << (level - 1);
        // At level 3 a cell is 4 squares wide, so x = -2 covers squares -8 to -4.
        cell[0] = x * d;
        cell[1] = y * d;
        cell[2] = cell[0] + d;
        cell[3] = cell[1] + d;
    }
    const int32_t range[4] = {std::max(cell[0], zone->cover[0]), std::max(cell[1], zone->cover[1]),
                              std::min(cell[2], zone->cover[2]), std::min(cell[3], zone->cover[3])};
    if (range[0] >= range[2] || range[1] >= range[3])
        return 0;
    bool whole = false;
    for (int32_t r = range[1]; r < range[3]; ++r)
        for (int32_t c = range[0]; c < range[2]; ++c) {
            const uint32_t code =
                ZnCoverageCode(set, zone, uint32_t(c - zone->cover[0]), uint32_t(r - zone->cover[1]));
            if (code == 1)
                return 1;
            if (code == 3)
                whole = true;
        }
    if (!whole)
        return 0;
    // A cell reaching past the zone's cover rectangle cannot be whole, so clipping lowers 3 to 1.
    const bool smaller = range[0] != cell[0] || range[1] != cell[1] || range[2] != cell[2] || range[3] != cell[3];
    return smaller ? 1 : 3;
}
