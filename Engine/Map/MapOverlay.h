// MapOverlay: ground decals of the current map (selection rings, markers,
// areas): circles or rectangles laid on the terrain or on a prop's walkable
// surface, with texture layers that can pulse, breathe and turn.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Gr/GrTypes.h"

// A ground decal ("HMapOverlay", key 'ovrl'), closed with HandleClose.
typedef HHandle HMapOverlay;

// Moves the overlay to point {x, y, plane, hint} and turns it to the facing
// vector {fx, fy}; a change marks the geometry for rebuilding.
void MapOverlayUpdate(HMapOverlay overlay, const AgPoint* point, const Vec2& facing);
// Colours the overlay with the 4-byte colour (ARGB; alpha 0 hides it).
void MapOverlaySetColor(HMapOverlay overlay, uint32_t colour);

// A circle of radius r (local rectangle (-r, -r, r, r)).
void MapOverlaySetRadius(HMapOverlay overlay, float radius);
// A rectangle over rect {min x, min y, max x, max y}.
void MapOverlaySetRect(HMapOverlay overlay, const float rect[4]);
// Shrinks the texture by s (0 < s <= 1).
void MapOverlaySetTextureScale(HMapOverlay overlay, float s);
void MapOverlaySetAlpha(HMapOverlay overlay, uint8_t alpha);
// Replaces the texture of layer (below the layer count).
void MapOverlaySetTexture(HMapOverlay overlay, uint32_t layer, HGrTexture texture);
// A new handle to the texture of layer (the caller closes it).
HGrTexture MapOverlayGetTexture(HMapOverlay overlay, uint32_t layer);
void MapOverlayHide(HMapOverlay overlay);
void MapOverlayShow(HMapOverlay overlay);
// The number of geometry builds of the overlay so far (diagnostics).
uint32_t MapOverlayGetBuildCount(HMapOverlay overlay);
// The overlay's model (null until its geometry is built on the ground).
HGrModel MapOverlayGetModel(HMapOverlay overlay);

// The draw pass: advances the overlays' clock by frameTime, rebuilds what
// changed, animates the layers and appends the visible overlays' models.
void MapOverlayAddToDrawList(TArray<HGrModel>* list, float frameTime);
// Makes every overlay rebuild its geometry at the next draw (the camera
// moved).
void MapOverlayMarkDirty();
// Releases the overlays of a map being destroyed (their handles stay valid).
struct MapOverlayList;
void MapOverlayListDestroy(MapOverlayList* list);
