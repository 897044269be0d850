// IdMgr: id tables over two Arrays (slots by id, and a stack of freed ids).

#include "Base/rtl/IdMgr.h"

#include "Base/rtl/Ed.h"

IdMgr::IdMgr() {
    slots.Add(nullptr);
}

uint32_t IdMgrAlloc(IdMgr* mgr, void* object) {
    ED_ASSERT(object != nullptr);
    if (!mgr->freeIds.Empty()) {
        const uint32_t id = mgr->freeIds.PopBack();
        mgr->slots[id] = object;
        return id;
    }
    return mgr->slots.Add(object) - 1;
}

void* IdMgrGet(const IdMgr* mgr, uint32_t id) {
    ED_ASSERT(id < mgr->slots.Count());
    void* const object = mgr->slots[id];
    ED_ASSERT(id == 0 || object != nullptr);
    return object;
}

uint32_t IdMgrIsValid(const IdMgr* mgr, uint32_t id) {
    if (id >= mgr->slots.Count())
        return 0;
    void* const object = mgr->slots.Data()[id];
    return (object != nullptr && object != IDMGR_RELEASING) ? 1 : 0;
}

void IdMgrFree(IdMgr* mgr, uint32_t id) {
    ED_ASSERT(id < mgr->slots.Count());
    ED_ASSERT(mgr->slots[id] != nullptr);
    // Id 0 stands for none: even when a default object sits in its slot it
    // must never reach the free stack and be handed out.
    ED_ASSERT(id != 0);
    mgr->slots[id] = nullptr;
    mgr->freeIds.Add(id);
}

void IdMgrSetSlot(IdMgr* mgr, uint32_t id, void* value) {
    ED_ASSERT(id < mgr->slots.Count());
    mgr->slots[id] = value;
}

uint32_t IdMgrSlotCount(const IdMgr* mgr) {
    return mgr->slots.Count();
}
