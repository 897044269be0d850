// Dx9DdiLoop: the record loop both Direct3D back ends run for each call of
// their entry: the owner-thread check and the walk over the command records
// with their size checks. The opcode switch stays each back end's own.
#pragma once

#include <cstdint>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Engine/Gr/GrDdi.h"

// The thread that owns the back end: the first caller while the owner is 0,
// afterwards only that thread (an assertion under `name` otherwise).
void Dx9DdiCheckThread(uint32_t* owner, const char* name);

// Walks byteCount bytes of records. `handle(head, left, &advance, previous)`
// runs one record and returns its result (`previous`, the result so far, for
// a record it skips); it may set advance beyond the record's size
// (a draw batch consumes its sub-records). A record must hold its own two
// words and fit the call, and creation and destruction end their call: any
// other layout is the engine's programming error, asserted under `name`,
// never a partial run. Returns the last result with 2 and 3 folded into 0;
// 0 for no bytes.
template <class Handler>
uint32_t Dx9DdiWalk(const void* records, uint32_t byteCount, const char* name, Handler&& handle)
{
    const auto* bytes = static_cast<const uint8_t*>(records);
    uint32_t left = byteCount;
    uint32_t result = DDI_OK;
    while (left > 0) {
        const auto* head = reinterpret_cast<const DdiRecord*>(bytes);
        ED_ASSERT_MSG(left >= sizeof(DdiRecord) && head->size >= sizeof(DdiRecord) && head->size <= left, name);
        uint32_t advance = head->size;
        bool atOnce = head->opcode == DDI_OP_CREATE_DEVICE || head->opcode == DDI_OP_DESTROY_DEVICE;
        result = handle(head, left, &advance, result);
        if (result == DDI_LOST || result == DDI_RESET_NEEDED)
            result = DDI_OK;
        ED_ASSERT_MSG(advance >= head->size && advance <= left, name);
        ED_ASSERT_MSG(!atOnce || advance == left, name);
        bytes += advance;
        left -= advance;
    }
    return result;
}

// The table of device records per slot both back ends keep: grown to slot
// + 1 entries when a call names a slot at or above its count, shrunk only
// from the top; the owner thread is free again once the table is empty.
template <class Device>
struct Dx9DdiSlots {
    std::vector<Device*> slots;
    uint32_t owner = 0;

    // The owner-thread check and the growth at the start of a call; the
    // slot's record (null before opcode 12).
    Device* Enter(uint32_t slot, const char* name)
    {
        Dx9DdiCheckThread(&owner, name);
        if (slots.size() <= slot)
            slots.resize(static_cast<size_t>(slot) + 1, nullptr);
        return slots[slot];
    }
    void Shrink()
    {
        while (!slots.empty() && slots.back() == nullptr)
            slots.pop_back();
        if (slots.empty())
            owner = 0;
    }
    // Opcode 12: a zeroed record in the slot, its slot number written.
    Device* Create(uint32_t slot)
    {
        auto* dev = new Device{};
        slots[slot] = dev;
        dev->slot = slot;
        return dev;
    }
    // Opcode 5, after the back end's own destruction.
    void Free(uint32_t slot)
    {
        delete slots[slot];
        slots[slot] = nullptr;
        Shrink();
    }
    uint32_t Count() const { return static_cast<uint32_t>(slots.size()); }
    Device* Get(uint32_t slot) const { return slot < slots.size() ? slots[slot] : nullptr; }
};
