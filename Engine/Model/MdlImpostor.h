// MdlImpostor: far model instances drawn as pictures. A picture of the
// model is rendered once per camera octant into a shared texture sheet and
// shown on a camera-facing quad that cross-fades with the real model over
// 1.5 s. Instances of the same model files facing into the same octant
// share one entry (one set of eight pictures).
#pragma once

#include <cstdint>

#include "Engine/Gr/GrTypes.h"

struct ModelCachedGeometry;
struct ModelCachedSkeleton;
struct MdlViewRows;

// The fade of a registration runs from 0 (the model only) to this value
// (the impostor only), in model time units.
constexpr int32_t MDL_IMPOSTOR_FADE_FULL = 150000;

// Registers an instance of geometry and skeleton placed at position with
// forward and up (3 floats each), viewCount views and the creation option
// (0x40); the registration index (>= 1).
uint32_t MdlImpostorRegister(ModelCachedGeometry* geometry, ModelCachedSkeleton* skeleton, const float* position,
                             const float* forward, const float* up, uint32_t viewCount, uint32_t option);
// Releases a registration (0 is ignored).
void MdlImpostorUnregister(uint32_t index);
// The impostors' per-frame tick (maintenance), given the model clock before
// the frame's advance.
void MdlImpostorTick(int32_t clock);
// Re-orients a registration after a placement (3 floats each; 0 is ignored).
void MdlImpostorPlace(uint32_t index, const float* position, const float* forward, const float* up);
// Decides whether the impostor of index is drawn for a camera at camera (3
// floats), impostor distance squared distance2, the model clock and flags
// (0x01: nothing while nearer than the distance; 0x02: keep the fade and the
// use counts). *use is set to 1 once the view was considered. 1 when the
// quad may be drawn.
uint32_t MdlImpostorUpdate(uint32_t index, const float* camera, float distance2, int32_t clock, uint32_t flags,
                           uint32_t* use);
// Turns the quad to the camera rows for the 2-D direction (camera to model)
// and scale, and stores its transform (slot 0).
void MdlImpostorPlaceQuad(uint32_t index, const MdlViewRows& rows, const float* direction, float scale);
// Gives the quad alpha x fade / 150000 and *modelAlpha the rest; true when
// the fade is complete.
bool MdlImpostorCrossFade(uint32_t index, int32_t* modelAlpha, int32_t alpha);
int32_t MdlImpostorFade(uint32_t index);
HGrModel MdlImpostorQuad(uint32_t index);
// 1 while the sheets exist.
uint32_t MdlImpostorEnabled();

// The manager's start with sheetCount texture sheets of sheetWidth x
// sheetHeight texels (ModelImpostorsStart: 14 of 256 x 256); nothing is made
// unless the device can draw into the sheets (capability 0x20000).
void MdlImpostorStart(uint32_t sheetCount, uint32_t sheetWidth, uint32_t sheetHeight);

// The octant (0-7) of a 2-D direction.
uint32_t MdlImpostorOctant(float x, float y);

// Loads the user-interface image of a model (an archive name or a path):
// stream 1 into *texture with flags and stream 12 into *second with
// secondFlags (either output may be null). Both outputs are cleared first.
void MdlImpostorLoadImage(const char16_t* name, HGrTexture* texture, uint32_t flags, HGrTexture* second,
                          uint32_t secondFlags);

// Test view of the manager.
struct MdlImpostorStats {
    uint32_t sheetsWithRoom = 0;
    uint32_t sheetsFull = 0;
    uint32_t pictures = 0;
    uint32_t renders = 0;      // views rendered since start
    uint32_t renderPasses = 0; // render passes since start
    uint32_t entries = 0;      // live entries
    uint32_t dirty = 0;
    int32_t lastMaintenance = 0;   // the clock of the last maintenance pass
};
MdlImpostorStats MdlImpostorGetStats();
// Test view of a registration: its entry index, the entry's reference count,
// the picture size of view 0 and whether view v has a picture.
struct MdlImpostorEntryView {
    uint32_t entry = 0;
    uint32_t refs = 0;
    uint32_t width = 0, height = 0;
    uint32_t octant = 0;
    uint32_t hasPicture[8] = {};
    float uv[8][4] = {};
};
MdlImpostorEntryView MdlImpostorGetEntry(uint32_t index);
