// GrId: resource ids and residency (see GrId.h for the invariants).

#include "Engine/Gr/GrId.h"

#include <cstring>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/IdMgr.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/grint.h"

namespace {

// Handle keys by kind; 0 for kinds that have no handles of their own.
constexpr uint32_t kKindKeys[GR_KIND_COUNT] = {
    0, GR_KEY_DEVICE, GR_KEY_GEOMETRY, 0, GR_KEY_GEOMETRY, 0, GR_KEY_MODEL, GR_KEY_PERF_GRAPH, 0, GR_KEY_PROGRAM,
    GR_KEY_PROGRAM, 0,
};

// Residency of one device slot: a bitmap of held ids per kind and the bitmap
// of textures touched since the last submission. Plain Arrays of u32 words
// (hint 64), so that the records move byte-wise when the slot array grows.
struct SlotResidency {
    Array held[GR_KIND_COUNT];
    Array touched;
};

// The id tables and the residency records, built before any engine object
// and freed at exit.
struct IdState {
    IdMgr tables[GR_KIND_COUNT];
    TArray<SlotResidency> slots{1};
    // Set by GrIdSetResident and not cleared again, even when the last holder releases its id. It
    // only lets GrIdRelease and GrIdSendTextureData return before walking the slots; the bitmaps
    // decide who really holds an id.
    bool kindHeld[GR_KIND_COUNT] = {};

    // A slot already emptied by GrIdFreeSlot passes through ArrayFree a second time here, so
    // ArrayFree must leave an Array that can be freed again.
    ~IdState()
    {
        for (SlotResidency& slot : slots) {
            for (Array& held : slot.held)
                ArrayFree(&held);
            ArrayFree(&slot.touched);
        }
    }
};

IdState g_ids;

IdMgr* Table(uint32_t kind)
{
    ED_ASSERT(kind < GR_KIND_COUNT);
    return &g_ids.tables[kind];
}

// Grows the slot array on demand: asking for slot 3 when one record exists adds zeroed, hence
// empty, records up to 3. Growth can move the records, so the pointer must not be kept across a
// call that may add a slot.
SlotResidency* SlotRecord(uint32_t slot)
{
    if (slot >= g_ids.slots.Count())
        g_ids.slots.GrowZero(slot + 1);
    return &g_ids.slots[slot];
}

uint32_t* Words(Array* bits)
{
    return static_cast<uint32_t*>(bits->data);
}

// Id 70 is bit 6 of word 2, so a shorter bitmap first grows to 3 words, the new ones zero.
void SetBit(Array* bits, uint32_t id)
{
    const uint32_t word = id / 32;
    if (word >= bits->count)
        ArrayGrowZero(bits, 4, word + 1, true);
    Words(bits)[word] |= 1u << (id % 32);
}

// An id past the end of the bitmap counts as not set, so a query never has to grow it.
bool TestBit(const Array* bits, uint32_t id)
{
    const uint32_t word = id / 32;
    return word < bits->count && (static_cast<const uint32_t*>(bits->data)[word] & (1u << (id % 32))) != 0;
}

}  // namespace

CGrIdObject::~CGrIdObject()
{
    // Id and kind are either both set or both none. The id is not freed here; that is left to
    // GrIdFree, which resets both fields.
    ED_ASSERT((m_id != GR_ID_NONE) == (m_kind < GR_KIND_COUNT));
}

uint32_t GrIdAlloc(uint32_t kind, CGrIdObject* object)
{
    ED_ASSERT(object != nullptr);
    return IdMgrAlloc(Table(kind), object);
}

void GrIdRegister(CGrIdObject* object, uint32_t kind)
{
    // Registering an object twice would leave its first id in the table with nothing to free it
    // by.
    ED_ASSERT(object != nullptr && object->m_id == GR_ID_NONE);
    object->m_id = GrIdAlloc(kind, object);
    object->m_kind = kind;
}

void GrIdFree(CGrIdObject* object)
{
    ED_ASSERT(object != nullptr);
    ED_ASSERT(object->m_id != GR_ID_NONE && object->m_kind < GR_KIND_COUNT);
    // The release must come first: a residency bit left set would make the next object given this
    // id look resident already. The two fields are reset last because both calls read them.
    GrIdRelease(object->m_kind, object->m_id);
    IdMgrFree(Table(object->m_kind), object->m_id);
    object->m_id = GR_ID_NONE;
    object->m_kind = GR_KIND_NONE;
}

CGrIdObject* GrIdResolve(uint32_t kind, HHandle handle)
{
    ED_ASSERT(kind < GR_KIND_COUNT && kKindKeys[kind] != 0);
    auto* const object = static_cast<CGrIdObject*>(HandleGet(handle, kKindKeys[kind]));
    ED_ASSERT(object != nullptr);
    // The handle key alone does not settle the kind, since two kinds share GR_KEY_GEOMETRY and two
    // share GR_KEY_PROGRAM.
    if (object->Kind() != kind) {
        LogMsg(LOG_LEVEL_ERROR, "Unexpected type on id object.  Expected %u, got %u.\n", kind, object->Kind());
        ED_FAIL("Unexpected type on id object");
    }
    return object;
}

CGrIdObject* GrIdGet(uint32_t kind, uint32_t id)
{
    const IdMgr* const table = Table(kind);
    ED_ASSERT(id < IdMgrSlotCount(table));
    auto* const object = static_cast<CGrIdObject*>(table->slots[id]);
    if (id != 0 && object == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "Dereferenced id object of type %u is null.\n", kind);
        ED_FAIL("Dereferenced id object is null");
    }
    ED_ASSERT(object == nullptr || object->Kind() == kind);
    return object;
}

