// ConstColorHair: the hair colours, as ConstColorSkin with tables of 243
// records.
#pragma once

#include <cstdint>

#include "Products/Kv/Text/ConstColorSkin.h"

constexpr uint32_t CONST_HAIR_RECORD_COUNT = 243;

const ConstDyeBytes* ConstGetHairColor(uint32_t set, uint32_t b, uint32_t profession, uint32_t* count);
uint32_t ConstGetHairColorTable(uint32_t record);
