// ConstHero: heroes and match texts.
#include "Products/Kv/Text/ConstHero.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstTables.h"

namespace {

// Looks up hero records and builds match lines, where a record's kind picks the string and its two
// numbers fill it.
constexpr uint32_t kMatchTexts[5] = {73504, 73499, 73500, 73501, 73497};
constexpr uint32_t kMatchTextOther = 73496;

}  // namespace

const ConstHeroRecord* ConstGetHero(uint32_t index) {
    ED_ASSERT(index < CONST_HERO_COUNT);
    return &kConstHeroes[index];
}

uint32_t ConstHeroTextId(uint32_t kind) {
    return kind < 5 ? kMatchTexts[kind] : kMatchTextOther;
}

EncodedText ConstHeroFormatText(const ConstMatchText* match) {
    ED_ASSERT(match != nullptr);
    // Each argument is a number's position followed by its value; the 0 ends the list.
    return TextEncodeIdArgs(ConstHeroTextId(match->kind), 1, match->number1, 2, match->number2, 0);
}
