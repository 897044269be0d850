// Token tables: fixed two-way maps between keywords and numbers, built once
// from a static array of entries (method names, login kinds, flag words).
//
// The table does not copy the names: the entry array must outlive it. Both
// directions are open-addressed arrays of 2 x count slots raised to a power
// of two, probed linearly. Names match without the case of A-Z; their hash
// covers only as many leading characters as the shortest name has. Tables
// are built before any thread uses them and are read-only afterwards.
#pragma once

#include "Core/Collections/Array.h"

#include <cstdint>

struct TokenEntry {
    const char* name;
    int32_t value;
};

struct TokenTable {
    struct Slot {
        const char* name;   // null: the slot is empty
        int32_t value;
        uint32_t hash;
        uint32_t length;
    };
    struct ReverseSlot {
        const char* name;   // null: the slot is empty
        int32_t value;
    };

    TFArray<Slot> m_slots;          // by name hash
    uint32_t m_hashLength = 0;      // characters hashed: the shortest name's length
    uint32_t m_mask = 0;            // slot count - 1
    TFArray<ReverseSlot> m_reverse; // by value
};

// Builds the table from count entries (count > 0, no empty name), replacing
// what it held. Entries go in array order; of equal values or names the
// first entry is found first.
void TokenTableInit(TokenTable* table, uint32_t count, const TokenEntry* entries);
// Finds a name (A-Z in any case); true with its value, or false with -1.
bool TokenTableFindName(const TokenTable* table, const char* name, int32_t* value);
// Finds a value; true with the first inserted entry's name, or false with null.
bool TokenTableFindValue(const TokenTable* table, int32_t value, const char** name);
