// Token tables (see TokenTable.h).
#include "Services/TokenTable/TokenTable.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"

namespace {

// Doubles from 1 until the size is at least 2 * count, so 5 entries give 16 slots. At most half
// the slots are ever filled, and the empty ones are what ends an unsuccessful probe.
uint32_t TableSize(uint32_t count)
{
    // The bound keeps 2 * count below 0x80000000. With a larger count the doubling could wrap to 0
    // and the loop would never end.
    CORE_ASSERT(count < 0x40000000u);
    uint32_t size = 1;
    while (size < 2 * count)
        size <<= 1;
    return size;
}

// The first empty slot at or after start (wrapping); the table always has one.
template <class S>
S* FreeSlot(TFArray<S>& slots, uint32_t start, uint32_t mask)
{
    // The mask wraps the index from the last slot to slot 0, which works only because the slot
    // count is a power of two.
    for (uint32_t i = start & mask;; i = (i + 1) & mask) {
        if (slots[i].name == nullptr)
            return &slots[i];
    }
}

} // namespace

void TokenTableInit(TokenTable* table, uint32_t count, const TokenEntry* entries)
{
    CORE_ASSERT(table != nullptr);
    CORE_ASSERT(count);
    CORE_ASSERT(entries != nullptr);
    // The shortest length must be known before any name is hashed, since insertion and lookup have
    // to hash the same number of characters.
    uint32_t shortest = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < count; ++i) {
        CORE_ASSERT(entries[i].name != nullptr);
        const size_t length = StrLen(entries[i].name);
        if (length < shortest)
            shortest = static_cast<uint32_t>(length);
    }
    table->m_hashLength = shortest;
    CORE_ASSERT(table->m_hashLength);

    const uint32_t size = TableSize(count);
    table->m_mask = size - 1;
    table->m_slots.SetCount(size);
    table->m_reverse.SetCount(size);
    // A null name marks a free slot, so both arrays must be cleared before insertion. This also
    // drops the names of an earlier build.
    CoreMemZero(table->m_slots.Ptr(), size * sizeof(TokenTable::Slot));
    CoreMemZero(table->m_reverse.Ptr(), size * sizeof(TokenTable::ReverseSlot));

    // Equal hashes and repeated names are not merged. A later one lands further along the probe
    // path, and so a lookup reaches the earlier one first.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t hash = StrHashI(entries[i].name, table->m_hashLength);
        TokenTable::Slot* slot = FreeSlot(table->m_slots, hash, table->m_mask);
        slot->name = entries[i].name;
        slot->value = entries[i].value;
        slot->hash = hash;
        slot->length = static_cast<uint32_t>(StrLen(entries[i].name));
    }
    // The value serves as its own hash. With 16 slots, value 9 starts at slot 9 and value -1 at
    // slot 15.
    for (uint32_t i = 0; i < count; ++i) {
        TokenTable::ReverseSlot* slot =
            FreeSlot(table->m_reverse, static_cast<uint32_t>(entries[i].value), table->m_mask);
        slot->name = entries[i].name;
        slot->value = entries[i].value;
    }
}

bool TokenTableFindName(const TokenTable* table, const char* name, int32_t* value)
{
    CORE_ASSERT(table != nullptr && name != nullptr && value != nullptr);
    *value = -1;
    // A table that was never built has no slot to read, not even slot 0.
    if (table->m_slots.Count() == 0)
        return false;
    const uint32_t hash = StrHashI(name, table->m_hashLength);
    for (uint32_t i = hash & table->m_mask;; i = (i + 1) & table->m_mask) {
        const TokenTable::Slot& slot = table->m_slots[i];
        if (slot.name == nullptr)
            return false;
        // The stored hash is a cheap filter. Names sharing their leading characters pass it, so
        // the full comparison decides.
        if (slot.hash == hash && StrCmpNI(slot.name, name, -1) == 0) {
            *value = slot.value;
            return true;
        }
    }
}

bool TokenTableFindValue(const TokenTable* table, int32_t value, const char** name)
{
    CORE_ASSERT(table != nullptr && name != nullptr);
    *name = nullptr;
    if (table->m_reverse.Count() == 0)
        return false;
    // Must start from the same masked value as the insertion. The first null name proves the value
    // absent, because entries are never removed singly.
    for (uint32_t i = static_cast<uint32_t>(value) & table->m_mask;; i = (i + 1) & table->m_mask) {
        const TokenTable::ReverseSlot& slot = table->m_reverse[i];
        if (slot.name == nullptr)
            return false;
        if (slot.value == value) {
            *name = slot.name;
            return true;
        }
    }
}
