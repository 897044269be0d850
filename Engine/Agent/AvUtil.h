// AvUtil and AvPrefs: link points of a model for the avatars, through one
// shared scratch array, and the avatars' one preference (number 0, the
// shadow quality). Main game thread only.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"
#include "Engine/Model/Model.h"

// The first link point with key: 1 with it, or 0 with (0, 0, 0).
uint32_t AvUtilGetLinkPoint(HModel model, uint32_t key, Vec3* out);
// The first count link points with key: 1 with them copied, or 0 (nothing
// copied) when the model has fewer.
uint32_t AvUtilGetLinkPoints(HModel model, uint32_t key, uint32_t count, Vec3* out);
void AvUtilShutdown();

uint32_t AvPrefGet(uint32_t preference);
void AvPrefSet(uint32_t preference, uint32_t value);
