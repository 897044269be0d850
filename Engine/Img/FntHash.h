// FntHash: the glyph table of one font range, mapping a 16-bit code point to
// its glyph record. Entries are held by value in one Array: entries 0..mask
// are the primary slots (a code's slot is code & mask), colliding entries
// go to an overflow area behind them and are chained by index, 0 ending a
// chain. The entry inserted last for a slot is found first.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Engine/Img/FntGlyph.h"

struct FntHashEntry {
    FntGlyph glyph;
    uint16_t code;    // 0 marks an empty slot
    uint32_t chain;   // index of the next entry of the same slot, 0 at the end
};
static_assert(sizeof(FntHashEntry) == 52);

struct FntHash {
    TArray<FntHashEntry> entries;
    uint32_t mask;
};

// Largest mask: code points have 16 bits, so more slots would stay unused.
constexpr uint32_t FNT_HASH_MAX_MASK = 0xFFFF;

// Empty table, growth hint 4, mask 2047.
void FntHashInit(FntHash* table);
// Frees the entries; the table is empty again with its mask kept.
void FntHashFree(FntHash* table);
// Sizes an empty table for n code points: mask = the power of two at or
// above n, minus 1 (at most FNT_HASH_MAX_MASK).
void FntHashSetSize(FntHash* table, uint32_t n);
// Enters a glyph record under code (not 0), in front of earlier entries of
// its slot.
void FntHashInsert(FntHash* table, uint16_t code, const FntGlyph* glyph);
// The entry of code, or null (always for code 0 and for an empty table).
FntHashEntry* FntHashFind(FntHash* table, uint16_t code);
// The next entry after previous (the first for null), in array order, that
// holds a code, with its code in *code; null after the last.
FntHashEntry* FntHashNext(FntHash* table, const FntHashEntry* previous, uint16_t* code);
