// AvFootprintCut: the footprint quad under a foot, cut along the terrain's
// 96-unit grid lines and their diagonals so that every cut part lies on one
// terrain triangle; new corners sit at the terrain's altitude less 1.
#include <algorithm>
#include <array>
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Random.h"
#include "Engine/Agent/AvFootprintCore.h"
#include "Engine/Map/MapAltitude.h"

namespace {

constexpr float kGrid = 96.0f;
// 1 / sqrt(2), which makes the diagonal planes' normals unit length, so FootprintSplit's values
// are true distances.
constexpr float kDiag = 0.70710677f;
constexpr float kEps = 1e-8f;

// Flat ground has the normal (0, 0, -1) in FootprintPlace, so less 1 puts the print one unit to
// the normal's side of the terrain instead of in it.
float Ground(float x, float y) { return MapGetAltitude(x, y, 0, 0) - 1.0f; }

Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Triangle fan around the first corner: four corners give 0 1 2 and 0 2 3. This needs convex
// polygons, which cutting a convex quad by planes preserves.
void Emit(const std::vector<uint32_t>& polygon, uint32_t base, std::vector<uint16_t>* indices)
{
    for (size_t i = 2; i < polygon.size(); ++i) {
        indices->push_back(uint16_t(base + polygon[0]));
        indices->push_back(uint16_t(base + polygon[i - 1]));
        indices->push_back(uint16_t(base + polygon[i]));
    }
}

} // namespace

// front and back must not be the polygon itself, as they are cleared before it is read; when the
// result is false they keep their old content.
bool FootprintSplit(const float plane[4], const std::vector<uint32_t>& polygon, std::vector<FootprintVertex>* vertices,
                    std::vector<uint32_t>* front, std::vector<uint32_t>* back)
{
    ED_ASSERT(!polygon.empty());
    const size_t n = polygon.size();
    std::vector<float> e(n);
    std::vector<int> side(n);
    bool anyFront = false, anyBack = false;
    for (size_t i = 0; i < n; ++i) {
        const FootprintVertex& v = (*vertices)[polygon[i]];
        e[i] = plane[0] * v.x + plane[1] * v.y + plane[2] * v.z + plane[3];
        side[i] = e[i] > kEps ? 1 : e[i] >= -kEps ? 0 : -1;
        anyFront |= side[i] > 0;
        anyBack |= side[i] < 0;
    }
    if (!anyFront || !anyBack) return false;
    front->clear();
    back->clear();
    for (size_t i = 0; i < n; ++i) {
        // A corner on the plane goes to both parts, so an edge that ends on it needs no new
        // vertex.
        if (side[i] >= 0) front->push_back(polygon[i]);
        if (side[i] <= 0) back->push_back(polygon[i]);
        if (side[i] == 0) continue;
        const size_t j = (i + 1) % n;
        if (side[j] == 0 || side[j] == side[i]) continue;
        // The crossing's share of the edge: distances 3 and -1 give t = 0.75, so u from 0.5 to
        // 0.75 becomes 0.6875.
        const float t = e[i] / (e[i] - e[j]);
        const FootprintVertex a = (*vertices)[polygon[i]];
        const FootprintVertex b = (*vertices)[polygon[j]];
        FootprintVertex m{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, 0, a.u + (b.u - a.u) * t,
                          a.v + (b.v - a.v) * t};
        // The height comes from the terrain, not from the edge, so the cut follows the ground
        // where it bends.
        m.z = Ground(m.x, m.y);
        const uint32_t index = uint32_t(vertices->size());
        vertices->push_back(m);
        front->push_back(index);
        back->push_back(index);
    }
    return true;
}

uint32_t FootprintVariant(const Vec3& foot, uint32_t code)
{
    // The seed: the place's whole units and the foot code through the 32-bit
    // finaliser of MurmurHash3, so that neighbouring places seed unrelated
    // sequences; the variant is the generator's first state's top bit.
    const auto x = uint32_t(int32_t(std::floor(foot.x)));
    // Goes through int32_t because converting a negative float straight to unsigned is undefined;
    // -0.5 floors to -1 and becomes 0xFFFFFFFF.
    const auto y = uint32_t(int32_t(std::floor(foot.y)));
    uint32_t h = x * 0x9E3779B1u ^ (y * 0x85EBCA77u << 15 | y * 0x85EBCA77u >> 17) ^ code * 0xC2B2AE3Du;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    // A local generator, so the shared one is not advanced, and the same place and code give the
    // same variant again.
    RandomGen gen{};
    RandomSeed(&gen, h);
    return RandomNextState(&gen) >> 30 & 1;
}

