// ShrStrip: a shore chain's strip within one cell, and the wave curves.
#include <algorithm>
#include <cmath>
#include <utility>

#include "Engine/Map/Shr.h"

namespace {

// Builds a textured ribbon of triangles along a shore's point chain and works out how its waves
// move, fade and are lit. The builder takes the segments that start in one cell and pushes each
// point out along a smoothed normal to get the ribbon's faded edge. The wave functions keep no
// state: clock and period give two phases, and a phase gives a texture offset and an alpha. The
// light's result stays in the map's colour until the drawing code reads it.
constexpr float kWidthPerTexel = 0.85714287f;   // strip width per texture row
// The reciprocal of kWidthPerTexel, so texels are as long as they are wide: a 128 x 128 texture
// gives a strip about 109.7 units wide, and u grows by 1 every 109.7 units.
constexpr float kUPerUnit = 1.1666666f;         // u per unit, over the texture width
constexpr uint32_t kOuterColour = 0x00FFFFFFu;  // white, alpha 0

bool Inside(const ShrPoint& p, const float r[4])
{
    // Half open, so a point on the edge between two cells belongs to one of them and its segment
    // is not drawn twice.
    return p.x >= r[0] && p.x < r[2] && p.y >= r[1] && p.y < r[3];
}

// The normal at point k: the normalised sum of the perpendiculars of the
// segments from `reach` before to `reach` after it.
ShrPoint Normal(const ShrChain& c, uint32_t k)
{
    const int32_t n = int32_t(c.points.size());
    const bool closed = (c.flags & 1) != 0;
    const int32_t reach = closed && n < 8 ? 1 : 2;
    float sx = 0.0f, sy = 0.0f;
    // Segment s runs from point s to point s + 1.
    for (int32_t s = int32_t(k) - reach; s < int32_t(k) + reach; ++s) {
        int32_t a = s, b = s + 1;
        if (closed) {
            a = ((a % n) + n) % n;
            b = ((b % n) + n) % n;
        } else if (a < 0 || b >= n) {
            continue;   // an open chain lacks this segment
        }
        const ShrPoint& p0 = c.points[size_t(a)];
        const ShrPoint& p1 = c.points[size_t(b)];
        // The perpendicular points left of the direction of travel, (10, 0) giving (0, 10), and
        // keeps the segment's length, so longer segments weigh more.
        sx += -(p1.y - p0.y);
        sy += p1.x - p0.x;
    }
    const float len = std::sqrt(sx * sx + sy * sy);
    if (len > 0.0f) {
        sx /= len;
        sy /= len;
    }
    return ShrPoint{sx, sy};
}

} // namespace

