// ModelView: the model layer's per-frame calls besides the models
// themselves: the model clock, the camera (a stack of view records) that
// drives billboards and level of detail, the wind, the detail and update
// counters, placement, and the composites' pending pass and kind queries.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"
#include "Engine/Model/Model.h"

// Places the model at position facing forward (unit length; up the default).
void ModelSetPositionForward(HModel model, const Vec3& position, const Vec3& forward);
// Advances the model clock by seconds.
void ModelUpdateTime(float seconds);
// The camera position and direction of the current view record.
void ModelSetView(const Vec3& position, const Vec3& direction);
// The wind vector read by cloth and particle clouds.
void ModelSetWind(const Vec3& wind);
// Places the model at position with the default forward and up and no
// orientation (its transform a pure translation).
void ModelSetPositionOnly(HModel model, const Vec3& position);
// The model's uniform scale.
float ModelGetScale(HModel model);
// Pushes a copy of the current view record (at most 9 records).
void ModelPushView();
// Pops the current view record (never the base record).
void ModelPopView();
// Non-zero raises, zero lowers the counter that keeps every model at full
// detail.
void ModelForceFullDetail(uint32_t flag);
// Runs the pending-composite pass (once a frame while composites exist).
void CompositeUpdate();
// The kind of a composite id (20 for 0 or an unknown id).
uint32_t CompositeGetKind(uint32_t id);
// 1 when the id is an item composite (kind 14 or more), else 0.
uint32_t CompositeIsItem(uint32_t id);
