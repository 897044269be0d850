// GrMat: materials ("HGrMaterial", key 'grmt'): which textures a piece of
// geometry samples, how their layers combine, with which flags and in which
// of the device's render lists (sort order 0..16) it is drawn.
//
// A material is a collage (its textures, kind 0), a material definition
// (kind 8: flags and passes of layer records, in four forms: layers, passes,
// programs, AMAT image), creation flags and a sort order. The back ends see
// only the ids of collages, definitions and programs and read them through
// the service entries below. Collages, definitions and materials are
// interned: equal arguments give one object.
//
// Wrong arguments are assertions and give null. A file-form material whose
// data is wrong is created but disabled; a definition that cannot give a
// pass makes the back end draw the default pass.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrTypes.h"

class CGrMaterial;
class CIGrTextureRef;
struct GrLayerRecord;

// Creation flags (bits not named here are translated as the table in
// GrMat.cpp lists).
enum : uint32_t {
    GR_MAT_ALPHA_TEST = 0x1,
    GR_MAT_WAIT_FOR_TEXTURES = 0x2,
    GR_MAT_TWO_SIDED = 0x80,
    GR_MAT_HALF_COLOUR = 0x2000,
    GR_MAT_STENCIL_INCREMENT = 0x100000,
    GR_MAT_STENCIL_DECREMENT = 0x200000,
    GR_MAT_STENCIL_TEST = 0x400000,
};

// Layer form: count (> 0) layers of textures, ops (0..15), optional layer
// flags, coordinate sources (signed: >= 0 a set, -1..-3 generated) and
// transform indices (null: zeros), the creation flags and a sort order 0..16
// (0: the default). Layers hidden under the last layer with op 0 are dropped.
HGrMaterial GrMaterialCreate(uint32_t count, const HGrTexture* textures, const uint32_t* ops,
                             const uint32_t* layerFlags, const uint32_t* coordSources,
                             const uint32_t* transformIndices, uint32_t flags, uint32_t sortOrder);
// The same on texture references, for the engine's own materials: no
// trimming and no argument checks beyond the layer flag rules; one reference
// for the caller.
CGrMaterial* GrMaterialCreateObject(uint32_t count, CIGrTextureRef* const* textures, const uint32_t* ops,
                                    const uint32_t* layerFlags, const int32_t* coordSources,
                                    const int32_t* transformIndices, uint32_t flags, uint32_t sortOrder);
// Pass form: per pass a blend mode and a layer count (the counts add up to
// layerCount); per layer argument flags, a texture (a null handle: none),
// colour and alpha modes (0..23), optional layer flags, coordinate sources
// and transform indices.
HGrMaterial GrMaterialCreateEx(uint32_t passCount, const uint32_t* passBlendModes, const uint32_t* passLayerCounts,
                               uint32_t layerCount, const uint32_t* argFlags, const HGrTexture* textures,
                               const uint32_t* colourModes, const uint32_t* alphaModes, const uint32_t* layerFlags,
                               const int32_t* coordSources, const int32_t* transformIndices, uint32_t flags,
                               uint32_t sortOrder);
// Program form: per pass a pixel program, optionally a vertex program (the
// list or an entry may be null), a layer count and a blend mode (0..23); one
// texture per layer of all passes.
HGrMaterial GrMaterialCreateFromPrograms(uint32_t passCount, const HGrMaterialProgram* pixelPrograms,
                                         const HGrMaterialProgram* vertexPrograms, const uint32_t* passLayerCounts,
                                         const HGrTexture* textures, const uint32_t* layerFlags,
                                         const int32_t* coordSources, const int32_t* transformIndices,
                                         const uint32_t* passBlendModes, uint32_t flags, uint32_t sortOrder);
// File form over an AMAT image in memory, finished at once.
HGrMaterial GrMaterialCreateFromData(uint32_t byteCount, const void* bytes, uint32_t textureCount,
                                     const HGrTexture* textures, uint32_t transformCount,
                                     const uint32_t* transformIndices, uint32_t flags);
// File form over an AMAT file (a disk path or an archive name), read in the
// background (GrMaterialPollFiles) or at once when a query needs it.
HGrMaterial GrMaterialCreateFromFile(const char16_t* path, uint32_t textureCount, const HGrTexture* textures,
                                     uint32_t transformCount, const uint32_t* transformIndices, uint32_t flags);

// 1 when the material is enabled and either does not wait for its textures
// (creation flag 0x2) or is finished and all of them are ready.
uint32_t GrMaterialIsReady(HGrMaterial material);

// The material object behind a handle (asserts the handle).
CGrMaterial* GrMaterialFromHandle(HGrMaterial material);
void GrMaterialAddRef(CGrMaterial* material);
void GrMaterialRelease(CGrMaterial* material);
// GrMaterialIsReady on the object (the model render queue).
bool GrMaterialCanDraw(CGrMaterial* material);

struct GrMaterialRenderInfo {
    uint32_t definitionId;
    uint32_t definitionFlags;
    uint32_t collageId;
    uint32_t materialFlags;
    uint32_t sortOrder;
};
// Finishes a file-form material first when it is not yet.
void GrMaterialGetRenderInfo(CGrMaterial* material, GrMaterialRenderInfo* info);
uint32_t GrMaterialGetCoordSetCount(CGrMaterial* material);
uint32_t GrMaterialGetTransformCount(CGrMaterial* material);
uint32_t GrMaterialIsEnabled(CGrMaterial* material);
// Marks the collage's textures of the level's mask as used on the slot.
void GrMaterialTouch(CGrMaterial* material, uint32_t slot, uint32_t level, float priority);

// Service entries -------------------------------------------------------------------

// 0: the collage's texture count and ids (read again after texture copies).
void GrCollageGetTextureIds(uint32_t collageId, uint32_t* count, const uint32_t** ids);
// 23: pass p of a definition into records (limits[p]: in the most records,
// out the count); 1, or 0 with the two-record default pass (limits[p] = 2).
uint32_t GrMaterialDefGetPass(uint32_t definitionId, uint32_t pass, uint32_t* limits, GrLayerRecord* records,
                              uint32_t* definitionFlags, uint32_t* lastPass);
// 26: the chunk of tag of a file-form definition's image (its tag's
// address; its size word follows and its data lies inside the image), or
// null; also the definition flags and the transform-index list.
const uint8_t* GrMaterialDefGetChunk(uint32_t definitionId, uint32_t tag, uint32_t* definitionFlags,
                                     uint32_t* transformCount, const uint32_t** transforms);
// 29: 1 for a file-form definition.
uint32_t GrMaterialDefIsFile(uint32_t definitionId);
