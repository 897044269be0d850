// ConstComposite: the layouts of composite character textures. Layout 0-5
// has a texture size and a list of rectangles {x, y, width, height} in
// texture pixels, split into parts 0-7; every profession 0-10 and flag b
// share the layout's list.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_COMPOSITE_LAYOUT_COUNT = 6;
constexpr uint32_t CONST_COMPOSITE_PART_COUNT = 8;

struct ConstCompositeRect {
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
};

struct ConstCompositeSize {
    uint32_t width;
    uint32_t height;
};

// A layout's rectangles; part k covers offsets[k] up to offsets[k + 1].
struct ConstCompositeLayout {
    const ConstCompositeRect* rects;
    uint32_t offsets[CONST_COMPOSITE_PART_COUNT + 1];
};

// The first rectangle of a part, with the part's count in *count.
const ConstCompositeRect* ConstGetCompositeRects(uint32_t profession, uint32_t b, uint32_t layout, uint32_t part,
                                                 uint32_t* count);
// The texture size of layout 0-5 ((0, 0) for 3-5).
const ConstCompositeSize* ConstGetCompositeSize(uint32_t layout);
// Value 0-19 and value 0-5 of the two value tables.
uint32_t ConstGetCompositeValue(uint32_t index);
uint32_t ConstGetCompositeValue6(uint32_t index);
