// ConstGuild: guild tables.
#include "Products/Kv/Text/ConstGuild.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstTables.h"

// Answers lookups into fixed guild tables, with the bounds rule differing by table: an index out
// of range is asserted, replaced by a default entry or answered with null.
uint32_t ConstGetGuildServiceCost(uint32_t service, uint32_t* second) {
    ED_ASSERT(service < CONST_GUILD_SERVICE_COUNT);
    if (second != nullptr)
        *second = 0;
    return kConstGuildServiceCosts[service];
}

const ConstGuildPattern* ConstGetGuildPattern(uint32_t pattern) {
    return &kConstGuildPatterns[pattern < CONST_GUILD_PATTERN_COUNT ? pattern : 0];
}

uint32_t ConstGetGuildConstant() {
    return CONST_GUILD_PATTERN_COUNT;
}

const char16_t* ConstGetTabardEntry(uint32_t index) {
    ED_ASSERT(index != 0);
    // Entry numbers start at 1, so entry 1 reads slot 0 and entry 31 slot 30; from 32 on, slot 31
    // answers.
    return kConstTabards[index < CONST_TABARD_ENTRY_COUNT ? index - 1 : CONST_TABARD_ENTRY_COUNT - 1];
}

uint32_t ConstGetTabardEntryCount() {
    return CONST_TABARD_ENTRY_COUNT;
}

const uint32_t* ConstGetGuildTable(uint32_t index) {
    return index < CONST_GUILD_TABLE_COUNT ? &kConstGuildTable[index] : nullptr;
}
