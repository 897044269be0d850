// UiIcon: the item icon textures the game windows draw, one cached texture
// per item, PvP item constant or PvP item entry. Each call returns a new
// handle that the caller closes; id 0 is a programming error. Main thread only.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrTypes.h"

HGrTexture UiIconGetTexture(uint32_t item);
HGrTexture UiIconGetPvpItemTexture(uint32_t id, uint32_t iconParam);
HGrTexture UiIconGetPvpEntryTexture(uint32_t id);
