// VnCraft: the crafter's page of the vendor window (VnCraftProc, kind 3) and
// its material cache (VnElementCache).
//
// The cache holds the crafting materials (model kind 11) of the player's
// carried bags 0-4, grouped by material kind 0-40 (item modifier 592): per
// kind a chain of nodes in ascending order of quantity (equal quantities
// after their equals) and the kind's total. Nodes come from a pool whose
// freed entries are reused from a free list; node 0 is a sentinel. The
// total is one word, and choosing the stacks of an order walks one chain,
// smallest stacks first. Each crafter panel owns its cache, so two crafter
// services of one character keep two.
//
// The panel lists what the crafter makes; the selected item's detail shows
// its recipe (each material needed and held), the gold and skill-point
// price and a quantity editor bounded by what the player can afford
// (VnCraftMaxCount). The order sends the material stacks that pay for it.
// Main event context's thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Text/ConstItem.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"

// The material cache ------------------------------------------------------------------------

constexpr uint32_t VN_MATERIAL_KINDS = 41;
// The row message's kind that stands for every kind.
constexpr uint32_t VN_MATERIAL_ALL = 41;
// The model kind of a material.
constexpr uint32_t VN_MATERIAL_MODEL_KIND = 11;

struct VnElementCache;
// A cache of the materials in the own inventory's bags 0-4.
VnElementCache* VnElementCacheCreate();
void VnElementCacheDestroy(VnElementCache* cache);
// Empties the cache (the pool keeps its sentinel only).
void VnElementCacheReset(VnElementCache* cache);
uint32_t VnElementCacheGetTotal(const VnElementCache* cache, uint32_t kind);
// 1 when the item is a material and was linked (an item already held is
// moved by its quantity instead; 1 when that changed it).
uint32_t VnElementCacheAdd(VnElementCache* cache, uint32_t item);
// 1 when the item was found and unlinked.
uint32_t VnElementCacheRemove(VnElementCache* cache, uint32_t item);
// 1 when the item is held and its quantity changed (it moved in its chain).
uint32_t VnElementCacheUpdate(VnElementCache* cache, uint32_t item);
// The next item of a kind's chain: start with *cursor 0; 0 at the end (the
// cursor is then -1).
uint32_t VnElementCacheNext(const VnElementCache* cache, uint32_t kind, int32_t* cursor);
// The material kind of an item, VN_MATERIAL_ALL when it is no material.
uint32_t VnMaterialKindOf(uint32_t item);

// The crafter -------------------------------------------------------------------------------

// The open record of kind 3: the items made (the layout of the merchant's
// record, whose factor word it does not read).
struct VendorCraftRecord {
    VendorOpenRecord head;
    float unused;
    uint32_t count;
    const uint32_t* items;
};
static_assert(offsetof(VendorCraftRecord, count) == 20 && offsetof(VendorCraftRecord, items) == 24);
// The panel's answer to a row asking for its cache.
constexpr uint32_t VN_CRAFT_MSG_CACHE = 65;   // out: VnElementCache* (64 is the tab switch)

// The largest number of items of recipe r at multiplier m the player can
// pay with gold, skill points and the cache's materials (0xFFFFFFFF: no
// cost at all).
uint32_t VnCraftMaxCount(const ConstItemCraft* recipe, uint32_t multiplier, uint32_t gold, uint32_t points,
                         const VnElementCache* cache);

// The panel's children.
enum : int32_t {
    VN_CRAFT_BUTTON = 0,     // "BtnCraft"
    VN_CRAFT_EXIT = 1,       // "BtnExit"
    VN_CRAFT_LIST = 2,       // "ListItems"
    VN_CRAFT_GOLD = 3,       // "GoldInv"
    VN_CRAFT_DETAIL = 4,     // "Detail"
    VN_CRAFT_HELP = 5,       // "TxtHelp"
    VN_CRAFT_GOLD_TEXT = 6,  // "TxtGold"
    VN_CRAFT_DIALOG = 7,     // failures and the stack limit
};
// The craft row's children besides the item row's.
enum : int32_t {
    VN_CRAFT_ROW_FORMULA = 4,     // "Formula"
    VN_CRAFT_ROW_GOLD = 5,        // "Gold"
    VN_CRAFT_ROW_QUANTITY = 6,    // "QuantityEdit" (detail)
    VN_CRAFT_ROW_POINTS = 7,      // "SkillPoint"
};
// Messages.
enum : uint32_t {
    VN_CRAFT_ROW_MSG_KIND = 72,       // arg: the material kind that changed (41: all)
    VN_CRAFT_CELL_MSG_SET = 64,       // material cell: const uint32_t* {kind, needed, held}
                                      // recipe strip: const uint32_t* {recipe, multiplier, quantity}
                                      // skill-point cell: arg the points needed
    VN_CRAFT_CELL_MSG_TIP = 65,       // material and skill-point cells: out std::vector<uint16_t>* the tooltip's text
    VN_CRAFT_ROW_NOTIFY_CRAFTABLE = 9,   // arg: 1 when the detail's item can be made
};
// The material cell's children and style bits.
enum : int32_t {
    VN_CRAFT_CELL_TEXT = 0,
    VN_CRAFT_CELL_IMAGE = 1,
};
enum : uint32_t {
    VN_CRAFT_CELL_WITH_TEXT = 0x400,
    VN_CRAFT_CELL_TIP = 0x800,
};
constexpr uint32_t VN_CRAFT_MATERIAL_CELLS = 4;
// The most stacks one order hands over.
constexpr uint32_t VN_CRAFT_STACKS_MAX = 16;
// Texts: the stack limit, the tooltips (enough, missing), the phrase.
enum : uint32_t {
    VN_CRAFT_TOO_MANY_STACKS = 976,
    VN_CRAFT_TIP_ENOUGH = 973,
    VN_CRAFT_TIP_MISSING = 974,
    VN_CRAFT_PHRASE = 2506,
    VN_CRAFT_POINTS_NAME = 69952,
};
// The colours of a count: short, enough; the skill-point text's third colour.
constexpr uint32_t VN_CRAFT_COLOUR_SHORT = 0xFFFC423B;
constexpr uint32_t VN_CRAFT_COLOUR_ENOUGH = 0xFFFFEAB8;
constexpr uint32_t VN_CRAFT_POINTS_SHORT = 0xFFFF0000;
constexpr uint32_t VN_CRAFT_POINTS_ENOUGH = 0xFFFFFFFF;
// The art: the material cells (41 cells of 16 x 16 in 128 x 128) and the skill-point icon.
enum : uint32_t {
    VN_CRAFT_ART_MATERIALS = 143027,
    VN_CRAFT_ART_POINTS = 329774,
};
// The success sound (the crafter's and the collector's).
constexpr uint32_t VN_CRAFT_SOUND = 144760;
// Character total 13: the skill points; the broadcast VN_UI_CHAR_TOTAL
// (FrUiMsgTable.h) names a changed total by its index.
constexpr uint32_t VN_CHAR_TOTAL_POINTS = 13;
// Item model flags: made even without its costs (one at a time).
constexpr uint32_t VN_CRAFT_ALWAYS_ONE = 0x2;

// The material image cell of kind k (-1: none).
int32_t VnMaterialCell(uint32_t kind);

uint32_t VnCraftItemProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t VnCraftFormulaProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t VnCraftElementProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t VnCraftSkillPointProc(const FrMsgRecord* record, uintptr_t arg, void* out);
