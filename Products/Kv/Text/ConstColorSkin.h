// ConstColorSkin: the skin colours of character creation and the composite
// player. Two tables of 161 five-byte dye records (the character's flag b
// picks one) and the choices {first record, count} of every set 0-3 and
// profession 0-10; set 3 exists only for profession 1.
#pragma once

#include <cstdint>

#include "Products/Kv/Text/ConstColor.h"

constexpr uint32_t CONST_SKIN_RECORD_COUNT = 161;

// A run of dye records.
struct ConstColorRange {
    uint32_t first;
    uint32_t count;
};

// The first dye record of the choices of (set, b, profession), with their
// count in *count (0 without choices; the pointer is then the table's
// first). Set above 3, b above 1 or profession above 10 is an assertion.
const ConstDyeBytes* ConstGetSkinColor(uint32_t set, uint32_t b, uint32_t profession, uint32_t* count);
// The word of skin record 0-160.
uint32_t ConstGetSkinColorTable(uint32_t record);

// The choices of (set, b, profession) in a pair of dye tables of `records`
// records each, by the pair's choice map: what ConstGetSkinColor and
// ConstGetHairColor answer.
const ConstDyeBytes* ConstColorChoices(const ConstColorRange (*choices)[11], const ConstDyeBytes* dyes,
                                       uint32_t records, uint32_t set, uint32_t b, uint32_t profession,
                                       uint32_t* count);
