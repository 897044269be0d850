// Compass: the geometry the compass panel and its layers share: the split of
// the compass frame into the disc and the flag-button row above it, the
// measure that keeps the frame 1.1 times as tall as wide, the projection
// between world positions and disc points (the disc shows 4500 world units
// around its centre at 0.40625 of its size from the middle, turned so that
// the camera's view direction points up), the spring that follows the
// centre while observing, the camera's view direction on the disc, and the
// agent of an activated hero's flag slot. Main context.
//
// The compass window itself (its frame procedure, the flag mode, the marker
// tooltip) and its layers build on these.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"

// The disc's reach: world units shown from the centre to the rim, the rim's
// distance from the middle as a share of the disc size, and their ratios.
constexpr float COMPASS_RANGE = 4500.0f;
constexpr float COMPASS_RIM = 0.40625f;
constexpr float COMPASS_SCALE = COMPASS_RIM / COMPASS_RANGE;      // disc shares a world unit
constexpr float COMPASS_UNSCALE = 11076.923f;                     // world units a disc share
// Frame height to width.
constexpr float COMPASS_TALL = 1.1f;
constexpr float COMPASS_WIDE = 0.9090909f;
// The centre's smoothing time while observing (seconds).
constexpr float COMPASS_SMOOTHING = 0.5f;
// A view direction counts when its squared horizontal length passes this.
constexpr float COMPASS_MIN_DIRECTION = 0.001f;
// Flag slots: 0 the party flag, 1-3 heroes 1-3; 4 none.
constexpr uint32_t COMPASS_SLOT_PARTY = 0;
constexpr uint32_t COMPASS_SLOT_NONE = 4;
constexpr uint32_t COMPASS_HERO_SLOTS = 3;

// The disc rectangle of a frame {x0, y0, x1, y1} (y up; x0 always 0).
struct CompassRect {
    float x0, y0, x1, y1;
};

// The disc size of a w x h frame: min(h x 0.9090909, w).
float CompassDiscSize(float w, float h);
// The disc rectangle: (0, h - s, s, h) with s the disc size, the disc filling
// the lower part of the frame under the button row.
CompassRect CompassDiscRect(float w, float h);
// The frame's measure: keeps height = 1.1 x width by shrinking the longer side.
void CompassMeasure(float* size);

// A world point on the disc, with the disc's centre C and view direction
// (unit); the disc's middle is C.
Vec2 CompassProject(const Vec2& world, const Vec2& centre, const Vec2& direction, const CompassRect& disc);
// The world point shown at a frame point of the disc: the inverse of
// CompassProject for the same centre and direction.
Vec2 CompassUnproject(const Vec2& point, const Vec2& centre, const Vec2& direction, const CompassRect& disc);

// The disc's direction from the camera's view direction: its horizontal
// part normalised when it is long enough, else the last direction.
Vec2 CompassViewDirection(const Vec3& view, const Vec2& last);

// The centre followed with a critically damped spring (omega = 2 / smoothing)
// for dt seconds toward target.
struct CompassSpring {
    Vec2 centre = {0, 0};
    Vec2 velocity = {0, 0};
};
void CompassFollow(CompassSpring* spring, const Vec2& target, float dt, float smoothing);

// The agent of the slot-th activated hero (slot 1-3; a slot beyond the
// activated heroes is a programming error).
uint32_t CompassHeroAgent(uint32_t slot);
// The activated heroes, at most 3.
uint32_t CompassHeroCount();
