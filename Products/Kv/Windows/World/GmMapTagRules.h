// GmMapTagRules: the rules that turn a location and the player's progress
// into the layer list of its world map tag (GmMapTag): which tag image set
// and cell each layer shows, which layers pulse, and when the side base and
// the guild emblem appear. GmMapTagLayersFor is a pure function of its input;
// GmMapTagGather reads that input from the mission table, the world map
// rules and the game state. Main context.
#pragma once

#include <cstdint>

// Layer kinds.
enum : uint32_t {
    GM_MAP_TAG_SIDE_BASE = 0,     // image set 14 tinted in the colour of the location's side
    GM_MAP_TAG_EMBLEM = 1,        // the owning guild's emblem
    GM_MAP_TAG_PLACEHOLDER = 2,   // a flat square (a location without a rule)
    GM_MAP_TAG_CELL = 3,          // one cell of a tag image set
};

// The tag image sets, and the set word of the side base and emblem layers.
constexpr uint32_t GM_MAP_TAG_SET_COUNT = 58;

// A layer: kind; set index (kind 3; 58 for kinds 0 and 1; 0 for kind 2);
// cell (for kinds 0-2 the hover state); animated (1: the layer pulses).
struct GmMapTagLayer {
    uint32_t kind;
    uint32_t set;
    uint32_t cell;
    uint32_t animated;
    bool operator==(const GmMapTagLayer&) const = default;
};

// The most layers a rule makes (world 2's kind 5 makes eight).
constexpr uint32_t GM_MAP_TAG_MAX_LAYERS = 12;
struct GmMapTagLayers {
    uint32_t count = 0;
    GmMapTagLayer layers[GM_MAP_TAG_MAX_LAYERS] = {};
};

// Bits of the input's mode word.
enum : uint32_t {
    GM_MAP_TAG_MODE_ALT = 0x1,    // the tag's mode is 1 (the alternative icons)
    GM_MAP_TAG_MODE_PORT = 0x2,   // the location's flag word has bit 0x10000
};

// Flag-word bits the rules read.
constexpr uint32_t GM_MAP_TAG_FLAG_PORT = 0x10000;
constexpr uint32_t GM_MAP_TAG_FLAG_SPECIAL = 0x8000000;

// What a rule evaluation reads.
struct GmMapTagInput {
    uint32_t location = 0;    // mission id 0-876
    uint32_t world = 0;       // mission record word 1
    uint32_t flags = 0;       // mission record word 4
    uint32_t kind = 0;        // GmGetMapKind(location)
    uint32_t mode = 0;        // GM_MAP_TAG_MODE_*
    uint32_t hover = 0;       // 1 while the mouse is over the tag
    bool flag4 = false;       // the party's flag 4
    uint32_t side = 4;        // MapMissionAllegiance: 0, 1, or 4 for none
    uint32_t level = 0;       // progress level 0-3 (set 4 or 4b by flag 4)
    // The location's bit in the character's progress sets A-E.
    bool a = false, b = false, c = false, d = false, e = false;
};

// Whether the location is highlighted (its rule adds a pulsing overlay).
bool GmMapTagHighlighted(const GmMapTagInput& in);
// The layer list of the location.
GmMapTagLayers GmMapTagLayersFor(const GmMapTagInput& in);
// The input for location (below 877) at the tag's mode (0 or 1) and hover
// state, read from the mission table, the world map rules and the game state.
GmMapTagInput GmMapTagGather(uint32_t location, uint32_t tagMode, uint32_t hover);
