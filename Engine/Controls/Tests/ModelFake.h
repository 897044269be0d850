// ModelFake: recording fakes of the model instances (ModelCreate,
// ModelUpdateAnimation, ModelSetSequenceById) and of the engine's light
// (GrLightCreate makes its light in a zone of its own, made on first use),
// light-zone, look-at and fog calls, which the frame tests link in place of
// the model module and the engine (whose other calls GrFake.h fakes).
//
// A fake model yields a set number of Gr models (fake quads of GrFake.h,
// marked cached so that GrFake's device accepts them) and records its
// creation, updates and sequences; lights and zones are handles to fake
// objects whose records stay after they die. Every call is also recorded in
// GrFake's call list (names as the engine's), so tests can read the order.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Gr/GrTypes.h"
#include "Engine/Model/Model.h"

struct ModelFakeRecord {
    std::u16string name;
    float position[3] = {};
    uint32_t value = 0;                      // the creation flags
    const HGrTexture* textures = nullptr;   // as passed (null: none)
    std::vector<uint32_t> grModels;                     // GrFake model ids
    std::vector<float> updates;                         // seconds of each ModelUpdateAnimation
    std::vector<std::pair<uint32_t, uint32_t>> sequences;  // {id, flags}
    bool alive = true;
};

struct GrLightFakeRecord {
    uint32_t zone = 0;           // zone id (lights); flags (zones)
    uint32_t colour = 0;
    float intensity = 0;
    uint32_t altColour = 0;      // GrLightSetColor
    float altIntensity = 0;
    uint32_t altColour2 = 0;     // GrLightSetAltColor
    float altIntensity2 = 0;
    float direction[3] = {};
    bool enabled = true;
    bool alive = true;
};

// The record id of a live fake model (0 for null).
uint32_t ModelFakeIdOf(HModel model);
// A white side x side quad (a GrFake model at the origin); the caller closes it.
HGrModel ModelFakeQuad(float side);

// Forgets every record (every fake object must have died).
void ModelFakeReset();
// How many Gr models the next models yield (1 after a reset; 0: none).
void ModelFakeSetGrModels(uint32_t count);
// The next ModelCreate makes nothing.
void ModelFakeFailNext();
// Records by id (1, 2, ... in creation order).
const ModelFakeRecord& ModelFakeRec(uint32_t id);
uint32_t ModelFakeCount();
uint32_t ModelFakeLiveCount();

const GrLightFakeRecord& GrLightFakeRec(uint32_t id);
const GrLightFakeRecord& GrLightZoneFakeRec(uint32_t id);
// Lights ('l') or zones ('z') made since the reset, and those alive.
uint32_t GrLightFakeCount(char kind);
uint32_t GrLightFakeLiveCount(char kind);
// The id of a live light or zone handle.
uint32_t GrLightFakeIdOf(HHandle handle);
