// IdMgr: id tables. A table hands out small integer ids for objects and turns
// an id back into its object; ids are dense and reused, the most recently
// freed first, so an id is a cheap 32-bit handle that is checked on every use.
// The table only maps ids: its users own, count and destroy the objects (and
// usually record the id in the object). Id 0 is never handed out and stands
// for none; its slot is null unless the user stores a default object there.
// A user may mark an id whose object is being released by storing
// IDMGR_RELEASING in its slot; IdMgrIsValid treats that id as not live.
// No lock: each user serialises access.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"

// Slot value of an id whose object is being released (all bits set).
inline void* const IDMGR_RELEASING = reinterpret_cast<void*>(~uintptr_t(0));

struct IdMgr {
    TArray<void*> slots{64};        // object per id; slot 0 is made at construction
    TArray<uint32_t> freeIds{64};   // stack of freed ids

    IdMgr();                        // one null slot (id 0)
    IdMgr(const IdMgr&) = delete;
    IdMgr& operator=(const IdMgr&) = delete;
};

// A new id for object (not null): the most recently freed id, else a new one.
uint32_t IdMgrAlloc(IdMgr* mgr, void* object);
// The object of id (< slot count); a non-zero id must be live. Id 0 gives slot 0.
void* IdMgrGet(const IdMgr* mgr, uint32_t id);
// 1 when id is below the slot count and its slot is neither null nor
// IDMGR_RELEASING; otherwise 0. Never asserts.
uint32_t IdMgrIsValid(const IdMgr* mgr, uint32_t id);
// Frees a live non-zero id (its slot may hold IDMGR_RELEASING): the slot
// becomes null and the id goes onto the free stack.
void IdMgrFree(IdMgr* mgr, uint32_t id);
// Stores value in the slot of id (< slot count): a default object in slot 0,
// or IDMGR_RELEASING for an id whose object is being released.
void IdMgrSetSlot(IdMgr* mgr, uint32_t id, void* value);
// Number of slots: the ids handed out so far plus one.
uint32_t IdMgrSlotCount(const IdMgr* mgr);
