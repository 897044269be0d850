// ConstHero: the hero records and the match texts of the tournament and
// party views.
#pragma once

#include <cstdint>

#include "Products/Kv/Text/TextApi.h"

constexpr uint32_t CONST_HERO_COUNT = 38;

// A hero: id, value (0, 3000, 6000 or 10000), file id and three string ids.
// Hero 0 is the empty hero (string ids 99835).
struct ConstHeroRecord {
    uint32_t id;
    uint32_t value;
    uint32_t file;
    uint32_t text[3];
};

// A match line: its kind (0-4; others take the general text) and two
// numbers.
struct ConstMatchText {
    uint32_t kind;
    uint32_t number1;
    uint32_t number2;
};

const ConstHeroRecord* ConstGetHero(uint32_t index);
// The kind's string (0 73504, 1 73499, 2 73500, 3 73501, 4 73497, other
// 73496) with number 1 and number 2 the record's numbers.
EncodedText ConstHeroFormatText(const ConstMatchText* match);
// The string id ConstHeroFormatText uses for a kind.
uint32_t ConstHeroTextId(uint32_t kind);
