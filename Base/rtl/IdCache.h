// IdCache: a set of nonzero 32-bit ids with constant-time membership tests.
// An open-addressing table whose hash is the id itself (slot = id AND mask,
// then the next slots, wrapping), kept at most two thirds full; 0 marks an
// empty slot and is never a member. Not locked: the owner serialises access.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"

struct IdCache {
    uint32_t count = 0;         // ids held
    uint32_t mask = 0;          // slot count - 1
    TArray<uint32_t> slots;     // 0 = empty
};

// Sizes an empty set to the smallest power of two of at least 2 * n slots,
// all empty; does nothing when the set holds ids.
void IdCacheInit(IdCache* set, uint32_t n);
// Adds n ids (ids may be null when n is 0); ids already held and the id 0
// are not added. Rebuilds the set larger first when it would be two thirds full.
void IdCacheAddMany(IdCache* set, uint32_t n, const uint32_t* ids);
// 1 when id is in the set, else 0.
int IdCacheContains(const IdCache* set, uint32_t id);
// Empties the set, keeping its slots.
void IdCacheClear(IdCache* set);
