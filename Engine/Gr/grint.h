// grint: what the engine's modules share and callers outside Engine/Gr do
// not see: the id-object header, device lookups by handle and by slot, the
// performance counters, and the calls the device makes into the engine's
// other modules.
#pragma once

#include <cstdint>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Img/ImgFmt.h"

// The header of every engine object that has an id: {virtual table,
// reference count} from CRefCounted, then the id (GR_ID_NONE when none) and
// the kind (GR_KIND_NONE when none). An object is either id-less or fully
// registered, and its count is 0 when it is destroyed (both asserted).
class CGrIdObject : public CRefCounted {
public:
    CGrIdObject() = default;
    ~CGrIdObject() override;

    uint32_t Id() const { return m_id; }
    uint32_t Kind() const { return m_kind; }

private:
    friend void GrIdRegister(CGrIdObject* object, uint32_t kind);
    friend void GrIdFree(CGrIdObject* object);
    uint32_t m_id = GR_ID_NONE;
    uint32_t m_kind = GR_KIND_NONE;
};

// GrIdResolve / GrIdGet cast to the owner's class.
template <typename T>
T* GrIdResolveAs(uint32_t kind, HHandle handle)
{
    return static_cast<T*>(GrIdResolve(kind, handle));
}
template <typename T>
T* GrIdGetAs(uint32_t kind, uint32_t id)
{
    return static_cast<T*>(GrIdGet(kind, id));
}

// The device -------------------------------------------------------------------

class CGrDevice;

// The device of a handle; null means the default device. Asserts that a
// device was found.
CGrDevice* GrDevResolve(HGrDevice device);
// The device of a slot (asserting, as every lookup by id).
CGrDevice* GrDevFromSlot(uint32_t slot);
// The device's slot.
uint32_t GrDevSlot(const CGrDevice* device);
// Opens the device's scene (sending pending changes first) when it is not open.
void GrDevOpenScene(CGrDevice* device);
// The device's nine per-layer triangle sums, added to by the model queue.
float* GrDevLayerTriangles(CGrDevice* device);
// Whether a debug display object is attached (it lights every part).
bool GrDevHasDebugDisplay(const CGrDevice* device);
// The number of devices alive.
uint32_t GrDeviceLiveCount();

// Smooths a frame time t in seconds (process-wide running average and
// carried error): below 0.25 s the average moves by an eighth of the way and
// the result carries an eighth of the error so far; a longer frame (a hitch)
// returns t plus the whole carried error and leaves the average alone.
float GrDeviceSmoothFrameTime(float t);

// The device calls with texture and material ids in place of handles: the
// public calls resolve their handles through the texture and material
// modules and end here.
void GrDevSetCursorId(CGrDevice* device, uint32_t textureId, int32_t hotSpotX, int32_t hotSpotY);
void GrDevSetRenderTargetId(CGrDevice* device, uint32_t textureId, uint32_t flags);
uint32_t GrDevCopyToTextureId(CGrDevice* device, uint32_t textureId);
uint32_t GrDevPrepareMaterialId(CGrDevice* device, uint32_t definitionId);

// The capture callback of DDI_OP_READ_BACK_BUFFER (see GrDdiCaptureFn).
void GrDeviceCaptureCallback(uint8_t* dst, ImgFormat dstFormat, const ImgSize* dstSize, const uint8_t* src,
                             ImgFormat srcFormat, const ImgSize* srcSize, uint32_t srcPitch);

// Performance counters --------------------------------------------------------

// The 18 running totals; engine modules add to theirs directly, the back ends
// through GrPerfAddCounter.
constexpr uint32_t GR_PERF_COUNTERS = 18;
extern uint32_t g_grPerfCounters[GR_PERF_COUNTERS];

// Calls into the engine's other modules -----------------------------------------
// Each lives in its own module; until that module is built its placeholder
// (Gr*Placeholder.cpp) stands in: no object of its kind can exist yet, so the
// upkeep has nothing to do and a handle lookup logs once and finds nothing.

// End-of-frame upkeep, in the order the device runs it.
void GrFontFrameUpdate();
void GrLightFrameStats();
void GrTextureFrameBegin();
void GrMaterialPollFiles();
void GrTextureFrameUpdate();
void GrTextureCubeFrameUpdate();
// Empties the slot's model render queue (closing a scene, destroying a device).
void GrModelQueueFlush(uint32_t slot);
// Forgets the slot's light-slot assignments (closing a scene).
void GrLightSlotsForget(uint32_t slot);
// Queues the changed texture rectangles of all textures (every submission).
void GrTextureFlushChanges();
// The texture id (kind 11) behind a texture handle, GR_ID_NONE when none.
uint32_t GrTextureGetId(HGrTexture texture);
// Lets a texture finish its pending work before a back end reads it.
void GrTextureFinish(HGrTexture texture);
// The definition id (kind 8) of an enabled material; false when the
// material is not enabled.
bool GrMaterialGetDefinition(HGrMaterial material, uint32_t* definitionId);
// The slot spheres of a model (count out), for GrBoundModels.
struct GrSphere;
const GrSphere* GrModelGetSlotSpheres(HGrModel model, uint32_t* count);
