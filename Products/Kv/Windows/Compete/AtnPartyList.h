// AtnPartyList: the parties of one round of one tournament, as the
// tournament page shows them: a column header, then one or two categories
// (collapsible groups whose collapsed state is an on/off preference) of
// party rows, in the server's order or paired with their opponents (a pair
// shares a background and a bracket picture). Everything is read from the
// map and mission client's tournament store when the page asks for a
// rebuild. Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/State/MsCliTourn.h"

// Messages of the list.
enum : uint32_t {
    ATN_PARTY_MSG_REBUILD = 64,
    ATN_PARTY_MSG_TARGET = 65,     // arg: const AtnPartyTarget*; empties the list
    ATN_PARTY_MSG_GROUPING = 66,   // arg: 0 paired, else server order (no rebuild)
};
struct AtnPartyTarget {
    uint32_t key;
    uint32_t round;
};
// Children of the list.
enum : int32_t {
    ATN_PARTY_VIEW = 0,
    ATN_PARTY_EMPTY = 1,
};

// Messages of a category.
enum : uint32_t {
    ATN_CATEGORY_MSG_ADD = 65,     // arg: const AtnPartyRowRecord* (64 as well)
    ATN_CATEGORY_MSG_CLEAR = 66,
    ATN_CATEGORY_MSG_SETUP = 67,   // arg: const AtnCategorySetup*
};
struct AtnCategorySetup {
    uint32_t kind;
    uint32_t status;
};
// Children of a category.
enum : int32_t {
    ATN_CATEGORY_HEADER = 0,
    ATN_CATEGORY_ROWS = 1,
};

// A row: message 64 with its record (read at once).
constexpr uint32_t ATN_PARTY_ROW_MSG_SET = 64;
struct AtnPartyRowRecord {
    uint32_t category;   // 0, 1 or 2
    uint32_t status;     // AtnTournamentStatus
    uint32_t display;    // 0-3 inside a pair (0 and 2 first rows), 4 alone
    const MsCliTournGame* party;
};
enum : int32_t {
    ATN_PARTY_ROW_NAME = 0,
    ATN_PARTY_ROW_RANK = 1,
    ATN_PARTY_ROW_RECORD = 2,
    ATN_PARTY_ROW_SCORE = 3,
    ATN_PARTY_ROW_RESULT = 4,
};
constexpr uint32_t ATN_PARTY_ALONE = 4;

// The column header: message 64 with the tournament's type.
constexpr uint32_t ATN_PARTY_HEADER_MSG_TYPE = 64;
enum : int32_t {
    ATN_PARTY_HEADER_BAR = 0,
    ATN_PARTY_HEADER_RANK = 1,
    ATN_PARTY_HEADER_NAME = 2,
    ATN_PARTY_HEADER_SCORE = 3,
    ATN_PARTY_HEADER_RECORD = 4,
    ATN_PARTY_HEADER_RESULT = 5,
};

// Texts, colours and art.
enum : uint32_t {
    ATN_PARTY_TEXT_EMPTY_OPEN = 61758,   // no parties, status 0
    ATN_PARTY_TEXT_EMPTY = 61759,
    ATN_PARTY_TEXT_CATEGORY_1 = 73507,
    ATN_PARTY_TEXT_CATEGORY_2 = 73508,
    ATN_PARTY_TEXT_CATEGORY_2_RUNNING = 73509,
    ATN_PARTY_TEXT_TAGGED = 2654,     // 7 name, 8 tag
    ATN_PARTY_TEXT_PLAIN = 8,         // 7 name
    ATN_PARTY_TEXT_NUMBERED = 61757,  // 10 name, 1 number
    ATN_PARTY_TEXT_UNNUMBERED = 64873,   // 10 name
    ATN_PARTY_TEXT_RANK = 4,          // 1 rank
    ATN_PARTY_TEXT_UNRANKED = 63455,
    ATN_PARTY_TEXT_RECORD = 59857,    // 1 s0 + s3, 2 s1, 3 s2
    ATN_PARTY_TEXT_SCORE = 59855,     // 1 s5, 7 s4 in three digits
    ATN_PARTY_TEXT_NO_RESULT = 99835,
};
constexpr uint32_t ATN_PARTY_COLOUR = 0xFFF0F0F0;
constexpr uint32_t ATN_PARTY_COLOUR_GREY = 0xFFA0A0A0;
constexpr uint32_t ATN_PARTY_BRACKET_ART = 294240;
// The collapsed preferences of categories 1 and 2.
constexpr uint32_t ATN_PARTY_PREF_CATEGORY_1 = 0;
constexpr uint32_t ATN_PARTY_PREF_CATEGORY_2 = 1;

// The string of a party's result code (99835 for 0, 11 and above 13).
uint32_t AtnPartyResultText(uint32_t code);

uint32_t AtnPartyListProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t AtnPartyHeaderProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t AtnPartyCategoryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t AtnPartyRowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
