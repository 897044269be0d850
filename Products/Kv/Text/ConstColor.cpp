// ConstColor: dye parameters, indexed colours and colour pairs.
#include "Products/Kv/Text/ConstColor.h"

#include <cstring>
#include <numbers>

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstTables.h"

namespace {

// Indexes above 7 read as 7.
const ConstColorRecord* Color(uint32_t index) {
    // The subscript below is index - 1, which would wrap around for 0.
    ED_ASSERT(index != 0);
    // Index 1 reads entry 0; index 9 is lowered to 7 and reads entry 6.
    return &kConstColors[(index > CONST_COLOR_COUNT ? CONST_COLOR_COUNT : index) - 1];
}

}  // namespace

ConstDyeParams ConstDyeNeutral() {
    return ConstDyeParams{{0.0f, 1.0f, 0.0f, 1.0f, 1.0f}};
}

void ConstDyeBytesToParams(const ConstDyeBytes* bytes, ConstDyeParams* out) {
    ED_ASSERT(bytes != nullptr && out != nullptr);
    const float twoPi = 2.0f * std::numbers::pi_v<float>;
    // Byte 128 gives the neutral 0; the ends are about -0.502 for 0 and 0.498 for 255.
    out->p[0] = (static_cast<float>(bytes->b[0]) - 128.0f) / 255.0f;
    // Byte 64 gives the neutral scale 1, and 255 stays just below 4.
    out->p[1] = static_cast<float>(bytes->b[1]) * 4.0f / 256.0f;
    // Byte 64 is a quarter turn; dividing by 256 keeps 255 just short of a full one.
    out->p[2] = static_cast<float>(bytes->b[2]) * twoPi / 256.0f;
    out->p[3] = static_cast<float>(bytes->b[3]) * 4.0f / 256.0f;
    // The factor is 2 here, so the neutral 1 is at byte 128 and not at 64.
    out->p[4] = static_cast<float>(bytes->b[4]) * 2.0f / 256.0f;
}

void ConstGetColorA(uint32_t index, uint32_t* out) {
    ED_ASSERT(out != nullptr);
    // Copying the bytes keeps their memory order, so the word's numeric value depends on the
    // machine's byte order.
    std::memcpy(out, Color(index)->a, sizeof(*out));
}

void ConstGetColorB(uint32_t index, uint32_t* out) {
    ED_ASSERT(out != nullptr);
    std::memcpy(out, Color(index)->b, sizeof(*out));
}

const ConstColorRecord* ConstGetColorRecord(uint32_t index) {
    return Color(index);
}

uint32_t ConstGetColorText(uint32_t index) {
    return Color(index)->name;
}

uint8_t ConstPackColorPair(uint32_t hue, uint32_t shade) {
    ED_ASSERT(hue < CONST_COLOR_HUE_COUNT && shade < 16);
    // Hue 3 and shade 10 give 0x3A; a shade above 15 would spill into the hue bits.
    return static_cast<uint8_t>(hue << 4 | shade);
}

void ConstSplitColorByte(uint8_t color, uint32_t* hue, uint32_t* shade) {
    ED_ASSERT(hue != nullptr && shade != nullptr);
    *hue = color >> 4;
    *shade = color & 0xF;
}

void ConstColorPairToParams(uint32_t hue, uint32_t shade, ConstDyeParams* out) {
    ED_ASSERT(hue < CONST_COLOR_HUE_COUNT && shade < 16 && out != nullptr);
    const ConstColorHue& h = kConstColorHues[hue];
    // This is 1/15 rounded, so shade 15 reaches hi only to within float precision.
    const float fifteenth = 0.06666667f;
    out->p[0] = h.lo + (h.hi - h.lo) * static_cast<float>(shade) * fifteenth;
    for (int k = 0; k < 4; ++k)
        out->p[k + 1] = h.p[k];
}

void ConstColorToRgb(uint8_t color, ConstDyeParams* out) {
    uint32_t hue = 0;
    uint32_t shade = 0;
    ConstSplitColorByte(color, &hue, &shade);
    // Each half of a byte is at most 15, so the range checks in the callee hold for every colour
    // byte.
    ConstColorPairToParams(hue, shade, out);
}
