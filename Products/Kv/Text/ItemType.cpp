// ItemType: the item type table.
//
// Type bits: 0-5 the membership of the group types 40, 0, 41, 38, 39 and 37;
// 6, 7 and 8 whether the type accepts an upgrade of the kind marked by item
// flag bit 26, 16 or 20; 9 restricts the bit-20 kind to targets with item
// flag bit 10 when applied strictly.
#include "Products/Kv/Text/ItemType.h"

#include "Base/rtl/Ed.h"

namespace {

// Answers what slot, name text, groups and upgrades an item type has, all from one constant table
// indexed by the type number. The functions keep no state, so they can be called in any order. The
// slot and upgrade queries answer a type past the table with none or false, while the name query
// asserts. Groups and upgrades both come from the bits word of the row, read through the shared
// bit sets.
struct ItemTypeRow {
    uint32_t slotKind;
    uint32_t nameId;
    uint32_t bits;
};

constexpr uint32_t B(uint32_t bit) { return 1u << bit; }
// The bit sets the rows share.
constexpr uint32_t kWeapon = B(0) | B(3) | B(5) | B(6) | B(7) | B(8);
constexpr uint32_t kArmour = B(1) | B(7) | B(8);
constexpr uint32_t kFocus = B(0) | B(4) | B(6) | B(8) | B(9);
constexpr uint32_t kNoText = 99835;

// The position of a row is its type, so rows can't be reordered or left out. Type 4 is the fifth
// row: slot kind 5, name 37287, kArmour.
constexpr ItemTypeRow kTable[ITEM_TYPE_COUNT] = {
    {2, 37284, 0},       {0, kNoText, 0},     {0, 37285, kWeapon}, {9, kNoText, 0},     {5, 37287, kArmour},
    {0, 37288, kWeapon}, {0, kNoText, 0},     {2, 37289, kArmour}, {9, 37290, 0},       {9, 37291, 0},
    {9, 37292, 0},       {9, 37293, 0},       {1, 37294, kFocus},  {6, 37295, kArmour}, {9, kNoText, 0},
    {0, 37297, kWeapon}, {4, 37308, kArmour}, {9, 37309, 0},       {9, 37310, 0},       {3, 37311, kArmour},
    {9, 37312, 0},       {9, 37313, 0},       {0, 37314, B(0) | B(2) | B(5) | B(6) | B(8) | B(9)},
    {9, kNoText, 0},     {1, 37316, kFocus},  {2, kNoText, 0},     {0, 37317, B(0) | B(2) | B(5) | B(6) | B(7) | B(8)},
    {0, 37318, kWeapon}, {0, 37319, 0},       {9, 37320, 0},       {9, 37322, 0},       {9, 37379, 0},
    {0, 37380, kWeapon}, {9, kNoText, 0},     {9, 37381, 0},       {0, 37382, kWeapon}, {0, 37383, kWeapon},
    {9, 37395, 0},       {9, 37384, 0},       {9, 37403, 0},       {9, 37397, 0},       {9, 56061, 0},
    {0, 57908, 0},       {9, 69414, 0},       {7, 89031, B(1)},    {8, 89032, B(1)},
};

// The group type of each membership bit 0-5.
constexpr uint32_t kGroupOfBit[6] = {40, 0, 41, 38, 39, 37};

} // namespace

uint32_t ItemTypeGetSlotKind(uint32_t type)
{
    return type < ITEM_TYPE_COUNT ? kTable[type].slotKind : ITEM_SLOT_NONE;
}

uint32_t ItemTypeGetSlotMask(uint32_t type)
{
    const uint32_t kind = ItemTypeGetSlotKind(type);
    // Kind 9 must be caught before the shift, or it would give the stray bit 512. Type 4 has kind
    // 5 and gives 32.
    return kind == ITEM_SLOT_NONE ? 0 : 1u << kind;
}

uint32_t ItemTypeGetNameId(uint32_t type)
{
    ED_ASSERT(type < ITEM_TYPE_COUNT);
    return kTable[type].nameId;
}

bool ItemTypeInGroup(uint32_t group, uint32_t type)
{
    if (group == type) return true;
    if (type >= ITEM_TYPE_COUNT) return false;
    for (uint32_t bit = 0; bit < 6; ++bit) {
        // The 0 in kGroupOfBit is group type 0, not an empty place. Group 38 is bit 3, which
        // kWeapon has, so type 2 belongs to it.
        if (kGroupOfBit[bit] == group) return (kTable[type].bits & B(bit)) != 0;
    }
    return false;
}

bool ItemTypeAcceptsUpgrade(uint32_t upgradeFlags, uint32_t targetType, uint32_t targetFlags, bool strict)
{
    if (targetType >= ITEM_TYPE_COUNT) return false;
    const uint32_t kinds = upgradeFlags & (B(16) | B(20) | B(26));
    const uint32_t bits = kTable[targetType].bits;
    // The kinds are compared whole, so an upgrade with none or several of the three bits is
    // refused. Strict changes nothing for this kind.
    if (kinds == B(26)) return (targetFlags & B(27)) && (bits & B(6));
    if (kinds == B(16)) {
        // Strictly, target bits 1 and 6 together refuse the upgrade unless bit 10 is set too.
        if (strict && (targetFlags & (B(1) | B(6) | B(10))) == (B(1) | B(6))) return false;
        if (targetFlags & B(14)) return false;
        return bits & B(7);
    }
    if (kinds == B(20)) {
        if (strict && (bits & B(9)) && !(targetFlags & B(10))) return false;
        if (targetFlags & B(15)) return false;
        return bits & B(8);
    }
    return false;
}
