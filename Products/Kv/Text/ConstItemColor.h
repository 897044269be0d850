// ConstItemColor: an item's dye. It is either a packed dye word (five bit
// fields, ConstUnpackDyeWord) or, when the item's flags have
// CONST_ITEM_DYE_COLORS, a dye-colour word: up to four 4-bit dye colours
// 1-13 (0, 14 and 15 are empty digits) mixed on the item's material
// (ConstMixItemDye). Dye words come from servers: a word that names no dye
// colour gives the neutral dye.
#pragma once

#include <cstdint>

#include "Products/Kv/Text/ConstColor.h"

constexpr uint32_t CONST_ITEM_DYE_COLORS = 0x20000000;
// The packed word that decodes to the neutral dye and means "no dye".
constexpr uint32_t CONST_DYE_WORD_NONE = 57400;
constexpr uint32_t CONST_DYE_MATERIAL_COUNT = 50;

// Packed dye word: p0 2 bits at 14 (-0.25 to 0), p1 2 bits at 12 (0.5 to
// 1.25), p2 5 bits at 7 (0 to 2 pi), p3 5 bits at 2 (0 to 2.214), p4 2 bits
// at 0 (1 to 1.3); each field is min + value x (max - min) / (2^bits - 1).
void ConstUnpackDyeWord(uint32_t word, ConstDyeParams* out);

// Mixes the dye colours of a dye-colour word on material 0-49 (above 49
// reads as 1). A word below 16 is one colour's bytes as they stand; a larger
// word averages the colours of its digits 1-13 as RGB and converts the mean
// back to bytes (b1 + 10). A word with no colour digit (0, 14, 15, 0xEE...)
// gives the neutral dye; of more than four colour digits the four lowest
// count (logged).
void ConstMixItemDye(uint32_t word, uint32_t material, ConstDyeParams* out);

// An item's dye from its word and flags.
void ConstGetItemColorDefault(uint32_t word, uint32_t flags, uint32_t material, ConstDyeParams* out);
// Whether an item has no dye: a dye-colour word of 0, or the packed word
// 57400.
bool ConstIsItemColorNone(uint32_t word, uint32_t flags);
