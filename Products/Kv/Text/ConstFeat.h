// ConstFeat: the feats (the boards of the feat window), with an index by
// value.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_FEAT_COUNT = 13;

// A feat: its id (the index), its value (a mission id), its name's string id
// (99835 none) and its cost.
struct ConstFeatRecord {
    uint32_t id;
    uint32_t value;
    uint32_t name;
    uint32_t cost;
};

// Feat 0-12 (above is an assertion).
const ConstFeatRecord* ConstGetFeat(uint32_t feat);
// The feats of a value, one a call, in table order: *cursor starts at 0;
// each call returns the next feat id and advances the cursor,
// CONST_FEAT_COUNT once there is no further one.
uint32_t ConstNextFeatOfValue(uint32_t value, uint32_t* cursor);
