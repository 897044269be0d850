// ZnZonePop: the population of one cell of one zone map level. Every random
// number comes from a generator seeded from the cell, the level and the
// zone, so a cell always receives the same instances.
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Engine/Map/ZnCover.h"

// Fills one cell of one level with up to five ground-cover instances. ZnPlaceWorkItem seeds a
// generator through ZnWorkSeed, then takes each free sample through noise, density, position, the
// hooks' tests and the choice of a model before it appends a placement. The tests share that one
// generator, so the number and order of draws are part of the result: moving a draw or a test
// changes what a cell receives. ZnPlaceOrient separately turns a surface normal, model flags and
// an angle into a forward and an up vector.
const float kZnSampleCorner[5][2] = {{0.6f, 0.8f}, {0.8f, 0.2f}, {0.4f, 0.4f}, {0.0f, 0.6f}, {0.2f, 0.0f}};

// Row 0 is the cover's own noise row; rows 1-15 are fixed values drawn once
// from the Park-Miller generator seeded with 23054 (truncated to 4 places).
const float kZnNoiseGrid[16][16] = {
    {0.0607f, 0.5044f, 0.0287f, 0.6449f, 0.9366f, 0.6452f, 0.6232f, 0.2550f, 0.4150f, 0.0197f, 0.2829f, 0.0151f,
     0.8296f, 0.4967f, 0.9001f, 0.3855f},
    {0.5182f, 0.3380f, 0.5829f, 0.2063f, 0.2507f, 0.1079f, 0.2526f, 0.6853f, 0.0387f, 0.9360f, 0.4342f, 0.2294f,
     0.7233f, 0.7496f, 0.0956f, 0.0211f},
    {0.9179f, 0.6791f, 0.0853f, 0.2583f, 0.3968f, 0.1757f, 0.0197f, 0.2326f, 0.9714f, 0.1842f, 0.2919f, 0.0401f,
     0.3946f, 0.4788f, 0.1598f, 0.2161f},
    {0.1614f, 0.3410f, 0.2376f, 0.6925f, 0.4657f, 0.6651f, 0.3583f, 0.5439f, 0.0585f, 0.3110f, 0.0098f, 0.9571f,
     0.3752f, 0.2023f, 0.0935f, 0.1163f},
    {0.0581f, 0.5753f, 0.7801f, 0.6856f, 0.3318f, 0.5281f, 0.0914f, 0.9862f, 0.0968f, 0.8930f, 0.5324f, 0.6101f,
     0.4937f, 0.0671f, 0.7163f, 0.5896f},
    {0.6093f, 0.1344f, 0.2929f, 0.4733f, 0.7363f, 0.9122f, 0.9810f, 0.7804f, 0.7164f, 0.5951f, 0.4004f, 0.7447f,
     0.3166f, 0.5606f, 0.5619f, 0.3635f},
    {0.0710f, 0.0914f, 0.6757f, 0.2971f, 0.1815f, 0.9251f, 0.7154f, 0.8481f, 0.9206f, 0.8276f, 0.7104f, 0.3667f,
     0.8331f, 0.1332f, 0.2047f, 0.5743f},
    {0.8371f, 0.7402f, 0.7720f, 0.8597f, 0.0863f, 0.3791f, 0.7962f, 0.3840f, 0.3383f, 0.5939f, 0.8617f, 0.4325f,
     0.2417f, 0.1609f, 0.3582f, 0.0360f},
    {0.7330f, 0.5968f, 0.2648f, 0.2356f, 0.1183f, 0.8047f, 0.1036f, 0.8867f, 0.1434f, 0.4620f, 0.3946f, 0.5720f,
     0.5516f, 0.3734f, 0.7868f, 0.3119f},
    {0.5285f, 0.2712f, 0.8028f, 0.0131f, 0.7248f, 0.4114f, 0.6894f, 0.7046f, 0.4757f, 0.6183f, 0.0715f, 0.1046f,
     0.3568f, 0.4054f, 0.8415f, 0.3375f},
    {0.4852f, 0.7095f, 0.8792f, 0.2039f, 0.9776f, 0.3840f, 0.5937f, 0.0727f, 0.8355f, 0.4863f, 0.0262f, 0.1749f,
     0.5734f, 0.7994f, 0.9245f, 0.3593f},
    {0.0648f, 0.6275f, 0.7410f, 0.3393f, 0.8526f, 0.0116f, 0.9643f, 0.5929f, 0.5172f, 0.0767f, 0.4165f, 0.8671f,
     0.4775f, 0.2954f, 0.3672f, 0.0566f},
    {0.9300f, 0.8972f, 0.9201f, 0.3126f, 0.0341f, 0.5549f, 0.3949f, 0.8911f, 0.5262f, 0.7955f, 0.1379f, 0.6101f,
     0.1430f, 0.5350f, 0.8875f, 0.7713f},
    {0.3567f, 0.6491f, 0.3917f, 0.5569f, 0.1030f, 0.7416f, 0.3636f, 0.1349f, 0.3975f, 0.3215f, 0.9511f, 0.3216f,
     0.9410f, 0.7773f, 0.9594f, 0.2446f},
    {0.2611f, 0.4845f, 0.5847f, 0.1216f, 0.5502f, 0.9922f, 0.3389f, 0.7207f, 0.6715f, 0.4866f, 0.2479f, 0.0181f,
     0.0120f, 0.6829f, 0.7988f, 0.4821f},
    {0.7199f, 0.7483f, 0.0813f, 0.9294f, 0.7659f, 0.2234f, 0.8936f, 0.1736f, 0.5994f, 0.4259f, 0.8017f, 0.2375f,
     0.3215f, 0.2257f, 0.8402f, 0.4125f},
};

