// MapOverlay: ground decals of the current map (selection rings, markers).
#pragma once

#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Engine/Agent/AgAvatar.h"

// A ground decal ("HMapOverlay"), closed with HandleClose.
typedef HHandle HMapOverlay;

// Moves the overlay to point {x, y, plane, 0} and turns it to the facing
// vector {fx, fy}.
void MapOverlayUpdate(HMapOverlay overlay, const AgPoint* point, const Vec2& facing);
// Colours the overlay with the 4-byte colour (ARGB).
void MapOverlaySetColor(HMapOverlay overlay, uint32_t colour);