// Lays out a quad 7 by 14 units at scale 1, cuts it by the terrain's lines and writes each piece
// as a fan. Only x and y of the side and forward vectors are used; heights come from Ground.
void FootprintBuildQuad(const Vec3& p, const Vec3& n, const Vec3& f, float scale, uint32_t foot, uint32_t row,
                        uint32_t variant, uint32_t base, std::vector<FootprintVertex>* vertices,
                        std::vector<uint16_t>* indices)
{
    const Vec3 nf = Cross(n, f);
    const Vec3 side{nf.x * 3.5f * scale, nf.y * 3.5f * scale, nf.z * 3.5f * scale};
    const Vec3 fwd{f.x * 7.0f * scale, f.y * 7.0f * scale, f.z * 7.0f * scale};
    // Each print is a quarter of the texture wide. Foot 1 with variant 1 starts at u0 = 0.75 and,
    // being mirrored, has left = 1.0 and right = 0.75.
    float u0 = foot <= 1 ? 0.5f : 0.0f;
    if (variant & 1) u0 += 0.25f;
    const bool mirrored = foot == 1 || foot == 3;
    const float left = mirrored ? u0 + 0.25f : u0;
    const float right = mirrored ? u0 : u0 + 0.25f;
    const float front = row == 0 ? 0.0f : 0.5f;
    const float back = row == 0 ? 0.5f : 1.0f;
    const uint32_t first = uint32_t(vertices->size());
    const float corners[4][4] = {
        {p.x - side.x + fwd.x, p.y - side.y + fwd.y, left, front},
        {p.x + side.x + fwd.x, p.y + side.y + fwd.y, right, front},
        {p.x + side.x - fwd.x, p.y + side.y - fwd.y, right, back},
        {p.x - side.x - fwd.x, p.y - side.y - fwd.y, left, back},
    };
    float minX = corners[0][0], maxX = minX, minY = corners[0][1], maxY = minY;
    for (const auto& c : corners) {
        vertices->push_back(FootprintVertex{c[0], c[1], Ground(c[0], c[1]), c[2], c[3]});
        minX = std::min(minX, c[0]);
        maxX = std::max(maxX, c[0]);
        minY = std::min(minY, c[1]);
        maxY = std::max(maxY, c[1]);
    }
    // Local indices count from the first corner; the cell's base is added
    // when the triangles are written.
    const uint32_t local = first;
    const auto x0 = int32_t(std::floor(minX / kGrid)), y0 = int32_t(std::floor(minY / kGrid));
    const auto x1 = int32_t(std::ceil(maxX / kGrid)), y1 = int32_t(std::ceil(maxY / kGrid));
    const int32_t nx = x1 - x0, ny = y1 - y0;
    std::vector<std::vector<uint32_t>> polygons{{local, local + 1, local + 2, local + 3}};
    std::vector<uint32_t> a, b;
    // The quad lies in one grid square, so only that square's diagonal can cross it. For x0 = 2
    // and y0 = 1 the plane passes through (192, 96) and (288, 192).
    if (nx < 2 && ny < 2) {
        const float plane[4] = {-kDiag, kDiag, 0, kGrid * kDiag * float(x0 - y0)};
        if (FootprintSplit(plane, polygons[0], vertices, &a, &b)) polygons = {a, b};
    } else {
        std::vector<std::array<float, 4>> planes;
        for (int32_t k = x0; k <= x1; ++k) planes.push_back({1, 0, 0, -kGrid * float(k)});
        for (int32_t k = y0; k <= y1; ++k) planes.push_back({0, 1, 0, -kGrid * float(k)});
        // Diagonal k starts at column k on row y0. The square i columns and j rows from (x0, y0)
        // is crossed by k = x0 + i - j, hence starts left of x0.
        for (int32_t k = x0 - ny; k <= x0 + nx - 1; ++k) planes.push_back({-kDiag, kDiag, 0, kGrid * kDiag * float(k - y0)});
        for (const auto& plane : planes) {
            // The count is fixed first: back parts appended during this pass already lie on one
            // side of this plane, and later planes still visit them.
            const size_t existing = polygons.size();
            for (size_t i = 0; i < existing; ++i) {
                if (!FootprintSplit(plane.data(), polygons[i], vertices, &a, &b)) continue;
                polygons[i] = a;
                polygons.push_back(b);
            }
        }
    }
    for (const auto& polygon : polygons) {
        std::vector<uint32_t> shifted(polygon);
        // Makes indices relative to this call's first vertex before Emit adds base: with first = 8
        // and base = 100, vertex 10 is written as 102.
        for (uint32_t& i : shifted) i -= first;
        Emit(shifted, base, indices);
    }
}

void FootprintSurfaceLook(uint32_t surface, bool detailed, uint32_t* row, float* tangentScale)
{
    static const float kScale[13] = {0.0f, 1.0f, 1.0f, 4.0f, 4.0f, 1.0f, 0.1f, 4.0f, 1.0f, 1.0f, 2.0f, 0.15f, 4.0f};
    if (detailed) {
        // Four surface codes share an entry: 48 to 51 give entry 12, with scale 4 and row 1. Codes
        // 0 to 3 give scale 0, which makes the side and back vectors zero. The simple mode picks
        // its row by its own rule, so 48 gives row 0 there.
        const uint32_t i = surface / 4;
        *tangentScale = i < 13 ? kScale[i] : 1.0f;
        *row = i == 12 ? 1 : 0;
        return;
    }
    *tangentScale = 1.0f;
    *row = surface == 24 || surface == 44 || surface == 48 ? 0 : 1;
}