// Packs the cell, level and value into one word, in unsigned arithmetic so that negative cells
// wrap. Cell (1,2), level 3, value 4 gives 0x1203004. The fields overlap once y passes 15: cells
// (1,0) and (0,16) share a seed for equal level and value.
uint32_t ZnWorkSeed(int32_t x, int32_t y, uint32_t level, int32_t value)
{
    const uint32_t ux = uint32_t(x), uy = uint32_t(y);
    return (((((ux << 4) ^ uy) << 8) ^ level) << 12) ^ uint32_t(value);
}

// Blends the four grid values around the scaled point, first along u, then along v. With u = 3, v
// = 0 and frequency 0.5 the point is (1.5, 0), halfway between 0.5044 and 0.0287 in row 0, which
// gives about 0.2666.
float ZnNoiseSample(int32_t u, int32_t v, float frequency)
{
    const float fu = float(u) * frequency;
    const float fv = float(v) * frequency;
    // Floor, not truncation, keeps du and dv from going negative for cells below zero.
    const float i = std::floor(fu);
    const float j = std::floor(fv);
    const float du = fu - i;
    const float dv = fv - j;
    // Wrapped at 16 both ways; the cast of a float far outside the int range
    // is kept defined by going through int64_t.
    const int32_t i0 = int32_t(int64_t(i) & 15), j0 = int32_t(int64_t(j) & 15);
    const int32_t i1 = (i0 + 1) & 15, j1 = (j0 + 1) & 15;
    const float a = kZnNoiseGrid[j0][i0] + (kZnNoiseGrid[j0][i1] - kZnNoiseGrid[j0][i0]) * du;
    const float b = kZnNoiseGrid[j1][i0] + (kZnNoiseGrid[j1][i1] - kZnNoiseGrid[j1][i0]) * du;
    return a + (b - a) * dv;
}

// A result above 1 makes ZnPlaceWorkItem skip the sample, so the factors set how much ground stays
// bare: type 2 passes where the grid sample is at most 0.5, type 3 where it is at most 0.4. Type 0
// alone draws from the generator, which shifts the draws that follow.
float ZnNoise(RandomGen* gen, int32_t u, int32_t v, uint32_t type)
{
    switch (type) {
    case 0: return RandomNextFloat(gen);
    case 1: return ZnNoiseSample(u, v, 0.5f) + ZnNoiseSample(u, v, 0.125f);
    case 2: return 2.0f * ZnNoiseSample(u, v, 0.5f);
    case 3: return 2.5f * ZnNoiseSample(u, v, 0.5f);
    case 4: return 1.0f;
    default:
        // The definitions' import checks the type; an unknown one places nothing.
        return 2.0f;
    }
}

// Takes the first threshold that is not below the draw, so the thresholds must ascend. With 0.2,
// 0.7 and 1.0, a draw of 0.5 picks model 1. A draw above them all picks the last model.
uint32_t ZnPickModel(RandomGen* gen, uint32_t count, const float* thresholds)
{
    const float t = RandomNextFloat(gen);
    for (uint32_t i = 0; i < count; ++i)
        if (t <= thresholds[i])
            return i;
    return count == 0 ? 0 : count - 1;
}

namespace {

bool Normalise(Vec3* v)
{
    const float len = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    // Written as a negation so that a NaN length is refused too; the vector is then left
    // unchanged.
    if (!(len > 0.0f))
        return false;
    v->x /= len;
    v->y /= len;
    v->z /= len;
    return true;
}

// Forward perpendicular to n in the direction of angle a, up = n.
bool OnGround(Vec3 n, float a, Vec3* forward, Vec3* up)
{
    const float s = std::sin(a), c = std::cos(a);
    // The dot product of f and n cancels to zero for any angle. f itself becomes zero when n is
    // horizontal and points along the angle, or when n is zero; the outputs are then left
    // untouched.
    Vec3 f{-s * n.z, c * n.z, s * n.x - c * n.y};
    if (!Normalise(&f) || !Normalise(&n))
        return false;
    *forward = f;
    *up = n;
    return true;
}

} // namespace

