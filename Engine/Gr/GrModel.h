// GrModel: models, the unit the engine draws. A model is a list of parts,
// each a geometry source (a geoset or a dynamic source) drawn with one
// material in one colour, placed by the model's transforms (set from
// transform stack 2; texture transforms from stack 3, bump-environment
// matrices from stack 4), culled and drawn with the view snapshot attached to
// it, and handed to the device in lists of handles ("HGrModel", key 'grmd').
// A model is an id object (kind 6): the back ends read its transforms by id
// through the service table.
//
// Invariants:
// - While a model is queued for rendering (from GrDeviceRender until the
//   device's next scene close) its geometry, materials, view and light zones
//   must not change and it must not be closed; a cached model (the
//   interface's draw list) must not be closed either. Both are assertions.
// - A transform whose row has an infinite squared length or whose
//   translation reaches 1,000,000 is replaced by the identity (the first 8
//   of the process are logged).
//
// Everything runs on the main event context's thread; no locks. Misuse
// (indices out of range, wrong handles) is an assertion.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrTypes.h"

#include "Base/rtl/Math.h"

class CGrView;
struct GrMatrix;
struct GrMatrix4;

// A new model of count parts: geometry handles (geosets or dynamic sources)
// and material handles, with optional per-part shown flags and ARGB colours
// (null: all shown, 0xFFFFFFFF). The model holds its own references. Null
// when it cannot be created.
HGrModel GrModelCreate(uint32_t count, const HGrGeoset* geometry, const HGrMaterial* materials, const uint32_t* shown,
                       const uint32_t* colours);
// A new model of one part: one new geoset merged from count geosets (each of
// at most one palette), placed by the rows r0/r1/r2 and with texture
// coordinates moved by the 2-D rows u/v, drawn with material. texOptions
// holds one nibble per texture-coordinate set, lowest first: 1 fills a set a
// source lacks with its placement's x and y translation, 2 with (0, 0).
// Null when the merged vertices would exceed 65,536 or a source has vertices
// beyond its one palette (logged).
HGrModel GrModelCreateMerged(uint32_t count, const HGrGeoset* geosets, HGrMaterial material, const Vec4* r0,
                             const Vec4* r1, const Vec4* r2, const Vec3* u, const Vec3* v, uint32_t texOptions);
// A copy with its own id, tag 0, layer 0, not queued and not cached; it
// shares the geometry, materials, view and light zone, and gets a private
// copy of the second light zone.
HGrModel GrModelClone(HGrModel model);
// Casts a ray (slope 0) or a cone (radius slope x distance) from origin along
// the unit direction at the shown parts (option 0x1: not those whose
// material carries 0x4000000); non-zero when a part was hit, *distance then
// lowered to the nearest hit. A direction whose squared length is off by
// more than 0.02 is logged and asserts.
uint32_t GrModelIntersectRay(HGrModel model, const Vec3& origin, const Vec3& direction, float slope, float* distance,
                             uint32_t options);
// Puts transform index on transform stack 2.
void GrModelLoadTransform(HGrModel model, uint32_t index);
// The top of stack 3 becomes texture transform n (the array grows, new
// entries zero); returns it.
const GrMatrix* GrModelSetTexTransform(HGrModel model, uint32_t n);
// The top of stack 4 becomes bump-environment matrix n (grows likewise).
void GrModelSetBumpEnvMatrix(HGrModel model, uint32_t n);
// Replace one part's geometry, or that of parts 0..count-1; the transforms
// are kept by index.
void GrModelSetGeoset(HGrModel model, uint32_t part, HGrGeoset geometry);
void GrModelSetGeosets(HGrModel model, uint32_t count, const HGrGeoset* geometry);
// Replace one part's, or every part's, material.
void GrModelSetMaterial(HGrModel model, uint32_t part, HGrMaterial material);
void GrModelSetAllMaterials(HGrModel model, HGrMaterial material);
// One part's, or every part's, ARGB colour.
void GrModelSetPartColor(HGrModel model, uint32_t part, uint32_t colour);
void GrModelSetColor(HGrModel model, uint32_t colour);
// One part's shown flag.
void GrModelShowPart(HGrModel model, uint32_t part, uint32_t shown);
// Sets or replaces the part's constant of key (kept sorted by key), handed
// to the back end with the part's draw record.
void GrModelSetPartConstant(HGrModel model, uint32_t part, uint32_t key, const float values[4]);
// Attaches the current view snapshot.
void GrModelAttachView(HGrModel model);
// Attach a light zone (null: none), or the current light zone.
void GrModelsSetLightZone(uint32_t count, const HGrModel* models, HGrLightZone zone);
void GrModelsSetCurrentLightZone(uint32_t count, const HGrModel* models);
// The caller's tag value (diagnostics name the model by it).
void GrModelSetTag(HGrModel model, uint32_t tag);
// The render layer, 0..8.
void GrModelSetLayer(HGrModel model, uint32_t layer);
// The top of transform stack 2 becomes transform index of the model.
void GrModelSetTransform(HGrModel model, uint32_t index);
// The alpha byte (0..255) of every part's colour.
void GrModelSetAlpha(HGrModel model, uint32_t alpha);
// Every part's shown flag (0 or 1).
void GrModelShowAllParts(HGrModel model, uint32_t shown);
// Attaches the current view snapshot (transform stacks 0 and 1) to every
// model, none of which may be queued for rendering; returns the snapshot.
CGrView* GrModelsAttachView(uint32_t count, const HGrModel* models);
// Raise and lower the cache count of every model: a cached model must not be
// closed (the interface's draw list caches the models it holds).
void GrModelsCache(uint32_t count, const HGrModel* models);
void GrModelsUncache(uint32_t count, const HGrModel* models);

// Rendering model lists ------------------------------------------------------------

// Queues the visible parts of the models on the device (null: the default
// device) and writes their draw batches; flags 1 keep the nearest-depth
// tables of the last call, 2 draw only the parts of list 16.
void GrDeviceRender(HGrDevice device, uint32_t count, const HGrModel* models, uint32_t flags);

// The back ends' side (service table entries 19, 39-43, and the packed
// transforms they call by name) ------------------------------------------------------
// Every transform read runs the model's pending combine first.

// 19: the model's tag.
uint32_t GrModelGetTag(uint32_t modelId);
// 39: per slot of the part, the row that gives a vertex's projected w in the
// view of viewId.
void GrModelGetDepthRows(uint32_t viewId, uint32_t modelId, uint32_t part, Vec4* rows);
// 40: the part's first slot matrix (as many follow as the part has slots).
void GrModelGetTransforms(uint32_t modelId, uint32_t part, const GrMatrix** matrices);
// 41: the part's slot count and each slot in the device layout (valid until
// the entry's next call).
void GrModelGetDeviceTransforms(uint32_t modelId, uint32_t part, uint32_t* count, const GrMatrix4** matrices);
// 42: n bump-environment matrices by code (-1: out[i] left as it was; else
// the low byte indexes the model's bump-environment matrices).
void GrModelGetBumpEnvMatrices(uint32_t modelId, uint32_t n, const uint32_t* codes, float (*out)[4]);
// 43: n texture transforms by code, projected (bit i of projectedMask) or 2-D.
void GrModelGetDeviceTexTransforms(uint32_t modelId, uint32_t n, const uint32_t* codes, uint32_t projectedMask,
                                   GrMatrix4* out);
// The part's slot count and each slot as 12 packed floats (valid until the
// next call).
void GrModelGetPackedTransforms(uint32_t modelId, uint32_t part, uint32_t* count, const float** matrices);
