// ZnMap: the zone map object: the five detail levels with their pooled
// instances, moved with the focus point, and the test of a new instance
// against the coarser levels' instances.
#include <algorithm>
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Engine/Map/ZnCover.h"
#include "Engine/Map/ZnInt.h"

namespace {

// Keeps the cells of the zone map's detail levels filled around a moving focus and lists what two
// passes should draw. MapCells is the callback through which the level code fills and empties
// cells: instances come from the map's source and live as runs in shared pools, while a cell holds
// a packed word naming its run. Level-0 cells are also gathered into 4 x 4 blocks with one batch
// each. Levels are filled from the coarsest down, so ZnOverlapsCoarser finds the coarser instances
// in place. Once cells change, ZnMapVisible must rebuild the lists, which refer to those runs and
// blocks.
struct MapCells : ZnLevelCells {
    ZnMap* map;
    explicit MapCells(ZnMap* m) : map(m) {}
    // The cell must be empty on entry, or its old run would be lost to the pool. With a null
    // source, or one that makes nothing, the word stays 0, which marks an empty cell.
    void Populate(ZnLevel* level, int32_t x, int32_t y) override
    {
        uint32_t* word = ZnLevelCellAddress(level, x, y);
        ED_ASSERT(*word == 0);
        if (map->source == nullptr)
            return;
        ZnInstance made[5];
        uint32_t taken = 0;
        const uint32_t n = map->source->Populate(level->level, x, y, made, &taken);
        ED_ASSERT(n <= 5);
        if (n > 0)
            *word = ZnCellStore(&map->pools, made, n, taken);
    }
    void Release(ZnLevel* level, int32_t x, int32_t y) override
    {
        uint32_t* word = ZnLevelCellAddress(level, x, y);
        if (*word == 0)
            return;
        uint32_t n = 0;
        ZnInstance* records = ZnCellInstances(&map->pools, *word, &n);
        // The source gets the records before ZnRunFree blanks them and links the run into the free
        // list.
        if (map->source != nullptr)
            map->source->Release(records, n);
        ZnRunFree(&map->pools, n, ZnCellRun(*word));
        *word = 0;
    }
    // Called once the whole rectangle is filled, so blocks are built from finished cells.
    void Populated(ZnLevel* level, const int32_t rect[4]) override
    {
        if (level->level == 0)
            ZnBlocksBuild(map, rect);
    }
    // Called before the cells are emptied, so batches close while the instances they were made
    // from still exist.
    void Releasing(ZnLevel* level, const int32_t rect[4]) override
    {
        if (level->level == 0)
            ZnBlocksRelease(map, rect);
    }
};

// Floor, not truncation, keeps squares even across zero: -10 falls in square -1, not 0.
int32_t Square(float v) { return int32_t(std::floor(v / 96.0f)); }

// The window is half-open: its right and upper bounds are already outside.
bool InWindow(const ZnLevel& level, int32_t x, int32_t y)
{
    return x >= level.window[0] && x < level.window[2] && y >= level.window[1] && y < level.window[3];
}

} // namespace

// The focus starts one map width left of the map and one height above it: for a rectangle of 0, 0,
// 9600, 9600 that is (-9600, 19200). No cell is filled here; that waits for ZnMapMoveView.
void ZnMapInit(ZnMap* map, const float rect[4], uint32_t param, ZnCellSource* source)
{
    for (uint32_t i = 0; i < ZN_LEVELS; ++i) ZnLevelInit(&map->levels[i], i, rect);
    ZnPoolsInit(&map->pools);
    for (int i = 0; i < 4; ++i) map->rect[i] = rect[i];
    map->param = param;
    map->source = source;
    // Far outside the map, so that the first view populates everything.
    map->focus = Vec3{2.0f * rect[0] - rect[2], 2.0f * rect[3] - rect[1], 0.0f};
    map->camera = map->focus;
    map->changed = false;
}