// The flags are tried in the order 8, 4, 0x20, and just the first one set counts: if its vectors
// can't be normalised, the upright fallback applies and not the next flag. Flag 8 ignores the
// angle and faces along the horizontal part of the normal.
void ZnPlaceOrient(const Vec3& n, uint32_t flags, float angle, Vec3* forward, Vec3* up)
{
    if (flags & 8) {
        Vec3 f{n.x, n.y, 0.0f};
        if (Normalise(&f)) {
            *forward = f;
            *up = Vec3{0.0f, 0.0f, -1.0f};
            return;
        }
    } else if (flags & 4) {
        if (OnGround(n, angle, forward, up))
            return;
    } else if (flags & 0x20) {
        // Mixes 35 % of the normal with 65 % of straight up, which is -z here. A normal of (0.6,
        // 0, -0.8) leans to (0.21, 0, -0.93) before it is normalised.
        Vec3 lean{0.35f * n.x, 0.35f * n.y, 0.35f * n.z - 0.65f};
        if (Normalise(&lean) && OnGround(lean, angle, forward, up))
            return;
    }
    *forward = angle == 0.0f ? Vec3{0.0f, 1.0f, 0.0f} : Vec3{std::cos(angle), std::sin(angle), 0.0f};
    *up = Vec3{0.0f, 0.0f, -1.0f};
}

void ZnPlaceWorkItem(const ZnPlaceItem& item, uint32_t* taken, ZnPlaceHooks* hooks, std::vector<ZnPlacement>* out)
{
    RandomGen gen;
    RandomSeed(&gen, ZnWorkSeed(item.x, item.y, item.level, item.value));
    const float size = ZnCellSize(item.level);
    const float originX = float(item.x) * size;
    const float originY = float(item.y) * size;
    const float r = item.radius;
    // The room left for the offset in a square 0.4 of a cell wide once the radius is kept free at
    // both sides. With size 100 and radius 5 it is 30, so a draw of 0.5 gives an offset of 20.
    const float span = 0.4f * size - 2.0f * r;
    const int32_t u = item.value ^ item.x;
    const int32_t v = item.value ^ item.y;
    for (uint32_t k = 0; k < 5; ++k) {
        // A sample filled by an earlier call with the same mask is passed over before any draw, so
        // the mask also affects the numbers the remaining samples get.
        if (*taken & (1u << k))
            continue;
        const float n = ZnNoise(&gen, u, v, item.noise);
        if (n > 1.0f)
            continue;
        // The chance to stay grows with noise and density: n = 0.5 and density 0.8 keep draws up
        // to 0.4.
        if (RandomNextFloat(&gen) > n * item.density)
            continue;
        float ox, oy;
        if (item.noise == 4) {
            ox = oy = r + span;
        } else {
            ox = r + RandomNextFloat(&gen) * span;
            oy = r + RandomNextFloat(&gen) * span;
        }
        // The five squares touch but don't overlap, even where they reach into the next cell, as
        // corner (0.6, 0.8) does up to y = 1.2. Footprints of equal radius that fit their squares
        // therefore stay apart.
        const float px = originX + size * kZnSampleCorner[k][0] + ox;
        const float py = originY + size * kZnSampleCorner[k][1] + oy;
        if (item.code != 3 && !hooks->Inside(px, py, r))
            continue;
        if (item.level <= 3 && hooks->OverlapsCoarser(px, py, r))
            continue;
        // Without this test ZnPickModel would return 0 and flags[0] would be read from an empty
        // list.
        if (item.modelCount == 0)
            continue;
        const uint32_t m = ZnPickModel(&gen, item.modelCount, item.thresholds);
        const uint32_t flags = item.flags[m];
        Vec3 normal{0.0f, 0.0f, 0.0f};
        // Asked after the model is picked, because the answer depends on its flags. Bit 2 rejects
        // the sample and bit 1 is kept as the shadow.
        const uint32_t s = hooks->Surface(px, py, r, flags, &normal);
        if (s & 2)
            continue;
        ZnPlacement p{};
        p.sample = k;
        p.x = px;
        p.y = py;
        p.model = m;
        p.shadow = s & 1;
        p.normal = normal;
        p.angle = RandomNextFloat(&gen) * 6.2831855f;
        p.scale = 1.0f;
        if (item.level > 0 && item.scaleVariation != 0.0f) {
            // With flag 0x800 the draw can just shrink the model; without it, the scale varies
            // both ways around 1. The result is rounded to steps of 0.004: variation 0.1 and a
            // draw of 0.515 give 1.003, stored as 1.004.
            const float f = (flags & 0x800) ? RandomNextFloat(&gen) : 2.0f * RandomNextFloat(&gen);
            p.scale = std::nearbyint(((f - 1.0f) * item.scaleVariation + 1.0f) * 250.0f) * 0.004f;
        }
        out->push_back(p);
        *taken |= 1u << k;
    }
}
