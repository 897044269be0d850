// ConstWorldMap: the world map's tiles and its entries.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_WORLD_MAP_ENTRY_COUNT = 209;

// A tile cell.
struct ConstMapCell {
    uint32_t x;
    uint32_t y;
};

// A world and zoom's tile list: file references, x + columns y.
struct ConstTileList {
    const char16_t* const* tiles;
    uint32_t count;
};

// A world-map entry: its key and four string ids (99835 none).
struct ConstWorldMapEntry {
    uint32_t key;
    uint32_t text[4];
};

// The tile of a cell of world 0-7 at zoom 0-2 as a file reference; world 7
// has none (null). A cell outside the zoom's grid is an assertion.
const char16_t* ConstGetWorldMapTile(uint32_t zoom, uint32_t world, ConstMapCell cell);
// The entries with a key, one a call: *cursor 0 starts (a bisection for the
// first entry with the key); each call gives the entry at the cursor while
// its key matches and moves on, then null.
const ConstWorldMapEntry* ConstFindWorldMapEntry(uint32_t key, uint32_t* cursor);
