// ModelDollCalls: the composite and model calls of the interface's
// character doll that the model area does not make yet: hiding parts of a
// composite, dyeing a player composite, its feature points and its
// animation speed. Until they are built each logs once and takes the
// caller's failure path (ModelDollCallsPlaceholder.cpp).
#pragma once

#include <cstdint>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Engine/Model/Model.h"

// Hides the parts of the composite whose bits are set in mask.
void CompositeSetPartMask(HHandle composite, uint32_t mask);
// Dyes a player composite's texture with the dye index (and, with a record,
// its seven colour words); CompositeRebuild takes the dye off again.
void CompositeDye(HHandle composite, uint32_t dye);
void CompositeDyeWith(HHandle composite, uint32_t dye, const uint32_t* record7);
void CompositeRebuild(HHandle composite);
// Feature point index of the model: 1 with its position and value, 0 when
// the model has none.
uint32_t ModelGetFeaturePoint(HModel model, uint32_t index, Vec3* point, float* value);
// The speed at which the model's animation runs (1 normal).
void ModelSetAnimSpeed(HModel model, float speed);
