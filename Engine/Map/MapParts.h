// MapParts: what the map's queries ask of the components that answer
// beside the terrain and the path maps: the props (placed models), the
// line-of-sight geometry and the PathEngine wrapper. Each takes the
// component object the map holds (MapContext); none is a programming error.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Model/Model.h"
#include "Engine/Map/PathSearch.h"

// Props.
// The number of props.
uint32_t PrGetCount(void* props);
// The altitude of the walkable surface of prop propId's instance at point
// (x, y and the terrain's altitude as z) searched with radius; false when the
// prop has no such surface there.
bool PrGetAltitude(void* props, uint32_t propId, uint32_t instance, const Vec3& point, float radius,
                     float* altitude);
// The nearest prop met by origin + t direction, t up to *distance: true,
// *distance lowered to the hit, the prop id and instance (counted from 1).
bool PrIntersectNear(void* props, const Vec3& origin, const Vec3& direction, float* distance, uint32_t* propId,
                        uint32_t* instance);
// The bounding test and the exact test of prop index against the segment
// origin + t direction (unit), t up to *length. Bounds: false below length
// 0.1; a hit sets *length to the horizontal distance of the entry point.
// Model: needs a prop listed by this view pass; a hit lowers *length.
bool PrIntersectBounds(void* props, uint32_t index, const Vec3& origin, const Vec3& direction, float* length);
bool PrIntersectModel(void* props, uint32_t index, const Vec3& origin, const Vec3& direction, float* length);
// The label of prop index's model: the file name it was made from, or null.
const char16_t* PrGetLabel(void* props, uint32_t index);
// The model flags of prop propId's model (0 without a model).
uint32_t PrGetModelFlags(void* props, uint32_t propId);

// The prop index of the prop with key (-1 when no prop has it) and of the
// prop whose model is model (-1 when none).
int32_t PrFindByKey(void* props, uint32_t key);
int32_t PrFindByModel(void* props, HModel model);
// Restores blit's instance texture of the prop's model from the model file.
void PrRestoreTexture(void* props, uint32_t index, uint32_t blit);
// Stores the sequence values a and b in the prop and applies them to its
// model when it exists.
void PrSetSequence(void* props, uint32_t index, int32_t a, int32_t b);
// Finds or adds the texture adjustment of the five values and applies it to
// the prop's texture.
void PrSetTextureAdjust(void* props, uint32_t index, const float values[5]);
// The texture callback of a prop: called with the texture, the caller key
// and whether the texture is the composite one (blit 2).
using MapPropTextureCallback = void (*)(HGrTexture texture, uint32_t callerKey, uint32_t composite);
// Finds or adds the callback of callerKey (0: none) and repaints the prop's
// texture through it.
void PrSetTextureCallback(void* props, uint32_t index, uint32_t callerKey, MapPropTextureCallback callback);

// Line-of-sight geometry (Sight.h): the state value of the instance with
// key (a key no instance has changes nothing).
void StSetState(void* sight, uint32_t key, uint32_t value);
// Line-of-sight geometry: true when the segment from -> to meets a hull the
// query mask (0: 8) and the instance states allow; with a fraction pointer
// *fraction becomes the nearest hit's fraction (1.0 without a hit), without
// one the first hit ends the query. A radius above 0 sweeps a sphere.
bool StTestSegment(void* sight, const Vec3& from, const Vec3& to, uint32_t mask, float* fraction, float radius);

// PathEngine wrapper.
// True when the wrapper holds a mesh (the map then routes its path and
// altitude queries to it).
bool PeHasMesh(void* wrapper);
// The altitude at (x, y); false with the altitude 0 when the point is off
// the mesh.
bool PeGetAltitude(void* wrapper, float x, float y, float* altitude);
// A route from start to end (mode 0: the shortest path), at most max points.
uint32_t PeFindPath(void* wrapper, const MapPos& start, const MapPos& end, uint32_t mode, uint32_t max, MapPos* out);
// A move from start along vector with the caller's mode, at most max points.
void PeMove(void* wrapper, const MapPos& start, const float vector[2], uint32_t mode, uint32_t max, MapPos* out,
            uint32_t* count);

// The walkable-surface mesh of part `part` of prop propId's model under the
// disc (point, radius) (the map overlays on prop planes); null when there is
// none.
HGrGeoset PrBuildSurfaceMesh(void* props, uint32_t propId, uint32_t part, const Vec3& point, float radius);