namespace {

// The blocks overlapping a rectangle of level-0 cells.
template <typename F> void EachBlock(const int32_t rect[4], F&& each)
{
    // Without this test an empty span such as columns 5 to 5 would still yield block 1, as 5 >> 2
    // and 4 >> 2 are both 1.
    if (rect[0] >= rect[2] || rect[1] >= rect[3])
        return;
    // The shift rounds down for negative cells too: columns -3 to 5 (5 excluded) touch blocks -1,
    // 0 and 1.
    for (int32_t by = rect[1] >> 2; by <= (rect[3] - 1) >> 2; ++by)
        for (int32_t bx = rect[0] >> 2; bx <= (rect[2] - 1) >> 2; ++bx) each(bx, by);
}

} // namespace

// A block goes as a whole even if the rectangle touches just one of its cells. Pointers to it in
// blockLists are stale until ZnMapVisible runs again.
void ZnBlocksRelease(ZnMap* map, const int32_t rect[4])
{
    EachBlock(rect, [&](int32_t bx, int32_t by) {
        const auto it = map->blocks.find({bx, by});
        if (it == map->blocks.end())
            return;
        // The map entry holds the batch handle, so the batch is closed before the entry is erased.
        if (it->second.batch != nullptr && map->batches != nullptr)
            map->batches->Close(it->second.batch);
        map->blocks.erase(it);
    });
}

// Each touched block is rebuilt from all its cells inside the window, not just those in the
// rectangle, because a newly entered strip may complete a block that is already partly filled.
void ZnBlocksBuild(ZnMap* map, const int32_t rect[4])
{
    ZnLevel& level = map->levels[0];
    EachBlock(rect, [&](int32_t bx, int32_t by) {
        const int32_t cells[4] = {bx * 4, by * 4, bx * 4 + 4, by * 4 + 4};
        // Drops the block's earlier entry, whose batch would otherwise be overwritten below
        // without being closed.
        ZnBlocksRelease(map, cells);
        std::vector<const ZnInstance*> found;
        float z = 0.0f;
        // Clipped to the window because ZnLevelCellAddress is valid just for cells inside it.
        for (int32_t y = std::max(cells[1], level.window[1]); y < std::min(cells[3], level.window[3]); ++y)
            for (int32_t x = std::max(cells[0], level.window[0]); x < std::min(cells[2], level.window[2]); ++x) {
                const uint32_t word = *ZnLevelCellAddress(&level, x, y);
                uint32_t n = 0;
                const ZnInstance* in = ZnCellInstances(&map->pools, word, &n);
                for (uint32_t k = 0; k < n; ++k)
                    if (in[k].model != 0) {
                        found.push_back(in + k);
                        z += in[k].position.z;
                    }
            }
        // A block with nothing to draw gets no entry, which also keeps the mean height below from
        // dividing by zero.
        if (found.empty() || map->batches == nullptr)
            return;
        ZnBlock block;
        block.centre[0] = float(bx) * 384.0f + 192.0f;
        block.centre[1] = float(by) * 384.0f + 192.0f;
        block.z = z / float(found.size());
        // The terrain chunk (32 x 32 squares from the map's top left) under the block.
        const float x0 = map->rect[0], y1 = map->rect[3];
        // With x0 = 0, block column 8 has its centre at 3264, so the chunk column is 1, the light
        // origin -3072 and the light cell 32. Rows count down from the top edge.
        const float column = std::floor((block.centre[0] - x0) / 3072.0f);
        const float row = std::floor((y1 - block.centre[1]) / 3072.0f);
        block.lightOrigin[0] = -(x0 + column * 3072.0f);
        block.lightOrigin[1] = -(y1 - row * 3072.0f);
        // Clamped first, since converting a negative float to an unsigned integer is undefined.
        block.lightCell[0] = uint32_t(std::max(column, 0.0f)) * 32;
        block.lightCell[1] = uint32_t(std::max(row, 0.0f)) * 32;
        block.batch = map->batches->Make(&block, found.data(), uint32_t(found.size()));
        if (block.batch == nullptr)
            return;
        // ZnBlockFade passes on changed values alone, so starting from 255 means SetAlpha is
        // called just for a block that is already fading.
        block.alpha = 255;
        ZnBlockFade(map, &block);
        map->blocks[{bx, by}] = block;
    });
}

