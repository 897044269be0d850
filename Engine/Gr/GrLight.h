// GrLight: hardware lights and light zones. Lights (directional, or point
// lights with a range) belong to a zone; a model is lit by the lights of its
// zone, and of the default zone unless its zone is exclusive, that reach its
// bound. The device has 32 light slots: when a model part is drawn, every
// reaching light gets a slot (least recently used first) and its parameters
// are sent (DDI_OP_SET_LIGHT, command list 2) only when the slot's content
// changes. A zone may index its point lights in a spatial partition so that
// many local lights cost only what is near the model.
//
// Handles: "HGrLight" 'grlt', "HGrLightZone" 'grlz'. Colours are ARGB words
// (blue in the low byte, alpha unused) with an intensity: each of blue, green
// and red is stored as byte x intensity / 255.
//
// Everything runs on the thread that owns the device; no locks.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"
#include "Engine/Gr/GrTypes.h"

struct GrBound;
struct GrRectF;
class CGrLightZone;

enum : uint32_t {
    GR_LIGHT_DIRECTIONAL = 0,
    GR_LIGHT_POINT = 1,
};
// Zone flags.
constexpr uint32_t GR_LIGHT_ZONE_EXCLUSIVE = 0x1;   // models of the zone are not lit by the default zone

// A light of kind 0 or 1 in the default zone (made on first use; it also
// becomes current when none is). A kind above 1 asserts.
HGrLight GrLightCreate(uint32_t kind, uint32_t colour, float intensity);
// A light in zone (asserted to resolve).
HGrLight GrLightCreateInZone(HGrLightZone zone, uint32_t kind, uint32_t colour, float intensity);
// Switch the light on or off (re-files it and releases its slot).
void GrLightEnable(HGrLight light);
void GrLightDisable(HGrLight light);
// The diffuse colour and the ambient (second) colour; each releases the slot.
void GrLightSetColor(HGrLight light, uint32_t colour, float intensity);
void GrLightSetAltColor(HGrLight light, uint32_t colour, float intensity);
// A point light's range (near +infinity: reaches everything; far: half size
// of the cube it reaches). Unchanged values do nothing.
void GrLightSetRange(HGrLight light, float rangeNear, float rangeFar);
// A directional light's direction, with throughTransform first rotated by the
// top of transform stack 2; normalised. Always releases the slot.
void GrLightSetDirection(HGrLight light, const Vec3& direction, uint32_t throughTransform);
// A point light's position, with throughTransform first transformed by the top
// of transform stack 2. An unchanged position does nothing.
void GrLightSetPosition(HGrLight light, const Vec3& position, uint32_t throughTransform);

// A new zone with GR_LIGHT_ZONE_* flags.
HGrLightZone GrLightZoneCreate(uint32_t flags);
// The zone models take when created or re-zoned without one.
void GrLightZoneSetCurrent(HGrLightZone zone);
void GrLightZoneResetCurrent();
// Indexes the zone's (null: the default zone's) point lights of finite range
// in a partition over rect with cells of 96 x cellsPerSide units (a power of
// two 2..32).
void GrLightZoneSetBounds(HGrLightZone zone, const GrRectF& rect, uint32_t cellsPerSide);
// The scene ambient colour word of a draw batch: nothing sets it, so 0.
uint32_t GrLightGetAmbient();

// Engine-internal -------------------------------------------------------------------

// The zone object of a handle (asserting), and the current zone (may be null).
CGrLightZone* GrLightZoneFromHandle(HGrLightZone zone);
CGrLightZone* GrLightZoneGetCurrent();
// A new zone holding a copy of every light of source (flags, bounds and
// partition too); copies keep kind, colours, vector, range, on and slot
// number. The copies are held by the new zone alone.
CGrLightZone* GrLightZoneClone(CGrLightZone* source);
// Reference counting of zones held by models.
void GrLightZoneAddRef(CGrLightZone* zone);
void GrLightZoneRelease(CGrLightZone* zone);
// Gives every light that reaches bound a slot on the device's slot, in the
// zone order: second zone, the model's zone (or the current one), then the
// default zone unless that zone is the default or exclusive. Sets the slots'
// bits in *lights and *claimed (the slots already given out in the current
// draw batch). 0 when a light found no free slot.
uint32_t GrLightGather(uint32_t deviceSlot, CGrLightZone* modelZone, CGrLightZone* secondZone, const GrBound& bound,
                       uint32_t pointLights, uint32_t* lights, uint32_t* claimed);
// The number of lights alive (tests and diagnostics).
uint32_t GrLightLiveCount();
