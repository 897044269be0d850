// ConstFont: the 120 font records that the interface defines at its start
// (FrDefineFont) and the 13 character ranges their glyph files cover.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_FONT_COUNT = 120;
constexpr uint32_t CONST_FONT_RANGE_COUNT = 13;

// A range of code points, first to last (as the font records give them).
struct ConstFontRange {
    uint32_t first;
    uint32_t last;
};

// A font: its font set, size step and font index (where the interface files
// it), the flag value of its texts, its two size values (size 2 is the line
// height, never 0), and the glyph file of each range of ConstGetFontRanges
// as an encoded archive name (FileIdEncode; null: no glyphs in that range).
struct ConstFontRecord {
    uint32_t set;
    uint32_t step;
    uint32_t index;
    uint32_t flags;
    uint32_t size1;
    uint32_t size2;
    const char16_t* files[CONST_FONT_RANGE_COUNT];
};

// Font id 0-119 (above is an assertion; an id from outside the process is
// checked against CONST_FONT_COUNT first).
const ConstFontRecord* ConstGetFont(uint32_t id);
// The 13 ranges, in the order of every record's files.
const ConstFontRange* ConstGetFontRanges();
