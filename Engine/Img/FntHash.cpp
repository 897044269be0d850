// The glyph table.

#include "Engine/Img/FntHash.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Math.h"

// Maps codes to glyph records in one array whose collision chains are indices, so links survive a
// move of the storage. The size is chosen after initialisation and before the first insertion,
// which creates the slots. Insertion puts the new entry in the slot itself, so a pointer from an
// earlier FntHashFind may afterwards show another code's entry.
void FntHashInit(FntHash* table)
{
    ED_ASSERT(table);
    ArrayInitHint(&table->entries, 4);
    table->mask = 2047;
}

void FntHashFree(FntHash* table)
{
    ED_ASSERT(table);
    table->entries.Free();
}

void FntHashSetSize(FntHash* table, uint32_t n)
{
    ED_ASSERT(table);
    // The slots are fixed by the first insertion.
    ED_ASSERT(table->entries.Empty());
    // The limit also keeps the shift below from overflowing.
    if (n > FNT_HASH_MAX_MASK)
        n = FNT_HASH_MAX_MASK + 1;
    if (n == 0) {
        table->mask = 0xFFFFFFFFu;   // no slots: the table stays empty
        return;
    }
    const uint32_t high = MathHighBit(n);
    // 94 has high bit 6 and gets 2 << 6 = 128 slots, mask 127; 64 stays 64.
    const uint32_t slots = (n & (n - 1)) == 0 ? n : 2u << high;
    table->mask = slots - 1;
}

void FntHashInsert(FntHash* table, uint16_t code, const FntGlyph* glyph)
{
    ED_ASSERT(table && glyph);
    ED_ASSERT(code != 0);
    // Zeroed entries read as empty slots with ended chains.
    if (table->entries.Empty() && table->mask + 1 != 0)
        table->entries.GrowZero(table->mask + 1);
    const uint32_t slot = code & table->mask;
    FntHashEntry* entry = &table->entries[slot];
    if (entry->code != 0) {
        // The slot's current entry moves to the overflow area, chained behind.
        const FntHashEntry moved = *entry;
        const uint32_t index = table->entries.Count();
        // The copy keeps its own chain. With mask 127, code 133 after code 5 moves 5 to index 128
        // and takes slot 5 with chain 128. The slot is fetched again because adding may move the
        // array.
        table->entries.Add(moved);
        entry = &table->entries[slot];
        entry->chain = index;
    }
    entry->glyph = *glyph;
    entry->code = code;
}

FntHashEntry* FntHashFind(FntHash* table, uint16_t code)
{
    ED_ASSERT(table);
    if (code == 0 || table->entries.Empty())
        return nullptr;
    FntHashEntry* entry = &table->entries[code & table->mask];
    // An empty slot has code 0 and chain 0, so a miss there ends at once.
    while (entry->code != code) {
        if (entry->chain == 0)
            return nullptr;
        entry = &table->entries[entry->chain];
    }
    return entry;
}

FntHashEntry* FntHashNext(FntHash* table, const FntHashEntry* previous, uint16_t* code)
{
    ED_ASSERT(table && code);
    const uint32_t count = table->entries.Count();
    uint32_t index = 0;
    if (previous) {
        ED_ASSERT(previous >= table->entries.Data() && previous < table->entries.Data() + count);
        index = static_cast<uint32_t>(previous - table->entries.Data()) + 1;
    }
    // A code inserted twice is returned twice, though FntHashFind sees only the newer entry.
    for (; index < count; ++index) {
        FntHashEntry* const entry = &table->entries[index];
        if (entry->code != 0) {
            *code = entry->code;
            return entry;
        }
    }
    return nullptr;
}
