// MsnTeam: the instance table of the current map, one per mission-client
// context: the entries the server announces (the teams or sides of an
// instance), found by their index or by their key. Several entries may share
// a key. Main event context's thread.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"

constexpr uint32_t MSN_TEAM_NAME = 20;
constexpr uint32_t MSN_TEAM_NAME2 = 32;
constexpr uint32_t MSN_TEAM_TEXT = 5;
constexpr uint32_t MSN_TEAM_WORDS = 7;

// Entry flags: which extra records the entry may carry.
enum : uint32_t {
    MSN_TEAM_FLAG_EXTRA1 = 0x1,
    MSN_TEAM_FLAG_EXTRA2 = 0x2,
};

// The first extra record (zero-filled, made on first use).
struct MsnTeamExtra1 {
    uint32_t value1;
    uint32_t value2;
    char16_t name[MSN_TEAM_NAME];
};

// The second extra record (zero-filled, made on first use).
struct MsnTeamExtra2 {
    uint32_t value1;
    uint32_t value2;
    uint32_t words[MSN_TEAM_WORDS];
    char16_t name[MSN_TEAM_NAME2];
    char16_t text[MSN_TEAM_TEXT];
};

// An entry (allocated zero-filled). Names are terminated within their size.
struct MsnTeamEntry {
    uint32_t key;
    uint32_t index;
    uint32_t flags;      // MSN_TEAM_FLAG_*
    uint32_t value;
    uint32_t kind;
    char16_t name[MSN_TEAM_NAME];
    MsnTeamExtra1* extra1;
    MsnTeamExtra2* extra2;
    HashEntry link;      // the key table's upkeep
};

struct MsnTeam {
    uint32_t count = 0;
    Array byIndex;       // MsnTeamEntry*, null where no entry stands
    Hash byKey;          // keyed by HashKey32(key)
};

// An empty table (index array with growth hint 64, key table of 8 buckets).
void MsnTeamInit(MsnTeam* table);
// Adds an entry at index (the index array grows) with its key and values; a
// name is copied (null: empty). An index already taken (a server's mistake)
// is logged and adds nothing: null.
MsnTeamEntry* MsnTeamAdd(MsnTeam* table, uint32_t index, uint32_t key, uint32_t flags, uint32_t value,
                         uint32_t kind, const char16_t* name);
// Set the extra records of the entry at index, making them on first use. The
// entry must exist and carry MSN_TEAM_FLAG_EXTRA1 / MSN_TEAM_FLAG_EXTRA2
// (assertions).
void MsnTeamSetExtra1(MsnTeam* table, uint32_t index, uint32_t value1, uint32_t value2, const char16_t* name);
void MsnTeamSetExtra2(MsnTeam* table, uint32_t index, uint32_t value1, uint32_t value2, const uint32_t* words,
                      const char16_t* name, const char16_t* text);
// The entry at index, or null (past the index array, or no entry there).
MsnTeamEntry* MsnTeamGet(const MsnTeam* table, uint32_t index);
// The n-th entry with key after the first found (n = 0: the first), or null.
MsnTeamEntry* MsnTeamFind(const MsnTeam* table, uint32_t key, uint32_t n);
// The entry after entry in the key table's list (the first for null), or null.
MsnTeamEntry* MsnTeamNext(const MsnTeam* table, const MsnTeamEntry* entry);
// Frees every entry with its extra records; the table is empty and usable.
void MsnTeamClear(MsnTeam* table);
// MsnTeamClear, and frees the table's storage.
void MsnTeamDestroy(MsnTeam* table);
