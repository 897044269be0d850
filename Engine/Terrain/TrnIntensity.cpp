// TrnIntensity: per-vertex light intensity from the heights and the sun.
#include <cmath>
#include <cstring>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Mem.h"
#include "Engine/Terrain/TrnCreate.h"

namespace {

// Computes a light intensity byte for each vertex from its height, its four neighbours' heights
// and the light direction. The bake walks a chunk-tiled height array, calls the per-vertex
// function and appends the results to a byte array in the same tile order.
Vec3 Sub(const Vec3& a, const Vec3& b)
{
    return Vec3{a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec3 UnitCross(const Vec3& a, const Vec3& b)
{
    Vec3 out;
    Vec3NormalizeTo(&out, Vec3Cross(a, b));
    return out;
}

}  // namespace

uint8_t TrnIntensityCompute(float h, float north, float west, float east, float south, const float light[3])
{
    // Local frame: x along the columns, y along the rows, z the height value.
    const Vec3 c{0.0f, 0.0f, h};
    const Vec3 n{0.0f, -96.0f, north};
    const Vec3 w{-96.0f, 0.0f, west};
    const Vec3 e{96.0f, 0.0f, east};
    const Vec3 s{0.0f, 96.0f, south};
    // The operand order makes all four normals point up; on flat ground each is (0, 0, 1). Each
    // has unit length before the sum, so a steep, larger triangle weighs no more than a flat one.
    const Vec3 na = UnitCross(Sub(w, c), Sub(n, c));
    const Vec3 nb = UnitCross(Sub(c, e), Sub(n, e));
    const Vec3 nc = UnitCross(Sub(s, c), Sub(w, c));
    const Vec3 nd = UnitCross(Sub(s, e), Sub(c, e));
    Vec3 sum{na.x + nb.x + nc.x + nd.x, na.y + nb.y + nc.y + nd.y, na.z + nb.z + nc.z + nd.z};
    Vec3 unit;
    Vec3NormalizeTo(&unit, sum);
    // The y term is left out because light[1] must be 0, which the callers assert.
    float d = unit.x * light[0] + unit.z * light[2];
    d = d < 0.0f ? 0.0f : (d > 1.0f ? 1.0f : d);
    // The curve 1 - (1 - d)^4 brightens low angles: d = 0.5 gives 0.9375, stored as 239.
    const float k = 1.0f - d;
    return uint8_t(MathRoundToUInt((1.0f - k * k * k * k) * 255.0f));
}

void TrnIntensityBake(uint32_t width, uint32_t height, const float light[3], const float* tiledHeights, Array* out)
{
    ED_ASSERT(light[1] == 0.0f);
    ED_ASSERT(width % 32 == 0 && height % 32 == 0 && out);
    const uint32_t across = width / 32;
    // For a width of 64, sample (33, 2) lies in chunk 1 at 1024 + 2 * 32 + 1 = 1089.
    auto at = [&](uint32_t x, uint32_t y) {
        return tiledHeights[size_t((y / 32) * across + x / 32) * 1024 + (y % 32) * 32 + x % 32];
    };
    const uint32_t base = ArrayCount(out);
    ArrayGrowZero(out, 1, base + width * height, false);
    // Taken after the growth, which may move the array's storage.
    uint8_t* tiles = static_cast<uint8_t*>(out->data) + base;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const float h = at(x, y);
            // At the map's edge the vertex's own height stands in for the missing neighbour.
            const float north = y > 0 ? at(x, y - 1) : h;
            const float south = y + 1 < height ? at(x, y + 1) : h;
            const float west = x > 0 ? at(x - 1, y) : h;
            const float east = x + 1 < width ? at(x + 1, y) : h;
            tiles[size_t((y / 32) * across + x / 32) * 1024 + (y % 32) * 32 + x % 32] =
                TrnIntensityCompute(h, north, west, east, south, light);
        }
    }
}