// The outputs are touched only on success. Indices count from this strip's own first vertex, so
// the caller passes empty vectors.
bool ShrBuildStrip(const ShrChain& c, const float cell[4], uint32_t texWidth, uint32_t texHeight,
                   std::vector<ShrVertex>* vertices, std::vector<uint16_t>* indices)
{
    const uint32_t n = uint32_t(c.points.size());
    if (n < 2 || !texWidth || !texHeight)
        return false;
    const bool closed = (c.flags & 1) != 0;
    const uint32_t segments = closed ? n : n - 1;
    const float w = float(texHeight) * kWidthPerTexel;
    const uint32_t inner = (uint32_t(std::floor(c.opacity * 255.0f)) << 24) | 0x00FFFFFFu;
    const float zInner = c.height - 1.0f, zOuter = (c.height - 1.0f) / 2.0f;
    std::vector<ShrVertex> v;
    std::vector<uint16_t> idx;
    std::vector<uint32_t> quads;
    float u = 0.0f;
    auto append = [&](uint32_t k) {
        const ShrPoint& p = c.points[k];
        const ShrPoint nrm = Normal(c, k);
        const bool openEnd = !closed && (k == 0 || k == n - 1);
        v.push_back(ShrVertex{p.x + w * nrm.x, p.y + w * nrm.y, zOuter, kOuterColour, u, 1.0f});
        v.push_back(ShrVertex{p.x, p.y, zInner, openEnd ? kOuterColour : inner, u, 0.0f});
    };
    for (uint32_t i = 0; i < segments; ++i) {
        const uint32_t j = closed && i + 1 == n ? 0 : i + 1;
        if (!Inside(c.points[i], cell))
            continue;
        if (v.size() + 4 > 65536)
            return false;   // past 16-bit indices
        const uint32_t J = uint32_t(v.size());
        append(i);
        const float dx = c.points[j].x - c.points[i].x, dy = c.points[j].y - c.points[i].y;
        u += std::sqrt(dx * dx + dy * dy) * kUPerUnit / float(texWidth);
        for (uint32_t o : {J, J + 3, J + 1, J, J + 2, J + 3})
            idx.push_back(uint16_t(o));
        quads.push_back(J);
        // The quad at J needs the pair J + 2, J + 3. The next segment's start supplies it if that
        // segment is drawn too; otherwise the end point is added here, with u already advanced.
        if (i + 1 == segments || !Inside(c.points[j], cell))
            append(j);
    }
    if (quads.empty())
        return false;
    // Each quad's second triangle faces down: exchange J and J + 2 when its
    // normal's z is not negative.
    for (uint32_t J : quads) {
        const ShrVertex& a = v[J];
        const ShrVertex& b = v[J + 2];
        const ShrVertex& d = v[J + 3];
        const float e1[3] = {a.x - b.x, a.y - b.y, a.z - b.z};
        const float e2[3] = {d.x - b.x, d.y - b.y, d.z - b.z};
        const float cx = e1[1] * e2[2] - e1[2] * e2[1];
        const float cy = e1[2] * e2[0] - e1[0] * e2[2];
        const float cz = e1[0] * e2[1] - e1[1] * e2[0];
        const float len = std::sqrt(cx * cx + cy * cy + cz * cz);
        if (len > 0.0f && cz / len >= 0.0f)
            std::swap(v[J], v[J + 2]);
    }
    vertices->insert(vertices->end(), v.begin(), v.end());
    indices->insert(indices->end(), idx.begin(), idx.end());
    return true;
}

void ShrSetLight(ShrMap* s, const float direction[3], const uint8_t diffuse[3], float diffuseIntensity,
                 const uint8_t ambient[3], float ambientIntensity)
{
    if (!s)
        return;
    for (int k = 0; k < 3; ++k) {
        const float a = float(ambient[k]) / 255.0f * ambientIntensity;
        const float d = float(diffuse[k]) / 255.0f * diffuseIntensity;
        const float v = std::clamp((a + d * direction[2]) * 255.0f, 0.0f, 255.0f);
        s->colour[k] = uint8_t(v);
    }
}

// Both branches meet at p = 0.5 with offset 0.0625 and alpha 0.9, the peak of each. From there
// alpha falls to 0 at p = 1, while a new wave starts at offset -1 and alpha 0.5.
void ShrWaveCurve(float p, float* offset, float* alpha)
{
    constexpr float kPi = 3.14159265358979f;
    if (p >= 0.5f) {
        *offset = std::cos((p - 0.5f) * kPi / 2.0f) * 1.0625f - 1.0f;
        *alpha = std::cos((p - 0.5f) * kPi) * 0.9f;
    } else {
        *offset = std::sin(p * kPi) * 1.0625f - 1.0f;
        *alpha = 0.4f * std::pow(2.0f * p, 8.0f) + 0.5f;
    }
}

// The second phase runs half a period ahead: t = 6 with period 8 gives 0.75 and 0.25.
void ShrWavePhases(float t, float period, float* phaseA, float* phaseB)
{
    // A chain without a frequency arrives with period 0; the fixed phase avoids the division and
    // holds the wave at its peak.
    if (period == 0.0f) {
        *phaseA = *phaseB = 0.5f;
        return;
    }
    *phaseA = std::fmod(t / period, 1.0f);
    *phaseB = std::fmod((t + period / 2.0f) / period, 1.0f);
}
