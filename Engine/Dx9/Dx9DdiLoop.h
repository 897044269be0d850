// Dx9DdiLoop: the record loop both Direct3D back ends run for each call of
// their entry: the owner-thread check and the walk over the command records
// with their size checks. The opcode switch stays each back end's own.
#pragma once

#include <cstdint>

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
