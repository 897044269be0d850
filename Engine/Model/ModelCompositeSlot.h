// ModelCompositeSlot: what a character's player composite tells of one of
// its equipment slots 0-8.
#pragma once

#include <cstdint>

#include "Base/rtl/Handle.h"
#include "Engine/Model/Model.h"

// The class flags of the model worn in slot (the model file's flags), 0
// for an empty slot or a null composite.
uint32_t CompositeGetSlotClassFlags(HHandle composite, uint32_t slot);
// The item in slot (0: empty, or a null composite).
uint32_t CompositeGetSlotItem(HHandle composite, uint32_t slot);
// The model worn in slot (a new handle the caller closes), null for an
// empty slot or a null composite.
HModel CompositeGetSlotModel(HHandle composite, uint32_t slot);
