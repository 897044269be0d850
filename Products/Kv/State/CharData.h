// CharData: the packed fields of a character's appearance word.
#pragma once

#include <cstdint>

// The value of packed field 0-7 of word (a field above 7 asserts).
uint32_t CharDataGetField(uint32_t field, uint32_t word);
// value cut to the width of packed field 0-7 and shifted to its place, to be
// ORed into a word (a field above 7 asserts).
uint32_t CharDataPackField(uint32_t field, uint32_t value);
