// MapView: the passes the current map runs for one view, in this order:
// prepare (everything that depends on the camera), the view models (the
// water's reflection pass) and the draw list. The game view runs them every
// frame, the Game frame once after a map loads.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Math.h"
#include "Engine/Gr/GrTypes.h"

// Prepares the view from camera towards target (frameTime seconds, up the
// view's up vector); direction receives the unit direction camera -> target.
void MapPrepareView(const Vec3& camera, const Vec3& target, float frameTime, const Vec3& up, Vec3* direction);
// Stops and restarts the map's level-of-detail updates (terrain, props,
// zones, sound emitters) while a cut-scene runs; the views are frozen in
// between.
void MapFreezeViews();
void MapThawViews();
// The reflection pass, with extraCount extra models to reflect.
void MapUpdateViewModels(uint32_t extraCount, const HGrModel* extra, float frameTime);
// Appends the map's models to draw to list (and to second, when given);
// fogWanted and fogColour (4 bytes) receive the fog, when given (both or
// neither).
void MapBuildDrawList(TArray<HGrModel>* list, TArray<HGrModel>* second, float frameTime, uint32_t* fogWanted,
                      uint8_t* fogColour);
