// Compass: see the header.
#include "Products/Kv/Windows/World/Compass.h"

#include <algorithm>

#include "Base/rtl/Ed.h"
#include "Products/Kv/State/ChCliHero.h"

float CompassDiscSize(float w, float h) { return std::min(h * COMPASS_WIDE, w); }

CompassRect CompassDiscRect(float w, float h)
{
    // The disc is as wide as it is tall: a frame wider than its height
    // allows keeps the disc at the height's share, one taller keeps it at
    // the width, so the disc never spills past the frame's side.
    const float s = CompassDiscSize(w, h);
    return {0, h - s, s, h};
}

void CompassMeasure(float* size)
{
    if (size[0] * COMPASS_TALL > size[1])
        size[0] = size[1] * COMPASS_WIDE;
    else if (size[0] < size[1] * COMPASS_WIDE)
        size[1] = size[0] * COMPASS_TALL;
}

Vec2 CompassProject(const Vec2& world, const Vec2& centre, const Vec2& direction, const CompassRect& disc)
{
    const float a = (world.x - centre.x) * COMPASS_SCALE, b = (world.y - centre.y) * COMPASS_SCALE;
    const float u = a * direction.y - b * direction.x, v = a * direction.x + b * direction.y;
    return {disc.x0 + (u + 0.5f) * (disc.x1 - disc.x0), disc.y0 + (v + 0.5f) * (disc.y1 - disc.y0)};
}

Vec2 CompassUnproject(const Vec2& point, const Vec2& centre, const Vec2& direction, const CompassRect& disc)
{
    const float g = (point.x - disc.x0) / (disc.x1 - disc.x0) - 0.5f;
    const float f = (point.y - disc.y0) / (disc.y1 - disc.y0) - 0.5f;
    // The direction comes from a fast reciprocal square root and is unit
    // only to about 0.2%: dividing by its squared length keeps this the
    // exact inverse of the projection, so a drop lands where it is drawn.
    const float squared = direction.x * direction.x + direction.y * direction.y;
    const float k = squared > 0 ? COMPASS_UNSCALE / squared : COMPASS_UNSCALE;
    return {centre.x + (f * direction.x + g * direction.y) * k, centre.y + (f * direction.y - g * direction.x) * k};
}

Vec2 CompassViewDirection(const Vec3& view, const Vec2& last)
{
    const float squared = view.x * view.x + view.y * view.y;
    if (squared <= COMPASS_MIN_DIRECTION) return last;
    const float r = MathFastRSqrt(squared);
    return {view.x * r, view.y * r};
}

void CompassFollow(CompassSpring* spring, const Vec2& target, float dt, float smoothing)
{
    const float omega = 2.0f / smoothing;
    const float x = omega * dt;
    const float decay = 1.0f / (1.0f + x + 0.5f * x * x + 0.16666667f * x * x * x);
    const Vec2 change = {spring->centre.x - target.x, spring->centre.y - target.y};
    const Vec2 temp = {(spring->velocity.x + omega * change.x) * dt, (spring->velocity.y + omega * change.y) * dt};
    spring->velocity = {(spring->velocity.x - omega * temp.x) * decay, (spring->velocity.y - omega * temp.y) * decay};
    spring->centre = {target.x + (change.x + temp.x) * decay, target.y + (change.y + temp.y) * decay};
}

uint32_t CompassHeroCount()
{
    uint32_t cursor = 0, count = 0;
    while (count < COMPASS_HERO_SLOTS && CharCliNextActiveHero(&cursor) != nullptr) ++count;
    return count;
}

uint32_t CompassHeroAgent(uint32_t slot)
{
    ED_ASSERT_MSG(slot >= 1 && slot <= COMPASS_HERO_SLOTS, "CompassInt: hero slot out of range");
    uint32_t cursor = 0;
    const ChCliActiveHero* hero = nullptr;
    for (uint32_t i = 0; i < slot; ++i) hero = CharCliNextActiveHero(&cursor);
    ED_ASSERT_MSG(hero != nullptr, "CompassInt: no activated hero in that slot");
    return hero->agent;
}