// Distance is measured in the plane from the block's centre, so the whole block fades as one and
// height has no effect.
void ZnBlockFade(ZnMap* map, ZnBlock* block)
{
    const float dx = block->centre[0] - map->focus.x, dy = block->centre[1] - map->focus.y;
    const uint32_t alpha = ZnBlockAlpha(std::sqrt(dx * dx + dy * dy));
    if (alpha != block->alpha) {
        block->alpha = alpha;
        if (block->batch != nullptr && map->batches != nullptr)
            map->batches->SetAlpha(block->batch, alpha);
    }
}

// Releasing level 0 also closes its batches through MapCells, so the map's source and batches must
// still be usable here. The pools are reset after the last release has read its records.
void ZnMapDestroy(ZnMap* map)
{
    MapCells cells(map);
    for (uint32_t i = ZN_LEVELS; i-- > 0;) {
        ZnLevel& level = map->levels[i];
        if (!ZnLevelWindowEmpty(&level))
            ZnLevelReleaseRect(&level, level.window, &cells);
        // An emptied window makes a second call release nothing.
        for (int k = 0; k < 4; ++k) level.window[k] = 0;
    }
    ZnPoolsInit(&map->pools);
    // These lists name runs in the pools just reset and blocks just erased.
    map->runs[0].clear();
    map->runs[1].clear();
    map->blockLists[0].clear();
    map->blockLists[1].clear();
}

// Returns true when the visible lists were rebuilt. Cells scroll on horizontal focus movement
// alone; a moved camera refreshes just the distance, direction and lists, and a change in focus
// height by itself is stored without a rebuild.
bool ZnMapMoveView(ZnMap* map, const Vec3& focus, const Vec3& camera)
{
    if (focus.x != map->focus.x || focus.y != map->focus.y) {
        // The old squares must be taken before the focus is overwritten, as ZnFocusCentres
        // compares old with new.
        const int32_t ox = Square(map->focus.x), oy = Square(map->focus.y);
        map->focus = focus;
        map->camera = camera;
        map->changed = true;
        int32_t centres[ZN_LEVELS][2];
        bool scroll[ZN_LEVELS];
        ZnFocusCentres(ox, oy, Square(focus.x), Square(focus.y), centres, scroll);
        MapCells cells(map);
        // Coarsest first, so the levels a finer cell is tested against have already moved.
        for (uint32_t i = ZN_LEVELS; i-- > 0;)
            if (scroll[i])
                ZnLevelScroll(&map->levels[i], centres[i][0], centres[i][1], &cells);
    } else if (camera.x != map->camera.x || camera.y != map->camera.y || camera.z != map->camera.z) {
        map->camera = camera;
        map->changed = true;
    } else {
        map->focus.z = focus.z;
    }
    // A flag already set on entry gets past this test even if nothing has moved.
    if (!map->changed)
        return false;
    const Vec3 d{camera.x - focus.x, camera.y - focus.y, camera.z - focus.z};
    map->distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A camera exactly on the focus has no direction; the zero vector avoids dividing by zero.
    map->direction = map->distance > 0.0f
                         ? Vec3{d.x / map->distance, d.y / map->distance, d.z / map->distance}
                         : Vec3{0.0f, 0.0f, 0.0f};
    ZnMapVisible(map);
    map->changed = false;
    return true;
}

// Empties and refills each window in place, so the source makes its instances anew without any
// window moving. Each coarser level is complete before the next finer one is refilled.
void ZnMapRepopulate(ZnMap* map)
{
    MapCells cells(map);
    for (uint32_t i = ZN_LEVELS; i-- > 0;) {
        ZnLevel& level = map->levels[i];
        if (ZnLevelWindowEmpty(&level))
            continue;
        ZnLevelReleaseRect(&level, level.window, &cells);
        ZnLevelPopulateRect(&level, level.window, &cells);
    }
    ZnMapVisible(map);
}

