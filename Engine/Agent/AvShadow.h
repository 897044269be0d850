// AvShadow: the avatars' shadow setting (option ShadowQuality).
#pragma once

#include <cstdint>

void AvSetShadowSetting(uint32_t value);
uint32_t AvGetShadowSetting();

#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Engine/Model/Model.h"

// A character's ground shadow ("HShadow"), closed with HandleClose: a blob
// overlay, or a projected silhouette while it holds a slot texture.
typedef HHandle HShadow;

// A shadow of model at position; own marks the controlled character, whose
// creation reassigns the slots around it at once.
HShadow ShadowCreate(HModel model, const Vec3* position, uint32_t own);
// The frame's update of a drawn avatar's shadow at position on plane; drawn
// out is 1 when the projection animated the model this frame.
void ShadowUpdate(HShadow shadow, HModel model, const Vec3* position, uint32_t plane, float seconds, float rate,
                  float cameraDistance, uint32_t* drawn);
// A character's shadow step: with the shadow wanted and distance (the
// position's distance to the camera) under the shadow reach, the shadow in
// *shadow is made on first use (own: the controlled character's) and
// updated; returns its drawn flag. Otherwise the shadow is closed and the
// result is 0. The position comes from the server: a wanted shadow out of
// reach (or at no number) is logged once and closed.
uint32_t ShadowStep(HShadow* shadow, HModel model, const Vec3& position, float distance, uint32_t plane,
                    float rate, uint32_t own, uint32_t wanted, float seconds);
