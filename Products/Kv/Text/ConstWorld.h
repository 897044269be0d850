// ConstWorld: the world records of the world map and compass, and the
// emblems of guild tabards and composite textures.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_WORLD_COUNT = 8;
constexpr uint32_t CONST_EMBLEM_COUNT = 174;

// A world: region; zoom-0 (detail) columns and rows; zoom-1 columns and
// rows; tile size; zoom-2 columns and rows; bounds {left, top, right,
// bottom} in world-map units (words 8-11).
struct ConstWorldRecord {
    uint32_t words[12];
};

// World 0-7.
const ConstWorldRecord* ConstGetWorld(uint32_t world);
// The file id of emblem 1-173; an index above 173 gives the default entry,
// 0 is an assertion.
uint32_t ConstGetEmblemEntry(uint32_t index);
// 174.
uint32_t ConstGetEmblemCount();