namespace {

// The window position of a cell of a detail level's grid (columns from the
// map's left, rows from its top) against the focus's block b; false outside
// the window of 17 x 17 blocks.
bool WindowIndex(uint32_t detail, int32_t cell, int32_t block, uint32_t* out)
{
    // A block spans 16 cells at detail 0 and 8 at detail 1. For detail 0, cell 100 and focus block
    // 5: 100 >> 4 is 6, (6 - 5 + 8) * 16 is 144, and the remainder 4 gives 148, inside the 272
    // cells.
    const int32_t s = 4 - int32_t(detail);
    const int64_t w = ((int64_t(cell >> s) - block + 8) << s) + (cell & ((1 << s) - 1));
    // A negative cell lies off the map, though near the edge its window position could still be in
    // range.
    if (cell < 0 || w < 0 || w >= int64_t(272u >> detail))
        return false;
    *out = uint32_t(w);
    return true;
}

// Restarts the ring at slot 0, which changes the slot of each cell. The level must therefore hold
// no instances when this is called.
void SetWindow(ZnLevel* level, const int32_t rect[4])
{
    std::copy(rect, rect + 4, level->window);
    level->origin[0] = rect[0];
    level->origin[1] = rect[1];
    level->offset[0] = level->offset[1] = 0;
}

// An empty result is always written as four zeros.
void Limit(const ZnLevel& level, int32_t rect[4])
{
    rect[0] = std::max(rect[0], level.limits[0]);
    rect[1] = std::max(rect[1], level.limits[1]);
    rect[2] = std::min(rect[2], level.limits[2]);
    rect[3] = std::min(rect[3], level.limits[3]);
    if (rect[0] >= rect[2] || rect[1] >= rect[3])
        rect[0] = rect[1] = rect[2] = rect[3] = 0;
}

} // namespace

// Fills runs and blockLists for each pass by looking up filled cells in that pass's bit grid,
// which is centred on the focus's block. A pass whose grid is null gets nothing.
void ZnMapVisible(ZnMap* map)
{
    // Cleared ahead of the early returns, so a map without a grid keeps no stale runs or block
    // pointers.
    map->runs[0].clear();
    map->runs[1].clear();
    map->blockLists[0].clear();
    map->blockLists[1].clear();
    if (map->grid == nullptr)
        return;
    const float x0 = map->rect[0], y0 = map->rect[1], x1 = map->rect[2], y1 = map->rect[3];
    if (!(x1 > x0 && y1 > y0))
        return;
    // Keeps a focus beyond the map in its outermost block; the 1 taken off stops the far edge from
    // counting as one block more.
    const float fx = std::clamp(map->focus.x, x0, x1 - 1.0f), fy = std::clamp(map->focus.y, y0, y1 - 1.0f);
    const int32_t bx = int32_t(std::floor((fx - x0) / 96.0f)) >> 5;
    const int32_t by = int32_t(std::floor((y1 - fy) / 96.0f)) >> 5;
    // Level 0 is left out here, as it is drawn through its blocks further down.
    for (uint32_t i = 1; i < ZN_LEVELS; ++i) {
        ZnLevel& level = map->levels[i];
        if (ZnLevelWindowEmpty(&level))
            continue;
        const uint32_t detail = i - 1;
        // Rows are padded to whole 32-bit words: 272 bits take 9 words at detail 0, 136 bits take
        // 5 at detail 1.
        const uint32_t rowWords = ((272u >> detail) + 31) / 32;
        const uint32_t* grids[2] = {map->grid(0, detail), map->grid(1, detail)};
        for (int32_t y = level.window[1]; y < level.window[3]; ++y) {
            uint32_t wy;
            // Level rows grow upwards but grid rows count from the map's top, hence the flip.
            if (!WindowIndex(detail, level.limits[3] - 1 - y, by, &wy))
                continue;
            for (int32_t x = level.window[0]; x < level.window[2]; ++x) {
                const uint32_t word = *ZnLevelCellAddress(&level, x, y);
                uint32_t wx;
                if (word == 0 || !WindowIndex(detail, x - level.limits[0], bx, &wx))
                    continue;
                // Column 74, for instance, is bit 10 of the row's word 2.
                const uint32_t at = wy * rowWords + wx / 32, bit = 1u << (wx % 32);
                for (uint32_t pass = 0; pass < 2; ++pass)
                    if (grids[pass] != nullptr && (grids[pass][at] & bit))
                        map->runs[pass].push_back(ZnRunRef{ZnCellCount(word), ZnCellRun(word)});
            }
        }
    }
    // The level-0 blocks with a batch, at the resolution of level 2's cells
    // (detail index 1).
    const ZnLevel& level2 = map->levels[2];
    const uint32_t rowWords = ((272u >> 1) + 31) / 32;
    const uint32_t* grids[2] = {map->grid(0, 1), map->grid(1, 1)};
    // A block is as wide as one level-2 cell, so its key serves directly as a level-2 cell
    // position.
    for (auto& [key, block] : map->blocks) {
        uint32_t wx, wy;
        if (block.batch == nullptr || !WindowIndex(1, key.first - level2.limits[0], bx, &wx) ||
            !WindowIndex(1, level2.limits[3] - 1 - key.second, by, &wy))
            continue;
        const uint32_t at = wy * rowWords + wx / 32, bit = 1u << (wx % 32);
        for (uint32_t pass = 0; pass < 2; ++pass)
            if (grids[pass] != nullptr && (grids[pass][at] & bit))
                map->blockLists[pass].push_back(&block);
    }
}

