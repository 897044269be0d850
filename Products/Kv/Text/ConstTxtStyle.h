// ConstTxtStyle: the 15 text styles that the interface defines at its start
// (FrDefineTextStyle).
#pragma once

#include <cstdint>

constexpr uint32_t CONST_TEXT_STYLE_COUNT = 15;

// A text style: its index, font index, effect flags, colour (0-255 each)
// and name ("" for a style without one).
struct ConstTextStyle {
    uint32_t index;
    uint32_t font;
    uint32_t flags;
    uint32_t red;
    uint32_t green;
    uint32_t blue;
    const char16_t* name;
};

// Style 0-14 (above is an assertion; an id from outside the process is
// checked against CONST_TEXT_STYLE_COUNT first).
const ConstTextStyle* ConstGetTextStyle(uint32_t id);
// The style's colour as an opaque ARGB word, whose bytes in memory are blue,
// green, red, 255: the form the interface defines it with.
uint32_t ConstTextStyleColor(const ConstTextStyle* style);
