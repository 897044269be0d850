// IdCache: sizing, linear probing and the rebuild that keeps the table at
// most two thirds full.

#include "Base/rtl/IdCache.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"

namespace {

// The largest table: 2^28 slots (1 GiB), below the allocator's limit.
constexpr uint32_t kMaxSlots = 1u << 28;

uint32_t SlotCount(const IdCache* set) {
    return set->slots.Count();
}

// Stores id (nonzero) unless it is held; counts it when stored.
void Insert(IdCache* set, uint32_t id) {
    uint32_t* slots = set->slots.Data();
    const uint32_t start = id & set->mask;
    uint32_t slot = start;
    do {
        if (slots[slot] == id)
            return;
        if (slots[slot] == 0) {
            slots[slot] = id;
            ++set->count;
            return;
        }
        slot = (slot + 1) & set->mask;
    } while (slot != start);
    ED_FAIL("id set is full");
}

// Moves the ids held and the n new ones into a table sized for all of them.
void Rebuild(IdCache* set, uint32_t n, const uint32_t* ids) {
    ED_ASSERT(uint64_t(set->count) + n <= kMaxSlots);
    TArray<uint32_t> all;
    all.SetCapacity(set->count + n, 0);
    for (const uint32_t id : set->slots)
        if (id != 0)
            all.Add(id);
    all.Append(ids, n);
    set->count = 0;
    IdCacheInit(set, all.Count());
    for (const uint32_t id : all)
        if (id != 0)
            Insert(set, id);
}

}  // namespace

void IdCacheInit(IdCache* set, uint32_t n) {
    ED_ASSERT(set);
    if (set->count != 0)
        return;
    ED_ASSERT(n <= kMaxSlots / 2);
    uint32_t slots = 1;
    while (slots < 2 * n)
        slots <<= 1;
    set->slots.SetCapacity(slots, slots);
    MemZero(set->slots.Data(), size_t(slots) * sizeof(uint32_t));
    set->mask = slots - 1;
}

void IdCacheAddMany(IdCache* set, uint32_t n, const uint32_t* ids) {
    ED_ASSERT(set);
    ED_ASSERT(ids || n == 0);
    if (n == 0)
        return;
    if ((uint64_t(set->count) + n) * 3 < uint64_t(SlotCount(set)) * 2) {
        for (uint32_t i = 0; i < n; ++i)
            if (ids[i] != 0)
                Insert(set, ids[i]);
        return;
    }
    Rebuild(set, n, ids);
}

int IdCacheContains(const IdCache* set, uint32_t id) {
    ED_ASSERT(set);
    if (set->count == 0 || id == 0)
        return 0;
    const uint32_t* slots = set->slots.Data();
    const uint32_t start = id & set->mask;
    uint32_t slot = start;
    do {
        if (slots[slot] == id)
            return 1;
        if (slots[slot] == 0)
            return 0;
        slot = (slot + 1) & set->mask;
    } while (slot != start);
    return 0;
}

void IdCacheClear(IdCache* set) {
    ED_ASSERT(set);
    set->count = 0;
    MemZero(set->slots.Data(), size_t(SlotCount(set)) * sizeof(uint32_t));
}