// Runs the whole map through the source one tile at a time, from level first up to the coarsest,
// then puts the former windows back. Levels finer than first are left alone.
void ZnMapExportSweep(ZnMap* map, uint32_t first)
{
    ED_ASSERT(first < ZN_LEVELS);
    MapCells cells(map);
    int32_t kept[ZN_LEVELS][4] = {};
    for (uint32_t i = ZN_LEVELS; i-- > first;) {
        ZnLevel& level = map->levels[i];
        // Saved before SetWindow clears it; the last loop restores from this copy.
        std::copy(level.window, level.window + 4, kept[i]);
        if (!ZnLevelWindowEmpty(&level))
            ZnLevelReleaseRect(&level, level.window, &cells);
        const int32_t none[4] = {0, 0, 0, 0};
        SetWindow(&level, none);
    }
    const ZnLevel& base = map->levels[first];
    // A full side is the largest window the level's ring can hold, so the tiles are as big as
    // possible.
    const int32_t stepX = base.side[0], stepY = base.side[1];
    for (int32_t y = base.limits[1]; y < base.limits[3]; y += stepY)
        for (int32_t x = base.limits[0]; x < base.limits[2]; x += stepX) {
            int32_t windows[ZN_LEVELS][4] = {};
            int32_t step[4] = {x, y, x + stepX, y + stepY};
            Limit(base, step);
            std::copy(step, step + 4, windows[first]);
            for (uint32_t i = first + 1; i < ZN_LEVELS; ++i) {
                const int32_t* finer = windows[i - 1];
                // Halved outwards, with one more cell to the left and below because
                // ZnOverlapsCoarser looks at those neighbours. A finer span of 0 to 64 becomes -1
                // to 32 before limiting.
                int32_t w[4] = {(finer[0] >> 1) - 1, (finer[1] >> 1) - 1, (finer[2] + 1) >> 1, (finer[3] + 1) >> 1};
                Limit(map->levels[i], w);
                std::copy(w, w + 4, windows[i]);
            }
            for (uint32_t i = ZN_LEVELS; i-- > first;) {
                SetWindow(&map->levels[i], windows[i]);
                if (!ZnLevelWindowEmpty(&map->levels[i]))
                    ZnLevelPopulateRect(&map->levels[i], windows[i], &cells);
            }
            // All levels are emptied before the next tile, since SetWindow needs rings without
            // instances.
            for (uint32_t i = ZN_LEVELS; i-- > first;) {
                ZnLevel& level = map->levels[i];
                if (!ZnLevelWindowEmpty(&level))
                    ZnLevelReleaseRect(&level, level.window, &cells);
                const int32_t none[4] = {0, 0, 0, 0};
                SetWindow(&level, none);
            }
        }
    // Comes before the old windows are refilled, so those cells are not part of the export.
    if (map->source != nullptr)
        map->source->ExportDone();
    for (uint32_t i = ZN_LEVELS; i-- > first;) {
        SetWindow(&map->levels[i], kept[i]);
        if (!ZnLevelWindowEmpty(&map->levels[i]))
            ZnLevelPopulateRect(&map->levels[i], kept[i], &cells);
    }
    ZnMapVisible(map);
}

