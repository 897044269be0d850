// ModelInstApi: the queries and settings of a model instance that the
// avatars use: its bounding cylinders, placement, scale, opacity, material
// keys, skeleton flags and link points.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Math.h"
#include "Engine/Model/Model.h"

class CModelInstance;

// The bounding cylinder of slot 0-2 of the model file: radius, top and
// bottom offsets.
void ModelGetVector(HModel model, uint32_t slot, float* radius, float* top, float* bottom);
// Places the model at position with unit forward and up vectors (vectors
// off unit length by 0.01 or more are logged and replaced by the defaults).
void ModelSetPosition(HModel model, const Vec3& position, const Vec3& forward, const Vec3& up);
// Uniform scale, 0 < scale < 10000.
void ModelSetScale(HModel model, float scale);
// Instance opacity 0-255, passed on to the linked children that share it.
void ModelSetOpacity(HModel model, uint32_t opacity);
// Switches material key 0-255 of the instance on or off.
void ModelAddMaterialKey(HModel model, uint32_t key);
void ModelRemoveMaterialKey(HModel model, uint32_t key);
// The skeleton's option flags (0x8: the model tilts with the ground).
uint32_t ModelGetSkeletonFlags(HModel model);
// Links child to the first link location of parent with key (link options:
// 0x01 finish and unlink when idle, 0x04 updated while the link point is
// not live, 0x08 placed by the link point); the link holds a reference on
// the child until it is unlinked or the parent ends.
void ModelLink(CModelInstance* parent, uint32_t key, CModelInstance* child, uint32_t options);
// Appends the position (and, with directions, the direction) of every link
// location with key.
void ModelGetLinkPoints(HModel model, uint32_t key, TArray<Vec3>* points, TArray<Vec3>* directions);

// Appends the keys of the model's link locations in file order.
void ModelListLinkKeys(HModel model, TArray<uint32_t>* keys);
// Copies the model's file name (at most length characters with the end).
void ModelGetFileName(HModel model, uint32_t length, char16_t* buffer);
