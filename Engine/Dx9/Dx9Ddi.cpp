// The entry of the Direct3D 9 back end: the table of device records per
// slot, the record loop and the dispatch of each opcode to its handler.
#include "Engine/Dx9/Dx9Ddi.h"

#include "Base/rtl/Ed.h"
#include "Engine/Dx9/Dx9DdiLoop.h"
#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Dx9/Dx9Light.h"
#include "Engine/Gr/GrDdi.h"

// One table for all slots: each creation overwrites it with the table its own record carries, and
// the device code calls the engine through it.
GrDdiServiceTable g_dx9Services;

namespace {

Dx9DdiSlots<Dx9Device> g_slots;

// Passes the record through after asserting that the slot has one, so a handler call can check and
// use it in one expression.
Dx9Device* Required(Dx9Device* dev)
{
    ED_ASSERT_MSG(dev, "Dx9Ddi");
    return dev;
}

// Opcode 28: the resource goes to the module that owns its kind; a kind
// without a release here is the engine's programming error.
uint32_t Release(Dx9Device* dev, const DdiRelease* record)
{
    // Kinds 4 and 5 share one release, which therefore also gets the kind; the others are told
    // apart by the function called.
    switch (record->kind) {
    case 4:
    case 5: Dx9BufferRelease(Required(dev), record->kind, record->id); break;
    case 7: Dx9PerfHudRelease(Required(dev), record->id); break;
    case 8: Dx9ShaderRelease(Required(dev), record->id); break;
    case 11: Dx9TexRelease(Required(dev), record->id); break;
    default: ED_FAIL("Dx9Ddi"); break;
    }
    return DDI_OK;
}

// The services are stored before Dx9DevCreate runs, as device code calls back through them. A
// failed creation leaves its record in the slot, so opcode 5 has to free it before another
// creation there passes its assertion.
uint32_t Create(uint32_t slot, const DdiCreateDevice* record)
{
    ED_ASSERT_MSG(record->services, "Dx9Ddi");
    g_dx9Services = *record->services;
    return Dx9DevCreate(g_slots.Create(slot), record->adapter);
}

// Dx9DevDestroy works on the record, so it comes before Free deletes it. After Free the caller's
// dev pointer dangles, which is why the walk insists that destruction is the last record of its
// call. Freeing the topmost slot also shrinks the table, down to the next one in use.
uint32_t Destroy(uint32_t slot, Dx9Device* dev)
{
    uint32_t result = Dx9DevDestroy(Required(dev));
    g_slots.Free(slot);
    return result;
}

// Casts the record to the type its opcode names and returns the handler's result. Only a draw
// batch changes advance; each other record moves on by its own size. Handlers can return DDI_LOST
// freely, as the walk turns it into DDI_OK.
uint32_t Dispatch(uint32_t slot, Dx9Device* dev, const DdiRecord* head, uint32_t* advance)
{
    switch (head->opcode) {
    case DDI_OP_CLEAR: return Dx9DevClear(Required(dev), reinterpret_cast<const DdiClear*>(head));
    case DDI_OP_SET_CLIP_PLANES:
        return Dx9DevSetClipPlaneList(Required(dev), reinterpret_cast<const DdiSetClipPlanes*>(head));
    case DDI_OP_DESTROY_WINDOW: return Dx9DevDestroyWindow(Required(dev));
    case DDI_OP_COPY_TO_TEXTURE:
        return Dx9DevCopyBackBuffer(Required(dev), reinterpret_cast<const DdiCopyToTexture*>(head)->textureId);
    case DDI_OP_SET_CURSOR: {
        const auto* cursor = reinterpret_cast<const DdiSetCursor*>(head);
        return Dx9DevSetCursor(Required(dev), cursor->textureId, cursor->hotSpotX, cursor->hotSpotY);
    }
    case DDI_OP_DESTROY_DEVICE: return Destroy(slot, dev);
    case DDI_OP_DISABLE_CAPS:
        return Dx9DevClearCaps(Required(dev), reinterpret_cast<const DdiDisableCaps*>(head)->mask);
    case DDI_OP_GET_ADAPTER_DESC: {
        const auto* desc = reinterpret_cast<const DdiGetAdapterDesc*>(head);
        return Dx9DevGetInfo(Required(dev), desc->caps, desc->nameChars, desc->name);
    }
    case DDI_OP_GET_WINDOW:
        return Dx9DevGetWindow(Required(dev), reinterpret_cast<const DdiGetWindow*>(head)->window);
    case DDI_OP_SET_FOG: return Dx9DevSetFog(Required(dev), reinterpret_cast<const DdiSetFog*>(head));
    case DDI_OP_SET_FADE_RANGE:
        return Dx9DevSetFadeRange(Required(dev), reinterpret_cast<const DdiSetFadeRange*>(head));
    case DDI_OP_IME_COMMAND: {
        const auto* ime = reinterpret_cast<const DdiImeCommand*>(head);
        Dx9DevImeCommand(Required(dev), ime->command, ime->value1, ime->value2);
        return DDI_OK;
    }
    case DDI_OP_CREATE_DEVICE:
        ED_ASSERT_MSG(!dev, "Dx9Ddi");
        return Create(slot, reinterpret_cast<const DdiCreateDevice*>(head));
    case DDI_OP_RESET_DEVICE: return Dx9DevApplySettingsNow(Required(dev));
    case DDI_OP_SHOW_PERF_HUD:
        return Dx9DevSetPerfHud(Required(dev), reinterpret_cast<const DdiShowPerfHud*>(head)->show);
    case DDI_OP_END_FRAME: return Dx9DevPresent(Required(dev), reinterpret_cast<const DdiEndFrame*>(head));
    case DDI_OP_READ_BACK_BUFFER:
        return Dx9DevReadBack(Required(dev), reinterpret_cast<const DdiReadBackBuffer*>(head));
    case DDI_OP_APPLY_CHANGES:
        return Dx9DevApplyChanges(Required(dev), reinterpret_cast<const DdiApplyChanges*>(head)->changes);
    case DDI_OP_SET_RENDER_TARGET:
        return Dx9DevSetRenderTarget(Required(dev), reinterpret_cast<const DdiSetRenderTarget*>(head));
    case DDI_OP_SET_VIEWPORT:
        return Dx9DevSetViewportRect(Required(dev), reinterpret_cast<const DdiSetViewport*>(head));
    case DDI_OP_DRAW_BATCH: {
        const auto* batch = reinterpret_cast<const DdiDrawBatch*>(head);
        // The batch size counts the header and the sub-records behind it, so the walk steps over
        // them all, even when the batch is skipped below. A draw record that reaches this switch
        // by itself therefore stood outside a batch.
        ED_ASSERT_MSG(batch->batchSize >= sizeof(DdiDrawBatch), "Dx9Ddi");
        *advance = batch->batchSize;
        Required(dev);
        // A lost device or one that needs a reset skips the whole batch
        // while its scene is open; with no scene open the draw code reports
        // the lost state itself.
        if ((dev->lost || dev->driverError) && dev->inScene)
            return DDI_OK;
        dev->inBatch = true;
        const uint32_t result = Dx9DrawBatch(dev, batch);
        dev->inBatch = false;
        return result;
    }
    case DDI_OP_SET_TEXTURES:
    case DDI_OP_DRAW_DYNASET:
    case DDI_OP_DRAW_GEOSET: ED_FAIL("Encountered draw command outside of draw batch"); return DDI_OK;
    // Needs no device, yet entering the call has grown the table to hold the slot. Shrinking drops
    // the empty entries again: a query on slot 0 with no devices takes the count from 1 back to 0
    // and frees the owner thread.
    case DDI_OP_QUERY_CAPS: {
        uint32_t result = Dx9EnumDescribeAdapter(reinterpret_cast<const DdiQueryCaps*>(head));
        g_slots.Shrink();
        return result;
    }
    case DDI_OP_GET_DISPLAY_MODE: return Dx9EnumGetMode(reinterpret_cast<const DdiGetDisplayMode*>(head));
    case DDI_OP_RELEASE: return Release(dev, reinterpret_cast<const DdiRelease*>(head));
    case DDI_OP_SET_LIGHT: return Dx9LightSet(Required(dev)->lights, reinterpret_cast<const DdiSetLight*>(head));
    case DDI_OP_PERF_GRAPH: return Dx9PerfHudAddValues(Required(dev), reinterpret_cast<const DdiPerfGraph*>(head));
    // The device is tested first because the two results differ for the caller: the walk folds
    // DDI_LOST into DDI_OK but lets DDI_NO_DEVICE through.
    case DDI_OP_PREPARE_MATERIAL:
        if (!Required(dev)->device)
            return DDI_NO_DEVICE;
        if (dev->lost)
            return DDI_LOST;
        return Dx9ShaderPrepareMaterial(dev, reinterpret_cast<const DdiPrepareMaterial*>(head)->definitionId);
    // Without a working device the list is dropped and the record still succeeds.
    case DDI_OP_TOUCH_TEXTURES:
        if (Required(dev)->device && !dev->lost)
            Dx9TexMarkUsedList(dev, reinterpret_cast<const DdiTouchTextures*>(head));
        return DDI_OK;
    case DDI_OP_UPDATE_TEXTURE: {
        const auto* update = reinterpret_cast<const DdiUpdateTexture*>(head);
        // While lost the texture is released, so that its next use creates
        // it from the engine's current data.
        if (Required(dev)->lost)
            Dx9TexRelease(dev, update->textureId);
        else
            Dx9TexUpdate(dev, update);
        return DDI_OK;
    }
    default:
        // Opcodes without a handler (19, 25, 31, 35 and above) are skipped.
        return DDI_READ_FAILED;
    }
}

}   // namespace

uint32_t Dx9DdiProcess(uint32_t slot, uint32_t byteCount, const void* records)
{
    // Every record of the call runs against the record the slot has now:
    // creation and destruction end their call.
    Dx9Device* dev = g_slots.Enter(slot, "Dx9Ddi");
    return Dx9DdiWalk(records, byteCount, "Dx9Ddi",
                      [slot, dev](const DdiRecord* head, uint32_t, uint32_t* advance, uint32_t) {
                          return Dispatch(slot, dev, head, advance);
                      });
}

// Counts table entries, empty ones included: a single device in slot 3 gives 4.
uint32_t Dx9DdiSlotCount()
{
    return g_slots.Count();
}

// Neither grows the table nor checks the thread, unlike Dx9DdiProcess; null for a slot past the
// end or without a record.
Dx9Device* Dx9DdiDevice(uint32_t slot)
{
    return g_slots.Get(slot);
}