CGrIdObject* GrIdGetLive(uint32_t kind, uint32_t id)
{
    CGrIdObject* const object = GrIdGet(kind, id);
    if (object == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "Dereferenced id object of type %u is null.\n", kind);
        ED_FAIL("Dereferenced id object is null");
    }
    return object;
}

CGrIdObject* GrIdFind(uint32_t kind, uint32_t id)
{
    const IdMgr* const table = Table(kind);
    // The validity test guards both the table index and the object, which is dereferenced below
    // without a null test.
    if (id == 0 || !IdMgrIsValid(table, id))
        return nullptr;
    auto* const object = static_cast<CGrIdObject*>(table->slots[id]);
    return object->Kind() == kind ? object : nullptr;
}

void GrIdSetResident(uint32_t slot, uint32_t kind, uint32_t id)
{
    ED_ASSERT(kind < GR_KIND_COUNT);
    SetBit(&SlotRecord(slot)->held[kind], id);
    g_ids.kindHeld[kind] = true;
}

bool GrIdIsResident(uint32_t slot, uint32_t kind, uint32_t id)
{
    ED_ASSERT(kind < GR_KIND_COUNT);
    // The slot is compared with the count first, so asking about an unknown slot gives false and
    // creates no record.
    return slot < g_ids.slots.Count() && TestBit(&g_ids.slots[slot].held[kind], id);
}

void GrIdRelease(uint32_t kind, uint32_t id)
{
    ED_ASSERT(kind < GR_KIND_COUNT);
    if (!g_ids.kindHeld[kind])
        return;
    // Slot 0 never names a device and holds nothing.
    for (uint32_t slot = g_ids.slots.Count(); slot-- > 1;) {
        Array* const held = &g_ids.slots[slot].held[kind];
        if (!TestBit(held, id))
            continue;
        // Clearing the bit as the record is queued gives one release for each time the id became
        // resident. Id 37 clears bit 5 of word 1.
        Words(held)[id / 32] &= ~(1u << (id % 32));
        auto* const record = static_cast<DdiRelease*>(GrDeviceSlotAppendRecord(slot, 0, sizeof(DdiRelease)));
        record->head.opcode = DDI_OP_RELEASE;
        record->kind = kind;
        record->id = id;
    }
}

void GrIdTouch(uint32_t slot, uint32_t count, const uint32_t* ids, uint32_t mask, float priority)
{
    ED_ASSERT(priority >= 0.0f);
    ED_ASSERT(count == 0 || ids != nullptr);
    // The pointer stays good through the loop, because SetBit can reallocate the bitmap's words
    // but not the slot array.
    Array* const touched = &SlotRecord(slot)->touched;
    for (uint32_t i = 0; i < count; ++i) {
        if (ids[i] == GR_ID_NONE)
            continue;
        // Testing count first also keeps the shift below 32, beyond which it is undefined. With
        // count 3 and mask 5, ids[0] and ids[2] are marked.
        if (count >= 32 || (mask & (1u << i)) != 0)
            SetBit(touched, ids[i]);
    }
}

void GrIdSendTouched(uint32_t slot)
{
    if (slot >= g_ids.slots.Count())
        return;
    const uint32_t words = g_ids.slots[slot].touched.count;
    if (words == 0)
        return;
    auto* const record =
        static_cast<DdiTouchTextures*>(GrDeviceSlotAppendRecord(slot, 1, DdiTouchTexturesSize(words)));
    record->head.opcode = DDI_OP_TOUCH_TEXTURES;
    record->wordCount = words;
    // The words are copied into the record, so GrIdClearTouched can zero the bitmap afterwards
    // without changing what was queued.
    std::memcpy(DdiTouchedWords(record), g_ids.slots[slot].touched.data, size_t(words) * 4);
}

void GrIdClearTouched(uint32_t slot)
{
    if (slot >= g_ids.slots.Count())
        return;
    Array* const touched = &g_ids.slots[slot].touched;
    if (touched->count != 0)
        std::memset(touched->data, 0, size_t(touched->count) * 4);
}

void GrIdSendTextureData(uint32_t textureId, const GrTexelRect* rect)
{
    ED_ASSERT(rect != nullptr);
    if (!g_ids.kindHeld[GR_KIND_TEXTURE])
        return;
    // With 4 slot records this visits 3, 2 and 1; with none the first test already fails.
    for (uint32_t slot = g_ids.slots.Count(); slot-- > 1;) {
        if (!TestBit(&g_ids.slots[slot].held[GR_KIND_TEXTURE], textureId))
            continue;
        auto* const record =
            static_cast<DdiUpdateTexture*>(GrDeviceSlotAppendRecord(slot, 1, sizeof(DdiUpdateTexture)));
        record->head.opcode = DDI_OP_UPDATE_TEXTURE;
        record->textureId = textureId;
        // The rectangle is copied, so the caller's need not outlive the call. The residency bit
        // stays set, unlike in GrIdRelease, as the slot keeps the texture.
        record->rect = *rect;
    }
}

// No release records are queued for the ids held. The record itself stays in the array, since
// slots are found by index and the higher ones must keep their places.
void GrIdFreeSlot(uint32_t slot)
{
    if (slot >= g_ids.slots.Count())
        return;
    SlotResidency& record = g_ids.slots[slot];
    for (Array& held : record.held)
        ArrayFree(&held);
    ArrayFree(&record.touched);
}
