// AvHud: the avatar readings the heads-up panels show: a character's health
// and energy bars and its colour index. Main context.
#pragma once

#include <cstdint>

#include "Engine/Agent/AvChar.h"

// The bar reading {value fraction limited to the cap, maximum points, rate
// (fraction of the maximum per second), cap fraction, status flags} of the
// agent's health (the avatar's bar 1) or energy (bar 0); a dead character
// reads value 0, rate 0, cap 1; an agent without a character avatar reads its
// character record, or value 1 and zeros when nothing is known.
void AvGetCharHealth(uint32_t agent, AvBarInfo* out);
void AvGetCharEnergy(uint32_t agent, AvBarInfo* out);
// The colour index of the agent's character avatar (the avatar must exist).
uint32_t AvGetCharColorIndex(uint32_t agent);
