// GrModel: models, the unit the engine draws. A model is a list of parts,
// each a geometry source drawn with one material in one colour, placed by
// the model's transforms (set from transform stack 2), culled and drawn with
// the view snapshot attached to it, and handed to the device in lists of
// handles ("HGrModel", key 'grmd').
//
// Only the calls the interface's frame framework makes are declared so far;
// until models are built they are placeholders (GrModelPlaceholder.cpp) that
// log once and create nothing, so callers take their "no model" path.
//
// Everything runs on the main event context's thread; no locks.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrTypes.h"

class CGrView;

// A new model of count parts: geometry handles (geosets or dynamic sources)
// and material handles, with optional per-part shown flags and ARGB colours
// (null: all shown, 0xFFFFFFFF). The model holds its own references. Null
// when it cannot be created.
HGrModel GrModelCreate(uint32_t count, const HGrGeoset* geometry, const HGrMaterial* materials, const uint32_t* shown,
                       const uint32_t* colours);
// The caller's tag value (diagnostics name the model by it).
void GrModelSetTag(HGrModel model, uint32_t tag);
// The render layer, 0..8.
void GrModelSetLayer(HGrModel model, uint32_t layer);
// The top of transform stack 2 becomes transform index of the model.
void GrModelSetTransform(HGrModel model, uint32_t index);
// The alpha byte (0..255) of every part's colour.
void GrModelSetAlpha(HGrModel model, uint32_t alpha);
// The ARGB colour of every part.
void GrModelSetColor(HGrModel model, uint32_t colour);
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
