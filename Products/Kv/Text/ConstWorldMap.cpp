// ConstWorldMap: tiles and entries.
#include "Products/Kv/Text/ConstWorldMap.h"

#include <algorithm>

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstTables.h"
#include "Products/Kv/Text/ConstWorld.h"

namespace {

// The word positions of each zoom's columns and rows in the world record.
constexpr uint32_t kGridWords[3][2] = {{1, 2}, {3, 4}, {6, 7}};
// Worlds 0 to 6 have tile lists.
constexpr uint32_t kTiledWorlds = 7;

}  // namespace

const char16_t* ConstGetWorldMapTile(uint32_t zoom, uint32_t world, ConstMapCell cell) {
    ED_ASSERT(world < CONST_WORLD_COUNT && zoom < 3);
    // This comes before the cell checks, so world 7 gives null whatever the cell is.
    if (world >= kTiledWorlds)
        return nullptr;
    const ConstWorldRecord& w = kConstWorlds[world];
    const uint32_t columns = w.words[kGridWords[zoom][0]];
    ED_ASSERT(cell.x < columns);
    ED_ASSERT(cell.y < w.words[kGridWords[zoom][1]]);
    const ConstTileList& list = kConstWorldMapTiles[world][zoom];
    // Tiles are stored row by row: with 4 columns, cell x 1, y 2 is tile 1 + 4 * 2 = 9.
    const uint32_t i = cell.x + columns * cell.y;
    // The grid size and the tile list come from separate tables; this catches a list shorter than
    // its grid.
    ED_ASSERT(i < list.count);
    return list.tiles[i];
}

const ConstWorldMapEntry* ConstFindWorldMapEntry(uint32_t key, uint32_t* cursor) {
    ED_ASSERT(cursor != nullptr);
    const ConstWorldMapEntry* const begin = kConstWorldMapEntries;
    const ConstWorldMapEntry* const end = begin + CONST_WORLD_MAP_ENTRY_COUNT;
    // The bisection needs the table sorted by key, which also puts equal keys side by side. A
    // search for another key must reset the cursor to 0, or it would go on from the old place.
    if (*cursor == 0)
        *cursor = static_cast<uint32_t>(
            std::lower_bound(begin, end, key, [](const ConstWorldMapEntry& e, uint32_t k) { return e.key < k; }) -
            begin);
    if (*cursor >= CONST_WORLD_MAP_ENTRY_COUNT || begin[*cursor].key != key)
        return nullptr;
    // The cursor is left on the next entry: with matches at 5 and 6, the calls give 5, 6 and then
    // null, with the cursor at 7.
    return &begin[(*cursor)++];
}
