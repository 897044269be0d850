// ModelInstApi: the handle-level calls on a model instance besides its
// update, sequences and materials: linking it to another, its blit
// textures, opacity, sort layer and impostor distance, the queries on its
// file's data (bounding cylinders, link points, names, flags, event
// sounds) and on its surface meshes. The linking calls of the front end's
// character models are declared in ModelCharacter.h, the material keys,
// vector slots and ModelSetTexture in MdlInstance.h.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Math.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Model/Model.h"

class CModelInstance;

// The bounding cylinder of slot 0-2 of the model file: radius, top and
// bottom offsets (radius 36, top 72, bottom 0 when the file has none).
void ModelGetVector(HModel model, uint32_t slot, float* radius, float* top, float* bottom);
// Places the model at position with unit forward and up vectors (vectors
// off unit length by 0.01 or more are logged and replaced by the defaults).
void ModelSetPosition(HModel model, const Vec3& position, const Vec3& forward, const Vec3& up);
// Uniform scale, 0 < scale < 10000.
void ModelSetScale(HModel model, float scale);
// Instance opacity (the low 8 bits), passed on, recursively, to the linked
// children that share it; the current value changes nothing, not even the
// children. Nothing on a model that is not renderable.
void ModelSetOpacity(HModel model, uint32_t opacity);
// Switches material key 0-255 of the instance on or off.
void ModelAddMaterialKey(HModel model, uint32_t key);
void ModelRemoveMaterialKey(HModel model, uint32_t key);
// The skeleton's option flags (0x8: the model tilts with the ground; 0x40:
// linked, it stands at the parent's position unturned; 0x80 and up: it
// takes the parent's rows).
uint32_t ModelGetSkeletonFlags(HModel model);
// Links child to the first link location of parent with key (link options,
// MdlLink.h: 0x01 a renderable child that finishes, unlinks itself when idle
// and plays the parent's sequence once, 0x02 keep its own opacity, 0x04
// updated while the link point is not live, 0x08 placed by the link point,
// 0x10 keep its own sequence); the link holds a reference on the child until
// it is unlinked or the parent ends. A child already linked, an unknown key
// or a child that cannot be drawn with option 0x01 is logged and not linked.
void ModelLink(CModelInstance* parent, uint32_t key, CModelInstance* child, uint32_t options);
// Appends the position (and, with directions, the direction) of every link
// location with key: the posed link point, or the model's own position and
// forward vector while it was never posed. Nothing for a model that is not
// renderable.
void ModelGetLinkPoints(HModel model, uint32_t key, TArray<Vec3>* points, TArray<Vec3>* directions);
// Slot 2 only: 1 with the position of the model's one link point of key
// 0x64B0B3FA and the radius of bounding cylinder 2; 0 for another slot or
// when there is not exactly one such point.
uint32_t ModelGetSlotPoint(HModel model, uint32_t slot, Vec3* position, float* radius);

// Appends the keys of the model's link locations in file order.
void ModelListLinkKeys(HModel model, TArray<uint32_t>* keys);
// Copies the model's file name (at most length characters with the end).
void ModelGetFileName(HModel model, uint32_t length, char16_t* buffer);
// 1 when the model has been posed (its link points hold current positions).
uint32_t ModelIsPosed(HModel model);
// The geometry's model flags word.
uint32_t ModelGetFlags(HModel model);
// The skeleton's model scale, 1.0 when the file gives 0.
float ModelGetFileScale(HModel model);
// Appends the sound names (valid while the model lives) of every event sound
// record with key.
void ModelGetEventSounds(HModel model, uint32_t key, TArray<const char16_t*>* names);

// The instance texture of blit id (< 6) and the file's paired texture of that
// slot: each a new handle (the caller closes it) or null.
void ModelGetTexture(HModel model, uint32_t blit, HGrTexture* instance, HGrTexture* alternate);
// Copies the file's texture of blit id (< 6) over the instance texture of
// that slot, when the instance has one.
void ModelRestoreTexture(HModel model, uint32_t blit);
// Material debug mode 0 (normal), 1 (mip levels) or 2 (flat): 1 when set.
uint32_t ModelSetMaterialDebugMode(HModel model, uint32_t mode);
// Debug display mode 0 (none) to 10.
void ModelSetDebugDisplay(HModel model, uint32_t mode);
// The render layer of the graphics model and the debug model.
void ModelSetSortLayer(HModel model, uint32_t layer);
// The distance (0: the file's) from which an impostor may stand in, for a
// renderable model whose file allows impostors; +infinity: never.
void ModelSetImpostorDistance(HModel model, float distance);

// Surface meshes (number 1 .. the file's count), cast in the model's current
// placement. The height where the vertical line through point, from 12000
// above it, meets the mesh within radius: 1 with *height, else 0.
uint32_t ModelQuerySurfaceHeight(HModel model, const Vec3& point, uint32_t surface, float radius, float* height);
// The mesh's triangles crossed by that line, in world space, as a triangle
// geoset in *geoset with their signature in *signature: when the signature
// equals *signature nothing changes (*changed 0); else the old geoset is
// closed and replaced (*changed 1). No triangle: *geoset closed and null,
// *signature 0, *changed 1.
void ModelQuerySurfacePatch(HModel model, const Vec3& point, uint32_t surface, float radius, HGrGeoset* geoset,
                            uint32_t* signature, uint32_t* changed);
// The segment from start to end against the meshes in order, each from the
// fraction *fraction: the first hit sets *fraction and *surface (1-based)
// and returns 1; none gives *surface 0 and 0.
uint32_t ModelIntersectSurfaces(HModel model, const Vec3& start, const Vec3& end, float radius, float* fraction,
                                uint32_t* surface);
