// ZnPlaceSurface: whether the ground under a ground-cover placement takes
// it: the surfaces under its footprint, the heights against the zone's,
// the slope, and whether it stands in full shadow.
#include <algorithm>
#include <cmath>

#include "Engine/Map/ZnCover.h"

// Answers 2 when the ground refuses the placement, 1 when it takes it in full shadow and 0 when it
// takes it otherwise; the first refusal ends the tests. The normal goes out as zero unless a slope
// flag (0x18) has it read from the ground, and ZnPopulation::Populate takes zero to mean it must
// ask for the normal itself.
uint32_t ZnPlaceSurfaceTest(const float rect[4], ZnGround* ground, float x, float y, float r, float zoneHeight,
                            uint32_t flags, Vec3* normal)
{
    *normal = Vec3{0.0f, 0.0f, 0.0f};
    const float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    if (!(x >= x0 && x < x1 && y >= y0 && y < y1))
        return 2;
    // The footprint in vertex steps, rows counted from the map's top.
    const int32_t c0 = int32_t(std::floor((std::max(x - r, x0) - x0) / 96.0f));
    // The end is exclusive and reaches one step past the footprint: with x0 = 0, x = 100 and r =
    // 20, c0 is 0 and c1 is ceil(216 / 96) = 3.
    const int32_t c1 = int32_t(std::ceil((std::min(x + r + 96.0f, x1) - x0) / 96.0f));
    const int32_t r0 = int32_t(std::floor((y1 - std::min(y + r, y1)) / 96.0f));
    const int32_t r1 = int32_t(std::ceil((y1 - std::max(y - r - 96.0f, y0)) / 96.0f));
    if (c0 >= c1 || r0 >= r1)
        return 0;
    for (int32_t row = r0; row < r1; ++row)
        for (int32_t col = c0; col < c1; ++col) {
            const uint32_t s = ground->Surface(uint32_t(col), uint32_t(row));
            if ((s & 2) && !(flags & 0x200))
                return 2;
            if ((flags & 0x400) && !(s & 0x40))
                return 2;
        }
    if (!(flags & 1)) {
        for (int32_t row = r0; row < r1; ++row)
            for (int32_t col = c0; col < c1; ++col) {
                const float h = ground->Height(uint32_t(col), uint32_t(row));
                // Each vertex has to pass: for a zone height of 100 it needs at least 220 with
                // 0x100, at least 100 with 0xC0, and at most 84 with neither.
                if (flags & 0x100) {
                    if (h < zoneHeight + 120.0f)
                        return 2;
                } else if (flags & 0xC0) {
                    if (h < zoneHeight)
                        return 2;
                } else if (h > zoneHeight - 16.0f) {
                    return 2;
                }
            }
    }
    if (flags & 0x18) {
        const Vec3 n = ground->Normal(x, y);
        *normal = n;
        // Comparing squares needs no root and ignores the sign of z. Flag 0x10 takes tilts up to
        // about 30 degrees, 0x08 alone only those from about 60.
        const float flat = n.x * n.x + n.y * n.y;
        if (flags & 0x10) {
            if (n.z * n.z < flat * 2.9929001f)
                return 2;
        } else if (!(flat * 0.332929f >= n.z * n.z)) {
            return 2;
        }
    }
    return (r <= 76.8f && ground->InShadow(x, y)) ? 1u : 0u;
}
