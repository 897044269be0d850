// ConstItemPvp: the PvP item records of the PvP item windows and the
// equipment templates.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_PVP_ITEM_COUNT = 340;
constexpr uint32_t CONST_PVP_ITEM_ENTRY_COUNT = 390;

// Nine words; w[1] is the name string id (99835 for record 0).
struct ConstPvpItem {
    uint32_t w[9];
};

// Ten words; w[1] is the name string id (99835 for record 0).
struct ConstPvpItemEntry {
    uint32_t w[10];
};

const ConstPvpItem* ConstGetPvpItem(uint32_t index);
const ConstPvpItemEntry* ConstGetPvpItemEntry(uint32_t index);
