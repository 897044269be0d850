// AvFootprintPlace: a footprint at the ground point (x, y, plane) under the
// foot, facing the unit vector, for the model scale and foot code 0-3.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"

void FootprintPlace(float x, float y, uint32_t plane, const Vec3& foot, const Vec2& facing, float scale, uint32_t code);
