// ModelCompositeNpc: the composite calls of the character avatars beyond
// the player composites: the composite of a character that is not built
// from a player appearance and the model of a composite.
#pragma once

#include <cstdint>

#include "Base/rtl/Handle.h"
#include "Engine/Model/Model.h"

// A simple composite (closed with HandleClose).
typedef HHandle HComposite;

// A new composite of agent's character of name id at position (3 floats);
// *model (when given) receives a new handle to its model, *scale (when
// given) its scale. Null when none can be made.
HComposite CompositeCreateNpc(uint32_t agent, uint32_t nameId, const float* position, HModel* model, float* scale);
// A new composite of model file fileId with secondId combined into it (0:
// none) at position; *model and *scale (1.0) as for CompositeCreateNpc.
HComposite CompositeCreate(uint32_t fileId, uint32_t secondId, const float* position, HModel* model, float* scale);
// Combines the agent's composite ids (at most 7) into the composite's model.
void CompositeSetNpcComposites(HHandle composite, uint32_t agent);
// A new handle to the composite's model (null composite: null).
HModel CompositeGetModel(HHandle composite);

