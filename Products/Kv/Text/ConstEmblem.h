// ConstEmblem: the cape styles and patterns of emblems (the emblem pictures
// themselves are ConstGetEmblemEntry of ConstWorld.h). Archive file ids of
// our own content; 0 means none.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_EMBLEM_STYLE_COUNT = 9;
constexpr uint32_t CONST_EMBLEM_PATTERN_COUNT = 32;

// A cape style: its base texture and its border texture.
struct ConstEmblemStyle {
    uint32_t base;
    uint32_t border;
};

// Style 0-8; a larger style gives style 0.
const ConstEmblemStyle* ConstGetEmblemStyle(uint32_t style);
// Pattern 0-31; a larger pattern gives pattern 0 (which is none).
uint32_t ConstGetEmblemPattern(uint32_t pattern);
