// ConstEmblem: cape styles and patterns (ConstEmblem.h).
#include "Products/Kv/Text/ConstEmblem.h"

namespace {

// Style s: base 64690 + 4 s, border 64692 + 4 s.
constexpr ConstEmblemStyle kConstEmblemStyles[CONST_EMBLEM_STYLE_COUNT] = {
    {64690, 64692}, {64694, 64696}, {64698, 64700}, {64702, 64704}, {64706, 64708},
    {64710, 64712}, {64714, 64716}, {64718, 64720}, {64722, 64724},
};

// Pattern 0 is plain (none); pattern p > 0 is 64730 + 2 p.
constexpr uint32_t ConstEmblemPatternId(uint32_t p) { return p == 0 ? 0 : 64730 + 2 * p; }

}  // namespace

const ConstEmblemStyle* ConstGetEmblemStyle(uint32_t style) {
    return &kConstEmblemStyles[style < CONST_EMBLEM_STYLE_COUNT ? style : 0];
}

uint32_t ConstGetEmblemPattern(uint32_t pattern) {
    return ConstEmblemPatternId(pattern < CONST_EMBLEM_PATTERN_COUNT ? pattern : 0);
}
