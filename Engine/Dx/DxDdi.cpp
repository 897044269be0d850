// The entry of the Direct3D 8 back end: the table of device records per
// slot, the record loop and the dispatch of each opcode to its handler.
#include "Engine/Dx/DxDdi.h"

#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx/DxBind.h"
#include "Engine/Dx/DxBuffer.h"
#include "Engine/Dx/dxint.h"
#include "Engine/Dx9/Dx9DdiLoop.h"
#include "Engine/Dx9/Dx9Util.h"
#include "Engine/Gr/GrDdi.h"

// One table for all slots: each create record overwrites it, so the devices share the services of
// the latest one.
GrDdiServiceTable g_dxServices;

namespace {

// Owns the device records; a slot is filled by Create and emptied by Destroy.
Dx9DdiSlots<DxDevice> g_slots;

// Routes a release to the module that holds that kind of object. Kinds sharing a handler pass the
// kind on, so the handler can tell them apart.
uint32_t Release(DxDevice* dev, const DdiRelease* record)
{
    switch (record->kind) {
    case 4:
    case 5: DxBufferRelease(dev, record->kind, record->id); break;
    case 7: DxPerfHudRelease(dev, record->id); break;
    case 8:
    case 9: DxShadRelease(dev, record->kind, record->id); break;
    case 10: DxShadReleaseVertexShaders(dev, record->id); break;
    case 11: DxTexRelease(dev, record->id); break;
    default: ED_FAIL("DxDdi");
    }
    return DDI_OK;
}

// Needs an empty slot. When DxDevCreate fails its code is returned but the slot stays filled, so a
// destroy record is still what frees it.
uint32_t Create(uint32_t slot, const DdiCreateDevice* record)
{
    ED_ASSERT_MSG(record->services, "DxDdi");
    // Copied before DxDevCreate runs, because the device code reaches the services through this
    // table and not through the record.
    g_dxServices = *record->services;
    return DxDevCreate(g_slots.Create(slot), record->adapter);
}

uint32_t Destroy(uint32_t slot, DxDevice* dev)
{
    ED_ASSERT_MSG(dev, "DxDdi");
    // The device is torn down while its record still exists; freeing the slot first would leave
    // DxDevDestroy with a dead pointer.
    uint32_t result = DxDevDestroy(dev);
    g_slots.Free(slot);
    return result;
}

}   // namespace

void DxCheckResult(HostHResult result, const char* file, int line)
{
    Dx9CheckResult(result, file, line);
}

// Runs one block of records for a slot. Dx9DdiWalk steps through the block and calls the lambda
// per record, handing it the result so far.
uint32_t DxDdiProcess(uint32_t slot, uint32_t byteCount, const void* records)
{
    g_slots.Enter(slot, "DxDdi");

    return Dx9DdiWalk(records, byteCount, "DxDdi", [slot](const DdiRecord* head, uint32_t left, uint32_t* advance,
                                                             uint32_t previous) {
        // Looked up again for each record, since a create or destroy record earlier in the same
        // block changes what the slot holds.
        DxDevice* dev = g_slots.Get(slot);
        // A record that is skipped returns the previous result, so skipping does not hide an
        // earlier outcome.
        uint32_t result = previous;
        switch (head->opcode) {
        case DDI_OP_CREATE_DEVICE:
            ED_ASSERT_MSG(!dev, "DxDdi");
            result = Create(slot, reinterpret_cast<const DdiCreateDevice*>(head));
            break;
        case DDI_OP_DESTROY_DEVICE: result = Destroy(slot, dev); break;
        case DDI_OP_QUERY_CAPS:
            result = DxEnumQueryCaps(reinterpret_cast<const DdiQueryCaps*>(head));
            g_slots.Shrink();
            break;
        case DDI_OP_GET_DISPLAY_MODE:
            result = DxEnumGetDisplayMode(reinterpret_cast<const DdiGetDisplayMode*>(head));
            break;
        case DDI_OP_SET_LIGHT:
            ED_ASSERT_MSG(dev, "DxDdi");
            result = DxLightSet(dev, reinterpret_cast<const DdiSetLight*>(head));
            break;
        case DDI_OP_RELEASE:
            result = Release(dev, reinterpret_cast<const DdiRelease*>(head));
            break;
        case DDI_OP_DRAW_BATCH: {
            const auto* batch = reinterpret_cast<const DdiDrawBatch*>(head);
            // The batch must hold at least its own header and may not reach past the bytes left in
            // the block.
            ED_ASSERT_MSG(batch->batchSize >= sizeof(DdiDrawBatch) && batch->batchSize <= left, "DxDdi");
            ED_ASSERT_MSG(dev, "DxDdi");
            *advance = batch->batchSize;
            // While a reset is pending the batch is passed over but still consumed: advance
            // already covers the whole batch, so its inner draw records never reach the failing
            // cases below.
            if (!dev->resetNeeded)
                result = DxDrawBatch(dev, batch);
            break;
        }
        case DDI_OP_SET_TEXTURES:
        case DDI_OP_DRAW_DYNASET:
        case DDI_OP_DRAW_GEOSET: ED_FAIL("Encountered draw command outside of draw batch"); break;
        case DDI_OP_PERF_GRAPH:
            ED_ASSERT_MSG(dev, "DxDdi");
            result = DxPerfHudAddValues(dev, reinterpret_cast<const DdiPerfGraph*>(head));
            break;
        case DDI_OP_PREPARE_MATERIAL:
            ED_ASSERT_MSG(dev, "DxDdi");
            result = DxShadPrepareMaterial(dev, reinterpret_cast<const DdiPrepareMaterial*>(head)->definitionId);
            break;
        case DDI_OP_TOUCH_TEXTURES:
            ED_ASSERT_MSG(dev, "DxDdi");
            DxTexMarkUsedList(dev, reinterpret_cast<const DdiTouchTextures*>(head));
            result = DDI_OK;
            break;
        case DDI_OP_UPDATE_TEXTURE:
            ED_ASSERT_MSG(dev, "DxDdi");
            // A lost device takes no texture data; the update is skipped and the earlier result
            // stands.
            if (!dev->lost)
                result = DxTexUpdate(dev, reinterpret_cast<const DdiUpdateTexture*>(head));
            break;
        case DDI_OP_CLEAR:
        case DDI_OP_SET_CLIP_PLANES:
        case DDI_OP_DESTROY_WINDOW:
        case DDI_OP_COPY_TO_TEXTURE:
        case DDI_OP_SET_CURSOR:
        case DDI_OP_DISABLE_CAPS:
        case DDI_OP_GET_ADAPTER_DESC:
        case DDI_OP_GET_WINDOW:
        case DDI_OP_SET_FOG:
        case DDI_OP_SET_FADE_RANGE:
        case DDI_OP_IME_COMMAND:
        case DDI_OP_RESET_DEVICE:
        case DDI_OP_SHOW_PERF_HUD:
        case DDI_OP_END_FRAME:
        case DDI_OP_READ_BACK_BUFFER:
        case DDI_OP_APPLY_CHANGES:
        case DDI_OP_SET_RENDER_TARGET:
        case DDI_OP_SET_VIEWPORT:
            ED_ASSERT_MSG(dev, "DxDdi");
            result = DxDevHandle(dev, head);
            if (head->opcode == DDI_OP_IME_COMMAND)
                result = DDI_OK;
            break;
        default: ED_FAIL("DxDdi"); break;
        }
        return result;
    });
}

uint32_t DxDdiSlotCount()
{
    return g_slots.Count();
}

DxDevice* DxDdiDevice(uint32_t slot)
{
    return g_slots.Get(slot);
}
