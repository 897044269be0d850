// ConstGuild: the guild vendor's service costs and the tabard editor's
// patterns, tabard entries and table.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_GUILD_SERVICE_COUNT = 15;
constexpr uint32_t CONST_GUILD_PATTERN_COUNT = 9;
constexpr uint32_t CONST_TABARD_ENTRY_COUNT = 32;
constexpr uint32_t CONST_GUILD_TABLE_COUNT = 8;

// A pattern: its name's string id and its file id.
struct ConstGuildPattern {
    uint32_t name;
    uint32_t file;
};

// The cost of service 0-14; *second (when given) is always 0.
uint32_t ConstGetGuildServiceCost(uint32_t service, uint32_t* second);
// Pattern 0-8; above 8 gives pattern 0.
const ConstGuildPattern* ConstGetGuildPattern(uint32_t pattern);
// 9, the pattern count.
uint32_t ConstGetGuildConstant();
// The file reference of tabard entry 1-31; 32 or more gives the default
// entry, 0 is an assertion.
const char16_t* ConstGetTabardEntry(uint32_t index);
// 32.
uint32_t ConstGetTabardEntryCount();
// The table's value 0-7 (9, 2, 3 ... 8); null from 8 on.
const uint32_t* ConstGetGuildTable(uint32_t index);
