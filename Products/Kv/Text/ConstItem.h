// ConstItem: the item tables read by item naming, tips, bags, dyes and the
// crafting vendor.
#pragma once

#include <cstdint>

#include "Products/Kv/Text/ConstColor.h"

constexpr uint32_t CONST_DYE_COLOR_COUNT = 14;
constexpr uint32_t CONST_DYE_BYTE_COUNT = 700;  // 14 colours x 50 materials
constexpr uint32_t CONST_ITEM_TEXT549_COUNT = 549;
constexpr uint32_t CONST_ITEM_TEXT334_COUNT = 334;
constexpr uint32_t CONST_ITEM_CRAFT_COUNT = 1512;
constexpr uint32_t CONST_ITEM_INFO_A_COUNT = 41;
constexpr uint32_t CONST_ITEM_INFO_B_COUNT = 33;
constexpr uint32_t CONST_ITEM_MODEL_COUNT = 330;  // kinds 1-5 x 11 x 6

// A craft record: value, the gold and skill points one item costs, the
// material count 1-4 and the materials: count entries of four words
// {material kind 0-40, count per unit, two words not read}.
struct ConstItemCraft {
    float value;
    uint32_t price;
    uint32_t points;
    uint32_t count;
    const uint32_t* materials;
};
constexpr uint32_t CONST_ITEM_CRAFT_MATERIAL_WORDS = 4;

struct ConstItemInfoA {
    uint32_t name;
    uint32_t kind;
    uint32_t value;
};

// A page entry of a book kind: the collect key of the item that belongs on
// the page (CONST_BOOK_NO_ITEM when the page is no item), the page index
// (the entry's position), the page bits (CONST_BOOK_PAGE_*) and the picture
// file id (0 none).
struct ConstBookPage {
    uint32_t collectKey;
    uint32_t page;
    uint32_t bits;
    uint32_t picture;
};
constexpr uint32_t CONST_BOOK_NO_ITEM = 0xFFFFFFFFu;
enum : uint32_t {
    CONST_BOOK_PAGE_MODEL = 0x1,    // the picture is a model file's interface texture
    CONST_BOOK_PAGE_SQUARE = 0x2,   // shown as a square icon, else as a tall picture
    CONST_BOOK_PAGE_ITEM = 0x4,     // holds an item the player can drag out
};
// Book kinds 0-32 with at most 18 page entries; an empty kind (5, 16-19) has
// kind 33, layout 4 and no pages.
constexpr uint32_t CONST_BOOK_KIND_NONE = 33;
constexpr uint32_t CONST_BOOK_LAYOUT_NONE = 4;
constexpr uint32_t CONST_BOOK_MAX_PAGES = 18;
constexpr uint32_t CONST_BOOK_FLAG_ACTION = 0x1;   // the left page face shows the action button

// Item information B, the book kind record: kind, layout (0 two-page book,
// 1 cover, 2 slot grid, 3 plate), flags, title string id (99835 none),
// cover picture file id (0 none) and the page entries, one per page after
// the contents page.
struct ConstItemInfoB {
    uint32_t id;
    uint32_t layout;
    uint32_t flags;
    uint32_t name;
    uint32_t cover;
    uint32_t pageCount;
    const ConstBookPage* pages;
};

// A pair of words of the two model tables.
struct ConstItemModelPair {
    uint32_t a;
    uint32_t b;
};

// The name string id of dye colour 0-13.
uint32_t ConstGetDyeColorName(uint32_t color);
// The five dye bytes of dye colour 0-13 on material 0-49.
const ConstDyeBytes* ConstGetDyeBytes(uint32_t color, uint32_t material);
uint32_t ConstGetItemText549(uint32_t index);
uint32_t ConstGetItemText334(uint32_t index);
const ConstItemCraft* ConstGetItemCraft(uint32_t index);
const ConstItemInfoA* ConstGetItemInfoA(uint32_t index);
const ConstItemInfoB* ConstGetItemInfoB(uint32_t index);
// Kind 1-5, b 0-10, c 0-5.
ConstItemModelPair ConstGetItemModelPair(uint32_t kind, uint32_t b, uint32_t c);
// A dye's swatch colour: the five dye bytes read as hue b2 / 256 of a turn,
// saturation b1 / 255 (at most 1) and value 0.5 x (2 b4 / 256) plus the
// brightness shift (b0 - 128) / 255, clamped to 0-1; each channel rounded
// to the nearest byte. out gets red, green and blue.
void ConstItemDyeToRgb(const ConstDyeBytes* bytes, uint8_t out[3]);