// Returns null with both outputs 0 for a cell outside the window, so callers may ask for any
// position on a valid level. The pointer leads into a pool and holds until that pool grows.
ZnInstance* ZnMapCell(ZnMap* map, uint32_t level, int32_t x, int32_t y, uint32_t* count, uint32_t* taken)
{
    *count = 0;
    *taken = 0;
    ZnLevel& l = map->levels[level];
    if (!InWindow(l, x, y))
        return nullptr;
    const uint32_t word = *ZnLevelCellAddress(&l, x, y);
    *taken = ZnCellTaken(word);
    return ZnCellInstances(&map->pools, word, count);
}

namespace {

// Strictly closer: with clearance 2 and r 1, a distance of exactly 3 is allowed. An instance
// without a layer counts as having no clearance.
bool TooClose(const ZnInstance& in, float px, float py, float r)
{
    const float clearance = in.layer != nullptr ? in.layer->clearance : 0.0f;
    const float dx = in.position.x - px, dy = in.position.y - py;
    return clearance + r > std::sqrt(dx * dx + dy * dy);
}

} // namespace

// Climbs level by level, halving the cell each time, and returns 1 at the first instance too
// close. Coarser cells outside their window count as empty.
uint32_t ZnOverlapsCoarser(ZnMap* map, float px, float py, float r, uint32_t level, int32_t x, int32_t y)
{
    for (uint32_t i = level + 1; i < ZN_LEVELS; ++i) {
        // The parity has to be read before halving, which discards it. Level-0 cell (5, 4) becomes
        // level-1 cell (2, 2) with x odd and y even, so cell (2, 1) below is checked too.
        const bool xOdd = (x & 1) != 0, yOdd = (y & 1) != 0;
        x >>= 1;
        y >>= 1;
        uint32_t n = 0, taken = 0;
        const ZnInstance* in = ZnMapCell(map, i, x, y, &n, &taken);
        for (uint32_t k = 0; k < n; ++k)
            if (TooClose(in[k], px, py, r))
                return 1;
        // The neighbour whose instances can reach over the halved cell's edge:
        // sample 0 of the cell below, sample 1 of the cell to the left.
        if (xOdd && !yOdd) {
            const ZnInstance* below = ZnMapCell(map, i, x, y - 1, &n, &taken);
            if (below != nullptr && (taken & 1) && TooClose(below[0], px, py, r))
                return 1;
        } else if (!xOdd && !yOdd) {
            const ZnInstance* left = ZnMapCell(map, i, x - 1, y, &n, &taken);
            // Records are stored without gaps: sample 1 is at index 1 when sample 0 was also taken
            // (bits 11), but at index 0 when it was not (bits 10).
            if (left != nullptr && (taken & 2) && TooClose(left[(taken & 1) ? 1 : 0], px, py, r))
                return 1;
        }
    }
    return 0;
}

// The stamp marks instances already handled in this step, so one that appears again, in the same
// list or another pass, is animated with no further advance.
void ZnAnimateInstances(ZnInstance* const* list, uint32_t count, uint32_t pass, const Vec3& focus, float step,
                        int32_t stamp, ZnAnimator* animator)
{
    static constexpr float kSpeed[4] = {1.0f, 1.01f, 0.99f, 1.005f};
    uint32_t k = 0;
    for (uint32_t i = 0; i < count; ++i) {
        ZnInstance* in = list[i];
        if (pass == 0) {
            const float dx = in->position.x - focus.x, dy = in->position.y - focus.y, dz = in->position.z - focus.z;
            // In pass 0 an instance past its level's fade distance is skipped and keeps its old
            // stamp.
            if (!(std::sqrt(dx * dx + dy * dy + dz * dz) < ZnFadeEnd(in->level)))
                continue;
        }
        float advance = 0.0f;
        if (in->stamp != stamp) {
            ++k;
            // Slightly different speeds keep neighbours from moving in lockstep. With stamp 10,
            // the first instance to advance has k = 1 and uses entry 11 % 4 = 3, or 1.005.
            advance = step * kSpeed[(uint32_t(stamp) + k) % 4];
        }
        animator->Animate(in, advance, pass == 1 ? 2u : 0u);
        in->stamp = stamp;
    }
}
