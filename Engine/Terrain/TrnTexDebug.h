// TrnTexDebug: a debug texture laid over the terrain (the path maps' grid of
// walkable cells) and the switch that shows it in place of the terrain's
// own texturing.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrTypes.h"

struct ITerrain;

// Keeps a reference to the texture (null drops it) for the debug display.
void TrnTexSetDebugTexture(ITerrain* terrain, HGrTexture texture);
// Shows the debug texture (on non-zero) or the terrain's own texturing;
// returns the previous setting.
uint32_t TrnTexSetDebug(ITerrain* terrain, uint32_t on);
