// AvComposite: the composite of an agent's avatar, for the interface's
// figures of agents (the character avatar's portrait, AvComposite.cpp).
#pragma once

#include <cstdint>

#include "Base/rtl/Handle.h"
#include "Engine/Model/Model.h"

// 1 with new handles to the avatar's composite and model (the caller closes
// both), 0 with nulls when the agent's avatar has none.
uint32_t AvGetComposite(uint32_t agent, HHandle* composite, HModel* model);
// The game view's name of the same portrait (an NPC dialogue line's
// speaker): 1 with new handles to the composite and the model (the caller
// closes both), 0 with nulls when the agent's avatar gives none.
uint32_t AvGetPortrait(uint32_t agent, HHandle* handle, HHandle* model);
