// ConstCostume: costume sets 1-23 and costumes 1-59, read by the hero
// windows and the composite models. Each has a value and one column per
// profession (column = profession - 1, 0-9): a set 4 slot words, a costume
// one word.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_COSTUME_SET_COUNT = 23;
constexpr uint32_t CONST_COSTUME_COUNT = 59;
constexpr uint32_t CONST_COSTUME_COLUMN_COUNT = 10;

struct ConstCostumeSet {
    uint32_t value;
    uint32_t slots[CONST_COSTUME_COLUMN_COUNT * 4];
};

struct ConstCostume {
    uint32_t value;
    uint32_t words[CONST_COSTUME_COLUMN_COUNT];
};

// Slot 0-3 of set 1-23 in a column.
uint32_t ConstGetCostumeSetEntry(uint32_t set, uint32_t slot, uint32_t column);
// The first set 1-23 whose slot-0 word in the column is the key, else 0.
uint32_t ConstGetCostumeSetValue(uint32_t key, uint32_t column);
// The word of costume 1-59 in a column.
uint32_t ConstGetCostumeEntry(uint32_t costume, uint32_t column);
// The first costume 1-59 whose word in the column is the key, else 0.
uint32_t ConstGetCostumeValue(uint32_t key, uint32_t column);
// The aura id of set 1-23 and of costume 1-59 (their value); 44 = none.
uint32_t ConstCostumeSetAura(uint32_t set);
uint32_t ConstCostumeAura(uint32_t costume);
